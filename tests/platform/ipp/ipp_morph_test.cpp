/*
 * Checks the float morphology primitives (dilate and erode with and without a replicated border,
 * and min/max filters) against a brute-force reference over the mask. Planes are float buffers
 * with a padded stride and an optional margin. Fill gives them ties, both signed zeros and NaNs.
 * Reference computes the expected result under the ordering in Better, where NaN is skipped and -0
 * is below +0. Results are compared bit for bit after CanonicalNaN folds all NaNs into one value,
 * and most checks run at one and eight threads, whose outputs must also agree bit for bit. Further
 * tests check that refused calls leave the destination and the live allocation count unchanged.
 */
#include "platform/ipp/ipp_morph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "support/pel_test.h"

namespace {

// A float plane with a margin of `m` pixels on every side; (0, 0) is the first pixel
// inside the margin. The stride is padded so that rows do not line up with the width.
struct Plane {
  int w, h, m, stride;
  std::vector<float> data;
  // Allocates h + 2m rows of stride floats, all -7, so an unwritten pixel shows up in a bitwise
  // compare; Plane(5, 4) has stride 8 and 32 floats.
  Plane(int w_, int h_, int m_ = 0) : w(w_), h(h_), m(m_), stride(w_ + 2 * m_ + 3),
      data(size_t(stride) * (h_ + 2 * m_), -7.0f) {}
  // x may run from -m to w - 1 + m, and y likewise, while staying inside the buffer; the no-border
  // test relies on this to read the margin.
  float* At(int x, int y) { return &data[size_t(y + m) * stride + (x + m)]; }
  const float* At(int x, int y) const { return &data[size_t(y + m) * stride + (x + m)]; }
  // Row step in bytes, as the primitives take it: four bytes per float.
  int Step() const { return stride * 4; }
};

// Random values with ties, signed zeros and (when nanRate > 0) NaNs, over the margin too.
void Fill(Plane& p, unsigned seed, double nanRate = 0) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> level(0, 40);
  std::uniform_real_distribution<double> u(0, 1);
  // The whole buffer is filled, margin and padding included, so a read outside the w x h region
  // sees drawn values rather than -7.
  for (float& v : p.data) {
    const int l = level(rng);
    // Level 0 gives +0 and level 1 gives -0, so both signed zeros appear. The other levels map to
    // l / 37 - 0.2, from about -0.146 at l = 2 to about 0.881 at l = 40. Only 41 levels over many
    // pixels force ties.
    v = l == 0 ? 0.0f : l == 1 ? -0.0f : float(l) / 37.0f - 0.2f;
    // The NaN draw happens for every pixel even at rate 0, so the sequence of levels depends only
    // on the seed.
    if (u(rng) < nanRate) v = std::nanf("");
  }
}

// The ordering the primitives define: NaN takes no part, -0 is below +0.
bool Better(float v, float best, bool isMax) {
  // For unequal values only the plain comparison decides. Among equal values only +0 and -0 differ
  // in sign, and there max prefers +0 and min prefers -0, which makes the order total over non-NaN
  // values.
  if (v == best) return isMax ? (!std::signbit(v) && std::signbit(best))
                              : (std::signbit(v) && !std::signbit(best));
  return isMax ? v > best : v < best;
}

// Brute force over the mask; `replicate` clamps coordinates into the w x h region,
// otherwise the margin is read.
Plane Reference(const Plane& src, int w, int h, const std::vector<unsigned char>& mask, int kw,
                int kh, int ax, int ay, bool isMax, bool replicate) {
  // The output has no margin; only its w x h region is compared.
  Plane out(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool any = false;
      float best = 0;
      for (int j = 0; j < kh; ++j) {
        for (int i = 0; i < kw; ++i) {
          // Any nonzero mask byte counts as set, which random masks exercise with values up to
          // 200.
          if (!mask[size_t(j) * kw + i]) continue;
          // The anchor is the mask cell placed over the output pixel: with kw = 5 and ax = 2, i =
          // 0 reads x - 2 and i = 4 reads x + 2.
          int sx = x + i - ax, sy = y + j - ay;
          if (replicate) {
            // Clamping uses the w and h passed in, not src.w, so every read stays inside that
            // region.
            sx = std::min(std::max(sx, 0), w - 1);
            sy = std::min(std::max(sy, 0), h - 1);
          }
          const float v = *src.At(sx, sy);
          if (std::isnan(v)) continue;
          // The first non-NaN value seeds best, and later ones replace it only when Better holds.
          // If every masked value is NaN, or no cell is set, the pixel becomes NaN.
          if (!any || Better(v, best, isMax)) best = v;
          any = true;
        }
      }
      *out.At(x, y) = any ? best : std::nanf("");
    }
  }
  return out;
}

