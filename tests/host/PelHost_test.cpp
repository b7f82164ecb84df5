// Our host's own behaviour: descriptors, advanceState deliveries.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/PelHost.h"

using pelhost::Descriptor;
using pelhost::DescriptorItem;
using pelhost::Document;
using pelhost::Host;

TEST(HostDescriptor, StoresAndReturnsItems) {
  Host host(PEL_PLUGIN_MODULE);
  // A new host holds no descriptor until one is set.
  EXPECT_FALSE(host.descriptor().has_value());
  Descriptor d{DescriptorItem::Integer(PIFourCC("OPER"), -7),
               DescriptorItem::Float(PIFourCC("GAMF"), 0.1),
               DescriptorItem::Boolean(PIFourCC("GAMC"), true)};
  host.SetDescriptor(d);
  ASSERT_TRUE(host.descriptor().has_value());
  // Items come back in order and compare equal one by one. Setting nullopt clears the descriptor
  // and leaves no handle live.
  const Descriptor back = *host.descriptor();
  ASSERT_EQ(back.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(back[i] == d[i]);
  host.SetDescriptor(std::nullopt);
  EXPECT_FALSE(host.descriptor().has_value());
  EXPECT_EQ(host.LiveHandles(), 0);
}

namespace {
// Each sample is (y * 100 + x * 10 + c) % 251, so a misplaced row, column or plane shows up as a
// wrong value.
Document Numbered(int w, int h, int planes, int depth, std::int64_t rowBytes = 0) {
  Document d(w, h, planes, depth, rowBytes);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < planes; ++c) d.Set(x, y, c, (y * 100 + x * 10 + c) % 251);
  return d;
}
}  // namespace

TEST(HostAdvanceState, DeliversExactlyTheRequestedAreaAndPlanes) {
  for (bool big : {false, true}) {
    Host host(PEL_PLUGIN_MODULE);
    host.SetDocument(Numbered(12, 9, 5, 16));
    // The 16-bit and 32-bit coordinate paths must deliver the same bytes.
    host.SetUse32BitCoordinates(big);
    host.SetBufferRowPadding(6);
    host.Call(-77);  // fills the record; the plug-in ignores the selector
    FilterRecord& r = host.record();
    if (big) {
      // Rects are top, left, bottom, right. The in area is rows 2 to 6 and columns 3 to 10, so 8
      // wide and 5 high.
      r.bigDocumentData->inRect32 = VRect{2, 3, 7, 11};
      r.bigDocumentData->outRect32 = VRect{1, 0, 4, 5};
    } else {
      r.inRect = Rect16{2, 3, 7, 11};
      r.outRect = Rect16{1, 0, 4, 5};
    }
    r.inLoPlane = 1;
    r.inHiPlane = 3;
    r.outLoPlane = 4;
    r.outHiPlane = 4;
    ASSERT_EQ(host.AdvanceState(), noErr);
    ASSERT_NE(r.inData, nullptr);
    ASSERT_NE(r.outData, nullptr);
    // 8 pixels of 3 planes at 2 bytes each, plus 6 bytes of padding; the out area is 5 pixels of
    // one plane.
    EXPECT_EQ(r.inRowBytes, 8 * 3 * 2 + 6);
    EXPECT_EQ(r.outRowBytes, 5 * 1 * 2 + 6);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x)
        for (int c = 0; c < 3; ++c) {
          std::uint16_t v;
          std::memcpy(&v, static_cast<char*>(r.inData) + y * r.inRowBytes + (x * 3 + c) * 2, 2);
          ASSERT_EQ(v, host.document().Get(3 + x, 2 + y, 1 + c));
        }
    std::uint16_t v;
    // Out row 2, column 4 is document pixel (4, 3) in plane 4, because the out area starts at row
    // 1, column 0.
    std::memcpy(&v, static_cast<char*>(r.outData) + 2 * r.outRowBytes + 4 * 2, 2);
    EXPECT_EQ(v, host.document().Get(4, 3, 4));
  }
}

TEST(HostAdvanceState, RefusesAreasOutsideTheDocument) {
  Host host(PEL_PLUGIN_MODULE);
  host.SetDocument(Numbered(6, 4, 3, 8));
  host.Call(-77);
  FilterRecord& r = host.record();
  struct Case {
    Rect16 rect;
    int lo, hi;
    OSErr want;
  } cases[] = {{{0, 0, 4, 6}, 0, 2, noErr},   {{0, 0, 5, 6}, 0, 2, paramErr},
               {{-1, 0, 2, 2}, 0, 0, paramErr}, {{0, 0, 4, 6}, 0, 3, paramErr},
               {{0, 0, 4, 6}, 2, 1, paramErr},  {{0, 0, 0, 0}, 9, 9, noErr}};
  // The document is 6 by 4 with three planes. The exact full area passes. A bottom of 5, a
  // negative top, plane 3 and an inverted plane range are refused. An empty area passes even with
  // planes 9 to 9.
  for (const Case& c : cases) {
    r.inRect = c.rect;
    r.outRect = Rect16{0, 0, 0, 0};
    r.inLoPlane = int16(c.lo);
    r.inHiPlane = int16(c.hi);
    EXPECT_EQ(host.AdvanceState(), c.want);
  }
  // Refused requests count too: all six reached AdvanceState.
  EXPECT_EQ(host.advanceStateCalls(), 6);
}

// RunFilter tells its callback of every step before and after it, in the editor's
// order, and stops after the first that fails.
TEST(HostRunFilter, TellsOfEveryStepAndStopsAtTheFirstFailure) {
  // Each case sets when NewHandle starts failing: -1 means never, and 0 means at the first
  // request, which makes call 1 report -108 and ends the run.
  const struct {
    long failNewHandleAfter;
    int16 status;
    std::vector<std::string> steps;
  } cases[] = {{-1, noErr, {"call 1", "call 1: 0", "call 2", "call 2: 0", "call 3", "call 3: 0",
                            "deliver", "deliver: 0", "call 4", "call 4: 0", "call 5", "call 5: 0"}},
               {0, memFullErr, {"call 1", "call 1: -108"}}};
  for (const auto& c : cases) {
    Host host(PEL_PLUGIN_MODULE);
    host.SetDocument(Numbered(20, 10, 3, 8));
    host.faults().failNewHandleAfter = c.failNewHandleAfter;
    std::vector<std::string> steps;
    const int16 status = host.RunFilter(
        true, Host::kMaxContinues, [&](const pelhost::FilterStep& s, std::optional<int16> result) {
          steps.push_back((s.kind == pelhost::FilterStep::kDelivery ? std::string("deliver")
                                                                    : "call " + std::to_string(s.selector)) +
                          (result ? ": " + std::to_string(*result) : std::string()));
        });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(steps, c.steps);
  }
}
