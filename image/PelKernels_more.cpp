// The further row kernels: tonal mask, the two unsharp masks, linear burn and dodge,
// luma out and back in. All on the row-kernel frame (image/kernel_frame.h).
//
// Each formula is written once for any lane count; a row runs in groups of eight lanes
// (compiled for the widest instruction set at hand) and finishes with groups of four.
// The formulas are element-wise IEEE operations, so every element gets the same bits
// as in the frame's four-lane groups.
#include <cstring>

#include "image/PelKernels.h"
#include "image/kernel_frame.h"

namespace {

using pel::lanes::Broadcast;
using pel::lanes::Choose;

// min(x, bound) and max(x, bound) with the bound kept where x is NaN (the comparison
// with NaN is false).
template <class V>
PEL_LANE_INLINE V MinOr(V x, V bound) {
  return Choose(x < bound, x, bound);
}
template <class V>
PEL_LANE_INLINE V MaxOr(V x, V bound) {
  return Choose(x > bound, x, bound);
}

// x limited to [0, 1] as max(min(x, 1), 0): NaN becomes 1.
template <class V>
PEL_LANE_INLINE V Unit(V x) {
  return MaxOr(MinOr(x, Broadcast<V>(1.0f)), Broadcast<V>(0.0f));
}

// The sharpening step of both unsharp masks: d = P - (1 - Q).
template <class V>
PEL_LANE_INLINE V UnsharpDelta(V b, V a) {
  const V one = Broadcast<V>(1.0f);
  const V p = Unit(b - a);
  const V q = Unit((one - a) + b);
  return p - (one - q);
}

struct TonalMask {
  float s, m, h;
  template <class V>
  PEL_LANE_INLINE V operator()(V F, V O) const {
    const V zero = Broadcast<V>(0.0f), one = Broadcast<V>(1.0f);
    const V t = one - Broadcast<V>(2.0f) * F;
    const V G = MaxOr(t, zero);
    const V H = MaxOr(-t, zero);
    const V mask = Unit(G * Broadcast<V>(s) + ((one - (G + H)) * Broadcast<V>(m) + H * Broadcast<V>(h)));
    return O * mask + F * (one - mask);
  }
};

struct Unsharp {
  float k;
  template <class V>
  PEL_LANE_INLINE V operator()(V B, V A) const {
    return Unit(B + UnsharpDelta(B, A) * Broadcast<V>(k));
  }
};

struct UnsharpThreshold {
  float k, t, minusT;  // -t formed once, before the rows are divided
  template <class V>
  PEL_LANE_INLINE V operator()(V B, V A) const {
    const V D = B - A;
    const V sharp = Unit(B + UnsharpDelta(B, A) * Broadcast<V>(k));
    return Choose((Broadcast<V>(t) < D) | (D < Broadcast<V>(minusT)), sharp, B);
  }
};

struct LinearBurn {
  template <class V>
  PEL_LANE_INLINE V operator()(V a, V b) const {
    return Unit((a + b) - Broadcast<V>(1.0f));
  }
};

struct LinearDodge {
  template <class V>
  PEL_LANE_INLINE V operator()(V a, V b) const {
    return Unit(a + b);
  }
};

constexpr int kWide = 8;
typedef pel::lanes::Vec<kWide>::F Wide;

PEL_LANE_INLINE Wide LoadWide(const float* p) {
  Wide v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
PEL_LANE_INLINE void StoreWide(float* p, Wide v) { std::memcpy(p, &v, sizeof v); }

// dst = f(a, b) over one row of reach floats (a multiple of four). f is taken by value
// so that its numbers stay in registers (a store through d could alias a reference).
template <class Formula>
PEL_LANE_INLINE void Row2(float* d, const float* a, const float* b, std::ptrdiff_t reach,
                          const Formula f) {
  std::ptrdiff_t c = 0;
  for (; c + kWide <= reach; c += kWide) StoreWide(d + c, f(LoadWide(a + c), LoadWide(b + c)));
  for (; c < reach; c += 4) pel::StoreAligned4(d + c, f(pel::Load4(a + c), pel::Load4(b + c)));
}

PEL_LANE_CLONES(void, TonalMaskRow,
                (float* d, const float* f, const float* o, std::ptrdiff_t reach, TonalMask k),
                (d, f, o, reach, k)) {
  Row2(d, f, o, reach, k);
}
PEL_LANE_CLONES(void, UnsharpRow,
                (float* d, const float* b, const float* a, std::ptrdiff_t reach, Unsharp k),
                (d, b, a, reach, k)) {
  Row2(d, b, a, reach, k);
}
PEL_LANE_CLONES(void, UnsharpThresholdRow,
                (float* d, const float* b, const float* a, std::ptrdiff_t reach,
                 UnsharpThreshold k),
                (d, b, a, reach, k)) {
  Row2(d, b, a, reach, k);
}
PEL_LANE_CLONES(void, LinearBurnRow,
                (float* d, const float* a, const float* b, std::ptrdiff_t reach),
                (d, a, b, reach)) {
  Row2(d, a, b, reach, LinearBurn());
}
PEL_LANE_CLONES(void, LinearDodgeRow,
                (float* d, const float* a, const float* b, std::ptrdiff_t reach),
                (d, a, b, reach)) {
  Row2(d, a, b, reach, LinearDodge());
}

template <class V>
PEL_LANE_INLINE V Luma(V r, V g, V b) {
  const V quarter = Broadcast<V>(0.25f);
  return (r * quarter + g * Broadcast<V>(0.5f)) + b * quarter;
}

PEL_LANE_CLONES(void, LumaRow,
                (float* d, const float* r, const float* g, const float* b, std::ptrdiff_t reach),
                (d, r, g, b, reach)) {
  std::ptrdiff_t c = 0;
  for (; c + kWide <= reach; c += kWide) StoreWide(d + c, Luma(LoadWide(r + c), LoadWide(g + c), LoadWide(b + c)));
  for (; c < reach; c += 4)
    pel::StoreAligned4(d + c, Luma(pel::Load4(r + c), pel::Load4(g + c), pel::Load4(b + c)));
}

// d first: the luma planes may be any of the three colour planes.
PEL_LANE_CLONES(void, SetLumaRow,
                (float* r, float* g, float* b, const float* y0, const float* y1,
                 std::ptrdiff_t reach, float k),
                (r, g, b, y0, y1, reach, k)) {
  std::ptrdiff_t c = 0;
  for (; c + kWide <= reach; c += kWide) {
    const Wide d = (LoadWide(y1 + c) - LoadWide(y0 + c)) * Broadcast<Wide>(k);
    StoreWide(r + c, LoadWide(r + c) + d);
    StoreWide(g + c, LoadWide(g + c) + d);
    StoreWide(b + c, d + LoadWide(b + c));
  }
  for (; c < reach; c += 4) {
    const pel::v4f d = (pel::Load4(y1 + c) - pel::Load4(y0 + c)) * pel::Splat(k);
    pel::StoreAligned4(r + c, pel::Load4(r + c) + d);
    pel::StoreAligned4(g + c, pel::Load4(g + c) + d);
    pel::StoreAligned4(b + c, d + pel::Load4(b + c));
  }
}

}  // namespace

void ApplyTonalMaskPel(float* dst, const float* f, const float* o, int rows, int columns,
                       int stride, float s, float m, float h) {
  const TonalMask k{s, m, h};
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    TonalMaskRow(dst + base, f + base, o + base, reach, k);
  });
}

