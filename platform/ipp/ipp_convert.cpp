/*
 * Public entry points of the depth conversions and the channel copies. Each dispatches to the copy
 * compiled for an instruction-set level from ipp_convert_lanes.h, and every one of those copies
 * begins by calling Check. Check lives in the file-level anonymous namespace, so the lane copies
 * reach it as ::Check.
 */
#include "platform/ipp/ipp_convert.h"

#include <cmath>
#include <cstdint>

#include "platform/ipp/ipp_checks.h"
#include "platform/ipp/ipp_rows.h"

namespace {

using pel::detail::BadSize;

// Refusals come in this order: a null pointer, then an empty or negative region, then a step of 0
// or less. Steps are not compared with the row length, unlike BadStep.
IppStatus Check(const void* a, int stepA, const void* b, int stepB, IppiSize roi) {
  if (!a || !b) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (stepA <= 0 || stepB <= 0) return ippStsStepErr;
  return ippStsNoErr;
}

}  // namespace

// lanes_each.h compiles the file named here once per level, and the dispatch lines below choose
// among those copies.
#define PEL_LANES_FILE "platform/ipp/ipp_convert_lanes.h"
#include "base/lanes_each.h"

// Integer results and plain copies: the same bits at every level.

PEL_LANES_DISPATCH(IppStatus, ippiConvert_8u32f_C1R,
                   (const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi),
                   (pSrc, srcStep, pDst, dstStep, roi))
PEL_LANES_DISPATCH(IppStatus, ippiConvert_16u32f_C1R,
                   (const Ipp16u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi),
                   (pSrc, srcStep, pDst, dstStep, roi))
PEL_LANES_DISPATCH(IppStatus, ippiConvert_32f8u_C1R,
                   (const Ipp32f* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi,
                    IppRoundMode mode),
                   (pSrc, srcStep, pDst, dstStep, roi, mode))
PEL_LANES_DISPATCH(IppStatus, ippiConvert_32f16u_C1R,
                   (const Ipp32f* pSrc, int srcStep, Ipp16u* pDst, int dstStep, IppiSize roi,
                    IppRoundMode mode),
                   (pSrc, srcStep, pDst, dstStep, roi, mode))
PEL_LANES_DISPATCH(IppStatus, ippiCopy_8u_C3P3R,
                   (const Ipp8u* pSrc, int srcStep, Ipp8u* const pDst[3], int dstStep,
                    IppiSize roi),
                   (pSrc, srcStep, pDst, dstStep, roi))
PEL_LANES_DISPATCH(IppStatus, ippiCopy_16u_C3P3R,
                   (const Ipp16u* pSrc, int srcStep, Ipp16u* const pDst[3], int dstStep,
                    IppiSize roi),
                   (pSrc, srcStep, pDst, dstStep, roi))
PEL_LANES_DISPATCH(IppStatus, ippiCopy_8u_P3C3R,
                   (const Ipp8u* const pSrc[3], int srcStep, Ipp8u* pDst, int dstStep,
                    IppiSize roi),
                   (pSrc, srcStep, pDst, dstStep, roi))
PEL_LANES_DISPATCH(IppStatus, ippiCopy_16u_P3C3R,
                   (const Ipp16u* const pSrc[3], int srcStep, Ipp16u* pDst, int dstStep,
                    IppiSize roi),
                   (pSrc, srcStep, pDst, dstStep, roi))
