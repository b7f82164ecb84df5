#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "image/PelImage.h"
#include "support/pel_test.h"

namespace {

// Values in (0, 1] with detail at several scales (no -0, so that exact comparisons with
// the source are meaningful).
void FillDetail(PelImage& img, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int p = 0; p < img.nPlanes; ++p)
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        const float smooth = 0.5f + 0.4f * std::sin(0.3f * float(x + 2 * p) + 0.2f * float(y));
        const float v = u(rng) < 0.3f ? u(rng) : smooth;
        img.At(p, x, y) = v > 0.0f ? v : 0.5f;
      }
}

::testing::AssertionResult SameImage(const PelImage& a, const PelImage& b, double tol = -1.0) {
  if (a.nPlanes != b.nPlanes || a.width != b.width || a.height != b.height)
    return ::testing::AssertionFailure() << "shapes differ";
  for (int p = 0; p < a.nPlanes; ++p) {
    auto r = peltest::PlanesNear(a.planes[p], a.steps[p] / 4, b.planes[p], b.steps[p] / 4, a.width,
                                 a.height, tol);
    if (!r) return r << " (plane " << p << ")";
  }
  return ::testing::AssertionSuccess();
}

// The unsharp mask as a chain of whole-plane library steps, one step at a time, into a
// separate image.
PelImage ChainUsm(const PelImage& src, float amount, float radius, float threshold) {
  const float k = amount / 100.0f;
  PelImage blur, pos, mask, out;
  blur.Gauss_Blur(src, radius, 5, true);
  pos = src - blur;
  pos.Threshold_I(1.0f);
  blur *= -1.0f;
  blur += 1.0f;
  blur += src;
  blur.Threshold_I(1.0f);
  blur *= -1.0f;
  blur += 1.0f;
  mask.Threshold(pos, threshold, 0.0f, threshold, 1.0f);
  for (int j = 1; j < src.nPlanes; ++j) {
    PelImage m0 = mask.Plane(0);
    m0 *= mask.Plane(j);
  }
  for (int j = 1; j < src.nPlanes; ++j) {
    PelImage mj = mask.Plane(j);
    mj = mask.Plane(0);
  }
  mask.Gauss_Blur(mask, radius, 5, true);
  pos -= blur;
  pos *= k;
  out = src + pos;
  out.Threshold_I(1.0f);
  out *= mask;
  mask *= -1.0f;
  mask += 1.0f;
  mask *= src;
  out += mask;
  return out;
}

TEST(UsmPS, SameBitsAsTheChainOfPlaneSteps) {
  const struct { int w, h, planes; float amount, radius, threshold; } cases[] = {
      {17, 13, 1, 100.0f, 1.0f, 0.02f}, {33, 21, 3, 100.0f, 2.0f, 0.02f},
      {9, 30, 3, 250.0f, 0.7f, 0.0f},   {40, 17, 3, 60.0f, 1.5f, -0.5f},
      {15, 15, 2, 100.0f, 1.0f, 0.1f},  {8, 5, 4, 0.0f, 1.0f, 0.05f},
      {1, 9, 3, 100.0f, 1.0f, 0.01f},
  };
  for (const auto& c : cases) {
    PelImage src(c.w, c.h, c.planes);
    FillDetail(src, unsigned(c.w * 31 + c.planes));
    PelImage out;
    out.UsmPS(src, c.amount, c.radius, c.threshold);
    EXPECT_TRUE(SameImage(out, ChainUsm(src, c.amount, c.radius, c.threshold)))
        << c.w << "x" << c.h << "x" << c.planes << " threshold " << c.threshold;
  }
}

TEST(UsmPS, ThresholdAboveOneOrNaNReturnsTheSource) {
  PelImage src(29, 19, 3);
  FillDetail(src, 4);
  for (float t : {1.5f, std::numeric_limits<float>::quiet_NaN()}) {
    PelImage out;
    out.UsmPS(src, 100.0f, 2.0f, t);
    EXPECT_TRUE(SameImage(out, src)) << t;
  }
}

TEST(UsmPS, ThresholdBelowZeroGivesThePlainSharpenedImage) {
  PelImage src(31, 23, 3);
  FillDetail(src, 6);
  const float k = 1.5f;
  PelImage out;
  out.UsmPS(src, 150.0f, 1.5f, -0.25f);
  // clamp(S + k (P - N), 0, 1) with P - N = S - G up to the rounding of N near 1.
  PelImage blur;
  blur.Gauss_Blur(src, 1.5f, 5, true);
  PelImage plain;
  plain = src - blur;
  plain *= k;
  plain += src;
  plain.Threshold_I(1.0f);
  EXPECT_TRUE(SameImage(out, plain, 1e-6));
}

TEST(UsmPS, ZeroAmountKeepsTheSource) {
  PelImage src(21, 18, 3);
  FillDetail(src, 8);
  PelImage out;
  out.UsmPS(src, 0.0f, 2.0f, 0.0f);
  EXPECT_TRUE(SameImage(out, src, 1e-6));
}

TEST(UsmPS, InPlaceEqualsSeparateDestination) {
  for (int planes : {1, 3}) {
    PelImage src(37, 26, planes);
    FillDetail(src, 9u + unsigned(planes));
    PelImage separate;
    separate.UsmPS(src, 120.0f, 2.0f, 0.02f);
    src.UsmPS(src, 120.0f, 2.0f, 0.02f);
    EXPECT_TRUE(SameImage(src, separate)) << planes << " planes";
  }
}

