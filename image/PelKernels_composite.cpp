// The composite row kernels, each several library steps fused into one pass: tonal
// mask, the two unsharp masks, linear burn and dodge, luma out and back in. All on the
// row-kernel frame (image/kernel_frame.h).
//
// Each formula is written once for any lane count (PelKernels_composite_lanes.h, compiled for
// each instruction-set level); a row runs in groups of eight lanes and finishes with
// groups of four. The formulas are element-wise IEEE operations, so every element gets
// the same bits as in the frame's four-lane groups.
#include <cstddef>

#include "image/PelKernels.h"
#include "image/kernel_frame.h"

namespace {

// The numbers of the tonal mask and of the thresholded unsharp mask.
struct TonalMaskConstants {
  float s, m, h;
};
struct UnsharpThresholdConstants {
  float k, t, minusT;  // -t formed once, before the rows are divided
};

}  // namespace

#define PEL_LANES_FILE "image/PelKernels_composite_lanes.h"
#include "base/lanes_each.h"

namespace {

PEL_LANES_DISPATCH(void, TonalMaskRow,
                   (float* d, const float* f, const float* o, std::ptrdiff_t reach,
                    TonalMaskConstants k),
                   (d, f, o, reach, k))
PEL_LANES_DISPATCH(void, UnsharpRow,
                   (float* d, const float* b, const float* a, std::ptrdiff_t reach, float k),
                   (d, b, a, reach, k))
PEL_LANES_DISPATCH(void, UnsharpThresholdRow,
                   (float* d, const float* b, const float* a, std::ptrdiff_t reach,
                    UnsharpThresholdConstants u),
                   (d, b, a, reach, u))
PEL_LANES_DISPATCH(void, LinearBurnRow,
                   (float* d, const float* a, const float* b, std::ptrdiff_t reach),
                   (d, a, b, reach))
PEL_LANES_DISPATCH(void, LinearDodgeRow,
                   (float* d, const float* a, const float* b, std::ptrdiff_t reach),
                   (d, a, b, reach))
PEL_LANES_DISPATCH(void, LumaRow,
                   (float* d, const float* r, const float* g, const float* b, std::ptrdiff_t reach),
                   (d, r, g, b, reach))
PEL_LANES_DISPATCH(void, SetLumaRow,
                   (float* r, float* g, float* b, const float* y0, const float* y1,
                    std::ptrdiff_t reach, float k),
                   (r, g, b, y0, y1, reach, k))

}  // namespace

void ApplyTonalMaskPel(float* dst, const float* f, const float* o, int rows, int columns,
                       int stride, float s, float m, float h) {
  const TonalMaskConstants k{s, m, h};
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    TonalMaskRow(dst + base, f + base, o + base, reach, k);
  });
}

void ApplyUnsharpMaskPel(float* dst, const float* b, const float* a, int rows, int columns,
                         int stride, float k) {
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    UnsharpRow(dst + base, b + base, a + base, reach, k);
  });
}

void BlendModeLinearBurnPel(float* dst, const float* a, const float* b, int rows, int columns,
                            int stride) {
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    LinearBurnRow(dst + base, a + base, b + base, reach);
  });
}

void BlendModeLinearDodgePel(float* dst, const float* a, const float* b, int rows, int columns,
                             int stride) {
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    LinearDodgeRow(dst + base, a + base, b + base, reach);
  });
}

void ExtractYChannelPel(float* dst, const float* r, const float* g, const float* b, int rows,
                        int columns, int stride) {
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    LumaRow(dst + base, r + base, g + base, b + base, reach);
  });
}

void SetYChannelOutputPel(float* r, float* g, float* b, const float* y0, const float* y1,
                          int rows, int columns, int stride, float k) {
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    SetLumaRow(r + base, g + base, b + base, y0 + base, y1 + base, reach, k);
  });
}

void ApplyUnsharpMaskPhotoshopPel(float* dst, const float* b, const float* a, int rows,
                                  int columns, int stride, float k, float t) {
  const UnsharpThresholdConstants u{k, t, -t};
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    UnsharpThresholdRow(dst + base, b + base, a + base, reach, u);
  });
}
