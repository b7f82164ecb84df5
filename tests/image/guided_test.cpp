/*
 * Checks PelImage::ApplyLocalLinearFilter against RefGuided, a double-precision filter in which
 * each plane guides itself through replicated-border box means. It then checks the cases whose
 * results are known exactly: radius zero, a flat image, and pixels far from a step edge, including
 * eps 0. It also checks that in-place output and 8-thread output match a one-thread run bit for
 * bit, and that bad arguments throw without touching the destination.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "image/PelImage.h"
#include "support/image_test.h"
#include "support/pel_test.h"

namespace {

using peltest::FillRandom;
using peltest::SameImage;

// Replicated-border box mean in double precision.
std::vector<double> RefBox(const std::vector<double>& in, int w, int h, int r) {
  std::vector<double> out(in.size());
  // Indices are clamped, so edge pixels repeat and every window still has (2r+1)² terms; for r = 3
  // each output is a sum of 49 samples divided by 49.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i)
          s += in[std::size_t(std::clamp(y + j, 0, h - 1)) * w + std::clamp(x + i, 0, w - 1)];
      out[std::size_t(y) * w + x] = s / ((2.0 * r + 1) * (2 * r + 1));
    }
  return out;
}

// The guided filter of plane p in double precision.
std::vector<float> RefGuided(const PelImage& img, int p, int r, double eps) {
  const int w = img.width, h = img.height;
  std::vector<double> I(std::size_t(w) * h), II(I.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      I[std::size_t(y) * w + x] = img.At(p, x, y);
      II[std::size_t(y) * w + x] = double(img.At(p, x, y)) * img.At(p, x, y);
    }
  const std::vector<double> m = RefBox(I, w, h, r), q = RefBox(II, w, h, r);
  std::vector<double> a(I.size()), b(I.size());
  for (std::size_t i = 0; i < I.size(); ++i) {
    // The variance E[I²] - E[I]² can round slightly below zero in double, so it is clamped before
    // it is used in a ratio.
    const double v = std::max(0.0, q[i] - m[i] * m[i]);
    a[i] = v / (v + eps);
    // A window of one value has v = 0, which gives a = 0 and b = m, so the output is the window
    // mean.
    b[i] = (1 - a[i]) * m[i];
  }
  const std::vector<double> ma = RefBox(a, w, h, r), mb = RefBox(b, w, h, r);
  std::vector<float> out(I.size());
  // The second box pass averages a and b over neighbouring windows before they are applied to the
  // pixel itself.
  for (std::size_t i = 0; i < I.size(); ++i) out[i] = float(ma[i] * I[i] + mb[i]);
  return out;
}

TEST(GuidedFilter, MatchesDoublePrecisionReference) {
  PelImage src(37, 29, 2), out;
  FillRandom(src, 21);
  out.ApplyLocalLinearFilter(src, 3, 0.01f);
  for (int p = 0; p < 2; ++p) {
    const std::vector<float> ref = RefGuided(src, p, 3, 0.01);
    // The byte step divided by four gives the row stride in floats.
    EXPECT_TRUE(peltest::PlanesNear(out.planes[p], out.steps[p] / 4, ref.data(), 37, 37, 29, 2e-5));
  }
}

TEST(GuidedFilter, RadiusZeroAndFlatImageStayAsTheyAre) {
  PelImage src(23, 11, 1), out;
  FillRandom(src, 5);
  out.ApplyLocalLinearFilter(src, 0, 0.05f);
  // With radius 0 each window is one pixel, so v = 0, a = 0 and b is the pixel, and the output
  // must equal the input exactly.
  EXPECT_TRUE(SameImage(out, src));
  PelImage flat(40, 30, 1);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) flat.At(0, x, y) = 0.3721f;
  // On a flat image v is 0 everywhere, so with eps 0 the ratio v / (v + eps) is 0 / 0 unless the
  // filter guards it.
  for (float eps : {0.01f, 0.0f}) {
    PelImage o;
    o.ApplyLocalLinearFilter(flat, 5, eps);
    EXPECT_TRUE(SameImage(o, flat)) << eps;  // eps 0 used to give NaN (0 / 0)
  }
}

TEST(GuidedFilter, StepEdgeKeepsFarPixelsAndEpsZeroGivesNoNan) {
  const int w = 60, h = 20, r = 4, edge = 30;
  PelImage src(w, h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src.At(0, x, y) = x < edge ? 0.2f : 0.9f;
  for (float eps : {0.04f, 0.0f}) {
    PelImage out;
    out.ApplyLocalLinearFilter(src, r, eps);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_FALSE(std::isnan(out.At(0, x, y))) << x << " " << y;
        // Both box passes reach r pixels, so beyond 2r + 1 from the edge every window holds one
        // value and the output must be that value exactly.
        if (std::abs(x - edge) > 2 * r + 1) {
          ASSERT_EQ(out.At(0, x, y), src.At(0, x, y)) << x;
        }
      }
  }
}

TEST(GuidedFilter, InPlaceEqualsSeparateAndThreadsGiveSameBits) {
  PelImage src(257, 131, 2), ref;
  FillRandom(src, 8);
  // The one-thread result is the reference; 8 threads must reproduce it both into a separate image
  // and with the source as its own destination.
  peltest::ForThreadCounts({1}, [&](int) { ref.ApplyLocalLinearFilter(src, 6, 0.02f); });
  peltest::ForThreadCounts({8}, [&](int) {
    PelImage sep, inplace;
    sep.ApplyLocalLinearFilter(src, 6, 0.02f);
    EXPECT_TRUE(SameImage(sep, ref));
    inplace = src;
    inplace.ApplyLocalLinearFilter(inplace, 6, 0.02f);
    EXPECT_TRUE(SameImage(inplace, ref));
  });
}

TEST(GuidedFilter, Refusals) {
  PelImage src(8, 8, 2), dst(8, 8, 2);
  FillRandom(src, 1);
  FillRandom(dst, 2);
  PelImage before;
  before = dst;
  // Negative radius, narrower destination and fewer planes all throw; dst only ever receives the
  // first call, and it must come out unchanged.
  EXPECT_THROW(dst.ApplyLocalLinearFilter(src, -1, 0.1f), std::invalid_argument);
  PelImage small(7, 8, 2), fewer(8, 8, 1);
  EXPECT_THROW(small.ApplyLocalLinearFilter(src, 1, 0.1f), std::invalid_argument);
  EXPECT_THROW(fewer.ApplyLocalLinearFilter(src, 1, 0.1f), std::invalid_argument);
  EXPECT_TRUE(SameImage(dst, before));
}

}  // namespace