// Images cut into several bands of rows and tiles of columns (wide enough for tiles,
// tall enough for bands at 8 threads), one lower than the rows the two blurs reach, and
// the largest kernel worked in bands next to the smallest one worked on whole planes:
// the chain's bits on 1 and 8 threads, into another image and in place.
TEST(UsmPS, BandsAndTilesGiveTheChainsBitsInPlaceOrNot) {
  const struct { int w, h, planes; float radius; } cases[] = {
      {777, 131, 3, 2.0f}, {777, 15, 3, 2.0f}, {523, 97, 2, 1.3f},
      {600, 300, 3, 12.8f}, {45, 33, 3, 13.0f},
  };
  for (const auto& c : cases) {
    PelImage src(c.w, c.h, c.planes);
    FillDetail(src, unsigned(c.w + c.h));
    const PelImage chain = ChainUsm(src, 120.0f, c.radius, 0.02f);
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      PelImage out;
      out.UsmPS(src, 120.0f, c.radius, 0.02f);
      EXPECT_TRUE(SameImage(out, chain)) << c.w << "x" << c.h << " radius " << c.radius << ", "
                                         << threads << " threads";
      PelImage same;
      same = src;
      same.UsmPS(same, 120.0f, c.radius, 0.02f);
      EXPECT_TRUE(SameImage(same, chain)) << c.w << "x" << c.h << " radius " << c.radius
                                          << " in place, " << threads << " threads";
    });
  }
}

// Images of 2^22 pixels and more leave through streaming stores (rows of a width that
// is no multiple of the vectors, so every row starts unaligned somewhere): the bits stay
// the chain's, into another image and in place.
TEST(UsmPS, LargeImageWrittenAroundTheCacheGivesTheChainsBits) {
  PelImage src(2051, 2048, 1);
  FillDetail(src, 5);
  const PelImage chain = ChainUsm(src, 100.0f, 2.0f, 0.02f);
  peltest::ForThreadCounts({8}, [&](int) {
    PelImage out;
    out.UsmPS(src, 100.0f, 2.0f, 0.02f);
    EXPECT_TRUE(SameImage(out, chain));
    PelImage same;
    same = src;
    same.UsmPS(same, 100.0f, 2.0f, 0.02f);
    EXPECT_TRUE(SameImage(same, chain)) << "in place";
  });
}

TEST(UsmPS, SameBitsForOneAndEightThreads) {
  PelImage src(260, 150, 3);
  FillDetail(src, 12);
  std::vector<PelImage> outs(2);
  int i = 0;
  peltest::ForThreadCounts({1, 8}, [&](int) { outs[i++].UsmPS(src, 100.0f, 2.0f, 0.02f); });
  EXPECT_TRUE(SameImage(outs[0], outs[1]));
}

TEST(UsmPS, RadiusWithoutTapsRaisesBeforeWriting) {
  PelImage src(12, 10, 3);
  FillDetail(src, 2);
  for (float r : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    PelImage fresh;
    EXPECT_THROW(fresh.UsmPS(src, 100.0f, r, 0.02f), IppStatus) << r;
    EXPECT_EQ(fresh.nPlanes, 3);  // shaped, not written
    PelImage same;
    same = src;
    EXPECT_THROW(same.UsmPS(same, 100.0f, r, 0.02f), IppStatus) << r;
    EXPECT_TRUE(SameImage(same, src));
  }
}

TEST(UsmPS, RefusesADestinationOfAnotherShape) {
  PelImage src(12, 10, 3);
  FillDetail(src, 3);
  PelImage wider(13, 10, 3), fewer(12, 10, 1);
  wider.At(0, 0, 0) = -3.0f;
  EXPECT_THROW(wider.UsmPS(src, 100.0f, 1.0f, 0.0f), PEL_ARGUMENT_ERROR);
  EXPECT_EQ(wider.At(0, 0, 0), -3.0f);
  EXPECT_THROW(fewer.UsmPS(src, 100.0f, 1.0f, 0.0f), PEL_ARGUMENT_ERROR);
}

// A destination that shares some of the source's pixels without being the source
// (views of one parent, shifted) would read source pixels it has already overwritten:
// refused before anything is written. The very source (in place) and a view of
// disjoint rows of the same parent are served.
TEST(UsmPS, RefusesADestinationPartlyOnTheSource) {
  PelImage parent(90, 70, 3);
  FillDetail(parent, 14);
  PelImage before;
  before = parent;
  const PelImage src = parent.ROI(0, 0, 60, 50);
  for (PelRect r :
       {PelRect{5, 3, 60, 50}, PelRect{1, 0, 60, 50}, PelRect{0, 19, 60, 50}, PelRect{30, 20, 60, 50}}) {
    PelImage dst = parent.ROI(r);
    EXPECT_THROW(dst.UsmPS(src, 120.0f, 2.0f, 0.02f), PEL_ARGUMENT_ERROR) << r.x << "," << r.y;
    EXPECT_TRUE(SameImage(parent, before)) << r.x << "," << r.y;
  }
  // Beside the source in the same rows: disjoint pixels, the same result as elsewhere.
  PelImage beside = parent.ROI(0, 0, 30, 20), rest = parent.ROI(30, 0, 30, 20);
  PelImage restCopy, restWant;
  restCopy = rest;
  restWant.UsmPS(restCopy, 120.0f, 2.0f, 0.02f);
  beside.UsmPS(rest, 120.0f, 2.0f, 0.02f);
  EXPECT_TRUE(SameImage(beside, restWant));
}

}  // namespace
