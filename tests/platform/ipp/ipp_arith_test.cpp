// The arithmetic, math, copy, border and transpose primitives against plain scalar
// references, their refusals, and identical bits for 1 and 8 threads.
#include "platform/ipp/ipp_arith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <algorithm>
#include <utility>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "base/parallel.h"
#include "support/lanes_baseline.h"
#include "support/pel_test.h"

namespace {

// One owned float plane with its step, filled with a fixed pseudo-random pattern.
struct Plane {
  // The plane is allocated by ippiMalloc_32f_C1, which sets step in bytes; copying is deleted
  // because the destructor frees p.
  Ipp32f* p = nullptr;
  int step = 0;
  IppiSize size{0, 0};
  Plane(int w, int h) : size{w, h} { p = ippiMalloc_32f_C1(w, h, &step); }
  ~Plane() { ippiFree(p); }
  Plane(const Plane&) = delete;
  // The byte step divided by four gives the row stride in floats.
  int Stride() const { return step / 4; }
  float& at(int x, int y) { return p[long(y) * Stride() + x]; }
  void Fill(std::uint32_t seed, float lo, float hi) {
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the congruential state are exact in a float; dividing by 2^24 gives
        // [0,1), which is then scaled into [lo, hi).
        at(x, y) = lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
      }
  }
  void Set(float v) {
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) at(x, y) = v;
  }
};

// Widths around 16 and 32 exercise full groups and partial tails, and 301×260 gives enough rows to
// spread over threads.
const IppiSize kSizes[] = {{1, 1}, {16, 3}, {17, 5}, {32, 2}, {33, 7}, {301, 260}};

typedef IppStatus (*Fn1R)(const Ipp32f*, int, Ipp32f*, int, IppiSize);
typedef IppStatus (*Fn1IR)(Ipp32f*, int, IppiSize);
typedef IppStatus (*FnCR)(const Ipp32f*, int, Ipp32f, Ipp32f*, int, IppiSize);
typedef IppStatus (*FnCIR)(Ipp32f, Ipp32f*, int, IppiSize);
typedef IppStatus (*Fn2R)(const Ipp32f*, int, const Ipp32f*, int, Ipp32f*, int, IppiSize);
typedef IppStatus (*Fn2IR)(const Ipp32f*, int, Ipp32f*, int, IppiSize);

// The lane formulas one lane at a time, as the baseline level evaluates them.
typedef pel::lanes_baseline::Vec<1>::F Lane1;
// One-lane evaluation of the baseline formula gives the exact bits that every instruction-set
// level must reproduce.
float ExpOneLane(float x) { return pel::lanes_baseline::Exp<1>(Lane1{x})[0]; }
float LnOneLane(float x) { return pel::lanes_baseline::Ln<1>(Lane1{x})[0]; }

struct MathCase {
  const char* name;
  Fn1R outOfPlace;
  Fn1IR inPlace;
  float (*ref)(float);
  float lo, hi;
};

// The ranges reach past each function's domain or limits: negative roots and logarithms, and
// exponentials that underflow and overflow.
const MathCase kMath[] = {
    {"Sqrt", ippiSqrt_32f_C1R, ippiSqrt_32f_C1IR, [](float x) { return std::sqrt(x); }, -0.5f, 4},
    // The exponential and logarithm against the same lane formula one lane at a time:
    // row tails, in place and threads change no bit (accuracy is checked below).
    {"Exp", ippiExp_32f_C1R, ippiExp_32f_C1IR, ExpOneLane, -110, 90},
    {"Ln", ippiLn_32f_C1R, ippiLn_32f_C1IR, LnOneLane, -0.5f, 50},
    {"Abs", ippiAbs_32f_C1R, ippiAbs_32f_C1IR, [](float x) { return std::fabs(x); }, -3, 3},
};

