// Blends and deferred records: against the whole-image step chains that define them
// (built from the library's own arithmetic), aliasing, views, threads and edge values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "image/PelImage.h"
#include "image/PelKernels.h"
#include "support/image_test.h"
#include "support/pel_test.h"

namespace {

using peltest::SameImage;

void FillRandom(PelImage& img, unsigned seed, float lo = -0.2f, float hi = 1.2f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(lo, hi);
  const float specials[] = {0.5f, 0.0f, 1.0f, 0.49999997f, 0.50000006f};
  for (int p = 0; p < img.nPlanes; ++p)
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        img.At(p, x, y) = (x + y) % 7 == 0 ? specials[(x + 3 * y + p) % 5] : u(rng);
}

PelImage Clone(const PelImage& src) {
  PelImage c;
  c = src;
  return c;
}

::testing::AssertionResult SamePlane(const PelImage& a, int pa, const PelImage& b, int pb) {
  return peltest::SameBits(a.planes[pa], a.steps[pa] / 4, b.planes[pb], b.steps[pb] / 4, a.width,
                           a.height);
}

// The overlay as its chain of whole-image steps.
PelImage ChainOverlay(const PelImage& A, const PelImage& B) {
  PelImage t1 = Clone(A);
  PelImage d;
  d = B * 2.0f;
  d *= t1;
  PelImage t2, t3;
  t2 = B * -1.0f;
  t3 = t1 * -1.0f;
  t2 += 1.0f;
  t3 += 1.0f;
  t2 *= t3;
  t2 *= 2.0f;
  t2 *= -1.0f;
  t2 += 1.0f;
  t3.Threshold(t1, 0.5f, 0.0f, 0.5f, 1.0f);
  t2 *= t3;
  t3 *= -1.0f;
  t3 += 1.0f;
  d *= t3;
  d += t2;
  return d;
}

// The linear-light blend as its chain of whole-image steps.
PelImage ChainBlend(const PelImage& image, const PelImage& other, float opacity) {
  PelImage d;
  d = image * 2.0f;
  d += other;
  d -= 1.0f;
  d *= opacity;
  PelImage t;
  t = other * (1.0f - opacity);
  d += t;
  return d;
}

TEST(OverlayBlend, EqualsStepChainInPlaceAndAtAnyThreadCount) {
  PelImage A(203, 120, 3), B(203, 120, 3);
  FillRandom(A, 1);
  FillRandom(B, 2);
  const PelImage expect = ChainOverlay(A, B);
  peltest::ForThreadCounts({1, 8}, [&](int threads) {
    PelImage fresh;
    fresh.OverlayBlend(A, B);
    EXPECT_TRUE(SameImage(fresh, expect)) << threads;
    PelImage intoA = Clone(A);
    intoA.OverlayBlend(intoA, B);
    EXPECT_TRUE(SameImage(intoA, expect)) << threads;
    PelImage intoB = Clone(B);
    intoB.OverlayBlend(A, intoB);
    EXPECT_TRUE(SameImage(intoB, expect)) << threads;
  });
}

TEST(OverlayBlend, LargePlanesStreamedOutGiveTheSamePixels) {
  // Planes beyond the caches are written past them; rows start off a vector boundary in
  // a view one column in.
  PelImage A(2901, 2900, 1), B(2901, 2900, 1);
  FillRandom(A, 21);
  FillRandom(B, 22);
  PelImage d;
  d.OverlayBlend(A, B);
  PelImage big(2902, 2900, 1);
  PelImage view = big.ROI(1, 0, 2901, 2900);
  view.OverlayBlend(A, B);
  for (const PelRect& r : {PelRect{0, 0, 40, 9}, PelRect{2850, 2890, 51, 10}, PelRect{1203, 1500, 37, 5}}) {
    const PelImage a = A.ROI(r), b = B.ROI(r), dv = d.ROI(r), vv = view.ROI(r);
    const PelImage expect = ChainOverlay(a, b);
    EXPECT_TRUE(SamePlane(dv, 0, expect, 0)) << r.x << "," << r.y;
    EXPECT_TRUE(SamePlane(vv, 0, expect, 0)) << r.x << "," << r.y;
  }
}

TEST(OverlayBlend, OnePlaneBaseServesEveryPlane) {
  PelImage A(37, 21, 1), B(37, 21, 3);
  FillRandom(A, 3);
  FillRandom(B, 4);
  PelImage d(37, 21, 3);
  d.OverlayBlend(A, B);
  for (int p = 0; p < 3; ++p) {
    PelImage bp = B.Plane(p);
    const PelImage one = ChainOverlay(A, bp);
    EXPECT_TRUE(SamePlane(d, p, one, 0)) << p;
  }
}

TEST(OverlayBlend, EdgeValuesOfTheBase) {
  PelImage A(64, 3, 1), B(64, 3, 1);
  for (int x = 0; x < 64; ++x) {
    const float b = x / 63.0f;
    A.At(0, x, 0) = 0.5f;
    A.At(0, x, 1) = 0.0f;
    A.At(0, x, 2) = 1.0f;
    for (int y = 0; y < 3; ++y) B.At(0, x, y) = b;
  }
  PelImage d;
  d.OverlayBlend(A, B);
  for (int x = 0; x < 64; ++x) {
    const float b = B.At(0, x, 0);
    if (b >= 0.5f) {
      EXPECT_EQ(d.At(0, x, 0), b);
    } else {
      EXPECT_NEAR(d.At(0, x, 0), b, 3e-8);
    }
    EXPECT_EQ(d.At(0, x, 1), 0.0f);
    EXPECT_EQ(d.At(0, x, 2), 1.0f);
  }
}

TEST(OverlayBlendRecord, EqualsDirectMethodAlsoIntoItsOperands) {
  PelImage A(45, 30, 3), B(45, 30, 3);
  FillRandom(A, 5);
  FillRandom(B, 6);
  PelImage direct;
  direct.OverlayBlend(A, B);
  PelImage fresh;
  fresh = A.OverlayBlend_R(B);
  EXPECT_TRUE(SameImage(fresh, direct));
  // x = x.OverlayBlend_R(y) and y = x.OverlayBlend_R(y): each pixel read before written.
  PelImage x = Clone(A);
  x = x.OverlayBlend_R(B);
  EXPECT_TRUE(SameImage(x, direct));
  PelImage y = Clone(B);
  y = A.OverlayBlend_R(y);
  EXPECT_TRUE(SameImage(y, direct));
}

// The kernel's overlay per pixel, written plainly.
float KernelOverlay(float a, float b) {
  const float m = a < 0.5f ? 1.0f : 0.0f;
  return ((b * a) * 2.0f) * m + (1.0f - m) * (1.0f - ((1.0f - a) * (1.0f - b)) * 2.0f);
}

TEST(OverlayBlendSSE, PlaneZeroOnlyAndViewsWithOtherSteps) {
  PelImage A(50, 20, 3), B(50, 20, 3);
  FillRandom(A, 7);
  FillRandom(B, 8);
  PelImage d(50, 20, 3);
  FillRandom(d, 9);
  const PelImage before = Clone(d);
  d.OverlayBlendSSE(A, B);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(d.At(0, x, y), KernelOverlay(A.At(0, x, y), B.At(0, x, y)));
  EXPECT_TRUE(SamePlane(d, 1, before, 1));
  EXPECT_TRUE(SamePlane(d, 2, before, 2));
  PelImage e;
  e.OverlayBlendSSE(A, B);
  EXPECT_EQ(e.nPlanes, 3);
  EXPECT_TRUE(SamePlane(e, 0, d, 0));

  // Operands that are views of wider images (other steps), and a destination view whose
  // first column is not on a 16-byte boundary: the same pixels.
  PelImage wideA(300, 40, 1), wideB(130, 30, 1), wideD(77, 25, 1);
  FillRandom(wideA, 10);
  FillRandom(wideB, 11);
  PelImage va = wideA.ROI(3, 5, 50, 20), vb = wideB.ROI(1, 2, 50, 20), vd = wideD.ROI(1, 1, 50, 20);
  vd.OverlayBlendSSE(va, vb);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 50; ++x)
      ASSERT_EQ(vd.At(0, x, y), KernelOverlay(va.At(0, x, y), vb.At(0, x, y))) << x << "," << y;
  // In place on either operand.
  PelImage inA = Clone(A);
  inA.OverlayBlendSSE(inA, B);
  EXPECT_TRUE(SamePlane(inA, 0, d, 0));
}

