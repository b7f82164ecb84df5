// Row kernels of the black-and-white effect: curve compensation, toning, tint merge.
#include "effect/BWKernels.h"

#include "image/kernel_frame.h"

using pel::Load4;
using pel::Splat;
using pel::StoreAligned4;
using pel::v4f;

void ApplyCurveCompSsePel(float* dst, const float* src, int rows, int columns, int stride) {
  // a + (1 - a) is exactly 1 in single precision, so 0 and 1 are kept.
  const float aScalar = 173.0f / 255.0f;
  const v4f a = Splat(aScalar);
  const v4f oneMinusA = Splat(1.0f - aScalar);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t o) {
    const v4f x = Load4(src + o);
    StoreAligned4(dst + o, (a * x) + ((x * x) * oneMinusA));
  });
}

void ApplyTintStyleSsePel(float* outR, float* outG, float* outB, const float* grey, int rows,
                          int columns, int stride, const float* tint1, const float* tint2) {
  const float r2 = tint2[0], g2 = tint2[1], b2 = tint2[2];
  const v4f cg2 = Splat(((r2 + b2) * -0.25f) + (g2 * 0.5f));
  const v4f co2 = Splat((-0.5f * b2) + (r2 * 0.5f));
  const v4f k0 = Splat(tint1[0]), k1 = Splat(tint1[1]), k2 = Splat(tint1[2]);
  const v4f one = Splat(1.0f), half = Splat(0.5f), quarter = Splat(0.25f);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t o) {
    const v4f x = Load4(grey + o);
    const v4f q = x * (one - x);
    const v4f s = x * x;
    const v4f cR = (k0 * q) + s;
    const v4f cG = (k1 * q) + s;
    const v4f cB = (k2 * q) + s;
    const v4f y = ((quarter * cR) + (half * cG)) + (quarter * cB);
    const v4f tR = co2 + (y - cg2);
    const v4f tG = y + cg2;
    const v4f tB = (y - cg2) - co2;
    // Every input of the group is loaded above, so an output may be the grey plane.
    StoreAligned4(outR + o, (((tR * half) * cR) + cR) - (cR * (half * cR)));
    StoreAligned4(outG + o, (((tG * half) * cG) + cG) - (cG * (half * cG)));
    StoreAligned4(outB + o, (((tB * half) * cB) + cB) - (cB * (half * cB)));
  });
}

void MergeTintImageSsePel(float* outR, float* outG, float* outB, const float* grey,
                          const float* t0, const float* t1, const float* t2, int rows,
                          int columns, int stride) {
  const v4f half = Splat(0.5f), quarter = Splat(0.25f), minusQuarter = Splat(-0.25f);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t o) {
    const v4f l = Load4(grey + o);
    const v4f c0 = Load4(t0 + o);
    const v4f c1 = Load4(t1 + o);
    const v4f c2 = Load4(t2 + o);
    const v4f cg = ((minusQuarter * c0) + (half * c1)) - (quarter * c2);
    const v4f co = (half * c0) - (half * c2);
    const v4f halfL = half * l;
    StoreAligned4(outR + o, (half * (co + (l - cg))) + halfL);
    StoreAligned4(outG + o, (half * (l + cg)) + halfL);
    StoreAligned4(outB + o, halfL + (half * ((l - cg) - co)));
  });
}
