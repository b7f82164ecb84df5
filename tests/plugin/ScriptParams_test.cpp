// Scripting: the descriptor read at start and written at finish.
#include "plugin_test_util.h"

using namespace peltest;
using pelhost::Descriptor;
using pelhost::DescriptorItem;
using pelhost::Host;

namespace {

constexpr DescriptorKeyID kOperationKey = kFilterParams[0].key;

// A host with a 3-plane document whose block holds the copy-red parameters, so that
// a start call that runs changes planes 1 and 2.
void Prepare(Host& host) {
  host.SetDocument(Pattern(16, 12, 3, 8));
  EXPECT_EQ(host.Call(filterSelectorPrepare), noErr);
  WriteBlock(host, CopyRedParams());
}

}  // namespace

TEST(Script, OnlyOperationIsReadOthersKeepTheirValues) {
  Host host = MakeHost();
  Prepare(host);
  FilterParams expected = ReadBlock(host);
  host.SetDescriptor(Descriptor{DescriptorItem::Integer(kOperationKey, 3)});
  EXPECT_EQ(host.Call(filterSelectorStart), noErr);
  EXPECT_EQ(host.lastReaderCloseStatus(), errMissingParameter);  // ignored
  expected.operation = 3;
  EXPECT_TRUE(SameBlock(ReadBlock(host), expected));
  // The played descriptor is consumed.
  EXPECT_FALSE(host.descriptor().has_value());
  EXPECT_EQ(host.advanceStateCalls(), 1);
}

TEST(Script, EveryKeyIsReadUnknownKeysSkipped) {
  Host host = MakeHost();
  Prepare(host);
  Descriptor d;
  d.push_back(DescriptorItem::Integer(PIFourCC("XTRA"), 99));
  // Values other than the copy-red block's; radii of at least 1 so that the effect
  // itself accepts them.
  const double values[kFilterParamCount] = {4, 6, 0, 1.375, 1.5, 1.625, 1.75, 1.875,
                                            0.25, 0.375, 0.5, 0.625, 0.75, 0.875};
  for (int k = 0; k < kFilterParamCount; ++k) {
    const FilterParamSpec& s = kFilterParams[k];
    if (s.type == FilterParamType::kInteger)
      d.push_back(DescriptorItem::Integer(s.key, int32(values[k])));
    else if (s.type == FilterParamType::kBoolean)
      d.push_back(DescriptorItem::Boolean(s.key, values[k] != 0));
    else
      d.push_back(DescriptorItem::Float(s.key, values[k]));
  }
  d.push_back(DescriptorItem::Float(PIFourCC("ZZZZ"), 5.0));
  host.SetDescriptor(d);
  EXPECT_EQ(host.Call(filterSelectorStart), noErr);
  EXPECT_EQ(host.lastReaderCloseStatus(), noErr);
  const FilterParams p = ReadBlock(host);
  for (int k = 0; k < kFilterParamCount; ++k)
    EXPECT_EQ(GetFilterParam(p, kFilterParams[k]), values[k]) << kFilterParams[k].name;
  // Every field was reached through its own key.
  EXPECT_EQ(p.operation, 4);
  EXPECT_EQ(p.gammaComp, 0);
  EXPECT_EQ(p.tint2[2], 0.875);
}

TEST(Script, CloseErrorStopsTheStartBeforeAnyPixelMoves) {
  Host host = MakeHost();
  Prepare(host);
  const pelhost::Document before = host.document();
  host.SetDescriptor(Descriptor{DescriptorItem::Integer(kOperationKey, 2)});
  host.faults().descriptorCloseError = errAECoercionFail;
  EXPECT_EQ(host.Call(filterSelectorStart), errAECoercionFail);
  EXPECT_EQ(host.advanceStateCalls(), 0);
  EXPECT_EQ(host.document().bytes(), before.bytes());
  // What was read before the close stays in the block.
  EXPECT_EQ(ReadBlock(host).operation, 2);
}

TEST(Script, ShowDialogFollowsThePlayRequest) {
  for (int16 play : {int16(0), int16(1), int16(2)}) {
    for (bool withDescriptor : {false, true}) {
      Host host = MakeHost();
      Prepare(host);
      host.SetPlayInfo(play);
      if (withDescriptor) host.SetDescriptor(Descriptor{DescriptorItem::Integer(kOperationKey, 2)});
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
  host.SetOfferDescriptorProcs(false);
  host.SetDescriptor(Descriptor{DescriptorItem::Integer(kOperationKey, 3)});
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
  host.SetDescriptor(Descriptor{DescriptorItem::Float(PIFourCC("OLD "), 1.0)});
  host.SetRecordInfo(plugInDialogRequired);
  ASSERT_EQ(host.Call(filterSelectorFinish), noErr);
  EXPECT_EQ(host.recordInfo(), plugInDialogOptional);
  ASSERT_TRUE(host.descriptor().has_value());
  const Descriptor d = *host.descriptor();
  // The keys' four-character values in order, each with its field's value.
  Descriptor expected{DescriptorItem::Integer(0x4F504552u, p.operation),   // OPER
                      DescriptorItem::Integer(0x42574649u, p.bwFilter),    // BWFI
                      DescriptorItem::Boolean(0x47414D43u, true),          // GAMC
                      DescriptorItem::Float(0x47414D46u, p.gamma),         // GAMF
                      DescriptorItem::Float(0x414C5241u, p.alRadius),      // ALRA
                      DescriptorItem::Float(0x414C494Eu, p.alIntensity),   // ALIN
                      DescriptorItem::Float(0x424F5241u, p.boRadius),      // BORA
                      DescriptorItem::Float(0x424F494Eu, p.boIntensity),   // BOIN
                      DescriptorItem::Float(0x54303152u, p.tint1[0]),      // T01R
                      DescriptorItem::Float(0x54303147u, p.tint1[1]),      // T01G
                      DescriptorItem::Float(0x54303142u, p.tint1[2]),      // T01B
                      DescriptorItem::Float(0x54303252u, p.tint2[0]),      // T02R
                      DescriptorItem::Float(0x54303247u, p.tint2[1]),      // T02G
                      DescriptorItem::Float(0x54303242u, p.tint2[2])};     // T02B
  ASSERT_EQ(d.size(), expected.size());
  for (size_t i = 0; i < d.size(); ++i) EXPECT_TRUE(d[i] == expected[i]) << i;
  // Played back, it gives the same block.
  Host other = MakeHost();
  Prepare(other);
  other.SetDescriptor(d);
  ASSERT_EQ(other.Call(filterSelectorStart), noErr);
  FilterParams back = ReadBlock(other);
  back.showDialog = p.showDialog;
  p.gammaComp = 1;
  EXPECT_TRUE(SameBlock(back, p));
}
