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
//   Those padding floats are read and written with whatever the formula gives. A
//   kernel may take wider groups first over the same floats: the formulas are
//   element-wise, so every float gets the same bits.
// - Sources are read with unaligned loads; the destination is written with stores that
//   may assume 16-byte alignment (destination rows must start on 16-byte boundaries).
// - In place: a destination may be the very plane of a source. A group's sources are
//   all loaded before the group is stored, groups do not overlap and each thread owns
//   its rows, so the result equals that of a separate destination.
// - Arithmetic is single precision in the order each formula states (the build forbids
//   contraction and fast-math); no lane branches: comparisons give lane masks that
//   select between formulas computed for all lanes. The kernels use only IEEE basic
//   operations and bit manipulation, so results are the same bits at every
//   instruction-set level and for any thread count.
//
// The frame is compiled once; the row kernels it runs are level code (a lanes file of
// each kernel's source, base/lanes_each.h), called through their dispatch once per row.
#pragma once

#include <cstddef>

#include "base/parallel.h"

namespace pel {

// The work of one row for the split rule: a kernel reads and writes about four planes.
inline long RowCost(int columns) { return 4L * columns; }

// Runs row(base, reach) for every row r of 0 .. rows - 1, split among threads, with
// base = r * stride and reach = 4 * ceil(columns / 4): the row's groups of four
// (kernels take wider groups first where they fit, and finish with groups of four).
template <class Row>
inline void ForEachRowSpan(int rows, int columns, int stride, Row&& row) {
  if (rows <= 0 || columns <= 0) return;
  const std::ptrdiff_t reach = (std::ptrdiff_t(columns) + 3) / 4 * 4;
  ParallelRange(rows, RowCost(columns), [&](long r0, long r1) {
    for (long r = r0; r < r1; ++r) row(std::ptrdiff_t(r) * stride, reach);
  });
}

}  // namespace pel
