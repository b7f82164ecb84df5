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

struct LightnessConstants {
  float wr, wg, wb;
};

// The luminance weights in every lane, built once per row: the loop then keeps them in
// registers (a store to the destination could otherwise alias the scalars).
template <int N>
struct LaneWeights {
  typedef typename pel::lanes::Vec<N>::F F;
  F wr, wg, wb;
  explicit LaneWeights(const LightnessConstants& k)
      : wr(Broadcast<F>(k.wr)), wg(Broadcast<F>(k.wg)), wb(Broadcast<F>(k.wb)) {}
};

// sRGB transfer function (IEC 61966-2-1), both branches for every lane: the line below
// 0.04045, the power of SrgbPowerArgument(x) elsewhere. Where the power is chosen (x >=
// 0.04045, +inf or NaN) its argument is at least 0.09, +inf or NaN, so the power may
// leave other lanes unspecified.
template <int N>
PEL_LANE_INLINE typename pel::lanes::Vec<N>::F SrgbPowerArgument(typename pel::lanes::Vec<N>::F x) {
  typedef typename pel::lanes::Vec<N>::F F;
  return (x + Broadcast<F>(0.055f)) * Broadcast<F>(0.9478673f);
}

template <int N>
PEL_LANE_INLINE typename pel::lanes::Vec<N>::F SrgbChoose(typename pel::lanes::Vec<N>::F x,
                                                          typename pel::lanes::Vec<N>::F power) {
  typedef typename pel::lanes::Vec<N>::F F;
  const F low = x * Broadcast<F>(0.07739938f);
  return pel::lanes::Choose(x < Broadcast<F>(0.04045f), low, power);
}

template <int N>
PEL_LANE_INLINE typename pel::lanes::Vec<N>::F LinearFromSrgb(typename pel::lanes::Vec<N>::F x) {
  return SrgbChoose<N>(x, pel::lanes::Pow24<N, false>(SrgbPowerArgument<N>(x)));
}

template <int N, bool Linearise>
PEL_LANE_INLINE typename pel::lanes::Vec<N>::F Lightness(typename pel::lanes::Vec<N>::F R,
                                                         typename pel::lanes::Vec<N>::F G,
                                                         typename pel::lanes::Vec<N>::F B,
                                                         const LaneWeights<N>& w) {
  typedef typename pel::lanes::Vec<N>::F F;
  if (Linearise) {
    R = LinearFromSrgb<N>(R);
    G = LinearFromSrgb<N>(G);
    B = LinearFromSrgb<N>(B);
  }
  const F y = (R * w.wr + G * w.wg) + B * w.wb;
  const F above = Broadcast<F>(116.0f) * pel::Cbrt<N>(y) - Broadcast<F>(16.0f);
  const F below = y * Broadcast<F>(903.3f);
  return pel::lanes::Choose(y > Broadcast<F>(0.008856f), above, below) * Broadcast<F>(0.01f);
}

template <int N>
PEL_LANE_INLINE typename pel::lanes::Vec<N>::F LightnessFromLinear(typename pel::lanes::Vec<N>::F R,
                                                                   typename pel::lanes::Vec<N>::F G,
                                                                   typename pel::lanes::Vec<N>::F B,
                                                                   const LaneWeights<N>& w) {
  typedef typename pel::lanes::Vec<N>::F F;
  const F y = (R * w.wr + G * w.wg) + B * w.wb;
  const F above = Broadcast<F>(116.0f) * pel::Cbrt<N>(y) - Broadcast<F>(16.0f);
  const F below = y * Broadcast<F>(903.3f);
  return pel::lanes::Choose(y > Broadcast<F>(0.008856f), above, below) * Broadcast<F>(0.01f);
}

