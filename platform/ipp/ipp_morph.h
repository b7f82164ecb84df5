// Grey-level morphology, square minimum/maximum filters and the byte fill.
//
// Shared rules of this family:
// - Dilation writes the largest, erosion the smallest source value under the non-zero
//   cells of a mask of maskSize.width x maskSize.height bytes (row by row) placed with
//   its anchor over the pixel. The minimum/maximum filters use a full rectangle.
// - Values are ordered as floats with two additions that make every result exact and
//   independent of the order of comparison: -0 is below +0, and NaN takes no part (a
//   window whose values are all NaN gives a NaN). Results are therefore the same bits
//   on every code path, instruction set and thread count.
// - A mask of all ones (and every min/max filter) runs in separable passes, tile by
//   tile straight from the source: a van Herk/Gil-Werman running extremum down the
//   columns (a fixed number of comparisons per pixel, whatever the window height), then
//   one along the rows built by doubling (about log2 of the window width per pixel).
//   Any other mask is evaluated cell by cell.
// - Replicated border (the only border type accepted, 1): a position outside the
//   source reads the nearest source pixel.
// - Source and destination must not overlap.
// - Work is split among threads by the split rule of base/parallel.h.
#pragma once

#include "platform/ipp/ipp_core.h"

// Morphology state made by ippiMorphologyBorderInit_32f_C1R in a caller's block.
struct IppiMorphState;

// Sizes in bytes of the state and of the work buffer for destinations up to roiWidth
// pixels wide and the given mask size. ippStsSizeErr (-6) when roiWidth or a mask side
// is below 1 (or the sizes would not fit an int), ippStsNullPtrErr for a null output.
IppStatus ippiMorphologyBorderGetSize_32f_C1R(int roiWidth, IppiSize maskSize, int* pSpecSize,
                                             int* pBufferSize);

// Builds the state in pSpec (of the size reported above) from the mask; the anchor is
// ((maskSize.width - 1) / 2, (maskSize.height - 1) / 2). The buffer is not touched here
// but must be present. ippStsSizeErr for roiWidth or a mask side below 1,
// ippStsNullPtrErr for an absent mask, state or buffer.
IppStatus ippiMorphologyBorderInit_32f_C1R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize,
                                          IppiMorphState* pSpec, Ipp8u* pBuffer);

// Dilation / erosion with the replicated border over roiSize (borderValue is not read by
// that border). ippStsNullPtrErr, ippStsSizeErr (width or height below 1, or wider than
// the state was made for), ippStsStepErr (a step below the row or not a multiple of 4),
// ippStsNotSupportedModeErr (border type other than 1), ippStsBadArgErr (a state that
// was not initialised).
IppStatus ippiDilateBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                   IppiSize roiSize, int borderType, Ipp32f borderValue,
                                   const IppiMorphState* pSpec, Ipp8u* pBuffer);
IppStatus ippiErodeBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                  IppiSize roiSize, int borderType, Ipp32f borderValue,
                                  const IppiMorphState* pSpec, Ipp8u* pBuffer);

// Dilation / erosion without border handling: the mask reads source pixels anchor.x
// columns / anchor.y rows before the region and maskSize - 1 - anchor after it, which
// must exist in memory. Work memory is obtained inside (ippStsNoMemErr when refused).
// ippStsBadArgErr for an anchor outside the mask; other refusals as above.
IppStatus ippiDilate_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                             IppiSize roiSize, const Ipp8u* pMask, IppiSize maskSize,
                             IppiPoint anchor);
IppStatus ippiErode_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                            IppiSize roiSize, const Ipp8u* pMask, IppiSize maskSize,
                            IppiPoint anchor);

// Work-buffer size in bytes of the minimum / maximum filters for destinations up to
// roiWidth wide. ippStsSizeErr when roiWidth or a mask side is below 1.
IppStatus ippiFilterMinGetBufferSize_32f_C1R(int roiWidth, IppiSize maskSize, int* pBufferSize);
IppStatus ippiFilterMaxGetBufferSize_32f_C1R(int roiWidth, IppiSize maskSize, int* pBufferSize);

// Smallest / largest source value in the maskSize window with the anchor over the pixel,
// replicated border. Refusals: ippStsNullPtrErr, ippStsSizeErr, ippStsStepErr,
// ippStsBadArgErr (anchor outside the window). The buffer must come from the size query
// for at least roiSize.width.
IppStatus ippiFilterMinBorderReplicate_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst,
                                               int dstStep, IppiSize roiSize, IppiSize maskSize,
                                               IppiPoint anchor, Ipp8u* pBuffer);
IppStatus ippiFilterMaxBorderReplicate_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst,
                                               int dstStep, IppiSize roiSize, IppiSize maskSize,
                                               IppiPoint anchor, Ipp8u* pBuffer);

// Sets len bytes to val. ippStsNullPtrErr, ippStsSizeErr for len below 1.
IppStatus ippsSet_8u(Ipp8u val, Ipp8u* pDst, int len);
