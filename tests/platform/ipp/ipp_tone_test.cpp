/*
 * Tests the float single-channel minimum, maximum, threshold, reversed constant division and cubic
 * look-up table primitives against scalar references written here. Plane pads every row with a
 * fill value, so a primitive that reads or writes past the width changes a result or leaves a
 * mark; step() turns the float stride into the byte step the primitives take. Result tests run the
 * same checks under ForThreadCounts with 1 and 8 threads and over kSizes, which covers a single
 * pixel, widths on either side of 8, 16 and 32, a one-column plane of 40000 rows and a large
 * plane. Refusal tests check the status and that outputs keep what they held before.
 */
#include "platform/ipp/ipp_tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/pel_test.h"

namespace {

// Quiet NaN: skipped by the minimum and maximum, carried through unchanged by the thresholds and
// the look-up table.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A w x h plane with `pad` floats of padding per row, the padding filled with `fill`
// so that a primitive reading or writing it shows.
struct Plane {
  // stride counts floats, not bytes: the width plus the padding.
  int w, h, stride;
  // All rows lie back to back, stride floats apart, padding included.
  std::vector<float> px;
  // Every float, pixels and padding alike, starts as fill; the defaults are 3 floats of padding
  // and zero.
  Plane(int w_, int h_, int pad = 3, float fill = 0.0f)
      : w(w_), h(h_), stride(w_ + pad), px(size_t(stride) * h_, fill) {}
  float* row(int y) { return px.data() + size_t(y) * stride; }
  // No check that x is below w, so tests also reach the padding columns through at().
  float& at(int x, int y) { return px[size_t(y) * stride + x]; }
  // Byte step for the primitives, taking 4 bytes per float.
  int step() const { return stride * 4; }
  IppiSize size() const { return IppiSize{w, h}; }
  // Only the w x h pixels are drawn, row by row, so the padding keeps its fill and one seed always
  // gives the same plane.
  void Random(unsigned seed, float lo, float hi) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x, y) = d(rng);
  }
};

// Width, height pairs; {1, 40000} has a single pixel per row, {2048, 2100} gives some 4.3 million
// pixels.
const IppiSize kSizes[] = {{1, 1}, {3, 2},  {7, 5},    {8, 3},     {9, 4},   {15, 2},
                           {16, 7}, {17, 3}, {31, 9},   {32, 1},    {33, 6},  {300, 120},
                           {1, 40000}, {2048, 2100}};

// ---- Minimum and maximum ----

float RefExtreme(Plane& p, bool isMin) {
  // Starting from NaN makes an all-NaN plane give NaN; the first non-NaN pixel then replaces it
  // whatever its value.
  float m = kNaN;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const float v = p.at(x, y);
      if (std::isnan(v)) continue;
      if (std::isnan(m) || (isMin ? v < m : v > m)) m = v;
    }
  return m;
}

TEST(IppMinMax, MatchTheScalarReferenceAndIgnorePaddingAndNaN) {
  for (IppiSize s : kSizes) {
    // Padding holds values beyond every pixel, so reading it would change the result.
    Plane lo(s.width, s.height, 5, -100.0f), hi(s.width, s.height, 5, 100.0f);
    lo.Random(s.width * 31 + s.height, -2.0f, 3.0f);
    // hi takes lo's pixels, but the copy also brings lo's padding of -100, so the loop below sets
    // hi's padding back to 100.
    hi.px = lo.px;
    for (int y = 0; y < s.height; ++y)
      for (int x = s.width; x < hi.stride; ++x) hi.at(x, y) = 100.0f;
    // Planes of more than 4 pixels get a NaN at the centre, e.g. 3 x 2 at (1, 1); only 1 x 1 has
    // none.
    if (s.width * s.height > 4) {
      lo.at(s.width / 2, s.height / 2) = kNaN;
      hi.at(s.width / 2, s.height / 2) = kNaN;
    }
    // The thread count is only used in the failure messages.
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      float mn = 0, mx = 0;
      ASSERT_EQ(ippiMin_32f_C1R(hi.px.data(), hi.step(), s, &mn), ippStsNoErr);
      ASSERT_EQ(ippiMax_32f_C1R(lo.px.data(), lo.step(), s, &mx), ippStsNoErr);
      // Exact equality: the primitive must return the very pixel value the reference picks.
      EXPECT_EQ(mn, RefExtreme(hi, true)) << s.width << "x" << s.height << " t" << threads;
      EXPECT_EQ(mx, RefExtreme(lo, false)) << s.width << "x" << s.height << " t" << threads;
    });
  }
}

