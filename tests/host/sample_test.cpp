/*
 * Checks that MakeSampleChart gives an 8-bit, three-channel raster of eight 60-pixel-wide patches.
 * Each patch's centre pixel in row 20 has the first patch's relative luminance within 0.01, but
 * its RGB bytes differ from it.
 */
#include "host/sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

TEST(SampleChart, PatchesShareOneLuminanceButDifferInColour) {
  const pelhost::Raster s = pelhost::MakeSampleChart(480, 320);
  ASSERT_EQ(s.channels, 3);
  ASSERT_EQ(s.depth, 8);
  auto lum = [&](int x, int y) {
    const std::uint8_t* p = &s.data[s.RowBytes() * size_t(y) + size_t(x) * 3];
    // Standard sRGB decoding of one byte: linear below 0.04045, the 2.4 power curve above.
    auto lin = [](double v) { v /= 255; return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2225045 * lin(p[0]) + 0.7168786 * lin(p[1]) + 0.0606169 * lin(p[2]);
  };
  const double y0 = lum(30, 20);
  for (int i = 1; i < 8; ++i) {
    EXPECT_NEAR(lum(i * 60 + 30, 20), y0, 0.01) << "patch " << i;
    EXPECT_NE(std::memcmp(&s.data[size_t(i * 60 + 30) * 3 + s.RowBytes() * 20],
                          &s.data[30 * 3 + s.RowBytes() * 20], 3), 0);
  }
}

}  // namespace
