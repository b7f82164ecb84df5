/*
 * Element-wise arithmetic on single-channel float planes: copies, replicated borders, transpose,
 * arithmetic with a constant or with a second plane, square root, exponential, logarithm and
 * absolute value. Each public primitive first checks pointers, sizes and steps, so a refused call
 * touches no pixel. It then hands a per-row function to ForEachRow, which spreads the rows over
 * threads. Most row bodies are plain loops built through PEL_LANE_CLONES. The in-place variants
 * call the out-of-place ones with the same plane as source and destination, which works because
 * every row kernel reads an element before it writes it.
 */
#include "platform/ipp_arith.h"

#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "platform/ipp_checks.h"
#include "platform/ipp_rows.h"
#include "base/lane_legacy.h"

// Vector values here only cross always-inlined calls or calls within one instruction
// set, so the note that their passing differs between instruction sets does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using ippdetail::BadSize;
using ippdetail::BadStep;
using ippdetail::ForEachRow;
using ippdetail::RowAt;

// Refusals shared by the one-source primitives (dst may be the source).
inline IppStatus CheckUnary(const void* src, int srcStep, const void* dst, int dstStep,
                            IppiSize roi) {
  // Checks run in a fixed order: pointers, then size, then both steps. A call with a null pointer
  // and a bad size therefore reports ippStsNullPtrErr.
  if (!src || !dst) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(srcStep, roi.width) || BadStep(dstStep, roi.width)) return ippStsStepErr;
  return ippStsNoErr;
}

// Calls row(s, d, width) for every row; the destination may be the very source plane.
template <class RowFn>
IppStatus UnaryRows(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi,
                    RowFn row) {
  // All checks come before any row work, so a refusal leaves the destination untouched.
  IppStatus st = CheckUnary(src, srcStep, dst, dstStep, roi);
  if (st != ippStsNoErr) return st;
  const int w = roi.width;
  // The pixel count is formed in long because width times height can exceed int (50000 x 50000 =
  // 2.5e9). The lambda captures by value, so each thread works on its own copy of the row
  // function.
  ForEachRow(roi.height, long(roi.width) * roi.height, [=](long y) {
    row(RowAt(src, srcStep, y), RowAt(dst, dstStep, y), w);
  });
  return ippStsNoErr;
}

// The compiler keeps scalar sqrtf calls for errno's sake; the packed instruction gives
// the same correctly rounded results (negative inputs: the default NaN either way).
void SqrtRow(const float* s, float* d, int w) {
  int x = 0;
  // Four floats at a time. The tail goes one float at a time through the scalar instruction, so
  // nothing past w is read. For w = 10: groups at x = 0 and 4, then x = 8 and 9 singly.
  for (; x + 4 <= w; x += 4) _mm_storeu_ps(d + x, _mm_sqrt_ps(_mm_loadu_ps(s + x)));
  for (; x < w; ++x) _mm_store_ss(d + x, _mm_sqrt_ss(_mm_load_ss(s + x)));
}

// Exponential and logarithm in lanes of eight (base/lane_math.h: within one ulp of
// the correctly rounded value, the same bits on every instruction set). Each group is
// loaded before it is stored, so dst may be the source; a row's last partial group runs
// through the same lanes, its unused lanes holding 1.
constexpr int kMathLanes = 8;
typedef pel::lanes::Vec<kMathLanes>::F MathLanes;

template <class Fn>
PEL_LANE_INLINE void MapRow(const float* s, float* d, int w, Fn fn) {
  int x = 0;
  // Full groups of eight go straight from the row into a lane vector and back.
  for (; x + kMathLanes <= w; x += kMathLanes) {
    MathLanes v;
    std::memcpy(&v, s + x, sizeof v);
    v = fn(v);
    std::memcpy(d + x, &v, sizeof v);
  }
  // Tail of the row. For w = 13: one full group at x = 0, then x = 8 with 5 valid floats (bytes =
  // 20). Lanes 5 to 7 keep the broadcast 1.0, so Exp and Ln see finite values there. Only the 20
  // valid bytes are written back, and nothing beyond the row end is read or written.
  if (x < w) {
    const std::size_t bytes = std::size_t(w - x) * sizeof(float);
    MathLanes v = pel::lanes::Broadcast<MathLanes>(1.0f);
    std::memcpy(&v, s + x, bytes);
    v = fn(v);
    std::memcpy(d + x, &v, bytes);
  }
}

