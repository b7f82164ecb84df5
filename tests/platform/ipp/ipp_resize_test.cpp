/*
 * Checks the linear float resize against ReferenceResize bit for bit, across thread counts and
 * across the levels ForEachLevel walks through. Each resize goes through Resizer, which queries
 * the spec size, initialises the spec and sizes a work buffer for the destination, then calls
 * ippiResizeLinear_32f_C1R with a replicated border. Source planes sit inside NaN margins so that
 * a stray read shows in the result. Destination planes sit inside sentinel margins so that
 * MarginUntouched catches a stray write. Other tests check hand-worked values, constants, tiling
 * with offsets and refused arguments.
 */
#include "platform/ipp/ipp_resize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/pel_test.h"
#include "support/resize_reference.h"

namespace {

using peltest::ReferenceResize;

// A source plane inside a larger buffer: `margin` pixels of NaN on every side (so a
// read outside the plane shows in the result), the first column at an odd offset.
struct Plane {
  // stride is in floats, w + 2 * margin + 3, so rows do not line up with the width.
  int w, h, margin, stride;
  std::vector<float> data;
  Plane(int w_, int h_, int margin_, float fill)
      : w(w_), h(h_), margin(margin_), stride(w_ + 2 * margin_ + 3),
        data(size_t(stride) * (h_ + 2 * margin_), fill) {}
  // Points at pixel (0, 0), margin rows down and margin columns in; callers index from it with y *
  // stride + x.
  float* origin() { return data.data() + long(margin) * stride + margin; }
  int stepBytes() const { return stride * 4; }
};

Plane RandomPlane(int w, int h, int margin, std::uint32_t seed) {
  // Only the w x h region is overwritten below, so the margin and padding stay NaN.
  Plane p(w, h, margin, std::numeric_limits<float>::quiet_NaN());
  std::uint32_t s = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A 32-bit linear congruential step that wraps modulo 2^32. The top 24 bits divided by 2^24
      // give a value in [0, 1), which is exact in float and scaled to [-1, 2).
      s = s * 1664525u + 1013904223u;
      p.origin()[long(y) * p.stride + x] = float(s >> 8) / float(1 << 24) * 3.0f - 1.0f;
    }
  return p;
}

// Spec and buffer for src -> dst, released on scope exit.
struct Resizer {
  Ipp8u* spec = nullptr;
  Ipp8u* buffer = nullptr;
  Resizer(IppiSize src, IppiSize dst) {
    int specSize = 0, initSize = -1, bufSize = 0;
    // The fourth argument 0 is the accepted value (1 is refused in QueriesRefuseUnsupportedModes).
    // initSize must come back 0, and accordingly no init buffer is passed to
    // ippiResizeLinearInit_32f.
    EXPECT_EQ(ippiResizeGetSize_32f(src, dst, ippLinear, 0, &specSize, &initSize), ippStsNoErr);
    EXPECT_EQ(initSize, 0);
    spec = ippsMalloc_8u(specSize);
    EXPECT_EQ(ippiResizeLinearInit_32f(src, dst, Spec()), ippStsNoErr);
    // The buffer is sized for the full destination and one channel; the tile test queries a size
    // for its own region.
    EXPECT_EQ(ippiResizeGetBufferSize_8u(Spec(), dst, 1, &bufSize), ippStsNoErr);
    buffer = ippsMalloc_8u(bufSize);
  }
  ~Resizer() {
    ippsFree(spec);
    ippsFree(buffer);
  }
  IppiResizeSpec_32f* Spec() { return reinterpret_cast<IppiResizeSpec_32f*>(spec); }
  // offset is where the written region starts in the full destination; the default writes from (0,
  // 0).
  IppStatus Run(Plane& s, Plane& d, IppiSize size, IppiPoint offset = {0, 0}) {
    return ippiResizeLinear_32f_C1R(s.origin(), s.stepBytes(), d.origin(), d.stepBytes(), offset,
                                    size, ippBorderRepl, nullptr, Spec(), buffer);
  }
};

// Filled into destination planes so that any pixel the resize did not write can be recognised.
constexpr float kSentinel = -7.25f;

