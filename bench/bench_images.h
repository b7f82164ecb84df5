// Inputs shared by the benchmarks.
#pragma once

#include <random>

#include "image/PelImage.h"

namespace pelbench {

// One w x h plane of uniform random values in [0, 1) (seed 1), made once per process.
inline PelImage& RandomPlane(int w, int h) {
  static PelImage img = [w, h] {
    PelImage p(w, h, 1);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.At(0, x, y) = u(rng);
    return p;
  }();
  return img;
}

// `planes` w x h planes of a fixed pattern with values spread over [0, 1].
inline PelImage PatternPlanes(int w, int h, int planes) {
  PelImage s(w, h, planes);
  for (int c = 0; c < planes; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s.At(c, x, y) = float((x * 7 + y * 13 + c * 101) % 1000) / 999.0f;
  return s;
}

// A smooth colour image with some texture, in [0, 1]: the effect benchmarks' input.
inline void FillColourImage(PelImage& im) {
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> u(0, 1);
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      const float fx = float(x) / im.width, fy = float(y) / im.height;
      const float noise = 0.05f * u(gen);
      im.At(0, x, y) = 0.9f * fx + noise;
      im.At(1, x, y) = 0.5f + 0.4f * fy - noise;
      im.At(2, x, y) = 0.8f - 0.6f * fx * fy + noise;
    }
}

}  // namespace pelbench
