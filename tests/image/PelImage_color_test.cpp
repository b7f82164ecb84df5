#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/parallel.h"
#include "image/PelImage.h"
#include "platform/ipp/ipp_color.h"
#include "tests/support/pel_test.h"

namespace {

void Fill(PelImage& im, float lo, float hi, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(lo, hi);
  for (int c = 0; c < im.nPlanes; ++c)
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) im.planes[c][std::ptrdiff_t(y) * (im.steps[c] / 4) + x] = u(rng);
}

void SetColour(PelImage& im, float r, float g, float b) {
  const float v[3] = {r, g, b};
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) im.At(c, x, y) = v[c];
}

::testing::AssertionResult SamePlane(const PelImage& a, int pa, const PelImage& b, int pb) {
  return peltest::SameBits(a.planes[pa], a.steps[0] / 4, b.planes[pb], b.steps[0] / 4, a.width, a.height);
}

// ---- Grey and lightness ----

float GreyRef(float r, float g, float b, const float* w) { return (r * w[0] + g * w[1]) + b * w[2]; }

// Into an empty image: one plane of the source's size; the weighted formula over every
// width that breaks group handling, the same bits with 1 and 8 threads.
TEST(ColorToGray, ShapesOnePlaneAndMatchesFormula) {
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33};
  float w[3] = {0.299f, 0.587f, 0.114f};
  for (int width : widths) {
    PelImage src(width, 7, 4);
    Fill(src, 0, 1, width);
    std::vector<float> first;
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      PelImage grey;
      grey.ColorToGraySSE(src, w);
      ASSERT_EQ(grey.nPlanes, 1);
      ASSERT_EQ(grey.width, width);
      ASSERT_EQ(grey.height, 7);
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < width; ++x)
          ASSERT_EQ(grey.At(0, x, y), GreyRef(src.At(0, x, y), src.At(1, x, y), src.At(2, x, y), w))
              << "threads " << threads << " width " << width << " (" << x << ", " << y << ")";
    });
  }
}

TEST(ColorToGray, ExamplesAndPlanesBeyondZeroUntouched) {
  PelImage src(5, 2, 3);
  SetColour(src, 0.2f, 0.4f, 0.6f);
  PelImage a;
  a.ColorToGraySSE(src, 0.5f, 0.5f, 0.0f);
  EXPECT_NEAR(a.At(0, 4, 1), 0.3f, 1e-7);
  float w[3] = {0.3f, 0.7f, 0.0f};
  PelImage three(5, 2, 3);
  SetColour(three, 7, 8, 9);
  three.ColorToGraySSE(src, w);
  EXPECT_EQ(three.nPlanes, 3);
  EXPECT_NEAR(three.At(0, 0, 0), 0.34f, 1e-7);
  EXPECT_EQ(three.At(1, 4, 1), 8.0f);
  EXPECT_EQ(three.At(2, 4, 1), 9.0f);
}

// A rectangle view whose first column is not a multiple of four as the source (same row
// step as the destination): the same result as from a copy of that rectangle.
TEST(ColorToGray, SourceViewAtUnalignedColumn) {
  PelImage parent(48, 6, 3);
  Fill(parent, 0, 1, 9);
  float w[3] = {0.2f, 0.3f, 0.5f};
  for (int x0 : {1, 2, 3, 5}) {
    PelImage view = parent.ROI(x0, 1, 35, 4);
    PelImage copy;
    copy = view;
    PelImage fromView, fromCopy;
    fromView.ColorToGraySSE(view, w);
    fromCopy.ColorToGraySSE(copy, w);
    ASSERT_EQ(fromView.steps[0], view.steps[0]);
    EXPECT_TRUE(SamePlane(fromView, 0, fromCopy, 0)) << "first column " << x0;
    PelImage lFromView, lFromCopy;
    lFromView.ConvertRgbToLSSE(view);
    lFromCopy.ConvertRgbToLSSE(copy);
    EXPECT_TRUE(SamePlane(lFromView, 0, lFromCopy, 0)) << "first column " << x0;
  }
}

