// Row-parallel pixel kernels of the image library.
//
// Every kernel runs on the row-kernel frame (image/kernel_frame.h): planes are raw
// pointers to row 0, column 0; all planes of a call share the row count, the column
// count and the row stride in floats; rows are split among threads (base/parallel.h);
// rows are processed in groups of four floats from column 0, reaching up to three floats past
// the column count (padding contract); sources are loaded unaligned, the destination
// is stored aligned (16-byte aligned rows); the destination may be the very plane of
// any source. Nothing is checked or reported; a row count of 0 or less writes nothing.
// Results are the same bits for any thread count.
#pragma once

// Overlay blend, a the base compared with 0.5, b the blend:
//   M = (a < 0.5 ? 1 : 0); first = (b a) 2; second = 1 - ((1 - a)(1 - b)) 2;
//   dst = first M + (1 - M) second.
// Where the formula not chosen is infinite or NaN the result is NaN.
void BlendModeOverlayPel(float* dst, const float* b, const float* a, int rows, int columns,
                         int stride);

// Local automatic levels: dst = (1 - (hi - lo)) v + (v - lo). The column count is also
// the row stride in floats (callers pass the row step in floats, a multiple of 4).
void LocalAutoLevelsPel(const float* v, const float* lo, const float* hi, float* dst, int rows,
                        int columns);

// Weighted grey: dst = (c0 w[0] + c1 w[1]) + c2 w[2]; the weights are read once, before
// the rows are divided, and are neither normalised nor limited.
void ConvertColorToGrayPel(float* dst, const float* c0, const float* c1, const float* c2,
                           int rows, int columns, int stride, const float* w);

// dst = (a - b) + 0.5, not limited.
void HighPassFilterPsAuxPel(float* dst, const float* a, const float* b, int rows, int columns,
                            int stride);

// CIE 1976 lightness L* / 100 of the colour (r, g, b):
// - linearise == 1: each sample x goes through the sRGB transfer function of
//   IEC 61966-2-1, x / 12.92 below 0.04045, else ((x + 0.055) / 1.055)^2.4 (the
//   divisions as products by the float reciprocals 0.07739938 and 0.9478673, the
//   power to within one ulp); any other value takes the samples as linear.
// - whitePoint == 1: Y from the D65 luminance row of the sRGB-to-XYZ matrix
//   (0.2126729, 0.7151522, 0.072175); any other value: that row adapted to D50 by
//   Bradford (0.2225045, 0.7168786, 0.0606169). Y = (R wR + G wG) + B wB.
// - L = 116 cbrt(Y) - 16 where Y > 0.008856, else 903.3 Y (CIE 15); dst = L * 0.01.
void ExtractLChannelPel(float* dst, const float* r, const float* g, const float* b, int rows,
                        int columns, int stride, int linearise, int whitePoint);
