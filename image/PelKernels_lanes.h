// The row kernels of PelKernels.cpp (overlay, local levels, weighted grey, high-pass,
// lightness), compiled once per instruction-set level (included by PelKernels.cpp
// through base/lanes_each.h; it includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

struct OverlayGroup {
  float* d;
  const float *b, *a;
  template <class V>
  PEL_LANE_INLINE void Run(std::ptrdiff_t i) const {
    const V half = Splat<V>(0.5f), one = Splat<V>(1.0f), zero = Splat<V>(0.0f),
            two = Splat<V>(2.0f);
    const V va = Load<V>(a + i), vb = Load<V>(b + i);
    // Arithmetic blend rather than a select: a non-finite unchosen formula gives NaN.
    const V m = Choose(va < half, one, zero);
    const V first = (vb * va) * two;
    const V second = one - ((one - va) * (one - vb)) * two;
    StoreAligned(d + i, first * m + (one - m) * second);
  }
};

void OverlayRow(float* d, const float* b, const float* a, std::ptrdiff_t reach) {
  FrameRow(reach, OverlayGroup{d, b, a});
}

struct LevelsGroup {
  const float *v, *lo, *hi;
  float* d;
  template <class V>
  PEL_LANE_INLINE void Run(std::ptrdiff_t i) const {
    const V vv = Load<V>(v + i), vl = Load<V>(lo + i), vh = Load<V>(hi + i);
    const V dd = vh - vl;
    const V s = Splat<V>(1.0f) - dd;
    const V p = s * vv;
    const V q = vv - vl;
    StoreAligned(d + i, p + q);
  }
};

void LevelsRow(const float* v, const float* lo, const float* hi, float* d, std::ptrdiff_t reach) {
  FrameRow(reach, LevelsGroup{v, lo, hi, d});
}

// The weights by value: a store to the destination cannot change them.
struct GrayGroup {
  float* d;
  const float *c0, *c1, *c2;
  float w0, w1, w2;
  template <class V>
  PEL_LANE_INLINE void Run(std::ptrdiff_t i) const {
    const V r = Load<V>(c0 + i), g = Load<V>(c1 + i), b = Load<V>(c2 + i);
    StoreAligned(d + i, (r * Splat<V>(w0) + g * Splat<V>(w1)) + b * Splat<V>(w2));
  }
};

void GrayRow(float* d, const float* c0, const float* c1, const float* c2, std::ptrdiff_t reach,
             float w0, float w1, float w2) {
  FrameRow(reach, GrayGroup{d, c0, c1, c2, w0, w1, w2});
}

struct HighPassGroup {
  float* d;
  const float *a, *b;
  template <class V>
  PEL_LANE_INLINE void Run(std::ptrdiff_t i) const {
    StoreAligned(d + i, (Load<V>(a + i) - Load<V>(b + i)) + Splat<V>(0.5f));
  }
};

void HighPassRow(float* d, const float* a, const float* b, std::ptrdiff_t reach) {
  FrameRow(reach, HighPassGroup{d, a, b});
}

// ---- Lightness ----

// The luminance weights in every lane, built once per row: the loop then keeps them in
// registers (a store to the destination could otherwise alias the scalars).
template <int N>
struct LaneWeights {
  typedef typename Vec<N>::F F;
  F wr, wg, wb;
  explicit LaneWeights(const LightnessConstants& k)
      : wr(Splat<F>(k.wr)), wg(Splat<F>(k.wg)), wb(Splat<F>(k.wb)) {}
};

// sRGB transfer function (IEC 61966-2-1), both branches for every lane: the line below
// 0.04045, the power of SrgbPowerArgument(x) elsewhere. Where the power is chosen (x >=
// 0.04045, +inf or NaN) its argument is at least 0.09, +inf or NaN, so the power may
// leave other lanes unspecified.
template <int N>
PEL_LANE_INLINE typename Vec<N>::F SrgbPowerArgument(typename Vec<N>::F x) {
  typedef typename Vec<N>::F F;
  return (x + Splat<F>(0.055f)) * Splat<F>(0.9478673f);
}

