#include "platform/ipp/ipp_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "support/margin_plane.h"
#include "support/pel_test.h"

namespace {

using Plane = peltest::MarginPlane;

IppStatus Box(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi, IppiSize mask,
              IppiBorderType border, float value) {
  int size = 0;
  IppStatus st = ippiFilterBoxBorderGetBufferSize(roi, mask, ipp32f, 1, &size);
  if (st != ippStsNoErr) return st;
  Ipp8u* buf = ippsMalloc_8u(size);
  EXPECT_NE(buf, nullptr);
  st = ippiFilterBoxBorder_32f_C1R(src, srcStep, dst, dstStep, roi, mask, border, &value, buf);
  ippsFree(buf);
  return st;
}

// The source index that position i reads, by reflecting step by step (an independent
// statement of the mirror rule, repeated past the far side).
int MirrorRef(int i, int n) {
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
  return i;
}

// Double-precision window sum divided by the area: for each window, the direct sums of
// its columns, then their sum. Values beyond 1e6 in magnitude are summed apart and added
// last, so that they take none of the low bits of the others.
std::vector<float> RefBox(Plane& p, IppiSize mask, IppiBorderType border, float value) {
  const int l = (mask.width - 1) / 2, t = (mask.height - 1) / 2;
  auto at = [&](int sx, int sy) -> double {
    const bool in = sx >= 0 && sx < p.w && sy >= 0 && sy < p.h;
    if (border == ippBorderInMem || in) return p.At(sx, sy);
    if (border == ippBorderConst) return value;
    if (border == ippBorderRepl)
      return p.At(std::clamp(sx, 0, p.w - 1), std::clamp(sy, 0, p.h - 1));
    return p.At(MirrorRef(sx, p.w), MirrorRef(sy, p.h));
  };
  const int x0 = -l, cols = p.w + mask.width - 1;  // the columns the windows reach
  std::vector<double> colSum(static_cast<std::size_t>(cols)), colLarge(colSum.size());
  std::vector<float> out(std::size_t(p.w) * p.h);
  for (int y = 0; y < p.h; ++y) {
    for (int c = 0; c < cols; ++c) {
      colSum[c] = colLarge[c] = 0;
      for (int j = 0; j < mask.height; ++j) {
        const double v = at(x0 + c, y - t + j);
        (std::abs(v) > 1e6 ? colLarge[c] : colSum[c]) += v;
      }
    }
    for (int x = 0; x < p.w; ++x) {
      double sum = 0, large = 0;
      for (int i = 0; i < mask.width; ++i) {
        sum += colSum[std::size_t(x + i)];
        large += colLarge[std::size_t(x + i)];
      }
      out[std::size_t(y) * p.w + x] = float((sum + large) / (double(mask.width) * mask.height));
    }
  }
  return out;
}

const IppiBorderType kBorders[] = {ippBorderConst, ippBorderRepl, ippBorderMirror, ippBorderInMem};

TEST(FilterBoxBorder, MatchesDoubleWindowSumForEveryBorder) {
  struct Case { int w, h, mw, mh; };
  // Odd sizes, one-pixel sides, masks at and beyond the sides, even masks; a tall region
  // whose row blocks shorten towards the bottom.
  const Case cases[] = {{1, 1, 3, 3},   {1, 9, 5, 5},    {9, 1, 7, 3},   {7, 5, 3, 3},
                        {7, 5, 15, 11}, {7, 5, 31, 41},  {17, 13, 9, 9}, {33, 31, 1, 1},
                        {5, 3, 4, 2},   {3, 3, 201, 201}, {65, 70, 21, 21}, {130, 97, 41, 41},
                        {1100, 7, 9, 5}, {2051, 3, 101, 3}, {4200, 40, 9, 5}, {4500, 8, 301, 3},
                        {40, 700, 21, 21}};
  for (const Case& c : cases)
    for (IppiBorderType border : kBorders) {
      const int margin = std::max(c.mw, c.mh);
      Plane src(c.w, c.h, margin), dst(c.w, c.h, 0);
      src.Random(unsigned(c.w * 131 + c.h * 7 + c.mw));
      const IppiSize roi{c.w, c.h}, mask{c.mw, c.mh};
      ASSERT_EQ(Box(src.Origin(), src.Step(), dst.Origin(), dst.Step(), roi, mask, border, 0.25f),
                ippStsNoErr);
      const std::vector<float> ref = RefBox(src, mask, border, 0.25f);
      EXPECT_TRUE(peltest::PlanesNear(dst.Origin(), dst.stride, ref.data(), c.w, c.w, c.h, 1e-6))
          << c.w << "x" << c.h << " mask " << c.mw << "x" << c.mh << " border " << border;
    }
}

TEST(FilterBoxBorder, ConstantBorderThreeByThree) {
  Plane src(3, 3, 0), dst(3, 3, 0);
  for (float& v : src.data) v = 1.0f;
  ASSERT_EQ(Box(src.Origin(), src.Step(), dst.Origin(), dst.Step(), {3, 3}, {3, 3}, ippBorderConst, 0.0f),
            ippStsNoErr);
  const float e = 6.0f / 9.0f, c = 4.0f / 9.0f;
  const float want[9] = {c, e, c, e, 1.0f, e, c, e, c};
  EXPECT_TRUE(peltest::SameBits(dst.Origin(), dst.stride, want, 3, 3, 3));
}

TEST(FilterBoxBorder, FlatRegionGivesItsValueExactly) {
  // A float running sum drifts; the double sums give back the very value.
  Plane src(300, 200, 0), dst(300, 200, 0);
  for (float& v : src.data) v = 0.7123457f;
  ASSERT_EQ(Box(src.Origin(), src.Step(), dst.Origin(), dst.Step(), {300, 200}, {41, 41}, ippBorderRepl, 0),
            ippStsNoErr);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(dst.At(x, y), 0.7123457f) << x << " " << y;
}

TEST(FilterBoxBorder, NanAndInfinitySpoilOnlyTheirWindows) {
  // Wide enough that rows run in several spans and segments.
  const int w = 4300, h = 150, r = 4;
  Plane src(w, h, 0), dst(w, h, 0);
  src.Random(5);
  const float inf = std::numeric_limits<float>::infinity();
  src.At(10, 20) = std::numeric_limits<float>::quiet_NaN();
  src.At(60, 100) = inf;
  src.At(62, 100) = -inf;  // windows holding both give NaN
  src.At(30, 130) = inf;
  src.At(1400, 40) = -inf;
  src.At(2500, 70) = std::numeric_limits<float>::quiet_NaN();
  ASSERT_EQ(Box(src.Origin(), src.Step(), dst.Origin(), dst.Step(), {w, h}, {2 * r + 1, 2 * r + 1},
                ippBorderRepl, 0),
            ippStsNoErr);
  std::vector<float> ref = RefBox(src, {2 * r + 1, 2 * r + 1}, ippBorderRepl, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float got = dst.At(x, y), want = ref[std::size_t(y) * w + x];
      if (std::isfinite(want)) {
        ASSERT_NEAR(got, want, 1e-6) << x << " " << y;
      } else if (std::isnan(want)) {
        ASSERT_TRUE(std::isnan(got)) << x << " " << y;
      } else {
        ASSERT_EQ(got, want) << x << " " << y;
      }
    }
  EXPECT_TRUE(std::isnan(dst.At(61, 100)));
  EXPECT_EQ(dst.At(30, 126), inf);
  EXPECT_TRUE(std::isfinite(dst.At(20, 20)));
  EXPECT_EQ(dst.At(1399, 41), -inf);
  EXPECT_TRUE(std::isfinite(dst.At(1399, 60)));
  EXPECT_TRUE(std::isnan(dst.At(2504, 66)));
  EXPECT_TRUE(std::isfinite(dst.At(2505, 66)));
}

TEST(FilterBoxBorder, HugeFiniteValueTouchesOnlyItsWindows) {
  // A running sum that takes 1e20 loses the low bits of the 0.5s added beside it, and
  // they stay lost after 1e20 has left the window. Windows without a huge value must
  // match the direct sum; windows with one must hold its share. 3e38 next to 1e20: once
  // 3e38 has left, the windows left with 1e20 alone must still hold it.
  struct Pixel { int x, y; float v; };
  struct Case { int w, h; std::vector<Pixel> huge; float borderValue; };
  const Case cases[] = {
      {64, 1, {{20, 0, 1e20f}}, 0.25f},
      {64, 1, {{10, 0, 3e38f}, {14, 0, 1e20f}, {60, 0, -1e20f}}, 0.25f},
      {1, 64, {{0, 20, 1e20f}}, 0.25f},
      {1, 64, {{0, 10, 3e38f}, {0, 14, 1e20f}, {0, 60, -1e20f}}, 0.25f},
      // (-1, 5) lies outside the region: read by the in-memory border only.
      {300,
       40,
       {{50, 20, 1e20f}, {53, 22, 3e38f}, {200, 5, -1e20f}, {299, 39, 1e20f}, {-1, 5, 1e20f}},
       0.25f},
      {4300, 30, {{1000, 15, 1e20f}, {3000, 3, 3e38f}, {3004, 0, 1e20f}}, 0.25f},
      {40, 700, {{20, 350, 1e20f}, {0, 10, 3e38f}}, 0.25f},
      {64, 9, {}, 1e20f},  // only the constant border is huge
  };
  for (const Case& c : cases)
    for (int r : {1, 4, 20})
      for (IppiBorderType border : kBorders) {
        if (c.huge.empty() && border != ippBorderConst) continue;
        Plane src(c.w, c.h, r), out1(c.w, c.h, 0);
        src.Random(unsigned(c.w + c.h + r));
        for (const Pixel& p : c.huge) src.At(p.x, p.y) = p.v;
        const IppiSize roi{c.w, c.h}, mask{2 * r + 1, 2 * r + 1};
        const std::vector<float> ref = RefBox(src, mask, border, c.borderValue);
        peltest::ForThreadCounts({1, 8}, [&](int n) {
          Plane out(c.w, c.h, 0);
          ASSERT_EQ(Box(src.Origin(), src.Step(), out.Origin(), out.Step(), roi, mask, border,
                        c.borderValue),
                    ippStsNoErr);
          for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
              const double got = out.At(x, y), want = ref[std::size_t(y) * c.w + x];
              // Means of 0..1 values, or of windows holding a value of 1e20 or more.
              const bool holds = std::abs(want) > 1e6;
              ASSERT_LE(std::abs(got - want), holds ? 1e-6 * std::abs(want) : 1e-6)
                  << c.w << "x" << c.h << " r " << r << " border " << border << " at " << x << ", "
                  << y << " (" << n << " threads)";
            }
          if (n == 1) out1 = out;
          EXPECT_TRUE(
              peltest::SameBits(out.Origin(), out.stride, out1.Origin(), out1.stride, c.w, c.h));
        });
      }
}