TEST(IppArith, MathMatchesScalarReferenceInAndOutOfPlace) {
  for (const auto& c : kMath) {
    for (IppiSize s : kSizes) {
      Plane src(s.width, s.height), dst(s.width, s.height), ref(s.width, s.height);
      src.Fill(7, c.lo, c.hi);
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) ref.at(x, y) = c.ref(src.at(x, y));
      peltest::ForThreadCounts({1, 8}, [&](int threads) {
        // Resetting dst before each thread count stops a previous run's correct output from hiding
        // a later run that writes nothing.
        dst.Set(-7);
        ASSERT_EQ(c.outOfPlace(src.p, src.step, dst.p, dst.step, s), ippStsNoErr);
        EXPECT_TRUE(peltest::SameBits(dst.p, dst.Stride(), ref.p, ref.Stride(), s.width, s.height))
            << c.name << " " << s.width << "x" << s.height << " threads " << threads;
        // This copies step × height bytes using src's step, so dst is assumed to share that step.
        std::memcpy(dst.p, src.p, std::size_t(src.step) * s.height);
        ASSERT_EQ(c.inPlace(dst.p, dst.step, s), ippStsNoErr);
        EXPECT_TRUE(peltest::SameBits(dst.p, dst.Stride(), ref.p, ref.Stride(), s.width, s.height))
            << c.name << " in place " << s.width << "x" << s.height;
      });
    }
  }
}

// sqrt(-1) and ln(-1) give NaN, ln(0) gives -inf, and abs(-0) clears the sign. exp(100) overflows
// to inf and exp(-200) underflows to 0, and only those two pixels are passed.
TEST(IppArith, MathSpecialValues) {
  Plane p(4, 1);
  const float in[4] = {-1.0f, -0.0f, 0.0f, 4.0f};
  std::memcpy(p.p, in, sizeof in);
  ippiSqrt_32f_C1IR(p.p, p.step, p.size);
  EXPECT_TRUE(std::isnan(p.at(0, 0)));
  EXPECT_EQ(p.at(3, 0), 2.0f);
  std::memcpy(p.p, in, sizeof in);
  ippiLn_32f_C1IR(p.p, p.step, p.size);
  EXPECT_TRUE(std::isnan(p.at(0, 0)));
  EXPECT_EQ(p.at(2, 0), -INFINITY);
  std::memcpy(p.p, in, sizeof in);
  ippiAbs_32f_C1IR(p.p, p.step, p.size);
  EXPECT_FALSE(std::signbit(p.at(1, 0)));
  EXPECT_EQ(p.at(0, 0), 1.0f);
  p.at(0, 0) = 100.0f;
  p.at(1, 0) = -200.0f;
  ippiExp_32f_C1IR(p.p, p.step, IppiSize{2, 1});
  EXPECT_EQ(p.at(0, 0), INFINITY);
  EXPECT_EQ(p.at(1, 0), 0.0f);
}

// Comparing bit patterns makes NaN payloads and the signs of zeros count.
std::uint32_t Bits(float x) {
  std::uint32_t u;
  std::memcpy(&u, &x, 4);
  return u;
}

// Every 97th float bit pattern (all signs, exponents and many significands) through the
// primitive, against the double-precision library function: finite results within one
// ulp of the correctly rounded value, everything else (NaN, infinities, zeros of
// underflow, overflow) the very bits of the float library function.
void CheckDenseSample(const char* name, Fn1IR fn, double (*exact)(double), float (*libm)(float)) {
  constexpr std::uint32_t kEvery = 97;
  constexpr int kWidth = 4096;
  const std::uint64_t count = ((std::uint64_t(1) << 32) + kEvery - 1) / kEvery;
  // ceil(2^32 / 97) = 44278014 samples over 4096-wide rows gives 10811 rows, the last holding 254
  // values.
  const long rows = long((count + kWidth - 1) / kWidth);
  std::int64_t worst = 0;
  long mismatches = 0;
  // Ranges of rows on the threads; each range's findings are merged after it.
  std::mutex merge;
  // Each range keeps its own worst ulp and mismatch count so that the shared totals are locked
  // only once per range.
  pel::ParallelRange(rows, long(kWidth) * 64, [&](long r0, long r1) {
    std::int64_t rangeWorst = 0;
    long rangeMismatches = 0;
    for (long r = r0; r < r1; ++r) {
      float in[kWidth], out[kWidth];
      for (int i = 0; i < kWidth; ++i) in[i] = out[i] = 0;
      int n = 0;
      for (; n < kWidth; ++n) {
        const std::uint64_t k = std::uint64_t(r) * kWidth + n;
        if (k >= count) break;
        // The largest k, 44278013, times 97 is 4294967261, which still fits in 32 bits, so
        // patterns never wrap.
        const std::uint32_t u = std::uint32_t(k * kEvery);
        std::memcpy(&in[n], &u, 4);
        out[n] = in[n];
      }
      // The call takes the whole row's byte step but only the n filled pixels.
      fn(out, kWidth * 4, IppiSize{n, 1});
      for (int i = 0; i < n; ++i) {
        const float want = float(exact(double(in[i])));
        // A finite, nonzero rounded exact value is judged by ulp distance. Infinities, NaNs and
        // zeros, including zeros from underflow, must match the float library bit for bit.
        if (std::isfinite(want) && std::isfinite(out[i]) && want != 0) {
          rangeWorst = std::max(rangeWorst, peltest::UlpDistance(out[i], want));
        } else if (Bits(out[i]) != Bits(libm(in[i]))) {
          ++rangeMismatches;
        }
      }
    }
    std::lock_guard<std::mutex> g(merge);
    worst = std::max(worst, rangeWorst);
    mismatches += rangeMismatches;
  });
  std::printf("%s over every %u-th float: worst %lld ulp\n", name, kEvery, static_cast<long long>(worst));
  EXPECT_LE(worst, 1) << name;
  EXPECT_EQ(mismatches, 0) << name << ": special results differ from the float library";
}