// The row kernel stores groups of four: a destination view whose rows start on a 16-byte
// boundary but whose width is not a multiple of four would have up to three floats of
// its parent written past each row. Only the view's own pixels change.
TEST(OverlayBlendSSE, AlignedViewOfUnevenWidthWritesOnlyItsOwnPixels) {
  for (int w : {1, 5, 6, 7, 13}) {
    PelImage parent(24, 9, 2);
    FillRandom(parent, 21);
    const PelImage before = Clone(parent);
    // Operands with the view's row step, so that the kernel is what would run.
    PelImage wideA(24, 5, 1), wideB(24, 5, 1);
    FillRandom(wideA, 22);
    FillRandom(wideB, 23);
    const PelImage A = wideA.ROI(0, 0, w, 5), B = wideB.ROI(0, 0, w, 5);
    PelImage view = parent.ROI(4, 2, w, 5);
    view.OverlayBlendSSE(A, B);
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 24; ++x) {
          const bool inside = p == 0 && x >= 4 && x < 4 + w && y >= 2 && y < 7;
          const float want = inside ? KernelOverlay(A.At(0, x - 4, y - 2), B.At(0, x - 4, y - 2))
                                    : before.At(p, x, y);
          ASSERT_EQ(parent.At(p, x, y), want) << "width " << w << " plane " << p << " at " << x << "," << y;
        }
  }
}