TEST(FilterBoxBorder, OrdinaryValuesKeepTheirBits) {
  // The bits of box means of values up to 2^16, for every border, masks from one pixel
  // to wider than the region, rows of several spans and segments, tall regions: a hash
  // of every output, fixed when these sums were made. Values of 0..1 spread over many
  // binades, 0..65536, and tiny values among sparse spikes of up to +-65536, whose
  // traces in a running sum show in the bits (the order of its additions, or these
  // values taking other sums than the double running ones).
  struct Case { int w, h, mw, mh; };
  const Case cases[] = {{1, 1, 3, 3},     {9, 1, 7, 3},      {7, 5, 31, 41},  {33, 31, 1, 1},
                        {5, 3, 4, 2},     {65, 70, 21, 21},  {2051, 3, 101, 3}, {4500, 8, 301, 3},
                        {4100, 40, 9, 9}, {40, 700, 21, 21}, {130, 97, 41, 41}};
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a over the output bits
  for (int kind = 0; kind < 3; ++kind)
    for (const Case& c : cases)
      for (IppiBorderType border : kBorders) {
        const int margin = std::max(c.mw, c.mh);
        Plane src(c.w, c.h, margin), dst(c.w, c.h, 0);
        std::uint32_t state = std::uint32_t(c.w * 7919 + c.h * 31 + c.mw + kind);
        for (float& v : src.data) {
          state = state * 1664525u + 1013904223u;
          const float u = float(state >> 8) * 0x1p-24f;
          if (kind == 0) v = (u * u) * (u * u);
          else if (kind == 1) v = u * 65536.0f;
          else v = (state >> 26) == 0 ? (u - 0.5f) * 131072.0f : u * 1e-6f;
        }
        ASSERT_EQ(Box(src.Origin(), src.Step(), dst.Origin(), dst.Step(), {c.w, c.h}, {c.mw, c.mh},
                      border, 0.25f),
                  ippStsNoErr);
        for (int y = 0; y < c.h; ++y)
          for (int x = 0; x < c.w; ++x) {
            std::uint32_t bits;
            const float v = dst.At(x, y);
            std::memcpy(&bits, &v, 4);
            for (int k = 0; k < 4; ++k)
              hash = (hash ^ ((bits >> (8 * k)) & 0xffu)) * 1099511628211ull;
          }
      }
  EXPECT_EQ(hash, 0x87b5c0f78fd80d0cull) << std::hex << hash;
}

