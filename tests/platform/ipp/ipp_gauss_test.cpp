/*
 * Drives the Gaussian blur through its three calls: size query, initialising a caller-allocated
 * spec and buffer, then filtering. Results are compared bit for bit with a reference blur at
 * thread counts 1 and 8. Planes come with a margin around the region, so in-memory borders can
 * read outside it and writes outside the region can be detected. Further cases cover in-place
 * runs, kernels much larger than the image, buffer-size bounds, an impulse, a constant plane and
 * argument refusals.
 */
#include "platform/ipp/ipp_gauss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/gauss_reference.h"
#include "support/margin_plane.h"
#include "support/pel_test.h"

namespace {

using peltest::RefGauss;
using peltest::RefTaps;

using Plane = peltest::MarginPlane;

// Runs the three calls as a caller would; returns the first failing status.
IppStatus Blur(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi, int k,
               float sigma, IppiBorderType border) {
  int specSize = 0, bufSize = 0;
  // Init and the filter depend on the spec and buffer sizes this query reports, so it must run
  // first.
  IppStatus st = ippiFilterGaussianGetBufferSize(roi, k, ipp32f, 1, &specSize, &bufSize);
  if (st != ippStsNoErr) return st;
  auto* spec = static_cast<IppFilterGaussianSpec*>(ippMalloc(specSize));
  auto* buf = static_cast<Ipp8u*>(ippMalloc(bufSize));
  // These use EXPECT rather than ASSERT because gtest's ASSERT only works in functions returning
  // void.
  EXPECT_NE(spec, nullptr);
  EXPECT_NE(buf, nullptr);
  st = ippiFilterGaussianInit(roi, k, sigma, border, ipp32f, 1, spec, buf);
  // The filter runs only if Init succeeded, and both blocks are freed on every path that follows
  // their allocation.
  if (st == ippStsNoErr)
    st = ippiFilterGaussianBorder_32f_C1R(src, srcStep, dst, dstStep, roi, 0.0f, spec, buf);
  ippFree(spec);
  ippFree(buf);
  return st;
}

struct Case {
  int w, h, k;
  float sigma;
};
// The cases include a 1 x 1 image, kernels longer than the image (29 taps on 5 x 7, 71 on 81 x
// 100), and widths on both sides of 16, 32 and 64.
const Case kCases[] = {{1, 1, 3, 0.8f},  {2, 3, 5, 1.0f},   {5, 7, 29, 3.5f},  {17, 9, 3, 0.5f},
                       {33, 31, 7, 2.0f}, {64, 5, 11, 2.5f}, {65, 70, 29, 3.5f}, {130, 3, 21, 6.0f},
                       {81, 100, 71, 8.75f}};

TEST(IppGauss, MatchesReferenceWithReplicatedBorder) {
  for (const Case& c : kCases) {
    Plane src(c.w, c.h, 0), dst(c.w, c.h, 0);
    src.Random(c.w * 31 + c.h);
    // Clamping coordinates into the region is how the replicated border reads outside it.
    auto at = [&](int x, int y) {
      return src.At(std::clamp(x, 0, c.w - 1), std::clamp(y, 0, c.h - 1));
    };
    const std::vector<float> ref = RefGauss(c.w, c.h, c.k, c.sigma, at);
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      ASSERT_EQ(Blur(src.Origin(), src.stride * 4, dst.Origin(), dst.stride * 4, {c.w, c.h}, c.k,
                     c.sigma, ippBorderRepl),
                ippStsNoErr);
      // dst rows are stride floats apart and the reference rows are c.w apart, so each gets its
      // own row length.
      EXPECT_TRUE(peltest::SameBits(dst.Origin(), dst.stride, ref.data(), c.w, c.w, c.h))
          << c.w << "x" << c.h << " k " << c.k << " threads " << threads;
    });
  }
}

