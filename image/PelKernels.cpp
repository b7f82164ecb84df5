/*
 * Runs five per-pixel row kernels (overlay blend, local levels, grey conversion, high-pass,
 * lightness) over float planes of rows x columns laid out with a given stride. Each entry point
 * hands pel::ForEachRowSpan a callback that offsets every buffer by the same base and passes the
 * span length reach to a row function. The row functions are declared through PEL_LANES_DISPATCH
 * from the per-instruction-set kernels of PelKernels_lanes.h. Only ExtractLChannelPel carries
 * shared settings, as a LightnessConstants value built once per call.
 */
#include "image/PelKernels.h"

#include <algorithm>
#include <cstddef>

#include "image/kernel_frame.h"

namespace {

// The luminance weights of red, green and blue, chosen per call by ExtractLChannelPel; declared
// ahead of the lanes include, since LightnessRow's parameter list names it.
struct LightnessConstants {
  float wr, wg, wb;
};

}  // namespace

#define PEL_LANES_FILE "image/PelKernels_lanes.h"
#include "base/lanes_each.h"

namespace {

// Each dispatch gives the return type, the row function's name, its parameter list and the
// argument names forwarded with it.
PEL_LANES_DISPATCH(void, OverlayRow, (float* d, const float* b, const float* a, std::ptrdiff_t reach),
                   (d, b, a, reach))
PEL_LANES_DISPATCH(void, LevelsRow,
                   (const float* v, const float* lo, const float* hi, float* d, std::ptrdiff_t reach),
                   (v, lo, hi, d, reach))
PEL_LANES_DISPATCH(void, GrayRow,
                   (float* d, const float* c0, const float* c1, const float* c2, std::ptrdiff_t reach,
                    float w0, float w1, float w2),
                   (d, c0, c1, c2, reach, w0, w1, w2))
PEL_LANES_DISPATCH(void, HighPassRow, (float* d, const float* a, const float* b, std::ptrdiff_t reach),
                   (d, a, b, reach))
PEL_LANES_DISPATCH(void, LightnessRow,
                   (float* d, const float* r, const float* g, const float* b, std::ptrdiff_t reach,
                    const LightnessConstants& k, bool linearise),
                   (d, r, g, b, reach, k, linearise))

}  // namespace

void BlendModeOverlayPel(float* dst, const float* b, const float* a, int rows, int columns,
                         int stride) {
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    OverlayRow(dst + base, b + base, a + base, reach);
  });
}

void LocalAutoLevelsPel(const float* v, const float* lo, const float* hi, float* dst, int rows,
                        int columns) {
  // The stride is columns: these four buffers are packed, each row directly after the one before.
  pel::ForEachRowSpan(rows, columns, columns, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    LevelsRow(v + base, lo + base, hi + base, dst + base, reach);
  });
}

void ConvertColorToGrayPel(float* dst, const float* c0, const float* c1, const float* c2,
                           int rows, int columns, int stride, const float* w) {
  if (rows <= 0) return;  // nothing is read, the weights included
  // The weights are read only once rows is known to be positive, and copied so each span takes
  // them by value.
  const float w0 = w[0], w1 = w[1], w2 = w[2];
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    GrayRow(dst + base, c0 + base, c1 + base, c2 + base, reach, w0, w1, w2);
  });
}

void HighPassFilterPsAuxPel(float* dst, const float* a, const float* b, int rows, int columns,
                            int stride) {
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    HighPassRow(dst + base, a + base, b + base, reach);
  });
}

void ExtractLChannelPel(float* dst, const float* r, const float* g, const float* b, int rows,
                        int columns, int stride, int linearise, int whitePoint) {
  // Luminance rows of the sRGB-to-XYZ matrix: D65, and adapted to D50 (Bradford).
  const bool d65 = whitePoint == 1;
  // A whitePoint of exactly 1 selects the D65 weights; every other value selects the D50 ones.
  // Likewise only a linearise of 1 turns linearisation on.
  const LightnessConstants k = {d65 ? 0.2126729f : 0.2225045f, d65 ? 0.7151522f : 0.7168786f,
                                d65 ? 0.072175f : 0.0606169f};
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    LightnessRow(dst + base, r + base, g + base, b + base, reach, k, linearise == 1);
  });
}
