/*
 * Implements single-channel float plane primitives: copy, edge-replicating borders, transpose,
 * arithmetic with a constant or a second plane, and square root, exponential, logarithm and
 * absolute value. Each public entry point checks its arguments first, so a refusal returns before
 * any row is touched. It then gives a per-row callback to ForEachRow. The row kernels come from
 * ipp_arith_lanes.h through PEL_LANES_DISPATCH, and Unary, UnaryRows and Binary adapt them to
 * whole planes. Every in-place form calls its out-of-place form, or Binary, with the same pointer
 * and step for source and destination.
 */
#include "platform/ipp/ipp_arith.h"

#include <cmath>
#include <cstring>

#include "platform/ipp/ipp_checks.h"
#include "platform/ipp/ipp_rows.h"

namespace {

using pel::detail::BadSize;
using pel::detail::BadStep;
using pel::detail::ForEachRow;
using pel::detail::RowAt;

// Refusals shared by the one-source primitives (dst may be the source).
inline IppStatus CheckUnary(const void* src, int srcStep, const void* dst, int dstStep,
                            IppiSize roi) {
  // The checks run in the family's refusal order, null, then size, then step, so one bad call
  // always reports the first of these faults.
  if (!src || !dst) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(srcStep, roi.width) || BadStep(dstStep, roi.width)) return ippStsStepErr;
  return ippStsNoErr;
}

// Calls row(s, d, width) for every row; the destination may be the very source plane.
template <class RowFn>
IppStatus UnaryRows(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi,
                    RowFn row) {
  // Everything is validated before ForEachRow starts, so a refused call leaves the destination
  // untouched.
  IppStatus st = CheckUnary(src, srcStep, dst, dstStep, roi);
  if (st != ippStsNoErr) return st;
  const int w = roi.width;
  // The pixel count is formed in long, so a large width times height does not overflow int. The
  // lambda copies w and the row function by value.
  ForEachRow(roi.height, long(roi.width) * roi.height, [=](long y) {
    row(RowAt(src, srcStep, y), RowAt(dst, dstStep, y), w);
  });
  return ippStsNoErr;
}

}  // namespace

#define PEL_LANES_FILE "platform/ipp/ipp_arith_lanes.h"
#include "base/lanes_each.h"

namespace {

PEL_LANES_DISPATCH(void, SqrtRow, (const float* s, float* d, int w), (s, d, w))
PEL_LANES_DISPATCH(void, ExpRow, (const float* s, float* d, int w), (s, d, w))
PEL_LANES_DISPATCH(void, LnRow, (const float* s, float* d, int w), (s, d, w))
PEL_LANES_DISPATCH(void, AddConstantRow, (const float* s, float* d, int w, float v), (s, d, w, v))
PEL_LANES_DISPATCH(void, SubConstantRow, (const float* s, float* d, int w, float v), (s, d, w, v))
PEL_LANES_DISPATCH(void, MulConstantRow, (const float* s, float* d, int w, float v), (s, d, w, v))
PEL_LANES_DISPATCH(void, AbsRow, (const float* s, float* d, int w), (s, d, w))
PEL_LANES_DISPATCH(void, AddPairRow, (const float* a, const float* b, float* d, int w),
                   (a, b, d, w))
PEL_LANES_DISPATCH(void, SubPairRow, (const float* a, const float* b, float* d, int w),
                   (a, b, d, w))
PEL_LANES_DISPATCH(void, MulPairRow, (const float* a, const float* b, float* d, int w),
                   (a, b, d, w))
PEL_LANES_DISPATCH(void, DivPairRow, (const float* a, const float* b, float* d, int w),
                   (a, b, d, w))
PEL_LANES_DISPATCH(void, TransposeBand,
                   (const float* src, int srcStep, float* dst, int dstStep, int x0, int x1, int sh,
                    int tile),
                   (src, srcStep, dst, dstStep, x0, x1, sh, tile))

typedef void (*ConstantRowFn)(const float*, float*, int, float);
typedef void (*PairRowFn)(const float*, const float*, float*, int);

// dst = row(src, v) row by row.
IppStatus Unary(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi, float v,
                ConstantRowFn row) {
  // Binds the constant into a three-argument row, so constant primitives reuse the same checks and
  // row loop as the plain unary ones.
  return UnaryRows(src, srcStep, dst, dstStep, roi,
                   [v, row](const float* s, float* d, int w) { row(s, d, w, v); });
}

// dst = op(src2, src1) pixel by pixel: the second source is the left operand.
IppStatus Binary(const float* src1, int src1Step, const float* src2, int src2Step, float* dst,
                 int dstStep, IppiSize roi, PairRowFn row) {
  // Same refusal order as CheckUnary, extended to the second source.
  if (!src1 || !src2 || !dst) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(src1Step, roi.width) || BadStep(src2Step, roi.width) ||
      BadStep(dstStep, roi.width))
    return ippStsStepErr;
  const int w = roi.width;
  ForEachRow(roi.height, long(roi.width) * roi.height, [=](long y) {
    // The second source is passed as the row's left operand. For Sub with src1 = 3 and src2 = 10,
    // the row computes 10 - 3 = 7.
    row(RowAt(src2, src2Step, y), RowAt(src1, src1Step, y), RowAt(dst, dstStep, y), w);
  });
  return ippStsNoErr;
}

}  // namespace