// NaNs of any pattern become one pattern, so that SameBits checks everything else.
void CanonicalNaN(Plane& p) {
  // Every NaN, whatever its payload or sign, is overwritten with the same std::nanf result, so
  // only non-NaN bits can differ in SameBits.
  for (float& v : p.data) if (std::isnan(v)) v = std::nanf("");
}

::testing::AssertionResult SameResult(Plane a, Plane b, int w, int h) {
  CanonicalNaN(a);
  CanonicalNaN(b);
  return peltest::SameBits(a.At(0, 0), a.stride, b.At(0, 0), b.stride, w, h);
}

std::vector<unsigned char> Mask(int kw, int kh, bool random, unsigned seed) {
  // Full masks are all ones. Random masks switch about a third of the cells off and give the rest
  // values 1 to 200, so the code under test must treat any nonzero byte as set.
  std::vector<unsigned char> m(size_t(kw) * kh, 1);
  if (random) {
    std::mt19937 rng(seed);
    for (auto& c : m) c = (rng() % 3 == 0) ? 0 : (unsigned char)(1 + rng() % 200);
  }
  return m;
}

// Replicated-border morphology through its size query, state and buffer.
Plane BorderMorph(const Plane& src, const std::vector<unsigned char>& mask, int kw, int kh,
                  bool isMax) {
  int specSize = 0, bufSize = 0;
  // The size query needs only the row width and the mask size. The state is then built inside the
  // spec bytes, and Init receives the work buffer as well.
  EXPECT_EQ(ippiMorphologyBorderGetSize_32f_C1R(src.w, {kw, kh}, &specSize, &bufSize), 0);
  Ipp8u* spec = ippsMalloc_8u(specSize);
  Ipp8u* buf = ippsMalloc_8u(bufSize);
  auto* st = reinterpret_cast<IppiMorphState*>(spec);
  EXPECT_EQ(ippiMorphologyBorderInit_32f_C1R(src.w, mask.data(), {kw, kh}, st, buf), 0);
  Plane out(src.w, src.h);
  const IppiSize roi{src.w, src.h};
  // Border type 1 with value 0.0f is expected to match the clamping reference, so the border value
  // plays no part in these results.
  const IppStatus s = isMax ? ippiDilateBorder_32f_C1R(src.At(0, 0), src.Step(), out.At(0, 0),
                                                       out.Step(), roi, 1, 0.0f, st, buf)
                            : ippiErodeBorder_32f_C1R(src.At(0, 0), src.Step(), out.At(0, 0),
                                                      out.Step(), roi, 1, 0.0f, st, buf);
  EXPECT_EQ(s, 0);
  ippsFree(buf);
  ippsFree(spec);
  return out;
}

// A kw x kh mask over a w x h image, either all ones or random.
struct Case {
  int w, h, kw, kh;
  bool randomMask;
};

// The cases cover a 1 x 1 image, single rows and columns, even mask sides, a mask larger than its
// image (11 x 9 over 5 x 4), tall thin masks and random masks. With the centred anchor (k - 1) /
// 2, a width of 4 gets anchor 1 and reaches one pixel left and two right.
const Case kCases[] = {
    {1, 1, 1, 1, false},   {1, 7, 3, 3, false},  {7, 1, 3, 3, false},  {9, 5, 5, 3, false},
    {16, 17, 3, 5, false}, {17, 9, 4, 4, false}, {33, 31, 7, 2, false}, {5, 4, 11, 9, false},
    {40, 37, 21, 21, false}, {3, 60, 1, 25, false}, {9, 6, 3, 3, true}, {31, 15, 5, 5, true},
    {17, 16, 4, 6, true}, {6, 5, 9, 7, true},
};

TEST(MorphologyBorder, MatchesBruteForceOnEveryPathAndThreadCount) {
  for (const Case& c : kCases) {
    Plane src(c.w, c.h);
    Fill(src, unsigned(c.w * 131 + c.h), 0.03);
    const auto mask = Mask(c.kw, c.kh, c.randomMask, unsigned(c.kw * 7 + c.kh));
    for (bool isMax : {true, false}) {
      const Plane ref = Reference(src, c.w, c.h, mask, c.kw, c.kh, (c.kw - 1) / 2,
                                  (c.kh - 1) / 2, isMax, true);
      std::vector<Plane> got;
      // got holds one result per thread count. The second check compares got[0] and got[1] without
      // NaN folding, so even NaN payloads must agree between thread counts.
      peltest::ForThreadCounts({1, 8}, [&](int) { got.push_back(BorderMorph(src, mask, c.kw, c.kh, isMax)); });
      EXPECT_TRUE(SameResult(got[0], ref, c.w, c.h))
          << c.w << "x" << c.h << " mask " << c.kw << "x" << c.kh << " max " << isMax;
      EXPECT_TRUE(peltest::SameBits(got[0].At(0, 0), got[0].stride, got[1].At(0, 0),
                                    got[1].stride, c.w, c.h));
    }
  }
}

