/*
 * Tests ApplyTonalMask, which blends B into A through a per-pixel mask built from A's luminance
 * and three weights for shadows, midtones and highlights. ChainTonalMask rebuilds the same result
 * from whole-plane arithmetic, so the fused method can be compared with it bit for bit. The other
 * tests cover a table of masks on flat grey, all-zero weights, plane counts other than 1 and 3, a
 * destination that is also an operand, one against eight threads, and operands of different sizes.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/PelImage.h"
#include "support/image_test.h"
#include "support/pel_test.h"

namespace {

using peltest::Fill;
using peltest::SameImage;

// The generator is seeded, so each call with the same seed and shape gives the same image; the
// expected results depend on that.
void FillRandom(PelImage& img, unsigned seed, float lo = 0.0f, float hi = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(lo, hi);
  for (int p = 0; p < img.nPlanes; ++p)
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) img.At(p, x, y) = u(rng);
}

// The tonal mask as a chain of whole-plane library steps, one step at a time, into a
// fresh destination. The mask goes into every further plane of the destination (for a
// three-plane A, planes 1 and 2).
PelImage ChainTonalMask(const PelImage& a, const PelImage& b, float ws, float wm, float wh) {
  PelImage copyB;
  copyB = b;
  PelImage d(a.width, a.height, a.nPlanes);
  PelImage lum;
  // For three planes the luminance is 0.299, 0.587 and 0.114 times planes 0, 1 and 2. For any
  // other plane count A itself stands in, and the plane-0 view below keeps only its first plane.
  if (a.nPlanes == 3) {
    lum = a.Plane(0) * 0.299f;
    PelImage t1 = a.Plane(1) * 0.587f;
    lum += t1;
    PelImage t2 = a.Plane(2) * 0.114f;
    lum += t2;
  } else {
    lum = a;
  }
  PelImage d0 = d.Plane(0);
  // Shadow ramp: d0 = max(1 - 2l, 0). Highlight ramp: h = max(2l - 1, 0). Both start from 2l, and
  // Threshold_LT replaces negatives with 0.
  d0 = lum * 2.0f;
  PelImage h;
  h = d0;
  d0 *= -1.0f;
  d0 += 1.0f;
  d0.Threshold_LT(d0, 0.0f);
  h -= 1.0f;
  h.Threshold_LT(h, 0.0f);
  // The midtone term is (1 - d0 - h) * wm. For l = 0.25 with weights 1, 0, 0: d0 = 0.5, h = 0, mid
  // = 0, so the mask is 0.5.
  PelImage mid = d0 + h;
  mid -= 1.0f;
  mid *= -wm;
  d0 = d0 * ws;
  PelImage hw = h * wh;
  d0 += hw;
  d0 += mid;
  // The mask ws*d0 + wh*h + mid is clamped to [0, 1]. For l = 1.5 with midtone weight 1: d0 = 0, h
  // = 2, mid = -1, and the clamp gives 0.
  d0.Threshold(0.0f, 0.0f, 1.0f, 1.0f);
  // Each further plane gets a copy of the plane-0 mask, so every plane blends by the same amount.
  for (int c = 1; c < d.nPlanes; ++c) {
    PelImage dc = d.Plane(c);
    dc = d0;
  }
  // Result = mask*B + (1 - mask)*A, worked per plane through k = (1 - d)*A.
  PelImage k = d * -1.0f;
  k += 1.0f;
  k *= a;
  d *= copyB;
  d += k;
  return d;
}

// One-plane images: the mask for each grey level and weight triple, and the blend.
TEST(ApplyTonalMask, MaskTable) {
  const struct { float a, shadow, midtone, highlight, mask; } cases[] = {
      {0.0f, 1, 0, 0, 1.0f},     {1.0f, 0, 0, 1, 1.0f},       {0.5f, 0, 1, 0, 1.0f},
      {0.5f, 1, 0, 1, 0.0f},     {0.3f, 0, 0, 0, 0.0f},       {0.25f, 1, 0, 0, 0.5f},
      {0.75f, 0, 0, 1, 0.5f},    {0.25f, 0, 1, 0, 0.5f},      {0.75f, 0, 1, 0, 0.5f},
      {0.0f, 0, 1, 0, 0.0f},     {0.25f, 2, 2, 2, 1.0f},      {0.25f, -1, -1, 0, 0.0f},
      {0.75f, 0.5f, 0.5f, 0.5f, 0.5f},                         {1.5f, 0, 1, 0, 0.0f},
  };
  // Each case is a flat grey A with B at 0.125. For example, A = 0.25 with mask 0.5 expects
  // 0.5*0.125 + 0.5*0.25 = 0.1875 at every pixel.
  for (const auto& c : cases) {
    PelImage a(11, 3, 1), b(11, 3, 1);
    Fill(a, c.a);
    Fill(b, 0.125f);
    PelImage out;
    out.ApplyTonalMask(a, b, c.shadow, c.midtone, c.highlight);
    const float expected = c.mask * 0.125f + (1.0f - c.mask) * c.a;
    ASSERT_EQ(out.nPlanes, 1);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 11; ++x)
        EXPECT_EQ(out.At(0, x, y), expected)
            << "A " << c.a << " weights " << c.shadow << " " << c.midtone << " " << c.highlight;
  }
}

TEST(ApplyTonalMask, SameBitsAsTheChainOfPlaneSteps) {
  const struct { int w, aPlanes, bPlanes; float ws, wm, wh; } cases[] = {
      {17, 1, 1, 0.8f, 0.3f, 0.6f}, {33, 3, 3, 1.0f, 0.5f, 0.25f}, {9, 3, 1, 0.4f, 1.3f, -0.2f},
      {1, 3, 3, 2.0f, -1.0f, 0.7f}, {16, 1, 1, 0.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    PelImage a(c.w, 7, c.aPlanes), b(c.w, 7, c.bPlanes);
    // A is drawn from -0.1 to 1.1, so luminance falls outside both ramps and the final clamp to
    // [0, 1] takes part.
    FillRandom(a, unsigned(c.w), -0.1f, 1.1f);
    FillRandom(b, unsigned(c.w + 100));
    PelImage out;
    out.ApplyTonalMask(a, b, c.ws, c.wm, c.wh);
    EXPECT_TRUE(SameImage(out, ChainTonalMask(a, b, c.ws, c.wm, c.wh)))
        << c.w << " " << c.aPlanes << " " << c.bPlanes;
  }
}

// Zero weights make every mask value 0, so the blend must return A unchanged, bit for bit.
TEST(ApplyTonalMask, AllZeroWeightsLeaveA) {
  PelImage a(13, 6, 3), b(13, 6, 3);
  FillRandom(a, 1);
  FillRandom(b, 2);
  PelImage out;
  out.ApplyTonalMask(a, b, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(SameImage(out, a));
}

// With a plane count other than 1 or 3 every plane still carries the mask (taken from
// plane 0), instead of values the destination happened to hold.
TEST(ApplyTonalMask, EveryPlaneCarriesTheMaskForOtherPlaneCounts) {
  for (int planes : {2, 4}) {
    PelImage a(10, 5, planes), b(10, 5, planes);
    FillRandom(a, 3u + unsigned(planes));
    FillRandom(b, 4u + unsigned(planes));
    // The destination already has the right shape and holds 7s, so any plane the method left
    // unwritten would show up as a mismatch.
    PelImage dirty(10, 5, planes);
    Fill(dirty, 7.0f);
    dirty.ApplyTonalMask(a, b, 0.9f, 0.4f, 0.7f);
    EXPECT_TRUE(SameImage(dirty, ChainTonalMask(a, b, 0.9f, 0.4f, 0.7f))) << planes;
  }
}

// One call writes into B's storage and another into A's. Both must match a separate destination,
// so reading an operand must not be spoiled by writing the output.
TEST(ApplyTonalMask, InPlaceOnEitherOperandEqualsSeparateDestination) {
  PelImage a(21, 9, 3), b(21, 9, 3);
  FillRandom(a, 5);
  FillRandom(b, 6);
  PelImage separate;
  separate.ApplyTonalMask(a, b, 0.7f, 0.2f, 0.9f);
  PelImage intoB;
  intoB = b;
  intoB.ApplyTonalMask(a, intoB, 0.7f, 0.2f, 0.9f);
  EXPECT_TRUE(SameImage(intoB, separate));
  PelImage intoA;
  intoA = a;
  intoA.ApplyTonalMask(intoA, b, 0.7f, 0.2f, 0.9f);
  EXPECT_TRUE(SameImage(intoA, separate));
}

TEST(ApplyTonalMask, SameBitsForOneAndEightThreads) {
  PelImage a(300, 140, 3), b(300, 140, 3);
  FillRandom(a, 7);
  FillRandom(b, 8);
  std::vector<PelImage> outs(2);
  int i = 0;
  // i advances on each run, so outs[0] comes from the one-thread run and outs[1] from the
  // eight-thread run.
  peltest::ForThreadCounts({1, 8}, [&](int) { outs[i++].ApplyTonalMask(a, b, 0.6f, 0.3f, 0.8f); });
  EXPECT_TRUE(SameImage(outs[0], outs[1]));
}

TEST(ApplyTonalMask, RefusesOperandsOfAnotherSize) {
  // A has 6 rows, B 7 and d 5. Each call below mismatches in height only.
  PelImage a(8, 6, 3), b(8, 7, 3), d(8, 5, 3);
  FillRandom(a, 9);
  FillRandom(b, 10);
  Fill(d, 2.0f);
  PelImage fresh;
  EXPECT_THROW(fresh.ApplyTonalMask(a, b, 1.0f, 1.0f, 1.0f), PEL_ARGUMENT_ERROR);
  // The throw happens before the empty destination is shaped.
  EXPECT_EQ(fresh.nPlanes, 0);
  EXPECT_THROW(d.ApplyTonalMask(a, a, 1.0f, 1.0f, 1.0f), PEL_ARGUMENT_ERROR);
  // d has the wrong size for A. It is refused and its contents stay untouched.
  EXPECT_EQ(d.At(0, 0, 0), 2.0f);
}

}  // namespace
