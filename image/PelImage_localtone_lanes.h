// The detail pass of local contrast, compiled once per instruction-set level (included by
// PelImage_localtone.cpp through base/lanes_each.h; it includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

template <class F>
PEL_LANE_INLINE F Overlay(F base, F blend) {
  const F one = Splat<F>(1.0f), two = Splat<F>(2.0f);
  const F m = Choose(base < Splat<F>(0.5f), one, Splat<F>(0.0f));
  const F first = (blend * base) * two;
  const F second = one - ((one - base) * (one - blend)) * two;
  return first * m + (one - m) * second;
}

// One group of N floats at offset i: the levels kernel, both high-passes, both overlays
// and, with a mix plane, the constant-alpha composition.
template <int N>
PEL_LANE_INLINE void DetailGroup(const DetailPlanes& p, std::ptrdiff_t i) {
  typedef typename Vec<N>::F F;
  typedef typename Vec<N>::D D;
  const F one = Splat<F>(1.0f), half = Splat<F>(0.5f);
  const F v = Load<F>(p.v + i), lo = Load<F>(p.lo + i), hi = Load<F>(p.hi + i);
  const F levels = ((one - (hi - lo)) * v) + (v - lo);
  const F highLo = (lo - Load<F>(p.blurLo + i)) + half;
  const F highHi = (hi - Load<F>(p.blurHi + i)) + half;
  F result = Overlay(levels, Overlay(highHi, highLo));
  if (p.mixWith) {
    const F first = result * Splat<F>(p.amount);
    const D second = (__builtin_convertvector(Load<F>(p.mixWith + i), D) * Splat<D>(1.0)) *
                     Splat<D>(p.oneMinusAmount);
    result = __builtin_convertvector(__builtin_convertvector(first, D) + second, F);
  }
  Store(p.out + i, result);
}

// One row of reach floats (a multiple of four) from offset base.
void DetailRow(const DetailPlanes& p, std::ptrdiff_t base, std::ptrdiff_t reach) {
  std::ptrdiff_t c = 0;
  for (; c + 16 <= reach; c += 16) DetailGroup<16>(p, base + c);
  for (; c + 8 <= reach; c += 8) DetailGroup<8>(p, base + c);
  for (; c < reach; c += 4) DetailGroup<4>(p, base + c);
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
