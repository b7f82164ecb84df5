// The row pieces of the Gaussian filter, shared with filters of the image layer that
// blur a few rows at a time as they go (so that the blurred planes are never made
// whole). Each piece is the one the filter itself uses, so such a blur gives the
// filter's bits. Each call takes the active instruction-set level (one dispatch per row;
// the kernels are in ipp_gauss_lanes.h). Internal: not part of the primitive interface
// (ipp.h does not include it).
#pragma once

#include "platform/ipp/ipp_gauss.h"

namespace pel::detail {

// The rows of one pass by index: indices first .. last through a table, every index
// before first the row `below` and every index after last the row `above` (with the
// replicated border, what lies past an edge), so that the table is bounded by the
// image however far the kernel reaches.
struct GaussRowTable {
  const float* const* near;
  int first, last;
  const float* below;
  const float* above;
  __attribute__((always_inline)) const float* operator[](int i) const {
    return i < first ? below : i > last ? above : near[i - first];
  }
};

// The half kernel t[0 .. r] of a set-up block made by ippiFilterGaussianInit, with
// r = kernel size / 2.
const float* GaussianTaps(const IppFilterGaussianSpec* spec, int* r);

// One output row of either pass: dst[x] = t[0] rows[r][x] + t[1] (rows[r-1][x] +
// rows[r+1][x]) + ..., summed left to right, for x in [0, w). dst is none of the rows
// (a pixel may be written twice).
void GaussianSum(const GaussRowTable& rows, const float* t, int r, float* dst, int w);

// Two consecutive output rows of the vertical pass, each summed as GaussianSum sums
// it: rows[0 .. 2r + 1] are the rows y - r .. y + 1 + r; dst0 receives y, dst1 y + 1.
void GaussianSumPair(const GaussRowTable& rows, const float* t, int r, float* dst0,
                     float* dst1, int w);

// The horizontal pass with the replicated border over columns u0 .. u1 - 1 of a row of
// w pixels, into out[0 .. u1 - u0). row holds the columns from `origin` on, at least
// those within r of the span (and within the row). pad and ptrs are work areas of the
// sizes below (n = u1 - u0).
void GaussianRowSpan(const float* row, int origin, int w, int u0, int u1, const float* t, int r,
                     float* pad, const float** ptrs, float* out);
int GaussianPadFloats(int n, int w, int r);
int GaussianPadPointers(int w, int r);

}  // namespace pel::detail
