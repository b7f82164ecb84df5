#include "image/PelKernels.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "base/parallel.h"
#include "tests/support/lanes_baseline.h"
#include "tests/support/pel_test.h"

#define PEL_LANES_FILE "tests/image/PelKernels_test_lanes.h"
#include "base/lanes_each.h"

namespace {

// The lane maths over spans, at the level the dispatch takes (PelKernels_test_lanes.h).
PEL_LANES_DISPATCH(void, Pow24Span, (const float* x, float* out, long n), (x, out, n))
PEL_LANES_DISPATCH(void, PowSpan, (const float* x, float e, float* out, long n), (x, e, out, n))
PEL_LANES_DISPATCH(void, CbrtNewtonSpan, (const float* x, float* out, long n), (x, out, n))

using peltest::ForEachLevel;

// f over the floats xs at the active level.
std::vector<float> Map(void (*f)(const float*, float*, long), const std::vector<float>& xs) {
  std::vector<float> out(xs.size());
  f(xs.data(), out.data(), long(xs.size()));
  return out;
}

// ---- Plain scalar references of each formula ----

float OverlayRef(float a, float b) {
  const float m = a < 0.5f ? 1.0f : 0.0f;
  const float first = (b * a) * 2.0f;
  const float second = 1.0f - ((1.0f - a) * (1.0f - b)) * 2.0f;
  return first * m + (1.0f - m) * second;
}

float LevelsRef(float v, float lo, float hi) {
  const float d = hi - lo;
  const float s = 1.0f - d;
  const float p = s * v;
  const float q = v - lo;
  return p + q;
}

float GrayRef(float r, float g, float b, const float* w) { return (r * w[0] + g * w[1]) + b * w[2]; }

float HighPassRef(float a, float b) { return (a - b) + 0.5f; }

std::uint32_t Bits(float x) {
  std::uint32_t u;
  std::memcpy(&u, &x, 4);
  return u;
}
float FromBits(std::uint32_t u) {
  float x;
  std::memcpy(&x, &u, 4);
  return x;
}

float CbrtRef(float y) {
  const float t = std::fabs(y);
  const std::uint32_t e = (Bits(t) >> 23) & 0xFF;
  float u = FromBits(0x54800000u - e * 0x2AAAAAu);
  const float t3 = t * 0.33333334f;
  for (int i = 0; i < 5; ++i) u = u * 1.3333334f - ((u * u) * (u * u)) * t3;
  u = u + (u - t * ((u * u) * (u * u))) * 0.33333334f;
  if (Bits(t) < 0x00800000u) return 0.0f;
  return (u * u) * y;
}

// The power itself is checked against double precision at every level separately
// (PowerTest below); the reference takes the baseline's.
float Pow24(float x) {
  namespace base = pel::lanes_baseline;
  return base::Pow24<4>(base::Splat<base::F4>(x))[0];
}

float LinearRef(float x) {
  if (x < 0.04045f) return x * 0.07739938f;
  return Pow24((x + 0.055f) * 0.9478673f);
}

float LightnessRef(float r, float g, float b, int linearise, int whitePoint) {
  if (linearise == 1) {
    r = LinearRef(r);
    g = LinearRef(g);
    b = LinearRef(b);
  }
  const bool d65 = whitePoint == 1;
  const float wr = d65 ? 0.2126729f : 0.2225045f;
  const float wg = d65 ? 0.7151522f : 0.7168786f;
  const float wb = d65 ? 0.072175f : 0.0606169f;
  const float y = (r * wr + g * wg) + b * wb;
  const float l = y > 0.008856f ? 116.0f * CbrtRef(y) - 16.0f : y * 903.3f;
  return l * 0.01f;
}

// The same formula in double with the library maths, for the "about" values.
double LightnessExact(double r, double g, double b) {
  auto lin = [](double x) { return x < 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); };
  const double y = 0.2225045 * lin(r) + 0.7168786 * lin(g) + 0.0606169 * lin(b);
  return (y > 0.008856 ? 116.0 * std::cbrt(y) - 16.0 : 903.3 * y) / 100.0;
}

// ---- A kernel under test: its sources, its vector call and its scalar reference ----

const float kWeights[3] = {0.299f, 0.587f, 0.114f};

