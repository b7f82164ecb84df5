#include "image/Kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "image/PelImage.h"
#include "support/image_test.h"
#include "support/pel_test.h"

namespace {

using peltest::FillRandom;
using peltest::SameImage;

std::vector<float> Taps(const Kernel& k) { return std::vector<float>(k.taps, k.taps + k.size); }

// Double-precision 2-D convolution: out(x, y) = sum k[r - u] k[r - v] src(x + c + u, y + c + v),
// the source read through `at` (which applies any border).
template <class At>
std::vector<float> RefConvolve(int w, int h, const std::vector<float>& k, int c, At at) {
  const int r = int(k.size()) / 2;
  std::vector<float> out(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int v = -r; v <= r; ++v)
        for (int u = -r; u <= r; ++u) s += double(k[r - u]) * k[r - v] * at(x + c + u, y + c + v);
      out[std::size_t(y) * w + x] = float(s);
    }
  return out;
}

TEST(ConvKernel, GeneratedTaps) {
  EXPECT_EQ(Taps(Kernel(Kernel::KERNEL_SPREAD_BINOMIAL, 0, 3)), std::vector<float>({0.25f}));
  EXPECT_EQ(Taps(Kernel(Kernel::KERNEL_SPREAD_BINOMIAL, 1, 3)), std::vector<float>({0.25f, 0.5f, 0.25f}));
  EXPECT_EQ(Taps(Kernel(Kernel::KERNEL_SPREAD_BINOMIAL, 2, 0)), std::vector<float>({0.25f, 0, 0.5f, 0, 0.25f}));
  const Kernel g(Kernel::KERNEL_GAUSSIAN, 2, 1);
  const float want[5] = {0.054489f, 0.244201f, 0.402620f, 0.244201f, 0.054489f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(g.taps[i], want[i], 1e-6f) << i;
  EXPECT_EQ(g.sigma, 1);
  EXPECT_TRUE(g.owned);
  EXPECT_EQ(Taps(Kernel(Kernel::KERNEL_GAUSSIAN, 0, 4)), std::vector<float>({1.0f}));
  EXPECT_EQ(Taps(Kernel(Kernel::KERNEL_TYPE(7), 3, 2)), Taps(Kernel(Kernel::KERNEL_GAUSSIAN, 3, 2)));
}

TEST(ConvKernel, RefusesSigmaZeroAndNegativeRadius) {
  // Sigma 0 would give every tap 0 / 0.
  EXPECT_THROW(Kernel(Kernel::KERNEL_GAUSSIAN, 2, 0), PEL_ARGUMENT_ERROR);
  EXPECT_THROW(Kernel(Kernel::KERNEL_GAUSSIAN, -1, 1), PEL_ARGUMENT_ERROR);
  float taps[3] = {1, 2, 3};
  EXPECT_THROW(Kernel(taps, -1), PEL_ARGUMENT_ERROR);
  EXPECT_THROW(Kernel(nullptr, 1), PEL_ARGUMENT_ERROR);
}

TEST(ConvKernel, CopiesNeverShareOwnedTaps) {
  Kernel a(Kernel::KERNEL_GAUSSIAN, 3, 2);
  Kernel b(a);
  EXPECT_NE(b.taps, a.taps);
  EXPECT_EQ(Taps(b), Taps(a));
  EXPECT_TRUE(b.owned);
  float mine[3] = {1, 0, 0};
  Kernel w(mine, 1);
  Kernel wc(w);
  EXPECT_EQ(wc.taps, mine);
  EXPECT_FALSE(wc.owned);
  b = w;  // releases b's own taps, then wraps
  EXPECT_EQ(b.taps, mine);
  Kernel moved(std::move(a));
  EXPECT_EQ(a.taps, nullptr);
  EXPECT_TRUE(moved.owned);
  a = moved;  // a gets a fresh copy
  EXPECT_NE(a.taps, moved.taps);
  // Every kernel is destroyed here: a double release would abort under the sanitizers.
}

TEST(SeparableFilter, TapsOneZeroZeroShiftTowardsTapZero) {
  PelImage src(9, 7, 1), out;
  FillRandom(src, 3);
  float taps[3] = {1, 0, 0};
  out.Filter(src, Kernel(taps, 1), 1);
  ASSERT_EQ(out.width, 7);
  ASSERT_EQ(out.height, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(out.At(0, x, y), src.At(0, x + 2, y + 2)) << x << " " << y;
}

TEST(SeparableFilter, ValidRegionMatchesReference) {
  PelImage src(41, 33, 2);
  FillRandom(src, 4);
  std::vector<float> taps = {0.1f, -0.3f, 0.7f, 0.2f, 0.45f};  // asymmetric: shows the direction
  const Kernel k(taps.data(), 2);
  for (int margin : {2, 5}) {
    PelImage out;
    out.Filter(src, k, margin);
    ASSERT_EQ(out.width, 41 - 2 * margin);
    for (int p = 0; p < 2; ++p) {
      auto ref = RefConvolve(out.width, out.height, taps, margin, [&](int x, int y) { return src.At(p, x, y); });
      EXPECT_TRUE(peltest::PlanesNear(out.planes[p], out.steps[p] / 4, ref.data(), out.width, out.width,
                                      out.height, 1e-5));
    }
  }
  // A destination smaller than the valid region gets its top-left part.
  PelImage part(10, 6, 1), full;
  part.Filter(src, k, 3);
  full.Filter(src, k, 3);
  EXPECT_TRUE(peltest::SameBits(part.planes[0], part.steps[0] / 4, full.planes[0], full.steps[0] / 4, 10, 6));
}

TEST(SeparableFilter, WithPadReplicatesEdgesInPlaceAndAcrossThreads) {
  PelImage src(203, 77, 2);
  FillRandom(src, 6);
  std::vector<float> taps = {0.05f, 0.2f, 0.3f, 0.25f, 0.1f, 0.06f, 0.04f};
  const Kernel k(taps.data(), 3);
  PelImage ref;
  peltest::ForThreadCounts({1}, [&](int) { ref.Filter_With_Pad(src, k); });
  for (int p = 0; p < 2; ++p) {
    auto want = RefConvolve(203, 77, taps, 0, [&](int x, int y) {
      return src.At(p, std::clamp(x, 0, 202), std::clamp(y, 0, 76));
    });
    EXPECT_TRUE(peltest::PlanesNear(ref.planes[p], ref.steps[p] / 4, want.data(), 203, 203, 77, 1e-5));
  }
  peltest::ForThreadCounts({8}, [&](int) {
    PelImage sep, inplace;
    sep.Filter_With_Pad(src, k);
    EXPECT_TRUE(SameImage(sep, ref));
    inplace = src;
    inplace.Filter_With_Pad(inplace, k);
    EXPECT_TRUE(SameImage(inplace, ref));
  });
}

TEST(SeparableFilter, BinomialSpreadCases) {
  PelImage half(6, 5, 1), out, quarter;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) half.At(0, x, y) = 0.5f;
  out.Filter_With_Pad(half, Kernel(Kernel::KERNEL_SPREAD_BINOMIAL, 1, 0));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(out.At(0, x, y), 0.5f);
  quarter.Filter_With_Pad(half, Kernel(Kernel::KERNEL_SPREAD_BINOMIAL, 0, 0));
  EXPECT_EQ(quarter.At(0, 2, 2), 0.5f * 0.0625f);
  PelImage copy;
  copy.Filter(half, Kernel(Kernel::KERNEL_GAUSSIAN, 0, 3), 0);
  EXPECT_TRUE(SameImage(copy, half));
}

// Two views of one parent side by side cover interleaved address ranges but no common
// pixel: filtering one into the other is served and gives what a separate destination
// gets; the source's pixels stay.
TEST(SeparableFilter, DisjointViewsOfOneParent) {
  PelImage parent(40, 20, 2);
  FillRandom(parent, 3);
  const Kernel k(Kernel::KERNEL_GAUSSIAN, 1, 1);
  const PelImage src = parent.ROI(0, 0, 20, 20);
  PelImage srcCopy, want;
  srcCopy = src;
  want.Filter(srcCopy, k, 2);
  ASSERT_EQ(want.width, 16);
  PelImage right = parent.ROI(22, 2, 16, 16);
  right.Filter(src, k, 2);
  EXPECT_TRUE(SameImage(right, want));
  EXPECT_TRUE(SameImage(src, srcCopy));
  // Below the source in the same parent, and a destination inside the source's window.
  PelImage tall(20, 40, 1), tallBefore;
  FillRandom(tall, 4);
  tallBefore = tall;
  const PelImage top = tall.ROI(0, 0, 20, 20);
  PelImage topCopy, topWant;
  topCopy = top;
  topWant.Filter(topCopy, k, 2);
  PelImage bottom = tall.ROI(2, 22, 16, 16);
  bottom.Filter(top, k, 2);
  EXPECT_TRUE(SameImage(bottom, topWant));
  PelImage inside = tall.ROI(2, 2, 16, 16);
  EXPECT_THROW(inside.Filter(top, k, 2), PEL_ARGUMENT_ERROR);
  // The pixel just below the source's last one is not the source's; the last one is.
  PelImage grazing = tall.ROI(19, 20, 1, 1);
  grazing.Filter(tall.ROI(0, 0, 20, 20), Kernel(Kernel::KERNEL_GAUSSIAN, 0, 1), 0);
  EXPECT_EQ(grazing.At(0, 0, 0), tallBefore.At(0, 0, 0));
  PelImage touching = tall.ROI(19, 19, 1, 1);
  EXPECT_THROW(touching.Filter(tall.ROI(0, 0, 20, 20), Kernel(Kernel::KERNEL_GAUSSIAN, 0, 1), 0),
               PEL_ARGUMENT_ERROR);
}

TEST(SeparableFilter, RefusalsBeforeAnyWrite) {
  PelImage src(12, 10, 1), dst(8, 6, 1), before;
  FillRandom(src, 1);
  FillRandom(dst, 2);
  before = dst;
  const Kernel k(Kernel::KERNEL_GAUSSIAN, 2, 1);
  EXPECT_THROW(dst.Filter(src, k, 1), PEL_ARGUMENT_ERROR);  // margin below the radius
  PelImage big(9, 6, 1);
  EXPECT_THROW(big.Filter(src, k, 2), PEL_ARGUMENT_ERROR);  // larger than 8 x 6
  EXPECT_THROW(src.Filter(src, k, 2), PEL_ARGUMENT_ERROR);  // this is the source
  PelImage view = src.ROI(2, 2, 8, 6);
  EXPECT_THROW(view.Filter(src, k, 2), PEL_ARGUMENT_ERROR);  // shares the source's memory
  PelImage two(8, 6, 2);
  EXPECT_THROW(two.Filter(src, k, 2), PEL_ARGUMENT_ERROR);  // source has fewer planes
  PelImage wrong(11, 10, 1);
  EXPECT_THROW(wrong.Filter_With_Pad(src, k), PEL_ARGUMENT_ERROR);
  EXPECT_TRUE(SameImage(dst, before));
  // No pixel left for an empty destination: the plane allocation refuses.
  PelImage empty;
  EXPECT_THROW(empty.Filter(src, k, 6), NO_MEMORY_ERROR);
}

}  // namespace