// Several segments and strips per thread, windows wider than a strip; checked against
// a separable brute force, which is exact for a full rectangle.
TEST(MorphologyBorder, LargeWindowsMatchSeparableBruteForce) {
  // The last window is so tall that the columns are cut into the narrowest strips.
  const struct { int w, h, k; } cases[] = {
      {300, 200, 21}, {257, 190, 101}, {130, 70, 201}, {300, 40, 2001}};
  for (auto c : cases) {
    Plane src(c.w, c.h);
    Fill(src, 99u + c.k, 0.001);
    // For k = 21, a = 10. For k = 2001, a = 1000, so after clamping every window covers all 300
    // columns and all 40 rows, and each output is the extreme value of the whole plane.
    const int a = (c.k - 1) / 2;
    for (bool isMax : {true, false}) {
      std::vector<unsigned char> row(size_t(c.k), 1);
      // Row pass, then column pass over its result. Because the ordering is total and NaN is
      // skipped in both passes, the extreme of the row extremes equals the extreme over the full
      // rectangle. Clamping each axis separately reaches the same pixels as clamping both.
      const Plane rows = Reference(src, c.w, c.h, row, c.k, 1, a, 0, isMax, true);
      const Plane ref = Reference(rows, c.w, c.h, row, 1, c.k, 0, a, isMax, true);
      std::vector<unsigned char> mask(size_t(c.k) * c.k, 1);
      peltest::ForThreadCounts({1, 8}, [&](int n) {
        const Plane got = BorderMorph(src, mask, c.k, c.k, isMax);
        EXPECT_TRUE(SameResult(got, ref, c.w, c.h)) << c.w << "x" << c.h << " k " << c.k
                                                    << " max " << isMax << " threads " << n;
      });
    }
  }
}

TEST(MorphologyBorder, AllNaNWindowGivesNaNAndLoneNaNTakesNoPart) {
  Plane src(6, 6);
  // Columns x < 3 are NaN and the rest hold x + y. Under a clamped 3 x 3 window, (0, 0) and (1, 3)
  // see only columns 0 to 2. (2, 2) sees x = 3 at y = 1..3, with largest value 6, and (5, 5) sees
  // x, y in 4..5, giving 5 + 5.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) *src.At(x, y) = x < 3 ? std::nanf("") : float(x + y);
  std::vector<unsigned char> mask(9, 1);
  const Plane out = BorderMorph(src, mask, 3, 3, true);
  EXPECT_TRUE(std::isnan(*out.At(0, 0)));
  EXPECT_TRUE(std::isnan(*out.At(1, 3)));
  EXPECT_EQ(*out.At(2, 2), 6.0f);  // NaNs at x = 1, 2 take no part
  EXPECT_EQ(*out.At(5, 5), 10.0f);
}

TEST(MorphologyNoBorder, ReadsTheMarginLikeTheBruteForce) {
  const struct { int w, h, kw, kh, ax, ay; bool randomMask; } cases[] = {
      {13, 9, 5, 5, 2, 2, false}, {8, 8, 4, 4, 1, 1, false}, {21, 5, 3, 7, 0, 6, false},
      {40, 33, 13, 13, 6, 6, false}, {11, 10, 5, 4, 4, 0, true}, {9, 17, 7, 7, 3, 3, true}};
  for (auto c : cases) {
    // Thirteen pixels cover the farthest reach of these cases: six pixels for the 13 x 13 mask
    // with anchor 6 and for anchor (0, 6) upward.
    const int margin = 13;
    Plane src(c.w, c.h, margin);
    Fill(src, unsigned(c.w + 7 * c.h), 0.02);
    const auto mask = Mask(c.kw, c.kh, c.randomMask, 5u);
    for (bool isMax : {true, false}) {
      // With replicate false the reference reads the margin that Fill wrote, which the no-border
      // primitives are expected to do as well.
      const Plane ref = Reference(src, c.w, c.h, mask, c.kw, c.kh, c.ax, c.ay, isMax, false);
      std::vector<Plane> got;
      peltest::ForThreadCounts({1, 8}, [&](int) {
        Plane out(c.w, c.h);
        // Dilate and erode share one signature, so the choice is a plain function pointer.
        auto f = isMax ? ippiDilate_32f_C1R : ippiErode_32f_C1R;
        EXPECT_EQ(f(src.At(0, 0), src.Step(), out.At(0, 0), out.Step(), {c.w, c.h}, mask.data(),
                    {c.kw, c.kh}, {c.ax, c.ay}), 0);
        got.push_back(out);
      });
      EXPECT_TRUE(SameResult(got[0], ref, c.w, c.h)) << c.w << "x" << c.h << " mask " << c.kw
                                                     << "x" << c.kh << " max " << isMax;
      EXPECT_TRUE(peltest::SameBits(got[0].At(0, 0), got[0].stride, got[1].At(0, 0),
                                    got[1].stride, c.w, c.h));
    }
  }
}

