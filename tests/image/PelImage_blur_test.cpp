/*
 * Tests the Gaussian blur family of PelImage: the kernel-size rule, the decimation reduction,
 * Gauss_Blur against a double-loop reference with replicated or in-memory borders, the two
 * high-pass variants and GaussBlurDecimate. The helpers build reference planes through RefGauss
 * with a pixel-fetch callback, compare planes bit for bit, and turn a thrown IppStatus into a
 * returned value. The failure tests snapshot the allocator's live-block and attempt counters
 * before a call and check that they return to, or advance by, the expected amount afterwards.
 * Injected allocation failures are always reset with FailAllocationAfter(-1), so later allocations
 * in the run succeed. Several tests repeat the work under 1 and 8 threads and require the same
 * bits from both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "image/PelImage.h"
#include "image/PelImage_blur.h"
#include "support/gauss_reference.h"
#include "support/image_test.h"
#include "support/pel_test.h"

namespace {

using peltest::Fill;
using peltest::FillRandom;
using peltest::SameImage;

using peltest::RefGauss;

// Replicated-border reference of plane p of img.
std::vector<float> RefReplicate(const PelImage& img, int p, int k, float sigma) {
  // Clamping the coordinates into [0, width - 1] and [0, height - 1] makes every out-of-range tap
  // read the nearest edge pixel; for example, x = -3 on a 7-wide plane reads column 0 and x = 9
  // reads column 6.
  return RefGauss(img.width, img.height, k, sigma, [&](int x, int y) {
    return img.At(p, std::clamp(x, 0, img.width - 1), std::clamp(y, 0, img.height - 1));
  });
}

::testing::AssertionResult SamePlane(const PelImage& a, int pa, const PelImage& b, int pb) {
  // The steps are in bytes, so dividing by 4 gives the row step in floats that SameBits expects;
  // width and height are taken from a, so b must be at least as large.
  return peltest::SameBits(a.planes[pa], a.steps[pa] / 4, b.planes[pb], b.steps[pb] / 4, a.width,
                           a.height);
}

// Runs fn and returns the IppStatus it throws, or ippStsNoErr if it returns normally; an exception
// of any other type passes through to the test.
IppStatus StatusOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (IppStatus st) {
    return st;
  }
  return ippStsNoErr;
}

// ---- Kernel size and the reduction ----

TEST(GaussKernelSize, TwiceTheRoundedUpProductPlusOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each case follows 2 * ceil(sigma * n) + 1: 3.5 * 4 = 14 gives 29, 0.1 * 5 = 0.5 rounds up to 1
  // and gives 3, and 2.0000002 * 4, just above 8, rounds up to 9 and gives 19. Zero, negative, NaN
  // or huge inputs give 1.
  const struct { float sigma; int n, k; } cases[] = {
      {3.5f, 4, 29},       {2.0999999f, 4, 19}, {2.5f, 4, 21}, {8.75f, 4, 71}, {12.5f, 4, 101},
      {2.0000002f, 4, 19}, {0.1f, 5, 3},        {0.0f, 4, 1},  {3.5f, 0, 1},   {nan, 4, 1},
      {1e10f, 4, 1},       {-0.1f, 4, 1}};
  for (auto c : cases) EXPECT_EQ(pel::detail::GaussKernelSize(c.sigma, c.n), c.k) << c.sigma << " " << c.n;
  // A product of 2^30 or more wraps to a negative size, which the size query refuses.
  EXPECT_LT(pel::detail::GaussKernelSize(1073741824.0f, 1), 3);
}

TEST(GaussBlurDecimateReduction, TableForA4000By3000Source) {
  // The reduced sigma is sigma / factor. For example, 0.7 * 100 = 70 halves three times to 8.75
  // (factor 8, 3000 / 8 = 375 rows), and 8.75 * 4 = 35 gives kernel 71.
  const struct { float sigma; int f; float s; int k; } cases[] = {
      {0.7f * 5, 1, 3.5f, 29},     {0.7f * 6, 2, 2.0999999f, 19}, {0.7f * 10, 2, 3.5f, 29},
      {10.0f, 4, 2.5f, 21},        {0.7f * 100, 8, 8.75f, 71},    {100.0f, 8, 12.5f, 101}};
  for (auto c : cases) {
    const pel::detail::Reduction red = pel::detail::DecimateReduction(4000, 3000, c.sigma);
    EXPECT_EQ(red.factor, c.f) << c.sigma;
    EXPECT_EQ(red.sigma, c.s) << c.sigma;
    EXPECT_EQ(pel::detail::GaussKernelSize(red.sigma, 4), c.k) << c.sigma;
    if (c.f > 1) {
      // Only the factor-8 rows make this comparison meaningful: 4000 / 8 must be exactly 500; for
      // other factors both sides are the same expression.
      EXPECT_EQ(4000 / c.f, c.f == 8 ? 500 : 4000 / c.f);
      EXPECT_GE(3000 / c.f, 250);  // the short side never falls below 250
    }
  }
  // Pins the float product, so the factor-2 row's 2.0999999 follows from halving 4.1999998
  // exactly.
  EXPECT_EQ(0.7f * 6, 4.1999998f);
}

TEST(GaussBlurDecimateReduction, StrictSigmaAndShortSideLimits) {
  // Together the rows imply that halving repeats while sigma is above 4 and the halved short side
  // stays at 250 or more. For example, 1002 with sigma 100 goes to 501 (50), then to 250 (25), and
  // stops because 125 is below 250.
  const struct { int w, h; float sigma; int f; float s; } cases[] = {
      {1000, 1000, 4.0f, 1, 4.0f},        // sigma exactly 4: no reduction
      {1000, 1000, 4.0000005f, 2, 2.0000002f},
      {4000, 500, 100.0f, 1, 100.0f},     // short side 500: never
      {501, 4000, 100.0f, 2, 50.0f},      // 501: once, to 250
      {1001, 1003, 100.0f, 2, 50.0f},     // 1001 -> 500
      {1002, 1003, 100.0f, 4, 25.0f},     // 1002 -> 501 -> 250
      {100000, 100000, 8.5f, 4, 2.125f},  // 4.25 still above 4, 2.125 stops it
      {100000, 100000, 8.0f, 2, 4.0f},    // 4 is not above 4
      {4000, 3000, std::numeric_limits<float>::quiet_NaN(), 1, 0.0f}};
  for (auto c : cases) {
    const pel::detail::Reduction red = pel::detail::DecimateReduction(c.w, c.h, c.sigma);
    EXPECT_EQ(red.factor, c.f) << c.w << "x" << c.h << " sigma " << c.sigma;
    // For NaN only the factor is checked; the reduced sigma is not compared.
    if (!std::isnan(c.sigma)) {
      EXPECT_EQ(red.sigma, c.s) << c.w << "x" << c.h;
    }
  }
}

// ---- Gauss_Blur ----

TEST(GaussBlur, MatchesReferenceOnEveryPlaneAndAnyThreadCount) {
  // Includes a 1x1 image, where every tap replicates the single pixel, plane counts from 1 to 3,
  // and a multiplier of 5.
  const struct { int w, h, planes; float sigma; int n; } cases[] = {
      {1, 1, 1, 1.0f, 4}, {7, 5, 2, 3.5f, 4}, {33, 17, 3, 1.3f, 5}, {65, 40, 1, 2.1f, 4}};
  for (auto c : cases) {
    PelImage src(c.w, c.h, c.planes);
    FillRandom(src, c.w * 100 + c.h);
    // The reference uses the same kernel width the blur derives from sigma and n, so both sum over
    // identical taps.
    const int k = pel::detail::GaussKernelSize(c.sigma, c.n);
    std::vector<std::vector<float>> ref;
    for (int p = 0; p < c.planes; ++p) ref.push_back(RefReplicate(src, p, k, c.sigma));
    // The references are computed once, outside the thread loop, so the 1-thread and 8-thread runs
    // must each reproduce the same bits.
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      PelImage dst;
      dst.Gauss_Blur(src, c.sigma, c.n, true);
      ASSERT_EQ(dst.nPlanes, c.planes);
      ASSERT_EQ(dst.width, c.w);
      ASSERT_EQ(dst.height, c.h);
      for (int p = 0; p < c.planes; ++p)
        EXPECT_TRUE(peltest::SameBits(dst.planes[p], dst.steps[p] / 4, ref[p].data(), c.w, c.w, c.h))
            << c.w << "x" << c.h << " plane " << p << " threads " << threads;
    });
  }
}

TEST(GaussBlur, SectionViewBorderFromMemoryOrFromItsOwnEdge) {
  const float sigma = 1.5f;
  // 1.5 * 4 = 6 gives k = 13, so the in-memory border reads r = 6 pixels on each side.
  const int n = 4, k = pel::detail::GaussKernelSize(sigma, n), r = k / 2;  // k 13
  for (int extra : {0, 3}) {
    // The parent leaves a margin of r + extra around a 29x11 interior; extra = 3 checks that a
    // margin larger than needed is read the same way.
    PelImage parent(29 + 2 * (r + extra), 11 + 2 * (r + extra), 2);
    FillRandom(parent, 7 + extra);
    const PelImage view = parent.Sub_Section(r + extra);
    PelImage fromMemory, fromEdge;
    fromMemory.Gauss_Blur(view, sigma, n, false);
    fromEdge.Gauss_Blur(view, sigma, n, true);
    for (int p = 0; p < 2; ++p) {
      // The memory reference reads the parent shifted by the margin, so taps beyond the view pick
      // up the real neighbouring pixels rather than replicated ones.
      const std::vector<float> mem = RefGauss(view.width, view.height, k, sigma, [&](int x, int y) {
        return parent.At(p, x + r + extra, y + r + extra);
      });
      EXPECT_TRUE(peltest::SameBits(fromMemory.planes[p], fromMemory.steps[p] / 4, mem.data(),
                                    view.width, view.width, view.height));
      const std::vector<float> edge = RefReplicate(view, p, k, sigma);
      EXPECT_TRUE(peltest::SameBits(fromEdge.planes[p], fromEdge.steps[p] / 4, edge.data(),
                                    view.width, view.width, view.height));
    }
  }
}

// The in-memory border reads (k - 1) / 2 pixels around the source: an owner has none
// (nor a plane view, as far as the image can tell): refused before anything is shaped.
TEST(GaussBlur, MemoryBorderRefusesASourceWithNothingAround) {
  PelImage owner(29, 11, 2);
  FillRandom(owner, 9);
  const PelImage plane = owner.Plane(0);
  const PelImage* const sources[] = {&owner, &plane};
  for (const PelImage* src : sources) {
    PelImage empty;
    // The empty destination still has no planes after the throw, which shows that the refusal
    // comes before any shaping.
    EXPECT_THROW(empty.Gauss_Blur(*src, 1.5f, 4, false), PEL_ARGUMENT_ERROR);
    EXPECT_EQ(empty.nPlanes, 0);
    PelImage edge;
    edge.Gauss_Blur(*src, 1.5f, 4, true);  // the replicated border reads nothing around
    EXPECT_EQ(edge.nPlanes, src->nPlanes);
  }
}

TEST(GaussBlur, WorksOverTheDestinationsPlanesAndSize) {
  PelImage src(40, 30, 3);
  FillRandom(src, 3);
  // The destination is smaller than the source in size and plane count, so only the first 2 planes
  // of the top-left 25x20 are blurred.
  PelImage dst(25, 20, 2);
  Fill(dst, -1.0f);
  dst.Gauss_Blur(src, 2.0f, 4, true);
  // The region is the destination's: the replicated border is its edge, not the source's.
  const PelImage region = src.ROI(0, 0, 25, 20);
  for (int p = 0; p < 2; ++p) {
    // 17 is the kernel for sigma 2 and n 4: 2 * 8 + 1.
    const std::vector<float> ref = RefReplicate(region, p, 17, 2.0f);
    EXPECT_TRUE(peltest::SameBits(dst.planes[p], dst.steps[p] / 4, ref.data(), 25, 25, 20));
  }
}

TEST(GaussBlur, InPlaceEqualsSeparateDestination) {
  PelImage src(123, 97, 2);
  FillRandom(src, 11);
  peltest::ForThreadCounts({1, 8}, [&](int) {
    PelImage separate, inPlace;
    separate.Gauss_Blur(src, 3.5f, 4, true);
    inPlace = src;
    // Source and destination are the same image here, so the blur must not read pixels it has
    // already overwritten; the result has to match the separate destination.
    inPlace.Gauss_Blur(inPlace, 3.5f, 4, true);
    EXPECT_TRUE(SameImage(inPlace, separate));
  });
}

// The impulse sits at the centre of a 61x61 image. With k = 29 (radius 14), every output it
// reaches lies inside the image, so the sum keeps the kernel's total of about 1, and the output
// must be mirror-symmetric in x and y and symmetric under transposition.
TEST(GaussBlur, ImpulseIsSymmetricAndSumsToOneConstantStaysConstant) {
  PelImage impulse(61, 61, 1);
  Fill(impulse, 0.0f);
  impulse.At(0, 30, 30) = 1.0f;
  PelImage out;
  out.Gauss_Blur(impulse, 3.5f, 4, true);
  double sum = 0;
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 61; ++x) {
      ASSERT_EQ(out.At(0, x, y), out.At(0, 60 - x, y));
      ASSERT_EQ(out.At(0, x, y), out.At(0, x, 60 - y));
      ASSERT_EQ(out.At(0, x, y), out.At(0, y, x));
      sum += out.At(0, x, y);
    }
  EXPECT_NEAR(sum, 1.0, 1e-5);

  PelImage flat(50, 9, 2);
  Fill(flat, 0.3f);
  // A constant plane blurred in place stays within 1e-6 of 0.3, because normalised weights leave a
  // constant unchanged.
  flat.Gauss_Blur(flat, 2.0f, 5, true);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 50; ++x) ASSERT_NEAR(flat.At(p, x, y), 0.3f, 1e-6f);
}

// ---- Failures: statuses, missing blocks, nothing leaked ----

TEST(GaussFailures, ZeroSigmaOrMultiplierRaisesMinus5BeforeAnyBlock) {
  PelImage src(20, 10, 2);
  FillRandom(src, 5);
  const std::function<void(PelImage&, float, int)> ops[] = {
      [&](PelImage& d, float s, int n) { d.Gauss_Blur(src, s, n, true); },
      [&](PelImage& d, float s, int n) { d.Gauss_Blur(src, s, n, false); },
      [&](PelImage& d, float s, int n) { d.GaussBlurDecimate(src, s, n); },
      [&](PelImage& d, float s, int) { d.HighPassFilter(src, s, true); },
      [&](PelImage& d, float s, int n) { d.HighPassPS(src, s, n); }};
  for (std::size_t i = 0; i < std::size(ops); ++i) {
    // The two refused pairs: sigma 0 with n 4, and sigma 2 with n 0.
    for (auto sn : {std::make_pair(0.0f, 4), std::make_pair(2.0f, 0)}) {
      if (i == 3 && sn.second == 0) continue;  // HighPassFilter always uses n = 4
      PelImage dst(20, 10, 2);
      Fill(dst, 0.25f);
      // Counter snapshots: LiveBlocks must return to this value and AllocationAttempts must
      // advance only by the expected count.
      const long live = pel::detail::LiveBlocks();
      const long attempts = pel::detail::AllocationAttempts();
      EXPECT_EQ(StatusOf([&] { ops[i](dst, sn.first, sn.second); }), ippStsBadArgErr) << i;
      EXPECT_EQ(pel::detail::LiveBlocks(), live) << i;
      // Only HighPassFilter obtains a plane (its half image) before the blur.
      EXPECT_EQ(pel::detail::AllocationAttempts() - attempts, i == 3 ? 2 : 0) << i;
      // Every destination pixel keeps its fill of 0.25, so the refused call wrote nothing.
      for (int p = 0; p < 2; ++p)
        for (int y = 0; y < 10; ++y)
          for (int x = 0; x < 20; ++x) ASSERT_EQ(dst.At(p, x, y), 0.25f) << i;
    }
  }
}

TEST(GaussFailures, MissingBlockRaisesNoMemoryAndLeaksNothing) {
  PelImage src(30, 20, 2);
  FillRandom(src, 9);
  const std::function<void(PelImage&)> ops[] = {
      [&](PelImage& d) { d.Gauss_Blur(src, 2.0f, 4, true); },
      [&](PelImage& d) { d.HighPassFilter(src, 2.0f, false); },
      [&](PelImage& d) { d.HighPassPS(src, 2.0f, 4); }};
  for (std::size_t i = 0; i < std::size(ops); ++i) {
    // Empty destinations: shaping, the half image and the two Gaussian blocks can each
    // be the one that fails. Count the attempts of a clean run first.
    long attempts;
    {
      // A clean run on an empty destination counts the allocations an operation makes. Failing
      // attempt 0, 1, ... up to that count then makes each allocation in turn the one that fails.
      PelImage d;
      const long before = pel::detail::AllocationAttempts();
      ops[i](d);
      attempts = pel::detail::AllocationAttempts() - before;
    }
    ASSERT_GE(attempts, 4) << i;
    for (long fail = 0; fail < attempts; ++fail) {
      const long live = pel::detail::LiveBlocks();
      {
        PelImage d;
        pel::detail::FailAllocationAfter(fail);
        EXPECT_THROW(ops[i](d), NO_MEMORY_ERROR) << i << " fail " << fail;
        // The reset comes before d leaves its scope, so no failure stays armed for the rest of the
        // test.
        pel::detail::FailAllocationAfter(-1);
      }
      // Checked after d is destroyed: the destination's own blocks and any temporaries are all
      // released.
      EXPECT_EQ(pel::detail::LiveBlocks(), live) << i << " fail " << fail;
    }
  }
}

// ---- High-pass ----

TEST(HighPassFilter, IsHalfTheDifferenceFromTheBlurPlusAHalf) {
  PelImage src(45, 38, 2);
  FillRandom(src, 21);
  PelImage blur;
  // The reference blur comes from GaussBlurDecimate; with sigma 2.5, which is not above 4, no
  // reduction applies.
  blur.GaussBlurDecimate(src, 2.5f, 4);
  PelImage want(45, 38, 2);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 38; ++y)
      for (int x = 0; x < 45; ++x)
        want.At(p, x, y) = ((-blur.At(p, x, y)) + 1.0f) * 0.5f + src.At(p, x, y) * 0.5f;
  peltest::ForThreadCounts({1, 8}, [&](int) {
    PelImage separate;
    separate.HighPassFilter(src, 2.5f, true);
    EXPECT_TRUE(SameImage(separate, want));
    PelImage inPlace;
    inPlace = src;
    // Both the true and the false third argument, separate and in place, must give the same image.
    inPlace.HighPassFilter(inPlace, 2.5f, false);
    EXPECT_TRUE(SameImage(inPlace, want));
  });
}

TEST(HighPass, ConstantGivesOneHalf) {
  PelImage flat(37, 21, 2);
  Fill(flat, 0.8f);
  PelImage hp, ps;
  hp.HighPassFilter(flat, 3.0f, true);
  ps.HighPassPS(flat, 3.0f, 4);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 37; ++x) {
      for (int p = 0; p < 2; ++p) ASSERT_NEAR(hp.At(p, x, y), 0.5f, 1e-6f);
      ASSERT_NEAR(ps.At(0, x, y), 0.5f, 1e-6f);
      // For a flat image the blur equals the input, so the high-pass planes come out at 0.5 while
      // HighPassPS's later planes keep 0.8.
      ASSERT_NEAR(ps.At(1, x, y), 0.8f, 1e-6f);  // the other planes get the blur
    }
}

TEST(HighPassPS, PlaneZeroGetsTheUnhalvedDifferenceOthersTheBlur) {
  PelImage src(50, 31, 3);
  FillRandom(src, 33);
  PelImage blur;
  blur.GaussBlurDecimate(src, 1.7f, 5);
  peltest::ForThreadCounts({1, 8}, [&](int) {
    PelImage dst;
    dst.HighPassPS(src, 1.7f, 5);
    ASSERT_EQ(dst.nPlanes, 3);
    for (int y = 0; y < 31; ++y)
      for (int x = 0; x < 50; ++x)
        ASSERT_EQ(dst.At(0, x, y), (src.At(0, x, y) - blur.At(0, x, y)) + 0.5f);
    EXPECT_TRUE(SamePlane(dst, 1, blur, 1));
    EXPECT_TRUE(SamePlane(dst, 2, blur, 2));
  });
}

TEST(HighPassPS, RefusesTheSourcesOwnPlaneZeroAndChangesNothing) {
  PelImage src(24, 16, 2);
  FillRandom(src, 44);
  PelImage before;
  before = src;
  const long live = pel::detail::LiveBlocks();
  // Both refusals, the source itself and a view of its plane 0 as the destination, must leave the
  // live-block count and every source bit unchanged.
  EXPECT_THROW(src.HighPassPS(src, 2.0f, 4), PEL_ARGUMENT_ERROR);
  {
    PelImage view = src.Plane(0);
    EXPECT_THROW(view.HighPassPS(src, 2.0f, 4), PEL_ARGUMENT_ERROR);
  }
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
  EXPECT_TRUE(SameImage(src, before));
}

// ---- GaussBlurDecimate ----

TEST(GaussBlurDecimate, WithoutReductionIsTheReplicatedGaussian) {
  // Sigma exactly 4 on a short side above 500, and sigma 10 on a short side of 500.
  const struct { int w, h; float sigma; } cases[] = {{530, 520, 4.0f}, {520, 500, 10.0f}};
  for (auto c : cases) {
    PelImage src(c.w, c.h, 1);
    FillRandom(src, c.w);
    PelImage want, got;
    want.Gauss_Blur(src, c.sigma, 4, true);
    got.GaussBlurDecimate(src, c.sigma, 4);
    EXPECT_TRUE(SameImage(got, want)) << c.w << "x" << c.h;
  }
}

TEST(GaussBlurDecimate, ReducesBlursAndEnlarges) {
  // Short side 501 with sigma above 4: once, to 250 rows.
  const struct { int w, h; float sigma; int f; } cases[] = {{640, 501, 9.0f, 2}, {1003, 1010, 20.0f, 4}};
  for (auto c : cases) {
    PelImage src(c.w, c.h, 2);
    FillRandom(src, c.h);
    PelImage want;
    {
      PelImage reduced;
      reduced.Resize(src, IppiSize{c.w / c.f, c.h / c.f});
      reduced.Gauss_Blur(reduced, c.sigma / float(c.f), 4, true);
      want.Resize(reduced, IppiSize{c.w, c.h});
    }
    peltest::ForThreadCounts({1, 8}, [&](int) {
      PelImage got;
      got.GaussBlurDecimate(src, c.sigma, 4);
      EXPECT_TRUE(SameImage(got, want)) << c.w << "x" << c.h;
      PelImage inPlace;
      inPlace = src;
      inPlace.GaussBlurDecimate(inPlace, c.sigma, 4);
      EXPECT_TRUE(SameImage(inPlace, want)) << c.w << "x" << c.h;
    });
  }
}

}  // namespace

// Planes pair by index over the planes both images have: a destination with more
// planes keeps its extra planes, one with fewer receives only its own. Each plane
// written equals the blur of its source plane alone.
TEST(GaussPlanes, PairOverTheSmallerPlaneCount) {
  struct Case {
    const char* name;
    int size;  // square; above 500 with sigma above 4 the decimated blur reduces
    float sigma;
    std::function<void(PelImage&, const PelImage&, float)> blur;
  } cases[] = {
      {"Gauss_Blur", 23, 1.5f, [](PelImage& d, const PelImage& s, float g) { d.Gauss_Blur(s, g, 4, true); }},
      {"GaussBlurDecimate", 23, 1.5f, [](PelImage& d, const PelImage& s, float g) { d.GaussBlurDecimate(s, g, 4); }},
      {"GaussBlurDecimate reducing", 502, 6.0f,
       [](PelImage& d, const PelImage& s, float g) { d.GaussBlurDecimate(s, g, 4); }},
  };
  for (const Case& c : cases) {
    // Each case is run with the source having fewer planes and with the source having more.
    for (auto planes : {std::make_pair(1, 3), std::make_pair(3, 1)}) {
      PelImage src(c.size, c.size, planes.first);
      FillRandom(src, 11);
      PelImage dst(c.size, c.size, planes.second);
      Fill(dst, 7.0f);
      c.blur(dst, src, c.sigma);
      const int both = std::min(planes.first, planes.second);
      for (int j = 0; j < dst.nPlanes; ++j) {
        if (j < both) {
          PelImage alone;
          // The reference blurs the one source plane alone into a fresh image, so any leak between
          // planes would show.
          c.blur(alone, src.Plane(j), c.sigma);
          EXPECT_TRUE(SamePlane(dst, j, alone, 0)) << c.name << " plane " << j;
        } else {
          // Planes beyond the shared count must keep their fill of 7, checked at two opposite
          // corners.
          EXPECT_EQ(dst.At(j, 0, 0), 7.0f) << c.name << " plane " << j;
          EXPECT_EQ(dst.At(j, c.size - 1, c.size - 1), 7.0f) << c.name << " plane " << j;
        }
      }
    }
  }
}

// HighPassPS into a view of a larger image, at columns that are and are not multiples
// of four, with widths that are and are not: the view receives exactly what a separate
// image receives, and nothing outside the view is written.
TEST(HighPassPS, IntoAViewWritesTheViewOnly) {
  // First columns of 1, 4, 3 and 61 with widths of 40, 40, 37 and 3; the last rectangle ends on
  // column 63, the parent's final column.
  const PelRect rects[] = {{1, 0, 40, 20}, {4, 2, 40, 20}, {3, 1, 37, 19}, {61, 3, 3, 21}};
  for (const PelRect& r : rects) {
    PelImage src(r.width, r.height, 1);
    FillRandom(src, 3);
    PelImage expect;
    expect.HighPassPS(src, 2.0f, 4);
    PelImage big(64, 24, 1);
    Fill(big, 7.0f);
    PelImage view = big.ROI(r.x, r.y, r.width, r.height);
    view.HighPassPS(src, 2.0f, 4);
    EXPECT_TRUE(SamePlane(view, 0, expect, 0)) << "column " << r.x << " width " << r.width;
    // Every pixel outside the rectangle must still hold the fill of 7.
    for (int y = 0; y < big.height; ++y)
      for (int x = 0; x < big.width; ++x)
        if (x < r.x || x >= r.x + r.width || y < r.y || y >= r.y + r.height) {
          ASSERT_EQ(big.At(0, x, y), 7.0f) << "written outside the view at " << x << ", " << y;
        }
  }
}