struct KernelCase {
  const char* name;
  int sources;
  bool strideIsColumns;  // LocalAutoLevelsPel: the column count is the stride
  std::function<void(float* dst, const float* const* s, int rows, int columns, int stride)> run;
  std::function<float(const float* s)> ref;  // s[k]: source k's value at one element
};

std::vector<KernelCase> Kernels() {
  return {
      {"Overlay", 2, false,
       [](float* d, const float* const* s, int r, int c, int st) { BlendModeOverlayPel(d, s[0], s[1], r, c, st); },
       [](const float* v) { return OverlayRef(v[1], v[0]); }},
      {"Levels", 3, true,
       [](float* d, const float* const* s, int r, int c, int) { LocalAutoLevelsPel(s[0], s[1], s[2], d, r, c); },
       [](const float* v) { return LevelsRef(v[0], v[1], v[2]); }},
      {"Gray", 3, false,
       [](float* d, const float* const* s, int r, int c, int st) {
         ConvertColorToGrayPel(d, s[0], s[1], s[2], r, c, st, kWeights);
       },
       [](const float* v) { return GrayRef(v[0], v[1], v[2], kWeights); }},
      {"HighPass", 2, false,
       [](float* d, const float* const* s, int r, int c, int st) { HighPassFilterPsAuxPel(d, s[0], s[1], r, c, st); },
       [](const float* v) { return HighPassRef(v[0], v[1]); }},
      {"LightnessSrgbD50", 3, false,
       [](float* d, const float* const* s, int r, int c, int st) {
         ExtractLChannelPel(d, s[0], s[1], s[2], r, c, st, 1, 2);
       },
       [](const float* v) { return LightnessRef(v[0], v[1], v[2], 1, 2); }},
      {"LightnessLinearD65", 3, false,
       [](float* d, const float* const* s, int r, int c, int st) {
         ExtractLChannelPel(d, s[0], s[1], s[2], r, c, st, 0, 1);
       },
       [](const float* v) { return LightnessRef(v[0], v[1], v[2], 0, 1); }},
  };
}

// 64-byte aligned float block that frees itself.
struct Block {
  float* p;
  explicit Block(std::size_t n) : p(static_cast<float*>(std::aligned_alloc(64, ((n * 4 + 63) / 64) * 64 + 64))) {}
  ~Block() { std::free(p); }
  Block(const Block&) = delete;
};

constexpr float kSentinel = -12345.5f;

// Sources of rows x stride (+ `shift` leading floats), values mostly in [-0.2, 1.3]
// with the boundary values of the formulas mixed in.
void Fill(float* p, std::size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-0.2f, 1.3f);
  const float special[] = {0.0f, 0.5f, 1.0f, 0.04045f, 0.008856f, 0.25f, 0.75f};
  for (std::size_t i = 0; i < n; ++i) p[i] = (rng() % 8 == 0) ? special[rng() % 7] : u(rng);
}

// Runs kernel k over rows x columns with the given stride (in floats), its sources
// starting `shift` floats into their blocks, and checks every written float against
// the scalar reference bit for bit, and that nothing else changed.
void CheckKernel(const KernelCase& k, int rows, int columns, int stride, int shift, int threads) {
  const int reach = (columns + 3) / 4 * 4;
  const std::size_t n = std::size_t(rows > 0 ? rows : 1) * stride + 8;
  std::mt19937 rng(rows * 1000 + columns * 7 + shift);
  std::vector<Block*> src;
  std::vector<const float*> sp;
  for (int s = 0; s < k.sources; ++s) {
    src.push_back(new Block(n + shift));
    Fill(src.back()->p, n + shift, rng);
    sp.push_back(src.back()->p + shift);
  }
  Block dst(n);
  for (std::size_t i = 0; i < n; ++i) dst.p[i] = kSentinel;
  omp_set_num_threads(threads);
  k.run(dst.p, sp.data(), rows, columns, stride);
  // Every float of the block, the tail past the last row included.
  for (std::size_t i = 0; i < n; ++i) {
    const long r = long(i / stride), c = long(i % stride);
    float expect = kSentinel;
    if (r < rows && c < reach) {
      float v[3];
      for (int s = 0; s < k.sources; ++s) v[s] = sp[s][i];
      expect = k.ref(v);
    }
    ASSERT_EQ(Bits(dst.p[i]), Bits(expect))
        << k.name << " rows " << rows << " columns " << columns << " stride " << stride << " shift "
        << shift << " threads " << threads << " at (" << r << ", " << c << "): " << dst.p[i] << " vs "
        << expect;
  }
  for (auto* b : src) delete b;
}

