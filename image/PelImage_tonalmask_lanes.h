// The fused pass of the tonal mask, compiled once per instruction-set level (included by
// PelImage_tonalmask.cpp through base/lanes_each.h; it includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

// A row's groups of eight lanes (the last one partial) with the planes and numbers of g.
struct TonalLanes {
  const TonalRowData& g;

  template <bool Part>
  PEL_LANE_INLINE void Run(int x, int n) const {
    const F8 one = Splat<F8>(1.0f);
    const F8 minusOne = Splat<F8>(-1.0f);
    F8 l = In<Part, F8>(g.lum[0] + x, n);
    if (g.lum[1]) {
      l = l * Splat<F8>(kLumaR);
      l = l + In<Part, F8>(g.lum[1] + x, n) * Splat<F8>(kLumaG);
      l = l + In<Part, F8>(g.lum[2] + x, n) * Splat<F8>(kLumaB);
    }
    const F8 twice = l * Splat<F8>(2.0f);
    const F8 s = Floor0(twice * minusOne + one);  // max(1 - 2L, 0)
    const F8 h = Floor0(twice - one);             // max(2L - 1, 0)
    const F8 mid = ((s + h) - one) * Splat<F8>(-g.midtone);
    F8 m = s * Splat<F8>(g.shadow);
    m = m + h * Splat<F8>(g.highlight);
    m = m + mid;
    m = Clamp01(m);
    const F8 rest = m * minusOne + one;
    for (int c = 0; c < g.count; ++c) {
      const F8 fromA = g.a[c] ? rest * In<Part, F8>(g.a[c] + x, n) : rest;
      const F8 fromB = g.b[c] ? m * In<Part, F8>(g.b[c] + x, n) : m;
      Out<Part>(g.d[c] + x, fromB + fromA, n);
    }
  }
};

void TonalRow(const TonalRowData& g, int w) { EachGroup<F8>(w, TonalLanes{g}); }

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
