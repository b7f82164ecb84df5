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
    const double v = std::max(0.0, q[i] - m[i] * m[i]);
    a[i] = v / (v + eps);
    b[i] = (1 - a[i]) * m[i];
  }
  const std::vector<double> ma = RefBox(a, w, h, r), mb = RefBox(b, w, h, r);
  std::vector<float> out(I.size());
  for (std::size_t i = 0; i < I.size(); ++i) out[i] = float(ma[i] * I[i] + mb[i]);
  return out;
}

// The self-guided filter as a chain of whole-plane library steps in their order, into a
// separate image. A variance that rounds below 0 counts as 0 (Threshold_LT); eps > 0,
// so that the rule for a zero divisor never applies.
PelImage ChainGuided(const PelImage& src, int r, float eps) {
  PelImage mean, scratch, coef, out;
  mean.Box_Blur(src, r);
  scratch = src * src;
  coef.Box_Blur(scratch, r);
  scratch = mean * mean;
  coef -= scratch;
  coef.Threshold_LT(coef, 0.0f);
  scratch = coef + eps;
  coef /= scratch;
  scratch.Box_Blur(coef, r);
  out = scratch * src;
  coef = -coef;
  coef += 1.0f;
  coef *= mean;
  coef.Box_Blur(coef, r);
  out += coef;
  return out;
}

TEST(GuidedFilter, SameBitsAsTheChainOfPlaneSteps) {
  const struct { int w, h, planes, r; float eps; } cases[] = {
      {37, 29, 2, 3, 0.01f}, {64, 40, 1, 1, 1e-4f}, {23, 51, 3, 6, 0.2f},
      {1, 17, 1, 2, 0.001f}, {300, 70, 1, 10, 1e-5f}, {9, 9, 1, 20, 0.05f},
  };
  for (const auto& c : cases) {
    PelImage src(c.w, c.h, c.planes);
    FillRandom(src, unsigned(c.w * 7 + c.r));
    const PelImage chain = ChainGuided(src, c.r, c.eps);
    peltest::ForThreadCounts({1, 8}, [&](int n) {
      PelImage out, inplace;
      out.ApplyLocalLinearFilter(src, c.r, c.eps);
      EXPECT_TRUE(SameImage(out, chain))
          << c.w << "x" << c.h << " r " << c.r << ", " << n << " threads";
      inplace = src;
      inplace.ApplyLocalLinearFilter(inplace, c.r, c.eps);
      EXPECT_TRUE(SameImage(inplace, chain)) << c.w << "x" << c.h << " r " << c.r << " in place";
    });
  }
}

TEST(GuidedFilter, NearFlatPlaneStaysInItsRange) {
  // 0.7 and the next float: the variances are rounding noise of a unit or so of 0.49
  // (2^-25), here either side of 0, against an eps of about that size. A variance below
  // 0 counts as 0; taken as it is, v + eps nearly vanishes or is 0 and the slope runs to
  // -150 or an infinity, far out of range. The single-precision steps themselves may
  // land one unit beyond the range (a and (-a) + 1 round apart, then the box means), no
  // more.
  const float lo = 0.7f, hi = std::nextafter(lo, 1.0f);
  const float below = std::nextafter(lo, 0.0f), above = std::nextafter(hi, 1.0f);
  const int w = 64, h = 48;
  for (int layout = 0; layout < 3; ++layout) {
    PelImage src(w, h, 1);
    std::mt19937 rng{unsigned(layout)};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A step edge, a checkerboard, a quarter of the pixels at random.
        const bool up = layout == 0   ? x >= w / 2
                        : layout == 1 ? ((x + y) & 1) != 0
                                      : (rng() & 3) == 0;
        src.At(0, x, y) = up ? hi : lo;
      }
    for (int r : {1, 2, 4, 8})
      for (float eps : {3e-8f, 0x1p-25f, 3.1e-8f}) {
        PelImage one;
        peltest::ForThreadCounts({1, 8}, [&](int n) {
          PelImage out;
          out.ApplyLocalLinearFilter(src, r, eps);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              const float v = out.At(0, x, y);
              ASSERT_TRUE(v >= below && v <= above) << v << " at " << x << ", " << y << " layout "
                                                    << layout << " r " << r << " eps " << eps;
            }
          if (n == 1) one = out;
          EXPECT_TRUE(SameImage(out, one));
        });
      }
  }
}

TEST(GuidedFilter, HugePixelChangesOnlyPixelsWithinTwoRadii) {
  // The box means of I and of I I carry a huge pixel only into the windows that hold it
  // (r around it), the box means of the coefficients r further. 1e19 squares to 1e38
  // (finite), 1e20 to an infinity.
  const int w = 80, h = 60, r = 4;
  PelImage clean(w, h, 1);
  FillRandom(clean, 3);
  PelImage ref;
  ref.ApplyLocalLinearFilter(clean, r, 0.01f);
  for (float huge : {1e19f, 1e20f, -1e20f}) {
    PelImage src;
    src = clean;
    src.At(0, 20, 30) = huge;
    PelImage out;
    out.ApplyLocalLinearFilter(src, r, 0.01f);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (std::abs(x - 20) > 2 * r || std::abs(y - 30) > 2 * r) {
          ASSERT_NEAR(out.At(0, x, y), ref.At(0, x, y), 1e-5) << huge << " at " << x << ", " << y;
        }
  }
}

TEST(GuidedFilter, MatchesDoublePrecisionReference) {
  PelImage src(37, 29, 2), out;
  FillRandom(src, 21);
  out.ApplyLocalLinearFilter(src, 3, 0.01f);
  for (int p = 0; p < 2; ++p) {
    const std::vector<float> ref = RefGuided(src, p, 3, 0.01);
    EXPECT_TRUE(peltest::PlanesNear(out.planes[p], out.steps[p] / 4, ref.data(), 37, 37, 29, 2e-5));
  }
}

TEST(GuidedFilter, RadiusZeroAndFlatImageStayAsTheyAre) {
  PelImage src(23, 11, 1), out;
  FillRandom(src, 5);
  out.ApplyLocalLinearFilter(src, 0, 0.05f);
  EXPECT_TRUE(SameImage(out, src));
  PelImage flat(40, 30, 1);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) flat.At(0, x, y) = 0.3721f;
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
        if (std::abs(x - edge) > 2 * r + 1) {
          ASSERT_EQ(out.At(0, x, y), src.At(0, x, y)) << x;
        }
      }
  }
}

TEST(GuidedFilter, InPlaceEqualsSeparateAndThreadsGiveSameBits) {
  PelImage src(257, 131, 2), ref;
  FillRandom(src, 8);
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
  EXPECT_THROW(dst.ApplyLocalLinearFilter(src, -1, 0.1f), std::invalid_argument);
  PelImage small(7, 8, 2), fewer(8, 8, 1);
  EXPECT_THROW(small.ApplyLocalLinearFilter(src, 1, 0.1f), std::invalid_argument);
  EXPECT_THROW(fewer.ApplyLocalLinearFilter(src, 1, 0.1f), std::invalid_argument);
  EXPECT_TRUE(SameImage(dst, before));
}

}  // namespace