TEST(IppMinMax, ExtremeInAnyPositionIsFound) {
  // Hits every lane and the scalar tail of a row, and a late row block.
  const int w = 37, h = 900;
  // Column x gets the minimum and column w - 1 - x the maximum, e.g. x = 3 puts -5 at (3, 897) and
  // 9 at (33, 1).
  for (int x : {0, 3, 7, 8, 31, 32, 36}) {
    Plane p(w, h, 2, 0.0f);
    // Pixels lie in 0.25 .. 0.75, so -5 and 9 are the only possible extremes.
    p.Random(x, 0.25f, 0.75f);
    p.at(x, h - 3) = -5.0f;
    p.at(w - 1 - x, 1) = 9.0f;
    float mn, mx;
    ippiMin_32f_C1R(p.px.data(), p.step(), p.size(), &mn);
    ippiMax_32f_C1R(p.px.data(), p.step(), p.size(), &mx);
    EXPECT_EQ(mn, -5.0f) << x;
    EXPECT_EQ(mx, 9.0f) << x;
  }
}

TEST(IppMinMax, InfinitiesNaNOnlyAndRefusals) {
  Plane p(5, 3, 1, 0.0f);
  // This loop runs over px, so the padding is NaN as well.
  for (float& v : p.px) v = kNaN;
  float m = 1.0f;
  ippiMin_32f_C1R(p.px.data(), p.step(), p.size(), &m);
  EXPECT_TRUE(std::isnan(m));
  ippiMax_32f_C1R(p.px.data(), p.step(), p.size(), &m);
  EXPECT_TRUE(std::isnan(m));
  // The single +inf is the only non-NaN pixel, so it is also the minimum.
  p.at(4, 2) = kInf;
  ippiMin_32f_C1R(p.px.data(), p.step(), p.size(), &m);
  EXPECT_EQ(m, kInf);
  // With -inf at (0, 0) added, the maximum stays +inf and the minimum becomes -inf.
  p.at(0, 0) = -kInf;
  ippiMax_32f_C1R(p.px.data(), p.step(), p.size(), &m);
  EXPECT_EQ(m, kInf);
  ippiMin_32f_C1R(p.px.data(), p.step(), p.size(), &m);
  EXPECT_EQ(m, -kInf);

  // A known value, so the check after the refused calls shows none of them wrote through the
  // pointer.
  m = 7.0f;
  EXPECT_EQ(ippiMin_32f_C1R(nullptr, 64, {1, 1}, &m), ippStsNullPtrErr);
  EXPECT_EQ(ippiMax_32f_C1R(p.px.data(), p.step(), {1, 1}, nullptr), ippStsNullPtrErr);
  // A zero width or a negative height is refused with a size status.
  EXPECT_EQ(ippiMin_32f_C1R(p.px.data(), p.step(), {0, 3}, &m), ippStsSizeErr);
  EXPECT_EQ(ippiMax_32f_C1R(p.px.data(), p.step(), {3, -1}, &m), ippStsSizeErr);
  EXPECT_EQ(m, 7.0f);
}

// ---- Thresholds ----

float RefThreshold(float v, float lt, float vlt, float gt, float vgt) {
  // The low test comes first; NaN fails both comparisons and is returned as is, and with lt equal
  // to gt a pixel exactly at that level is kept.
  if (v < lt) return vlt;
  if (v > gt) return vgt;
  return v;
}