// Kernels that reach far past the image: with the replicated border the work buffer
// stops growing once the kernel covers the image (a kernel four times larger needs the
// same buffer), and the result still matches the reference bit for bit, in place too.
// The in-memory border with a margin wider than the region is read as it lies.
TEST(IppGauss, KernelsBeyondTheImageUseABufferBoundedByTheImage) {
  struct Far {
    int w, h, k, margin;
    float sigma;
    IppiBorderType border;
  } cases[] = {{9, 7, 4001, 0, 500.0f, ippBorderRepl},   {40, 3, 301, 0, 40.0f, ippBorderRepl},
               {3, 40, 301, 0, 40.0f, ippBorderRepl},    {1, 1, 99, 0, 12.0f, ippBorderRepl},
               {5, 4, 21, 10, 2.5f, ippBorderInMem},     {6, 30, 41, 20, 5.0f, ippBorderInMem}};
  for (const Far& c : cases) {
    Plane src(c.w, c.h, c.margin), dst(c.w, c.h, 0);
    src.Random(unsigned(c.k));
    const bool repl = c.border == ippBorderRepl;
    auto at = [&](int x, int y) {
      // The in-memory border reads the real margin pixels out to the kernel radius.
      return repl ? src.At(std::clamp(x, 0, c.w - 1), std::clamp(y, 0, c.h - 1)) : src.At(x, y);
    };
    const std::vector<float> ref = RefGauss(c.w, c.h, c.k, c.sigma, at);
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      ASSERT_EQ(Blur(src.Origin(), src.stride * 4, dst.Origin(), dst.stride * 4, {c.w, c.h}, c.k,
                     c.sigma, c.border),
                ippStsNoErr);
      EXPECT_TRUE(peltest::SameBits(dst.Origin(), dst.stride, ref.data(), c.w, c.w, c.h))
          << c.w << "x" << c.h << " k " << c.k << " threads " << threads;
    });
    if (repl) {
      // The copy is blurred onto itself and must still match the reference computed from src.
      Plane inPlace = src;
      ASSERT_EQ(Blur(inPlace.Origin(), inPlace.stride * 4, inPlace.Origin(), inPlace.stride * 4,
                     {c.w, c.h}, c.k, c.sigma, c.border),
                ippStsNoErr);
      EXPECT_TRUE(peltest::SameBits(inPlace.Origin(), inPlace.stride, ref.data(), c.w, c.w, c.h));
      int spec = 0, buffer = 0, spec4 = 0, buffer4 = 0;
      ASSERT_EQ(ippiFilterGaussianGetBufferSize({c.w, c.h}, c.k, ipp32f, 1, &spec, &buffer), ippStsNoErr);
      // Using 4k + 1 keeps the tap count odd. Its buffer must equal the one for k, since both
      // kernels already cover the image.
      ASSERT_EQ(ippiFilterGaussianGetBufferSize({c.w, c.h}, 4 * c.k + 1, ipp32f, 1, &spec4, &buffer4),
                ippStsNoErr);
      EXPECT_EQ(buffer4, buffer) << c.w << "x" << c.h << " k " << c.k;
    }
  }
  // 140001 taps over 500 x 500 pixels: megabytes, not gigabytes.
  int spec = 0, buffer = 0;
  ASSERT_EQ(ippiFilterGaussianGetBufferSize({500, 500}, 140001, ipp32f, 1, &spec, &buffer), ippStsNoErr);
  // 64 << 20 is 64 MiB.
  EXPECT_LT(buffer, 64 << 20);
  // Taps whose set-up block would not fit an int size are refused.
  EXPECT_EQ(ippiFilterGaussianGetBufferSize({9, 7}, 1200000001, ipp32f, 1, &spec, &buffer),
            ippStsSizeErr);
}

TEST(IppGauss, InMemoryBorderReadsTheMarginAndWritesOnlyTheRegion) {
  for (const Case& c : kCases) {
    // A source margin of k / 2 covers exactly the kernel's reach.
    const int r = c.k / 2;
    Plane src(c.w, c.h, r), dst(c.w, c.h, 3);
    src.Random(c.w * 7 + c.h);
    for (float& v : dst.data) v = -7.0f;
    const std::vector<float> ref =
        RefGauss(c.w, c.h, c.k, c.sigma, [&](int x, int y) { return src.At(x, y); });
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      ASSERT_EQ(Blur(src.Origin(), src.stride * 4, dst.Origin(), dst.stride * 4, {c.w, c.h}, c.k,
                     c.sigma, ippBorderInMem),
                ippStsNoErr);
      EXPECT_TRUE(peltest::SameBits(dst.Origin(), dst.stride, ref.data(), c.w, c.w, c.h))
          << c.w << "x" << c.h << " k " << c.k << " threads " << threads;
      long outside = 0;
      // The range -3 .. size + 3 scans the three-pixel margin of dst, which must still hold -7.
      for (int y = -3; y < c.h + 3; ++y)
        for (int x = -3; x < c.w + 3; ++x)
          if ((x < 0 || y < 0 || x >= c.w || y >= c.h) && dst.At(x, y) != -7.0f) ++outside;
      EXPECT_EQ(outside, 0);
    });
  }
}

