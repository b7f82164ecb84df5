#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "image/Kernel.h"
#include "image/PelImage.h"
#include "image/PelImage_box.h"
#include "support/image_test.h"
#include "support/pel_test.h"

namespace {

using peltest::Fill;
using peltest::FillRandom;
using peltest::SameImage;

int MirrorRef(int i, int n) {
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
  return i;
}

// Double-precision window sum over the area, plane p; `inMem` reads the parent around
// the view at (ox, oy).
std::vector<float> RefMean(const PelImage& img, int p, int r, PelImage::PelBorderType border,
                           float value, const PelImage* parent = nullptr, int ox = 0, int oy = 0) {
  const int w = img.width, h = img.height;
  std::vector<float> out(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double sum = 0;
      for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) {
          const int sx = x + i, sy = y + j;
          const bool in = sx >= 0 && sx < w && sy >= 0 && sy < h;
          if (border == PelImage::PelBorderInMemory) sum += parent->At(p, ox + sx, oy + sy);
          else if (in) sum += img.At(p, sx, sy);
          else if (border == PelImage::PelBorderConstant) sum += value;
          else if (border == PelImage::PelBorderReplicate)
            sum += img.At(p, std::clamp(sx, 0, w - 1), std::clamp(sy, 0, h - 1));
          else sum += img.At(p, MirrorRef(sx, w), MirrorRef(sy, h));
        }
      out[std::size_t(y) * w + x] = float(sum / (double(2 * r + 1) * (2 * r + 1)));
    }
  return out;
}

const PelImage::PelBorderType kBorders[] = {PelImage::PelBorderConstant, PelImage::PelBorderInMemory,
                                            PelImage::PelBorderReplicate, PelImage::PelBorderMirror};

TEST(BoxFilter, RadiusZeroCopiesAndConstantStaysConstant) {
  PelImage src(17, 9, 2), out;
  FillRandom(src, 1);
  out.Box_Blur(src, 0);
  EXPECT_TRUE(SameImage(out, src));
  PelImage flat(13, 7, 1);
  Fill(flat, 0.3f);
  for (int r : {1, 4, 7, 40}) {
    PelImage o;
    o.Box_Blur(flat, r);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(o.At(0, x, y), 0.3f) << r;
  }
}

TEST(BoxFilter, ConstantBorderThreeByThreeAndDivide) {
  PelImage ones(3, 3, 1), out;
  Fill(ones, 1.0f);
  out.ApplyBoxFilter(ones, 1, PelImage::PelBorderConstant, 0.0f, false);
  const float c = 4.0f / 9.0f, e = 6.0f / 9.0f;
  const float want[9] = {c, e, c, e, 1.0f, e, c, e, c};
  EXPECT_TRUE(peltest::SameBits(out.planes[0], out.steps[0] / 4, want, 3, 3, 3));
  // divide: the window mean divided by the area once more (c / 9 for a constant c).
  PelImage flat(5, 4, 1), div;
  Fill(flat, 0.9f);
  div.ApplyBoxFilter(flat, 1, PelImage::PelBorderReplicate, 0.0f, true);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_NEAR(div.At(0, x, y), 0.1f, 1e-7f);
}

TEST(BoxFilter, MeanEqualsDoubleWindowSumForEveryBorder) {
  struct Case { int w, h, r; };
  // Odd sizes, one-pixel sides, radii at and beyond the sides.
  const Case cases[] = {{1, 1, 1}, {1, 7, 3}, {9, 1, 4}, {7, 5, 2}, {7, 5, 5}, {7, 5, 9}, {31, 17, 6}};
  for (const Case& c : cases)
    for (PelImage::PelBorderType border : kBorders) {
      // The in-memory border reads a parent that reaches r pixels beyond the view.
      PelImage parent(c.w + 2 * c.r, c.h + 2 * c.r, 2);
      FillRandom(parent, unsigned(c.w * 10 + c.h + c.r));
      PelImage view = parent.Sub_Section(c.r, c.r), out;
      out.ApplyBoxFilter(view, c.r, border, 0.625f, false);
      ASSERT_EQ(out.width, c.w);
      for (int p = 0; p < 2; ++p) {
        const std::vector<float> ref = RefMean(view, p, c.r, border, 0.625f, &parent, c.r, c.r);
        EXPECT_TRUE(peltest::PlanesNear(out.planes[p], out.steps[p] / 4, ref.data(), c.w, c.w, c.h, 1e-6))
            << c.w << "x" << c.h << " r " << c.r << " border " << border << " plane " << p;
      }
    }
}

