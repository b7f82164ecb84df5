// The row loops of the overlay, linear-light and kernel-overlay blends, compiled once
// per instruction-set level (included by PelImage_blend.cpp through base/lanes_each.h;
// it includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

// The overlay in lanes, the same operations as pel::detail::Overlay.
template <class V>
PEL_LANE_INLINE V OverlayLanes(V av, V bv) {
  typedef typename Vec<LanesOf<V>()>::I I;
  const V one = Splat<V>(1.0f), two = Splat<V>(2.0f), half = Splat<V>(0.5f);
  const V first = (bv * two) * av;
  const V second = (-(((one - bv) * (one - av)) * two)) + one;
  const V m = Choose(I(av < half), Splat<V>(0.0f), Choose(I(av > half), one, av));
  return first * ((-m) + one) + second * m;
}

// One row; `stream`: store past the caches (a large destination that will not be read
// again soon).
void OverlayRow(float* d, const float* a, const float* b, int w, bool stream) {
  if (stream) {
    typedef typename Vec<kStreamLanes>::F V;
    StreamStores(
        d, w, [a, b](long x) { return OverlayLanes(Load<V>(a + x), Load<V>(b + x)); },
        [a, b](long x) { return pel::detail::Overlay(a[x], b[x]); });
    return;
  }
#pragma GCC ivdep
  for (int x = 0; x < w; ++x) d[x] = pel::detail::Overlay(a[x], b[x]);
}

// Linear light per pixel, layer i onto base o: ((2 i + o) - 1) op + o (1 - op).
void LinearLightRow(float* d, const float* i, const float* o, int w, float op, float rest) {
#pragma GCC ivdep
  for (int x = 0; x < w; ++x) d[x] = (((i[x] * 2.0f) + o[x]) - 1.0f) * op + o[x] * rest;
}

// The kernel's overlay (second branch at a == 0.5) for rows outside its frame.
void KernelOverlayRow(float* d, const float* b, const float* a, int w) {
#pragma GCC ivdep
  for (int x = 0; x < w; ++x) {
    const float av = a[x], bv = b[x];
    const float m = av < 0.5f ? 1.0f : 0.0f;
    const float first = (bv * av) * 2.0f;
    const float second = 1.0f - ((1.0f - av) * (1.0f - bv)) * 2.0f;
    d[x] = first * m + (1.0f - m) * second;
  }
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
