// Scripting: the descriptor read at start and written at finish.
#include "plugin_test_util.h"

using namespace plugtest;
using pelhost::Descriptor;
using pelhost::DescriptorItem;
using pelhost::Host;

namespace {

// The fourteen keys in the order the finish call writes them; entries 3 to 13 pair with gamma,
// alRadius, alIntensity, boRadius, boIntensity, tint1[0..2] and tint2[0..2], which the tests below
// reach as index k - 3.
const DescriptorKeyID kKeys[14] = {
    PIFourCC("OPER"), PIFourCC("BWFI"), PIFourCC("GAMC"), PIFourCC("GAMF"), PIFourCC("ALRA"),
    PIFourCC("ALIN"), PIFourCC("BORA"), PIFourCC("BOIN"), PIFourCC("T01R"), PIFourCC("T01G"),
    PIFourCC("T01B"), PIFourCC("T02R"), PIFourCC("T02G"), PIFourCC("T02B")};

// A host with a 3-plane document whose block holds the copy-red parameters, so that
// a start call that runs changes planes 1 and 2.
void Prepare(Host& host) {
  host.SetDocument(Pattern(16, 12, 3, 8));
  EXPECT_EQ(host.Call(filterSelectorPrepare), noErr);
  // Written after the prepare call, so the block holds the copy-red parameters whatever that call
  // left in it.
  WriteBlock(host, CopyRedParams());
}

}  // namespace

// Pins the packing of PIFourCC against fixed constants for the first, third and last keys, so the
// descriptor tests below rest on a known key layout.
TEST(Script, KeysAreTheFourCharacterValues) {
  EXPECT_EQ(kKeys[0], 0x4F504552u);
  EXPECT_EQ(kKeys[2], 0x47414D43u);
  EXPECT_EQ(kKeys[13], 0x54303242u);
}

TEST(Script, OnlyOperationIsReadOthersKeepTheirValues) {
  Host host = MakeHost();
  Prepare(host);
  FilterParams expected = ReadBlock(host);
  // With OPER alone, the reader closes with errMissingParameter, yet start still returns noErr;
  // only operation moves from 2 to 3.
  host.SetDescriptor(Descriptor{DescriptorItem::Integer(kKeys[0], 3)});
  EXPECT_EQ(host.Call(filterSelectorStart), noErr);
  EXPECT_EQ(host.lastReaderCloseStatus(), errMissingParameter);  // ignored
  expected.operation = 3;
  EXPECT_TRUE(SameBlock(ReadBlock(host), expected));
  // The played descriptor is consumed.
  EXPECT_FALSE(host.descriptor().has_value());
  // One advance-state call shows the start went on to the pixels after reading.
  EXPECT_EQ(host.advanceStateCalls(), 1);
}

TEST(Script, EveryKeyIsReadUnknownKeysSkipped) {
  Host host = MakeHost();
  Prepare(host);
  Descriptor d;
  // Unknown keys sit both before and after the known ones; they are skipped and the close status
  // stays noErr.
  d.push_back(DescriptorItem::Integer(PIFourCC("XTRA"), 99));
  d.push_back(DescriptorItem::Integer(kKeys[0], 4));
  d.push_back(DescriptorItem::Integer(kKeys[1], 6));
  d.push_back(DescriptorItem::Boolean(kKeys[2], false));
  // Values from 1.375 on: a local-contrast radius below 1 would make the real effect's
  // blur refuse (-1), which is not what this test is about.
  for (int k = 3; k < 14; ++k) d.push_back(DescriptorItem::Float(kKeys[k], 1.0 + 0.125 * k));
  d.push_back(DescriptorItem::Float(PIFourCC("ZZZZ"), 5.0));
  host.SetDescriptor(d);
  EXPECT_EQ(host.Call(filterSelectorStart), noErr);
  EXPECT_EQ(host.lastReaderCloseStatus(), noErr);
  FilterParams p = ReadBlock(host);
  EXPECT_EQ(p.operation, 4);
  EXPECT_EQ(p.bwFilter, 6);
  // The Boolean false given for GAMC lands as gammaComp 0.
  EXPECT_EQ(p.gammaComp, 0);
  const double* floats[] = {&p.gamma,    &p.alRadius, &p.alIntensity, &p.boRadius,
                            &p.boIntensity, &p.tint1[0], &p.tint1[1], &p.tint1[2],
                            &p.tint2[0], &p.tint2[1], &p.tint2[2]};
  // Worked values: k = 3 gives gamma 1.375, and k = 13 gives tint2[2] 2.625.
  for (int k = 3; k < 14; ++k) EXPECT_EQ(*floats[k - 3], 1.0 + 0.125 * k) << k;
}

