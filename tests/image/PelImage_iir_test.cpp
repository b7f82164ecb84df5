// Recursive Gaussian blur: against the line-by-line primitive procedure (same bits),
// against a plain double-precision recursion on edge-extended lines, and its
// properties.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "image/PelImage.h"
#include "image/PelImage_iir.h"
#include "platform/ipp/ipp_arith.h"
#include "support/image_test.h"
#include "support/pel_test.h"

namespace {

using peltest::FillRandom;

::testing::AssertionResult SamePlane(const PelImage& a, int pa, const PelImage& b, int pb) {
  return peltest::SameBits(a.planes[pa], a.steps[pa] / 4, b.planes[pb], b.steps[pb] / 4, a.width,
                           a.height);
}

// The blur as a plain procedure: every row by the primitives, the plane transposed, every
// row of the transpose, transposed back.
PelImage LineByLine(const PelImage& src, double sigma) {
  const pel::detail::Coefficients c = pel::detail::MakeCoefficients(sigma);
  IppsIIRState64f_32f *right = nullptr, *left = nullptr;
  ippsIIRInitAlloc64f_32f(&right, c.right, 3, nullptr);
  ippsIIRInitAlloc64f_32f(&left, c.left, 3, nullptr);
  PelImage out(src.width, src.height, src.nPlanes);
  PelImage t(src.height, src.width, 1);
  for (int p = 0; p < src.nPlanes; ++p) {
    ippiCopy_32f_C1R(src.planes[p], src.steps[p], out.planes[p], out.steps[p], src.Size());
    for (int y = 0; y < src.height; ++y) pel::detail::FilterLine(&out.At(p, 0, y), src.width, right, left, c);
    ippiTranspose_32f_C1R(out.planes[p], out.steps[p], t.planes[0], t.steps[0], src.Size());
    for (int x = 0; x < src.width; ++x) pel::detail::FilterLine(&t.At(0, 0, x), src.height, right, left, c);
    ippiTranspose_32f_C1R(t.planes[0], t.steps[0], out.planes[p], out.steps[p], t.Size());
  }
  ippsIIRFree64f_32f(right);
  ippsIIRFree64f_32f(left);
  return out;
}

// Double-precision recursion over one line extended by `pad` copies of its end samples,
// both passes started from their steady states outside the extension.
std::vector<double> RefLine(const std::vector<double>& x, const pel::detail::Coefficients& c, int pad) {
  const int n = int(x.size());
  std::vector<double> e(n + 2 * pad);
  for (int i = 0; i < int(e.size()); ++i) e[i] = x[std::min(std::max(i - pad, 0), n - 1)];
  std::vector<double> u(e.size()), y(e.size());
  const double u0 = e.front() / c.D;
  for (size_t i = 0; i < e.size(); ++i) {
    auto at = [&](long k) { return k >= 0 ? u[k] : u0; };
    u[i] = e[i] + c.a1 * at(long(i) - 1) + c.a2 * at(long(i) - 2) + c.a3 * at(long(i) - 3);
  }
  const double BB = c.B * c.B, yEnd = BB * (e.back() / c.D) / c.D;
  const long m = long(e.size());
  for (long i = m - 1; i >= 0; --i) {
    auto at = [&](long k) { return k < m ? y[k] : yEnd; };
    y[i] = BB * u[i] + c.a1 * at(i + 1) + c.a2 * at(i + 2) + c.a3 * at(i + 3);
  }
  return std::vector<double>(y.begin() + pad, y.begin() + pad + n);
}

std::vector<float> RefBlur(const PelImage& src, int p, double sigma) {
  const pel::detail::Coefficients c = pel::detail::MakeCoefficients(sigma);
  const int w = src.width, h = src.height, pad = int(12 * sigma) + 64;
  std::vector<double> img(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    std::vector<double> line(w);
    for (int x = 0; x < w; ++x) line[x] = src.At(p, x, y);
    line = RefLine(line, c, pad);
    for (int x = 0; x < w; ++x) img[size_t(y) * w + x] = line[x];
  }
  std::vector<float> out(size_t(w) * h);
  for (int x = 0; x < w; ++x) {
    std::vector<double> line(h);
    for (int y = 0; y < h; ++y) line[y] = img[size_t(y) * w + x];
    line = RefLine(line, c, pad);
    for (int y = 0; y < h; ++y) out[size_t(y) * w + x] = float(line[y]);
  }
  return out;
}

TEST(GaussianIir, SameBitsAsLineByLineAtAnyThreadCount) {
  // Sizes around the line groups (8 rows, 16 columns) and below three samples.
  for (int w : {1, 2, 3, 4, 15, 16, 17, 33, 70, 300})
    for (int h : {1, 2, 3, 7, 8, 9, 17, 40})
      for (double sigma : {0.5, 2.5, 3.0, 12.0}) {
        PelImage src(w, h, 2);
        FillRandom(src, unsigned(w * 100 + h));
        const PelImage expect = LineByLine(src, sigma);
        peltest::ForThreadCounts({1, 8}, [&](int threads) {
          PelImage dst;
          dst.Gaussian_IIR_Blur(src, sigma);
          ASSERT_EQ(dst.nPlanes, 2);
          for (int p = 0; p < 2; ++p)
            ASSERT_TRUE(SamePlane(dst, p, expect, p))
                << w << "x" << h << " sigma " << sigma << " threads " << threads << " plane " << p;
        });
      }
}

TEST(GaussianIir, MatchesDoubleRecursionOnExtendedLines) {
  struct Case {
    int w, h;
    double sigma, tol;
  };
  // The causal pass's float samples grow to about x / D (D about 3.7 / q^3), so their
  // rounding shows more at wide sigma: 2e-6 up to sigma 5, 1e-5 at 30, 1e-4 at 100.
  for (const Case& k : {Case{57, 43, 0.8, 2e-6}, Case{57, 43, 2.5, 2e-6}, Case{64, 31, 5.0, 2e-6},
                        Case{90, 70, 30.0, 1e-5}, Case{250, 40, 100.0, 1e-4}, Case{2, 9, 3.0, 2e-6},
                        Case{1, 5, 1.5, 2e-6}}) {
    PelImage src(k.w, k.h, 1);
    FillRandom(src, 3);
    PelImage dst;
    dst.Gaussian_IIR_Blur(src, k.sigma);
    const std::vector<float> ref = RefBlur(src, 0, k.sigma);
    EXPECT_TRUE(peltest::PlanesNear(dst.planes[0], dst.steps[0] / 4, ref.data(), k.w, k.w, k.h, k.tol))
        << k.w << "x" << k.h << " sigma " << k.sigma;
  }
}

TEST(GaussianIir, ConstantStaysAndImpulseSumsToOne) {
  for (double sigma : {0.5, 2.5, 10.0, 100.0}) {
    PelImage img(301, 37, 1);
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) img.At(0, x, y) = 0.7f;
    img.Gaussian_IIR_Blur(img, sigma);
    const std::vector<float> flat(301 * 37, 0.7f);
    EXPECT_TRUE(peltest::PlanesNear(img.planes[0], img.steps[0] / 4, flat.data(), 301, 301, 37, 2e-6))
        << sigma;
  }
  PelImage imp(129, 129, 1);
  for (int y = 0; y < 129; ++y)
    for (int x = 0; x < 129; ++x) imp.At(0, x, y) = (x == 64 && y == 64) ? 1.0f : 0.0f;
  PelImage out;
  out.Gaussian_IIR_Blur(imp, 6.0);
  double sum = 0;
  for (int y = 0; y < 129; ++y)
    for (int x = 0; x < 129; ++x) {
      sum += out.At(0, x, y);
      EXPECT_NEAR(out.At(0, x, y), out.At(0, 128 - x, 128 - y), 2e-5);
    }
  EXPECT_NEAR(sum, 1.0, 1e-5);
}

