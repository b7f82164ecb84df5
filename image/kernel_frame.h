// The row-kernel frame shared by every pixel kernel (suffix Pel / SsePel).
//
// A kernel applies one per-pixel formula to float planes given as raw pointers, a row
// count, a column count and a row stride in floats (one stride for every plane).
// - Rows are divided among OpenMP threads with a static schedule on the runtime's
//   default team (pel::ParallelFor); without a team the calling thread does all rows.
// - A row count of 0 or less touches nothing; a column count of 0 or less processes
//   no column.
// - Each row is processed in groups of four floats from column 0, so the last group
//   reaches up to three floats past the column count (the padding contract: every row
//   must own 4 * ceil(columns / 4) floats; PelImage planes do).
// - Sources are read with unaligned four-float loads; the destination is written with
//   aligned four-float stores (rows must start on 16-byte boundaries).
// - In place: a destination may be the very plane of a source. Each group is loaded
//   from every source before it is stored.
// - Arithmetic is single precision in the order each formula states; no lane branches:
//   comparisons give lane masks that select between formulas computed for all lanes.
#pragma once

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
  *reinterpret_cast<v4f*>(__builtin_assume_aligned(p, 16)) = v;
}

// Lane-wise choice: where mask is all ones take a, elsewhere b (mask from a comparison).
inline v4f Select(v4i mask, v4f a, v4f b) {
  v4i ai, bi;
  std::memcpy(&ai, &a, sizeof a);
  std::memcpy(&bi, &b, sizeof b);
  v4i r = (ai & mask) | (bi & ~mask);
  v4f out;
  std::memcpy(&out, &r, sizeof r);
  return out;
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

// Runs group(offset) for offset = r * stride + c, c = 0, 4, 8, ... < columns, over
// rows 0 .. rows - 1 split among threads. `group` loads its sources at offset,
// evaluates its formula and stores the destination at offset.
template <class Group>
inline void ForEachGroup(int rows, int columns, int stride, Group&& group) {
  if (rows <= 0 || columns <= 0) return;
  ParallelFor(rows, [&](long r) {
    const std::ptrdiff_t base = std::ptrdiff_t(r) * stride;
    for (int c = 0; c < columns; c += 4) group(base + c);
  });
}

}  // namespace pel
