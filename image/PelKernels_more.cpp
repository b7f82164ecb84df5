// The further row kernels: tonal mask, the two unsharp masks, linear burn and dodge,
// luma out and back in. All on the row-kernel frame (image/kernel_frame.h).
#include "image/PelKernels.h"

#include "image/kernel_frame.h"

using pel::Load4;
using pel::Select;
using pel::Splat;
using pel::StoreAligned4;
using pel::v4f;

namespace {

// min(x, bound) and max(x, bound) with the bound kept where x is NaN (the comparison
// with NaN is false).
inline v4f MinOr(v4f x, v4f bound) { return Select(x < bound, x, bound); }
inline v4f MaxOr(v4f x, v4f bound) { return Select(x > bound, x, bound); }

// x limited to [lo, hi] as max(min(x, hi), lo): NaN becomes hi.
inline v4f Limit(v4f x, v4f lo, v4f hi) { return MaxOr(MinOr(x, hi), lo); }

// The sharpening step shared by both unsharp masks: d = P - (1 - Q).
inline v4f UnsharpDelta(v4f b, v4f a, v4f zero, v4f one) {
  const v4f p = Limit(b - a, zero, one);
  const v4f q = Limit((one - a) + b, zero, one);
  return p - (one - q);
}

}  // namespace

void ApplyTonalMaskPel(float* dst, const float* f, const float* o, int rows, int columns,
                       int stride, float s, float m, float h) {
  const v4f zero = Splat(0.0f), one = Splat(1.0f), two = Splat(2.0f);
  const v4f vs = Splat(s), vm = Splat(m), vh = Splat(h);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
    const v4f F = Load4(f + i), O = Load4(o + i);
    const v4f t = one - two * F;
    const v4f G = MaxOr(t, zero);
    const v4f H = MaxOr(-t, zero);
    const v4f mask = Limit(G * vs + ((one - (G + H)) * vm + H * vh), zero, one);
    StoreAligned4(dst + i, O * mask + F * (one - mask));
  });
}

void ApplyUnsharpMaskPel(float* dst, const float* b, const float* a, int rows, int columns,
                         int stride, float k) {
  const v4f zero = Splat(0.0f), one = Splat(1.0f), vk = Splat(k);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
    const v4f B = Load4(b + i), A = Load4(a + i);
    StoreAligned4(dst + i, Limit(B + UnsharpDelta(B, A, zero, one) * vk, zero, one));
  });
}

void BlendModeLinearBurnPel(float* dst, const float* a, const float* b, int rows, int columns,
                            int stride) {
  const v4f zero = Splat(0.0f), one = Splat(1.0f);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
    StoreAligned4(dst + i, Limit((Load4(a + i) + Load4(b + i)) - one, zero, one));
  });
}

void BlendModeLinearDodgePel(float* dst, const float* a, const float* b, int rows, int columns,
                             int stride) {
  const v4f zero = Splat(0.0f), one = Splat(1.0f);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
    StoreAligned4(dst + i, Limit(Load4(a + i) + Load4(b + i), zero, one));
  });
}

void ExtractYChannelPel(float* dst, const float* r, const float* g, const float* b, int rows,
                        int columns, int stride) {
  const v4f quarter = Splat(0.25f), half = Splat(0.5f);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
    StoreAligned4(dst + i, (Load4(r + i) * quarter + Load4(g + i) * half) + Load4(b + i) * quarter);
  });
}

void SetYChannelOutputPel(float* r, float* g, float* b, const float* y0, const float* y1,
                          int rows, int columns, int stride, float k) {
  const v4f vk = Splat(k);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
    // d first: the luma planes may be any of the three colour planes.
    const v4f d = (Load4(y1 + i) - Load4(y0 + i)) * vk;
    StoreAligned4(r + i, Load4(r + i) + d);
    StoreAligned4(g + i, Load4(g + i) + d);
    StoreAligned4(b + i, d + Load4(b + i));
  });
}

void ApplyUnsharpMaskPhotoshopPel(float* dst, const float* b, const float* a, int rows,
                                  int columns, int stride, float k, float t) {
  const v4f zero = Splat(0.0f), one = Splat(1.0f), vk = Splat(k);
  const v4f above = Splat(t), below = Splat(-t);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
    const v4f B = Load4(b + i), A = Load4(a + i);
    const v4f D = B - A;
    const v4f sharp = Limit(B + UnsharpDelta(B, A, zero, one) * vk, zero, one);
    StoreAligned4(dst + i, Select((above < D) | (D < below), sharp, B));
  });
}