TEST(IppArith, ExpWithinOneUlpOverADenseSampleOfAllFloats) {
  CheckDenseSample("Exp", ippiExp_32f_C1IR, [](double x) { return std::exp(x); },
                   [](float x) { return std::exp(x); });
}

TEST(IppArith, LnWithinOneUlpOverADenseSampleOfAllFloats) {
  CheckDenseSample("Ln", ippiLn_32f_C1IR, [](double x) { return std::log(x); },
                   [](float x) { return std::log(x); });
}

// The boundaries: overflow and underflow edges, subnormal inputs and results, signed
// zeros, infinities and NaNs with payloads.
TEST(IppArith, ExpAndLnSpecialValuesAsTheLibraryGivesThem) {
  const std::uint32_t patterns[] = {
      0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC12345, 0xFFC12345, 0x7F812345,
      0x00000001, 0x807FFFFF, 0x00800000, 0x3F800000, 0xBF800000, 0x42B17217, 0x42B17218,
      0xC2CFF1B4, 0xC2CFF1B5, 0xC2AEAC50, 0xC2AEAC4F, 0x7F7FFFFF, 0xFF7FFFFF, 0x33800000};
  for (std::uint32_t u : patterns) {
    float x;
    std::memcpy(&x, &u, 4);
    // Each pattern goes through both Exp and Ln and is compared with expf and logf by the same
    // rule as the dense sample.
    for (const auto& c : {std::make_pair(ippiExp_32f_C1IR, &expf), std::make_pair(ippiLn_32f_C1IR, &logf)}) {
      float v = x;
      c.first(&v, 4, IppiSize{1, 1});
      const float want = c.second(x);
      if (std::isfinite(want) && want != 0) {
        EXPECT_LE(peltest::UlpDistance(v, want), 1) << std::hex << u;
      } else {
        EXPECT_EQ(Bits(v), Bits(want)) << std::hex << u;
      }
    }
  }
}

struct ConstCase {
  const char* name;
  FnCR outOfPlace;
  FnCIR inPlace;
  float value;
  // std::function is needed because some reference lambdas capture their reciprocal.
  std::function<float(float)> ref;
};

TEST(IppArith, ConstantOpsMatchScalarReference) {
  // The reciprocals are rounded to float here, so the reference multiplies by the same rounded
  // value as the primitive.
  const float r255 = 1.0f / 255.0f;
  const float rm3 = 1.0f / -3.0f;
  const ConstCase cases[] = {
      {"AddC", ippiAddC_32f_C1R, ippiAddC_32f_C1IR, 0.25f, [](float x) { return x + 0.25f; }},
      {"SubC", ippiSubC_32f_C1R, ippiSubC_32f_C1IR, 0.75f, [](float x) { return x - 0.75f; }},
      {"MulC", ippiMulC_32f_C1R, ippiMulC_32f_C1IR, -1.5f, [](float x) { return x * -1.5f; }},
      // Division multiplies by the rounded reciprocal, not the rounded quotient.
      {"DivC255", ippiDivC_32f_C1R, ippiDivC_32f_C1IR, 255.0f, [=](float x) { return x * r255; }},
      {"DivC-3", ippiDivC_32f_C1R, ippiDivC_32f_C1IR, -3.0f, [=](float x) { return x * rm3; }},
  };
  for (const auto& c : cases) {
    for (IppiSize s : kSizes) {
      Plane src(s.width, s.height), dst(s.width, s.height), ref(s.width, s.height);
      src.Fill(11, -2, 300);
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) ref.at(x, y) = c.ref(src.at(x, y));
      peltest::ForThreadCounts({1, 8}, [&](int threads) {
        ASSERT_EQ(c.outOfPlace(src.p, src.step, c.value, dst.p, dst.step, s), ippStsNoErr);
        EXPECT_TRUE(peltest::SameBits(dst.p, dst.Stride(), ref.p, ref.Stride(), s.width, s.height))
            << c.name << " " << s.width << "x" << s.height << " threads " << threads;
        std::memcpy(dst.p, src.p, std::size_t(src.step) * s.height);
        ASSERT_EQ(c.inPlace(c.value, dst.p, dst.step, s), ippStsNoErr);
        EXPECT_TRUE(peltest::SameBits(dst.p, dst.Stride(), ref.p, ref.Stride(), s.width, s.height))
            << c.name << " in place";
      });
    }
  }
  // The reciprocal product differs from the quotient for some inputs: make sure the
  // test above would notice a primitive that divides.
  bool differs = false;
  // This loop finds an integer whose quotient and reciprocal product differ, proving that the DivC
  // cases can tell the two methods apart.
  for (int i = 0; i < 1000 && !differs; ++i) differs = float(i) / 255.0f != float(i) * r255;
  EXPECT_TRUE(differs);
}