// Operands smaller than the destination would be read past their planes: refused before
// anything is shaped or written, for every blend and both records.
TEST(Blends, OperandsSmallerThanTheDestinationAreRefused) {
  PelImage A(40, 30, 3), B(40, 30, 3), smallB(20, 15, 3), lowB(40, 15, 3), smallA(20, 15, 3);
  FillRandom(A, 24);
  FillRandom(B, 25);
  FillRandom(smallB, 26);
  FillRandom(lowB, 27);
  FillRandom(smallA, 28);
  struct Call {
    const char* name;
    std::function<void(PelImage&, const PelImage&, const PelImage&)> run;
  };
  const Call calls[] = {
      {"OverlayBlend", [](PelImage& d, const PelImage& a, const PelImage& b) { d.OverlayBlend(a, b); }},
      {"OverlayBlendSSE", [](PelImage& d, const PelImage& a, const PelImage& b) { d.OverlayBlendSSE(a, b); }},
      {"OverlayBlend_R", [](PelImage& d, const PelImage& a, const PelImage& b) { d = a.OverlayBlend_R(b); }},
      {"Blend_R", [](PelImage& d, const PelImage& a, const PelImage& b) { d = a.Blend_R(b, 0.4f); }},
  };
  for (const Call& c : calls) {
    for (const PelImage* b : {&smallB, &lowB}) {
      PelImage empty;
      EXPECT_THROW(c.run(empty, A, *b), PEL_ARGUMENT_ERROR) << c.name;
      EXPECT_EQ(empty.nPlanes, 0) << c.name;
      PelImage d(40, 30, 3);
      FillRandom(d, 29);
      const PelImage before = Clone(d);
      EXPECT_THROW(c.run(d, A, *b), PEL_ARGUMENT_ERROR) << c.name;
      EXPECT_TRUE(SameImage(d, before)) << c.name;
    }
    // A destination with planes larger than the base, the blend layer as large.
    PelImage d(40, 30, 3);
    FillRandom(d, 30);
    const PelImage before = Clone(d);
    EXPECT_THROW(c.run(d, smallA, B), PEL_ARGUMENT_ERROR) << c.name;
    EXPECT_TRUE(SameImage(d, before)) << c.name;
  }
  // Larger operands are read over the destination's size, as before.
  PelImage d(20, 15, 3), want(20, 15, 3);
  d.OverlayBlend(A, B);
  PelImage a = Clone(A.ROI(0, 0, 20, 15)), b = Clone(B.ROI(0, 0, 20, 15));
  want.OverlayBlend(a, b);
  EXPECT_TRUE(SameImage(d, want));
}

