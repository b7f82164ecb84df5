// General one-dimensional convolution of a float plane along its rows or its columns.
//
// Both compute, for every destination pixel, a true convolution with K taps:
//   row:    dst(x, y) = sum over m = 0 .. K - 1 of kernel[m] * src(x + anchor - m, y)
//   column: dst(x, y) = sum over m = 0 .. K - 1 of kernel[m] * src(x, y + anchor - m)
// summed in single precision in the order m = 0, 1, ..., K - 1 on every code path, so
// the bits do not depend on the instruction set or the number of threads (rows are
// split among threads by the one split rule). Nothing checks the source's extent: the row filter reads
// columns x + anchor - K + 1 to x + anchor, the column filter rows y + anchor - K + 1 to
// y + anchor, which must exist in memory. The destination must not overlap the source.
//
// Refusals, before anything is written: ippStsNullPtrErr (a null pointer),
// ippStsSizeErr (a side of dstRoiSize or kernelSize below 1), ippStsAnchorErr (an anchor
// outside 0 .. K - 1), ippStsStepErr (a step below the row or not a multiple of 4).
#pragma once

#include "platform/ipp/ipp_core.h"

enum : int {
  ippStsAnchorErr = -34,
};

IppStatus ippiFilterRow_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                IppiSize dstRoiSize, const Ipp32f* pKernel, int kernelSize,
                                int xAnchor);
IppStatus ippiFilterColumn_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                   IppiSize dstRoiSize, const Ipp32f* pKernel, int kernelSize,
                                   int yAnchor);