class RowKernel : public ::testing::TestWithParam<int> {};

// Every width that breaks group handling, sources at every alignment, 1 and 8 threads:
// the result equals the scalar formula bit for bit (padding group included) and floats
// past the last group stay untouched.
TEST_P(RowKernel, MatchesScalarReferenceOverWidthsAlignmentsAndThreads) {
  const KernelCase k = Kernels()[GetParam()];
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33};
  peltest::ForThreadCounts({1, 8}, [&](int threads) {
    for (int w : widths) {
      // The levels kernel's column count is its stride, a multiple of 4.
      const int stride = k.strideIsColumns ? (w + 3) / 4 * 4 : (w + 15) / 16 * 16;
      const int columns = k.strideIsColumns ? stride : w;
      for (int shift : {0, 1, 2, 3}) CheckKernel(k, 13, columns, stride, shift, threads);
    }
  });
}

// Column count 5 with stride 16: floats 0 to 7 of every row are written, 8 to 15 not;
// a row count of 0 or -1 writes nothing; a column count of 4 or 8 reaches no further;
// nothing past the last row is touched.
TEST_P(RowKernel, PaddingContract) {
  const KernelCase k = Kernels()[GetParam()];
  for (int rows : {3, 0, -1}) {
    if (k.strideIsColumns) {
      CheckKernel(k, rows, 16, 16, 0, 8);
      continue;
    }
    for (int columns : {5, 4, 8, 0, -3}) CheckKernel(k, rows, columns, 16, 0, 8);
  }
}

// The destination may be the very plane of each source in turn.
TEST_P(RowKernel, InPlaceEqualsSeparateDestination) {
  const KernelCase k = Kernels()[GetParam()];
  const int rows = 9, stride = 48, columns = k.strideIsColumns ? stride : 37;
  const std::size_t n = std::size_t(rows) * stride;
  std::mt19937 rng(5);
  std::vector<std::vector<float>> data(k.sources, std::vector<float>(n));
  for (auto& d : data) Fill(d.data(), n, rng);
  for (int target = 0; target < k.sources; ++target) {
    std::vector<Block*> blocks;
    std::vector<const float*> sp;
    for (int s = 0; s < k.sources; ++s) {
      blocks.push_back(new Block(n));
      std::memcpy(blocks.back()->p, data[s].data(), n * 4);
      sp.push_back(blocks.back()->p);
    }
    Block separate(n);
    k.run(separate.p, sp.data(), rows, columns, stride);
    float* inPlace = blocks[target]->p;
    k.run(inPlace, sp.data(), rows, columns, stride);
    EXPECT_TRUE(peltest::SameBits(inPlace, stride, separate.p, stride, (columns + 3) / 4 * 4, rows))
        << k.name << " in place on source " << target;
    for (auto* b : blocks) delete b;
  }
}

INSTANTIATE_TEST_SUITE_P(All, RowKernel, ::testing::Range(0, 6), [](const auto& info) {
  return std::string(Kernels()[info.param].name);
});

// ---- Values of the formulas ----

// One group of four through a kernel; the lanes hold the cases.
template <class Call>
std::vector<float> Run4(Call call) {
  alignas(16) float out[4];
  call(out);
  return std::vector<float>(out, out + 4);
}