// The anchors include corners, such as (0, 5) for a 4 x 6 window that reaches five rows up. A 1 x
// 1 image under a 3 x 3 window clamps every read to its single pixel.
TEST(FilterMinMax, MatchesBruteForceWithAnyAnchor) {
  const struct { int w, h, kw, kh, ax, ay; } cases[] = {
      {1, 1, 3, 3, 1, 1}, {19, 13, 5, 5, 2, 2}, {19, 13, 4, 6, 0, 5}, {7, 30, 9, 1, 8, 0},
      {64, 48, 15, 15, 7, 7}};
  for (auto c : cases) {
    Plane src(c.w, c.h);
    Fill(src, unsigned(c.kw * 3 + c.w), 0.02);
    // The min/max filters take only a rectangle, so the reference uses an all-ones mask.
    std::vector<unsigned char> mask(size_t(c.kw) * c.kh, 1);
    for (bool isMax : {true, false}) {
      int size = 0;
      auto sizeFn = isMax ? ippiFilterMaxGetBufferSize_32f_C1R : ippiFilterMinGetBufferSize_32f_C1R;
      // A buffer sized for a wider region serves this one too.
      ASSERT_EQ(sizeFn(c.w + 50, {c.kw, c.kh}, &size), 0);
      Ipp8u* buf = ippsMalloc_8u(size);
      Plane out(c.w, c.h);
      auto f = isMax ? ippiFilterMaxBorderReplicate_32f_C1R : ippiFilterMinBorderReplicate_32f_C1R;
      EXPECT_EQ(f(src.At(0, 0), src.Step(), out.At(0, 0), out.Step(), {c.w, c.h}, {c.kw, c.kh},
                  {c.ax, c.ay}, buf), 0);
      ippsFree(buf);
      const Plane ref = Reference(src, c.w, c.h, mask, c.kw, c.kh, c.ax, c.ay, isMax, true);
      EXPECT_TRUE(SameResult(out, ref, c.w, c.h)) << c.w << "x" << c.h << " " << c.kw << "x"
                                                  << c.kh << " max " << isMax;
    }
  }
}

