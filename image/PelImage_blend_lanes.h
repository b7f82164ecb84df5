// The row loops of the overlay, linear-light and kernel-overlay blends, compiled once
// per instruction-set level (included by PelImage_blend.cpp through base/lanes_each.h;
// it includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

typedef Vec<8>::I I8;

// The overlay in eight lanes, the same operations as pel::detail::Overlay.
PEL_LANE_INLINE F8 Overlay8(F8 av, F8 bv) {
  const F8 one = Splat<F8>(1.0f), two = Splat<F8>(2.0f), half = Splat<F8>(0.5f);
  const F8 first = (bv * two) * av;
  const F8 second = (-(((one - bv) * (one - av)) * two)) + one;
  const F8 m = Choose(I8(av < half), Splat<F8>(0.0f), Choose(I8(av > half), one, av));
  return first * ((-m) + one) + second * m;
}

// One row; `stream`: store past the caches (a large destination that will not be read
// again soon), from the first 16-byte boundary of the row on, with the 16-byte
// streaming store that every level has.
void OverlayRow(float* d, const float* a, const float* b, int w, bool stream) {
  int x = 0;
  if (stream) {
    for (; x < w && reinterpret_cast<std::uintptr_t>(d + x) % 16 != 0; ++x)
      d[x] = pel::detail::Overlay(a[x], b[x]);
    for (; x + 8 <= w; x += 8) {
      const F8 r = Overlay8(Load<F8>(a + x), Load<F8>(b + x));
      __m128 lo, hi;
      std::memcpy(&lo, &r, 16);
      std::memcpy(&hi, reinterpret_cast<const char*>(&r) + 16, 16);
      _mm_stream_ps(d + x, lo);
      _mm_stream_ps(d + x + 4, hi);
    }
  }
#pragma GCC ivdep
  for (; x < w; ++x) d[x] = pel::detail::Overlay(a[x], b[x]);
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
