// Bilinear resize of one float plane.
//
// Pixel mapping: destination pixel (x, y) of a W_s x H_s -> W_d x H_d resize reads
// the source at sx = (x + 0.5) * W_s / W_d - 0.5, sy alike, in double precision
// (pixel centres onto pixel centres, no antialiasing). With x0 = floor(sx),
// fx = float(sx - x0), y0 and fy alike, and P(i, j) the source pixel at the column
// and row clamped into the source (replicated border), in single precision:
//   r0 = P(x0, y0)     + (P(x0 + 1, y0)     - P(x0, y0))     * fx
//   r1 = P(x0, y0 + 1) + (P(x0 + 1, y0 + 1) - P(x0, y0 + 1)) * fx
//   dst = r0 + (r1 - r0) * fy
// Every code path evaluates exactly these operations in this order, so results are the
// same bits for any thread count and instruction set.
//
// Use: ippiResizeGetSize_32f -> allocate the set-up block -> ippiResizeLinearInit_32f
// -> ippiResizeGetBufferSize_8u -> allocate the buffer -> ippiResizeLinear_32f_C1R for
// each plane. One set-up block and buffer serve any number of planes of the sizes
// they were made for; a buffer must not be shared by two calls running at once.
//
// Refusals (nothing written): a source narrower or lower than 2 pixels or a negative
// destination side (ippStsSizeErr), a missing pointer (ippStsNullPtrErr), a
// set-up block not initialised for linear interpolation (ippStsBadArgErr), a border
// other than ippBorderRepl (ippStsNotSupportedModeErr). A destination side of 0 does
// nothing and succeeds.
#pragma once

#include "platform/ipp/ipp_core.h"


#ifndef PEL_IPPI_INTERPOLATION_TYPE_DEFINED
#define PEL_IPPI_INTERPOLATION_TYPE_DEFINED
enum IppiInterpolationType {
  ippNearest = 1,
  ippLinear = 2,
  ippCubic = 6,
};
#endif

// Opaque: the sizes and the per-column and per-row source indices and weights.
struct IppiResizeSpec_32f;

// Sizes the set-up block (*pSpecSize) and the initialisation buffer (*pInitBufSize,
// 0: linear interpolation needs none) for srcSize -> dstSize. Only ippLinear without
// antialiasing is supported (ippStsNotSupportedModeErr otherwise).
IppStatus ippiResizeGetSize_32f(IppiSize srcSize, IppiSize dstSize,
                                IppiInterpolationType interpolation, unsigned antialiasing,
                                int* pSpecSize, int* pInitBufSize);

// Fills a set-up block of the size reported above with the pixel mapping.
IppStatus ippiResizeLinearInit_32f(IppiSize srcSize, IppiSize dstSize, IppiResizeSpec_32f* pSpec);

// Work-buffer size for resizing tiles of dstSize with numChannels (1) channels.
// Also serves float data: its rows are sized in 4-byte samples.
IppStatus ippiResizeGetBufferSize_8u(const IppiResizeSpec_32f* pSpec, IppiSize dstSize,
                                     unsigned numChannels, int* pBufSize);

// Resamples one plane. pDst points at destination pixel dstOffset of the whole
// resized plane; dstSize pixels from there are written (the tile must lie within the
// set-up's destination size). pBorderValue is not used by ippBorderRepl.
// Destination rows are split among threads (base/parallel.h).
IppStatus ippiResizeLinear_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                   IppiPoint dstOffset, IppiSize dstSize,
                                   IppiBorderType border, const Ipp32f* pBorderValue,
                                   const IppiResizeSpec_32f* pSpec, Ipp8u* pBuffer);
