// Older local automatic levels: geometry and formula against envelopes taken by brute
// force, the detail overlays, refusals, planes and threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "image/PelImage.h"
#include "support/image_test.h"
#include "support/pel_test.h"

namespace {

using peltest::FillRandom;

// Envelope of plane 0: pixel (i, j) is the max (min) over the window centred on source
// pixel (i + r, j + r).
PelImage Envelope(const PelImage& src, int r, bool upper) {
  PelImage e(src.width - 2 * r, src.height - 2 * r, 1);
  for (int j = 0; j < e.height; ++j)
    for (int i = 0; i < e.width; ++i) {
      float m = src.At(0, i + r, j + r);
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          const float v = src.At(0, i + r + dx, j + r + dy);
          m = upper ? std::max(m, v) : std::min(m, v);
        }
      e.At(0, i, j) = m;
    }
  return e;
}

// The operation assembled from its pieces with explicit offsets.
PelImage Reference(const PelImage& src, int r, bool detail) {
  PelImage hi = Envelope(src, r, true), lo = Envelope(src, r, false);
  const double sigma = double(float(r) * 0.7f);
  hi.Gaussian_IIR_Blur(hi, sigma);
  lo.Gaussian_IIR_Blur(lo, sigma);
  const int w = src.width - 2 * r - 8, h = src.height - 2 * r - 8;
  PelImage out(w, h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float v = src.At(0, x + r + 4, y + r + 4);
      const float H = hi.At(0, x + 4, y + 4), L = lo.At(0, x + 4, y + 4);
      const float range = ((H - L) * -1.0f + 1.0f) * v;
      out.At(0, x, y) = (v - L) + range;
    }
  if (detail) {
    PelImage hs = hi.ROI(2, 2, hi.width - 4, hi.height - 4), ls = lo.ROI(2, 2, lo.width - 4, lo.height - 4);
    hs.HighPassFilter(hs, float(r), false);
    ls.HighPassFilter(ls, float(r), false);
    const PelImage hc = hi.ROI(4, 4, w, h), lc = lo.ROI(4, 4, w, h);
    out.OverlayBlend(out, hc);
    out.OverlayBlend(out, lc);
  }
  return out;
}

TEST(LocalAutoLevelsOld, GeometryAndFormulaAgainstBruteForceEnvelopes) {
  PelImage src(100, 80, 1);
  FillRandom(src, 1);
  for (bool detail : {false, true}) {
    const PelImage expect = Reference(src, 10, detail);
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      PelImage dst;
      dst.LocalAutoLevelsOld(src, 10, detail);
      ASSERT_EQ(dst.width, 72);
      ASSERT_EQ(dst.height, 52);
      ASSERT_EQ(dst.nPlanes, 1);
      EXPECT_TRUE(peltest::SameBits(dst.planes[0], dst.steps[0] / 4, expect.planes[0],
                                    expect.steps[0] / 4, 72, 52))
          << "detail " << detail << " threads " << threads;
    });
  }
}

TEST(LocalAutoLevelsOld, ConstantSourceStays) {
  PelImage src(61, 47, 1);
  for (int y = 0; y < 47; ++y)
    for (int x = 0; x < 61; ++x) src.At(0, x, y) = 0.3f;
  for (bool detail : {false, true}) {
    PelImage dst;
    dst.LocalAutoLevelsOld(src, 6, detail);
    const std::vector<float> flat(size_t(dst.width) * dst.height, 0.3f);
    EXPECT_TRUE(peltest::PlanesNear(dst.planes[0], dst.steps[0] / 4, flat.data(), dst.width,
                                    dst.width, dst.height, 1e-6))
        << detail;
  }
}

TEST(LocalAutoLevelsOld, PlaneZeroOfSeveralAndRadiusZero) {
  PelImage src(50, 44, 3);
  FillRandom(src, 2);
  PelImage one(50, 44, 1);
  for (int y = 0; y < 44; ++y)
    for (int x = 0; x < 50; ++x) one.At(0, x, y) = src.At(0, x, y);
  PelImage expect, fresh;
  expect.LocalAutoLevelsOld(one, 5, true);
  fresh.LocalAutoLevelsOld(src, 5, true);
  EXPECT_EQ(fresh.nPlanes, 3);
  EXPECT_TRUE(peltest::SameBits(fresh.planes[0], fresh.steps[0] / 4, expect.planes[0],
                                expect.steps[0] / 4, expect.width, expect.height));
  // A destination with planes: planes other than 0 keep their pixels.
  PelImage dst(expect.width, expect.height, 3);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < dst.height; ++y)
      for (int x = 0; x < dst.width; ++x) dst.At(p, x, y) = -2.0f;
  dst.LocalAutoLevelsOld(src, 5, true);
  EXPECT_EQ(dst.At(0, 3, 3), expect.At(0, 3, 3));
  EXPECT_EQ(dst.At(1, 3, 3), -2.0f);
  EXPECT_EQ(dst.At(2, dst.width - 1, dst.height - 1), -2.0f);
  // r = 0: the envelopes are the source, the levels give it back.
  PelImage zero;
  zero.LocalAutoLevelsOld(one, 0, false);
  ASSERT_EQ(zero.width, 42);
  for (int y = 0; y < zero.height; ++y)
    for (int x = 0; x < zero.width; ++x) ASSERT_EQ(zero.At(0, x, y), one.At(0, x + 4, y + 4));
}