// A source view that ends at its parent's right edge, the parent's rows holding no
// padding (16 floats): the last row's group of four must not read past the parent's
// plane (the sanitizer build sees any such read). The result is that of a copy.
TEST(ColorToGray, SourceViewAtTheParentsRightEdge) {
  PelImage parent(16, 4, 3);
  Fill(parent, 0, 1, 3);
  float w[3] = {0.2f, 0.3f, 0.5f};
  const PelRect rects[] = {{13, 0, 3, 4}, {14, 1, 2, 3}, {15, 0, 1, 4}, {9, 2, 7, 2}, {1, 0, 15, 4}};
  for (const PelRect& r : rects) {
    PelImage view = parent.ROI(r.x, r.y, r.width, r.height);
    PelImage copy;
    copy = view;
    PelImage grey, greyCopy, light, lightCopy;
    grey.ColorToGraySSE(view, w);
    greyCopy.ColorToGraySSE(copy, w);
    light.ConvertRgbToLSSE(view);
    lightCopy.ConvertRgbToLSSE(copy);
    ASSERT_EQ(grey.steps[0], view.steps[0]);
    EXPECT_TRUE(SamePlane(grey, 0, greyCopy, 0)) << "column " << r.x << " width " << r.width;
    EXPECT_TRUE(SamePlane(light, 0, lightCopy, 0)) << "column " << r.x << " width " << r.width;
  }
}

// The grey plane may be one of the source's own colour planes.
TEST(ColorToGray, IntoOneOfTheSourcePlanes) {
  PelImage src(21, 5, 3);
  Fill(src, 0, 1, 4);
  float w[3] = {0.25f, 0.5f, 0.25f};
  PelImage separate;
  separate.ColorToGraySSE(src, w);
  PelImage green = src.Plane(1);
  green.ColorToGraySSE(src, w);
  EXPECT_TRUE(SamePlane(src, 1, separate, 0));
}

TEST(ConvertRgbToL, ColoursOfTheSrgbCube) {
  struct {
    float r, g, b, l, tol;
  } cases[] = {{1, 1, 1, 1.0f, 1e-6f},   {0, 0, 0, 0.0f, 0.0f},      {1, 0, 0, 0.5429f, 5e-5f},
               {0, 1, 0, 0.8782f, 5e-5f}, {0, 0, 1, 0.2957f, 5e-5f}, {0.5f, 0.5f, 0.5f, 0.5339f, 5e-5f}};
  for (auto c : cases) {
    PelImage src(6, 3, 3);
    SetColour(src, c.r, c.g, c.b);
    PelImage l;
    peltest::ForThreadCounts({1, 8}, [&](int) {
      l.ConvertRgbToLSSE(src);
      ASSERT_EQ(l.nPlanes, 1);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_NEAR(l.At(0, x, y), c.l, c.tol) << c.r << " " << c.g << " " << c.b;
    });
  }
}

TEST(ColorToGray, FailedShapingRaisesAndLeaksNothing) {
  PelImage src(8, 8, 3);
  const long live = pel::detail::LiveBlocks();
  {
    PelImage grey, light;
    pel::detail::FailAllocationAfter(0);
    EXPECT_THROW(grey.ColorToGraySSE(src, 0.3f, 0.3f, 0.4f), NO_MEMORY_ERROR);
    pel::detail::FailAllocationAfter(0);
    EXPECT_THROW(light.ConvertRgbToLSSE(src), NO_MEMORY_ERROR);
    pel::detail::FailAllocationAfter(-1);
    // The failed image keeps its plane array with the plane absent; a later call is
    // refused and writes nothing through it.
    EXPECT_THROW(grey.ColorToGraySSE(src, 0.3f, 0.3f, 0.4f), PEL_ARGUMENT_ERROR);
  }
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
}

// ---- Colour twist ----

const float kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
const float kYuvToRgb[3][4] = {{1, -0.0009f, 1.4017f, 0}, {1, -0.3437f, -0.7142f, 0}, {1, 1.7722f, 0.001f, 0}};

