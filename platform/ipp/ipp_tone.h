// Tone primitives: image minimum and maximum, thresholds, the reversed constant
// division of a vector and the cubic look-up table.
//
// Shared rules (besides those of ipp_core.h):
// - A null pointer gives ippStsNullPtrErr, a width or height of 0 or less (or a vector
//   length of 0 or less) ippStsSizeErr; a refused call writes nothing.
// - Image primitives run over roiSize with each plane's own row step in bytes. Source
//   and destination may be the very same plane (element-wise operations only).
// - Rows are split among threads by the one split rule (pel::ParallelRange); ranges
//   depend on the image size only; every value is computed the same way on any thread.
#pragma once

#include "platform/ipp/ipp_core.h"

enum : int {
  // A threshold pair whose low limit lies above its high limit.
  ippStsThresholdErr = -19,
};

// *pMin / *pMax = the smallest / largest value of the region. NaN pixels are skipped;
// a region of NaN only gives NaN. Per-row results are combined in row order, so the
// result does not depend on the number of threads.
IppStatus ippiMin_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMin);
IppStatus ippiMax_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMax);

// dst = valueLT where src < thresholdLT, valueGT where src > thresholdGT, src elsewhere
// (NaN passes unchanged). thresholdLT > thresholdGT is refused with ippStsThresholdErr.
IppStatus ippiThreshold_LTValGTVal_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst,
                                           int dstStep, IppiSize roiSize, Ipp32f thresholdLT,
                                           Ipp32f valueLT, Ipp32f thresholdGT, Ipp32f valueGT);
// The same in place.
IppStatus ippiThreshold_LTValGTVal_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize,
                                            Ipp32f thresholdLT, Ipp32f valueLT,
                                            Ipp32f thresholdGT, Ipp32f valueGT);
// dst = threshold where src > threshold, src elsewhere.
IppStatus ippiThreshold_GT_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                   IppiSize roiSize, Ipp32f threshold);
// dst = threshold where src < threshold, src elsewhere.
IppStatus ippiThreshold_LT_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                   IppiSize roiSize, Ipp32f threshold);

// pSrcDst[i] = val / pSrcDst[i] for i in [0, len), a single-precision division
// (a zero element gives a signed infinity, 0 / 0 NaN).
IppStatus ippsDivCRev_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len);

// Cubic table interpolation. A pixel v with pLevels[k] <= v < pLevels[k + 1] becomes the
// value at v of the cubic through the four table points (pLevels[j], pValues[j]),
// j = k - 1 .. k + 2, the first interval using points 0..3 and the last one the last
// four. With 2 or 3 entries the interpolation is linear within the interval. Pixels
// outside [pLevels[0], pLevels[nLevels - 1]), and NaN, pass unchanged. The levels must
// ascend strictly; otherwise values are unspecified, but nothing outside the two
// tables is read. nLevels < 2 is refused with ippStsSizeErr. The per-interval
// polynomials go in a work buffer from the aligned allocator: ippStsNoMemErr (nothing
// written) when it cannot be obtained. Arithmetic is in double, rounded once to float.
IppStatus ippiLUT_Cubic_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                IppiSize roiSize, const Ipp32f* pValues,
                                const Ipp32f* pLevels, int nLevels);