TEST(Overlay, Examples) {
  alignas(16) float a[4] = {0.25f, 0.75f, 0.5f, 0.5f}, b[4] = {0.6f, 0.6f, 0.1f, 0.9f};
  auto r = Run4([&](float* d) { BlendModeOverlayPel(d, b, a, 1, 4, 4); });
  EXPECT_FLOAT_EQ(r[0], 0.3f);
  EXPECT_FLOAT_EQ(r[1], 0.8f);
  // A base of 0.5 takes the second formula: 0.10000002 (0.1f + 3 ulp), not 0.1f.
  EXPECT_EQ(Bits(r[2]), Bits(0.1f) + 3);
  // The unchosen formula being infinite gives NaN.
  alignas(16) float a2[4] = {0.25f, 0.75f, 0.0f, 0.0f}, b2[4] = {0.5f, INFINITY, 0.0f, 0.0f};
  auto r2 = Run4([&](float* d) { BlendModeOverlayPel(d, b2, a2, 1, 4, 4); });
  EXPECT_EQ(r2[0], 0.25f);
  EXPECT_TRUE(std::isnan(r2[1]));
}

TEST(Levels, Examples) {
  alignas(16) float v[4] = {0.2f, 0.5f, 0.8f, 0.3f}, lo[4] = {0.2f, 0.2f, 0.2f, 0.0f},
                    hi[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  auto r = Run4([&](float* d) { LocalAutoLevelsPel(v, lo, hi, d, 1, 4); });
  EXPECT_NEAR(r[0], 0.08f, 1e-6);
  EXPECT_NEAR(r[1], 0.5f, 1e-6);
  EXPECT_NEAR(r[2], 0.92f, 1e-6);
  EXPECT_EQ(r[3], 0.3f);  // lo 0, hi 1: unchanged
}

TEST(GrayAndHighPass, Examples) {
  alignas(16) float c0[4] = {0.2f, 0.2f, 0.7f, 0.5f}, c1[4] = {0.4f, 0.4f, 0.2f, 0.5f},
                    c2[4] = {0.6f, 0.6f, 0.0f, 0.0f};
  const float w[3] = {0.3f, 0.7f, 0.0f}, w2[3] = {1.0f, 1.0f, 1.0f};
  auto g = Run4([&](float* d) { ConvertColorToGrayPel(d, c0, c1, c2, 1, 4, 4, w); });
  EXPECT_NEAR(g[0], 0.34f, 1e-7);
  auto g2 = Run4([&](float* d) { ConvertColorToGrayPel(d, c0, c1, c2, 1, 4, 4, w2); });
  EXPECT_NEAR(g2[0], 1.2f, 1e-6);  // not normalised
  auto h = Run4([&](float* d) { HighPassFilterPsAuxPel(d, c0, c1, 1, 4, 4); });
  EXPECT_EQ(h[3], 0.5f);              // a == b
  EXPECT_NEAR(h[2], 1.0f, 1e-7);      // 0.7 - 0.2 + 0.5, not limited
}

TEST(Lightness, ColoursOfTheSrgbCube) {
  struct {
    float r, g, b, about;
  } cases[] = {{1, 1, 1, 1.0f},       {0, 0, 0, 0.0f},       {1, 0, 0, 0.5429f},
               {0, 1, 0, 0.8782f},    {0, 0, 1, 0.2957f},    {0.5f, 0.5f, 0.5f, 0.5339f},
               {0.2f, 0.6f, 0.9f, -1}, {0.04045f, 0.01f, 0.3f, -1}};
  for (auto c : cases) {
    alignas(16) float r[4] = {c.r, c.r, c.r, c.r}, g[4] = {c.g, c.g, c.g, c.g}, b[4] = {c.b, c.b, c.b, c.b};
    auto l = Run4([&](float* d) { ExtractLChannelPel(d, r, g, b, 1, 4, 4, 1, 2); });
    const double exact = LightnessExact(c.r, c.g, c.b);
    EXPECT_NEAR(l[0], exact, 2e-6) << c.r << " " << c.g << " " << c.b;
    if (c.about >= 0) {
      EXPECT_NEAR(l[0], c.about, 5e-5) << c.r << " " << c.g << " " << c.b;
    }
  }
  alignas(16) float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 0};
  auto w = Run4([&](float* d) { ExtractLChannelPel(d, one, one, one, 1, 4, 4, 1, 2); });
  EXPECT_NEAR(w[0], 1.0f, 1e-6);
  auto k = Run4([&](float* d) { ExtractLChannelPel(d, zero, zero, zero, 1, 4, 4, 1, 2); });
  EXPECT_EQ(k[0], 0.0f);
  auto lin = Run4([&](float* d) { ExtractLChannelPel(d, one, one, one, 1, 4, 4, 0, 1); });
  EXPECT_NEAR(lin[0], 1.0f, 1e-6);
}