TEST(ColorTwist, IdentityInPlaceAndFromSource) {
  PelImage src(17, 4, 3);
  Fill(src, -1, 2, 1);
  PelImage copy;
  copy = src;
  src.Color_Twist(kIdentity);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(SamePlane(src, c, copy, c));
  PelImage out;
  out.Color_Twist(src, kIdentity);
  ASSERT_EQ(out.nPlanes, 3);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(SamePlane(out, c, copy, c));
}

TEST(ColorTwist, YuvToRgbOfGreyGivesGreyInEveryPlane) {
  PelImage im(9, 3, 3);
  Fill(im, 0, 1, 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) im.At(1, x, y) = im.At(2, x, y) = 0.0f;
  PelImage y0;
  y0 = im.Plane(0);
  im.Color_Twist(im, kYuvToRgb);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(SamePlane(im, c, y0, 0)) << c;
}

TEST(ColorTwist, GrowsTheDestinationToTheSourcePlaneCount) {
  PelImage src(6, 2, 3);
  Fill(src, 0, 1, 3);
  PelImage one(6, 2, 1);
  float* const block = one.planes[0];
  one.Color_Twist(src, kIdentity);
  ASSERT_EQ(one.nPlanes, 3);
  EXPECT_EQ(one.planes[0], block);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(SamePlane(one, c, src, c));

  PelImage four(5, 2, 4);
  Fill(four, 0, 1, 4);
  PelImage empty;
  empty.Color_Twist(four, kIdentity);
  EXPECT_EQ(empty.nPlanes, 4);
  EXPECT_EQ(empty.width, 5);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(SamePlane(empty, c, four, c));
}

TEST(ColorTwist, FailedGrowthKeepsTheImage) {
  PelImage src(6, 2, 3);
  PelImage one(6, 2, 1);
  one.At(0, 1, 1) = 0.625f;
  float* const block = one.planes[0];
  const long live = pel::detail::LiveBlocks();
  pel::detail::FailAllocationAfter(1);  // the second new plane fails
  EXPECT_THROW(one.Color_Twist(src, kIdentity), NO_MEMORY_ERROR);
  pel::detail::FailAllocationAfter(-1);
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
  EXPECT_EQ(one.nPlanes, 1);
  EXPECT_EQ(one.planes[0], block);
  EXPECT_EQ(one.At(0, 1, 1), 0.625f);
}

// Shapes the conversions cannot serve are left alone.
// Shapes the conversions do not serve are refused before anything is shaped or written;
// a source without planes leaves the destination as it is.
TEST(Color, UnsupportedShapesAreRefusedAndWriteNothing) {
  PelImage two(4, 4, 2);
  for (int c = 0; c < 2; ++c)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) two.At(c, x, y) = 0.25f;
  PelImage dst(4, 4, 3);
  SetColour(dst, 0.5f, 0.5f, 0.5f);
  EXPECT_THROW(dst.Color_Twist(two, kIdentity), PEL_ARGUMENT_ERROR);
  EXPECT_THROW(dst.ColorToGraySSE(two, 1, 1, 1), PEL_ARGUMENT_ERROR);
  EXPECT_THROW(dst.ConvertRgbToLSSE(two), PEL_ARGUMENT_ERROR);
  EXPECT_THROW(dst.Convert_RGB_to_LAB(two), PEL_ARGUMENT_ERROR);
  PelImage empty;
  EXPECT_THROW(empty.ColorToGraySSE(two, 1, 1, 1), PEL_ARGUMENT_ERROR);
  EXPECT_EQ(empty.nPlanes, 0);
  EXPECT_THROW(two.Color_Twist(kIdentity), PEL_ARGUMENT_ERROR);
  EXPECT_THROW(two.Convert_LAB_To_RGB(), PEL_ARGUMENT_ERROR);
  PelImage wide(40, 4, 3), small(3, 4, 3);
  EXPECT_THROW(dst.ColorToGraySSE(wide, 1, 1, 1), PEL_ARGUMENT_ERROR);  // row steps differ
  EXPECT_THROW(dst.Color_Twist(small, kIdentity), PEL_ARGUMENT_ERROR);  // source smaller
  EXPECT_THROW(dst.Convert_RGB_to_LAB(wide), PEL_ARGUMENT_ERROR);       // another size
  PelImage lab = wide.ROI(0, 0, 4, 4);
  EXPECT_THROW(lab.Convert_RGB_to_LAB(small), PEL_ARGUMENT_ERROR);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        ASSERT_EQ(dst.At(c, x, y), 0.5f);
        if (c < 2) {
          ASSERT_EQ(two.At(c, x, y), 0.25f);
        }
      }
  // Nothing to convert.
  PelImage none;
  dst.Color_Twist(none, kIdentity);
  dst.ColorToGraySSE(none, 1, 1, 1);
  dst.Convert_RGB_to_LAB(none);
  none.Color_Twist(kIdentity);
  none.Convert_RGB_to_LAB();
  EXPECT_EQ(none.nPlanes, 0);
  EXPECT_EQ(dst.At(0, 0, 0), 0.5f);
}

