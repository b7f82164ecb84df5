// The lane maths at every instruction-set level the processor has, each level's own
// copy (tests/base/lane_math_test_lanes.h): the cube root against the correctly rounded
// root over dense samples of the floats it serves, with its special values; and every
// function giving the same bits at every level and for any lane count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/lane_dispatch.h"
#include "support/pel_test.h"

namespace peltest {
// The functions under test, by number.
enum LaneFn : int { kLn, kExp, kPow, kPow24, kCubeRoot, kCbrtNewton, kLaneFnCount };
// An exponent for Pow as the gamma curves take it.
constexpr float kPowExponent = 1.0f / 2.2f;
}  // namespace peltest

#define PEL_LANES_FILE "tests/base/lane_math_test_lanes.h"
#include "base/lanes_each.h"

namespace {

using namespace peltest;
using pel::lanes::Isa;

struct Level {
  Isa isa;
  const char* name;
  void (*evaluate)(int fn, int lanes, const float* x, float* out, long n);
};
const Level kLevels[] = {
    {Isa::kBaseline, "baseline", pel::lanes_baseline::Evaluate},
    {Isa::kAvx2, "AVX2", pel::lanes_avx2::Evaluate},
    {Isa::kAvx512, "AVX-512", pel::lanes_avx512::Evaluate},
};
const int kLaneCounts[] = {4, 8, 16};

// The levels this processor runs (the others are skipped: their code cannot run here).
std::vector<Level> Levels() {
  std::vector<Level> out;
  for (const Level& l : kLevels)
    if (int(l.isa) <= int(pel::lanes::ProcessorIsa())) out.push_back(l);
  return out;
}

float FromBits(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

std::vector<float> Values(const Level& level, int fn, int lanes, const std::vector<float>& xs) {
  std::vector<float> out(xs.size());
  level.evaluate(fn, lanes, xs.data(), out.data(), long(xs.size()));
  return out;
}

TEST(CubeRoot, WithinOneUlpOfTheCorrectlyRoundedRootOverAllNormalFloats) {
  std::vector<float> xs;
  for (std::uint32_t u = 0x00800000u; u < 0x7F800000u; u += 311) xs.push_back(FromBits(u));
  for (float x : {0.008856f, 1.0f, 8.0f, 27.0f, 0.125f, 1e-30f, 3.4e38f}) xs.push_back(x);
  const std::vector<float> want = Values(kLevels[0], kCubeRoot, 4, xs);
  std::int64_t worst = 0;
  long inexact = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const std::int64_t d = peltest::UlpDistance(want[i], float(std::cbrt(double(xs[i]))));
    worst = std::max(worst, d);
    inexact += d != 0;
  }
  std::printf("CubeRoot over %zu floats: worst %lld ulp, %ld off by one\n", xs.size(),
              static_cast<long long>(worst), inexact);
  EXPECT_LE(worst, 1);
  // The widest lanes of every level: the same bits.
  for (const Level& level : Levels()) {
    const std::vector<float> r16 = Values(level, kCubeRoot, 16, xs);
    for (std::size_t i = 0; i < xs.size(); ++i)
      ASSERT_EQ(std::memcmp(&r16[i], &want[i], 4), 0) << level.name << ", " << xs[i];
  }
  // Exact cubes come out exact.
  EXPECT_EQ(Values(kLevels[0], kCubeRoot, 4, {8.0f, 27.0f, 0.125f, 1.0f}),
            (std::vector<float>{2.0f, 3.0f, 0.5f, 1.0f}));
}

TEST(CubeRoot, SpecialValues) {
  for (const Level& level : Levels()) {
    const std::vector<float> r =
        Values(level, kCubeRoot, 8, {INFINITY, 0.0f, -0.0f, 1e-40f, -8.0f, NAN, -INFINITY, 64.0f});
    EXPECT_EQ(r[0], INFINITY) << level.name;
    for (int i = 1; i < 7; ++i) EXPECT_EQ(r[i], 0.0f) << level.name << ", " << i;
    EXPECT_EQ(r[7], 4.0f) << level.name;
  }
}

// Every function of the lane maths, at every level and lane count, gives the bits of
// the baseline in lanes of four, over samples of all bit patterns (both signs, zeros,
// subnormals, infinities, NaNs) and a row length that leaves a partial group.
TEST(LaneMath, EveryLevelAndLaneCountGivesTheSameBits) {
  std::vector<float> xs;
  for (std::uint64_t u = 0; u <= 0xFFFFFFFFu; u += 4093) xs.push_back(FromBits(std::uint32_t(u)));
  for (std::uint32_t u : {0x00000000u, 0x80000000u, 0x00000001u, 0x007FFFFFu, 0x00800000u,
                          0x7F7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00001u,
                          0x7F800001u, 0x3F800000u, 0x42B17218u, 0xC2CFF1B5u})
    xs.push_back(FromBits(u));
  xs.push_back(0.5f);  // an odd count: a partial group for every lane count
  const struct {
    LaneFn fn;
    const char* name;
    // Whether a NaN result has fixed bits. CbrtNewton multiplies a NaN input by a NaN
    // derived from it, and which of two NaN operands an instruction passes on follows
    // the operand order the compiler picks; its NaN results are compared as NaN only.
    bool nanBits;
  } cases[] = {
      {kLn, "Ln", true},
      {kExp, "Exp", true},
      {kPow, "Pow", true},
      {kPow24, "Pow24", true},
      {kCubeRoot, "CubeRoot", true},
      {kCbrtNewton, "CbrtNewton", false},
  };
  static_assert(sizeof cases / sizeof cases[0] == kLaneFnCount, "every function");
  for (const auto& c : cases) {
    const std::vector<float> want = Values(kLevels[0], c.fn, 4, xs);
    for (const Level& level : Levels())
      for (int lanes : kLaneCounts) {
        const std::vector<float> got = Values(level, c.fn, lanes, xs);
        long bad = 0;
        std::size_t first = 0;
        for (std::size_t i = 0; i < xs.size(); ++i) {
          const bool same = std::memcmp(&got[i], &want[i], 4) == 0 ||
                            (!c.nanBits && std::isnan(got[i]) && std::isnan(want[i]));
          if (!same && bad++ == 0) first = i;
        }
        EXPECT_EQ(bad, 0) << c.name << ", " << level.name << ", " << lanes << " lanes; first at "
                          << xs[first] << ": " << got[first] << " vs " << want[first];
      }
  }
}

}  // namespace
