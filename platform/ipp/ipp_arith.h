// Per-pixel arithmetic and math, plane copies, border replication and transpose on
// single-channel float planes.
//
// Conventions of this family (besides those of ipp_core.h):
// - Arguments: sources first (pointer, row step), then a constant where there is one,
//   then the destination (pointer, row step), then the region; in-place forms (_C1IR)
//   take the constant first, then the source-destination. Steps are in bytes.
// - Refusals, checked in this order, write nothing: a null pointer gives
//   ippStsNullPtrErr; a region width or height of 0 or less gives ippStsSizeErr; a row
//   step of 0 or less, or smaller than the region's row in bytes, gives ippStsStepErr.
// - Two-source primitives compute (source 2) op (source 1): Sub writes src2 - src1,
//   Div writes src2 / src1. The in-place forms compute (source-destination) op (source).
// - Aliasing: a destination may be the very plane (same pointer and step) of a source;
//   any other overlap between source and destination is not supported.
// - Plane-sized regions are split by rows among threads (pel::ParallelRange);
//   every pixel is computed by the same scalar formula, so the bits never depend on the
//   thread count or the instruction set. Single-precision IEEE results: add, subtract,
//   multiply, divide and square root are correctly rounded; a zero divisor pixel gives
//   +inf, -inf or NaN as IEEE division does.
#pragma once

#include "platform/ipp/ipp_core.h"

enum : int {
  ippStsDivByZeroErr = -10,
};

// ---- Copies, borders, transpose ----

// dst(x, y) = src(x, y) over roi. A source that is the destination is left as it is.
IppStatus ippiCopy_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                           IppiSize roi);

// Writes a dstRoi image whose pixel (x, y) is the source pixel nearest to
// (x - leftBorderWidth, y - topBorderHeight), i.e. the source placed at
// (leftBorderWidth, topBorderHeight) with its edge pixels replicated outwards.
// Refuses (ippStsSizeErr) a negative border or a destination smaller than the source
// plus the top/left border.
IppStatus ippiCopyReplicateBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize srcRoi,
                                          Ipp32f* pDst, int dstStep, IppiSize dstRoi,
                                          int topBorderHeight, int leftBorderWidth);
// In place: pSrc is the top-left pixel of the srcRoi inner region of a larger image
// that starts topBorderHeight rows above and leftBorderWidth columns left of it and
// spans dstRoi; every pixel of dstRoi outside the inner region becomes the nearest inner
// pixel. Same refusals as the out-of-place form.
IppStatus ippiCopyReplicateBorder_32f_C1IR(const Ipp32f* pSrc, int srcDstStep, IppiSize srcRoi,
                                           IppiSize dstRoi, int topBorderHeight,
                                           int leftBorderWidth);

// dst(x, y) = src(y, x); srcRoi is the source's width x height, so the destination
// region is srcRoi.height x srcRoi.width. The destination must not overlap the source.
IppStatus ippiTranspose_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                IppiSize srcRoi);

// ---- Image with a constant ----

IppStatus ippiAddC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst,
                           int dstStep, IppiSize roi);
IppStatus ippiSubC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst,
                           int dstStep, IppiSize roi);
IppStatus ippiMulC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst,
                           int dstStep, IppiSize roi);
// dst = src * r with r = 1.0f / value rounded to float once (not the rounded quotient).
// A value of exactly 0 (either sign) writes nothing and returns ippStsDivByZeroErr.
IppStatus ippiDivC_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f value, Ipp32f* pDst,
                           int dstStep, IppiSize roi);

IppStatus ippiAddC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roi);
IppStatus ippiSubC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roi);
IppStatus ippiMulC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roi);
IppStatus ippiDivC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roi);

// ---- Image with an image ----

// dst = src2 op src1.
IppStatus ippiAdd_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step,
                          Ipp32f* pDst, int dstStep, IppiSize roi);
IppStatus ippiSub_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step,
                          Ipp32f* pDst, int dstStep, IppiSize roi);
IppStatus ippiMul_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step,
                          Ipp32f* pDst, int dstStep, IppiSize roi);
IppStatus ippiDiv_32f_C1R(const Ipp32f* pSrc1, int src1Step, const Ipp32f* pSrc2, int src2Step,
                          Ipp32f* pDst, int dstStep, IppiSize roi);

// srcDst = srcDst op src.
IppStatus ippiAdd_32f_C1IR(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep,
                           IppiSize roi);
IppStatus ippiSub_32f_C1IR(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep,
                           IppiSize roi);
IppStatus ippiMul_32f_C1IR(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep,
                           IppiSize roi);
IppStatus ippiDiv_32f_C1IR(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep,
                           IppiSize roi);

// ---- Math ----

// sqrt(x), correctly rounded; NaN for x < 0.
IppStatus ippiSqrt_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                           IppiSize roi);
IppStatus ippiSqrt_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roi);
// e^x as the C library's expf: within 1 ulp; +inf above the float range, 0 below it.
IppStatus ippiExp_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                          IppiSize roi);
IppStatus ippiExp_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roi);
// ln x as the C library's logf: within 1 ulp; -inf for 0, NaN for x < 0.
IppStatus ippiLn_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                         IppiSize roi);
IppStatus ippiLn_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roi);
// |x| (the sign bit cleared, so -0 gives +0 and NaN keeps its payload).
IppStatus ippiAbs_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                          IppiSize roi);
IppStatus ippiAbs_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roi);