TEST(IppThreshold, LTValGTValMatchesReferenceInAndOutOfPlace) {
  // Clamping to [0, 1]; equal limits with very different replacements; replacements lying inside
  // the kept range.
  const struct { float lt, vlt, gt, vgt; } cases[] = {
      {0.0f, 0.0f, 1.0f, 1.0f}, {0.25f, -3.0f, 0.25f, 7.0f}, {-1.0f, 0.5f, 0.6f, 0.2f}};
  for (IppiSize s : kSizes) {
    // Skips planes of more than 100000 pixels, which here is only 2048 x 2100.
    if (long(s.width) * s.height > 100000) continue;
    Plane src(s.width, s.height, 2, 42.0f);
    // Pixels from -0.5 to 1.5 straddle every limit in the cases.
    src.Random(s.width + 7 * s.height, -0.5f, 1.5f);
    src.at(0, 0) = kNaN;
    for (auto c : cases) {
      // ref copies src, padding of 42 included, so it also serves as the expected in-place plane
      // with its padding; out has wider padding, also 42.
      Plane ref = src, out(s.width, s.height, 4, 42.0f), inplace = src;
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
          ref.at(x, y) = RefThreshold(src.at(x, y), c.lt, c.vlt, c.gt, c.vgt);
      peltest::ForThreadCounts({1, 8}, [&](int) {
        // Each run writes inplace, so it is restored from src before the in-place call.
        inplace = src;
        ASSERT_EQ(ippiThreshold_LTValGTVal_32f_C1R(src.px.data(), src.step(), out.px.data(),
                                                   out.step(), s, c.lt, c.vlt, c.gt, c.vgt),
                  ippStsNoErr);
        ASSERT_EQ(ippiThreshold_LTValGTVal_32f_C1IR(inplace.px.data(), inplace.step(), s, c.lt,
                                                    c.vlt, c.gt, c.vgt),
                  ippStsNoErr);
        // Out of place, only the w pixel columns are compared.
        EXPECT_TRUE(peltest::SameBits(out.px.data(), out.stride, ref.px.data(), ref.stride,
                                      s.width, s.height));
        // In place: also the padding stays as it was.
        EXPECT_TRUE(peltest::SameBits(inplace.px.data(), inplace.stride, ref.px.data(),
                                      ref.stride, inplace.stride, s.height));
      });
      // After both thread counts, out's first padding column still holds 42.
      for (int y = 0; y < s.height; ++y) EXPECT_EQ(out.at(s.width, y), 42.0f);
    }
  }
}

TEST(IppThreshold, LowLimitAboveHighLimitWritesNothing) {
  Plane src(6, 4), dst(6, 4, 3, 9.0f);
  src.Random(1, 0.0f, 1.0f);
  const Plane before = src;
  // A low limit of 0.5 above a high limit of 0.4 is refused, and every float of dst, padding
  // included, keeps 9.
  EXPECT_EQ(ippiThreshold_LTValGTVal_32f_C1R(src.px.data(), src.step(), dst.px.data(),
                                             dst.step(), src.size(), 0.5f, 0.0f, 0.4f, 1.0f),
            ippStsThresholdErr);
  for (float v : dst.px) EXPECT_EQ(v, 9.0f);
  // In place, 0 above -1 is refused too and src is left bit for bit as it was.
  EXPECT_EQ(ippiThreshold_LTValGTVal_32f_C1IR(src.px.data(), src.step(), src.size(), 0.0f,
                                              0.0f, -1.0f, -1.0f),
            ippStsThresholdErr);
  EXPECT_EQ(src.px, before.px);
  // A null source is refused before anything else is looked at.
  EXPECT_EQ(ippiThreshold_GT_32f_C1R(nullptr, 64, dst.px.data(), dst.step(), {1, 1}, 0.0f),
            ippStsNullPtrErr);
  EXPECT_EQ(ippiThreshold_LT_32f_C1R(src.px.data(), src.step(), dst.px.data(), dst.step(),
                                     {0, 1}, 0.0f),
            ippStsSizeErr);
}

