// The lanes' cube root against the correctly rounded root, over dense samples of the
// floats it serves, with its special values; the same bits for any lane count.
#include "base/lane_legacy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/pel_test.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

float FromBits(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

template <int N>
std::vector<float> Roots(const std::vector<float>& xs) {
  typedef typename pel::lanes::Vec<N>::F F;
  std::vector<float> out(xs.size());
  for (std::size_t i = 0; i < xs.size(); i += N) {
    F v = pel::lanes::Broadcast<F>(1.0f);
    for (int j = 0; j < N && i + j < xs.size(); ++j) v[j] = xs[i + j];
    const F r = pel::lanes::CubeRoot<N>(v);
    for (int j = 0; j < N && i + j < xs.size(); ++j) out[i + j] = r[j];
  }
  return out;
}

TEST(CubeRoot, WithinOneUlpOfTheCorrectlyRoundedRootOverAllNormalFloats) {
  std::vector<float> xs;
  for (std::uint32_t u = 0x00800000u; u < 0x7F800000u; u += 311) xs.push_back(FromBits(u));
  for (float x : {0.008856f, 1.0f, 8.0f, 27.0f, 0.125f, 1e-30f, 3.4e38f}) xs.push_back(x);
  const std::vector<float> r4 = Roots<4>(xs), r16 = Roots<16>(xs);
  std::int64_t worst = 0;
  long inexact = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const float want = float(std::cbrt(double(xs[i])));
    const std::int64_t d = peltest::UlpDistance(r16[i], want);
    worst = std::max(worst, d);
    inexact += d != 0;
    ASSERT_EQ(std::memcmp(&r4[i], &r16[i], 4), 0) << xs[i];
  }
  std::printf("CubeRoot over %zu floats: worst %lld ulp, %ld off by one\n", xs.size(),
              static_cast<long long>(worst), inexact);
  EXPECT_LE(worst, 1);
  // Exact cubes come out exact.
  EXPECT_EQ(Roots<4>({8.0f, 27.0f, 0.125f, 1.0f}), (std::vector<float>{2.0f, 3.0f, 0.5f, 1.0f}));
}

TEST(CubeRoot, SpecialValues) {
  const std::vector<float> r =
      Roots<8>({INFINITY, 0.0f, -0.0f, 1e-40f, -8.0f, NAN, -INFINITY, 64.0f});
  EXPECT_EQ(r[0], INFINITY);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(r[i], 0.0f) << i;
  EXPECT_EQ(r[7], 4.0f);
}

}  // namespace