TEST(IppGauss, InPlaceEqualsOutOfPlace) {
  // 100 rows on 8 threads give slots shorter than the kernel's reach, so every slot
  // depends on rows that others write.
  const struct { int w, h, k; IppiBorderType border; } cases[] = {
      {37, 100, 29, ippBorderRepl}, {37, 100, 29, ippBorderInMem}, {200, 9, 5, ippBorderRepl},
      {3, 300, 71, ippBorderRepl}};
  for (auto c : cases) {
    const int r = c.k / 2;
    Plane a(c.w, c.h, r), b(c.w, c.h, 0);
    a.Random(c.w + c.h);
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      // Each thread count gets a fresh copy, because the in-place run overwrites its input.
      Plane work = a;
      ASSERT_EQ(Blur(a.Origin(), a.stride * 4, b.Origin(), b.stride * 4, {c.w, c.h}, c.k, 3.5f,
                     c.border),
                ippStsNoErr);
      ASSERT_EQ(Blur(work.Origin(), work.stride * 4, work.Origin(), work.stride * 4, {c.w, c.h},
                     c.k, 3.5f, c.border),
                ippStsNoErr);
      // Here the in-place result is checked against the out-of-place one, not against the
      // reference.
      EXPECT_TRUE(peltest::SameBits(work.Origin(), work.stride, b.Origin(), b.stride, c.w, c.h))
          << c.w << "x" << c.h << " border " << c.border << " threads " << threads;
    });
  }
}

TEST(IppGauss, LargePlaneMatchesReferenceInAndOutOfPlace) {
  // Past 4M pixels the rows leave through streaming stores; a margin of one pixel
  // puts the rows off the 64-byte boundary.
  const int w = 2051, h = 2048, k = 5;
  Plane src(w, h, 1), dst(w, h, 1);
  src.Random(99);
  auto at = [&](int x, int y) { return src.At(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); };
  const std::vector<float> ref = RefGauss(w, h, k, 1.2f, at);
  peltest::ForThreadCounts({1, 8}, [&](int threads) {
    ASSERT_EQ(Blur(src.Origin(), src.stride * 4, dst.Origin(), dst.stride * 4, {w, h}, k, 1.2f,
                   ippBorderRepl),
              ippStsNoErr);
    EXPECT_TRUE(peltest::SameBits(dst.Origin(), dst.stride, ref.data(), w, w, h)) << threads;
    Plane work = src;
    ASSERT_EQ(Blur(work.Origin(), work.stride * 4, work.Origin(), work.stride * 4, {w, h}, k, 1.2f,
                   ippBorderRepl),
              ippStsNoErr);
    EXPECT_TRUE(peltest::SameBits(work.Origin(), work.stride, ref.data(), w, w, h)) << threads;
  });
}

TEST(IppGauss, ImpulseResponseIsTheOuterProductOfTheTaps) {
  // For 29 taps r is 14 and n is 37. The centre at 18 is then 4 pixels clear of every edge, so the
  // kernel never reaches the border.
  const int k = 29, r = k / 2, n = 2 * r + 9;
  Plane src(n, n, 0), dst(n, n, 0);
  const int c = n / 2;
  src.At(c, c) = 1.0f;
  ASSERT_EQ(Blur(src.Origin(), src.stride * 4, dst.Origin(), dst.stride * 4, {n, n}, k, 3.5f,
                 ippBorderRepl),
            ippStsNoErr);
  const std::vector<float> t = RefTaps(k, 3.5f);
  double sum = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int dx = std::abs(x - c), dy = std::abs(y - c);
      // t is indexed by distance from the centre, with t[0] as the centre weight. Each output is
      // t[dy] * t[dx], zero beyond the radius.
      const float want = (dx > r || dy > r) ? 0.0f : t[dy] * t[dx];
      ASSERT_EQ(dst.At(x, y), want) << x << "," << y;
      // The result must also be mirror-symmetric and equal to its transpose.
      ASSERT_EQ(dst.At(x, y), dst.At(2 * c - x, y));
      ASSERT_EQ(dst.At(x, y), dst.At(y, x));
      sum += dst.At(x, y);
    }
  EXPECT_NEAR(sum, 1.0, 1e-5);
  // The taps: the centre weight of sigma 3.5 over 29 taps, independently in double.
  double s = 0;
  // 24.5 is 2 * 3.5 * 3.5, so the terms are exp(-i^2 / (2 sigma^2)), and 1 / s is the normalised
  // centre tap.
  for (int i = -r; i <= r; ++i) s += std::exp(-i * i / 24.5);
  EXPECT_NEAR(t[0], 1.0 / s, 1e-7);
}

