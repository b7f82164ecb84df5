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

// ---- Further kernels ----
// Limits: min(x, bound) and max(x, bound) give the bound when x is NaN; a value limited
// to [lo, hi] is max(min(x, hi), lo), so NaN becomes hi. Comparisons are strict.

// Tonal mask: t = 1 - 2F, G = max(t, 0), H = max(-t, 0),
//   mask = G s + ((1 - (G + H)) m + H h) limited to [0, 1]; dst = O mask + F (1 - mask).
// The mask is s at F = 0, m at F = 0.5, h at F = 1 (before the limit).
void ApplyTonalMaskPel(float* dst, const float* f, const float* o, int rows, int columns,
                       int stride, float s, float m, float h);

// Unsharp mask of B by its blur A: P = B - A and Q = (1 - A) + B, each limited to [0, 1],
// d = P - (1 - Q); dst = B + d k limited to [0, 1].
void ApplyUnsharpMaskPel(float* dst, const float* b, const float* a, int rows, int columns,
                         int stride, float k);

// Linear burn: dst = (a + b) - 1 limited to [0, 1].
void BlendModeLinearBurnPel(float* dst, const float* a, const float* b, int rows, int columns,
                            int stride);

// Linear dodge: dst = a + b limited to [0, 1].
void BlendModeLinearDodgePel(float* dst, const float* a, const float* b, int rows, int columns,
                             int stride);

// Luma: dst = (R 0.25 + G 0.5) + B 0.25.
void ExtractYChannelPel(float* dst, const float* r, const float* g, const float* b, int rows,
                        int columns, int stride);

// Puts a changed luma back: d = (Y1 - Y0) k; R += d, G += d, B = d + B, nothing limited.
// R, G and B are read and written (three different planes, 16-byte aligned rows); y0
// and y1 may be any of them (d is formed before any store).
void SetYChannelOutputPel(float* r, float* g, float* b, const float* y0, const float* y1,
                          int rows, int columns, int stride, float k);

// Thresholded unsharp mask: d as in ApplyUnsharpMaskPel, D = B - A; where t < D or
// D < -t (both strict) dst = B + d k limited to [0, 1], elsewhere dst = B. A threshold
// of 0 sharpens wherever B differs from A; a negative one sharpens everywhere.
void ApplyUnsharpMaskPhotoshopPel(float* dst, const float* b, const float* a, int rows,
                                  int columns, int stride, float k, float t);