struct ExpLanes {
  // Each functor wraps one lane-math call so that MapRow can take it as an inlinable argument.
  PEL_LANE_INLINE MathLanes operator()(const MathLanes& v) const { return pel::lanes::Exp<kMathLanes>(v); }
};
struct LnLanes {
  PEL_LANE_INLINE MathLanes operator()(const MathLanes& v) const { return pel::lanes::Ln<kMathLanes>(v); }
};

// The row body follows the macro; the two parenthesised lists give the parameters and the
// arguments they are forwarded with.
PEL_LANE_CLONES(void, ExpRow, (const float* s, float* d, int w), (s, d, w)) {
  MapRow(s, d, w, ExpLanes());
}
PEL_LANE_CLONES(void, LnRow, (const float* s, float* d, int w), (s, d, w)) {
  MapRow(s, d, w, LnLanes());
}

struct AddOp {
  float operator()(float a, float b) const { return a + b; }
};
struct SubOp {
  float operator()(float a, float b) const { return a - b; }
};
struct MulOp {
  float operator()(float a, float b) const { return a * b; }
};
struct DivOp {
  float operator()(float a, float b) const { return a / b; }
};

struct AbsOp {
  // The second operand is ignored so that Abs fits ConstantRow; fabs clears the sign bit, so -0
  // becomes +0.
  float operator()(float a, float) const { return std::fabs(a); }
};

// Rows of the element-wise primitives in the widest lanes the processor has: plain
// IEEE operations, so every version gives the same bits. Each element is read before it
// is written, so the destination may be a source (ivdep).
template <class Op>
PEL_LANE_INLINE void ConstantRow(const float* s, float* d, int w, float v, Op op) {
#pragma GCC ivdep
  // One IEEE operation per element, with the constant always as the right operand (SubConstantRow
  // gives s - v).
  for (int x = 0; x < w; ++x) d[x] = op(s[x], v);
}
template <class Op>
PEL_LANE_INLINE void PairRow(const float* a, const float* b, float* d, int w, Op op) {
#pragma GCC ivdep
  // With a = second source and b = first source (see Binary), SubPairRow gives src2 - src1.
  for (int x = 0; x < w; ++x) d[x] = op(a[x], b[x]);
}

PEL_LANE_CLONES(void, AddConstantRow, (const float* s, float* d, int w, float v), (s, d, w, v)) {
  ConstantRow(s, d, w, v, AddOp());
}
PEL_LANE_CLONES(void, SubConstantRow, (const float* s, float* d, int w, float v), (s, d, w, v)) {
  ConstantRow(s, d, w, v, SubOp());
}
PEL_LANE_CLONES(void, MulConstantRow, (const float* s, float* d, int w, float v), (s, d, w, v)) {
  ConstantRow(s, d, w, v, MulOp());
}
PEL_LANE_CLONES(void, AbsRow, (const float* s, float* d, int w), (s, d, w)) {
  ConstantRow(s, d, w, 0.0f, AbsOp());
}
PEL_LANE_CLONES(void, AddPairRow, (const float* a, const float* b, float* d, int w), (a, b, d, w)) {
  PairRow(a, b, d, w, AddOp());
}
PEL_LANE_CLONES(void, SubPairRow, (const float* a, const float* b, float* d, int w), (a, b, d, w)) {
  PairRow(a, b, d, w, SubOp());
}
PEL_LANE_CLONES(void, MulPairRow, (const float* a, const float* b, float* d, int w), (a, b, d, w)) {
  PairRow(a, b, d, w, MulOp());
}
PEL_LANE_CLONES(void, DivPairRow, (const float* a, const float* b, float* d, int w), (a, b, d, w)) {
  PairRow(a, b, d, w, DivOp());
}

// These match the signatures of the clone functions above, so Unary and Binary can take any of
// them as a plain pointer.
typedef void (*ConstantRowFn)(const float*, float*, int, float);
typedef void (*PairRowFn)(const float*, const float*, float*, int);

// dst = row(src, v) row by row.
IppStatus Unary(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi, float v,
                ConstantRowFn row) {
  // The constant and the row function are captured by value and passed on unchanged for every row.
  return UnaryRows(src, srcStep, dst, dstStep, roi,
                   [v, row](const float* s, float* d, int w) { row(s, d, w, v); });
}