TEST(FilterBoxBorder, InPlaceEqualsSeparateAndThreadsGiveSameBits) {
  const int w = 4100, h = 300;
  for (IppiBorderType border : kBorders) {
    for (int r : {3, 40}) {
      Plane src(w, h, r), ref(w, h, 0);
      src.Random(11);
      const IppiSize mask{2 * r + 1, 2 * r + 1};
      peltest::ForThreadCounts({1}, [&](int) {
        ASSERT_EQ(Box(src.Origin(), src.Step(), ref.Origin(), ref.Step(), {w, h}, mask, border, 0.5f),
                  ippStsNoErr);
      });
      peltest::ForThreadCounts({8, 3}, [&](int n) {
        Plane out(w, h, 0);
        ASSERT_EQ(Box(src.Origin(), src.Step(), out.Origin(), out.Step(), {w, h}, mask, border, 0.5f),
                  ippStsNoErr);
        EXPECT_TRUE(peltest::SameBits(out.Origin(), out.stride, ref.Origin(), ref.stride, w, h))
            << n << " threads, border " << border << " r " << r;
        Plane inplace = src;
        ASSERT_EQ(Box(inplace.Origin(), inplace.Step(), inplace.Origin(), inplace.Step(), {w, h}, mask,
                      border, 0.5f),
                  ippStsNoErr);
        EXPECT_TRUE(peltest::SameBits(inplace.Origin(), inplace.stride, ref.Origin(), ref.stride, w, h))
            << "in place, border " << border << " r " << r;
      });
    }
  }
}

