#include "image/PelKernels.h"

#include "image/kernel_frame.h"

#include <cstring>

// Vector values here only cross always-inlined calls or calls within one instruction
// set, so the note that their passing differs between instruction sets does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

using pel::Load4;
using pel::Select;
using pel::Splat;
using pel::StoreAligned4;
using pel::v4f;
using pel::v4i;

void BlendModeOverlayPel(float* dst, const float* b, const float* a, int rows, int columns,
                         int stride) {
  const v4f half = Splat(0.5f), one = Splat(1.0f), zero = Splat(0.0f), two = Splat(2.0f);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
    const v4f va = Load4(a + i), vb = Load4(b + i);
    // Arithmetic blend rather than a select: a non-finite unchosen formula gives NaN.
    const v4f m = Select(va < half, one, zero);
    const v4f first = (vb * va) * two;
    const v4f second = one - ((one - va) * (one - vb)) * two;
    StoreAligned4(dst + i, first * m + (one - m) * second);
  });
}

void LocalAutoLevelsPel(const float* v, const float* lo, const float* hi, float* dst, int rows,
                        int columns) {
  const v4f one = Splat(1.0f);
  pel::ForEachGroup(rows, columns, columns, [&](std::ptrdiff_t i) {
    const v4f vv = Load4(v + i), vl = Load4(lo + i), vh = Load4(hi + i);
    const v4f d = vh - vl;
    const v4f s = one - d;
    const v4f p = s * vv;
    const v4f q = vv - vl;
    StoreAligned4(dst + i, p + q);
  });
}

void ConvertColorToGrayPel(float* dst, const float* c0, const float* c1, const float* c2,
                           int rows, int columns, int stride, const float* w) {
  if (rows <= 0) return;  // nothing is read, the weights included
  const v4f w0 = Splat(w[0]), w1 = Splat(w[1]), w2 = Splat(w[2]);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
    const v4f r = Load4(c0 + i), g = Load4(c1 + i), b = Load4(c2 + i);
    StoreAligned4(dst + i, (r * w0 + g * w1) + b * w2);
  });
}

void HighPassFilterPsAuxPel(float* dst, const float* a, const float* b, int rows, int columns,
                            int stride) {
  const v4f half = Splat(0.5f);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
    StoreAligned4(dst + i, (Load4(a + i) - Load4(b + i)) + half);
  });
}

namespace {

using pel::lanes::Broadcast;

// Wider groups for the lightness kernel's row loop; each lane computes exactly what the
// four-lane group computes.
constexpr int kWide = 8;

struct LightnessConstants {
  float wr, wg, wb;
};

// sRGB transfer function (IEC 61966-2-1), both branches for every lane.
template <int N>
PEL_LANE_INLINE typename pel::lanes::Vec<N>::F LinearFromSrgb(typename pel::lanes::Vec<N>::F x) {
  typedef typename pel::lanes::Vec<N>::F F;
  const F low = x * Broadcast<F>(0.07739938f);
  const F high = pel::lanes::Pow24<N>((x + Broadcast<F>(0.055f)) * Broadcast<F>(0.9478673f));
  return pel::lanes::Choose(x < Broadcast<F>(0.04045f), low, high);
}

template <int N, bool Linearise>
PEL_LANE_INLINE typename pel::lanes::Vec<N>::F Lightness(typename pel::lanes::Vec<N>::F R,
                                                         typename pel::lanes::Vec<N>::F G,
                                                         typename pel::lanes::Vec<N>::F B,
                                                         const LightnessConstants& k) {
  typedef typename pel::lanes::Vec<N>::F F;
  if (Linearise) {
    R = LinearFromSrgb<N>(R);
    G = LinearFromSrgb<N>(G);
    B = LinearFromSrgb<N>(B);
  }
  const F y = (R * Broadcast<F>(k.wr) + G * Broadcast<F>(k.wg)) + B * Broadcast<F>(k.wb);
  const F above = Broadcast<F>(116.0f) * pel::Cbrt<N>(y) - Broadcast<F>(16.0f);
  const F below = y * Broadcast<F>(903.3f);
  return pel::lanes::Choose(y > Broadcast<F>(0.008856f), above, below) * Broadcast<F>(0.01f);
}

template <bool Linearise>
PEL_LANE_INLINE void LightnessSpan(float* d, const float* r, const float* g, const float* b,
                                   std::ptrdiff_t reach, const LightnessConstants& k) {
  typedef pel::lanes::Vec<kWide>::F Wide;
  std::ptrdiff_t c = 0;
  for (; c + kWide <= reach; c += kWide) {
    Wide R, G, B;
    std::memcpy(&R, r + c, sizeof R);
    std::memcpy(&G, g + c, sizeof G);
    std::memcpy(&B, b + c, sizeof B);
    const Wide l = Lightness<kWide, Linearise>(R, G, B, k);
    std::memcpy(d + c, &l, sizeof l);
  }
  for (; c < reach; c += 4) {
    StoreAligned4(d + c, Lightness<4, Linearise>(Load4(r + c), Load4(g + c), Load4(b + c), k));
  }
}

// One row: reach floats from each plane (a multiple of four).
PEL_LANE_CLONES(void, LightnessRow,
                (float* d, const float* r, const float* g, const float* b, std::ptrdiff_t reach,
                 const LightnessConstants& k, bool linearise),
                (d, r, g, b, reach, k, linearise)) {
  if (linearise) {
    LightnessSpan<true>(d, r, g, b, reach, k);
  } else {
    LightnessSpan<false>(d, r, g, b, reach, k);
  }
}

}  // namespace

void ExtractLChannelPel(float* dst, const float* r, const float* g, const float* b, int rows,
                        int columns, int stride, int linearise, int whitePoint) {
  // Luminance rows of the sRGB-to-XYZ matrix: D65, and adapted to D50 (Bradford).
  const bool d65 = whitePoint == 1;
  const LightnessConstants k = {d65 ? 0.2126729f : 0.2225045f, d65 ? 0.7151522f : 0.7168786f,
                                d65 ? 0.072175f : 0.0606169f};
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    LightnessRow(dst + base, r + base, g + base, b + base, reach, k, linearise == 1);
  });
}
