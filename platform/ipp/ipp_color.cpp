/*
 * Float colour primitives. The 3 x 4 twist is computed here. The Lab conversions and the
 * planar/interleaved copies call row functions whose per-level copies come from ipp_color_lanes.h.
 * Every entry point refuses bad arguments in a fixed order (null pointers, then region size, then
 * row steps) before touching any pixel. It then runs a lambda for each row y through ForEachRow,
 * finding each row with RowAt from a base pointer and a byte step. ConvertC3 holds the checks and
 * the row loop shared by the two Lab conversions, which differ only in the row function passed to
 * it.
 */
#include "platform/ipp/ipp_color.h"

#include <cmath>
#include <cstring>

#include "platform/ipp/ipp_checks.h"
#include "platform/ipp/ipp_rows.h"

// errno is never read here.
#pragma GCC optimize("no-math-errno")

using pel::detail::AnyNull3;
using pel::detail::BadSize;
using pel::detail::BadStep;
using pel::detail::ForEachRow;
using pel::detail::RowAt;

IppStatus ippiColorTwist_32f_P3R(const Ipp32f* const pSrc[3], int srcStep, Ipp32f* const pDst[3],
                                 int dstStep, IppiSize roi, const Ipp32f twist[3][4]) {
  if (AnyNull3(pSrc) || AnyNull3(pDst) || !twist) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(srcStep, roi.width, 1) || BadStep(dstStep, roi.width, 1)) return ippStsStepErr;
  // The coefficients are read into a local array once, before any row is written, so every row
  // uses the same values.
  float m[3][4];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) m[c][k] = twist[c][k];
  ForEachRow(roi, [&](long y) {
    const float* s0 = RowAt(pSrc[0], srcStep, y);
    const float* s1 = RowAt(pSrc[1], srcStep, y);
    const float* s2 = RowAt(pSrc[2], srcStep, y);
    float* d0 = RowAt(pDst[0], dstStep, y);
    float* d1 = RowAt(pDst[1], dstStep, y);
    float* d2 = RowAt(pDst[2], dstStep, y);
    // Short fixed-size blocks: inputs of a block are loaded before its outputs are
    // stored (in place is safe), and the inner loops vectorise without alias checks.
    constexpr int kBlock = 16;
    for (int x0 = 0; x0 < roi.width; x0 += kBlock) {
      // The last block may be short: a width of 40 gives blocks of 16, 16 and 8 pixels.
      const int n = roi.width - x0 < kBlock ? roi.width - x0 : kBlock;
      float a[kBlock], b[kBlock], c[kBlock];
      for (int i = 0; i < n; ++i) {
        a[i] = s0[x0 + i];
        b[i] = s1[x0 + i];
        c[i] = s2[x0 + i];
      }
      float o0[kBlock], o1[kBlock], o2[kBlock];
      for (int i = 0; i < n; ++i) {
        // Each output follows the parenthesisation of the formula in ipp_color.h, so the three
        // products are added in that order before the offset.
        o0[i] = ((m[0][0] * a[i] + m[0][1] * b[i]) + m[0][2] * c[i]) + m[0][3];
        o1[i] = ((m[1][0] * a[i] + m[1][1] * b[i]) + m[1][2] * c[i]) + m[1][3];
        o2[i] = ((m[2][0] * a[i] + m[2][1] * b[i]) + m[2][2] * c[i]) + m[2][3];
      }
      // Stores come only after the whole block has been loaded and computed, so with pDst equal to
      // pSrc no pixel is read after it has been overwritten.
      for (int i = 0; i < n; ++i) {
        d0[x0 + i] = o0[i];
        d1[x0 + i] = o1[i];
        d2[x0 + i] = o2[i];
      }
    }
  });
  return ippStsNoErr;
}

#define PEL_LANES_FILE "platform/ipp/ipp_color_lanes.h"
#include "base/lanes_each.h"

namespace {

// Each line names a row function that forwards its arguments to this level's copy from
// ipp_color_lanes.h; the two Lab rows match the row pointer type ConvertC3 takes.
PEL_LANES_DISPATCH(void, RgbToLabRow, (const float* s, float* d, int n), (s, d, n))
PEL_LANES_DISPATCH(void, LabToRgbRow, (const float* s, float* d, int n), (s, d, n))
PEL_LANES_DISPATCH(void, InterleaveRow,
                   (const float* s0, const float* s1, const float* s2, float* d, int n),
                   (s0, s1, s2, d, n))
PEL_LANES_DISPATCH(void, DeinterleaveRow, (const float* s, float* d0, float* d1, float* d2, int n),
                   (s, d0, d1, d2, n))

// Shared frame of the two in-place-capable Lab conversions.
IppStatus ConvertC3(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi,
                    void (*row)(const float*, float*, int)) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  // Both images are interleaved, so each step must hold 3 floats per pixel: a width of 10 needs at
  // least 120 bytes.
  if (BadStep(srcStep, roi.width, 3) || BadStep(dstStep, roi.width, 3)) return ippStsStepErr;
  // A pixel costs about as much as twenty floats copied.
  ForEachRow(roi.height, 20L * roi.width * roi.height, [&](long y) {
    row(RowAt(pSrc, srcStep, y), RowAt(pDst, dstStep, y), roi.width);
  });
  return ippStsNoErr;
}

}  // namespace

IppStatus ippiRGBToLab_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                               IppiSize roi) {
  return ConvertC3(pSrc, srcStep, pDst, dstStep, roi, RgbToLabRow);
}

IppStatus ippiLabToRGB_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                               IppiSize roi) {
  return ConvertC3(pSrc, srcStep, pDst, dstStep, roi, LabToRgbRow);
}

IppStatus ippiCopy_32f_P3C3R(const Ipp32f* const pSrc[3], int srcStep, Ipp32f* pDst, int dstStep,
                             IppiSize roi) {
  if (AnyNull3(pSrc) || !pDst) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  // Each plane needs 4 bytes of step per pixel, the interleaved destination 12.
  if (BadStep(srcStep, roi.width, 1) || BadStep(dstStep, roi.width, 3)) return ippStsStepErr;
  ForEachRow(roi, [&](long y) {
    InterleaveRow(RowAt(pSrc[0], srcStep, y), RowAt(pSrc[1], srcStep, y),
                  RowAt(pSrc[2], srcStep, y), RowAt(pDst, dstStep, y), roi.width);
  });
  return ippStsNoErr;
}

IppStatus ippiCopy_32f_C3P3R(const Ipp32f* pSrc, int srcStep, Ipp32f* const pDst[3], int dstStep,
                             IppiSize roi) {
  if (!pSrc || AnyNull3(pDst)) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  // The reverse of the copy above: the interleaved source needs 12 bytes of step per pixel, each
  // plane 4.
  if (BadStep(srcStep, roi.width, 3) || BadStep(dstStep, roi.width, 1)) return ippStsStepErr;
  ForEachRow(roi, [&](long y) {
    DeinterleaveRow(RowAt(pSrc, srcStep, y), RowAt(pDst[0], dstStep, y),
                    RowAt(pDst[1], dstStep, y), RowAt(pDst[2], dstStep, y), roi.width);
  });
  return ippStsNoErr;
}
