// Alpha composition with constant alphas.
#pragma once

#include "platform/ipp/ipp_core.h"

enum IppiAlphaType {
  ippAlphaOver = 0,
};

// Over with constant alphas, per pixel over roiSize:
//   dst = s1 * alpha1 + s2 * alpha2 * (1 - alpha1)
// The product s1 * alpha1 is formed in single precision; (1 - alpha1), the second term
// and the sum in double; the result is rounded to float once. The alphas are not
// limited to [0, 1]. dst may be the very plane of either source (same step).
// Returns ippStsNullPtrErr for a null plane, ippStsSizeErr for a width or height below
// 1, ippStsStepErr for a step below width * 4 bytes, ippStsNotSupportedModeErr for a
// type other than ippAlphaOver; nothing is written then. Rows are split among threads.
IppStatus ippiAlphaCompC_32f_C1R(const Ipp32f* pSrc1, int src1Step, Ipp32f alpha1,
                                 const Ipp32f* pSrc2, int src2Step, Ipp32f alpha2, Ipp32f* pDst,
                                 int dstStep, IppiSize roiSize, IppiAlphaType alphaType);
