// The row-kernel frame shared by every pixel kernel (suffix Pel / SsePel).
//
// A kernel applies one per-pixel formula to float planes given as raw pointers, a row
// count, a column count and a row stride in floats (one stride for every plane).
// - Rows are divided among OpenMP threads with a static schedule on the runtime's
//   default team (pel::ParallelFor): each thread gets one contiguous block of rows;
//   without a team the calling thread does all rows. The call returns after the join.
// - A row count of 0 or less touches nothing; a column count of 0 or less processes
//   no column.
// - Each row is processed in groups of four floats from column 0, so the last group
//   reaches up to three floats past the column count (the padding contract: every row,
//   the last one included, must own 4 * ceil(columns / 4) floats; PelImage planes do).
//   Those padding floats are read and written with whatever the formula gives.
// - Sources are read with unaligned four-float loads; the destination is written with
//   aligned four-float stores (destination rows must start on 16-byte boundaries).
// - In place: a destination may be the very plane of a source. A group's sources are
//   all loaded before the group is stored, groups do not overlap and each thread owns
//   its rows, so the result equals that of a separate destination.
// - Arithmetic is single precision in the order each formula states (the build forbids
//   contraction and fast-math); no lane branches: comparisons give lane masks that
//   select between formulas computed for all lanes. Every helper here uses only IEEE
//   basic operations and bit manipulation, so results are the same bits on any
//   instruction set and for any thread count.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/parallel.h"