// Only linearise == 1 applies the sRGB transfer function and only whitePoint == 1 takes
// the D65 row: any other value of either gives the bits of 0 (linear) and of 2 (D50).
TEST(Lightness, FlagAndWhitePointOtherValues) {
  alignas(16) float r[4] = {0.9f, 0.03f, 0.5f, 0.2f}, g[4] = {0.1f, 0.6f, 0.5f, 0.02f},
                    b[4] = {0.4f, 0.8f, 0.5f, 0.95f};
  auto run = [&](int linearise, int whitePoint) {
    return Run4([&](float* d) { ExtractLChannelPel(d, r, g, b, 1, 4, 4, linearise, whitePoint); });
  };
  const int others[] = {0, 2, 3, -1, 255, INT_MIN, INT_MAX};
  for (int lin : {1, 0})
    for (int wp : {1, 2}) {
      const std::vector<float> want = run(lin, wp);
      for (int other : others) {
        if (lin == 0) {
          EXPECT_EQ(run(other, wp), want) << "linearise " << other;
        }
        if (wp == 2) {
          EXPECT_EQ(run(lin, other), want) << "white point " << other;
        }
      }
    }
  EXPECT_NE(run(1, 2), run(0, 2));
  EXPECT_NE(run(1, 2), run(1, 1));
}

// A luminance of exactly 0.008856 takes 903.3 Y; the next float takes the cube root;
// the two branches meet within 1e-6.
TEST(Lightness, BranchPointOfTheCubeRoot) {
  const float wr = 0.2225045f, edge = 0.008856f;
  float r = edge / wr;
  for (int i = 0; i < 64 && r * wr != edge; ++i) r = std::nextafter(r, r * wr < edge ? 1.0f : 0.0f);
  ASSERT_EQ(r * wr, edge);
  const float above = std::nextafter(r, 1.0f);
  alignas(16) float R[4] = {r, above, r, r}, zero[4] = {0, 0, 0, 0};
  auto l = Run4([&](float* d) { ExtractLChannelPel(d, R, zero, zero, 1, 4, 4, 0, 2); });
  EXPECT_EQ(l[0], (edge * 903.3f) * 0.01f);
  EXPECT_NEAR(l[0], 0.0799963f, 1e-7);
  EXPECT_EQ(l[1], (116.0f * CbrtRef(above * wr) - 16.0f) * 0.01f);
  EXPECT_NEAR(l[0], l[1], 1e-6);
}

// 0.04045 itself is linearised by the power, not by the line below it.
TEST(Lightness, SampleAtTheSrgbBreakTakesThePower) {
  const float x = 0.04045f;
  const float power = Pow24((x + 0.055f) * 0.9478673f), line = x * 0.07739938f;
  ASSERT_NE(Bits(power), Bits(line)) << "the case cannot tell the branches apart";
  alignas(16) float R[4] = {x, x, x, x}, zero[4] = {0, 0, 0, 0};
  auto l = Run4([&](float* d) { ExtractLChannelPel(d, R, zero, zero, 1, 4, 4, 1, 2); });
  const float y = power * 0.2225045f;
  EXPECT_EQ(Bits(l[0]), Bits(y > 0.008856f ? (116.0f * CbrtRef(y) - 16.0f) * 0.01f : (y * 903.3f) * 0.01f));
  EXPECT_EQ(Bits(l[0]), Bits(LightnessRef(x, 0, 0, 1, 2)));
}

