// Plain scalar reference of the bilinear resize, shared by the primitive and the
// image-level resize tests.
#pragma once

#include <algorithm>
#include <cmath>

namespace peltest {

// Double-precision mapping of pixel centres, replicated border, float interpolation
// horizontally on both rows, then vertically. Strides in floats.
inline void ReferenceResize(const float* src, int srcStride, int ws, int hs, float* dst,
                            int dstStride, int wd, int hd) {
  auto at = [&](int i, int j) {
    i = std::min(std::max(i, 0), ws - 1);
    j = std::min(std::max(j, 0), hs - 1);
    return src[long(j) * srcStride + i];
  };
  for (int y = 0; y < hd; ++y) {
    const double sy = (y + 0.5) * hs / hd - 0.5;
    const int y0 = int(std::floor(sy));
    const float fy = float(sy - y0);
    for (int x = 0; x < wd; ++x) {
      const double sx = (x + 0.5) * ws / wd - 0.5;
      const int x0 = int(std::floor(sx));
      const float fx = float(sx - x0);
      const float r0 = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
      const float r1 = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
      dst[long(y) * dstStride + x] = r0 + (r1 - r0) * fy;
    }
  }
}

}  // namespace peltest
