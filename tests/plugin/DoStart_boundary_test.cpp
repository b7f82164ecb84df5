// What the fuzzer found at the host boundary, one test each: the plug-in must answer
// with a status and never read or write outside what the host gave it, hang, or hand
// a float document infinities and NaN that it did not hold.
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/ipp/ipp_core.h"
#include "plugin_test_util.h"
#include "support/pel_test.h"

using namespace peltest;
using pelhost::Document;
using pelhost::Host;

namespace {

bool AllFinite(const Document& d) {
  for (int y = 0; y < d.height(); ++y)
    for (int x = 0; x < d.width(); ++x)
      for (int c = 0; c < d.planes(); ++c)
        if (!std::isfinite(d.Get(x, y, c))) return false;
  return true;
}

int16 Start(Host& host, const FilterParams& params) {
  EXPECT_EQ(host.Call(filterSelectorPrepare), noErr);
  WriteBlock(host, params);
  return host.Call(filterSelectorStart);
}

}  // namespace

TEST(Boundary, FinishWithoutAParameterBlockWritesNothing) {
  // The globals can be made, the block cannot: finish must not read a block.
  Host host = MakeHost();
  host.SetDocument(Pattern(6, 5, 3, 8));
  host.faults().failNewHandleAfter = 1;
  EXPECT_EQ(host.Call(filterSelectorFinish), memFullErr);
  EXPECT_FALSE(host.HasParameterBlock());
  EXPECT_FALSE(host.descriptor().has_value());
}

TEST(Boundary, ShortParameterBlockIsGrownAndStartsFromTheDefaults) {
  for (std::size_t size : {0u, 1u, 10u, 103u}) {
    Host host = MakeHost();
    const Document doc = Pattern(6, 5, 3, 8);
    host.SetDocument(doc);
    host.SetParameterBlock(std::vector<std::uint8_t>(size, 0x7F));
    EXPECT_EQ(host.Call(filterSelectorStart), noErr) << size;
    const FilterParams p = ReadBlock(host);
    FilterParams expected = DefaultParams();
    expected.showDialog = p.showDialog;
    std::memcpy(expected.pad0, p.pad0, sizeof p.pad0);
    std::memcpy(expected.pad1, p.pad1, sizeof p.pad1);
    EXPECT_TRUE(SameBlock(p, expected)) << size;
    EXPECT_EQ(host.Call(filterSelectorFinish), noErr);
    ASSERT_TRUE(host.descriptor().has_value());
    EXPECT_EQ(host.descriptor()->size(), 14u);
  }
}

TEST(Boundary, FiniteSamplesAndParametersGiveFiniteFloats) {
  const double big = 1e300;
  struct Case {
    int operation, bwFilter;
    double FilterParams::*field;
    double value;
  } cases[] = {
      {2, 1, &FilterParams::gamma, -big},        // g^-huge: infinite for g < 1
      {2, 2, &FilterParams::gamma, -3.0},        // 0^-3
      {1, 2, &FilterParams::alIntensity, 1e38},  // amount overflowing the blend
      {4, 1, &FilterParams::boIntensity, -1e38},
  };
  for (const Case& c : cases) {
    Host host = MakeHost();
    Document doc = Pattern(19, 13, 3, 32);
    doc.Set(0, 0, 0, 0.0);
    doc.Set(0, 0, 1, 0.0);
    doc.Set(0, 0, 2, 0.0);
    doc.Set(1, 0, 0, 3e38);
    doc.Set(1, 0, 1, 3e38);
    host.SetDocument(doc);
    FilterParams p = DefaultParams();
    p.operation = c.operation;
    p.bwFilter = c.bwFilter;
    p.*c.field = c.value;
    if (c.field == &FilterParams::boIntensity) p.boRadius = 3.0;
    ASSERT_EQ(Start(host, p), noErr) << c.operation << " " << c.value;
    EXPECT_TRUE(AllFinite(host.document())) << c.operation << " " << c.value;
  }
  {
    // Toning with a huge coefficient: saturated, never infinite or NaN.
    Host host = MakeHost();
    host.SetDocument(Pattern(19, 13, 3, 32));
    FilterParams p = DefaultParams();
    p.tint1[2] = 1e5;
    p.tint2[1] = 0.9999;
    ASSERT_EQ(Start(host, p), noErr);
    EXPECT_TRUE(AllFinite(host.document()));
  }
}

TEST(Boundary, NonFiniteSamplesPassUnchangedWhenTheStyleLeavesTheImage) {
  Host host = MakeHost();
  Document doc = Pattern(7, 5, 3, 32);
  doc.Set(2, 2, 0, std::numeric_limits<double>::quiet_NaN());
  doc.Set(3, 2, 1, std::numeric_limits<double>::infinity());
  host.SetDocument(doc);
  FilterParams p = DefaultParams();
  p.operation = 0;
  ASSERT_EQ(Start(host, p), noErr);
  EXPECT_EQ(host.document().bytes(), doc.bytes());
}

TEST(Boundary, HugeRadiusOnASmallImageEndsQuickly) {
  // A window of 2r + 1 for the envelopes and a Gaussian of some 5.6 r taps: before,
  // a mask of r squared bytes and r squared row filters per thread (hours).
  const auto start = std::chrono::steady_clock::now();
  Host host = MakeHost();
  host.SetDocument(Pattern(9, 7, 3, 16));
  FilterParams p = DefaultParams();
  p.operation = 3;
  p.alRadius = 20000.0;
  p.boRadius = 30000.0;
  const long live = pel::detail::LiveBlocks();
  EXPECT_EQ(Start(host, p), noErr);
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
  // Radii whose Gaussian taps would not fit an int-sized set-up block, or whose kernel
  // size overflows, are refused by the blur primitive: -1, nothing written, nothing
  // kept. (The work buffer is bounded by the image, so a radius of 1e7 would run: some
  // 5.6e7 taps per pixel, too slow for a test.)
  for (double radius : {2e8, 1e9}) {
    Host refused = MakeHost();
    const Document doc = Pattern(9, 7, 3, 16);
    refused.SetDocument(doc);
    p.alRadius = radius;
    EXPECT_EQ(Start(refused, p), kPluginExceptionStatus) << radius;
    EXPECT_EQ(refused.document().bytes(), doc.bytes());
    EXPECT_EQ(pel::detail::LiveBlocks(), live);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 30.0);
}