// ---- Lab ----

TEST(Lab, WhiteBlackAndRoundTrip) {
  PelImage rgb(19, 5, 3);
  Fill(rgb, 0.1f, 1.0f, 5);
  rgb.At(0, 0, 0) = rgb.At(1, 0, 0) = rgb.At(2, 0, 0) = 1.0f;
  rgb.At(0, 1, 0) = rgb.At(1, 1, 0) = rgb.At(2, 1, 0) = 0.0f;
  PelImage lab;
  lab.Convert_RGB_to_LAB(rgb);
  ASSERT_EQ(lab.nPlanes, 3);
  EXPECT_NEAR(lab.At(0, 0, 0), 100.0f, 1e-4);
  EXPECT_NEAR(lab.At(1, 0, 0), 0.0f, 1e-4);
  EXPECT_NEAR(lab.At(2, 0, 0), 0.0f, 1e-4);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(lab.At(c, 1, 0), 0.0f);
  PelImage back;
  back.Convert_LAB_To_RGB(lab);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(back.At(c, 1, 0), 0.00262f, 1e-5);  // no linear segment
  back.At(0, 1, 0) = back.At(1, 1, 0) = back.At(2, 1, 0) = 0.0f;
  rgb.At(0, 1, 0) = rgb.At(1, 1, 0) = rgb.At(2, 1, 0) = 0.0f;
  for (int c = 0; c < 3; ++c)
    EXPECT_TRUE(peltest::PlanesNear(back.planes[c], back.steps[0] / 4, rgb.planes[c], rgb.steps[0] / 4, 19, 5, 1e-5));

  // In place equals out of place.
  PelImage inPlace;
  inPlace = rgb;
  inPlace.Convert_RGB_to_LAB();
  PelImage again;
  again.Convert_RGB_to_LAB(rgb);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(SamePlane(inPlace, c, again, c));
  inPlace.Convert_LAB_To_RGB();
  PelImage rgbAgain;
  rgbAgain.Convert_LAB_To_RGB(again);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(SamePlane(inPlace, c, rgbAgain, c));
}

// The conversion as three whole-image passes through an interleaved image, straight
// from the primitives: what the strip-by-strip passes must reproduce bit for bit.
std::vector<float> LabByWholePasses(const PelImage& src, bool toLab) {
  const int w = src.width, h = src.height;
  std::vector<float> c3(std::size_t(w) * 3 * h), out(std::size_t(w) * 3 * h);
  const Ipp32f* in[3] = {src.planes[0], src.planes[1], src.planes[2]};
  ippiCopy_32f_P3C3R(in, src.steps[0], c3.data(), w * 12, {w, h});
  (toLab ? ippiRGBToLab_32f_C3R : ippiLabToRGB_32f_C3R)(c3.data(), w * 12, c3.data(), w * 12, {w, h});
  Ipp32f* const spread[3] = {&out[0], &out[std::size_t(w) * h], &out[std::size_t(2) * w * h]};
  ippiCopy_32f_C3P3R(c3.data(), w * 12, spread, w * 4, {w, h});
  return out;
}