TEST(IppThreshold, GreaterAndLessClampOneSide) {
  for (IppiSize s : {IppiSize{1, 1}, IppiSize{17, 5}, IppiSize{300, 120}}) {
    Plane src(s.width, s.height);
    src.Random(s.width, -1.0f, 2.0f);
    src.at(0, 0) = kNaN;
    Plane gt(s.width, s.height), lt(s.width, s.height), gtRef = src, ltRef = src;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const float v = src.at(x, y);
        // GT replaces values above 0.5 with 0.5, LT values below 0.5 with 0.5; the NaN at (0, 0)
        // passes both.
        gtRef.at(x, y) = v > 0.5f ? 0.5f : v;
        ltRef.at(x, y) = v < 0.5f ? 0.5f : v;
      }
    peltest::ForThreadCounts({1, 8}, [&](int) {
      ASSERT_EQ(ippiThreshold_GT_32f_C1R(src.px.data(), src.step(), gt.px.data(), gt.step(), s,
                                         0.5f),
                ippStsNoErr);
      ASSERT_EQ(ippiThreshold_LT_32f_C1R(src.px.data(), src.step(), lt.px.data(), lt.step(), s,
                                         0.5f),
                ippStsNoErr);
      EXPECT_TRUE(peltest::SameBits(gt.px.data(), gt.stride, gtRef.px.data(), gtRef.stride,
                                    s.width, s.height));
      EXPECT_TRUE(peltest::SameBits(lt.px.data(), lt.stride, ltRef.px.data(), ltRef.stride,
                                    s.width, s.height));
    });
  }
}

// ---- Reversed constant division ----

TEST(IppDivCRev, DividesTheConstantByEveryElement) {
  // Lengths around 65536 plus a length of 300001; v has one more element, 3.0, that must stay as
  // it is.
  for (int len : {1, 5, 17, 65536, 65537, 300001}) {
    std::vector<float> v(size_t(len) + 1, 3.0f), ref(v.size());
    std::mt19937 rng(len);
    std::uniform_real_distribution<float> d(-4.0f, 4.0f);
    for (int i = 0; i < len; ++i) v[i] = d(rng);
    // +0 and -0 make the reference +inf and -inf, and SameBits tells the two signs apart.
    v[0] = 0.0f;
    if (len > 1) v[1] = -0.0f;
    for (int i = 0; i < len; ++i) ref[i] = 1.5f / v[i];
    ref[len] = 3.0f;  // past the end: untouched
    peltest::ForThreadCounts({1, 8}, [&](int) {
      std::vector<float> w = v;
      ASSERT_EQ(ippsDivCRev_32f_I(1.5f, w.data(), len), ippStsNoErr);
      // A stride of 0 and a height of 1 compare len + 1 floats as one row, the element past the
      // end included.
      EXPECT_TRUE(peltest::SameBits(w.data(), 0, ref.data(), 0, len + 1, 1)) << len;
    });
  }
  float x = 2.0f;
  // A zero length and a null pointer are refused and x keeps 2.
  EXPECT_EQ(ippsDivCRev_32f_I(1.0f, &x, 0), ippStsSizeErr);
  EXPECT_EQ(ippsDivCRev_32f_I(1.0f, nullptr, 3), ippStsNullPtrErr);
  EXPECT_EQ(x, 2.0f);
  x = 0.0f;
  ippsDivCRev_32f_I(1.0f, &x, 1);
  EXPECT_EQ(x, kInf);
}

// ---- Cubic look-up table ----

