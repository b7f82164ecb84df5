// Local automatic levels and local contrast.
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "image/PelImage.h"
#include "image/PelKernels.h"
#include "platform/ipp/ipp_alpha.h"
#include "platform/ipp/ipp_arith.h"
#include "support/pel_test.h"

namespace {

// Small images gain nothing from a large team, and on a loaded machine its start-up
// dominates: tests that are not about threads use 2 (thread tests set 1 and 8).
const int kCapThreads = [] {
  if (omp_get_max_threads() > 2) omp_set_num_threads(2);
  return 0;
}();

void FillSmooth(PelImage& im, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(0, 1);
  for (int c = 0; c < im.nPlanes; ++c) {
    const float fx = 0.05f + 0.3f * u(gen), fy = 0.07f + 0.2f * u(gen);
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x)
        im.At(c, x, y) = 0.5f + 0.3f * std::sin(fx * x) * std::cos(fy * y) + 0.15f * u(gen);
  }
}

::testing::AssertionResult SamePlane(const PelImage& a, int pa, const PelImage& b, int pb,
                                     double tol = -1) {
  return peltest::PlanesNear(a.planes[pa], a.steps[pa] / 4, b.planes[pb], b.steps[pb] / 4,
                             a.width, a.height, tol);
}

// LocalAutoLevels computed step by step over every plane, as the operation is defined.
void ReferenceLevels(PelImage& out, const PelImage& src, int r, bool detail) {
  const int side = 2 * r + 1;
  std::unique_ptr<unsigned char[]> mask(new unsigned char[side * side]);
  std::memset(mask.get(), 1, side * side);
  PelImage upper(src.width, src.height, src.nPlanes), lower;
  upper.Dilate(src, mask.get(), side, true);
  lower.Erode(src, mask.get(), side, true);
  upper.GaussBlurDecimate(upper, 0.7f * float(r), 4);
  lower.GaussBlurDecimate(lower, 0.7f * float(r), 4);
  out.Init(src.width, src.height, src.nPlanes);
  const int stride = out.steps[0] / 4;
  if (!detail) {
    LocalAutoLevelsPel(src.planes[0], lower.planes[0], upper.planes[0], out.planes[0], out.height,
                       stride);
    return;
  }
  PelImage levels(src.width, src.height, 1);
  LocalAutoLevelsPel(src.planes[0], lower.planes[0], upper.planes[0], levels.planes[0],
                     out.height, stride);
  out.GaussBlurDecimate(lower, float(r), 4);
  HighPassFilterPsAuxPel(out.planes[0], lower.planes[0], out.planes[0], out.height, out.width,
                         stride);
  lower.GaussBlurDecimate(upper, float(r), 4);
  HighPassFilterPsAuxPel(lower.planes[0], upper.planes[0], lower.planes[0], out.height,
                         out.width, stride);
  BlendModeOverlayPel(out.planes[0], out.planes[0], lower.planes[0], out.height, out.width, stride);
  BlendModeOverlayPel(out.planes[0], out.planes[0], levels.planes[0], out.height, out.width,
                      stride);
}

// Envelopes made for plane 0 alone give the plane 0 of the all-plane computation.
TEST(LocalAutoLevels, PlaneZeroMatchesAllPlaneComputation) {
  for (int w : {1, 5, 17, 61})
    for (bool detail : {false, true}) {
      PelImage src(w, 29, 3);
      FillSmooth(src, w);
      for (int r : {1, 3, 10}) {
        PelImage ref, got;
        ReferenceLevels(ref, src, r, detail);
        got.LocalAutoLevels(src, r, detail);
        EXPECT_EQ(got.nPlanes, 3);
        EXPECT_TRUE(SamePlane(got, 0, ref, 0)) << "w " << w << " r " << r << " detail " << detail;
        PelImage inPlace;
        inPlace = src;
        inPlace.LocalAutoLevels(inPlace, r, detail);
        EXPECT_TRUE(SamePlane(inPlace, 0, ref, 0)) << "in place, w " << w << " r " << r;
      }
    }
}

// Images whose short side exceeds 500 take the decimated blurs (by 2, and by 4 past
// 1000), which the detail pass enlarges strip by strip: the same bits as the reference,
// in place too, whatever the thread count and wherever the last strip ends.
TEST(LocalAutoLevels, DecimatedBlursMatchTheReference) {
  struct Case {
    int w, h, r;
  } cases[] = {{517, 503, 10}, {603, 1009, 12}, {1003, 1013, 20}};
  for (const Case& c : cases) {
    PelImage src(c.w, c.h, 1);
    FillSmooth(src, unsigned(c.w));
    PelImage ref;
    ReferenceLevels(ref, src, c.r, true);
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      PelImage got;
      got.LocalAutoLevels(src, c.r, true);
      EXPECT_TRUE(SamePlane(got, 0, ref, 0)) << c.w << "x" << c.h << " threads " << threads;
      PelImage inPlace;
      inPlace = src;
      inPlace.LocalAutoLevels(inPlace, c.r, true);
      EXPECT_TRUE(SamePlane(inPlace, 0, ref, 0)) << "in place " << c.w << "x" << c.h;
    });
  }
}

