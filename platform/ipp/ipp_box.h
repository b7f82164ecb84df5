// Box (moving-average) filter of one float plane with a chosen border.
//
// Use: ippiFilterBoxBorderGetBufferSize for the region and mask, obtain a work buffer of
// the reported size (ippsMalloc_8u), then filter any number of planes of at most that
// region with ippiFilterBoxBorder_32f_C1R.
//
// The filter: dst(x, y) = the mean of the maskSize.width x maskSize.height window whose
// anchor ((maskSize.width - 1) / 2, (maskSize.height - 1) / 2) lies on (x, y).
// - Cost per pixel does not depend on the mask: running sums, first down the columns,
//   then along each row.
// - The running sums are doubles. A float has 24 significant bits, so a window of up to
//   2^29 floats of one binade sums exactly: a flat window gives exactly its value, and
//   the mean of squares minus the square of the mean (a variance) stays exactly 0 on
//   flat regions instead of drifting with the rounding of a float sum. The mean is the
//   double sum times the double reciprocal of the area, rounded once to float.
// - A NaN or infinity spoils only the windows that hold it: such values are counted
//   apart from the sums (a window with a NaN, or with both infinities, gives NaN; one
//   with infinities of one sign gives that infinity), as a direct sum would give.
// - Likewise a finite value beyond 2^16 in magnitude (1e20 among values of 0 to 1)
//   changes only the windows that hold it: such values are summed apart, in a pair of
//   doubles (1e20 beside 3e38 is kept), so that the others keep their low bits after it
//   has left a window. Blocks of rows that hold NaN, infinities or such values take
//   these careful sums, which are slower; the others the double running sums.
// - Rows are cut into blocks whose height depends only on the region and the mask; each
//   block starts its column sums afresh. Blocks are taken by the threads in turn, so the
//   bits do not depend on the thread count or the instruction set.
//
// Border rules (IppiBorderType, ipp_core.h), for window positions outside the region:
// - ippBorderConst: the value *pBorderValue;
// - ippBorderRepl: the nearest pixel of the region;
// - ippBorderMirror: the region mirrored about its edge pixel, which is not repeated
//   (left of column 0 come columns 1, 2, ...); a window reaching past the far side is
//   mirrored again (the pattern repeats with period 2 (n - 1); a side of 1 repeats);
// - ippBorderInMem: the memory around the region, which must hold valid pixels
//   (maskSize.width - 1) / 2 columns left, maskSize.width / 2 right, and likewise rows
//   above and below.
#pragma once

#include "platform/ipp/ipp_core.h"
#include "platform/ipp/ipp_gauss.h"  // IppDataType, ipp32f, ippStsBorderErr

enum : int {
  ippStsMaskSizeErr = -33,
};

// Size in bytes of the work buffer for regions of at most roiSize with the given mask.
// ippStsNullPtrErr for a null output; ippStsSizeErr when a side of roiSize is below 1
// or the buffer would not fit in an int; ippStsMaskSizeErr when a mask side is below 1;
// ippStsDataTypeErr / ippStsNumChannelsErr unless 32f, 1 channel. *pBufferSize is
// written only on success.
IppStatus ippiFilterBoxBorderGetBufferSize(IppiSize roiSize, IppiSize maskSize,
                                           IppDataType dataType, int numChannels,
                                           int* pBufferSize);

// Box mean of roiSize pixels of pSrc into pDst (steps in bytes, multiples of 4). The
// source may be the destination, or overlap it: the source is then copied first (work
// memory obtained inside). pBorderValue is read by ippBorderConst only (and may be null
// for the other rules). Refusals, before anything is written: ippStsNullPtrErr,
// ippStsSizeErr (a side of roiSize below 1), ippStsMaskSizeErr, ippStsStepErr (a step
// below the row or not a multiple of 4), ippStsBorderErr (a border type not listed
// above); ippStsNoMemErr when the work memory for an overlapping source, an in-memory
// border or a block with NaN, infinities or values beyond 2^16 cannot be had (the plane
// is then partly written). pBuffer must come from the size query for a region at least
// as wide and as high.
IppStatus ippiFilterBoxBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst,
                                      int dstStep, IppiSize roiSize, IppiSize maskSize,
                                      IppiBorderType border, const Ipp32f* pBorderValue,
                                      Ipp8u* pBuffer);
