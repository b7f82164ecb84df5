// Private to the image library: helpers for the fused per-pixel passes of the composed
// operations (unsharp mask, tonal mask, colour difference).
//
// A fused pass computes, pixel by pixel, exactly the single-precision operations that
// the chain of whole-plane steps it replaces would have applied, in the same order, so
// it gives the same bits; it only avoids writing and re-reading the intermediate planes.
// Rows are worked in groups of eight lanes (or sixteen where they fit a register); the last partial group goes through the
// same lanes from a small copy, so views of any width and alignment are served and no
// float past the width is read or written. Every pixel reads all its inputs before its
// output is stored, so an output plane may be one of the input planes.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "base/lane_legacy.h"
#include "image/PelImage.h"
#include "image/PelImage_private.h"

namespace pelpix {

constexpr int kLanes = 8;
typedef pel::lanes::Vec<kLanes>::F F8;
// Sixteen lanes, for passes that run them where they fit one register (SixteenLanes()).
typedef pel::lanes::Vec<16>::F F16;

template <class V = F8>
PEL_LANE_INLINE V Splat(float x) {
  return pel::lanes::Broadcast<V>(x);
}

template <class V = F8>
PEL_LANE_INLINE V Load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
PEL_LANE_INLINE void Store(float* p, const V& v) { std::memcpy(p, &v, sizeof v); }

// The first n (fewer than the lanes) floats at p in the lanes, the other lanes `fill`.
template <class V = F8>
PEL_LANE_INLINE V LoadPart(const float* p, int n, float fill) {
  V v = Splat<V>(fill);
  std::memcpy(&v, p, std::size_t(n) * sizeof(float));
  return v;
}

template <class V>
PEL_LANE_INLINE void StorePart(float* p, const V& v, int n) {
  std::memcpy(p, &v, std::size_t(n) * sizeof(float));
}

// A group's input and output: whole (all lanes) or the first n of a row's tail.
template <bool Part, class V = F8>
PEL_LANE_INLINE V In(const float* p, int n) {
  return Part ? LoadPart<V>(p, n, 0.0f) : Load<V>(p);
}
template <bool Part, class V>
PEL_LANE_INLINE void Out(float* p, const V& v, int n) {
  if (Part) {
    StorePart(p, v, n);
  } else {
    Store(p, v);
  }
}

// Calls group.Run<false>(x, L) over the whole groups of L = lanes of V in a row of w
// floats, then group.Run<true>(x, n) over its last n < L floats.
template <class V = F8, class Group>
PEL_LANE_INLINE void EachGroup(int w, const Group& group) {
  constexpr int lanes = int(sizeof(V) / sizeof(float));
  int x = 0;
  for (; x + lanes <= w; x += lanes) group.template Run<false>(x, lanes);
  if (x < w) group.template Run<true>(x, w - x);
}

// The threshold primitive's rule: v > hiLimit -> hiValue, otherwise v < loLimit ->
// loValue, otherwise v (NaN passes). The limits and values in every lane, or as floats.
template <class V>
PEL_LANE_INLINE V Threshold(const V& v, const V& loLimit, const V& loValue, const V& hiLimit,
                            const V& hiValue) {
  const V hi = pel::lanes::Choose(v > hiLimit, hiValue, v);
  return pel::lanes::Choose(v < loLimit, loValue, hi);
}
template <class V>
PEL_LANE_INLINE V Threshold(const V& v, float loLimit, float loValue, float hiLimit, float hiValue) {
  return Threshold(v, Splat<V>(loLimit), Splat<V>(loValue), Splat<V>(hiLimit), Splat<V>(hiValue));
}

template <class V>
PEL_LANE_INLINE V Clamp01(const V& v) { return Threshold(v, 0.0f, 0.0f, 1.0f, 1.0f); }

// max(v, 0) as the lower threshold does it: v < 0 -> 0 (NaN passes).
template <class V>
PEL_LANE_INLINE V Floor0(const V& v) { return pel::lanes::Choose(v < Splat<V>(0.0f), Splat<V>(0.0f), v); }

// Correctly rounded square root in every lane (negative -> NaN), as the plane primitive.
template <class V>
PEL_LANE_INLINE V Sqrt(const V& x) {
  static_assert(sizeof(V) == 2 * sizeof(__m128), "eight lanes");
  __m128 h[2];
  std::memcpy(h, &x, sizeof x);
  h[0] = _mm_sqrt_ps(h[0]);
  h[1] = _mm_sqrt_ps(h[1]);
  V r;
  std::memcpy(&r, h, sizeof r);
  return r;
}

using pel::detail::Row;

}  // namespace pelpix