// Lagrange interpolation through the chosen table points, in long double.
float RefCubic(float v, const std::vector<float>& levels, const std::vector<float>& values) {
  const int n = int(levels.size());
  // Pixels below the first level, at or above the last, and NaN (the negated test is true for it)
  // come back unchanged.
  if (!(v >= levels[0] && v < levels[n - 1])) return v;
  // Last k <= n - 2 with levels[k] <= v.
  const int k = int(std::upper_bound(levels.begin(), levels.end() - 1, v) - levels.begin()) - 1;
  // With 2 or 3 levels the result is the straight line through levels k and k + 1.
  int j0 = k, cnt = 2;
  if (n >= 4) {
    // Four points starting one below k, kept inside the table: n = 5 gives j0 = 1 for k = 2, 0 for
    // k = 0 and 1 for k = 3.
    j0 = std::min(std::max(k - 1, 0), n - 4);
    cnt = 4;
  }
  long double sum = 0;
  for (int i = j0; i < j0 + cnt; ++i) {
    // Lagrange basis weight of point i, 1 at levels[i] and 0 at the other chosen levels.
    long double w = 1;
    for (int m = j0; m < j0 + cnt; ++m)
      if (m != i) w *= (static_cast<long double>(v) - levels[m]) /
                       (static_cast<long double>(levels[i]) - levels[m]);
    sum += w * values[i];
  }
  return float(sum);
}

TEST(IppLutCubic, MatchesLagrangeReferenceOnIrregularTables) {
  // Irregular ascending levels with wiggly values; pixels spread beyond the table.
  // 40000 entries: more intervals than the search grid has cells.
  for (int n : {2, 3, 4, 5, 9, 64, 700, 40000}) {
    std::vector<float> levels(n), values(n);
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> gap(0.01f, 0.2f), val(-1.0f, 2.0f);
    // Levels start at -0.1 and rise by 0.01 .. 0.2, so they are strictly ascending.
    float x = -0.1f;
    for (int i = 0; i < n; ++i) {
      levels[i] = x;
      values[i] = val(rng);
      x += gap(rng);
    }
    Plane src(67, 45, 2, 5.0f), dst(67, 45, 2, 5.0f);
    // Pixels from -0.3 to 0.1 past the last level, so some fall outside on each side.
    src.Random(n, -0.3f, x + 0.1f);
    // A NaN, the first level, the last level and a middle level, each checked exactly after the
    // runs.
    src.at(1, 1) = kNaN;
    src.at(2, 1) = levels[0];
    src.at(3, 1) = levels[n - 1];
    src.at(4, 1) = levels[n / 2];
    peltest::ForThreadCounts({1, 8}, [&](int) {
      ASSERT_EQ(ippiLUT_Cubic_32f_C1R(src.px.data(), src.step(), dst.px.data(), dst.step(),
                                      src.size(), values.data(), levels.data(), n),
                ippStsNoErr);
      for (int y = 0; y < src.h; ++y) {
        for (int x = 0; x < src.w; ++x) {
          const float v = src.at(x, y), r = RefCubic(v, levels, values), got = dst.at(x, y);
          if (std::isnan(r)) {
            EXPECT_TRUE(std::isnan(got));
          } else {
            // Relative tolerance: 2e-5 scaled by 1 + |r|.
            EXPECT_NEAR(got, r, 2e-5f * (1.0f + std::fabs(r))) << n << " v=" << v;
          }
        }
        // The first padding column of dst keeps its fill of 5.
        EXPECT_EQ(dst.at(src.w, y), 5.0f);
      }
    });
    // At a level the basis weight of that point is 1 and every other one 0, so the table value
    // comes back exactly.
    EXPECT_EQ(dst.at(2, 1), values[0]);
    EXPECT_EQ(dst.at(3, 1), levels[n - 1]);  // the last level is outside [first, last)
    // With n = 2, n / 2 is the last level, which passes through unchanged and is checked above.
    if (n > 2) {
      EXPECT_EQ(dst.at(4, 1), values[n / 2]);
    }
  }
}

