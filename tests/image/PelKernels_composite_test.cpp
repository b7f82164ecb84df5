// The composite row kernels against plain scalar references, bit for bit, over the widths,
// alignments and thread counts that break group handling; then the values of the
// formulas at their edges.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "image/PelKernels.h"
#include "tests/support/pel_test.h"

namespace {

// ---- Plain scalar references ----

float MinOr(float x, float bound) { return x < bound ? x : bound; }  // NaN -> bound
float MaxOr(float x, float bound) { return x > bound ? x : bound; }  // NaN -> bound
float Limit(float x, float lo, float hi) { return MaxOr(MinOr(x, hi), lo); }

float TonalMaskRef(float F, float O, float s, float m, float h) {
  const float t = 1.0f - 2.0f * F;
  const float G = MaxOr(t, 0.0f), H = MaxOr(-t, 0.0f);
  const float mask = Limit(G * s + ((1.0f - (G + H)) * m + H * h), 0.0f, 1.0f);
  return O * mask + F * (1.0f - mask);
}

float UnsharpDeltaRef(float B, float A) {
  const float P = Limit(B - A, 0.0f, 1.0f);
  const float Q = Limit((1.0f - A) + B, 0.0f, 1.0f);
  return P - (1.0f - Q);
}

float UnsharpRef(float B, float A, float k) { return Limit(B + UnsharpDeltaRef(B, A) * k, 0.0f, 1.0f); }

float UnsharpPsRef(float B, float A, float k, float t) {
  const float D = B - A;
  return (t < D || D < -t) ? UnsharpRef(B, A, k) : B;
}

float BurnRef(float a, float b) { return Limit((a + b) - 1.0f, 0.0f, 1.0f); }
float DodgeRef(float a, float b) { return Limit(a + b, 0.0f, 1.0f); }
float LumaRef(float r, float g, float b) { return (r * 0.25f + g * 0.5f) + b * 0.25f; }

std::uint32_t Bits(float x) {
  std::uint32_t u;
  std::memcpy(&u, &x, 4);
  return u;
}

// ---- The kernels under test ----
// p[0 .. outs - 1] are written; for SetYChannelOutputPel they are also read. A kernel
// with one destination gets it in p[0] (not read) and its sources in p[1 ..].
constexpr float kTonal[3] = {0.9f, 0.3f, -0.4f};  // s, m, h (h below 0: the limit acts)
constexpr float kAmount = 1.7f, kThreshold = 0.05f, kLumaGain = 0.8f;

struct KernelCase {
  const char* name;
  int planes;
  int outs;
  std::function<void(float* const* p, int rows, int columns, int stride)> run;
  std::function<void(float* v)> ref;  // v[i]: plane i's value at one element, updated in place
};

std::vector<KernelCase> Kernels() {
  return {
      {"TonalMask", 3, 1,
       [](float* const* p, int r, int c, int st) {
         ApplyTonalMaskPel(p[0], p[1], p[2], r, c, st, kTonal[0], kTonal[1], kTonal[2]);
       },
       [](float* v) { v[0] = TonalMaskRef(v[1], v[2], kTonal[0], kTonal[1], kTonal[2]); }},
      {"Unsharp", 3, 1,
       [](float* const* p, int r, int c, int st) { ApplyUnsharpMaskPel(p[0], p[1], p[2], r, c, st, kAmount); },
       [](float* v) { v[0] = UnsharpRef(v[1], v[2], kAmount); }},
      {"LinearBurn", 3, 1,
       [](float* const* p, int r, int c, int st) { BlendModeLinearBurnPel(p[0], p[1], p[2], r, c, st); },
       [](float* v) { v[0] = BurnRef(v[1], v[2]); }},
      {"LinearDodge", 3, 1,
       [](float* const* p, int r, int c, int st) { BlendModeLinearDodgePel(p[0], p[1], p[2], r, c, st); },
       [](float* v) { v[0] = DodgeRef(v[1], v[2]); }},
      {"ExtractY", 4, 1,
       [](float* const* p, int r, int c, int st) { ExtractYChannelPel(p[0], p[1], p[2], p[3], r, c, st); },
       [](float* v) { v[0] = LumaRef(v[1], v[2], v[3]); }},
      {"SetYOutput", 5, 3,
       [](float* const* p, int r, int c, int st) {
         SetYChannelOutputPel(p[0], p[1], p[2], p[3], p[4], r, c, st, kLumaGain);
       },
       [](float* v) {
         const float d = (v[4] - v[3]) * kLumaGain;
         v[0] = v[0] + d;
         v[1] = v[1] + d;
         v[2] = d + v[2];
       }},
      {"UnsharpPhotoshop", 3, 1,
       [](float* const* p, int r, int c, int st) {
         ApplyUnsharpMaskPhotoshopPel(p[0], p[1], p[2], r, c, st, kAmount, kThreshold);
       },
       [](float* v) { v[0] = UnsharpPsRef(v[1], v[2], kAmount, kThreshold); }},
  };
}

// 64-byte aligned float block that frees itself.
struct Block {
  float* p;
  explicit Block(std::size_t n) : p(static_cast<float*>(std::aligned_alloc(64, (n * 4 + 63) / 64 * 64 + 64))) {}
  ~Block() { std::free(p); }
  Block(const Block&) = delete;
};

constexpr float kSentinel = -12345.5f;

// Values mostly in [-0.3, 1.3], with the edges of the formulas mixed in: 0, 1/2, 1,
// differences at the threshold, NaN and the infinities.
void Fill(float* p, std::size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-0.3f, 1.3f);
  const float special[] = {0.0f, 0.5f, 1.0f, 0.55f, 0.45f, NAN, INFINITY, -INFINITY, -0.0f, 2.0f};
  for (std::size_t i = 0; i < n; ++i) p[i] = (rng() % 6 == 0) ? special[rng() % 10] : u(rng);
}