// Long rows take the kernel's wide groups: over a dense sample of float bit patterns
// (zero to 1.25, negatives, the top of the range, infinities and NaN mixed in) every
// lane equals the four-lane formula bit for bit, with 1 and 8 threads.
TEST(Lightness, WideGroupsEqualFourLaneGroupsOverADenseSample) {
  std::vector<float> xs;
  for (std::uint32_t u = 0; u <= Bits(1.25f); u += 997) xs.push_back(FromBits(u));
  for (std::uint32_t u = 0x80000000u; u <= 0xBF800000u; u += 0x3FFFF) xs.push_back(FromBits(u));
  for (std::uint32_t u = Bits(1.25f); u < 0x7F800000u; u += 0x7FFF) xs.push_back(FromBits(u));
  xs.insert(xs.end(), {INFINITY, -INFINITY, NAN, 0.04045f, 0.008856f});
  const int columns = 1021, stride = 1024;
  const int rows = int((xs.size() + columns - 1) / columns);
  const std::size_t n = std::size_t(rows) * stride;
  Block r(n), g(n), b(n), d(n);
  for (std::size_t i = 0; i < n; ++i) {
    r.p[i] = xs[i % xs.size()];
    g.p[i] = xs[(i * 7 + 3) % xs.size()];
    b.p[i] = xs[(i * 13 + 5) % xs.size()];
  }
  for (int linearise : {1, 0}) {
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      ExtractLChannelPel(d.p, r.p, g.p, b.p, rows, columns, stride, linearise, 2);
      long bad = 0;
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 1024; ++x) {
          const std::size_t i = std::size_t(y) * stride + x;
          bad += Bits(d.p[i]) != Bits(LightnessRef(r.p[i], g.p[i], b.p[i], linearise, 2));
        }
      EXPECT_EQ(bad, 0) << "linearise " << linearise << " threads " << threads;
    });
  }
}

// Rows whose wide part ends in a short block, a partial wide group or groups of four
// (the lightness row loop works in blocks of 128 floats): every float up to the column count
// rounded up to four takes the formula's bits, and nothing past it is written.
TEST(Lightness, RowsEndingAnywhereInABlock) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> u(-0.05f, 1.2f);
  for (int columns : {127, 128, 129, 241, 255, 256, 257, 300, 529, 783}) {
    const int rows = 3, stride = (columns + 3) / 4 * 4 + 8;
    const std::size_t n = std::size_t(rows) * stride;
    Block r(n), g(n), b(n), d(n);
    for (std::size_t i = 0; i < n; ++i) {
      r.p[i] = u(rng);
      g.p[i] = u(rng);
      b.p[i] = u(rng);
      d.p[i] = -5.0f;
    }
    ExtractLChannelPel(d.p, r.p, g.p, b.p, rows, columns, stride, 1, 2);
    const int reach = (columns + 3) / 4 * 4;
    long bad = 0;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < stride; ++x) {
        const std::size_t i = std::size_t(y) * stride + x;
        bad += x < reach ? Bits(d.p[i]) != Bits(LightnessRef(r.p[i], g.p[i], b.p[i], 1, 2)) : d.p[i] != -5.0f;
      }
    EXPECT_EQ(bad, 0) << "columns " << columns;
  }
}

// ---- Lane maths, at every level ----

// Every float in [0.04045, 1] (the linearisation's whole power range and more) against
// std::pow in double rounded to float, with the exponent 2.4 as a float: the dedicated
// power of the lightness kernel and the general one.
TEST(PowerTest, WithinOneUlpOfCorrectlyRoundedOverTheSrgbRange) {
  const double e = double(2.4f);
  const std::int64_t lo = Bits(0.04045f), hi = Bits(1.0f);
  constexpr std::int64_t kChunk = 4096;
  ForEachLevel([&](const char* level) {
    std::int64_t worst = 0;
    long inexact = 0;
    // Chunks on the threads; each chunk's findings are merged after it.
    std::mutex merge;
    const long chunks = long((hi - lo) / kChunk + 1);
    pel::ParallelFor(chunks, [&](long i) {
      const std::int64_t c = lo + std::int64_t(i) * kChunk;
      std::int64_t chunkWorst = 0;
      long chunkInexact = 0;
      const long n = long(std::min(kChunk, hi + 1 - c));
      std::vector<float> x(n), p(n), q(n);
      for (long j = 0; j < n; ++j) x[j] = FromBits(std::uint32_t(c + j));
      Pow24Span(x.data(), p.data(), n);
      PowSpan(x.data(), 2.4f, q.data(), n);
      for (long j = 0; j < n; ++j) {
        const float want = float(std::pow(double(x[j]), e));
        const std::int64_t d = std::max(peltest::UlpDistance(p[j], want), peltest::UlpDistance(q[j], want));
        chunkWorst = std::max(chunkWorst, d);
        chunkInexact += d != 0;
      }
      std::lock_guard<std::mutex> g(merge);
      worst = std::max(worst, chunkWorst);
      inexact += chunkInexact;
    });
    std::printf("%s: Pow24(x) and Pow(x, 2.4) over [0.04045, 1]: worst %lld ulp, %ld values off by one\n",
                level, static_cast<long long>(worst), inexact);
    EXPECT_LE(worst, 1) << level;
  });
}