// Every pixel of the destination's margin still holds the sentinel.
::testing::AssertionResult MarginUntouched(Plane& d) {
  // Walks every float in the buffer, including padding columns up to stride, and allows only the w
  // x h region to differ from the sentinel.
  for (int y = 0; y < d.h + 2 * d.margin; ++y)
    for (int x = 0; x < d.stride; ++x) {
      const bool inside = y >= d.margin && y < d.margin + d.h && x >= d.margin &&
                          x < d.margin + d.w;
      if (!inside && d.data[size_t(y) * d.stride + x] != kSentinel)
        return ::testing::AssertionFailure() << "written outside at buffer (" << x << ", " << y << ")";
    }
  return ::testing::AssertionSuccess();
}

TEST(IppResize, MatchesReferenceBitForBitOnAnyThreadCountAndInstructionSet) {
  // The cases span halving and doubling, a 1 x 1 destination, an unchanged size (31 x 17), extreme
  // ratios such as 9 to 1000 wide, and planes up to 1001 x 733.
  const struct { int ws, hs, wd, hd; } cases[] = {
      {4, 2, 2, 2},      {2, 2, 4, 2},     {2, 2, 1, 1},     {37, 29, 13, 11},
      {13, 11, 37, 29},  {17, 33, 1, 5},   {50, 40, 1, 1},   {31, 17, 31, 17},
      {3, 2, 100, 3},    {100, 3, 7, 50},  {10, 10, 7, 3},   {33, 15, 16, 7},
      {16, 7, 33, 15},   {9, 5, 1000, 2},  {300, 250, 257, 301}, {640, 480, 1001, 733},
      {1001, 733, 320, 240}, {200, 50, 100, 25}, {97, 40, 50, 21},
  };
  for (auto c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ws << "x" << c.hs << " -> " << c.wd << "x" << c.hd);
    Plane src = RandomPlane(c.ws, c.hs, 5, 17u + c.ws * 31u + c.hd);
    std::vector<float> want(size_t(c.wd) * c.hd);
    // The reference writes a tightly packed destination whose stride is wd.
    ReferenceResize(src.origin(), src.stride, c.ws, c.hs, want.data(), c.wd, c.wd, c.hd);
    Resizer r({c.ws, c.hs}, {c.wd, c.hd});
    peltest::ForEachLevel([&](const char* level) {
      peltest::ForThreadCounts({1, 8}, [&](int threads) {
        SCOPED_TRACE(::testing::Message() << threads << " threads, " << level);
        // Each level and thread count gets a fresh destination with a two-pixel sentinel margin,
        // so each run is judged only on its own writes.
        Plane dst(c.wd, c.hd, 2, kSentinel);
        ASSERT_EQ(r.Run(src, dst, {c.wd, c.hd}), ippStsNoErr);
        // The source region holds no NaN, so a NaN read from the margin would break this exact
        // match.
        EXPECT_TRUE(peltest::SameBits(dst.origin(), dst.stride, want.data(), c.wd, c.wd, c.hd));
        EXPECT_TRUE(MarginUntouched(dst));
      });
    });
  }
}

TEST(IppResize, HalvingAveragesPairsAndDoublingInterpolatesQuarters) {
  // 4 x 2 -> 2 x 2: each destination pixel is the mean of a pair; rows unchanged.
  Plane a(4, 2, 0, 0.0f);
  // The expected values fit sampling at source x = (x + 0.5) * ws / wd - 0.5 with clamped edges.
  // Halving puts x = 0 at 0.5, the mean of 1 and 3, and x = 1 at 2.5, the mean of 5 and 9; the
  // second row gives 2 and 4.
  const float va[] = {1, 3, 5, 9, 2, 2, 0, 8};
  for (int i = 0; i < 8; ++i) a.origin()[(i / 4) * a.stride + i % 4] = va[i];
  Plane ha(2, 2, 0, 0.0f);
  // The temporary Resizer lives until the end of this statement, so its spec and buffer outlast
  // the call.
  Resizer(IppiSize{4, 2}, IppiSize{2, 2}).Run(a, ha, {2, 2});
  const float wantHalf[] = {2, 7, 2, 4};
  EXPECT_TRUE(peltest::SameBits(ha.origin(), ha.stride, wantHalf, 2, 2, 2));

  // 2 x 2 -> 4 x 2: P0, 0.75 P0 + 0.25 P1, 0.25 P0 + 0.75 P1, P1.
  Plane b(2, 2, 0, 0.0f);
  // Doubling puts x = 0 at -0.25, which clamps to P0, and x = 1 and x = 2 at 0.25 and 0.75. On the
  // second row, 0.75 * 8 + 0.25 * -4 = 5 and 0.25 * 8 + 0.75 * -4 = -1.
  const float vb[] = {0, 4, 8, -4};
  for (int i = 0; i < 4; ++i) b.origin()[(i / 2) * b.stride + i % 2] = vb[i];
  Plane db(4, 2, 0, 0.0f);
  Resizer(IppiSize{2, 2}, IppiSize{4, 2}).Run(b, db, {4, 2});
  const float wantDouble[] = {0, 1, 3, 4, 8, 5, -1, -4};
  EXPECT_TRUE(peltest::SameBits(db.origin(), db.stride, wantDouble, 4, 4, 2));
}