// Runs kernel k over rows x columns (stride in floats), its read-only sources starting
// `shift` floats into their blocks (destinations stay aligned), and checks every float
// of every block: written floats (columns up to the last group of four) equal the
// scalar reference bit for bit, all others are as they were.
void CheckKernel(const KernelCase& k, int rows, int columns, int stride, int shift, int threads) {
  const int reach = (columns + 3) / 4 * 4;
  const std::size_t n = std::size_t(rows > 0 ? rows : 1) * stride + 8;
  std::mt19937 rng(rows * 1000 + columns * 7 + shift);
  std::vector<std::unique_ptr<Block>> blocks;
  std::vector<float*> p;
  for (int i = 0; i < k.planes; ++i) {
    const bool out = i < k.outs;
    blocks.emplace_back(new Block(n + shift));
    float* b = blocks.back()->p;
    Fill(b, n + shift, rng);
    if (out && k.outs == 1) std::fill(b, b + n, kSentinel);
    p.push_back(out ? b : b + shift);
  }
  std::vector<std::vector<float>> before(k.planes);
  for (int i = 0; i < k.planes; ++i) before[i].assign(p[i], p[i] + n);
  omp_set_num_threads(threads);
  k.run(p.data(), rows, columns, stride);
  for (std::size_t e = 0; e < n; ++e) {
    const long r = long(e / stride), c = long(e % stride);
    float v[5];
    for (int i = 0; i < k.planes; ++i) v[i] = before[i][e];
    if (r < rows && c < reach) k.ref(v);
    for (int i = 0; i < k.planes; ++i) {
      // A NaN result is compared as NaN: when two NaNs meet in an addition or product,
      // which one's sign survives follows the operand order the compiler picks for the
      // instruction set (the baseline's two-operand forms may swap a commutative pair),
      // not the formula. Every other value must match bit for bit.
      if (std::isnan(p[i][e]) && std::isnan(v[i])) continue;
      ASSERT_EQ(Bits(p[i][e]), Bits(v[i]))
          << k.name << " plane " << i << " rows " << rows << " columns " << columns << " stride "
          << stride << " shift " << shift << " threads " << threads << " at (" << r << ", " << c
          << "): " << p[i][e] << " vs " << v[i];
    }
  }
}

