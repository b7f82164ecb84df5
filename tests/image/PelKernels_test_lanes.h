// The lane maths of the lightness kernel over spans of floats, for its tests at every
// instruction-set level; compiled once per level (included by PelKernels_test.cpp
// through base/lanes_each.h; it includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

// out[i] = f(x[i]) for i < n: groups of kWideLanes (the widest the kernels run here)
// while they fit, then of four, the last one partial.
template <class Fn>
PEL_LANE_INLINE void MapSpan(const float* x, float* out, long n, const Fn& f) {
  typedef typename Vec<kWideLanes>::F Wide;
  long i = 0;
  for (; i + kWideLanes <= n; i += kWideLanes) Store(out + i, f(Load<Wide>(x + i)));
  for (; i + 4 <= n; i += 4) Store(out + i, f(Load<F4>(x + i)));
  if (i < n) StorePart(out + i, f(LoadPart<F4>(x + i, int(n - i), 1.0f)), int(n - i));
}

void Pow24Span(const float* x, float* out, long n) {
  MapSpan(x, out, n, [](auto v) { return Pow24<LanesOf<decltype(v)>()>(v); });
}

void PowSpan(const float* x, float e, float* out, long n) {
  MapSpan(x, out, n, [e](auto v) { return Pow<LanesOf<decltype(v)>()>(v, e); });
}

void CbrtNewtonSpan(const float* x, float* out, long n) {
  MapSpan(x, out, n, [](auto v) { return CbrtNewton<LanesOf<decltype(v)>()>(v); });
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
