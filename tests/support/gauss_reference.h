// Plain scalar reference of the separable Gaussian, shared by the primitive and the
// image-level blur tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace peltest {

// Half the taps (t0 .. tr, r = k / 2) from the formula, normalised to sum to one.
inline std::vector<float> RefTaps(int k, float sigma) {
  const int r = k / 2;
  std::vector<float> raw(k);
  float sum = 0.0f;
  for (int i = -r; i <= r; ++i) {
    raw[i + r] = float(std::exp(-double(i) * i / (2.0 * double(sigma) * sigma)));
    sum += raw[i + r];
  }
  std::vector<float> t(r + 1);
  for (int j = 0; j <= r; ++j) t[j] = raw[r + j] / sum;
  return t;
}

// Rows then columns, each output summed as t0 * c + t1 * (lo1 + hi1) + t2 * (lo2 + hi2)
// + ... . `at(x, y)` reads the source at any position the border type allows. Result
// packed, w floats per row.
template <class At>
std::vector<float> RefGauss(int w, int h, int k, float sigma, At at) {
  const int r = k / 2;
  const std::vector<float> t = RefTaps(k, sigma);
  // Row-filtered rows -r .. h + r - 1 (the columns need them beyond the region).
  const int rows = h + 2 * r;
  std::vector<float> mid(std::size_t(rows) * w);
  for (int yy = 0; yy < rows; ++yy)
    for (int x = 0; x < w; ++x) {
      const int y = yy - r;
      float a = t[0] * at(x, y);
      for (int j = 1; j <= r; ++j) a = a + t[j] * (at(x - j, y) + at(x + j, y));
      mid[std::size_t(yy) * w + x] = a;
    }
  std::vector<float> out(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto m = [&](int dy) { return mid[std::size_t(y + r + dy) * w + x]; };
      float a = t[0] * m(0);
      for (int j = 1; j <= r; ++j) a = a + t[j] * (m(-j) + m(j));
      out[std::size_t(y) * w + x] = a;
    }
  return out;
}

}  // namespace peltest