class MoreKernel : public ::testing::TestWithParam<int> {};

TEST_P(MoreKernel, MatchesScalarReferenceOverWidthsAlignmentsAndThreads) {
  const KernelCase k = Kernels()[GetParam()];
  peltest::ForThreadCounts({1, 8}, [&](int threads) {
    for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33}) {
      for (int shift : {0, 1, 2, 3}) CheckKernel(k, 13, w, (w + 15) / 16 * 16, shift, threads);
    }
  });
}

// Column count 5 with stride 16 writes floats 0 to 7 of each row and no others; a row
// count of 0 or -1, or a column count of 0 or less, writes nothing.
TEST_P(MoreKernel, PaddingContract) {
  const KernelCase k = Kernels()[GetParam()];
  for (int rows : {3, 0, -1})
    for (int columns : {5, 4, 8, 0, -3}) CheckKernel(k, rows, columns, 16, 0, 8);
}

// A destination may be the very plane of any source.
TEST_P(MoreKernel, InPlaceEqualsSeparateDestination) {
  const KernelCase k = Kernels()[GetParam()];
  // SetYChannelOutputPel's aliasing is its own test (SetYOutput.LumaPlanesMayBeColourPlanes).
  if (k.outs != 1) return;
  const int rows = 9, stride = 48, columns = 37;
  const std::size_t n = std::size_t(rows) * stride;
  std::mt19937 rng(5);
  std::vector<std::vector<float>> data(k.planes, std::vector<float>(n));
  for (auto& d : data) Fill(d.data(), n, rng);
  auto fresh = [&](std::vector<std::unique_ptr<Block>>& blocks, std::vector<float*>& p) {
    for (int i = 0; i < k.planes; ++i) {
      blocks.emplace_back(new Block(n));
      std::memcpy(blocks.back()->p, data[i].data(), n * 4);
      p.push_back(blocks.back()->p);
    }
  };
  std::vector<std::unique_ptr<Block>> sepBlocks;
  std::vector<float*> sep;
  fresh(sepBlocks, sep);
  k.run(sep.data(), rows, columns, stride);
  for (int target = 1; target < k.planes; ++target) {
    std::vector<std::unique_ptr<Block>> blocks;
    std::vector<float*> p;
    fresh(blocks, p);
    p[0] = p[target];
    k.run(p.data(), rows, columns, stride);
    EXPECT_TRUE(peltest::SameBits(p[0], stride, sep[0], stride, (columns + 3) / 4 * 4, rows))
        << k.name << " in place on source " << target;
  }
}

INSTANTIATE_TEST_SUITE_P(All, MoreKernel, ::testing::Range(0, 7),
                         [](const auto& info) { return std::string(Kernels()[info.param].name); });

// ---- Values of the formulas ----

// One group of four lanes through a two-source kernel.
template <class Call>
std::vector<float> Run4(const std::vector<float>& x, const std::vector<float>& y, Call call) {
  alignas(16) float a[4], b[4], d[4];
  for (int i = 0; i < 4; ++i) {
    a[i] = x[i];
    b[i] = y[i];
  }
  call(d, a, b);
  return std::vector<float>(d, d + 4);
}