TEST(IppArith, DivideByConstantZeroWritesNothing) {
  // Both signed zeros are refused. Out of place, dst keeps 42; in place, src must equal a fresh
  // fill from the same seed.
  for (float zero : {0.0f, -0.0f}) {
    Plane src(5, 3), dst(5, 3);
    src.Fill(3, 0, 1);
    dst.Set(42);
    EXPECT_EQ(ippiDivC_32f_C1R(src.p, src.step, zero, dst.p, dst.step, src.size), ippStsDivByZeroErr);
    EXPECT_EQ(ippiDivC_32f_C1IR(zero, src.p, src.step, src.size), ippStsDivByZeroErr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(dst.at(x, y), 42.0f);
    Plane again(5, 3);
    again.Fill(3, 0, 1);
    EXPECT_TRUE(peltest::SameBits(src.p, src.Stride(), again.p, again.Stride(), 5, 3));
  }
}

struct BinCase {
  const char* name;
  Fn2R outOfPlace;
  Fn2IR inPlace;
  // The primitive computes src2 op src1, so Sub gives s2 - s1 and Div gives s2 / s1.
  float (*ref)(float, float);  // ref(src2 value, src1 value)
};

const BinCase kBinary[] = {
    {"Add", ippiAdd_32f_C1R, ippiAdd_32f_C1IR, [](float a, float b) { return a + b; }},
    {"Sub", ippiSub_32f_C1R, ippiSub_32f_C1IR, [](float a, float b) { return a - b; }},
    {"Mul", ippiMul_32f_C1R, ippiMul_32f_C1IR, [](float a, float b) { return a * b; }},
    {"Div", ippiDiv_32f_C1R, ippiDiv_32f_C1IR, [](float a, float b) { return a / b; }},
};

TEST(IppArith, ImageOpsComputeSecondSourceOpFirst) {
  for (const auto& c : kBinary) {
    for (IppiSize s : kSizes) {
      Plane s1(s.width, s.height), s2(s.width, s.height), dst(s.width, s.height),
          ref(s.width, s.height);
      // s1 stays within [0.5, 2], so Div never meets a zero divisor here.
      s1.Fill(5, 0.5f, 2);
      s2.Fill(9, -1, 3);
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) ref.at(x, y) = c.ref(s2.at(x, y), s1.at(x, y));
      peltest::ForThreadCounts({1, 8}, [&](int threads) {
        ASSERT_EQ(c.outOfPlace(s1.p, s1.step, s2.p, s2.step, dst.p, dst.step, s), ippStsNoErr);
        EXPECT_TRUE(peltest::SameBits(dst.p, dst.Stride(), ref.p, ref.Stride(), s.width, s.height))
            << c.name << " " << s.width << "x" << s.height << " threads " << threads;
        // In place: srcDst = srcDst op src.
        std::memcpy(dst.p, s2.p, std::size_t(s2.step) * s.height);
        ASSERT_EQ(c.inPlace(s1.p, s1.step, dst.p, dst.step, s), ippStsNoErr);
        EXPECT_TRUE(peltest::SameBits(dst.p, dst.Stride(), ref.p, ref.Stride(), s.width, s.height))
            << c.name << " in place";
        // Destination that is the second source (how an image divides itself in place).
        std::memcpy(dst.p, s2.p, std::size_t(s2.step) * s.height);
        // The destination aliases the second source, so each pixel is read before it is
        // overwritten.
        ASSERT_EQ(c.outOfPlace(s1.p, s1.step, dst.p, dst.step, dst.p, dst.step, s), ippStsNoErr);
        EXPECT_TRUE(peltest::SameBits(dst.p, dst.Stride(), ref.p, ref.Stride(), s.width, s.height))
            << c.name << " dst == src2";
      });
    }
  }
}