TEST(BoxFilter, InPlaceEqualsSeparateAndThreadsGiveSameBits) {
  PelImage src(301, 203, 2);
  FillRandom(src, 7);
  for (PelImage::PelBorderType border :
       {PelImage::PelBorderConstant, PelImage::PelBorderReplicate, PelImage::PelBorderMirror}) {
    PelImage ref;
    peltest::ForThreadCounts({1}, [&](int) { ref.ApplyBoxFilter(src, 12, border, 0.2f, false); });
    peltest::ForThreadCounts({8}, [&](int) {
      PelImage sep, inplace;
      sep.ApplyBoxFilter(src, 12, border, 0.2f, false);
      EXPECT_TRUE(SameImage(sep, ref)) << border;
      inplace = src;
      inplace.ApplyBoxFilter(inplace, 12, border, 0.2f, false);
      EXPECT_TRUE(SameImage(inplace, ref)) << border;
    });
  }
  for (int passes : {2, 3}) {
    PelImage ref, inplace;
    peltest::ForThreadCounts({1}, [&](int) { ref.Gaussian_Box_Blur(src, 4.0f, passes); });
    peltest::ForThreadCounts({8}, [&](int) {
      inplace = src;
      inplace.Gaussian_Box_Blur(inplace, 4.0f, passes);
    });
    EXPECT_TRUE(SameImage(inplace, ref)) << passes;
  }
}

TEST(GaussBoxWidths, TableOfSigmasAndPasses) {
  struct Case { float sigma; int n, narrow, wide, m; };
  const Case cases[] = {{2, 3, 3, 5, 2},    {5, 3, 9, 11, 2}, {10, 3, 19, 21, 2},
                        {1.35f, 3, 1, 3, 0}, {1, 4, 1, 3, 3}, {0, 3, 1, 3, 3}};
  for (const Case& c : cases) {
    const pel::detail::BoxWidths b = pel::detail::GaussBoxWidths(c.sigma, c.n);
    EXPECT_EQ(b.narrow, c.narrow) << c.sigma;
    EXPECT_EQ(b.wide, c.wide) << c.sigma;
    EXPECT_EQ(b.m, c.m) << c.sigma;
  }
}

TEST(GaussianBoxBlur, IsTheSequenceOfBoxMeans) {
  PelImage src(57, 43, 2);
  FillRandom(src, 9);
  // sigma 2, 3 passes: widths 3, 3, 5; sigma 1.35: three of width 3 from the source.
  PelImage got, want;
  got.Gaussian_Box_Blur(src, 2.0f, 3);
  want.Box_Blur(src, 1);
  want.Box_Blur(want, 1);
  want.Box_Blur(want, 2);
  EXPECT_TRUE(SameImage(got, want));
  PelImage got2, want2;
  got2.Gaussian_Box_Blur(src, 1.35f, 3);
  want2.Box_Blur(src, 1);
  want2.Box_Blur(want2, 1);
  want2.Box_Blur(want2, 1);
  EXPECT_TRUE(SameImage(got2, want2));
  // sigma 1, 4 passes: three of width 1 (copies), then one of width 3.
  PelImage got3, want3;
  got3.Gaussian_Box_Blur(src, 1.0f, 4);
  want3.Box_Blur(src, 1);
  EXPECT_TRUE(SameImage(got3, want3));
  PelImage zero;
  zero.Gaussian_Box_Blur(src, 0.0f, 3);
  EXPECT_TRUE(SameImage(zero, src));
}

TEST(GaussBlurSSE, BlursAndShapesTemp) {
  // It used to shape its images and write no pixel while reporting success.
  PelImage src(40, 30, 1), out, temp, want;
  FillRandom(src, 4);
  out.GaussBlurSSE(src, temp, 3.0f, 3);
  want.Gaussian_Box_Blur(src, 3.0f, 3);
  EXPECT_TRUE(SameImage(out, want));
  EXPECT_EQ(temp.nPlanes, 1);
  EXPECT_EQ(temp.width, 40);
  EXPECT_EQ(temp.height, 30);
}