template <int N>
PEL_LANE_INLINE typename pel::lanes::Vec<N>::F LoadLanes(const float* p) {
  typename pel::lanes::Vec<N>::F v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <int N>
PEL_LANE_INLINE void StoreLanes(float* p, typename pel::lanes::Vec<N>::F v) {
  std::memcpy(p, &v, sizeof v);
}

// A row in groups of kWide lanes, then groups of four. Every lane computes exactly what
// the four-lane group computes, so the lane count never changes the bits. The wide part
// runs in blocks: first the transfer function of each channel into a small buffer (the
// power's two stages in two loops), then luminance and lightness. Each of those loops
// carries a short chain per group, so the processor overlaps many groups; one loop doing
// all of a pixel's dependent steps would keep too few groups in flight.
template <int kWide, bool Linearise>
PEL_LANE_INLINE void LightnessSpan(float* d, const float* r, const float* g, const float* b,
                                   std::ptrdiff_t reach, const LightnessConstants& k) {
  typedef typename pel::lanes::Vec<kWide>::F Wide;
  constexpr std::ptrdiff_t kBlock = 128;
  const LaneWeights<kWide> wide(k);
  std::ptrdiff_t c = 0;
  if (Linearise) {
    alignas(64) float lin[3][kBlock], estimate[3][2][kBlock];
    for (; c + kWide <= reach; c += kBlock) {
      const std::ptrdiff_t n = std::min(kBlock, (reach - c) / kWide * kWide);
      const float* src[3] = {r + c, g + c, b + c};
      // The inputs of the block after next are requested now: the long arithmetic of a
      // block fills the processor's window, so loads issued by the block itself would
      // not start early enough.
      for (int ch = 0; ch < 3; ++ch)
        for (std::ptrdiff_t i = 2 * kBlock; i < 3 * kBlock && c + i < reach; i += 16)
          __builtin_prefetch(src[ch] + i);
      // The power in its two stages, each a loop of its own (see Pow24Estimate).
      for (std::ptrdiff_t i = 0; i < n; i += kWide)
        for (int ch = 0; ch < 3; ++ch) {
          Wide u, e;
          pel::lanes::Pow24Estimate<kWide>(SrgbPowerArgument<kWide>(LoadLanes<kWide>(src[ch] + i)), u, e);
          StoreLanes<kWide>(estimate[ch][0] + i, u);
          StoreLanes<kWide>(estimate[ch][1] + i, e);
        }
      for (std::ptrdiff_t i = 0; i < n; i += kWide)
        for (int ch = 0; ch < 3; ++ch) {
          const Wide x = LoadLanes<kWide>(src[ch] + i), arg = SrgbPowerArgument<kWide>(x);
          const Wide power = pel::lanes::Pow24Finish<kWide, false>(
              arg, arg, LoadLanes<kWide>(estimate[ch][0] + i), LoadLanes<kWide>(estimate[ch][1] + i));
          StoreLanes<kWide>(lin[ch] + i, SrgbChoose<kWide>(x, power));
        }
      for (std::ptrdiff_t i = 0; i < n; i += kWide)
        StoreLanes<kWide>(d + c + i,
                          LightnessFromLinear<kWide>(LoadLanes<kWide>(lin[0] + i), LoadLanes<kWide>(lin[1] + i),
                                                     LoadLanes<kWide>(lin[2] + i), wide));
      if (n < kBlock) {
        c += n;
        break;
      }
    }
  } else {
    for (; c + kWide <= reach; c += kWide) {
      const Wide l = LightnessFromLinear<kWide>(LoadLanes<kWide>(r + c), LoadLanes<kWide>(g + c),
                                                LoadLanes<kWide>(b + c), wide);
      StoreLanes<kWide>(d + c, l);
    }
  }
  const LaneWeights<4> four(k);
  for (; c < reach; c += 4) {
    StoreAligned4(d + c, Lightness<4, Linearise>(Load4(r + c), Load4(g + c), Load4(b + c), four));
  }
}

// One row: reach floats from each plane (a multiple of four). Sixteen lanes (one
// register) in the AVX-512 version, eight in the others, whose registers hold fewer.
PEL_LANE_CLONES(void, LightnessRow,
                (float* d, const float* r, const float* g, const float* b, std::ptrdiff_t reach,
                 const LightnessConstants& k, bool linearise, bool sixteen),
                (d, r, g, b, reach, k, linearise, sixteen)) {
  if (sixteen) {
    if (linearise) {
      LightnessSpan<16, true>(d, r, g, b, reach, k);
    } else {
      LightnessSpan<16, false>(d, r, g, b, reach, k);
    }
  } else if (linearise) {
    LightnessSpan<8, true>(d, r, g, b, reach, k);
  } else {
    LightnessSpan<8, false>(d, r, g, b, reach, k);
  }
}

}  // namespace

void ExtractLChannelPel(float* dst, const float* r, const float* g, const float* b, int rows,
                        int columns, int stride, int linearise, int whitePoint) {
  // Luminance rows of the sRGB-to-XYZ matrix: D65, and adapted to D50 (Bradford).
  const bool d65 = whitePoint == 1;
  const LightnessConstants k = {d65 ? 0.2126729f : 0.2225045f, d65 ? 0.7151522f : 0.7168786f,
                                d65 ? 0.072175f : 0.0606169f};
  const bool sixteen = pel::lanes::SixteenLanes();
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    LightnessRow(dst + base, r + base, g + base, b + base, reach, k, linearise == 1, sixteen);
  });
}
