// Row kernels of the black-and-white effect: curve compensation, toning, tint merge.
#include "effect/BWKernels.h"

#include <cstring>

#include "image/kernel_frame.h"

// Vector values here only cross always-inlined calls or calls within one instruction
// set, so the note that their passing differs between instruction sets does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

using pel::Load4;
using pel::StoreAligned4;
using pel::v4f;
using pel::lanes::Broadcast;

namespace {

// The per-pixel formulas, written once for any lane type F (four lanes in the frame's
// groups, wider lanes in the fused row loop): the same operations in the same order.

template <class F>
PEL_LANE_INLINE F CurveComp(F x, float a, float oneMinusA) {
  return (Broadcast<F>(a) * x) + ((x * x) * Broadcast<F>(oneMinusA));
}

struct ToneConstants {
  float cg2, co2, k0, k1, k2;
};

ToneConstants MakeToneConstants(const float* tint1, const float* tint2) {
  const float r2 = tint2[0], g2 = tint2[1], b2 = tint2[2];
  return {((r2 + b2) * -0.25f) + (g2 * 0.5f), (-0.5f * b2) + (r2 * 0.5f), tint1[0], tint1[1],
          tint1[2]};
}

template <class F>
PEL_LANE_INLINE void Tone(F x, const ToneConstants& t, F& outR, F& outG, F& outB) {
  const F one = Broadcast<F>(1.0f), half = Broadcast<F>(0.5f), quarter = Broadcast<F>(0.25f);
  const F cg2 = Broadcast<F>(t.cg2), co2 = Broadcast<F>(t.co2);
  const F q = x * (one - x);
  const F s = x * x;
  const F cR = (Broadcast<F>(t.k0) * q) + s;
  const F cG = (Broadcast<F>(t.k1) * q) + s;
  const F cB = (Broadcast<F>(t.k2) * q) + s;
  const F y = ((quarter * cR) + (half * cG)) + (quarter * cB);
  const F tR = co2 + (y - cg2);
  const F tG = y + cg2;
  const F tB = (y - cg2) - co2;
  outR = (((tR * half) * cR) + cR) - (cR * (half * cR));
  outG = (((tG * half) * cG) + cG) - (cG * (half * cG));
  outB = (((tB * half) * cB) + cB) - (cB * (half * cB));
}

template <class F>
PEL_LANE_INLINE void Merge(F l, F c0, F c1, F c2, F& outR, F& outG, F& outB) {
  const F half = Broadcast<F>(0.5f), quarter = Broadcast<F>(0.25f);
  const F cg = ((Broadcast<F>(-0.25f) * c0) + (half * c1)) - (quarter * c2);
  const F co = (half * c0) - (half * c2);
  const F halfL = half * l;
  outR = (half * (co + (l - cg))) + halfL;
  outG = (half * (l + cg)) + halfL;
  outB = halfL + (half * ((l - cg) - co));
}

// a + (1 - a) is exactly 1 in single precision, so 0 and 1 are kept.
constexpr float kA = 173.0f / 255.0f;

// The fused toning, compensation and merge over one row (reach floats, a multiple of 4).
constexpr int kWide = 8;

template <int N>
PEL_LANE_INLINE void ToneMergeGroup(float* r, float* g, float* b, const float* grey,
                                    std::ptrdiff_t c, const ToneConstants& t, float oneMinusA) {
  typedef typename pel::lanes::Vec<N>::F F;
  F x;
  std::memcpy(&x, grey + c, sizeof x);
  F t0, t1, t2, oR, oG, oB;
  Tone(x, t, t0, t1, t2);
  Merge(CurveComp(x, kA, oneMinusA), t0, t1, t2, oR, oG, oB);
  std::memcpy(r + c, &oR, sizeof oR);
  std::memcpy(g + c, &oG, sizeof oG);
  std::memcpy(b + c, &oB, sizeof oB);
}

PEL_LANE_CLONES(void, ToneMergeRow,
                (float* r, float* g, float* b, const float* grey, std::ptrdiff_t reach,
                 const ToneConstants& t, float oneMinusA),
                (r, g, b, grey, reach, t, oneMinusA)) {
  std::ptrdiff_t c = 0;
  for (; c + kWide <= reach; c += kWide) ToneMergeGroup<kWide>(r, g, b, grey, c, t, oneMinusA);
  for (; c < reach; c += 4) ToneMergeGroup<4>(r, g, b, grey, c, t, oneMinusA);
}

}  // namespace

void ApplyCurveCompSsePel(float* dst, const float* src, int rows, int columns, int stride) {
  const float oneMinusA = 1.0f - kA;
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t o) {
    StoreAligned4(dst + o, CurveComp(Load4(src + o), kA, oneMinusA));
  });
}

void ApplyTintStyleSsePel(float* outR, float* outG, float* outB, const float* grey, int rows,
                          int columns, int stride, const float* tint1, const float* tint2) {
  const ToneConstants t = MakeToneConstants(tint1, tint2);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t o) {
    v4f r, g, b;
    // Every input of the group is loaded first, so an output may be the grey plane.
    Tone(Load4(grey + o), t, r, g, b);
    StoreAligned4(outR + o, r);
    StoreAligned4(outG + o, g);
    StoreAligned4(outB + o, b);
  });
}

void MergeTintImageSsePel(float* outR, float* outG, float* outB, const float* grey,
                          const float* t0, const float* t1, const float* t2, int rows,
                          int columns, int stride) {
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t o) {
    v4f r, g, b;
    Merge(Load4(grey + o), Load4(t0 + o), Load4(t1 + o), Load4(t2 + o), r, g, b);
    StoreAligned4(outR + o, r);
    StoreAligned4(outG + o, g);
    StoreAligned4(outB + o, b);
  });
}

void ToneCompensateMergeSsePel(float* outR, float* outG, float* outB, const float* grey,
                               int rows, int columns, int stride, const float* tint1,
                               const float* tint2) {
  const ToneConstants t = MakeToneConstants(tint1, tint2);
  const float oneMinusA = 1.0f - kA;
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    ToneMergeRow(outR + base, outG + base, outB + base, grey + base, reach, t, oneMinusA);
  });
}