TEST(IppResize, ConstantStaysConstant) {
  // A 500 x 300 to 96 x 96 shrink and large enlargements must reproduce the constant exactly. The
  // one-pixel NaN margin turns any read past the edge into a failure.
  const struct { int ws, hs, wd, hd; } cases[] = {{7, 5, 96, 96}, {500, 300, 96, 96}, {2, 2, 9, 1}};
  for (auto c : cases) {
    Plane src(c.ws, c.hs, 1, std::numeric_limits<float>::quiet_NaN());
    for (int y = 0; y < c.hs; ++y)
      for (int x = 0; x < c.ws; ++x) src.origin()[y * src.stride + x] = 0.3719f;
    Plane dst(c.wd, c.hd, 0, 0.0f);
    ASSERT_EQ(Resizer({c.ws, c.hs}, {c.wd, c.hd}).Run(src, dst, {c.wd, c.hd}), ippStsNoErr);
    for (int y = 0; y < c.hd; ++y)
      for (int x = 0; x < c.wd; ++x) ASSERT_EQ(dst.origin()[y * dst.stride + x], 0.3719f);
  }
}

TEST(IppResize, TilesWithOffsetsMatchTheWholeResize) {
  const IppiSize s{61, 47}, d{150, 90};
  Plane src = RandomPlane(s.width, s.height, 0, 5u);
  Resizer whole(s, d);
  Plane full(d.width, d.height, 0, 0.0f);
  ASSERT_EQ(whole.Run(src, full, d), ippStsNoErr);
  // The lower-right tile through a buffer sized for that tile.
  const IppiPoint off{37, 51};
  // Offset (37, 51) leaves a 113 x 39 tile in the lower-right corner of the 150 x 90 result.
  const IppiSize tile{d.width - off.x, d.height - off.y};
  int bufSize = 0;
  ASSERT_EQ(ippiResizeGetBufferSize_8u(whole.Spec(), tile, 1, &bufSize), ippStsNoErr);
  Ipp8u* buf = ippsMalloc_8u(bufSize);
  Plane part(tile.width, tile.height, 1, kSentinel);
  EXPECT_EQ(ippiResizeLinear_32f_C1R(src.origin(), src.stepBytes(), part.origin(),
                                     part.stepBytes(), off, tile, ippBorderRepl, nullptr,
                                     whole.Spec(), buf),
            ippStsNoErr);
  ippsFree(buf);
  // The tile must equal the full result shifted by off.y rows and off.x columns.
  EXPECT_TRUE(peltest::SameBits(part.origin(), part.stride,
                                full.origin() + off.y * full.stride + off.x, full.stride,
                                tile.width, tile.height));
  EXPECT_TRUE(MarginUntouched(part));
}

