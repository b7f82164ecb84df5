/*
 * Tests the per-pixel tone operations on PelImage: gamma, minimum and maximum, thresholds, a
 * logistic curve, sigmoidal contrast and its inverse, range stretch and two forms of look-up
 * table. Helpers fill images from functions or seeded random numbers and compare planes either bit
 * for bit or within a tolerance against a scalar reference evaluated on the source.
 * SourceFormInPlaceAndThreads runs an operation both from a source and in place, with one and then
 * eight threads, and requires all results to match. Some tests arm allocation failure and check
 * that the live block count returns to its starting value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "image/PelImage.h"
#include "platform/ipp/ipp.h"
#include "support/pel_test.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

void Fill(PelImage& im, const std::function<float(int, int, int)>& f) {
  for (int c = 0; c < im.nPlanes; ++c)
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) im.At(c, x, y) = f(c, x, y);
}

void FillRandom(PelImage& im, unsigned seed, float lo, float hi) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  Fill(im, [&](int, int, int) { return d(rng); });
}

// Image with one row per plane holding the given values.
PelImage Row(const std::vector<float>& v, int planes = 1) {
  PelImage im(int(v.size()), 1, planes);
  Fill(im, [&](int, int x, int) { return v[x]; });
  return im;
}

// Converts the byte step to floats per row, for use with the row-based compare helpers.
int Stride(const PelImage& im, int c) { return im.steps[c] / 4; }

::testing::AssertionResult SamePlanes(const PelImage& a, const PelImage& b) {
  // Shapes are compared first, so the per-plane compare never reads past a smaller image. A
  // failure names the plane.
  if (a.nPlanes != b.nPlanes || a.width != b.width || a.height != b.height)
    return ::testing::AssertionFailure() << "shapes differ";
  for (int c = 0; c < a.nPlanes; ++c) {
    auto r = peltest::SameBits(a.planes[c], Stride(a, c), b.planes[c], Stride(b, c), a.width,
                               a.height);
    if (!r) return r << " (plane " << c << ")";
  }
  return ::testing::AssertionSuccess();
}

// Expects every plane of `out` to be ref(source pixel), within tol (tol < 0: same bits).
::testing::AssertionResult MatchesReference(const PelImage& out, const PelImage& src,
                                            const std::function<float(float)>& ref,
                                            double tol) {
  // The expected values go into an image of their own, so both sides can be compared with their
  // own strides.
  PelImage expect(out.width, out.height, out.nPlanes);
  for (int c = 0; c < out.nPlanes; ++c)
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) expect.At(c, x, y) = ref(src.At(c, x, y));
  for (int c = 0; c < out.nPlanes; ++c) {
    auto r = peltest::PlanesNear(out.planes[c], Stride(out, c), expect.planes[c],
                                 Stride(expect, c), out.width, out.height, tol);
    if (!r) return r << " (plane " << c << ")";
  }
  return ::testing::AssertionSuccess();
}

// Runs op(source form into an empty image) and op(in place on a copy) with 1 and 8
// threads on a multi-strip image; all four results must be the same bits. Returns the
// result.
PelImage SourceFormInPlaceAndThreads(const PelImage& src,
                                     const std::function<void(PelImage&, const PelImage&)>& op) {
  // An empty first marks that no result is stored yet. Every operation passed in here yields
  // planes, so the second run compares against the first.
  PelImage first;
  peltest::ForThreadCounts({1, 8}, [&](int threads) {
    PelImage out, inplace;
    inplace = src;
    op(out, src);
    // Passing the same image as source and destination is what puts the operation in place.
    op(inplace, inplace);
    EXPECT_TRUE(SamePlanes(out, inplace)) << threads << " threads";
    if (first.nPlanes == 0) {
      first = out;
    } else {
      EXPECT_TRUE(SamePlanes(out, first)) << threads << " threads";
    }
  });
  return first;
}

// A three-plane image large enough to be cut into many strips, with odd width.
PelImage BigImage(float lo, float hi) {
  // The fixed seed makes every call return the same pixels, so results from separate calls can be
  // compared.
  PelImage im(301, 157, 3);
  FillRandom(im, 11, lo, hi);
  return im;
}

// ---- Gamma ----

TEST(ToneGamma, OneCopiesOrLeavesUntouched) {
  PelImage src(7, 3, 2);
  FillRandom(src, 1, -1.0f, 2.0f);
  src.At(1, 2, 2) = kNaN;
  PelImage out;
  // Gamma 1 must copy exactly, including negatives and NaN, both from a source and in place.
  out.ApplyGammaCurve(src, 1.0f);
  EXPECT_TRUE(SamePlanes(out, src));
  PelImage same;
  same = src;
  same.ApplyGammaCurve(1.0f);
  EXPECT_TRUE(SamePlanes(same, src));
}

TEST(ToneGamma, PowerByExpOfScaledLog) {
  const PelImage src = BigImage(0.0f, 1.0f);
  for (float g : {2.2f, 0.45f}) {
    PelImage out = SourceFormInPlaceAndThreads(
        src, [g](PelImage& d, const PelImage& s) { d.ApplyGammaCurve(s, g); });
    // The result must stay within 2e-6 of std::pow for gammas above and below 1.
    EXPECT_TRUE(MatchesReference(out, src, [g](float v) { return std::pow(v, g); }, 2e-6));
  }
  PelImage edge = Row({0.0f, 1.0f, -0.25f, 0.5f});
  edge.ApplyGammaCurve(2.2f);
  EXPECT_EQ(edge.At(0, 0, 0), 0.0f);
  EXPECT_EQ(edge.At(0, 1, 0), 1.0f);
  // Per the test name, the power goes through exp and log. A negative input therefore gives NaN,
  // while 0 and 1 come out exactly.
  EXPECT_TRUE(std::isnan(edge.At(0, 2, 0)));
  EXPECT_NEAR(edge.At(0, 3, 0), std::pow(0.5, 2.2), 1e-6);
  PelImage nan = Row({0.0f, 0.5f, 1.0f});
  // A NaN gamma turns every pixel to NaN, 0 and 1 included.
  nan.ApplyGammaCurve(kNaN);
  for (int x = 0; x < 3; ++x) EXPECT_TRUE(std::isnan(nan.At(0, x, 0)));
}

// ---- Minimum and maximum ----

TEST(ToneMinMax, PlaneZeroOnlyAndEmptyIsNaN) {
  PelImage im(9, 4, 3);
  Fill(im, [](int c, int x, int y) { return 0.1f * c + 0.01f * (x + 9 * y) + 0.2f; });
  im.At(1, 3, 3) = -5.0f;
  im.At(2, 0, 1) = 5.0f;
  // Min and Max read plane 0 only. Plane 1's -5 and plane 2's 5 are ignored, and plane 0 grows
  // with x + 9y, so its extremes are at (0, 0) and (8, 3).
  EXPECT_EQ(im.Min(), im.At(0, 0, 0));
  EXPECT_EQ(im.Max(), im.At(0, 8, 3));
  PelImage empty;
  EXPECT_TRUE(std::isnan(empty.Min()));
  EXPECT_TRUE(std::isnan(empty.Max()));
}

// ---- Thresholds ----

TEST(ToneThreshold, ClampToZeroAndLimitOnEveryPlane) {
  PelImage im = Row({-0.2f, 0.5f, 1.7f, kNaN}, 3);
  // Threshold_I(limit) clamps to [0, limit] on every plane. NaN passes through unchanged.
  im.Threshold_I(1.0f);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(im.At(c, 0, 0), 0.0f);
    EXPECT_EQ(im.At(c, 1, 0), 0.5f);
    EXPECT_EQ(im.At(c, 2, 0), 1.0f);
    EXPECT_TRUE(std::isnan(im.At(c, 3, 0)));
  }
  const PelImage src = BigImage(-0.5f, 1.5f);
  PelImage out = SourceFormInPlaceAndThreads(src, [](PelImage& d, const PelImage& s) {
    // Below low gives lowValue and above high gives highValue; anything else is copied. The
    // comparison is bit exact.
    d.Threshold(s, 0.2f, -1.0f, 0.7f, 2.0f);
  });
  EXPECT_TRUE(MatchesReference(
      out, src, [](float v) { return v < 0.2f ? -1.0f : v > 0.7f ? 2.0f : v; }, -1));
}

// Both comparisons are strict: a sample equal to a limit stays, whatever the
// replacement values are; the next float beyond a limit is replaced.
TEST(ToneThreshold, SamplesAtTheLimitsStay) {
  struct {
    float low, lowValue, high, highValue;
  } cases[] = {{0.2f, -1.0f, 0.7f, 2.0f}, {0.2f, 0.9f, 0.7f, 0.1f}, {0.0f, 5.0f, 1.0f, -5.0f},
               {0.5f, 0.25f, 0.5f, 0.75f}};
  for (auto c : cases) {
    // nextafter gives the float just below low and just above high, the closest values that must
    // be replaced.
    const float below = std::nextafter(c.low, -1.0f), above = std::nextafter(c.high, 2.0f);
    const PelImage src = Row({c.low, c.high, below, above}, 2);
    PelImage out;
    out.Threshold(src, c.low, c.lowValue, c.high, c.highValue);
    const PelImage expect = Row({c.low, c.high, c.lowValue, c.highValue}, 2);
    EXPECT_TRUE(SamePlanes(out, expect)) << c.low << " " << c.lowValue << " " << c.high;
  }
}

TEST(ToneThreshold, LowLimitAboveHighLimitWritesNothing) {
  PelImage src = Row({0.1f, 0.45f, 0.9f}, 2);
  PelImage dst = Row({7.0f, 7.0f, 7.0f}, 2);
  // Low 0.5 above high 0.4 leaves the destination's 7s as they were; src is not even copied.
  dst.Threshold(src, 0.5f, 0.0f, 0.4f, 1.0f);
  PelImage sevens = Row({7.0f, 7.0f, 7.0f}, 2);
  EXPECT_TRUE(SamePlanes(dst, sevens));
  PelImage same;
  same = src;
  // A limit below zero writes nothing either.
  same.Threshold_I(-1.0f);
  EXPECT_TRUE(SamePlanes(same, src));
}

TEST(ToneThreshold, GreaterAndLessShapeAnEmptyDestination) {
  const PelImage src = BigImage(0.0f, 1.0f);
  // Threshold_GT replaces values above 0.3 with 0.3, which is min(v, 0.3). Threshold_LT gives
  // max(v, 0.3). Into an empty destination, both shape it like the source.
  PelImage gt = SourceFormInPlaceAndThreads(
      src, [](PelImage& d, const PelImage& s) { d.Threshold_GT(s, 0.3f); });
  PelImage lt = SourceFormInPlaceAndThreads(
      src, [](PelImage& d, const PelImage& s) { d.Threshold_LT(s, 0.3f); });
  EXPECT_EQ(gt.nPlanes, 3);
  EXPECT_TRUE(MatchesReference(gt, src, [](float v) { return std::min(v, 0.3f); }, -1));
  EXPECT_TRUE(MatchesReference(lt, src, [](float v) { return std::max(v, 0.3f); }, -1));
}

// ---- Logistic curve ----

float RefSigmoid(float v, float a, float b) {
  // lo and hi are the logistic at v = 0 and v = 1, widened by 1e-6. For a = 10, b = 0.5, v = 0
  // maps to about 1e-6/span, just above 0, and v = 1 maps to just below 1.
  const double lo = 1.0 / (1.0 + std::exp(double(a * b))) - double(1e-6f);
  const double hi = 1.0 / (1.0 + std::exp(double(-a * (1.0f - b)))) + double(1e-6f);
  const float span = float(hi) - float(lo);
  float x = std::exp((v - b) * -a) + 1.0f;
  x = (1.0f / x - float(lo)) * (1.0f / span);
  // Values are clamped to [0, 1], which is why -0.5 and 1.5 below come out as exactly 0 and 1.
  return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

TEST(ToneSigmoidalCurve, NormalisedLogisticClampedToUnit) {
  PelImage im = Row({0.0f, 0.5f, 1.0f, -0.5f, 1.5f});
  im.SigmoidalCurve(10.0f, 0.5f);
  EXPECT_NEAR(im.At(0, 0, 0), 1e-6, 5e-7);
  EXPECT_NEAR(im.At(0, 1, 0), 0.5, 1e-6);
  EXPECT_NEAR(im.At(0, 2, 0), 0.999999, 5e-7);
  EXPECT_EQ(im.At(0, 3, 0), 0.0f);
  EXPECT_EQ(im.At(0, 4, 0), 1.0f);

  PelImage flat = Row({0.0f, 0.3f, 1.0f});
  flat.SigmoidalCurve(0.0f, 0.4f);
  // (0.5 - lo) / (hi - lo) with lo, hi rounded to float next to 0.5.
  for (int x = 0; x < 3; ++x) EXPECT_NEAR(flat.At(0, x, 0), 0.5f, 0.05f);
  // With slope 0 the logistic is 0.5 for every input, so all outputs are identical.
  EXPECT_EQ(flat.At(0, 0, 0), flat.At(0, 2, 0));

  const PelImage src = BigImage(-0.2f, 1.2f);
  PelImage out = SourceFormInPlaceAndThreads(
      src, [](PelImage& d, const PelImage& s) { d.SigmoidalCurve(s, 7.0f, 0.4f); });
  EXPECT_TRUE(MatchesReference(out, src, [](float v) { return RefSigmoid(v, 7.0f, 0.4f); }, 2e-6));
}

TEST(ToneSigmoidalCurve, ViewLeavesItsParentsOtherPixelsAlone) {
  PelImage parent(40, 12, 1);
  FillRandom(parent, 5, 0.0f, 1.0f);
  PelImage before;
  before = parent;
  {
    // Columns 3 to 23 and rows 2 to 11: the view ends on the parent's last row, and the parent's
    // pixels on either side of it in those rows must stay unchanged.
    PelImage view = parent.ROI(3, 2, 21, 10);  // reaches the parent's last row
    view.SigmoidalCurve(6.0f, 0.5f);
  }
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 3 && x < 24 && y >= 2;
      const float v = before.At(0, x, y);
      if (inside) {
        EXPECT_NEAR(parent.At(0, x, y), RefSigmoid(v, 6.0f, 0.5f), 2e-6) << x << "," << y;
      } else {
        EXPECT_EQ(parent.At(0, x, y), v) << x << "," << y;
      }
    }
}

// ---- Sigmoidal contrast ----

TEST(ToneSigmoidalContrast, WeakStrengthCopies) {
  const PelImage src = BigImage(-0.5f, 1.5f);
  // Strengths whose magnitude is no more than 0.5, zero and -0.5 included, copy the source
  // exactly.
  for (float s : {0.5f, -0.3f, 0.0f, -0.5f}) {
    PelImage out;
    out.Sigmoidal_Contrast(src, s);
    EXPECT_TRUE(SamePlanes(out, src)) << s;
    PelImage same;
    same = src;
    same.Sigmoidal_Contrast(s);
    EXPECT_TRUE(SamePlanes(same, src)) << s;
  }
}

TEST(ToneSigmoidalContrast, CurveAndInverseKeepEndsAndMidpoint) {
  // For s = 5, 0.25 maps to about 0.1731. With lo = 1/(1 + e^2.5) ≈ 0.0759 and hi ≈ 0.9241, the
  // logistic at -1.25 is about 0.2227, and (0.2227 - 0.0759)/0.8482 ≈ 0.1731. A negative strength
  // applies the inverse.
  const struct { float s, quarter; } cases[] = {{5.0f, 0.1731f}, {-5.0f, 0.3189f}};
  for (auto c : cases) {
    PelImage im = Row({0.0f, 0.25f, 0.5f, 1.0f}, 2);
    im.Sigmoidal_Contrast(c.s);
    for (int p = 0; p < 2; ++p) {
      EXPECT_NEAR(im.At(p, 0, 0), 0.0f, 1e-5) << c.s;
      EXPECT_NEAR(im.At(p, 1, 0), c.quarter, 1e-4) << c.s;
      EXPECT_NEAR(im.At(p, 2, 0), 0.5f, 1e-6) << c.s;
      EXPECT_NEAR(im.At(p, 3, 0), 1.0f, 1e-5) << c.s;
    }
  }
}

// The two curves written as closed formulas in double.
double RefContrast(double v, double c) {
  // Logistic with slope c centred on 0.5, rescaled so that 0 maps to 0 and 1 maps to 1.
  const double lo = 1.0 / (1.0 + std::exp(0.5 * c)), hi = 1.0 / (1.0 + std::exp(-0.5 * c));
  return (1.0 / (1.0 + std::exp(-c * (v - 0.5))) - lo) / (hi - lo);
}
double RefInverse(double v, double c) {
  const double lo = 1.0 / (1.0 + std::exp(0.5 * c)), hi = 1.0 / (1.0 + std::exp(-0.5 * c));
  // Maps v back into [lo, hi], takes the logit and divides by c, undoing RefContrast.
  const double t = lo + v * (hi - lo);
  return 0.5 + std::log(t / (1.0 - t)) / c;
}

TEST(ToneSigmoidalContrast, MatchesClosedFormsAndRoundTrips) {
  const PelImage src = BigImage(0.0f, 1.0f);
  for (float s : {3.0f, 8.0f}) {
    PelImage up = SourceFormInPlaceAndThreads(
        src, [s](PelImage& d, const PelImage& v) { d.Sigmoidal_Contrast(v, s); });
    PelImage down = SourceFormInPlaceAndThreads(
        src, [s](PelImage& d, const PelImage& v) { d.Sigmoidal_Contrast(v, -s); });
    EXPECT_TRUE(MatchesReference(up, src, [s](float v) { return float(RefContrast(v, s)); },
                                 2e-5));
    EXPECT_TRUE(MatchesReference(down, src, [s](float v) { return float(RefInverse(v, s)); },
                                 2e-5));
    PelImage back;
    // Applying the inverse to the forward result must give back the source within 1e-4.
    back.Sigmoidal_Contrast(up, -s);
    EXPECT_TRUE(MatchesReference(back, src, [](float v) { return v; }, 1e-4));
  }
  PelImage nan = Row({0.0f, 0.5f, 1.0f});
  // A NaN strength turns every pixel to NaN.
  nan.Sigmoidal_Contrast(kNaN);
  for (int x = 0; x < 3; ++x) EXPECT_TRUE(std::isnan(nan.At(0, x, 0)));
}

TEST(ToneSigmoidalContrast, InverseReleasesItsTemporaryWhenMemoryRunsOut) {
  const PelImage src = BigImage(0.0f, 1.0f);
  const long live = pel::detail::LiveBlocks();
  for (long after : {0L, 2L, 4L}) {  // in the temporary, or shaping the destination
    {
      PelImage out;
      pel::detail::FailAllocationAfter(after);
      EXPECT_THROW(out.Sigmoidal_Contrast(src, -4.0f), NO_MEMORY_ERROR) << after;
      // These tests have no fixture that resets injection, so it is turned off here, before out is
      // destroyed.
      pel::detail::FailAllocationAfter(-1);
    }
    EXPECT_EQ(pel::detail::LiveBlocks(), live) << after;
  }
}

// ---- Range stretch ----

TEST(ToneStretchRange, LinearMapOnEveryPlane) {
  PelImage im = Row({0.25f, 0.5f, 0.75f}, 3);
  // Stretch_Range(lo, hi) computes (v - lo)/(hi - lo) on every plane: 0.5 becomes 0.25/0.5 = 0.5.
  im.Stretch_Range(0.25f, 0.75f);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(im.At(c, 0, 0), 0.0f);
    EXPECT_EQ(im.At(c, 1, 0), 0.5f);
    EXPECT_EQ(im.At(c, 2, 0), 1.0f);
  }
  PelImage a(5, 4, 2);
  Fill(a, [](int c, int x, int y) { return 0.1f + 0.01f * (x + 5 * y) + 0.05f * c; });
  a.At(0, 4, 3) = 0.3f;
  // With no arguments, the range comes from plane 0's minimum 0.1 and maximum 0.3 and is applied
  // to every plane. Plane 1 at (2, 1) holds 0.22 and becomes (0.22 - 0.1)*(1/0.2), about 0.6.
  a.Stretch_Range();
  EXPECT_EQ(a.At(0, 0, 0), 0.0f);
  EXPECT_EQ(a.At(0, 4, 3), 1.0f);
  const float r = 1.0f / (0.3f - 0.1f);
  EXPECT_EQ(a.At(1, 2, 1), ((0.1f + 0.01f * 7 + 0.05f) - 0.1f) * r);

  PelImage flat = Row({0.4f, 0.4f}, 2);
  flat.At(1, 1, 0) = 0.9f;
  // flat shows that a zero span is taken from plane 0 even though plane 1 holds 0.9.
  flat.Stretch_Range();  // span 0: only the subtraction happens
  EXPECT_EQ(flat.At(0, 0, 0), 0.0f);
  EXPECT_EQ(flat.At(1, 1, 0), 0.9f - 0.4f);

  const PelImage src = BigImage(0.0f, 1.0f);
  // Only agreement between the source form, the in-place form and the thread counts is checked
  // here. The source is copied in first because Stretch_Range works in place.
  SourceFormInPlaceAndThreads(src, [](PelImage& d, const PelImage& s) {
    if (&d != &s) d = s;
    d.Stretch_Range(0.2f, 0.6f);
  });
}

// ---- Look-up tables ----

TEST(ToneApplyLut, CubicOnPlaneZeroOnly) {
  const float levels[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  const float values[] = {0.0f, 0.0625f, 0.25f, 0.5625f, 1.0f};  // v^2
  PelImage src = Row({0.1f, 0.3f, 0.6f, 0.9f, 1.0f, -0.1f}, 2);
  PelImage dst = Row({9, 9, 9, 9, 9, 9}, 2);
  // A cubic through samples of v² reproduces v², so plane 0 should hold v*v. Plane 1 of the
  // destination keeps its 9s.
  dst.ApplyLut(src, levels, values, 5);
  for (int x = 0; x < 4; ++x) {
    const float v = src.At(0, x, 0);
    EXPECT_NEAR(dst.At(0, x, 0), v * v, 1e-6) << v;
    EXPECT_EQ(dst.At(1, x, 0), 9.0f);
  }
  EXPECT_EQ(dst.At(0, 4, 0), 1.0f);   // the last level passes unchanged
  EXPECT_EQ(dst.At(0, 5, 0), -0.1f);  // below the first too

  PelImage keep = Row({9, 9, 9, 9, 9, 9});
  // A table with a single level writes nothing.
  keep.ApplyLut(src, levels, values, 1);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(keep.At(0, x, 0), 9.0f);
  PelImage empty;
  empty.ApplyLut(src, levels, values, 5);
  EXPECT_EQ(empty.nPlanes, 0);

  const long live = pel::detail::LiveBlocks();
  // The first allocation fails, and the throw must leave no blocks behind.
  pel::detail::FailAllocationAfter(0);
  EXPECT_THROW(keep.ApplyLut(src, levels, values, 5), NO_MEMORY_ERROR);
  pel::detail::FailAllocationAfter(-1);
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
}

TEST(ToneApplyLutDirect, TruncatedIndexOfScaledValue) {
  std::vector<float> table(256);
  for (int i = 0; i < 256; ++i) table[i] = 1000.0f + i;
  PelImage im = Row({0.0f, 0.5f, 1.0f, 0.999f, 0.1f}, 2);
  // index = int(v*(256 - 0.001)). 0.5 gives 127.99, so 127; 1.0 and 0.999 give 255; 0.1 gives
  // 25.6, so 25. Only plane 0 is looked up.
  im.Apply_Lut(table.data(), 256);
  EXPECT_EQ(im.At(0, 0, 0), table[0]);
  EXPECT_EQ(im.At(0, 1, 0), table[127]);
  EXPECT_EQ(im.At(0, 2, 0), table[255]);
  EXPECT_EQ(im.At(0, 3, 0), table[255]);
  EXPECT_EQ(im.At(0, 4, 0), table[25]);
  EXPECT_EQ(im.At(1, 1, 0), 0.5f);  // other planes untouched

  // Scalar reference on a multi-strip image, 1 and 8 threads.
  const PelImage src = BigImage(0.0f, 1.0f);
  // The same scale, so the scalar reference picks the same indices as the method.
  const float f = float(256.0 - 0.001);
  PelImage expect(src.width, src.height, 1);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) expect.At(0, x, y) = table[int(src.At(0, x, y) * f)];
  peltest::ForThreadCounts({1, 8}, [&](int threads) {
    PelImage out;
    out = src;
    out.Apply_Lut(table.data(), 256);
    EXPECT_TRUE(peltest::SameBits(out.planes[0], Stride(out, 0), expect.planes[0],
                                  Stride(expect, 0), src.width, src.height))
        << threads;
  });
}

TEST(ToneApplyLutDirect, IndexOutsideTheTableIsClamped) {
  // Exactly sized tables: a read past either end shows in the sanitizer build.
  const float inf = std::numeric_limits<float>::infinity();
  // (1 << 24) + 4: n - 1 is no float, and float(n - 1) rounds up to n.
  for (int n : {1, 2, 256, 32768, 32769, 100000, (1 << 24) + 4}) {
    std::vector<float> table(n);
    for (int i = 0; i < n; ++i) table[i] = float(i);
    PelImage im = Row({-0.5f, -3e9f, 1.0f, 1.5f, 3e9f, kNaN, inf, -inf});
    // Negative inputs, NaN and -inf map to entry 0. Inputs of 1 or more and +inf map to the last
    // entry, for tables from one entry up.
    im.Apply_Lut(table.data(), n);
    const float last = table[n - 1];
    const float expect[] = {0, 0, last, last, last, 0, last, 0};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(im.At(0, x, 0), expect[x]) << "n " << n << " x " << x;
  }
  PelImage im = Row({0.3f});
  // A null table or a size of 0 leaves the pixel unchanged.
  im.Apply_Lut(nullptr, 4);
  im.Apply_Lut(std::vector<float>(1).data(), 0);
  EXPECT_EQ(im.At(0, 0, 0), 0.3f);
}

}  // namespace
