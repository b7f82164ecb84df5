// The row-kernel frame shared by every pixel kernel (suffix Pel / SsePel).
//
// A kernel applies one per-pixel formula to float planes given as raw pointers, a row
// count, a column count and a row stride in floats (one stride for every plane).
// - Rows are divided among threads by the one split rule (pel::ParallelRange): ranges
//   of consecutive rows taken in turn by the default team's threads; work too small
//   for threads runs on the calling thread. The call returns after the join.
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

#include "base/lane_legacy.h"
#include "base/parallel.h"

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

// The work of one row for the split rule: a kernel reads and writes about four planes.
inline long RowCost(int columns) { return 4L * columns; }

// Runs group(offset) for offset = r * stride + c, c = 0, 4, 8, ... < columns, over
// rows 0 .. rows - 1 split among threads. `group` loads its sources at offset,
// evaluates its formula and stores its destination(s) at offset.
template <class Group>
inline void ForEachGroup(int rows, int columns, int stride, Group&& group) {
  if (rows <= 0 || columns <= 0) return;
  ParallelRange(rows, RowCost(columns), [&](long r0, long r1) {
    for (long r = r0; r < r1; ++r) {
      const std::ptrdiff_t base = std::ptrdiff_t(r) * stride;
      // 64-bit column index: a column count near INT_MAX must not overflow c += 4.
      for (std::ptrdiff_t c = 0; c < columns; c += 4) group(base + c);
    }
  });
}

// Runs row(base, reach) for every row r of 0 .. rows - 1, split among threads, with
// base = r * stride and reach = 4 * ceil(columns / 4): for kernels whose row loop takes
// wider groups first and finishes with groups of four. The groups are element-wise, so
// a row covers exactly the floats that ForEachGroup would, with the same bits.
template <class Row>
inline void ForEachRowSpan(int rows, int columns, int stride, Row&& row) {
  if (rows <= 0 || columns <= 0) return;
  const std::ptrdiff_t reach = (std::ptrdiff_t(columns) + 3) / 4 * 4;
  ParallelRange(rows, RowCost(columns), [&](long r0, long r1) {
    for (long r = r0; r < r1; ++r) row(std::ptrdiff_t(r) * stride, reach);
  });
}

// ---- Lane maths shared by the kernels ----
// (Vector values cross only always-inlined calls: the ABI note does not apply.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// Written once for any lane count N (lanes::Vec<N>); the four-lane names are the frame's.

// Cube root of y, in the lanes: an inverse-cube-root estimate from the bit pattern
// (the exponent divided by three: 0x54800000 is the pattern of 2^42, 0x2AAAAA is
// 2^23 / 3 truncated) refined by six Newton steps u <- u (4 - t u^3) / 3, then
// cbrt(y) = u^2 y. Zero and subnormal |y| give 0. Within a relative 3e-7 of the exact
// root for 0.008856 < y <= 1e6.
template <int N>
PEL_LANE_INLINE typename lanes::Vec<N>::F Cbrt(typename lanes::Vec<N>::F y) {
  using lanes::BitCast;
  using lanes::Broadcast;
  typedef typename lanes::Vec<N>::F F;
  typedef typename lanes::Vec<N>::I I;
  const F t = BitCast<F>(BitCast<I>(y) & Broadcast<I>(0x7FFFFFFF));
  const I e = (BitCast<I>(t) >> 23) & Broadcast<I>(0xFF);
  F u = BitCast<F>(Broadcast<I>(0x54800000) - e * Broadcast<I>(0x2AAAAA));
  const F t3 = t * Broadcast<F>(0.33333334f);
  for (int i = 0; i < 5; ++i) u = u * Broadcast<F>(1.3333334f) - ((u * u) * (u * u)) * t3;
  u = u + (u - t * ((u * u) * (u * u))) * Broadcast<F>(0.33333334f);
  const F root = (u * u) * y;
  return lanes::Choose(BitCast<I>(t) < Broadcast<I>(0x00800000), Broadcast<F>(0.0f), root);
}

inline v4f Cbrt4(v4f y) { return Cbrt<4>(y); }

// x^e for x >= 0 and a finite exponent e > 0, four lanes: e ln x and the exponential in
// double precision, rounded once (lanes::Pow), so within one unit in the last place of
// the correctly rounded value and the same bits for any lane count or instruction set.
// Special values: 0 -> 0, +inf -> +inf, negative or NaN -> NaN, overflow -> +inf,
// underflow -> 0 (or a subnormal).
inline v4f Pow4(v4f x, float e) { return lanes::Pow<4>(x, e); }

// x^2.4f, four lanes (lanes::Pow24): the sRGB transfer function's power, cheaper than
// Pow4(x, 2.4f) and likewise within one unit in the last place of the correctly rounded
// value, the same bits for any lane count or instruction set.
inline v4f Pow24x4(v4f x) { return lanes::Pow24<4>(x); }

#pragma GCC diagnostic pop

}  // namespace pel