TEST(GaussianIir, InPlaceEqualsSeparateDestination) {
  PelImage src(53, 29, 3);
  FillRandom(src, 9);
  PelImage fresh;
  fresh.Gaussian_IIR_Blur(src, 4.0);
  // In place on a section view: the margin around it must stay as it was.
  PelImage big(61, 37, 3);
  FillRandom(big, 10);
  PelImage before;
  before = big;
  PelImage inner = big.Sub_Section(4);
  for (int p = 0; p < 3; ++p)
    ippiCopy_32f_C1R(src.planes[p], src.steps[p], inner.planes[p], inner.steps[p], src.Size());
  inner.Gaussian_IIR_Blur(inner, 4.0);
  for (int p = 0; p < 3; ++p) {
    EXPECT_TRUE(SamePlane(inner, p, fresh, p)) << p;
    for (int y = 0; y < 37; ++y)
      for (int x = 0; x < 61; ++x)
        if (x < 4 || y < 4 || x >= 57 || y >= 33) {
          ASSERT_EQ(big.At(p, x, y), before.At(p, x, y));
        }
  }
}

TEST(GaussianIir, SigmaOutsideTheRecursion) {
  PelImage src(20, 11, 2);
  FillRandom(src, 4);
  // Where the recursion's q is not positive (sigma up to about 0.3056; r = 0 gives 0):
  // a copy.
  for (double sigma : {0.0, 0.3, 0.3055}) {
    ASSERT_LE(pel::detail::MakeCoefficients(sigma).q, 0.0) << sigma;
    PelImage dst;
    dst.Gaussian_IIR_Blur(src, sigma);
    for (int p = 0; p < 2; ++p) EXPECT_TRUE(SamePlane(dst, p, src, p)) << sigma;
  }
  // Just above, the coefficients describe a blur, however narrow: not a copy.
  for (double sigma : {0.3056, 0.4999}) {
    ASSERT_GT(pel::detail::MakeCoefficients(sigma).q, 0.0) << sigma;
    PelImage dst;
    dst.Gaussian_IIR_Blur(src, sigma);
    EXPECT_FALSE(SamePlane(dst, 0, src, 0)) << sigma;
  }
  // Refused before shaping or writing.
  for (double sigma : {-1.0, std::nan(""), 1e5, double(INFINITY)}) {
    PelImage empty;
    EXPECT_THROW(empty.Gaussian_IIR_Blur(src, sigma), PEL_ARGUMENT_ERROR);
    EXPECT_EQ(empty.nPlanes, 0);
    PelImage dst(20, 11, 2);
    FillRandom(dst, 5);
    PelImage keep;
    keep = dst;
    EXPECT_THROW(dst.Gaussian_IIR_Blur(src, sigma), PEL_ARGUMENT_ERROR) << sigma;
    for (int p = 0; p < 2; ++p) EXPECT_TRUE(SamePlane(dst, p, keep, p));
  }
  // Coefficients: the square-root form up to 2.5, the linear form above.
  EXPECT_NEAR(pel::detail::MakeCoefficients(2.5).q, 1.59835, 1e-5);
  EXPECT_NEAR(pel::detail::MakeCoefficients(2.5000001).q, 1.50448, 1e-5);
}