TEST(AlphaCombine, EndsPlaneZeroAndEmptyImages) {
  PelImage A(33, 9, 2), B(33, 9, 2);
  FillRandom(A, 12);
  FillRandom(B, 13);
  PelImage d(33, 9, 2);
  FillRandom(d, 14);
  const PelImage before = Clone(d);
  d.AlphaCombine(A, B, 1.0f);
  EXPECT_TRUE(SamePlane(d, 0, A, 0));
  EXPECT_TRUE(SamePlane(d, 1, before, 1));
  d.AlphaCombine(A, B, 0.0f);
  EXPECT_TRUE(SamePlane(d, 0, B, 0));
  PelImage self = Clone(A);
  self.AlphaCombine(B, 0.25f);
  for (int x = 0; x < 33; ++x)
    EXPECT_NEAR(self.At(0, x, 4), 0.25f * A.At(0, x, 4) + 0.75f * B.At(0, x, 4), 1e-6);
  // Without planes there is nothing to write: no pixel is read or written.
  PelImage empty;
  empty.AlphaCombine(A, B, 0.5f);
  empty.AlphaCombine(B, 0.5f);
  EXPECT_EQ(empty.nPlanes, 0);
  PelImage keep = Clone(d);
  d.AlphaCombine(empty, B, 0.5f);
  d.AlphaCombine(empty, 0.5f);
  EXPECT_TRUE(SameImage(d, keep));
}

TEST(BlendRecord, EqualsStepChainAndEnds) {
  PelImage img(70, 400, 3), other(70, 400, 3);
  FillRandom(img, 15);
  FillRandom(other, 16);
  for (float opacity : {0.0f, 0.3f, 1.0f, 1.7f}) {
    const PelImage expect = ChainBlend(img, other, opacity);
    peltest::ForThreadCounts({1, 8}, [&](int) {
      PelImage fresh;
      fresh = img.Blend_R(other, opacity);
      EXPECT_TRUE(SameImage(fresh, expect)) << opacity;
      PelImage self = Clone(img);
      self = self.Blend_R(other, opacity);
      EXPECT_TRUE(SameImage(self, expect)) << opacity;
      PelImage base = Clone(other);
      base = img.Blend_R(base, opacity);
      EXPECT_TRUE(SameImage(base, expect)) << opacity;
    });
  }
  PelImage zero;
  zero = img.Blend_R(other, 0.0f);
  EXPECT_TRUE(SameImage(zero, other));
  PelImage ones(5, 4, 1), full;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) ones.At(0, x, y) = 1.0f;
  full = ones.Blend_R(ones, 1.0f);
  EXPECT_EQ(full.At(0, 4, 3), 2.0f);
}

TEST(MorphRecords, EvaluateTheMorphology) {
  PelImage src(40, 31, 2);
  FillRandom(src, 17);
  std::vector<unsigned char> mask(25, 1);
  mask[3] = 0;
  PelImage dil, ero, expectDil, expectEro;
  dil = src.Dilate_R(mask.data(), 5);
  ero = src.Erode_R(mask.data(), 5);
  expectDil.Dilate(src, mask.data(), 5, true);
  expectEro.Erode(src, mask.data(), 5, true);
  EXPECT_TRUE(SameImage(dil, expectDil));
  EXPECT_TRUE(SameImage(ero, expectEro));
  // Not an empty result: the dilation is above the source somewhere.
  bool raised = false;
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 40; ++x) raised |= dil.At(0, x, y) > src.At(0, x, y);
  EXPECT_TRUE(raised);
}

TEST(Blends, TinySidesAndEmptyOperands) {
  for (int w = 1; w <= 3; ++w)
    for (int h = 1; h <= 3; ++h) {
      PelImage A(w, h, 3), B(w, h, 3);
      FillRandom(A, unsigned(w * 10 + h));
      FillRandom(B, unsigned(w * 10 + h + 100));
      PelImage o, s, r, l;
      o.OverlayBlend(A, B);
      EXPECT_TRUE(SameImage(o, ChainOverlay(A, B)));
      s.OverlayBlendSSE(A, B);
      EXPECT_EQ(s.At(0, w - 1, h - 1), KernelOverlay(A.At(0, w - 1, h - 1), B.At(0, w - 1, h - 1)));
      r = A.OverlayBlend_R(B);
      EXPECT_TRUE(SameImage(r, o));
      l = A.Blend_R(B, 0.4f);
      EXPECT_TRUE(SameImage(l, ChainBlend(A, B, 0.4f)));
    }
  PelImage empty, d;
  d.OverlayBlend(empty, empty);
  d.OverlayBlendSSE(empty, empty);
  d = empty.OverlayBlend_R(empty);
  d = empty.Blend_R(empty, 0.5f);
  EXPECT_EQ(d.nPlanes, 0);
}

}  // namespace