TEST(PowerTest, SpecialAndExtremeValues) {
  struct {
    float x, e;
  } cases[] = {{0.0f, 2.4f},     {-0.0f, 2.4f},   {INFINITY, 2.4f}, {1.0f, 2.4f},    {1e30f, 2.4f},
               {1e-17f, 2.4f},   {1e-20f, 2.4f},  {1e-40f, 2.4f},   {3e38f, 0.5f},   {1e-44f, 0.3f},
               {7.5f, 3.0f},     {123.456f, 1.1f}, {0.3f, 17.0f}};
  ForEachLevel([&](const char* level) {
    auto pow = [](float x, float e) {
      float r;
      PowSpan(&x, e, &r, 1);
      return r;
    };
    for (auto c : cases) {
      const float got = pow(c.x, c.e);
      const float want = float(std::pow(double(c.x), double(c.e)));
      EXPECT_LE(peltest::UlpDistance(got, want), 1)
          << level << ": " << c.x << "^" << c.e << ": " << got << " vs " << want;
    }
    EXPECT_TRUE(std::isnan(pow(-0.5f, 2.4f))) << level;
    EXPECT_TRUE(std::isnan(pow(NAN, 2.4f))) << level;
  });
}

// The lightness kernel's own x^2.4f over a dense sample of all positive floats
// (subnormals, underflow and overflow included), and its special values.
TEST(PowerTest, TwoPointFourSaneOverAllFloats) {
  const double e = double(2.4f);
  std::vector<float> xs;
  for (std::uint32_t u = 0; u < 0x7F800000u; u += 997) xs.push_back(FromBits(u));
  const std::vector<float> special = {0.0f, -0.0f, 1.0f, INFINITY, 1e30f, -0.5f, -INFINITY, NAN};
  ForEachLevel([&](const char* level) {
    const std::vector<float> p = Map(Pow24Span, xs);
    std::int64_t worst = 0;
    for (std::size_t i = 0; i < xs.size(); ++i)
      worst = std::max(worst, peltest::UlpDistance(p[i], float(std::pow(double(xs[i]), e))));
    EXPECT_LE(worst, 1) << level;
    const std::vector<float> s = Map(Pow24Span, special);
    EXPECT_EQ(Bits(s[0]), 0u) << level;
    EXPECT_EQ(Bits(s[1]), 0u) << level;
    EXPECT_EQ(s[2], 1.0f) << level;
    EXPECT_EQ(s[3], INFINITY) << level;
    EXPECT_EQ(s[4], INFINITY) << level;
    for (int i = 5; i < 8; ++i) EXPECT_TRUE(std::isnan(s[i])) << level << " " << special[i];
  });
}

// The in-lane cube root within a relative 3e-7 for 0.008856 < y <= 1e6.
TEST(CubeRoot, AccurateOverItsRangeAndZeroBelowNormals) {
  std::vector<float> ys;
  for (float y = 0.0088561f; y <= 1e6f; y *= 1.00037f) ys.push_back(y);
  ForEachLevel([&](const char* level) {
    const std::vector<float> c = Map(CbrtNewtonSpan, ys);
    double worst = 0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
      ASSERT_EQ(Bits(c[i]), Bits(CbrtRef(ys[i]))) << level << " " << ys[i];
      worst = std::max(worst, std::fabs(c[i] - std::cbrt(double(ys[i]))) / std::cbrt(double(ys[i])));
    }
    EXPECT_LT(worst, 3e-7) << level;
    const std::vector<float> low = Map(CbrtNewtonSpan, {0.0f, 1e-39f});
    EXPECT_EQ(low[0], 0.0f) << level;
    EXPECT_EQ(low[1], 0.0f) << level;
  });
}

}  // namespace
