#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "image/PelImage.h"
#include "support/pel_test.h"

namespace {

void FillLab(PelImage& img, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> l(0.0f, 100.0f), ab(-90.0f, 90.0f);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      img.At(0, x, y) = l(rng);
      img.At(1, x, y) = ab(rng);
      img.At(2, x, y) = ab(rng);
    }
}

::testing::AssertionResult SamePlane(const PelImage& a, int pa, const PelImage& b, int pb) {
  if (a.width != b.width || a.height != b.height) return ::testing::AssertionFailure() << "sizes differ";
  return peltest::SameBits(a.planes[pa], a.steps[pa] / 4, b.planes[pb], b.steps[pb] / 4, a.width,
                           a.height);
}

// The colour difference as a chain of whole-plane library steps, one step at a time.
PelImage ChainDeltaE(const PelImage& src, const float* ref, const float* w) {
  const PelImage p0 = src.Plane(0), p1 = src.Plane(1), p2 = src.Plane(2);
  PelImage out, x, y, cp, d;
  x = p0 - ref[0];
  x *= w[2];
  out = x * x;
  x = p1 * p1;
  y = p2 * p2;
  cp = x + y;
  cp.Sqrt();
  const float cr = std::sqrt(ref[1] * ref[1] + ref[2] * ref[2]);
  d = cp - cr;
  x = cp * 0.045f;
  x += 1.0f;
  y = d / x;
  y *= w[1];
  y = y * y;
  out += y;
  x = p1 - ref[1];
  y = p2 - ref[2];
  x = x * x;
  y = y * y;
  y += x;
  x = d * d;
  y -= x;
  y.Threshold_LT(y, 0.0f);
  y.Sqrt();
  x = cp * 0.015f;
  x += 1.0f;
  y /= x;
  y *= w[0];
  y = y * y;
  out += y;
  out.Sqrt();
  return out;
}

TEST(DeltaE, WorkedExamples) {
  const struct {
    float pixel[3], ref[3], weights[3];
    double expected;
  } cases[] = {
      {{50, 20, -30}, {50, 20, -30}, {1, 1, 1}, 0.0},
      {{60, 0, 0}, {50, 0, 0}, {1, 1, 1}, 10.0},
      {{60, 0, 0}, {50, 0, 0}, {1, 1, 0.5f}, 5.0},
      // The chroma weighting takes the pixel's chroma: exchanging the two differs.
      {{50, 3, 4}, {50, 0, 0}, {1, 1, 1}, 5.0 / 1.225},
      {{50, 0, 0}, {50, 3, 4}, {1, 1, 1}, 5.0},
      // Equal chroma, another hue; then the hue term weighted twice.
      {{50, 0, 5}, {50, 5, 0}, {1, 1, 1}, std::sqrt(50.0) / 1.075},
      {{50, 0, 5}, {50, 5, 0}, {2, 1, 1}, 2.0 * std::sqrt(50.0) / 1.075},
      {{55, 30, 40}, {50, 0, 0}, {1, 1, 1}, std::sqrt(25.0 + (50.0 / 3.25) * (50.0 / 3.25))},
      // Same hue angle, other chroma: the hue radicand rounds below 0 and must count as 0.
      {{50, 3, 12}, {50, 1, 4}, {1, 1, 1},
       (std::sqrt(153.0) - std::sqrt(17.0)) / (1.0 + 0.045 * std::sqrt(153.0))},
      {{55, 30, 40}, {50, 0, 0}, {0, 0, 0}, 0.0},
  };
  for (const auto& c : cases) {
    // 19 wide: two whole groups of lanes and a tail.
    PelImage src(19, 2, 3);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 19; ++x) src.At(p, x, y) = c.pixel[p];
    float ref[3] = {c.ref[0], c.ref[1], c.ref[2]};
    float w[3] = {c.weights[0], c.weights[1], c.weights[2]};
    PelImage out;
    out.Delta_E(src, ref, w);
    ASSERT_EQ(out.nPlanes, 1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 19; ++x) {
        const float v = out.At(0, x, y);
        if (c.expected == 0.0) {
          EXPECT_EQ(v, 0.0f);
        } else {
          EXPECT_NEAR(v, c.expected, 2e-6 * c.expected) << c.pixel[0] << " " << c.pixel[1] << " " << c.pixel[2];
        }
      }
  }
}