TEST(IppLutCubic, ReproducesACubicAndALineExactly) {
  // With 7 levels the four-point interpolation reproduces this cubic, apart from the float
  // rounding of the table values.
  auto cubic = [](double v) { return 0.2 - 0.7 * v + 1.3 * v * v - 0.4 * v * v * v; };
  std::vector<float> levels = {0.0f, 0.125f, 0.3f, 0.5f, 0.55f, 0.8f, 1.0f}, values, line;
  for (float l : levels) {
    values.push_back(float(cubic(l)));
    // Table for the line, used with only its first 3 levels, so two-point interpolation.
    line.push_back(2.0f * l - 1.0f);
  }
  Plane src(101, 1), a(101, 1), b(101, 1);
  // Pixels x / 101 run from 0 to about 0.99, all inside the 7-level table.
  for (int x = 0; x < 101; ++x) src.at(x, 0) = x / 101.0f;
  ippiLUT_Cubic_32f_C1R(src.px.data(), src.step(), a.px.data(), a.step(), src.size(),
                        values.data(), levels.data(), 7);
  ippiLUT_Cubic_32f_C1R(src.px.data(), src.step(), b.px.data(), b.step(), src.size(),
                        line.data(), levels.data(), 3);
  for (int x = 0; x < 101; ++x) {
    const float v = src.at(x, 0);
    // The table holds float-rounded values; allow for that rounding only.
    EXPECT_NEAR(a.at(x, 0), cubic(v), 2e-6) << v;
    // The 3-level table ends at levels[2] = 0.3; pixels from there up pass through unchanged, so
    // the line is only checked below it.
    if (v < levels[2]) {
      EXPECT_NEAR(b.at(x, 0), 2.0f * v - 1.0f, 1e-6) << v;
    }
  }
}

TEST(IppLutCubic, RefusalsWriteNothingAndBadLevelsStayInsideTheTables) {
  Plane src(9, 3), dst(9, 3, 3, 4.0f);
  src.Random(3, 0.0f, 1.0f);
  // A one-entry table is refused with a size status.
  const float one[] = {0.5f};
  EXPECT_EQ(ippiLUT_Cubic_32f_C1R(src.px.data(), src.step(), dst.px.data(), dst.step(),
                                  src.size(), one, one, 1),
            ippStsSizeErr);
  EXPECT_EQ(ippiLUT_Cubic_32f_C1R(src.px.data(), src.step(), dst.px.data(), dst.step(),
                                  src.size(), nullptr, one, 2),
            ippStsNullPtrErr);
  // Number of live blocks before the call that is made to run out of memory.
  const long live = pel::detail::LiveBlocks();
  // The first allocation fails: a valid two-entry table is refused with a memory status instead of
  // being worked out.
  pel::detail::FailAllocationAfter(0);
  const float lv[] = {0.0f, 1.0f}, vv[] = {1.0f, 0.0f};
  EXPECT_EQ(ippiLUT_Cubic_32f_C1R(src.px.data(), src.step(), dst.px.data(), dst.step(),
                                  src.size(), vv, lv, 2),
            ippStsNoMemErr);
  // -1 turns the injected failure off again.
  pel::detail::FailAllocationAfter(-1);
  // The failed call kept no block.
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
  // After three refused calls, every float of dst, padding included, still holds 4.
  for (float v : dst.px) EXPECT_EQ(v, 4.0f);

  // Descending or repeated levels: meaningless values, but exactly-sized tables are
  // never read outside (the sanitizer build checks the heap bounds).
  std::vector<float> down = {1.0f, 0.8f, 0.8f, 0.2f, 0.0f}, w = {0, 1, 2, 3, 4};
  std::vector<float> flat = {0.0f, 0.5f, 0.5f, 0.5f, 1.0f};
  EXPECT_EQ(ippiLUT_Cubic_32f_C1R(src.px.data(), src.step(), dst.px.data(), dst.step(),
                                  src.size(), w.data(), down.data(), 5),
            ippStsNoErr);
  EXPECT_EQ(ippiLUT_Cubic_32f_C1R(src.px.data(), src.step(), dst.px.data(), dst.step(),
                                  src.size(), w.data(), flat.data(), 5),
            ippStsNoErr);
  // Neither badly ordered table left a block behind.
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
}

}  // namespace