TEST(Script, CloseErrorStopsTheStartBeforeAnyPixelMoves) {
  Host host = MakeHost();
  Prepare(host);
  const pelhost::Document before = host.document();
  host.SetDescriptor(Descriptor{DescriptorItem::Integer(kKeys[0], 2)});
  // The close error becomes the start's own result: no advance-state call is made and the document
  // bytes stay as before.
  host.faults().descriptorCloseError = errAECoercionFail;
  EXPECT_EQ(host.Call(filterSelectorStart), errAECoercionFail);
  EXPECT_EQ(host.advanceStateCalls(), 0);
  EXPECT_EQ(host.document().bytes(), before.bytes());
  // What was read before the close stays in the block.
  EXPECT_EQ(ReadBlock(host).operation, 2);
}

TEST(Script, ShowDialogFollowsThePlayRequest) {
  // Every play value is tried with and without a descriptor: the parameters call sets showDialog
  // to 1, and start keeps it only when play is 1, clearing it for 0 and 2 either way.
  for (int16 play : {int16(0), int16(1), int16(2)}) {
    for (bool withDescriptor : {false, true}) {
      Host host = MakeHost();
      Prepare(host);
      host.SetPlayInfo(play);
      if (withDescriptor) host.SetDescriptor(Descriptor{DescriptorItem::Integer(kKeys[0], 2)});
      ASSERT_EQ(host.Call(filterSelectorParameters), noErr);
      ASSERT_EQ(ReadBlock(host).showDialog, 1);
      ASSERT_EQ(host.Call(filterSelectorStart), noErr);
      EXPECT_EQ(ReadBlock(host).showDialog, play == 1 ? 1 : 0) << play;
    }
  }
}

TEST(Script, WithoutDescriptorProcsNothingIsReadOrWritten) {
  Host host = MakeHost();
  Prepare(host);
  // With no descriptor procs offered, the OPER = 3 descriptor is never read, and finish does not
  // replace it.
  host.SetOfferDescriptorProcs(false);
  host.SetDescriptor(Descriptor{DescriptorItem::Integer(kKeys[0], 3)});
  ASSERT_EQ(host.Call(filterSelectorParameters), noErr);
  ASSERT_EQ(host.Call(filterSelectorStart), noErr);
  FilterParams p = ReadBlock(host);
  EXPECT_EQ(p.operation, 2);
  EXPECT_EQ(p.showDialog, 1);  // kept as it was
  ASSERT_EQ(host.Call(filterSelectorFinish), noErr);
  ASSERT_TRUE(host.descriptor().has_value());
  EXPECT_EQ(host.descriptor()->size(), 1u);  // the host's own, untouched
}

TEST(Script, FinishWritesTheFourteenKeysInOrder) {
  Host host = MakeHost();
  Prepare(host);
  FilterParams p = CopyRedParams();
  p.gammaComp = 2;
  p.gamma = 0.8;
  p.tint2[1] = 0.25;
  WriteBlock(host, p);
  // The old one-item descriptor is replaced outright: the result holds exactly the fourteen keys.
  host.SetDescriptor(Descriptor{DescriptorItem::Float(PIFourCC("OLD "), 1.0)});
  host.SetRecordInfo(plugInDialogRequired);
  ASSERT_EQ(host.Call(filterSelectorFinish), noErr);
  // Finish turns a required dialog into an optional one in the record info.
  EXPECT_EQ(host.recordInfo(), plugInDialogOptional);
  ASSERT_TRUE(host.descriptor().has_value());
  const Descriptor d = *host.descriptor();
  const double floats[] = {p.gamma,    p.alRadius, p.alIntensity, p.boRadius,
                           p.boIntensity, p.tint1[0], p.tint1[1], p.tint1[2],
                           p.tint2[0], p.tint2[1], p.tint2[2]};
  Descriptor expected{DescriptorItem::Integer(kKeys[0], p.operation),
                      DescriptorItem::Integer(kKeys[1], p.bwFilter),
                      DescriptorItem::Boolean(kKeys[2], true)};
  for (int k = 3; k < 14; ++k) expected.push_back(DescriptorItem::Float(kKeys[k], floats[k - 3]));
  ASSERT_EQ(d.size(), expected.size());
  for (size_t i = 0; i < d.size(); ++i) EXPECT_TRUE(d[i] == expected[i]) << i;
  // Played back, it gives the same block.
  Host other = MakeHost();
  Prepare(other);
  other.SetDescriptor(d);
  ASSERT_EQ(other.Call(filterSelectorStart), noErr);
  FilterParams back = ReadBlock(other);
  // showDialog is copied across because start sets it from the play request, not from the
  // descriptor.
  back.showDialog = p.showDialog;
  p.gammaComp = 1;
  EXPECT_TRUE(SameBlock(back, p));
}