namespace pel {

typedef float v4f __attribute__((vector_size(16)));
typedef std::int32_t v4i __attribute__((vector_size(16)));

inline v4f Splat(float x) { return v4f{x, x, x, x}; }
inline v4i SplatI(std::int32_t x) { return v4i{x, x, x, x}; }

inline v4f Load4(const float* p) {
  v4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StoreAligned4(float* p, v4f v) {
  assert(reinterpret_cast<std::uintptr_t>(p) % 16 == 0 && "destination rows must be 16-byte aligned");
  std::memcpy(__builtin_assume_aligned(p, 16), &v, sizeof v);
}

inline v4i AsInt(v4f v) {
  v4i r;
  std::memcpy(&r, &v, sizeof v);
  return r;
}
inline v4f AsFloat(v4i v) {
  v4f r;
  std::memcpy(&r, &v, sizeof v);
  return r;
}

// Lane-wise choice: where mask is all ones take a, elsewhere b (mask from a comparison).
inline v4f Select(v4i mask, v4f a, v4f b) {
  return AsFloat((AsInt(a) & mask) | (AsInt(b) & ~mask));
}
inline v4i SelectI(v4i mask, v4i a, v4i b) { return (a & mask) | (b & ~mask); }

// Runs group(offset) for offset = r * stride + c, c = 0, 4, 8, ... < columns, over
// rows 0 .. rows - 1 split among threads. `group` loads its sources at offset,
// evaluates its formula and stores its destination(s) at offset.
template <class Group>
inline void ForEachGroup(int rows, int columns, int stride, Group&& group) {
  if (rows <= 0 || columns <= 0) return;
  ParallelFor(rows, [&](long r) {
    const std::ptrdiff_t base = std::ptrdiff_t(r) * stride;
    // 64-bit column index: a column count near INT_MAX must not overflow c += 4.
    for (std::ptrdiff_t c = 0; c < columns; c += 4) group(base + c);
  });
}

// ---- Lane maths shared by the kernels ----

// Cube root of y, in the lanes: an inverse-cube-root estimate from the bit pattern
// (the exponent divided by three: 0x54800000 is the pattern of 2^42, 0x2AAAAA is
// 2^23 / 3 truncated) refined by six Newton steps u <- u (4 - t u^3) / 3, then
// cbrt(y) = u^2 y. Zero and subnormal |y| give 0. Within a relative 3e-7 of the exact
// root for 0.008856 < y <= 1e6.
inline v4f Cbrt4(v4f y) {
  const v4f t = AsFloat(AsInt(y) & SplatI(0x7FFFFFFF));
  const v4i e = (AsInt(t) >> 23) & SplatI(0xFF);
  v4f u = AsFloat(SplatI(0x54800000) - e * SplatI(0x2AAAAA));
  const v4f t3 = t * Splat(0.33333334f);
  for (int i = 0; i < 5; ++i) u = u * Splat(1.3333334f) - ((u * u) * (u * u)) * t3;
  u = u + (u - t * ((u * u) * (u * u))) * Splat(0.33333334f);
  const v4f root = (u * u) * y;
  return Select(AsInt(t) < SplatI(0x00800000), Splat(0.0f), root);
}

namespace detail {

// Error-free transforms on float lanes (Dekker / Knuth); exact without FMA because the
// build never contracts a * b + c.
struct F2 {
  v4f hi, lo;
};

// a = hi + lo with hi holding the upper 12 significand bits (|a| < 2^115).
inline F2 Split(v4f a) {
  const v4f c = Splat(4097.0f) * a;
  const v4f hi = c - (c - a);
  return {hi, a - hi};
}

// a * b = p + err exactly.
inline F2 TwoProd(v4f a, v4f b) {
  const v4f p = a * b;
  const F2 as = Split(a), bs = Split(b);
  const v4f err = as.lo * bs.lo - (((p - as.hi * bs.hi) - as.lo * bs.hi) - as.hi * bs.lo);
  return {p, err};
}

// a + b = s + err exactly, given |a| >= |b| or a = 0.
inline F2 FastTwoSum(v4f a, v4f b) {
  const v4f s = a + b;
  return {s, b - (s - a)};
}

}  // namespace detail

// x^e for x >= 0 and a finite exponent e > 0, four lanes, single precision within about
// one unit in the last place of the correctly rounded value (the tests measure it).
// Computed as 2^(e log2 x) with log2 and the product carried in two floats, so that
// the exponent of the result keeps about 40 bits; only IEEE basic operations, so the
// bits are the same on every instruction set.
// Special values: 0 -> 0, +inf -> +inf, negative or NaN -> NaN, overflow -> +inf,
// underflow -> 0 (or a subnormal).
inline v4f Pow4(v4f x, float e) {
  using namespace detail;
  const v4f inf = Splat(__builtin_inff());
  const v4f x0 = x;
  // 0, +inf, negative and NaN lanes run through the arithmetic as 1 and are replaced
  // at the end.
  const v4i special = ~((x > Splat(0.0f)) & (x < inf));
  x = Select(special, Splat(1.0f), x);

  // Subnormal x: scale into the normal range first.
  const v4i tiny = x < Splat(1.17549435e-38f);
  x = Select(tiny, x * Splat(16777216.0f), x);
  const v4i ix = AsInt(x);
  // x = 2^k * m with m in [sqrt(1/2), sqrt(2)).
  const v4i k = ((ix - SplatI(0x3F3504F3)) >> 23);
  const v4f m = AsFloat(ix - k * SplatI(0x800000));
  const v4f kf = __builtin_convertvector(k - (tiny & SplatI(24)), v4f);

  // log2 m = (2 / ln 2) atanh(s), s = f / (2 + f), f = m - 1 (exact), |s| <= 0.1716.
  const v4f f = m - Splat(1.0f);
  const F2 d = FastTwoSum(Splat(2.0f), f);
  const v4f sHi = f / d.hi;
  const F2 sd = TwoProd(sHi, d.hi);
  const v4f sLo = (((f - sd.hi) - sd.lo) - sHi * d.lo) / d.hi;
  const v4f s2 = sHi * sHi;
  // atanh(s) - s = s^3 (1/3 + s^2/5 + ...); truncation below 2e-11.
  v4f poly = Splat(1.0f / 13.0f);
  poly = poly * s2 + Splat(1.0f / 11.0f);
  poly = poly * s2 + Splat(1.0f / 9.0f);
  poly = poly * s2 + Splat(1.0f / 7.0f);
  poly = poly * s2 + Splat(1.0f / 5.0f);
  poly = poly * s2 + Splat(1.0f / 3.0f);
  const v4f tail = (sHi * s2) * poly;
  // 2 / ln 2 = kC + kCLo.
  const float kC = 2.88539004f, kCLo = 3.85192607e-08f;
  const F2 lg = TwoProd(Splat(kC), sHi);
  const v4f lgLo = lg.lo + (Splat(kC) * (sLo + tail) + Splat(kCLo) * sHi);

  // g = k + log2 m, then y = e * g, both in two floats (|log2 m| <= 0.5 <= |k| or k = 0).
  const F2 g = FastTwoSum(kf, lg.hi);
  const v4f gLo = g.lo + lgLo;
  const F2 y = TwoProd(Splat(e), g.hi);
  v4f yHi = y.hi;
  const v4f yLo = y.lo + Splat(e) * gLo;
  // Far beyond the float range either way the result is inf or 0; clamping keeps the
  // integer part small.
  yHi = Select(yHi > Splat(250.0f), Splat(250.0f), yHi);
  yHi = Select(yHi < Splat(-250.0f), Splat(-250.0f), yHi);

  // 2^y = 2^n 2^r, n = round(y), r = (yHi - n) + yLo in [-0.5, 0.5] (yHi - n is exact).
  const v4f magic = Splat(12582912.0f);  // 1.5 * 2^23: adding it rounds to an integer
  const v4f nAsFloat = yHi + magic;
  const v4i n = AsInt(nAsFloat) - AsInt(magic);
  const v4f rHi = yHi - (nAsFloat - magic);
  // ln 2 = kLn2 + kLn2Lo.
  const float kLn2 = 0.693147182f, kLn2Lo = -1.90465421e-09f;
  const F2 l = TwoProd(rHi, Splat(kLn2));
  const v4f lLo = l.lo + (rHi * Splat(kLn2Lo) + yLo * Splat(kLn2));
  // 2^r = 1 + z + z^2/2! + ... with z = r ln 2, |z| <= 0.347; truncation below 3e-10.
  const v4f z = l.hi + lLo;
  v4f q = Splat(1.0f / 40320.0f);
  q = q * z + Splat(1.0f / 5040.0f);
  q = q * z + Splat(1.0f / 720.0f);
  q = q * z + Splat(1.0f / 120.0f);
  q = q * z + Splat(1.0f / 24.0f);
  q = q * z + Splat(1.0f / 6.0f);
  q = q * z + Splat(0.5f);
  q = (z * z) * q;
  const F2 one = FastTwoSum(Splat(1.0f), l.hi);
  const v4f p = one.hi + ((one.lo + lLo) + q);

  // Scale by 2^n in two halves (|n| <= 250, each half a normal power of two); the
  // first product is exact, so a subnormal result is rounded once.
  const v4i n1 = n >> 1, n2 = n - n1;
  v4f r = p * AsFloat((n1 + SplatI(127)) * SplatI(0x800000));
  r = r * AsFloat((n2 + SplatI(127)) * SplatI(0x800000));

  r = Select(x0 == Splat(0.0f), Splat(0.0f), r);
  r = Select(x0 == inf, inf, r);
  return Select(~(x0 >= Splat(0.0f)), Splat(__builtin_nanf("")), r);
}

}  // namespace pel
