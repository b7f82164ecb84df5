// Shared helpers for tests of whole images: filling and comparing PelImage planes.
#pragma once

#include <gtest/gtest.h>

#include <random>

#include "image/PelImage.h"
#include "support/pel_test.h"

namespace peltest {

// Every pixel of every plane uniform in [0, 1) from a seeded generator.
inline void FillRandom(PelImage& img, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int p = 0; p < img.nPlanes; ++p)
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) img.At(p, x, y) = u(rng);
}

// Every pixel of every plane set to v.
inline void Fill(PelImage& img, float v) {
  for (int p = 0; p < img.nPlanes; ++p)
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) img.At(p, x, y) = v;
}

// Same shape and the same bits in every plane (each plane read with its own step).
inline ::testing::AssertionResult SameImage(const PelImage& a, const PelImage& b) {
  if (a.nPlanes != b.nPlanes || a.width != b.width || a.height != b.height)
    return ::testing::AssertionFailure() << "shapes differ";
  for (int p = 0; p < a.nPlanes; ++p) {
    auto r = SameBits(a.planes[p], a.steps[p] / 4, b.planes[p], b.steps[p] / 4, a.width, a.height);
    if (!r) return r << " (plane " << p << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace peltest