TEST(MorphologyPrimitives, RefuseWhatTheyCannotDo) {
  int spec = 0, buf = 0;
  // Width 0, a negative or zero mask side and a null size pointer are each refused. Width 8 with a
  // 3 x 3 mask then reports positive sizes, which are allocated below.
  EXPECT_EQ(ippiMorphologyBorderGetSize_32f_C1R(0, {3, 3}, &spec, &buf), ippStsSizeErr);
  EXPECT_EQ(ippiMorphologyBorderGetSize_32f_C1R(5, {-1, -1}, &spec, &buf), ippStsSizeErr);
  EXPECT_EQ(ippiMorphologyBorderGetSize_32f_C1R(5, {3, 0}, &spec, &buf), ippStsSizeErr);
  EXPECT_EQ(ippiMorphologyBorderGetSize_32f_C1R(5, {3, 3}, nullptr, &buf), ippStsNullPtrErr);
  ASSERT_EQ(ippiMorphologyBorderGetSize_32f_C1R(8, {3, 3}, &spec, &buf), 0);
  EXPECT_GT(spec, 0);
  EXPECT_GT(buf, 0);

  std::vector<unsigned char> mask(9, 1);
  Ipp8u* s = ippsMalloc_8u(spec);
  Ipp8u* b = ippsMalloc_8u(buf);
  auto* st = reinterpret_cast<IppiMorphState*>(s);
  // A null buffer, a null state and width 0 are refused before the successful init for width 8.
  EXPECT_EQ(ippiMorphologyBorderInit_32f_C1R(8, mask.data(), {3, 3}, st, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(ippiMorphologyBorderInit_32f_C1R(8, mask.data(), {3, 3}, nullptr, b), ippStsNullPtrErr);
  EXPECT_EQ(ippiMorphologyBorderInit_32f_C1R(0, mask.data(), {3, 3}, st, b), ippStsSizeErr);
  ASSERT_EQ(ippiMorphologyBorderInit_32f_C1R(8, mask.data(), {3, 3}, st, b), 0);

  Plane src(9, 4), dst(9, 4);
  Fill(src, 1);
  // A whole-buffer copy, padding included, lets the memcmp below show that none of the four
  // refused border calls wrote to dst.
  const Plane before = dst;
  EXPECT_EQ(ippiDilateBorder_32f_C1R(src.At(0, 0), src.Step(), dst.At(0, 0), dst.Step(), {9, 4},
                                     1, 0, st, b), ippStsSizeErr);  // wider than the state
  // Border type 2 is refused where type 1 is accepted.
  EXPECT_EQ(ippiDilateBorder_32f_C1R(src.At(0, 0), src.Step(), dst.At(0, 0), dst.Step(), {8, 4},
                                     2, 0, st, b), ippStsNotSupportedModeErr);
  // A source step of 16 bytes holds four floats, fewer than the eight in a row, and is refused.
  EXPECT_EQ(ippiErodeBorder_32f_C1R(src.At(0, 0), 16, dst.At(0, 0), dst.Step(), {8, 4}, 1, 0, st,
                                    b), ippStsStepErr);
  EXPECT_EQ(ippiErodeBorder_32f_C1R(src.At(0, 0), src.Step(), dst.At(0, 0), dst.Step(), {8, 0},
                                    1, 0, st, b), ippStsSizeErr);
  EXPECT_EQ(std::memcmp(before.data.data(), dst.data.data(), dst.data.size() * 4), 0);
  ippsFree(b);
  ippsFree(s);

  // Anchor x = 3 lies outside a mask three cells wide, and a mask width of 0 is refused.
  EXPECT_EQ(ippiDilate_32f_C1R(src.At(0, 0), src.Step(), dst.At(0, 0), dst.Step(), {3, 3},
                               mask.data(), {3, 3}, {3, 1}), ippStsBadArgErr);
  EXPECT_EQ(ippiErode_32f_C1R(src.At(0, 0), src.Step(), dst.At(0, 0), dst.Step(), {3, 3},
                              mask.data(), {0, 3}, {0, 0}), ippStsSizeErr);
  // The buffer queries refuse a zero kernel width and a zero region width, and the replicate
  // filter refuses a null buffer.
  EXPECT_EQ(ippiFilterMaxGetBufferSize_32f_C1R(4, {0, 1}, &buf), ippStsSizeErr);
  EXPECT_EQ(ippiFilterMinGetBufferSize_32f_C1R(0, {1, 1}, &buf), ippStsSizeErr);
  EXPECT_EQ(ippiFilterMaxBorderReplicate_32f_C1R(src.At(0, 0), src.Step(), dst.At(0, 0),
                                                 dst.Step(), {3, 3}, {3, 3}, {1, 1}, nullptr),
            ippStsNullPtrErr);

  // ippsSet_8u writes exactly the count given: four bytes become 1 and the fifth keeps 9. A count
  // of 0 and a null pointer are refused.
  unsigned char bytes[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(ippsSet_8u(1, bytes, 4), 0);
  EXPECT_EQ(bytes[3], 1);
  EXPECT_EQ(bytes[4], 9);
  EXPECT_EQ(ippsSet_8u(1, bytes, 0), ippStsSizeErr);
  EXPECT_EQ(ippsSet_8u(1, nullptr, 3), ippStsNullPtrErr);
}

TEST(MorphologyNoBorder, ReportsRefusedWorkMemory) {
  Plane src(6, 6, 2), dst(6, 6);
  Fill(src, 3);
  std::vector<unsigned char> mask(9, 1);
  // The test expects ippStsNoMemErr while FailAllocationAfter(0) is in force, which is reset with
  // -1 before the checks. LiveBlocks must come back to its earlier count, so a refused work
  // allocation leaves no block behind.
  const long live = pel::detail::LiveBlocks();
  pel::detail::FailAllocationAfter(0);
  EXPECT_EQ(ippiDilate_32f_C1R(src.At(0, 0), src.Step(), dst.At(0, 0), dst.Step(), {6, 6},
                               mask.data(), {3, 3}, {1, 1}), ippStsNoMemErr);
  pel::detail::FailAllocationAfter(-1);
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
}

}  // namespace