TEST(LocalAutoLevelsOld, TooSmallSourcesRaiseNoMemoryBeforeAnyWork) {
  struct Case {
    int w, h, r;
  };
  // 40 x 40 and 48 x 48 at r = 20: envelopes of no pixels, or a result of none, whose
  // planes cannot be obtained (NO_MEMORY_ERROR, which callers catch); 28 x 29 at r = 10
  // leaves envelopes 8 x 9 and no result; sides of 1 to 3 at r = 0.
  for (const Case& k : {Case{40, 40, 20}, Case{48, 48, 20}, Case{28, 29, 10}, Case{29, 28, 10},
                        Case{1, 1, 0}, Case{3, 2, 0}, Case{8, 30, 0}}) {
    PelImage src(k.w, k.h, 1);
    FillRandom(src, 3);
    const long live = pel::detail::LiveBlocks();
    PelImage empty;
    EXPECT_THROW(empty.LocalAutoLevelsOld(src, k.r, true), NO_MEMORY_ERROR) << k.w << "x" << k.h;
    EXPECT_EQ(empty.nPlanes, 0);
    EXPECT_EQ(pel::detail::LiveBlocks(), live);
    PelImage dst(4, 4, 1);
    dst.At(0, 1, 1) = 7.0f;
    EXPECT_THROW(dst.LocalAutoLevelsOld(src, k.r, false), NO_MEMORY_ERROR);
    EXPECT_EQ(dst.At(0, 1, 1), 7.0f);
  }
  // The smallest accepted: 2r + 9, a result of one pixel.
  PelImage src(29, 29, 1), dst;
  FillRandom(src, 4);
  dst.LocalAutoLevelsOld(src, 10, true);
  EXPECT_EQ(dst.width, 1);
  EXPECT_EQ(dst.height, 1);
  // A source without planes gives nothing to level: nothing is shaped or raised. A
  // negative radius is refused.
  PelImage empty, neg;
  EXPECT_NO_THROW(neg.LocalAutoLevelsOld(empty, 1, false));
  EXPECT_EQ(neg.nPlanes, 0);
  EXPECT_THROW(neg.LocalAutoLevelsOld(src, -1, false), PEL_ARGUMENT_ERROR);
  EXPECT_EQ(neg.nPlanes, 0);
}

// The result is smaller than the source by r + 4 on every side; a destination with
// planes is written over its own size, which must not reach past that result (it would
// be computed from rows past the envelopes), and must share no pixel with the source
// (in place, or a view of it): refused before anything is written. A smaller
// destination gets the result's top-left part.
TEST(LocalAutoLevelsOld, DestinationLargerThanTheResultOrOnTheSourceIsRefused) {
  PelImage src(60, 50, 1);
  FillRandom(src, 5);
  PelImage keep;
  keep = src;
  PelImage full;
  full.LocalAutoLevelsOld(src, 5, true);
  ASSERT_EQ(full.width, 42);
  ASSERT_EQ(full.height, 32);
  for (IppiSize size : {IppiSize{60, 50}, IppiSize{43, 32}, IppiSize{42, 33}}) {
    PelImage dst(size, 1);
    peltest::Fill(dst, -3.0f);
    EXPECT_THROW(dst.LocalAutoLevelsOld(src, 5, true), PEL_ARGUMENT_ERROR) << size.width << "x" << size.height;
    EXPECT_EQ(dst.At(0, 0, 0), -3.0f);
    EXPECT_EQ(dst.At(0, size.width - 1, size.height - 1), -3.0f);
  }
  for (bool detail : {false, true}) {
    EXPECT_THROW(src.LocalAutoLevelsOld(src, 5, detail), PEL_ARGUMENT_ERROR);
    PelImage onSource = src.ROI(9, 9, 42, 32);
    EXPECT_THROW(onSource.LocalAutoLevelsOld(src, 5, detail), PEL_ARGUMENT_ERROR);
    PelImage corner = src.ROI(0, 0, 20, 10);
    EXPECT_THROW(corner.LocalAutoLevelsOld(src, 5, detail), PEL_ARGUMENT_ERROR);
  }
  EXPECT_TRUE(peltest::SameImage(src, keep));
  PelImage part(30, 20, 1);
  part.LocalAutoLevelsOld(src, 5, true);
  EXPECT_TRUE(peltest::SameBits(part.planes[0], part.steps[0] / 4, full.planes[0], full.steps[0] / 4, 30, 20));
}

}  // namespace