TEST(IppArith, DivisionByZeroPixels) {
  Plane num(4, 1), den(4, 1), dst(4, 1);
  const float n[4] = {2.0f, -2.0f, 0.0f, NAN};
  std::memcpy(num.p, n, sizeof n);
  den.Set(0.0f);
  // den is passed as the first source, the divisor. This gives 2/0 = inf, -2/0 = -inf, and NaN for
  // both 0/0 and NaN/0.
  ASSERT_EQ(ippiDiv_32f_C1R(den.p, den.step, num.p, num.step, dst.p, dst.step, num.size), ippStsNoErr);
  EXPECT_EQ(dst.at(0, 0), INFINITY);
  EXPECT_EQ(dst.at(1, 0), -INFINITY);
  EXPECT_TRUE(std::isnan(dst.at(2, 0)));
  EXPECT_TRUE(std::isnan(dst.at(3, 0)));
}

TEST(IppArith, RefusalsWriteNothing) {
  Plane a(8, 4), d(8, 4);
  a.Fill(1, 0, 1);
  d.Set(5);
  const struct {
    const Ipp32f* src;
    int srcStep, dstStep;
    IppiSize roi;
    IppStatus want;
  } cases[] = {
      {nullptr, a.step, d.step, {8, 4}, ippStsNullPtrErr},
      {a.p, a.step, d.step, {0, 4}, ippStsSizeErr},
      {a.p, a.step, d.step, {8, -1}, ippStsSizeErr},
      {a.p, 0, d.step, {8, 4}, ippStsStepErr},
      {a.p, a.step, -64, {8, 4}, ippStsStepErr},
      {a.p, 16, d.step, {8, 4}, ippStsStepErr},  // step shorter than a row
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ippiCopy_32f_C1R(c.src, c.srcStep, d.p, c.dstStep, c.roi), c.want);
    EXPECT_EQ(ippiAddC_32f_C1R(c.src, c.srcStep, 1.0f, d.p, c.dstStep, c.roi), c.want);
    EXPECT_EQ(ippiSqrt_32f_C1R(c.src, c.srcStep, d.p, c.dstStep, c.roi), c.want);
    EXPECT_EQ(ippiSub_32f_C1R(c.src, c.srcStep, a.p, a.step, d.p, c.dstStep, c.roi), c.want);
    // The divisor here is zero, yet each bad argument must be reported instead of
    // ippStsDivByZeroErr.
    EXPECT_EQ(ippiDivC_32f_C1R(c.src, c.srcStep, 0.0f, d.p, c.dstStep, c.roi), c.want)
        << "argument refusals come before the zero divisor";
  }
  // The transposed rows are 4 floats wide and need 16 bytes, so a destination step of 8 bytes is
  // refused and d stays 5.
  EXPECT_EQ(ippiTranspose_32f_C1R(a.p, a.step, d.p, 8, IppiSize{8, 4}), ippStsStepErr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(d.at(x, y), 5.0f);
}

TEST(IppArith, CopyCopiesTheRegionOnly) {
  for (IppiSize s : kSizes) {
    // The planes are 3 columns wider than the region, so those columns must keep their 9.
    Plane src(s.width + 3, s.height), dst(s.width + 3, s.height);
    src.Fill(2, -1, 1);
    dst.Set(9);
    peltest::ForThreadCounts({1, 8}, [&](int) {
      ASSERT_EQ(ippiCopy_32f_C1R(src.p, src.step, dst.p, dst.step, s), ippStsNoErr);
      EXPECT_TRUE(peltest::SameBits(dst.p, dst.Stride(), src.p, src.Stride(), s.width, s.height));
      for (int y = 0; y < s.height; ++y)
        for (int x = s.width; x < s.width + 3; ++x) ASSERT_EQ(dst.at(x, y), 9.0f);
    });
  }
}

