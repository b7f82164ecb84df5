// The fused per-pixel passes of the unsharp mask (the mask row, the result row) and the
// streaming copy of its finished rows, compiled once per instruction-set level (included
// by PelImage_sharpen.cpp through base/lanes_each.h; it includes nothing itself).
//
// The passes work groups of kWideLanes lanes: 16 with AVX-512, 8 below (wider vectors
// would be split through memory there).
namespace pel {
namespace PEL_LANES {
namespace {

// The threshold mask of one plane: 1 where the positive part of the difference exceeds
// t, 0 where it is below, the part itself (then equal to t) where they are equal.
template <class V>
PEL_LANE_INLINE V PlaneMask(const V& s, const V& g, const V& t) {
  return Threshold(Clamp01(s - g), t, Splat<V>(0.0f), t, Splat<V>(1.0f));
}

// The groups of lanes hold their factors in every lane, made once per row (a splat
// made inside the loop is not always hoisted out of it); being local copies, they
// cannot alias the rows written, so the row addresses stay in registers too.
template <class V>
struct MaskLanes {
  MaskGroup row;
  V t;

  template <bool Part>
  PEL_LANE_INLINE void Run(int x, int n) const {
    V m = PlaneMask(In<Part, V>(row.s[0] + x, n), In<Part, V>(row.g[0] + x, n), t);
    for (int c = 1; c < row.count; ++c)
      m = m * PlaneMask(In<Part, V>(row.s[c] + x, n), In<Part, V>(row.g[c] + x, n), t);
    Out<Part>(row.mask + x, m, n);
  }
};

template <class V>
struct SharpenLanes {
  SharpenGroup row;
  V k;

  template <bool Part>
  PEL_LANE_INLINE void Run(int x, int n) const {
    const V S = In<Part, V>(row.s + x, n);
    const V G = In<Part, V>(row.g + x, n);
    const V M = In<Part, V>(row.m + x, n);
    const V one = Splat<V>(1.0f);
    const V minusOne = Splat<V>(-1.0f);
    const V p = Clamp01(S - G);
    // The negative part through values near 1, as the chain computes it: differences
    // below the float spacing at 1 vanish.
    const V negative = Clamp01((G * minusOne + one) + S) * minusOne + one;
    V o = Clamp01(S + (p - negative) * k);
    o = o * M;
    const V keep = (M * minusOne + one) * S;
    Out<Part>(row.out + x, o + keep, n);
  }
};

// A row of the mask pass: the product over the planes of their masks.
void MaskRow(const MaskGroup& g, int w) {
  typedef typename Vec<kWideLanes>::F V;
  const MaskLanes<V> lanes{g, Splat<V>(g.t)};
  EachGroup<V>(w, lanes);
}

// A row of the result pass of one plane.
void SharpenRow(const SharpenGroup& g, int w) {
  typedef typename Vec<kWideLanes>::F V;
  const SharpenLanes<V> lanes{g, Splat<V>(g.k)};
  EachGroup<V>(w, lanes);
}

// A finished row out to a large image, around the cache (moves bits only).
void StreamOut(float* dst, const float* src, long n) { StreamRow(dst, src, n); }

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