// ---- Copies, borders, transpose ----

IppStatus ippiCopy_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                           IppiSize roi) {
  IppStatus st = CheckUnary(pSrc, srcStep, pDst, dstStep, roi);
  if (st != ippStsNoErr) return st;
  // Copying a plane onto itself would pass memcpy overlapping buffers, and there is nothing to
  // change anyway, so this returns at once.
  if (pSrc == pDst && srcStep == dstStep) return ippStsNoErr;
  const std::size_t bytes = std::size_t(roi.width) * sizeof(float);
  ForEachRow(roi.height, long(roi.width) * roi.height, [=](long y) {
    std::memcpy(RowAt(pDst, dstStep, y), RowAt(pSrc, srcStep, y), bytes);
  });
  return ippStsNoErr;
}

namespace {

// The sums are done in long so they cannot overflow. A 10-wide source with left = 3 needs a
// destination at least 13 wide. Whatever is left over on the right and bottom becomes the right
// and bottom borders.
IppStatus CheckBorder(IppiSize srcRoi, IppiSize dstRoi, int top, int left) {
  if (BadSize(srcRoi) || BadSize(dstRoi) || top < 0 || left < 0) return ippStsSizeErr;
  if (long(dstRoi.width) < long(srcRoi.width) + left ||
      long(dstRoi.height) < long(srcRoi.height) + top)
    return ippStsSizeErr;
  return ippStsNoErr;
}

// Fills one destination row from source row s: left border, the row, right border.
inline void ReplicateRow(const float* s, int sw, float* d, int dw, int left) {
  // CheckBorder guarantees sw >= 1, so s[sw - 1] is a valid pixel.
  const float first = s[0], last = s[sw - 1];
  for (int x = 0; x < left; ++x) d[x] = first;
  // In the in-place form the source row already sits at d + left, and memcpy must not be given the
  // same buffer twice, so only the borders are written.
  if (d + left != s) std::memcpy(d + left, s, std::size_t(sw) * sizeof(float));
  for (int x = left + sw; x < dw; ++x) d[x] = last;
}

}  // namespace

IppStatus ippiCopyReplicateBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize srcRoi,
                                          Ipp32f* pDst, int dstStep, IppiSize dstRoi, int top,
                                          int left) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  IppStatus st = CheckBorder(srcRoi, dstRoi, top, left);
  if (st != ippStsNoErr) return st;
  if (BadStep(srcStep, srcRoi.width) || BadStep(dstStep, dstRoi.width)) return ippStsStepErr;
  const int sw = srcRoi.width, sh = srcRoi.height, dw = dstRoi.width;
  ForEachRow(dstRoi.height, long(dstRoi.width) * dstRoi.height, [=](long y) {
    // Clamps the row to the source's first or last row. With top = 2 and sh = 5, rows 0 and 1 read
    // source row 0, and rows 7 and up read row 4.
    long sy = y - top;
    sy = sy < 0 ? 0 : (sy >= sh ? sh - 1 : sy);
    ReplicateRow(RowAt(pSrc, srcStep, sy), sw, RowAt(pDst, dstStep, y), dw, left);
  });
  return ippStsNoErr;
}