TEST(LocalAutoLevels, ConstantImageStaysConstant) {
  for (float c : {0.0f, 0.2f, 0.5f, 0.8f, 1.0f})
    for (bool detail : {false, true}) {
      PelImage src(40, 30, 1), out;
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) src.At(0, x, y) = c;
      out.LocalAutoLevels(src, 4, detail);
      PelImage expect(40, 30, 1);
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) expect.At(0, x, y) = c;
      EXPECT_TRUE(SamePlane(out, 0, expect, 0, 1e-6)) << c << " " << detail;
    }
}

TEST(LocalAutoLevels, BadRadiusRaisesAndReleases) {
  PelImage src(20, 10, 1);
  FillSmooth(src, 1);
  const long live = pel::detail::LiveBlocks();
  // A negative radius is refused at once, however large its square would be.
  for (int r : {-1, 0, -30000, -1000000000, INT_MIN})
    for (bool detail : {true, false}) {
      PelImage out;
      try {
        out.LocalAutoLevels(src, r, detail);
        ADD_FAILURE() << "no exception for r " << r;
      } catch (IppStatus s) {
        EXPECT_EQ(s, r < 0 ? ippStsSizeErr : ippStsBadArgErr) << r;
      }
    }
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
}

// Into a view of a larger image (unaligned columns, another row step): the view
// receives exactly what a separate image receives, and nothing outside it is written.
TEST(LocalAutoLevels, IntoAViewWritesTheViewOnly) {
  const PelRect rects[] = {{1, 0, 40, 20}, {4, 2, 40, 20}, {3, 1, 37, 19}, {61, 3, 3, 21}};
  for (const PelRect& rc : rects)
    for (bool detail : {false, true}) {
      PelImage src(rc.width, rc.height, 1);
      FillSmooth(src, 4);
      PelImage expect;
      expect.LocalAutoLevels(src, 3, detail);
      PelImage big(64, 24, 1);
      for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x) big.At(0, x, y) = 7.0f;
      PelImage view = big.ROI(rc.x, rc.y, rc.width, rc.height);
      view.LocalAutoLevels(src, 3, detail);
      EXPECT_TRUE(SamePlane(view, 0, expect, 0)) << rc.x << " " << rc.width << " " << detail;
      for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x)
          if (x < rc.x || x >= rc.x + rc.width || y < rc.y || y >= rc.y + rc.height) {
            ASSERT_EQ(big.At(0, x, y), 7.0f) << "written outside the view at " << x << ", " << y;
          }
    }
}

// The kernels read the source and the envelopes with one stride and write whole rows
// of an owner's step. Operands laid out otherwise (a wrapped buffer as the source, a view
// of a wider image, a view of the owner step whose row padding is its parent's pixels)
// give what owner images give, and nothing outside the destination's own pixels changes.
TEST(LocalContrast, OperandsLaidOutOtherwiseGiveTheOwnersPixels) {
  const int w = 18, h = 23;
  PelImage src(w, h, 1);
  FillSmooth(src, 8);
  std::vector<float> buffer(std::size_t(w) * h);
  PelImage wrapped(buffer.data(), IppiSize{w, h}, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) wrapped.At(0, x, y) = src.At(0, x, y);
  PelImage wideSrc(50, h + 3, 1);
  FillSmooth(wideSrc, 9);
  PelImage viewSrc = wideSrc.ROI(5, 2, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) viewSrc.At(0, x, y) = src.At(0, x, y);
  const PelImage* const sources[] = {&src, &wrapped, &viewSrc};
  for (bool contrast : {false, true}) {
    auto run = [&](PelImage& d, const PelImage& s) {
      if (contrast)
        d.ApplyLocalContrast(s, 4.0f, 0.7f, 2.0f, 0.4f);
      else
        d.LocalAutoLevels(s, 4, true);
    };
    PelImage expect;
    run(expect, src);
    for (const PelImage* s : sources)
      for (int parentWidth : {w, 20, 64}) {
        // Destinations: an owner, and a view at column 0 of a parent whose rows are the
        // owner step of this width (20) or wider (64).
        PelImage parent(parentWidth, h + 2, 1);
        for (int y = 0; y < parent.height; ++y)
          for (int x = 0; x < parentWidth; ++x) parent.At(0, x, y) = 7.0f;
        PelImage dst = parentWidth == w ? PelImage(w, h, 1) : parent.ROI(0, 1, w, h);
        run(dst, *s);
        EXPECT_TRUE(SamePlane(dst, 0, expect, 0))
            << (contrast ? "ApplyLocalContrast" : "LocalAutoLevels") << ", source mode " << s->mode
            << ", parent width " << parentWidth;
        if (parentWidth == w) continue;
        for (int y = 0; y < parent.height; ++y)
          for (int x = 0; x < parentWidth; ++x)
            if (x >= w || y < 1 || y > h) {
              ASSERT_EQ(parent.At(0, x, y), 7.0f) << "written outside the view at " << x << ", " << y;
            }
      }
  }
}

