// A float plane of w x h inside a margin of `margin` pixels on every side, its stride a
// multiple of 16 floats: the source of primitives that read around their region.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace peltest {

struct MarginPlane {
  int w, h, margin, stride;
  std::vector<float> data;
  MarginPlane(int w_, int h_, int margin_) : w(w_), h(h_), margin(margin_) {
    stride = (w + 2 * margin + 15) / 16 * 16;
    data.assign(std::size_t(stride) * (h + 2 * margin), 0.0f);
  }
  float* Origin() { return data.data() + std::size_t(margin) * stride + margin; }
  float& At(int x, int y) { return Origin()[std::ptrdiff_t(y) * stride + x]; }
  int Step() const { return stride * 4; }
  // Every float, margin included, uniform in [0, 1) from a seeded generator.
  void Random(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float& v : data) v = u(rng);
  }
};

}  // namespace peltest