template <int N>
PEL_LANE_INLINE typename Vec<N>::F SrgbChoose(typename Vec<N>::F x, typename Vec<N>::F power) {
  typedef typename Vec<N>::F F;
  const F low = x * Splat<F>(0.07739938f);
  return Choose(x < Splat<F>(0.04045f), low, power);
}

template <int N>
PEL_LANE_INLINE typename Vec<N>::F LinearFromSrgb(typename Vec<N>::F x) {
  return SrgbChoose<N>(x, Pow24<N, false>(SrgbPowerArgument<N>(x)));
}

template <int N>
PEL_LANE_INLINE typename Vec<N>::F LightnessFromLinear(typename Vec<N>::F R, typename Vec<N>::F G,
                                                       typename Vec<N>::F B,
                                                       const LaneWeights<N>& w) {
  typedef typename Vec<N>::F F;
  const F y = (R * w.wr + G * w.wg) + B * w.wb;
  const F above = Splat<F>(116.0f) * CbrtNewton<N>(y) - Splat<F>(16.0f);
  const F below = y * Splat<F>(903.3f);
  return Choose(y > Splat<F>(0.008856f), above, below) * Splat<F>(0.01f);
}

template <int N, bool Linearise>
PEL_LANE_INLINE typename Vec<N>::F Lightness(typename Vec<N>::F R, typename Vec<N>::F G,
                                             typename Vec<N>::F B, const LaneWeights<N>& w) {
  if (Linearise) {
    R = LinearFromSrgb<N>(R);
    G = LinearFromSrgb<N>(G);
    B = LinearFromSrgb<N>(B);
  }
  return LightnessFromLinear<N>(R, G, B, w);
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
  typedef typename Vec<kWide>::F Wide;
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
          Pow24Estimate<kWide>(SrgbPowerArgument<kWide>(Load<Wide>(src[ch] + i)), u, e);
          Store(estimate[ch][0] + i, u);
          Store(estimate[ch][1] + i, e);
        }
      for (std::ptrdiff_t i = 0; i < n; i += kWide)
        for (int ch = 0; ch < 3; ++ch) {
          const Wide x = Load<Wide>(src[ch] + i), arg = SrgbPowerArgument<kWide>(x);
          const Wide power = Pow24Finish<kWide, false>(arg, arg, Load<Wide>(estimate[ch][0] + i),
                                                       Load<Wide>(estimate[ch][1] + i));
          Store(lin[ch] + i, SrgbChoose<kWide>(x, power));
        }
      for (std::ptrdiff_t i = 0; i < n; i += kWide)
        Store(d + c + i, LightnessFromLinear<kWide>(Load<Wide>(lin[0] + i), Load<Wide>(lin[1] + i),
                                                    Load<Wide>(lin[2] + i), wide));
      if (n < kBlock) {
        c += n;
        break;
      }
    }
  } else {
    for (; c + kWide <= reach; c += kWide) {
      const Wide l = LightnessFromLinear<kWide>(Load<Wide>(r + c), Load<Wide>(g + c),
                                                Load<Wide>(b + c), wide);
      Store(d + c, l);
    }
  }
  const LaneWeights<4> four(k);
  for (; c < reach; c += 4) {
    StoreAligned(d + c, Lightness<4, Linearise>(Load<F4>(r + c), Load<F4>(g + c), Load<F4>(b + c), four));
  }
}

// One row: reach floats from each plane (a multiple of four). Sixteen lanes (one
// register) at the AVX-512 level, eight at the others, whose registers hold fewer.
void LightnessRow(float* d, const float* r, const float* g, const float* b, std::ptrdiff_t reach,
                  const LightnessConstants& k, bool linearise) {
  if (linearise) {
    LightnessSpan<kWideLanes, true>(d, r, g, b, reach, k);
  } else {
    LightnessSpan<kWideLanes, false>(d, r, g, b, reach, k);
  }
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