// Between q = 0 and sigma 0.5 the recursion is a real, narrow blur: at 0.4 a line's
// impulse response is about 0.071, 0.85, 0.071; a constant stays, an impulse sums to one,
// and the result is the double-precision recursion's.
TEST(GaussianIir, NarrowSigmaIsARealBlur) {
  for (double sigma : {0.31, 0.4, 0.4999}) {
    PelImage flat(37, 23, 1);
    peltest::Fill(flat, 0.7f);
    flat.Gaussian_IIR_Blur(flat, sigma);
    const std::vector<float> seven(37 * 23, 0.7f);
    EXPECT_TRUE(peltest::PlanesNear(flat.planes[0], flat.steps[0] / 4, seven.data(), 37, 37, 23, 5e-7))
        << sigma;
    PelImage imp(33, 33, 1), out;
    peltest::Fill(imp, 0.0f);
    imp.At(0, 16, 16) = 1.0f;
    out.Gaussian_IIR_Blur(imp, sigma);
    double sum = 0;
    for (int y = 0; y < 33; ++y)
      for (int x = 0; x < 33; ++x) sum += out.At(0, x, y);
    EXPECT_NEAR(sum, 1.0, 1e-6) << sigma;
    PelImage src(41, 19, 1), dst;
    FillRandom(src, 12);
    dst.Gaussian_IIR_Blur(src, sigma);
    const std::vector<float> ref = RefBlur(src, 0, sigma);
    EXPECT_TRUE(peltest::PlanesNear(dst.planes[0], dst.steps[0] / 4, ref.data(), 41, 41, 19, 2e-6))
        << sigma;
  }
  // The line's taps at 0.4, seen through the separable blur of an impulse.
  PelImage imp(33, 33, 1), out;
  peltest::Fill(imp, 0.0f);
  imp.At(0, 16, 16) = 1.0f;
  out.Gaussian_IIR_Blur(imp, 0.4);
  const float centre = out.At(0, 16, 16), side = out.At(0, 17, 16) / std::sqrt(centre);
  EXPECT_NEAR(std::sqrt(centre), 0.85, 0.005);
  EXPECT_NEAR(side, 0.071, 0.002);
  EXPECT_NEAR(out.At(0, 15, 16), out.At(0, 17, 16), 1e-7);
}