// Reference: the nearest source pixel to (x - left, y - top).
float BorderRef(Plane& src, int x, int y, int top, int left) {
  int sx = x - left, sy = y - top;
  // Clamping each coordinate picks the nearest source pixel; for example, left = 3 maps
  // destination x = 0 to source x = 0.
  sx = sx < 0 ? 0 : (sx >= src.size.width ? src.size.width - 1 : sx);
  sy = sy < 0 ? 0 : (sy >= src.size.height ? src.size.height - 1 : sy);
  return src.at(sx, sy);
}

TEST(IppArith, ReplicateBorderMatchesNearestPixel) {
  const struct {
    IppiSize src, dst;
    int top, left;
  } cases[] = {
      {{4, 3}, {8, 7}, 2, 2}, {{1, 1}, {5, 4}, 1, 3}, {{17, 5}, {17, 5}, 0, 0},
      {{33, 9}, {40, 20}, 6, 0}, {{300, 250}, {320, 270}, 10, 10},
  };
  for (const auto& c : cases) {
    Plane src(c.src.width, c.src.height), dst(c.dst.width, c.dst.height);
    src.Fill(4, 0, 1);
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      dst.Set(-1);
      ASSERT_EQ(ippiCopyReplicateBorder_32f_C1R(src.p, src.step, c.src, dst.p, dst.step, c.dst,
                                                c.top, c.left),
                ippStsNoErr);
      for (int y = 0; y < c.dst.height; ++y)
        for (int x = 0; x < c.dst.width; ++x)
          ASSERT_EQ(dst.at(x, y), BorderRef(src, x, y, c.top, c.left))
              << x << "," << y << " threads " << threads;
      // In place: the source already sits inside the destination at (left, top).
      Plane img(c.dst.width, c.dst.height);
      img.Set(-1);
      for (int y = 0; y < c.src.height; ++y)
        for (int x = 0; x < c.src.width; ++x) img.at(x + c.left, y + c.top) = src.at(x, y);
      // The in-place call gets a pointer to the source's corner inside img, fills the border
      // around it, and must match the out-of-place result everywhere.
      ASSERT_EQ(ippiCopyReplicateBorder_32f_C1IR(&img.at(c.left, c.top), img.step, c.src, c.dst,
                                                 c.top, c.left),
                ippStsNoErr);
      EXPECT_TRUE(peltest::SameBits(img.p, img.Stride(), dst.p, dst.Stride(), c.dst.width,
                                    c.dst.height));
    });
  }
}

TEST(IppArith, ReplicateBorderRefusesSmallDestinationAndNegativeBorder) {
  Plane src(4, 3), dst(8, 7);
  src.Fill(1, 0, 1);
  dst.Set(3);
  const struct {
    IppiSize dst;
    int top, left;
  } bad[] = {{{5, 7}, 2, 2}, {{8, 4}, 2, 2}, {{8, 7}, -1, 0}, {{8, 7}, 0, -1}, {{0, 7}, 0, 0}};
  for (const auto& b : bad) {
    EXPECT_EQ(ippiCopyReplicateBorder_32f_C1R(src.p, src.step, src.size, dst.p, dst.step, b.dst,
                                              b.top, b.left),
              ippStsSizeErr);
    EXPECT_EQ(ippiCopyReplicateBorder_32f_C1IR(&dst.at(2, 2), dst.step, src.size, b.dst, b.top,
                                               b.left),
              ippStsSizeErr);
  }
  // The in-place calls point into dst, so dst staying at 3 shows that neither variant wrote
  // anything.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(dst.at(x, y), 3.0f);
}

TEST(IppArith, TransposeMatchesReference) {
  const IppiSize sizes[] = {{1, 1}, {5, 3}, {1, 40}, {33, 70}, {64, 32}, {301, 257}};
  for (IppiSize s : sizes) {
    // The destination is allocated height × width, and pixel (x, y) must equal source pixel (y,
    // x).
    Plane src(s.width, s.height), dst(s.height, s.width);
    src.Fill(8, -1, 1);
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      dst.Set(0);
      ASSERT_EQ(ippiTranspose_32f_C1R(src.p, src.step, dst.p, dst.step, s), ippStsNoErr);
      for (int y = 0; y < s.width; ++y)
        for (int x = 0; x < s.height; ++x)
          ASSERT_EQ(dst.at(x, y), src.at(y, x))
              << s.width << "x" << s.height << " at " << x << "," << y << " threads " << threads;
    });
  }
}

}  // namespace