TEST(IppGauss, ConstantStaysConstant) {
  for (IppiBorderType border : {ippBorderRepl, ippBorderInMem}) {
    // A margin of 14 equals the radius of 29 taps, so the in-memory border reads only the constant
    // too.
    Plane p(50, 40, 14);
    for (float& v : p.data) v = 0.625f;
    ASSERT_EQ(Blur(p.Origin(), p.stride * 4, p.Origin(), p.stride * 4, {50, 40}, 29, 3.5f, border),
              ippStsNoErr);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 50; ++x) ASSERT_NEAR(p.At(x, y), 0.625f, 1e-6f) << x << "," << y;
  }
}

TEST(IppGauss, RefusesBadArguments) {
  int specSize = -1, bufSize = -1;
  // 1, 30 and the even values are refused along with the non-positive ones; the accepted counts in
  // this document (3, 5, 7, 29) are all odd.
  for (int k : {-1, 0, 1, 2, 4, 30})
    EXPECT_EQ(ippiFilterGaussianGetBufferSize({10, 10}, k, ipp32f, 1, &specSize, &bufSize),
              ippStsBadArgErr)
        << k;
  for (IppiSize s : {IppiSize{0, 10}, IppiSize{10, 0}, IppiSize{-3, 5}})
    EXPECT_EQ(ippiFilterGaussianGetBufferSize(s, 3, ipp32f, 1, &specSize, &bufSize), ippStsSizeErr);
  // The failed queries left specSize untouched.
  EXPECT_EQ(specSize, -1);

  ASSERT_EQ(ippiFilterGaussianGetBufferSize({10, 10}, 5, ipp32f, 1, &specSize, &bufSize),
            ippStsNoErr);
  auto* spec = static_cast<IppFilterGaussianSpec*>(ippMalloc(specSize));
  auto* buf = static_cast<Ipp8u*>(ippMalloc(bufSize));
  // A sigma of zero, below zero or NaN is refused.
  for (float sigma : {0.0f, -1.0f, NAN})
    EXPECT_EQ(ippiFilterGaussianInit({10, 10}, 5, sigma, ippBorderRepl, ipp32f, 1, spec, buf),
              ippStsBadArgErr)
        << sigma;
  // 3 is not an accepted border type.
  EXPECT_EQ(ippiFilterGaussianInit({10, 10}, 5, 1.0f, IppiBorderType(3), ipp32f, 1, spec, buf), ippStsBorderErr);
  ASSERT_EQ(ippiFilterGaussianInit({10, 10}, 5, 1.0f, ippBorderRepl, ipp32f, 1, spec, buf),
            ippStsNoErr);
  // 16 floats per row make a 64-byte step, and 11 rows give room for the taller region.
  std::vector<float> plane(16 * 11, 0.5f);
  // A region larger than the one the buffer was sized for is refused, and so is a step
  // shorter than the row.
  EXPECT_EQ(ippiFilterGaussianBorder_32f_C1R(plane.data(), 64, plane.data(), 64, {11, 10}, 0,
                                             spec, buf),
            ippStsSizeErr);
  // A 32-byte step holds 8 floats, fewer than the 10 in a row.
  EXPECT_EQ(ippiFilterGaussianBorder_32f_C1R(plane.data(), 32, plane.data(), 64, {10, 10}, 0,
                                             spec, buf),
            ippStsStepErr);
  // The same spec and buffer accept a valid call after the refusals.
  EXPECT_EQ(ippiFilterGaussianBorder_32f_C1R(plane.data(), 64, plane.data(), 64, {10, 10}, 0,
                                             spec, buf),
            ippStsNoErr);
  ippFree(spec);
  ippFree(buf);
}

}  // namespace