TEST(DeltaE, SameBitsAsTheChainOfPlaneSteps) {
  float ref[3] = {52.5f, -12.25f, 33.0f};
  float w[3] = {1.0f, 0.75f, 2.0f};
  for (int width : {1, 3, 7, 8, 9, 16, 17, 33}) {
    PelImage src(width, 5, 3);
    FillLab(src, 7u + unsigned(width));
    // A pixel equal to the reference and one of its hue angle.
    src.At(0, 0, 0) = ref[0];
    src.At(1, 0, 0) = ref[1];
    src.At(2, 0, 0) = ref[2];
    src.At(1, 0, 1) = 2.0f * ref[1];
    src.At(2, 0, 1) = 2.0f * ref[2];
    PelImage out;
    out.Delta_E(src, ref, w);
    EXPECT_TRUE(SamePlane(out, 0, ChainDeltaE(src, ref, w), 0)) << "width " << width;
  }
  // A view whose rows start off the alignment of its parent.
  PelImage big(40, 9, 3);
  FillLab(big, 3);
  const PelImage view = big.ROI(3, 2, 21, 6);
  PelImage out;
  out.Delta_E(view, ref, w);
  EXPECT_TRUE(SamePlane(out, 0, ChainDeltaE(view, ref, w), 0));
}

TEST(DeltaE, InPlaceWritesPlaneZeroAndKeepsTheChromaPlanes) {
  float ref[3] = {40.0f, 10.0f, -20.0f};
  float w[3] = {1.0f, 1.0f, 1.0f};
  PelImage img(23, 11, 3);
  FillLab(img, 11);
  PelImage before;
  before = img;
  PelImage separate;
  separate.Delta_E(before, ref, w);
  img.Delta_E(ref, w);
  ASSERT_EQ(img.nPlanes, 3);
  EXPECT_TRUE(SamePlane(img, 0, separate, 0));
  EXPECT_TRUE(SamePlane(img, 1, before, 1));
  EXPECT_TRUE(SamePlane(img, 2, before, 2));
}

TEST(DeltaE, SameBitsForOneAndEightThreads) {
  float ref[3] = {50.0f, 5.0f, 5.0f};
  float w[3] = {1.0f, 1.0f, 1.0f};
  PelImage src(301, 120, 3);
  FillLab(src, 5);
  std::vector<PelImage> outs(2);
  int i = 0;
  peltest::ForThreadCounts({1, 8}, [&](int) { outs[i++].Delta_E(src, ref, w); });
  EXPECT_TRUE(SamePlane(outs[0], 0, outs[1], 0));
}

TEST(DeltaE, RefusesBeforeWriting) {
  float ref[3] = {50.0f, 0.0f, 0.0f};
  float w[3] = {1.0f, 1.0f, 1.0f};
  for (int planes : {1, 2}) {
    PelImage src(5, 4, planes);
    PelImage empty;
    EXPECT_THROW(empty.Delta_E(src, ref, w), PEL_ARGUMENT_ERROR);
    EXPECT_EQ(empty.nPlanes, 0);
    EXPECT_THROW(src.Delta_E(ref, w), PEL_ARGUMENT_ERROR);
  }
  // A destination of another size would be read and written past its end.
  PelImage src(5, 4, 3);
  FillLab(src, 1);
  PelImage small(4, 4, 1);
  small.At(0, 0, 0) = -7.0f;
  EXPECT_THROW(small.Delta_E(src, ref, w), PEL_ARGUMENT_ERROR);
  EXPECT_EQ(small.At(0, 0, 0), -7.0f);
  // A source without planes leaves an empty destination empty.
  PelImage none, out;
  out.Delta_E(none, ref, w);
  EXPECT_EQ(out.nPlanes, 0);
}

}  // namespace