TEST(FilterBoxBorder, LargePlaneRowsMatchReference) {
  // Planes of 2^22 pixels and more go out through streaming stores.
  const int w = 2100, h = 2000, r = 3;
  Plane src(w, h, 0), dst(w, h, 0);
  src.Random(17);
  peltest::ForThreadCounts({8}, [&](int) {
    ASSERT_EQ(Box(src.Origin(), src.Step(), dst.Origin(), dst.Step(), {w, h}, {2 * r + 1, 2 * r + 1},
                  ippBorderRepl, 0),
              ippStsNoErr);
  });
  for (int y : {0, 1, 1000, h - 1})
    for (int x = 0; x < w; ++x) {
      double sum = 0;
      for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) sum += src.At(std::clamp(x + i, 0, w - 1), std::clamp(y + j, 0, h - 1));
      ASSERT_NEAR(dst.At(x, y), sum / 49.0, 1e-6) << x << " " << y;
    }
}

TEST(FilterBoxBorder, Refusals) {
  Plane p(8, 8, 0);
  int size = -7;
  EXPECT_EQ(ippiFilterBoxBorderGetBufferSize({8, 8}, {0, 3}, ipp32f, 1, &size), ippStsMaskSizeErr);
  EXPECT_EQ(ippiFilterBoxBorderGetBufferSize({8, 8}, {-1, -1}, ipp32f, 1, &size), ippStsMaskSizeErr);
  EXPECT_EQ(ippiFilterBoxBorderGetBufferSize({0, 8}, {3, 3}, ipp32f, 1, &size), ippStsSizeErr);
  EXPECT_EQ(size, -7);  // left unset on refusal
  EXPECT_EQ(ippiFilterBoxBorderGetBufferSize({8, 8}, {3, 3}, ipp32f, 1, &size), ippStsNoErr);
  Ipp8u* buf = ippsMalloc_8u(size);
  const float v = 0;
  for (float& x : p.data) x = 3.0f;
  EXPECT_EQ(ippiFilterBoxBorder_32f_C1R(p.Origin(), p.Step(), p.Origin(), p.Step(), {8, 8}, {3, 3},
                                        IppiBorderType(5), &v, buf),
            ippStsBorderErr);
  EXPECT_EQ(ippiFilterBoxBorder_32f_C1R(p.Origin(), p.Step(), p.Origin(), p.Step(), {8, 8}, {3, 3},
                                        ippBorderConst, nullptr, buf),
            ippStsNullPtrErr);
  EXPECT_EQ(ippiFilterBoxBorder_32f_C1R(p.Origin(), 16, p.Origin(), p.Step(), {8, 8}, {3, 3},
                                        ippBorderRepl, &v, buf),
            ippStsStepErr);
  for (float x : p.data) EXPECT_EQ(x, 3.0f);
  ippsFree(buf);
}

}  // namespace
