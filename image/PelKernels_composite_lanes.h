// The composite row kernels of PelKernels_composite.cpp (tonal mask, the two unsharp masks,
// linear burn and dodge, luma out and back in), compiled once per instruction-set level
// (included by PelKernels_composite.cpp through base/lanes_each.h; it includes nothing
// itself).
namespace pel {
namespace PEL_LANES {
namespace {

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
  return MaxOr(MinOr(x, Splat<V>(1.0f)), Splat<V>(0.0f));
}

// The sharpening step of both unsharp masks: d = P - (1 - Q).
template <class V>
PEL_LANE_INLINE V UnsharpDelta(V b, V a) {
  const V one = Splat<V>(1.0f);
  const V p = Unit(b - a);
  const V q = Unit((one - a) + b);
  return p - (one - q);
}

// The formulas, each with its numbers.
struct TonalMask {
  TonalMaskConstants k;
  template <class V>
  PEL_LANE_INLINE V operator()(V F, V O) const {
    const V zero = Splat<V>(0.0f), one = Splat<V>(1.0f);
    const V t = one - Splat<V>(2.0f) * F;
    const V G = MaxOr(t, zero);
    const V H = MaxOr(-t, zero);
    const V mask = Unit(G * Splat<V>(k.s) + ((one - (G + H)) * Splat<V>(k.m) + H * Splat<V>(k.h)));
    return O * mask + F * (one - mask);
  }
};

struct Unsharp {
  float k;
  template <class V>
  PEL_LANE_INLINE V operator()(V B, V A) const {
    return Unit(B + UnsharpDelta(B, A) * Splat<V>(k));
  }
};

struct UnsharpThreshold {
  UnsharpThresholdConstants u;
  template <class V>
  PEL_LANE_INLINE V operator()(V B, V A) const {
    const V D = B - A;
    const V sharp = Unit(B + UnsharpDelta(B, A) * Splat<V>(u.k));
    return Choose((Splat<V>(u.t) < D) | (D < Splat<V>(u.minusT)), sharp, B);
  }
};

struct LinearBurn {
  template <class V>
  PEL_LANE_INLINE V operator()(V a, V b) const {
    return Unit((a + b) - Splat<V>(1.0f));
  }
};

struct LinearDodge {
  template <class V>
  PEL_LANE_INLINE V operator()(V a, V b) const {
    return Unit(a + b);
  }
};

// Groups of eight lanes at every level, then groups of four.
constexpr int kWide = 8;

// d = f(a, b) for one group. f is held by value so that its numbers stay in registers (a
// store through d could alias a reference).
template <class Formula>
struct Formula2Group {
  float* d;
  const float* a;
  const float* b;
  const Formula f;
  template <class V>
  PEL_LANE_INLINE void Run(std::ptrdiff_t c) const {
    Store(d + c, f(Load<V>(a + c), Load<V>(b + c)));
  }
};

// dst = f(a, b) over one row of reach floats (a multiple of four).
template <class Formula>
PEL_LANE_INLINE void Row2(float* d, const float* a, const float* b, std::ptrdiff_t reach,
                          const Formula f) {
  FrameRow<kWide>(reach, Formula2Group<Formula>{d, a, b, f});
}

void TonalMaskRow(float* d, const float* f, const float* o, std::ptrdiff_t reach,
                  TonalMaskConstants k) {
  Row2(d, f, o, reach, TonalMask{k});
}
void UnsharpRow(float* d, const float* b, const float* a, std::ptrdiff_t reach, float k) {
  Row2(d, b, a, reach, Unsharp{k});
}
void UnsharpThresholdRow(float* d, const float* b, const float* a, std::ptrdiff_t reach,
                         UnsharpThresholdConstants u) {
  Row2(d, b, a, reach, UnsharpThreshold{u});
}
void LinearBurnRow(float* d, const float* a, const float* b, std::ptrdiff_t reach) {
  Row2(d, a, b, reach, LinearBurn());
}
void LinearDodgeRow(float* d, const float* a, const float* b, std::ptrdiff_t reach) {
  Row2(d, a, b, reach, LinearDodge());
}

template <class V>
PEL_LANE_INLINE V Luma(V r, V g, V b) {
  const V quarter = Splat<V>(0.25f);
  return (r * quarter + g * Splat<V>(0.5f)) + b * quarter;
}

struct LumaGroup {
  float* d;
  const float *r, *g, *b;
  template <class V>
  PEL_LANE_INLINE void Run(std::ptrdiff_t c) const {
    Store(d + c, Luma(Load<V>(r + c), Load<V>(g + c), Load<V>(b + c)));
  }
};

void LumaRow(float* d, const float* r, const float* g, const float* b, std::ptrdiff_t reach) {
  FrameRow<kWide>(reach, LumaGroup{d, r, g, b});
}

// d first: the luma planes may be any of the three colour planes.
struct SetLumaGroup {
  float *r, *g, *b;
  const float *y0, *y1;
  float k;
  template <class V>
  PEL_LANE_INLINE void Run(std::ptrdiff_t c) const {
    const V d = (Load<V>(y1 + c) - Load<V>(y0 + c)) * Splat<V>(k);
    Store(r + c, Load<V>(r + c) + d);
    Store(g + c, Load<V>(g + c) + d);
    Store(b + c, d + Load<V>(b + c));
  }
};

void SetLumaRow(float* r, float* g, float* b, const float* y0, const float* y1, std::ptrdiff_t reach,
                float k) {
  FrameRow<kWide>(reach, SetLumaGroup{r, g, b, y0, y1, k});
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