// A destination wider or higher than the source would be filtered from rows and columns
// past the source's planes: refused before anything is written.
TEST(GaussianIir, DestinationLargerThanTheSourceIsRefused) {
  PelImage src(20, 11, 2);
  FillRandom(src, 13);
  for (IppiSize size : {IppiSize{30, 15}, IppiSize{21, 11}, IppiSize{20, 12}}) {
    PelImage dst(size, 2);
    FillRandom(dst, 14);
    PelImage keep;
    keep = dst;
    EXPECT_THROW(dst.Gaussian_IIR_Blur(src, 2.0), PEL_ARGUMENT_ERROR) << size.width << "x" << size.height;
    for (int p = 0; p < 2; ++p) EXPECT_TRUE(SamePlane(dst, p, keep, p));
  }
  // A smaller destination is the blur of the source's top-left part, as before.
  PelImage part(12, 7, 2), corner(12, 7, 2), want;
  for (int p = 0; p < 2; ++p)
    ippiCopy_32f_C1R(src.planes[p], src.steps[p], corner.planes[p], corner.steps[p], corner.Size());
  part.Gaussian_IIR_Blur(src, 2.0);
  want.Gaussian_IIR_Blur(corner, 2.0);
  for (int p = 0; p < 2; ++p) EXPECT_TRUE(SamePlane(part, p, want, p));
}

TEST(GaussianIir, EmptySourceAndFewerPlanes) {
  PelImage empty, dst;
  dst.Gaussian_IIR_Blur(empty, 3.0);
  EXPECT_EQ(dst.nPlanes, 0);
  // A one-plane destination blurs plane 0 of a three-plane source only.
  PelImage src(25, 19, 3);
  FillRandom(src, 6);
  PelImage one(25, 19, 1), all;
  one.Gaussian_IIR_Blur(src, 2.0);
  all.Gaussian_IIR_Blur(src, 2.0);
  EXPECT_TRUE(SamePlane(one, 0, all, 0));
}

TEST(GaussianIir, StateAllocationFailureWritesNothing) {
  PelImage src(40, 20, 1);
  FillRandom(src, 7);
  PelImage dst(40, 20, 1);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) dst.At(0, x, y) = -1.0f;
  const long live = pel::detail::LiveBlocks();
  for (long k : {0L, 1L}) {
    pel::detail::FailAllocationAfter(k);
    EXPECT_THROW(dst.Gaussian_IIR_Blur(src, 3.0), NO_MEMORY_ERROR);
    pel::detail::FailAllocationAfter(-1);
    EXPECT_EQ(pel::detail::LiveBlocks(), live);
    EXPECT_EQ(dst.At(0, 0, 0), -1.0f);
    EXPECT_EQ(dst.At(0, 39, 19), -1.0f);
  }
}

}  // namespace