TEST(BoxFilter, RefusalsWriteNothing) {
  PelImage src(9, 8, 1), dst(9, 8, 1);
  FillRandom(src, 2);
  Fill(dst, 0.5f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_THROW(dst.Box_Blur(src, -1), PEL_ARGUMENT_ERROR);
  EXPECT_THROW(dst.ApplyBoxFilter(src, 1, PelImage::PelBorderType(0), 0, false), PEL_ARGUMENT_ERROR);
  EXPECT_THROW(dst.ApplyBoxFilter(src, 1, PelImage::PelBorderType(5), 0, false), PEL_ARGUMENT_ERROR);
  EXPECT_THROW(dst.Gaussian_Box_Blur(src, 2.0f, 0), PEL_ARGUMENT_ERROR);  // was a division by 0
  EXPECT_THROW(dst.Gaussian_Box_Blur(src, 2.0f, -3), PEL_ARGUMENT_ERROR);
  EXPECT_THROW(dst.Gaussian_Box_Blur(src, nan, 3), PEL_ARGUMENT_ERROR);
  EXPECT_THROW(dst.Gaussian_Box_Blur(src, 1e30f, 3), PEL_ARGUMENT_ERROR);
  PelImage temp;
  EXPECT_THROW(dst.GaussBlurSSE(src, temp, 2.0f, 0), PEL_ARGUMENT_ERROR);
  EXPECT_EQ(temp.nPlanes, 0);
  PelImage big(10, 8, 1);
  EXPECT_THROW(big.Box_Blur(src, 1), PEL_ARGUMENT_ERROR);  // would read outside the source
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(dst.At(0, x, y), 0.5f);
  // An empty source, and a destination view of no width: nothing to write, no failure.
  PelImage emptySrc, emptyDst;
  EXPECT_NO_THROW(emptyDst.Box_Blur(emptySrc, 3));
  EXPECT_EQ(emptyDst.nPlanes, 0);
  PelImage none = dst.ROI(0, 0, 0, 8);
  EXPECT_NO_THROW(none.Box_Blur(src, 2));
  EXPECT_NO_THROW(none.Gaussian_Box_Blur(src, 2.0f, 3));
}

// The in-memory border reads r pixels around the source. An owner image, a wrapped
// buffer or a plane view (of an owner, as far as the image can tell) has nothing around
// its planes, and a view whose parent's rows cannot hold the window has not either:
// refused before anything is shaped or written. A section or rectangle view with the
// margin is read as before (MeanEqualsDoubleWindowSumForEveryBorder).
TEST(BoxFilter, InMemoryBorderRefusesASourceWithNothingAround) {
  PelImage owner(12, 9, 2);
  FillRandom(owner, 31);
  std::vector<float> buffer(12 * 9 * 2, 0.25f);
  PelImage wrapped(buffer.data(), IppiSize{12, 9}, 2);
  PelImage narrow(14, 9, 1);  // rows of 16 floats: no room for 12 + 2 * 3 columns
  FillRandom(narrow, 32);
  const PelImage plane = owner.Plane(1);
  const PelImage tight = narrow.ROI(1, 0, 12, 9);
  const PelImage* const sources[] = {&owner, &wrapped, &plane, &tight};
  for (const PelImage* src : sources) {
    PelImage empty;
    EXPECT_THROW(empty.ApplyBoxFilter(*src, 3, PelImage::PelBorderInMemory, 0, false), PEL_ARGUMENT_ERROR)
        << "mode " << src->mode;
    EXPECT_EQ(empty.nPlanes, 0);
    PelImage dst(12, 9, src->nPlanes);
    Fill(dst, 0.5f);
    EXPECT_THROW(dst.ApplyBoxFilter(*src, 3, PelImage::PelBorderInMemory, 0, false), PEL_ARGUMENT_ERROR)
        << "mode " << src->mode;
    EXPECT_EQ(dst.At(0, 0, 0), 0.5f);
    // Radius 0 reads nothing around: a copy, as with any border.
    PelImage copy;
    copy.ApplyBoxFilter(*src, 0, PelImage::PelBorderInMemory, 0, false);
    EXPECT_TRUE(SameImage(copy, *src)) << "mode " << src->mode;
  }
}

// With a destination of more planes than the source, the first pass filters the
// source's planes into it and every later pass filters every plane of the destination.
TEST(GaussianBoxBlur, LaterPassesFilterEveryPlaneOfTheDestination) {
  PelImage src(37, 23, 1);
  FillRandom(src, 33);
  PelImage dst(37, 23, 3);
  FillRandom(dst, 34);
  PelImage extra;
  extra = dst;
  // sigma 2, 3 passes: widths 3, 3, 5.
  dst.Gaussian_Box_Blur(src, 2.0f, 3);
  PelImage want0;
  want0.Box_Blur(src, 1);
  want0.Box_Blur(want0, 1);
  want0.Box_Blur(want0, 2);
  EXPECT_TRUE(peltest::SameBits(dst.planes[0], dst.steps[0] / 4, want0.planes[0], want0.steps[0] / 4, 37, 23));
  for (int p = 1; p < 3; ++p) {
    PelImage want = extra.Plane(p), later;
    later.Box_Blur(want, 1);
    later.Box_Blur(later, 2);
    EXPECT_TRUE(peltest::SameBits(dst.planes[p], dst.steps[p] / 4, later.planes[0], later.steps[0] / 4, 37, 23))
        << "plane " << p;
  }
  // One pass only: the first, over the source's planes; the others keep their pixels.
  PelImage one(37, 23, 2);
  FillRandom(one, 35);
  PelImage keep;
  keep = one;
  one.Gaussian_Box_Blur(src, 0.5f, 1);
  EXPECT_TRUE(peltest::SameBits(one.planes[1], one.steps[1] / 4, keep.planes[1], keep.steps[1] / 4, 37, 23));
}

TEST(BoxFilter, HugeRadiusIsBoundedByTheImage) {
  PelImage src(6, 5, 1), out;
  FillRandom(src, 3);
  out.Box_Blur(src, 100000000);
  // Every window is practically all replicated corner... the mean of the four corners.
  const double corners = (double(src.At(0, 0, 0)) + src.At(0, 5, 0) + src.At(0, 0, 4) + src.At(0, 5, 4)) / 4;
  EXPECT_NEAR(out.At(0, 2, 2), corners, 1e-6);
  out.ApplyBoxFilter(src, 50000000, PelImage::PelBorderMirror, 0, false);
  EXPECT_TRUE(std::isfinite(out.At(0, 3, 3)));
}

}  // namespace

