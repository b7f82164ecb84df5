// Colour primitives on three float planes or one three-channel (interleaved) image:
// the 3 x 4 colour twist, planar/interleaved copies, and CIE L*a*b* conversions.
//
// Conventions of this family (besides those of ipp_core.h):
// - Planar arguments are arrays of three plane pointers sharing one row step; an
//   interleaved image holds three floats per pixel (channels 0, 1, 2). Steps in bytes.
// - Refusals, checked in this order, write nothing: a null array or plane pointer
//   gives ippStsNullPtrErr; a region width or height of 0 or less gives ippStsSizeErr;
//   a row step of 0 or less, or smaller than the region's row in bytes, ippStsStepErr.
// - Aliasing: the twist and the Lab conversions read every input of a pixel before
//   writing its outputs, so the destination may be the very source (same pointers and
//   steps). The copies need separate source and destination.
// - Regions are split by rows among threads (pel::ParallelRange); every pixel is
//   computed by the same single-precision formula, so the bits never depend on the
//   thread count or the instruction set.
#pragma once

#include "platform/ipp/ipp_core.h"

// dst_c = ((m[c][0] s0 + m[c][1] s1) + m[c][2] s2) + m[c][3] for c = 0, 1, 2.
IppStatus ippiColorTwist_32f_P3R(const Ipp32f* const pSrc[3], int srcStep, Ipp32f* const pDst[3],
                                 int dstStep, IppiSize roiSize, const Ipp32f twist[3][4]);

// Interleaves three planes into a three-channel image, and back.
IppStatus ippiCopy_32f_P3C3R(const Ipp32f* const pSrc[3], int srcStep, Ipp32f* pDst, int dstStep,
                             IppiSize roiSize);
IppStatus ippiCopy_32f_C3P3R(const Ipp32f* pSrc, int srcStep, Ipp32f* const pDst[3], int dstStep,
                             IppiSize roiSize);

// Linear RGB to CIE 1976 L*a*b* with the D65 white (sRGB primaries, ITU-R BT.709), in
// single precision, nothing limited:
//   x = (0.412453 R + 0.35758 G + 0.180423 B) / 0.950456
//   y =  0.212671 R + 0.71516 G + 0.072169 B
//   z = (0.019334 R + 0.119193 G + 0.950227 B) / 1.088754
//   f(t) = cbrt(t) for t > 0.008856, else 7.787 t + 16/116
//   L = 116 cbrt(y) - 16 for y > 0.008856, else 903.3 y
//   a = 500 (f(x) - f(y)),  b = 200 (f(y) - f(z))
// White (1, 1, 1) gives (100, 0, 0).
IppStatus ippiRGBToLab_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                               IppiSize roiSize);

// The inverse, with the cube for every value (no linear segment near black):
//   fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200
//   X = 0.950456 fx^3, Y = fy^3, Z = 1.088754 fz^3
//   R =  3.240479 X - 1.53715 Y - 0.498535 Z
//   G = -0.969256 X + 1.875991 Y + 0.041556 Z
//   B =  0.055648 X - 0.204043 Y + 1.057311 Z
// Lab (0, 0, 0) gives about 0.00262 in each channel.
IppStatus ippiLabToRGB_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                               IppiSize roiSize);
