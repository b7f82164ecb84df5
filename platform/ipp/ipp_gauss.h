// Separable Gaussian filter of one float plane.
//
// Use: ippiFilterGaussianGetBufferSize for the region and kernel size, obtain a
// set-up block and a work buffer of the reported sizes (ippMalloc), build the taps
// with ippiFilterGaussianInit, then filter any number of planes of at most that region
// with ippiFilterGaussianBorder_32f_C1R.
//
// The filter: the k taps are applied along each row, then along each column of the
// row-filtered result. Tap i (i = -(k-1)/2 .. (k-1)/2) is exp(-i^2 / (2 sigma^2))
// rounded to float, divided by the float sum of the k rounded values taken in order of
// increasing i. With r = (k-1)/2 and t the normalised taps, every output of either pass
// is summed in this one order, on every code path and thread count:
//     acc = t[0] * x[0];  for j = 1 .. r: acc = acc + t[j] * (x[-j] + x[+j])
// so results are the same bits whatever the instruction set or the number of threads.
#pragma once

#include "platform/ipp/ipp_core.h"

enum : int {
  ippStsDataTypeErr = -12,
  ippStsNumChannelsErr = -53,
  ippStsBorderErr = -225,
};

// Border types of the Gaussian: ippBorderRepl, a position outside the region reads the
// nearest pixel of the region; ippBorderInMem, a position outside the region is read
// from the memory around it (the source must hold valid pixels (k-1)/2 columns and rows
// beyond every edge of the region). IppiBorderType is in ipp_core.h.

typedef int IppDataType;
enum : int { ipp32f = 13 };

struct IppFilterGaussianSpec;

// Sizes of the set-up block and of the work buffer for filtering regions of at most
// roiSize with a kernel of kernelSize taps. ippStsBadArgErr (-5) when kernelSize is below
// 3 or even; ippStsSizeErr (-6) when a side of roiSize is below 1 or the work buffer
// would not fit in an int; ippStsDataTypeErr / ippStsNumChannelsErr unless 32f, 1 channel.
IppStatus ippiFilterGaussianGetBufferSize(IppiSize roiSize, int kernelSize,
                                          IppDataType dataType, int numChannels,
                                          int* pSpecSize, int* pBufferSize);

// Builds the taps into pSpec (pBuffer is not needed and may be null). ippStsBadArgErr
// when kernelSize is below 3 or even or sigma is not above 0 (NaN included);
// ippStsSizeErr for a side of roiSize below 1; ippStsBorderErr for a border type other
// than ippBorderRepl or ippBorderInMem.
IppStatus ippiFilterGaussianInit(IppiSize roiSize, int kernelSize, Ipp32f sigma,
                                 IppiBorderType borderType, IppDataType dataType,
                                 int numChannels, IppFilterGaussianSpec* pSpec,
                                 Ipp8u* pBuffer);

// Blurs roiSize pixels of pSrc into pDst (steps in bytes). Source and destination may be
// the very same plane (same pointer and step): every row's result is written only after
// each source row it needs has been read. Any other overlap is not supported. borderValue
// is not used by either border type. Rows are split among threads (base/parallel.h).
// ippStsSizeErr when roiSize has a side below 1 or exceeds the region of the
// set-up block; ippStsStepErr when a step is not a multiple of 4 or is below the row;
// ippStsNullPtrErr for a null pointer.
IppStatus ippiFilterGaussianBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst,
                                           int dstStep, IppiSize roiSize, Ipp32f borderValue,
                                           IppFilterGaussianSpec* pSpec, Ipp8u* pBuffer);
