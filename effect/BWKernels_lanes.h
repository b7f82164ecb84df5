// The row kernels of the black-and-white effect (curve compensation, toning, tint
// merge, and the three fused), compiled once per instruction-set level (included by
// BWKernels.cpp through base/lanes_each.h; it includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

// The per-pixel formulas, written once for any lane type F (four lanes in the frame's
// groups, wider lanes over the same floats): the same operations in the same order.

template <class F>
PEL_LANE_INLINE F CurveComp(F x, float a, float oneMinusA) {
  return (Splat<F>(a) * x) + ((x * x) * Splat<F>(oneMinusA));
}

template <class F>
PEL_LANE_INLINE void Tone(F x, const ToneConstants& t, F& outR, F& outG, F& outB) {
  const F one = Splat<F>(1.0f), half = Splat<F>(0.5f), quarter = Splat<F>(0.25f);
  const F cg2 = Splat<F>(t.cg2), co2 = Splat<F>(t.co2);
  const F q = x * (one - x);
  const F s = x * x;
  const F cR = (Splat<F>(t.k0) * q) + s;
  const F cG = (Splat<F>(t.k1) * q) + s;
  const F cB = (Splat<F>(t.k2) * q) + s;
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
  const F half = Splat<F>(0.5f), quarter = Splat<F>(0.25f);
  const F cg = ((Splat<F>(-0.25f) * c0) + (half * c1)) - (quarter * c2);
  const F co = (half * c0) - (half * c2);
  const F halfL = half * l;
  outR = (half * (co + (l - cg))) + halfL;
  outG = (half * (l + cg)) + halfL;
  outB = halfL + (half * ((l - cg) - co));
}

struct CurveCompGroup {
  float* dst;
  const float* src;
  float oneMinusA;
  template <class V>
  PEL_LANE_INLINE void Run(std::ptrdiff_t o) const {
    StoreAligned(dst + o, CurveComp(Load<V>(src + o), kA, oneMinusA));
  }
};

void CurveCompRow(float* dst, const float* src, std::ptrdiff_t reach, float oneMinusA) {
  FrameRow(reach, CurveCompGroup{dst, src, oneMinusA});
}

struct ToneGroup {
  float *outR, *outG, *outB;
  const float* grey;
  ToneConstants t;
  template <class V>
  PEL_LANE_INLINE void Run(std::ptrdiff_t o) const {
    V r, g, b;
    // Every input of the group is loaded first, so an output may be the grey plane.
    Tone(Load<V>(grey + o), t, r, g, b);
    StoreAligned(outR + o, r);
    StoreAligned(outG + o, g);
    StoreAligned(outB + o, b);
  }
};

void ToneRow(float* outR, float* outG, float* outB, const float* grey, std::ptrdiff_t reach,
             const ToneConstants& t) {
  FrameRow(reach, ToneGroup{outR, outG, outB, grey, t});
}

struct MergeGroup {
  float *outR, *outG, *outB;
  const float *grey, *t0, *t1, *t2;
  template <class V>
  PEL_LANE_INLINE void Run(std::ptrdiff_t o) const {
    V r, g, b;
    Merge(Load<V>(grey + o), Load<V>(t0 + o), Load<V>(t1 + o), Load<V>(t2 + o), r, g, b);
    StoreAligned(outR + o, r);
    StoreAligned(outG + o, g);
    StoreAligned(outB + o, b);
  }
};

void MergeRow(float* outR, float* outG, float* outB, const float* grey, const float* t0,
              const float* t1, const float* t2, std::ptrdiff_t reach) {
  FrameRow(reach, MergeGroup{outR, outG, outB, grey, t0, t1, t2});
}

// The fused toning, compensation and merge over one row (reach floats, a multiple of 4):
// groups of eight lanes at every level, then of four.
constexpr int kWide = 8;

struct ToneMergeGroup {
  float *r, *g, *b;
  const float* grey;
  const ToneConstants& t;
  float oneMinusA;
  template <class V>
  PEL_LANE_INLINE void Run(std::ptrdiff_t c) const {
    const V x = Load<V>(grey + c);
    V t0, t1, t2, oR, oG, oB;
    Tone(x, t, t0, t1, t2);
    Merge(CurveComp(x, kA, oneMinusA), t0, t1, t2, oR, oG, oB);
    Store(r + c, oR);
    Store(g + c, oG);
    Store(b + c, oB);
  }
};

void ToneMergeRow(float* r, float* g, float* b, const float* grey, std::ptrdiff_t reach,
                  const ToneConstants& t, float oneMinusA) {
  FrameRow<kWide>(reach, ToneMergeGroup{r, g, b, grey, t, oneMinusA});
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
