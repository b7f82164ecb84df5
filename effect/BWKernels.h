// Pixel kernels and tables of the black-and-white effect.
//
// The three row kernels follow the frame of image/kernel_frame.h unchanged: plane
// pointers, a row count, a column count and one row stride in floats for every plane
// of the call; rows split among threads (same bits for any thread count); groups of
// four floats from column 0 under the padding contract (wider groups first where they
// fit, with the same bits); unaligned loads, aligned stores into every output plane; a
// row count of 0 or less writes nothing.
//
// Aliasing: within each group of pixels a kernel loads all its inputs before it
// stores any output, at the same positions. So any output plane may be the very same
// plane as an input plane (curve compensation in place; a toning output equal to its
// grey plane; a merge output equal to its grey plane or to one tinted plane). Two
// output planes of one call must be distinct; planes overlapping at other positions
// are not supported.
//
// Luma and chroma are those of YCoCg: Y = R/4 + G/2 + B/4, Cg = -R/4 + G/2 - B/4,
// Co = R/2 - B/2, and back R = Y - Cg + Co, G = Y + Cg, B = Y - Cg - Co.
// Nothing is clamped: results may leave [0, 1].
#pragma once

#include <cstdint>

// Curve compensation: dst = (a * x) + ((x * x) * (1 - a)) with a = 173/255 in single
// precision (1 - a formed once per call). Keeps 0 and 1; maps 0.5 to 0.41960785.
void ApplyCurveCompSsePel(float* dst, const float* src, int rows, int columns, int stride);

// Two-colour toning of a grey plane x into three planes. With q = x(1 - x), s = x*x and
// ck = tint1[k] * q + s per channel, each channel moves toward the colour that has the
// luma of (cR, cG, cB) and the chroma of tint2 by the fraction 0.5 * ck:
// out_k = (((Tk * 0.5) * ck) + ck) - (ck * (0.5 * ck)). The luma of tint2 is unused.
void ApplyTintStyleSsePel(float* outR, float* outG, float* outB, const float* grey, int rows,
                          int columns, int stride, const float* tint1, const float* tint2);

// Tint merge: a colour of luma L = grey and half the chroma of the tinted colour
// (t0, t1, t2).
void MergeTintImageSsePel(float* outR, float* outG, float* outB, const float* grey,
                          const float* t0, const float* t1, const float* t2, int rows,
                          int columns, int stride);

// The three above in one pass, as style 1 runs them: toning of grey into (t0, t1, t2),
// curve compensation of grey into L, then the merge of L with (t0, t1, t2) into
// (outR, outG, outB): the same bits as the three calls, without the intermediate planes.
// The grey plane is only read; an output may be the grey plane.
void ToneCompensateMergeSsePel(float* outR, float* outG, float* outB, const float* grey,
                               int rows, int columns, int stride, const float* tint1,
                               const float* tint2);

// ---- Contrast-preserving decolourisation ----

// The 231 candidate weight rows (red, green, blue, 0): every triple of multiples of 0.05
// summing to 1, red a/20 outer ascending, green b/20 inner ascending, blue
// (20 - a - b)/20, each the fraction rounded to single precision. Row of (a, b):
// 21a - a(a - 1)/2 + b. Row 0 is (0, 0, 1, 0), row 230 (1, 0, 0, 0).
extern const float mWeightsCombinations[231][4];

// Partner pixel of each pixel of a 96 x 96 image (row-major index 96y + x): a fixed
// permutation of 0 .. 9215, generated once by scripts/gen_pair_table.py (seeded
// Fisher-Yates, see there) and stored as a constant.
constexpr int kPairTableSize = 96 * 96;
extern const std::int32_t vRandPxIdx[kPairTableSize];

// Chooses red, green and blue weights that best keep the contrast between the pairs
// (i, pairs[i]) of an n = width x height image whose planes are packed arrays (row y
// starts y * width floats after the plane's start):
//   target(i) = (|dR| + |dG| + |dB|) / 3, set to 0 with its differences where below
//   10/255, then divided by the largest target when that is above 0;
//   cost(k) = sum over i in index order of | |(wr dR + wg dG) + wb dB| - target(i) |;
// the first row of mWeightsCombinations whose cost is below the best so far (starting
// at 5n) wins. When no cost beats 5n (a NaN pixel, or differences far outside [-1, 1])
// the row of lowest cost wins with NaN costs ignored, and row 0 when every cost is NaN,
// so the weights are always a row of the table.
// Runs on the calling thread. Work arrays come from the heap and are released on every
// path; std::bad_alloc passes through with `weights` unwritten.
void ContrastPreservingDecolorizationAuxSsePel(float* weights, const float* red,
                                               const float* green, const float* blue, int width,
                                               int height, const std::int32_t* pairs);