IppStatus ippiCopyReplicateBorder_32f_C1IR(const Ipp32f* pSrc, int step, IppiSize srcRoi,
                                           IppiSize dstRoi, int top, int left) {
  if (!pSrc) return ippStsNullPtrErr;
  IppStatus st = CheckBorder(srcRoi, dstRoi, top, left);
  if (st != ippStsNoErr) return st;
  // The whole larger image shares one step, so the step must cover the destination width.
  if (BadStep(step, dstRoi.width)) return ippStsStepErr;
  const int sw = srcRoi.width, sh = srcRoi.height, dw = dstRoi.width;
  // A negative row index steps back top rows, then left floats, to reach the top-left of the full
  // image.
  float* base = const_cast<float*>(RowAt(pSrc, step, -long(top))) - left;
  const long pixels = long(dstRoi.width) * dstRoi.height;
  // Inner rows first (left and right borders), then the top and bottom rows copy the
  // finished first and last inner rows.
  ForEachRow(sh, pixels, [=](long y) {
    // The inner row starts at d + left, so ReplicateRow skips its copy and fills only the left and
    // right borders.
    float* d = RowAt(base, step, y + top);
    ReplicateRow(d + left, sw, d, dw, left);
  });
  // outer is the number of border rows. Copying whole dw-wide rows also carries the borders, so
  // each corner becomes its nearest corner pixel. Example: top = 2, sh = 5, height 9 gives outer =
  // 4. Rows 0 and 1 copy firstRow, and i = 2, 3 map to rows 7 and 8, which copy lastRow.
  const long outer = long(dstRoi.height) - sh;
  const std::size_t bytes = std::size_t(dw) * sizeof(float);
  const float* firstRow = RowAt(base, step, top);
  const float* lastRow = RowAt(base, step, long(top) + sh - 1);
  ForEachRow(outer, pixels, [=](long i) {
    const long y = i < top ? i : i + sh;
    std::memcpy(RowAt(base, step, y), i < top ? firstRow : lastRow, bytes);
  });
  return ippStsNoErr;
}

IppStatus ippiTranspose_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                IppiSize srcRoi) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (BadSize(srcRoi)) return ippStsSizeErr;
  // Destination rows hold one source column, which is sh floats long, so dstStep is checked
  // against the height.
  if (BadStep(srcStep, srcRoi.width) || BadStep(dstStep, srcRoi.height)) return ippStsStepErr;
  // Square tiles that fit in L1 together with their transposed copy; threads take
  // whole bands of destination rows, so no two write the same cache line.
  constexpr int kTile = 32;
  const int sw = srcRoi.width, sh = srcRoi.height;
  // Rounds up. With sw = 70 there are 3 bands, with x0 = 0, 32 and 64, and the last band ends at
  // x1 = 70.
  const long bands = (sw + kTile - 1) / kTile;
  ForEachRow(bands, long(sw) * sh, [=](long band) {
    const int x0 = int(band) * kTile;
    TransposeBand(pSrc, srcStep, pDst, dstStep, x0, x0 + kTile < sw ? x0 + kTile : sw, sh, kTile);
  });
  return ippStsNoErr;
}

// ---- Image with a constant ----

IppStatus ippiAddC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f v, Ipp32f* pDst,
                           int dstStep, IppiSize roi) {
  return Unary(pSrc, srcStep, pDst, dstStep, roi, v, AddConstantRow);
}
IppStatus ippiSubC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f v, Ipp32f* pDst,
                           int dstStep, IppiSize roi) {
  return Unary(pSrc, srcStep, pDst, dstStep, roi, v, SubConstantRow);
}
IppStatus ippiMulC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f v, Ipp32f* pDst,
                           int dstStep, IppiSize roi) {
  return Unary(pSrc, srcStep, pDst, dstStep, roi, v, MulConstantRow);
}
IppStatus ippiDivC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f v, Ipp32f* pDst,
                           int dstStep, IppiSize roi) {
  // Runs the common checks first, so a null pointer or a bad size or step is reported ahead of a
  // zero divisor.
  IppStatus st = CheckUnary(pSrc, srcStep, pDst, dstStep, roi);
  if (st != ippStsNoErr) return st;
  // This comparison is also true for -0.0f.
  if (v == 0.0f) return ippStsDivByZeroErr;
  // Multiplying by the rounded reciprocal can differ from a true src / v in the last bit.
  const float r = 1.0f / v;
  return Unary(pSrc, srcStep, pDst, dstStep, roi, r, MulConstantRow);
}