::testing::AssertionResult PlanesEqual(const PelImage& im, const std::vector<float>& want) {
  const std::size_t n = std::size_t(im.width) * im.height;
  for (int c = 0; c < 3; ++c) {
    auto r = peltest::SameBits(im.planes[c], im.steps[0] / 4, &want[c * n], im.width, im.width, im.height);
    if (!r) return r << " (plane " << c << ")";
  }
  return ::testing::AssertionSuccess();
}

// Sizes whose strips hold one row, many rows, or end inside a range; ranges small enough
// that many threads share the rows; from a source, in place and from a view; 1 and 8
// threads: always the bits of the three whole-image passes.
TEST(Lab, StripsGiveTheBitsOfWholeImagePasses) {
  struct Size {
    int w, h;
  } sizes[] = {{1, 300}, {5, 90}, {37, 61}, {4099, 3}, {300, 129}};
  for (long chunk : {64L, 1L << 15}) {
    pel::SetMinChunkWorkForTesting(chunk);
    for (const Size& z : sizes) {
      PelImage parent(z.w + 4, z.h + 2, 3);
      Fill(parent, -0.1f, 1.3f, unsigned(z.w * 7 + z.h));
      const PelImage src = parent.ROI({3, 1, z.w, z.h});
      for (bool toLab : {true, false}) {
        const std::vector<float> want = LabByWholePasses(src, toLab);
        peltest::ForThreadCounts({1, 8}, [&](int threads) {
          PelImage out;
          PelImage copy;
          copy = src;
          if (toLab) {
            out.Convert_RGB_to_LAB(src);
            copy.Convert_RGB_to_LAB();
          } else {
            out.Convert_LAB_To_RGB(src);
            copy.Convert_LAB_To_RGB();
          }
          EXPECT_TRUE(PlanesEqual(out, want)) << z.w << " x " << z.h << " threads " << threads;
          EXPECT_TRUE(PlanesEqual(copy, want)) << "in place, " << z.w << " x " << z.h;
        });
      }
    }
  }
  pel::SetMinChunkWorkForTesting(pel::kMinChunkWork);
}

// A destination that overlaps its source one row lower (views of one parent) still gets
// the conversion of the source as it was before the call, as from whole-image passes.
TEST(Lab, DestinationOverlappingTheSourceShiftedReadsTheSourceFirst) {
  pel::SetMinChunkWorkForTesting(64);
  PelImage parent(40, 51, 3);
  Fill(parent, 0.0f, 1.0f, 5);
  PelImage before;
  before = parent;
  const std::vector<float> want = LabByWholePasses(before.ROI({0, 0, 40, 50}), true);
  peltest::ForThreadCounts({1, 8}, [&](int threads) {
    PelImage parentNow;
    parentNow = before;
    PelImage src = parentNow.ROI({0, 0, 40, 50});
    PelImage dst = parentNow.ROI({0, 1, 40, 50});
    dst.Convert_RGB_to_LAB(src);
    EXPECT_TRUE(PlanesEqual(dst, want)) << "threads " << threads;
  });
  pel::SetMinChunkWorkForTesting(pel::kMinChunkWork);
}

TEST(Lab, MissingTemporaryRaisesBeforeAnyPixelIsWritten) {
  PelImage rgb(8, 3, 3);
  SetColour(rgb, 0.3f, 0.6f, 0.9f);
  PelImage dst(8, 3, 3);
  SetColour(dst, 0.25f, 0.25f, 0.25f);
  const long live = pel::detail::LiveBlocks();
  pel::detail::FailAllocationAfter(0);
  EXPECT_THROW(dst.Convert_RGB_to_LAB(rgb), NO_MEMORY_ERROR);
  pel::detail::FailAllocationAfter(0);
  EXPECT_THROW(rgb.Convert_LAB_To_RGB(), NO_MEMORY_ERROR);
  pel::detail::FailAllocationAfter(-1);
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.At(c, 7, 2), 0.25f);
  EXPECT_EQ(rgb.At(2, 7, 2), 0.9f);
  // Every successful call returns its temporary.
  dst.Convert_RGB_to_LAB(rgb);
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
}

}  // namespace
