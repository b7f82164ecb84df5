// Bit-depth conversion and channel (de-)interleaving of host samples.
//
// These run on the calling thread: the host transfer calls them per strip of a few
// rows from its own band threads, where a further split would only cost.
// Refusals (nothing written): a null pointer (ippStsNullPtrErr), a width or height of
// 0 or less (ippStsSizeErr), a row step of 0 or less (ippStsStepErr).
#pragma once

#include "platform/ipp/ipp_core.h"

typedef enum {
  ippRndZero = 0,       // toward zero (truncation)
  ippRndNear = 1,       // to nearest, ties to even
  ippRndFinancial = 2,  // to nearest, ties away from zero
} IppRoundMode;

// dst = src, exact widening.
IppStatus ippiConvert_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                IppiSize roi);
IppStatus ippiConvert_16u32f_C1R(const Ipp16u* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                 IppiSize roi);

// dst = src rounded by `mode` and saturated to the destination's range (0..255,
// 0..65535); NaN gives 0. An unknown mode is refused (ippStsBadArgErr).
IppStatus ippiConvert_32f8u_C1R(const Ipp32f* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                IppiSize roi, IppRoundMode mode);
IppStatus ippiConvert_32f16u_C1R(const Ipp32f* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                                 IppiSize roi, IppRoundMode mode);

// De-interleave: plane c of pDst receives channel c of every pixel of pSrc. One row
// step for the three planes.
IppStatus ippiCopy_8u_C3P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* const pDst[3], int dstStep,
                            IppiSize roi);
IppStatus ippiCopy_16u_C3P3R(const Ipp16u* pSrc, int srcStep, Ipp16u* const pDst[3],
                             int dstStep, IppiSize roi);
// Interleave: channel c of every pixel of pDst receives plane c of pSrc. One row step
// for the three planes.
IppStatus ippiCopy_8u_P3C3R(const Ipp8u* const pSrc[3], int srcStep, Ipp8u* pDst, int dstStep,
                            IppiSize roi);
IppStatus ippiCopy_16u_P3C3R(const Ipp16u* const pSrc[3], int srcStep, Ipp16u* pDst,
                             int dstStep, IppiSize roi);