IppStatus ippiAddC_32f_C1IR(Ipp32f v, Ipp32f* p, int step, IppiSize roi) {
  return ippiAddC_32f_C1R(p, step, v, p, step, roi);
}
IppStatus ippiSubC_32f_C1IR(Ipp32f v, Ipp32f* p, int step, IppiSize roi) {
  return ippiSubC_32f_C1R(p, step, v, p, step, roi);
}
IppStatus ippiMulC_32f_C1IR(Ipp32f v, Ipp32f* p, int step, IppiSize roi) {
  return ippiMulC_32f_C1R(p, step, v, p, step, roi);
}
IppStatus ippiDivC_32f_C1IR(Ipp32f v, Ipp32f* p, int step, IppiSize roi) {
  return ippiDivC_32f_C1R(p, step, v, p, step, roi);
}

// ---- Image with an image ----

IppStatus ippiAdd_32f_C1R(const Ipp32f* s1, int s1Step, const Ipp32f* s2, int s2Step,
                          Ipp32f* d, int dStep, IppiSize roi) {
  return Binary(s1, s1Step, s2, s2Step, d, dStep, roi, AddPairRow);
}
IppStatus ippiSub_32f_C1R(const Ipp32f* s1, int s1Step, const Ipp32f* s2, int s2Step,
                          Ipp32f* d, int dStep, IppiSize roi) {
  return Binary(s1, s1Step, s2, s2Step, d, dStep, roi, SubPairRow);
}
IppStatus ippiMul_32f_C1R(const Ipp32f* s1, int s1Step, const Ipp32f* s2, int s2Step,
                          Ipp32f* d, int dStep, IppiSize roi) {
  return Binary(s1, s1Step, s2, s2Step, d, dStep, roi, MulPairRow);
}
IppStatus ippiDiv_32f_C1R(const Ipp32f* s1, int s1Step, const Ipp32f* s2, int s2Step,
                          Ipp32f* d, int dStep, IppiSize roi) {
  return Binary(s1, s1Step, s2, s2Step, d, dStep, roi, DivPairRow);
}

// sd is passed as the second source, so the result is sd op s. Sub writes sd - s and Div writes sd
// / s.
IppStatus ippiAdd_32f_C1IR(const Ipp32f* s, int sStep, Ipp32f* sd, int sdStep, IppiSize roi) {
  return Binary(s, sStep, sd, sdStep, sd, sdStep, roi, AddPairRow);
}
IppStatus ippiSub_32f_C1IR(const Ipp32f* s, int sStep, Ipp32f* sd, int sdStep, IppiSize roi) {
  return Binary(s, sStep, sd, sdStep, sd, sdStep, roi, SubPairRow);
}
IppStatus ippiMul_32f_C1IR(const Ipp32f* s, int sStep, Ipp32f* sd, int sdStep, IppiSize roi) {
  return Binary(s, sStep, sd, sdStep, sd, sdStep, roi, MulPairRow);
}
IppStatus ippiDiv_32f_C1IR(const Ipp32f* s, int sStep, Ipp32f* sd, int sdStep, IppiSize roi) {
  return Binary(s, sStep, sd, sdStep, sd, sdStep, roi, DivPairRow);
}

// ---- Math ----

IppStatus ippiSqrt_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                           IppiSize roi) {
  // SqrtRow already has the (s, d, w) shape that UnaryRows calls, so it is passed directly.
  return UnaryRows(pSrc, srcStep, pDst, dstStep, roi, SqrtRow);
}
IppStatus ippiSqrt_32f_C1IR(Ipp32f* p, int step, IppiSize roi) {
  return ippiSqrt_32f_C1R(p, step, p, step, roi);
}
IppStatus ippiExp_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                          IppiSize roi) {
  return UnaryRows(pSrc, srcStep, pDst, dstStep, roi, ExpRow);
}
IppStatus ippiExp_32f_C1IR(Ipp32f* p, int step, IppiSize roi) {
  return ippiExp_32f_C1R(p, step, p, step, roi);
}
IppStatus ippiLn_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                         IppiSize roi) {
  return UnaryRows(pSrc, srcStep, pDst, dstStep, roi, LnRow);
}
IppStatus ippiLn_32f_C1IR(Ipp32f* p, int step, IppiSize roi) {
  return ippiLn_32f_C1R(p, step, p, step, roi);
}
IppStatus ippiAbs_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                          IppiSize roi) {
  // Goes through Unary with an unused constant; the lambda drops it and calls the two-pointer
  // AbsRow.
  return Unary(pSrc, srcStep, pDst, dstStep, roi, 0.0f,
               [](const float* s, float* d, int w, float) { AbsRow(s, d, w); });
}
IppStatus ippiAbs_32f_C1IR(Ipp32f* p, int step, IppiSize roi) {
  return ippiAbs_32f_C1R(p, step, p, step, roi);
}