// dst = op(src2, src1) pixel by pixel: the second source is the left operand.
IppStatus Binary(const float* src1, int src1Step, const float* src2, int src2Step, float* dst,
                 int dstStep, IppiSize roi, PairRowFn row) {
  // The same check order as CheckUnary, applied to three planes.
  if (!src1 || !src2 || !dst) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(src1Step, roi.width) || BadStep(src2Step, roi.width) ||
      BadStep(dstStep, roi.width))
    return ippStsStepErr;
  const int w = roi.width;
  ForEachRow(roi.height, long(roi.width) * roi.height, [=](long y) {
    // The second source goes in as the left operand. For example, ippiSub gives d = s2 - s1 and
    // ippiDiv gives d = s2 / s1. The in-place forms pass sd as the second source, so sd = sd - s.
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
  // Same pointer and same step means every row already sits in place, so there is nothing to copy.
  if (pSrc == pDst && srcStep == dstStep) return ippStsNoErr;
  // Only the row's width of floats is copied; the padding between rows, up to the step, is left as
  // it was.
  const std::size_t bytes = std::size_t(roi.width) * sizeof(float);
  ForEachRow(roi.height, long(roi.width) * roi.height, [=](long y) {
    std::memcpy(RowAt(pDst, dstStep, y), RowAt(pSrc, srcStep, y), bytes);
  });
  return ippStsNoErr;
}

namespace {

// The destination must hold the source plus the top and left borders; the right and bottom borders
// take whatever remains. For a 100 x 50 source, top = 2 and left = 3 in a 110 x 60 destination,
// the right border is 7 columns and the bottom border is 8 rows. The sums are formed in long so
// they cannot overflow int.
IppStatus CheckBorder(IppiSize srcRoi, IppiSize dstRoi, int top, int left) {
  if (BadSize(srcRoi) || BadSize(dstRoi) || top < 0 || left < 0) return ippStsSizeErr;
  if (long(dstRoi.width) < long(srcRoi.width) + left ||
      long(dstRoi.height) < long(srcRoi.height) + top)
    return ippStsSizeErr;
  return ippStsNoErr;
}

// Fills one destination row from source row s: left border, the row, right border.
inline void ReplicateRow(const float* s, int sw, float* d, int dw, int left) {
  // Both edge values are read before anything is written.
  const float first = s[0], last = s[sw - 1];
  for (int x = 0; x < left; ++x) d[x] = first;
  // In place, d + left is the source itself, so the copy is skipped. The left border (d[0, left))
  // never overlaps s[0, sw).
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
    // Rows above the source repeat source row 0 and rows below repeat the last source row. With
    // top = 2 and sh = 5: destination rows 0 and 1 read row 0, rows 2 to 6 read rows 0 to 4, and
    // row 7 onwards reads row 4.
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
  if (BadStep(step, dstRoi.width)) return ippStsStepErr;
  const int sw = srcRoi.width, sh = srcRoi.height, dw = dstRoi.width;
  // pSrc is the first source pixel inside the larger plane; base steps back top rows and left
  // columns to the destination's top-left corner. Both regions share one step.
  float* base = const_cast<float*>(RowAt(pSrc, step, -long(top))) - left;
  const long pixels = long(dstRoi.width) * dstRoi.height;
  // Inner rows first (left and right borders), then the top and bottom rows copy the
  // finished first and last inner rows.
  ForEachRow(sh, pixels, [=](long y) {
    // Source row y is destination row y + top; its pixels start at d + left, which makes
    // ReplicateRow skip the copy.
    float* d = RowAt(base, step, y + top);
    ReplicateRow(d + left, sw, d, dw, left);
  });
  const long outer = long(dstRoi.height) - sh;
  const std::size_t bytes = std::size_t(dw) * sizeof(float);
  const float* firstRow = RowAt(base, step, top);
  const float* lastRow = RowAt(base, step, long(top) + sh - 1);
  ForEachRow(outer, pixels, [=](long i) {
    // Outer index i maps to rows above for i < top and to rows below otherwise. With top = 2, sh =
    // 5 and a height of 9: outer = 4, so i = 0 and 1 fill rows 0 and 1 from firstRow, and i = 2
    // and 3 fill rows 7 and 8 from lastRow.
    const long y = i < top ? i : i + sh;
    std::memcpy(RowAt(base, step, y), i < top ? firstRow : lastRow, bytes);
  });
  return ippStsNoErr;
}

IppStatus ippiTranspose_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                IppiSize srcRoi) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (BadSize(srcRoi)) return ippStsSizeErr;
  if (BadStep(srcStep, srcRoi.width) || BadStep(dstStep, srcRoi.height)) return ippStsStepErr;
  // Square tiles that fit in L1 together with their transposed copy; threads take
  // whole bands of destination rows, so no two write the same cache line.
  constexpr int kTile = 32;
  const int sw = srcRoi.width, sh = srcRoi.height;
  // One band per kTile source columns, which become destination rows. For sw = 100 there are 4
  // bands, the last holding columns 96 to 99.
  const long bands = (sw + kTile - 1) / kTile;
  ForEachRow(bands, long(sw) * sh, [=](long band) {
    const int x0 = int(band) * kTile;
    const int x1 = x0 + kTile < sw ? x0 + kTile : sw;
    for (int y0 = 0; y0 < sh; y0 += kTile) {
      const int y1 = y0 + kTile < sh ? y0 + kTile : sh;
      // 4 x 4 blocks through registers, then the ragged right and bottom edges.
      int x = x0;
      for (; x + 4 <= x1; x += 4) {
        int y = y0;
        for (; y + 4 <= y1; y += 4) {
          // Source rows y to y+3 at columns x to x+3 are transposed in registers and stored as
          // destination rows x to x+3 at columns y to y+3.
          __m128 r0 = _mm_loadu_ps(RowAt(pSrc, srcStep, y) + x);
          __m128 r1 = _mm_loadu_ps(RowAt(pSrc, srcStep, y + 1) + x);
          __m128 r2 = _mm_loadu_ps(RowAt(pSrc, srcStep, y + 2) + x);
          __m128 r3 = _mm_loadu_ps(RowAt(pSrc, srcStep, y + 3) + x);
          _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
          _mm_storeu_ps(RowAt(pDst, dstStep, x) + y, r0);
          _mm_storeu_ps(RowAt(pDst, dstStep, x + 1) + y, r1);
          _mm_storeu_ps(RowAt(pDst, dstStep, x + 2) + y, r2);
          _mm_storeu_ps(RowAt(pDst, dstStep, x + 3) + y, r3);
        }
        // Fewer than 4 rows left in this tile: the 4-column strip is finished element by element.
        for (; y < y1; ++y)
          for (int k = 0; k < 4; ++k) RowAt(pDst, dstStep, x + k)[y] = RowAt(pSrc, srcStep, y)[x + k];
      }
      // Columns left over after the 4-wide strips, 1 to 3 of them, are copied one at a time.
      for (; x < x1; ++x) {
        float* d = RowAt(pDst, dstStep, x);
        for (int y = y0; y < y1; ++y) d[y] = RowAt(pSrc, srcStep, y)[x];
      }
    }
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
  IppStatus st = CheckUnary(pSrc, srcStep, pDst, dstStep, roi);
  if (st != ippStsNoErr) return st;
  // A zero divisor is refused only after the shared checks, so a null pointer or bad size is
  // reported first. Each pixel then gets x * (1 / v), which is two roundings and can differ in the
  // last bit from x / v.
  if (v == 0.0f) return ippStsDivByZeroErr;
  const float r = 1.0f / v;
  return Unary(pSrc, srcStep, pDst, dstStep, roi, r, MulConstantRow);
}

IppStatus ippiAddC_32f_C1IR(Ipp32f v, Ipp32f* p, int step, IppiSize roi) {
  // The in-place forms pass the one plane and step as both source and destination.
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
  // A captureless lambda adapts AbsRow to the ConstantRowFn signature; the constant 0 is never
  // used.
  return Unary(pSrc, srcStep, pDst, dstStep, roi, 0.0f,
               [](const float* s, float* d, int w, float) { AbsRow(s, d, w); });
}
IppStatus ippiAbs_32f_C1IR(Ipp32f* p, int step, IppiSize roi) {
  return ippiAbs_32f_C1R(p, step, p, step, roi);
}