TEST(TonalMask, MaskWeightsAndTheirLimit) {
  // s = 1, m = 0, h = 0: F = 0 gives O, F = 0.5 and F = 1 give F.
  auto r = Run4({0.0f, 0.5f, 1.0f, 0.25f}, {0.8f, 0.8f, 0.8f, 0.8f}, [](float* d, float* f, float* o) {
    ApplyTonalMaskPel(d, f, o, 1, 4, 4, 1.0f, 0.0f, 0.0f);
  });
  EXPECT_EQ(r[0], 0.8f);
  EXPECT_EQ(r[1], 0.5f);
  EXPECT_EQ(r[2], 1.0f);
  EXPECT_NEAR(r[3], 0.5f * 0.8f + 0.5f * 0.25f, 1e-7);  // mask 0.5, halfway to the shadows
  // s = m = h = 0.5: the average of O and F.
  auto avg = Run4({0.0f, 0.3f, 0.7f, 1.0f}, {1.0f, 0.1f, 0.2f, 0.6f}, [](float* d, float* f, float* o) {
    ApplyTonalMaskPel(d, f, o, 1, 4, 4, 0.5f, 0.5f, 0.5f);
  });
  const float f[4] = {0.0f, 0.3f, 0.7f, 1.0f}, o[4] = {1.0f, 0.1f, 0.2f, 0.6f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(avg[i], (f[i] + o[i]) / 2, 1e-7) << i;
  // Weights beyond [0, 1] are limited in the mask: s = 2 acts as 1, h = -1 as 0.
  auto lim = Run4({0.0f, 1.0f, 0.5f, 0.0f}, {0.8f, 0.8f, 0.8f, 0.8f}, [](float* d, float* f, float* o) {
    ApplyTonalMaskPel(d, f, o, 1, 4, 4, 2.0f, 0.0f, -1.0f);
  });
  EXPECT_EQ(lim[0], 0.8f);
  EXPECT_EQ(lim[1], 1.0f);
  EXPECT_EQ(lim[2], 0.5f);
  // A NaN weight makes a NaN mask, which the limit turns into 1: the result is O.
  auto nan = Run4({0.0f, 0.5f, 1.0f, 0.2f}, {0.8f, 0.8f, 0.8f, 0.8f}, [](float* d, float* f, float* o) {
    ApplyTonalMaskPel(d, f, o, 1, 4, 4, 0.0f, NAN, 0.0f);
  });
  for (int i = 0; i < 4; ++i) EXPECT_EQ(nan[i], 0.8f) << i;
  // A NaN tone sample gives NaN (both shares are 0, the mask m, and F enters the result).
  auto nanF = Run4({NAN, 0.5f, 0.5f, 0.5f}, {0.8f, 0.8f, 0.8f, 0.8f}, [](float* d, float* f, float* o) {
    ApplyTonalMaskPel(d, f, o, 1, 4, 4, 0.0f, 0.3f, 0.0f);
  });
  EXPECT_TRUE(std::isnan(nanF[0]));
}

TEST(Unsharp, Examples) {
  // k = 1: B 0.6, A 0.5 -> 0.7; B 0.4, A 0.5 -> 0.3; B 1, A 0 -> 1; NaN B -> limited to 1.
  auto r = Run4({0.6f, 0.4f, 1.0f, NAN}, {0.5f, 0.5f, 0.0f, 0.5f}, [](float* d, float* b, float* a) {
    ApplyUnsharpMaskPel(d, b, a, 1, 4, 4, 1.0f);
  });
  EXPECT_NEAR(r[0], 0.7f, 1e-7);
  EXPECT_NEAR(r[1], 0.3f, 1e-7);
  EXPECT_EQ(r[2], 1.0f);
  EXPECT_EQ(r[3], 1.0f);
  // k = 0: B limited to [0, 1].
  auto z = Run4({1.5f, -0.5f, 0.25f, INFINITY}, {0.5f, 0.5f, 0.9f, 0.0f}, [](float* d, float* b, float* a) {
    ApplyUnsharpMaskPel(d, b, a, 1, 4, 4, 0.0f);
  });
  EXPECT_EQ(z[0], 1.0f);
  EXPECT_EQ(z[1], 0.0f);
  EXPECT_EQ(z[2], 0.25f);
  EXPECT_EQ(z[3], 1.0f);
}

// The threshold compares strictly on both sides; a difference equal to it passes
// nothing through.
TEST(UnsharpPhotoshop, ThresholdIsStrict) {
  auto r = Run4({0.6f, 0.9f, 0.75f, 0.25f}, {0.5f, 0.5f, 0.5f, 0.5f}, [](float* d, float* b, float* a) {
    ApplyUnsharpMaskPhotoshopPel(d, b, a, 1, 4, 4, 1.0f, 0.2f);
  });
  EXPECT_EQ(r[0], 0.6f);  // 0.1 below the threshold
  EXPECT_EQ(r[1], 1.0f);  // 0.9 + 0.4 limited
  EXPECT_NE(r[2], 0.75f);  // 0.25 above 0.2: sharpened
  EXPECT_EQ(r[3], 0.0f);  // -0.25 below -0.2: sharpened and limited
  auto eq = Run4({0.75f, 0.25f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.25f}, [](float* d, float* b, float* a) {
    ApplyUnsharpMaskPhotoshopPel(d, b, a, 1, 4, 4, 1.0f, 0.25f);
  });
  EXPECT_EQ(eq[0], 0.75f);  // D == t
  EXPECT_EQ(eq[1], 0.25f);  // D == -t
  EXPECT_EQ(eq[3], 0.5f);
  // t = 0 sharpens wherever B differs from A; a negative t also where they are equal.
  auto zero = Run4({0.5f, 0.5f, 1.2f, 0.4f}, {0.5f, 0.4f, 1.2f, 0.5f}, [](float* d, float* b, float* a) {
    ApplyUnsharpMaskPhotoshopPel(d, b, a, 1, 4, 4, 1.0f, 0.0f);
  });
  EXPECT_EQ(zero[0], 0.5f);
  EXPECT_NEAR(zero[1], 0.6f, 1e-7);
  EXPECT_EQ(zero[2], 1.2f);  // unchanged, so not limited
  auto neg = Run4({0.5f, 0.5f, 1.2f, 0.4f}, {0.5f, 0.4f, 1.2f, 0.5f}, [](float* d, float* b, float* a) {
    ApplyUnsharpMaskPhotoshopPel(d, b, a, 1, 4, 4, 1.0f, -0.01f);
  });
  EXPECT_EQ(neg[2], 1.0f);  // sharpened by d = 0, then limited
}

TEST(LinearBurnDodge, ExamplesAndLimits) {
  auto burn = Run4({0.7f, 0.3f, NAN, 0.9f}, {0.6f, 0.4f, 0.5f, INFINITY}, [](float* d, float* a, float* b) {
    BlendModeLinearBurnPel(d, a, b, 1, 4, 4);
  });
  EXPECT_NEAR(burn[0], 0.3f, 1e-7);
  EXPECT_EQ(burn[1], 0.0f);
  EXPECT_EQ(burn[2], 1.0f);  // NaN limited to the upper bound
  EXPECT_EQ(burn[3], 1.0f);
  auto dodge = Run4({0.3f, 0.7f, NAN, -0.9f}, {0.4f, 0.6f, 0.5f, 0.1f}, [](float* d, float* a, float* b) {
    BlendModeLinearDodgePel(d, a, b, 1, 4, 4);
  });
  EXPECT_NEAR(dodge[0], 0.7f, 1e-7);
  EXPECT_EQ(dodge[1], 1.0f);
  EXPECT_EQ(dodge[2], 1.0f);
  EXPECT_EQ(dodge[3], 0.0f);
}

TEST(Luma, ExtractAndSetBack) {
  alignas(16) float r[4] = {1.0f, 0.2f, 0.95f, 0.3f}, g[4] = {1.0f, 0.4f, 0.5f, 0.3f},
                    b[4] = {1.0f, 0.6f, 0.1f, 0.3f}, y[4];
  ExtractYChannelPel(y, r, g, b, 1, 4, 4);
  EXPECT_EQ(y[0], 1.0f);
  EXPECT_NEAR(y[1], 0.4f, 1e-7);
  // Y0 = 0.4, Y1 = 0.5, k = 1 adds about 0.1 to each, unlimited (0.95 -> 1.05).
  alignas(16) float y0[4] = {0.4f, 0.4f, 0.4f, 0.4f}, y1[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  alignas(16) float r2[4], g2[4], b2[4];
  std::memcpy(r2, r, 16);
  std::memcpy(g2, g, 16);
  std::memcpy(b2, b, 16);
  SetYChannelOutputPel(r2, g2, b2, y0, y1, 1, 4, 4, 1.0f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(r2[i], r[i] + 0.1f, 1e-7);
    EXPECT_NEAR(g2[i], g[i] + 0.1f, 1e-7);
    EXPECT_NEAR(b2[i], b[i] + 0.1f, 1e-7);
  }
  EXPECT_GT(r2[2], 1.04f);
  // k = 0 changes nothing.
  SetYChannelOutputPel(r2, g2, b2, y0, y1, 1, 4, 4, 0.0f);
  EXPECT_NEAR(r2[2], 1.05f, 1e-6);
  // Out and back with k = 1: the new colour's luma is Y1.
  alignas(16) float want[4] = {0.1f, 0.35f, 0.6f, 0.85f}, y2[4];
  SetYChannelOutputPel(r, g, b, y, want, 1, 4, 4, 1.0f);
  ExtractYChannelPel(y2, r, g, b, 1, 4, 4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(y2[i], want[i], 1e-6) << i;
}

// The luma planes may be any of R, G, B: d is formed before the first store, so every
// colour plane moves by the same d as with separate luma planes. Column counts whose
// rows end in groups of four (4, 12, 20) as well as in wide groups only (13), at every
// level (wide groups of 16 or 8 lanes).
TEST(SetYOutput, LumaPlanesMayBeColourPlanes) {
  const int rows = 5, stride = 32;
  const std::size_t n = std::size_t(rows) * stride;
  std::mt19937 rng(11);
  std::vector<float> rgb[3], other(n);
  for (auto& p : rgb) {
    p.resize(n);
    Fill(p.data(), n, rng);
  }
  Fill(other.data(), n, rng);
  peltest::ForEachLevel([&](const char* level) {
    for (int columns : {4, 12, 13, 20})
      for (int y0Plane : {0, 1, 2, 3})
        for (int y1Plane : {0, 1, 2, 3}) {
          Block planes[3] = {Block(n), Block(n), Block(n)};
          Block sepPlanes[3] = {Block(n), Block(n), Block(n)};
          for (int i = 0; i < 3; ++i) {
            std::memcpy(planes[i].p, rgb[i].data(), n * 4);
            std::memcpy(sepPlanes[i].p, rgb[i].data(), n * 4);
          }
          auto pick = [&](int i) { return i < 3 ? rgb[i].data() : other.data(); };
          std::vector<float> y0(pick(y0Plane), pick(y0Plane) + n), y1(pick(y1Plane), pick(y1Plane) + n);
          SetYChannelOutputPel(sepPlanes[0].p, sepPlanes[1].p, sepPlanes[2].p, y0.data(), y1.data(), rows,
                               columns, stride, 0.7f);
          const float* a = y0Plane < 3 ? planes[y0Plane].p : other.data();
          const float* b = y1Plane < 3 ? planes[y1Plane].p : other.data();
          SetYChannelOutputPel(planes[0].p, planes[1].p, planes[2].p, a, b, rows, columns, stride, 0.7f);
          for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(peltest::SameBits(planes[i].p, stride, sepPlanes[i].p, stride, stride, rows))
                << level << ", " << columns << " columns, Y0 plane " << y0Plane << " Y1 plane "
                << y1Plane << " colour plane " << i;
        }
  });
}

}  // namespace
