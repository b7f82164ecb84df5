/*
 * Tests dilation, erosion and the square Min/Max filters of PelImage bit for bit, against a
 * brute-force reference and against each other. Fill seeds every plane with uniform random floats.
 * Reference recomputes one plane by visiting every set mask cell around every pixel. With
 * replicate it clamps coordinates into the source, which the border path needs; without it, it
 * reads the pixels around a view, which the no-border path needs. Refused calls must leave the
 * destination unchanged and release every block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "image/PelImage.h"
#include "support/pel_test.h"

namespace {

// steps[c] is a byte step, so dividing by 4 gives floats per row; a step of 96 bytes indexes 24
// floats per row.
void Fill(PelImage& img, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int c = 0; c < img.nPlanes; ++c)
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) img.planes[c][y * (img.steps[c] / 4) + x] = u(rng);
}

float Px(const PelImage& img, int c, int x, int y) {
  return img.planes[c][y * (img.steps[c] / 4) + x];
}

::testing::AssertionResult SamePlane(const PelImage& a, int ca, const PelImage& b, int cb) {
  return peltest::SameBits(a.planes[ca], a.steps[ca] / 4, b.planes[cb], b.steps[cb] / 4, a.width,
                           a.height);
}

// Brute-force dilation / erosion of plane c (no NaN in these inputs). `replicate`
// clamps into the source; otherwise the source's surroundings are read.
std::vector<float> Reference(const PelImage& src, int c, const std::vector<unsigned char>& mask,
                             int size, bool isMax, bool replicate) {
  // The anchor is at (size - 1) / 2. Size 3 gives 1, and so does size 4, so an even window reaches
  // one pixel left and up but two right and down (x - 1 .. x + 2).
  const int a = (size - 1) / 2;
  std::vector<float> out(size_t(src.width) * src.height);
  for (int y = 0; y < src.height; ++y) {
    for (int x = 0; x < src.width; ++x) {
      // Starting at the opposite infinity lets the first set cell win; a mask with no set cell
      // would leave the infinity itself.
      float best = isMax ? -INFINITY : INFINITY;
      for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
          if (!mask[size_t(j) * size + i]) continue;
          int sx = x + i - a, sy = y + j - a;
          // Without clamping, sx and sy may be negative or past the width, so the caller must pass
          // a view whose parent has pixels that far around it.
          if (replicate) {
            sx = std::clamp(sx, 0, src.width - 1);
            sy = std::clamp(sy, 0, src.height - 1);
          }
          const float v = Px(src, c, sx, sy);
          best = isMax ? std::max(best, v) : std::min(best, v);
        }
      }
      out[size_t(y) * src.width + x] = best;
    }
  }
  return out;
}

::testing::AssertionResult Matches(const PelImage& img, int c, const std::vector<float>& ref) {
  // The reference is packed, so its row step equals the width in floats.
  return peltest::SameBits(img.planes[c], img.steps[c] / 4, ref.data(), img.width, img.width,
                           img.height);
}

TEST(Morphology, BorderPathWritesEveryPlaneLikeBruteForce) {
  PelImage src(23, 17, 3);
  Fill(src, 1);
  std::mt19937 rng(4);
  // Sizes 3 and 5 have a centred anchor while 4 does not, and each mask is a fresh random
  // half-filled pattern.
  for (int size : {3, 4, 5}) {
    std::vector<unsigned char> mask(size_t(size) * size);
    for (auto& m : mask) m = rng() % 2;
    for (bool isMax : {true, false}) {
      PelImage out;
      if (isMax) out.Dilate(src, mask.data(), size, true);
      else out.Erode(src, mask.data(), size, true);
      ASSERT_EQ(out.nPlanes, 3);
      for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(Matches(out, c, Reference(src, c, mask, size, isMax, true)))
            << "size " << size << " plane " << c << " max " << isMax;
    }
  }
}

// Radius 1 means a 2 * 1 + 1 = 3 wide window, so an all-ones 3 x 3 mask must give the same bits as
// Max and Min.
TEST(Morphology, FullSquareMaskEqualsMinMaxOfItsRadius) {
  PelImage src(40, 31, 3);
  Fill(src, 2);
  std::vector<unsigned char> ones(9, 1);
  PelImage dil, ero, mx, mn;
  dil.Dilate(src, ones.data(), 3, true);
  ero.Erode(src, ones.data(), 3, true);
  mx.Max(src, 1);
  mn.Min(src, 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(SamePlane(dil, c, mx, c));
    EXPECT_TRUE(SamePlane(ero, c, mn, c));
  }
}

TEST(Morphology, AnchorIsLeftOfAndAboveTheCentreForEvenSizes) {
  PelImage src(9, 7, 1);
  Fill(src, 3);
  // A size-4 mask whose one cell is (1, 1) reads the pixel itself on both paths.
  std::vector<unsigned char> mask(16, 0);
  // Cell (1, 1) minus the anchor 1 is offset (0, 0), so dilation with only this cell copies the
  // source on either path.
  mask[1 * 4 + 1] = 1;
  PelImage parent(15, 13, 1);
  Fill(parent, 5);
  // inner is a view with three pixels of parent all around it, which the no-border path needs to
  // read.
  const PelImage inner = parent.Sub_Section(3);
  for (bool border : {true, false}) {
    const PelImage& s = border ? src : inner;
    PelImage out;
    out.Dilate(s, mask.data(), 4, border);
    EXPECT_TRUE(SamePlane(out, 0, s, 0)) << "border " << border;
  }
  // Cell (0, 0) reads one pixel up and to the left.
  std::fill(mask.begin(), mask.end(), 0);
  // Cell (0, 0) is offset (-1, -1), and inner starts 3 pixels into parent, so the expected value
  // is parent at (x + 2, y + 2).
  mask[0] = 1;
  PelImage out;
  out.Erode(inner, mask.data(), 4, false);
  for (int y = 0; y < inner.height; ++y)
    for (int x = 0; x < inner.width; ++x)
      ASSERT_EQ(Px(out, 0, x, y), Px(parent, 0, x + 2, y + 2)) << x << "," << y;
}

TEST(Morphology, NoBorderPathReadsTheMarginAndWritesPlaneZeroOnly) {
  // A 7 x 7 window reaches r = 3 pixels out, exactly the margin Sub_Section(r) leaves.
  const int r = 3, size = 2 * r + 1;
  PelImage parent(30, 22, 2);
  Fill(parent, 6);
  const PelImage src = parent.Sub_Section(r);
  std::vector<unsigned char> ones(size_t(size) * size, 1), sparse(ones);
  std::mt19937 rng(8);
  for (auto& m : sparse) m = rng() % 2;
  for (const auto* mask : {&ones, &sparse}) {
    for (bool isMax : {true, false}) {
      PelImage out(src.width, src.height, 2);
      // Plane 1 of the destination is filled with other values; it must come out unchanged because
      // the no-border path writes plane 0 only.
      Fill(out, 9);
      PelImage before(src.width, src.height, 2);
      before = out;
      if (isMax) out.Dilate(src, const_cast<unsigned char*>(mask->data()), size, false);
      else out.Erode(src, const_cast<unsigned char*>(mask->data()), size, false);
      EXPECT_TRUE(Matches(out, 0, Reference(src, 0, *mask, size, isMax, false)));
      EXPECT_TRUE(SamePlane(out, 1, before, 1));
    }
  }
}

// Without the border the window reaches past the source: an owner has nothing there.
TEST(Morphology, NoBorderPathRefusesASourceWithNothingAround) {
  PelImage owner(20, 12, 1);
  Fill(owner, 6);
  std::vector<unsigned char> ones(9, 1);
  PelImage out(20, 12, 1);
  Fill(out, 9);
  PelImage before;
  before = out;
  // An owner has no pixels around it, so a 3 x 3 window on the no-border path is refused with
  // PEL_ARGUMENT_ERROR and nothing is written.
  EXPECT_THROW(out.Dilate(owner, ones.data(), 3, false), PEL_ARGUMENT_ERROR);
  EXPECT_THROW(out.Erode(owner, ones.data(), 3, false), PEL_ARGUMENT_ERROR);
  EXPECT_TRUE(SamePlane(out, 0, before, 0));
  // A one-pixel window reads nothing around.
  out.Dilate(owner, ones.data(), 1, false);
  EXPECT_TRUE(SamePlane(out, 0, owner, 0));
}

TEST(Morphology, CentreOnlyMaskCopies) {
  PelImage src(12, 9, 3);
  Fill(src, 10);
  // Index 4 is cell (1, 1), the anchor of size 3.
  unsigned char centre[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  PelImage out;
  out.Dilate(src, centre, 3, true);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(SamePlane(out, c, src, c));
}

TEST(Morphology, DilationNeverLowersAndErosionNeverRaisesAPixel) {
  PelImage src(37, 29, 1);
  Fill(src, 11);
  std::mt19937 rng(12);
  for (int size : {3, 4, 6, 9}) {
    std::vector<unsigned char> mask(size_t(size) * size);
    // About a third of the cells are set.
    for (auto& m : mask) m = rng() % 3 == 0;
    const int a = (size - 1) / 2;
    // Forcing the anchor into the mask puts the pixel itself in every window, which is what makes
    // max >= pixel and min <= pixel hold. Anchors for sizes 3, 4, 6, 9 are 1, 1, 2, 4.
    mask[size_t(a) * size + a] = 1;  // the anchor takes part
    PelImage dil, ero;
    dil.Dilate(src, mask.data(), size, true);
    ero.Erode(src, mask.data(), size, true);
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x) {
        ASSERT_GE(Px(dil, 0, x, y), Px(src, 0, x, y));
        ASSERT_LE(Px(ero, 0, x, y), Px(src, 0, x, y));
      }
  }
}

TEST(MinMax, SingleBrightPixelSpreadsToItsNeighbours) {
  PelImage src(6, 5, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) src.At(0, x, y) = 0.0f;
  // With radius 1, the one bright corner pixel reaches only x <= 1 and y <= 1.
  src.At(0, 0, 0) = 1.0f;
  PelImage out;
  out.Max(src, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(Px(out, 0, x, y), (x <= 1 && y <= 1) ? 1.0f : 0.0f) << x << "," << y;
}

TEST(MinMax, RadiusZeroCopiesAndNegativeRadiusWritesNothing) {
  PelImage src(19, 6, 2);
  Fill(src, 13);
  PelImage mn, mx;
  mn.Min(src, 0);
  mx.Max(src, 0);
  for (int c = 0; c < 2; ++c) {
    EXPECT_TRUE(SamePlane(mn, c, src, c));
    EXPECT_TRUE(SamePlane(mx, c, src, c));
  }
  PelImage kept(19, 6, 2);
  Fill(kept, 14);
  PelImage before;
  before = kept;
  // A negative radius must leave the destination's pixels as they were.
  kept.Max(src, -1);
  EXPECT_TRUE(SamePlane(kept, 0, before, 0));
}

TEST(MinMax, InPlaceEqualsOutOfPlaceAndThreadCountsAgree) {
  PelImage src(203, 151, 2);
  Fill(src, 15);
  std::vector<unsigned char> ones(size_t(11) * 11, 1);
  std::vector<PelImage> runs;
  // ForThreadCounts runs the body once per count, so runs[0] holds the 1-thread result and runs[1]
  // the 8-thread result.
  peltest::ForThreadCounts({1, 8}, [&](int) {
    PelImage out;
    out.Max(src, 5);
    runs.push_back(std::move(out));
  });
  for (int c = 0; c < 2; ++c) EXPECT_TRUE(SamePlane(runs[0], c, runs[1], c));

  PelImage inPlace;
  inPlace = src;
  // In place, the filter must not read rows it has already overwritten; the result must equal the
  // separate destination.
  inPlace.Max(inPlace, 5);
  for (int c = 0; c < 2; ++c) EXPECT_TRUE(SamePlane(inPlace, c, runs[0], c));

  PelImage dil, dilInPlace;
  dil.Dilate(src, ones.data(), 11, true);
  dilInPlace = src;
  dilInPlace.Dilate(dilInPlace, ones.data(), 11, true);
  for (int c = 0; c < 2; ++c) EXPECT_TRUE(SamePlane(dilInPlace, c, dil, c));

  // Without border handling the margin of a view of this image is read in place too.
  PelImage parent(40, 30, 1), copy(40, 30, 1);
  Fill(parent, 16);
  copy = parent;
  PelImage expect;
  // copy has the same pixels as parent, so eroding its view gives the expected result from an
  // untouched margin.
  expect.Erode(copy.Sub_Section(5), ones.data(), 11, false);
  PelImage view = parent.Sub_Section(5);
  view.Erode(view, ones.data(), 11, false);
  EXPECT_TRUE(SamePlane(view, 0, expect, 0));
}

TEST(Morphology, FailedSetUpRaisesItsStatusAndReleasesEverything) {
  PelImage src(16, 8, 1);
  Fill(src, 17);
  std::vector<unsigned char> ones(9, 1);
  PelImage dst(16, 8, 1);
  Fill(dst, 18);
  PelImage before;
  before = dst;
  const long live = pel::detail::LiveBlocks();
  try {
    // Size 0 is rejected with the IppStatus ippStsSizeErr thrown as the exception.
    dst.Dilate(src, ones.data(), 0, true);
    ADD_FAILURE() << "no exception";
  } catch (IppStatus s) {
    EXPECT_EQ(s, ippStsSizeErr);
  }
  // Refused state or buffer: the initialisation reports it.
  for (long n : {0L, 1L}) {
    // Failing the first or the second allocation must surface as ippStsNullPtrErr from the
    // initialisation; -1 switches the failure off again.
    pel::detail::FailAllocationAfter(n);
    try {
      dst.Erode(src, ones.data(), 3, true);
      ADD_FAILURE() << "no exception";
    } catch (IppStatus s) {
      EXPECT_EQ(s, ippStsNullPtrErr);
    }
    pel::detail::FailAllocationAfter(-1);
  }
  // Every block allocated before the failure must have been freed, and dst must keep its pixels.
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
  EXPECT_TRUE(SamePlane(dst, 0, before, 0));

  // The filters' work buffer and the scratch plane of an in-place call.
  for (long n : {0L, 1L}) {
    pel::detail::FailAllocationAfter(n);
    // An in-place Min also allocates a scratch plane, so either failing allocation throws
    // NO_MEMORY_ERROR.
    EXPECT_THROW(dst.Min(dst, 2), NO_MEMORY_ERROR);
    pel::detail::FailAllocationAfter(-1);
  }
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
}

}  // namespace