TEST(ApplyLocalContrast, RadiiNotAboveZeroCopyEveryPlane) {
  PelImage src(23, 11, 3);
  FillSmooth(src, 2);
  for (float r : {0.0f, -3.0f, NAN}) {
    PelImage out;
    out.ApplyLocalContrast(src, r, 0.75f, r, 0.3f);
    ASSERT_EQ(out.nPlanes, 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(SamePlane(out, i, src, i));
  }
}

TEST(ApplyLocalContrast, RadiusBetweenZeroAndOneRaises) {
  PelImage src(23, 11, 1), out;
  FillSmooth(src, 3);
  try {
    out.ApplyLocalContrast(src, 0.5f, 1.0f, 0.0f, 0.0f);
    ADD_FAILURE();
  } catch (IppStatus s) {
    EXPECT_EQ(s, ippStsBadArgErr);
  }
  try {
    out.ApplyLocalContrast(src, 0.0f, 1.0f, 0.9f, 1.0f);
    ADD_FAILURE();
  } catch (IppStatus s) {
    EXPECT_EQ(s, ippStsBadArgErr);
  }
}

// Amount 0 keeps the source, amount 1 gives the levels; radii are truncated; the
// second pass reads the first's result.
TEST(ApplyLocalContrast, PassesAndAmounts) {
  PelImage src(53, 37, 1);
  FillSmooth(src, 4);
  PelImage levels10, levels3;
  levels10.LocalAutoLevels(src, 10, true);

  PelImage a;
  a.ApplyLocalContrast(src, 10.9f, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(SamePlane(a, 0, src, 0, 1e-7));
  PelImage b;
  b.ApplyLocalContrast(src, 10.2f, 1.0f, 0.0f, 0.0f);
  EXPECT_TRUE(SamePlane(b, 0, levels10, 0, 1e-7));

  PelImage two;
  two.ApplyLocalContrast(src, 10.5f, 0.75f, 3.99f, 0.4f);
  PelImage first(53, 37, 1), expect(53, 37, 1);
  ippiAlphaCompC_32f_C1R(levels10.planes[0], levels10.steps[0], 0.75f, src.planes[0],
                         src.steps[0], 1.0f, first.planes[0], first.steps[0], first.Size(),
                         ippAlphaOver);
  levels3.LocalAutoLevels(first, 3, true);
  ippiAlphaCompC_32f_C1R(levels3.planes[0], levels3.steps[0], 0.4f, first.planes[0],
                         first.steps[0], 1.0f, expect.planes[0], expect.steps[0], expect.Size(),
                         ippAlphaOver);
  EXPECT_TRUE(SamePlane(two, 0, expect, 0));
}

TEST(ApplyLocalContrast, InPlaceEqualsSeparateAtAnyThreadCount) {
  PelImage src(70, 45, 1);
  FillSmooth(src, 5);
  PelImage first;
  first.ApplyLocalContrast(src, 10.0f, 0.75f, 4.0f, 0.5f);
  peltest::ForThreadCounts({1, 8}, [&](int) {
    PelImage out;
    out.ApplyLocalContrast(src, 10.0f, 0.75f, 4.0f, 0.5f);
    EXPECT_TRUE(SamePlane(out, 0, first, 0));
    PelImage inplace;
    inplace = src;
    inplace.ApplyLocalContrast(inplace, 10.0f, 0.75f, 4.0f, 0.5f);
    EXPECT_TRUE(SamePlane(inplace, 0, first, 0));
  });
}

TEST(ApplyLocalContrast, AllocationFailuresReleaseEverything) {
  PelImage src(40, 33, 1);
  FillSmooth(src, 6);
  const long live = pel::detail::LiveBlocks();
  for (long n = 0;; ++n) {
    bool failed = false;
    {
      PelImage out;
      pel::detail::FailAllocationAfter(n);
      try {
        out.ApplyLocalContrast(src, 5.0f, 0.7f, 2.0f, 0.3f);
      } catch (NO_MEMORY_ERROR&) {
        failed = true;
      } catch (IppStatus) {  // a blur refused for want of its work buffer
        failed = true;
      }
      pel::detail::FailAllocationAfter(-1);
    }
    EXPECT_EQ(pel::detail::LiveBlocks(), live) << n;
    if (!failed) break;
    ASSERT_LT(n, 500);
  }
}

}  // namespace