namespace {

// Every allocation of each operation in turn fails: the operation reports
// NO_MEMORY_ERROR and nothing stays allocated once the images are gone.
TEST(BoxFamilies, AllocationFailuresReleaseEverything) {
  PelImage src(300, 200, 2);
  FillRandom(src, 12);
  const std::function<void(PelImage&)> ops[] = {
      [&](PelImage& d) { d.Box_Blur(src, 5); },
      [&](PelImage& d) { d.ApplyBoxFilter(src, 5, PelImage::PelBorderMirror, 0, true); },
      [&](PelImage& d) { d.Gaussian_Box_Blur(src, 3.0f, 3); },
      [&](PelImage& d) { d.ApplyLocalLinearFilter(src, 4, 0.01f); },
      [&](PelImage& d) { d.Filter_With_Pad(src, Kernel(Kernel::KERNEL_GAUSSIAN, 3, 1)); },
      [&](PelImage& d) { d.Filter(src, Kernel(Kernel::KERNEL_GAUSSIAN, 3, 1), 4); },
      [&](PelImage& d) { d = src, d.Box_Blur(d, 7); },  // in place: the primitive's own copy
  };
  for (std::size_t k = 0; k < sizeof ops / sizeof ops[0]; ++k) {
    const long live = pel::detail::LiveBlocks();
    bool failed = true;
    for (long n = 0; failed && n < 400; ++n) {
      failed = false;
      {
        PelImage dst;
        pel::detail::FailAllocationAfter(n);
        try {
          ops[k](dst);
        } catch (NO_MEMORY_ERROR&) {
          failed = true;
        }
        pel::detail::FailAllocationAfter(-1);
      }
      EXPECT_EQ(pel::detail::LiveBlocks(), live) << "operation " << k << ", failing allocation " << n;
    }
    EXPECT_FALSE(failed) << "operation " << k << " never succeeded";
  }
}

}  // namespace