TEST(IppResize, RefusesSourcesBelowTwoPixelsAndWritesNothing) {
  // Each size has a side below 2 or not positive. GetSize must leave specSize at -1, and Init must
  // leave the first and last bytes of the 0xAB-filled spec unchanged.
  const IppiSize bad[] = {{1, 5}, {5, 1}, {1, 1}, {0, 4}, {4, -2}};
  for (auto s : bad) {
    int specSize = -1, initSize = -1;
    EXPECT_EQ(ippiResizeGetSize_32f(s, {3, 3}, ippLinear, 0, &specSize, &initSize), ippStsSizeErr);
    EXPECT_EQ(specSize, -1);
    std::vector<Ipp8u> spec(4096, 0xAB);
    EXPECT_EQ(ippiResizeLinearInit_32f(s, {3, 3}, reinterpret_cast<IppiResizeSpec_32f*>(spec.data())),
              ippStsSizeErr);
    EXPECT_EQ(spec[0], 0xAB);
    EXPECT_EQ(spec[4095], 0xAB);
  }
}

TEST(IppResize, RefusedCallsLeaveTheDestinationUnwritten) {
  const IppiSize s{8, 6}, d{5, 4};
  Plane src = RandomPlane(s.width, s.height, 0, 9u);
  Resizer r(s, d);
  std::vector<Ipp8u> blank(4096, 0);
  // Zero-filled bytes that were never initialised as a spec; the call with them is expected to
  // return ippStsBadArgErr.
  auto* uninitialised = reinterpret_cast<IppiResizeSpec_32f*>(blank.data());
  Plane dst(d.width, d.height, 1, kSentinel);
  auto call = [&](IppiPoint off, IppiSize size, IppiBorderType border,
                  const IppiResizeSpec_32f* spec, Ipp8u* buffer) {
    return ippiResizeLinear_32f_C1R(src.origin(), src.stepBytes(), dst.origin(), dst.stepBytes(),
                                    off, size, border, nullptr, spec, buffer);
  };
  EXPECT_EQ(call({0, 0}, d, ippBorderRepl, uninitialised, r.buffer), ippStsBadArgErr);
  EXPECT_EQ(call({0, 0}, d, ippBorderRepl, nullptr, r.buffer), ippStsNullPtrErr);
  EXPECT_EQ(call({0, 0}, d, ippBorderRepl, r.Spec(), nullptr), ippStsNullPtrErr);
  EXPECT_EQ(call({0, 0}, d, ippBorderConst, r.Spec(), r.buffer), ippStsNotSupportedModeErr);
  // With offset (1, 0), the full 5 x 4 size would reach column 5 of a destination only 5 pixels
  // wide.
  EXPECT_EQ(call({1, 0}, d, ippBorderRepl, r.Spec(), r.buffer), ippStsSizeErr);
  EXPECT_EQ(call({0, 0}, {d.width, -1}, ippBorderRepl, r.Spec(), r.buffer), ippStsSizeErr);
  // An empty region in either axis is accepted, and the loop below checks that it wrote nothing.
  EXPECT_EQ(call({0, 0}, {0, d.height}, ippBorderRepl, r.Spec(), r.buffer), ippStsNoErr);
  EXPECT_EQ(call({0, 0}, {d.width, 0}, ippBorderRepl, r.Spec(), r.buffer), ippStsNoErr);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) ASSERT_EQ(dst.origin()[y * dst.stride + x], kSentinel);
  EXPECT_TRUE(MarginUntouched(dst));
}

TEST(IppResize, QueriesRefuseUnsupportedModes) {
  int specSize, initSize;
  // Nearest-neighbour interpolation and a fourth argument of 1 are both refused.
  EXPECT_EQ(ippiResizeGetSize_32f({4, 4}, {2, 2}, ippNearest, 0, &specSize, &initSize),
            ippStsNotSupportedModeErr);
  EXPECT_EQ(ippiResizeGetSize_32f({4, 4}, {2, 2}, ippLinear, 1, &specSize, &initSize),
            ippStsNotSupportedModeErr);
  Resizer r({4, 4}, {2, 2});
  int bufSize;
  // Three channels are refused, and so is a destination size other than the 2 x 2 the spec was
  // built for.
  EXPECT_EQ(ippiResizeGetBufferSize_8u(r.Spec(), {2, 2}, 3, &bufSize), ippStsBadArgErr);
  EXPECT_EQ(ippiResizeGetBufferSize_8u(r.Spec(), {3, 2}, 1, &bufSize), ippStsSizeErr);
}

}  // namespace