void ApplyUnsharpMaskPel(float* dst, const float* b, const float* a, int rows, int columns,
                         int stride, float k) {
  const Unsharp u{k};
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    UnsharpRow(dst + base, b + base, a + base, reach, u);
  });
}

void BlendModeLinearBurnPel(float* dst, const float* a, const float* b, int rows, int columns,
                            int stride) {
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    LinearBurnRow(dst + base, a + base, b + base, reach);
  });
}

void BlendModeLinearDodgePel(float* dst, const float* a, const float* b, int rows, int columns,
                             int stride) {
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    LinearDodgeRow(dst + base, a + base, b + base, reach);
  });
}

void ExtractYChannelPel(float* dst, const float* r, const float* g, const float* b, int rows,
                        int columns, int stride) {
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    LumaRow(dst + base, r + base, g + base, b + base, reach);
  });
}

void SetYChannelOutputPel(float* r, float* g, float* b, const float* y0, const float* y1,
                          int rows, int columns, int stride, float k) {
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    SetLumaRow(r + base, g + base, b + base, y0 + base, y1 + base, reach, k);
  });
}

void ApplyUnsharpMaskPhotoshopPel(float* dst, const float* b, const float* a, int rows,
                                  int columns, int stride, float k, float t) {
  const UnsharpThreshold u{k, t, -t};
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    UnsharpThresholdRow(dst + base, b + base, a + base, reach, u);
  });
}
