// Recursive filter and reversal against a plain double-precision recursion.
#include <cmath>
#include <random>
#include <vector>

#include "platform/ipp/ipp_iir.h"
#include "support/pel_test.h"

namespace {

// Direct form: a0 y[n] = sum b_k x[n-k] - sum_{k>=1} a_k y[n-k], with the history before
// the signal given as earlier outputs yPast (nearest first) and zero earlier inputs.
std::vector<double> RefIir(const std::vector<float>& x, const std::vector<double>& taps, int order,
                           const std::vector<double>& yPast) {
  std::vector<double> y;
  const double a0 = taps[order + 1];
  for (size_t n = 0; n < x.size(); ++n) {
    double acc = 0;
    for (int k = 0; k <= order; ++k) {
      if (long(n) - k >= 0) acc += taps[k] * double(x[n - k]);
      if (k == 0) continue;
      const long m = long(n) - k;
      const double past = m >= 0 ? y[m] : (size_t(-m - 1) < yPast.size() ? yPast[-m - 1] : 0.0);
      acc -= taps[order + 1 + k] * past;
    }
    y.push_back(acc / a0);
  }
  return y;
}

std::vector<float> Signal(int n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> u(-1.0f, 2.0f);
  std::vector<float> x(n);
  for (auto& v : x) v = u(g);
  return x;
}

// Stable taps of the given order: poles 0.5, -0.3, 0.8 (as many as the order).
std::vector<double> Taps(int order, double scale) {
  const double poles[3] = {0.5, -0.3, 0.8};
  std::vector<double> den{1.0};
  for (int i = 0; i < order; ++i) {
    std::vector<double> next(den.size() + 1, 0.0);
    for (size_t k = 0; k < den.size(); ++k) {
      next[k] += den[k];
      next[k + 1] -= poles[i] * den[k];
    }
    den = next;
  }
  std::vector<double> taps;
  for (int k = 0; k <= order; ++k) taps.push_back(scale * (k == 0 ? 0.7 : 0.1 * k));
  for (double d : den) taps.push_back(scale * d);
  return taps;
}

TEST(IppIir, MatchesDoubleRecursionAcrossCallsAndOrders) {
  for (int order : {1, 2, 3}) {
    const std::vector<double> taps = Taps(order, 1.0);
    const std::vector<float> x = Signal(301, order);
    const std::vector<double> ref = RefIir(x, taps, order, {});
    IppsIIRState64f_32f* st = nullptr;
    ASSERT_EQ(ippsIIRInitAlloc64f_32f(&st, taps.data(), order, nullptr), ippStsNoErr);
    std::vector<float> y = x;
    // Two calls: the delay line carries over.
    ASSERT_EQ(ippsIIR64f_32f_I(y.data(), 100, st), ippStsNoErr);
    ASSERT_EQ(ippsIIR64f_32f_I(y.data() + 100, 201, st), ippStsNoErr);
    ippsIIRFree64f_32f(st);
    for (size_t n = 0; n < x.size(); ++n)
      ASSERT_NEAR(y[n], ref[n], 1e-6 * (1 + std::fabs(ref[n]))) << "order " << order << " n " << n;
  }
}

TEST(IppIir, DelayLineFromEarlierOutputsAndTapScaling) {
  // Feedback-only third order (numerator g, 0, 0, 0), as the recursive Gaussian uses it:
  // three earlier outputs y1, y2, y3 give d0 = a1 y1 + a2 y2 + a3 y3, d1 = a2 y1 + a3 y2,
  // d2 = a3 y1 (a_k the feedback weights, the denominator taps being -a_k).
  const double a1 = 1.2, a2 = -0.5, a3 = 0.08, g = 0.3;
  const std::vector<double> yPast{0.4, -0.2, 0.9};
  for (double scale : {1.0, 2.5}) {
    const std::vector<double> taps{g * scale, 0, 0, 0, scale, -a1 * scale, -a2 * scale, -a3 * scale};
    const double dly[3] = {a1 * yPast[0] + a2 * yPast[1] + a3 * yPast[2], a2 * yPast[0] + a3 * yPast[1],
                           a3 * yPast[0]};
    const std::vector<float> x = Signal(64, 7);
    const std::vector<double> ref = RefIir(x, taps, 3, yPast);
    IppsIIRState64f_32f* st = nullptr;
    ASSERT_EQ(ippsIIRInitAlloc64f_32f(&st, taps.data(), 3, nullptr), ippStsNoErr);
    std::vector<float> y = x;
    ippsIIR64f_32f_I(y.data(), 10, st);  // a delay line set afterwards replaces the state
    y = x;
    ASSERT_EQ(ippsIIRSetDlyLine64f_32f(st, dly), ippStsNoErr);
    ippsIIR64f_32f_I(y.data(), int(y.size()), st);
    ippsIIRFree64f_32f(st);
    for (size_t n = 0; n < x.size(); ++n) ASSERT_NEAR(y[n], ref[n], 1e-6) << n;
  }
}

TEST(IppIir, RefusalsWriteNothing) {
  const std::vector<double> taps = Taps(3, 1.0);
  IppsIIRState64f_32f* st = nullptr;
  IppsIIRState64f_32f* const sentinel = reinterpret_cast<IppsIIRState64f_32f*>(&st);
  EXPECT_EQ(ippsIIRInitAlloc64f_32f(nullptr, taps.data(), 3, nullptr), ippStsNullPtrErr);
  st = sentinel;
  EXPECT_EQ(ippsIIRInitAlloc64f_32f(&st, nullptr, 3, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(ippsIIRInitAlloc64f_32f(&st, taps.data(), 0, nullptr), ippStsIIROrderErr);
  EXPECT_EQ(ippsIIRInitAlloc64f_32f(&st, taps.data(), 9, nullptr), ippStsIIROrderErr);
  std::vector<double> zeroA0 = taps;
  zeroA0[4] = 0.0;
  EXPECT_EQ(ippsIIRInitAlloc64f_32f(&st, zeroA0.data(), 3, nullptr), ippStsIIRDivByZeroErr);
  const long live = pel::detail::LiveBlocks();
  pel::detail::FailAllocationAfter(0);
  EXPECT_EQ(ippsIIRInitAlloc64f_32f(&st, taps.data(), 3, nullptr), ippStsNoMemErr);
  pel::detail::FailAllocationAfter(-1);
  EXPECT_EQ(st, sentinel);
  EXPECT_EQ(pel::detail::LiveBlocks(), live);

  ASSERT_EQ(ippsIIRInitAlloc64f_32f(&st, taps.data(), 3, nullptr), ippStsNoErr);
  float x[2] = {1.0f, 2.0f};
  EXPECT_EQ(ippsIIR64f_32f_I(nullptr, 2, st), ippStsNullPtrErr);
  EXPECT_EQ(ippsIIR64f_32f_I(x, 2, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(ippsIIR64f_32f_I(x, 0, st), ippStsSizeErr);
  EXPECT_EQ(x[0], 1.0f);
  EXPECT_EQ(ippsIIRSetDlyLine64f_32f(nullptr, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(ippsIIRFree64f_32f(st), ippStsNoErr);
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
  EXPECT_EQ(ippsIIRFree64f_32f(nullptr), ippStsNoErr);
}

TEST(IppFlip, ReversesInPlace) {
  for (int n = 1; n <= 6; ++n) {
    std::vector<float> x(n + 1, -7.0f);
    for (int i = 0; i < n; ++i) x[i] = float(i);
    ASSERT_EQ(ippsFlip_32f_I(x.data(), n), ippStsNoErr);
    for (int i = 0; i < n; ++i) EXPECT_EQ(x[i], float(n - 1 - i));
    EXPECT_EQ(x[n], -7.0f);
  }
  float v = 1.0f;
  EXPECT_EQ(ippsFlip_32f_I(nullptr, 1), ippStsNullPtrErr);
  EXPECT_EQ(ippsFlip_32f_I(&v, 0), ippStsSizeErr);
}

}  // namespace
