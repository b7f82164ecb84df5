/*
 * Tests of the float colour routines: a 3x4 colour twist over three planes, copies between planar
 * and interleaved three-channel layouts, and the RGB to Lab conversions both ways. Planes builds
 * three sentinel-filled planes with padded rows and random pixels. Each routine is checked against
 * scalar or double reference formulas, often bit for bit. Tests also run in place, under 1 and 8
 * threads and at each instruction-set limit. Refusal tests check that a rejected call leaves every
 * sentinel in place.
 */
#include "platform/ipp/ipp_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/lanes_baseline.h"
#include "tests/support/pel_test.h"

namespace {

// Fills padding and spare slots, so any write outside the region changes a value the tests check.
const float kSentinel = -777.25f;

// Three planes of w x h with a row step of `pitch` floats, filled with values in [lo, hi).
struct Planes {
  // pitch is the row step in floats and must be at least w; Step turns it into bytes.
  int w, h, pitch;
  std::vector<float> data[3];
  Planes(int w_, int h_, int pitch_, float lo, float hi, unsigned seed) : w(w_), h(h_), pitch(pitch_) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    for (auto& d : data) {
      // Each plane holds pitch*h+1 floats, all starting as the sentinel; only columns below w get
      // random values, so the padding columns and one trailing float stay untouched.
      d.assign(std::size_t(pitch) * h + 1, kSentinel);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) d[std::size_t(y) * pitch + x] = u(rng);
    }
  }
  // in is set only by Refresh, so Refresh must run before In is used.
  const Ipp32f* const* In() { return in; }
  // Unlike In, this sets its pointers on every call, so it needs no Refresh.
  Ipp32f* const* Out() {
    for (int c = 0; c < 3; ++c) out[c] = data[c].data();
    return out;
  }
  int Step() const { return pitch * 4; }
  float At(int c, int x, int y) const { return data[c][std::size_t(y) * pitch + x]; }
  void Refresh() {
    for (int c = 0; c < 3; ++c) in[c] = data[c].data();
  }
  const Ipp32f* in[3];
  Ipp32f* out[3];
};

// Each row is three channel weights followed by an additive offset.
const float kMatrix[3][4] = {{0.299f, 0.587f, 0.114f, 0.0f}, {-0.169f, -0.331f, 0.5f, 0.25f},
                             {0.5f, -0.419f, -0.081f, -1.5f}};

float TwistRef(int c, float s0, float s1, float s2) {
  // The parentheses fix the float addition order; the bit-exact comparisons below depend on the
  // routine summing in this same order.
  return ((kMatrix[c][0] * s0 + kMatrix[c][1] * s1) + kMatrix[c][2] * s2) + kMatrix[c][3];
}

// Widths that break blocked loops, 1 and 8 threads, a region big enough to be split:
// the twist equals the scalar formula bit for bit and leaves the row padding alone.
TEST(ColorTwist, MatchesScalarFormulaAndLeavesPaddingAlone) {
  // Widths on and around 4, 8, 16 and 32 reach every loop tail; 300 (with 260 rows) gives a region
  // large enough to be split.
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33, 300};
  peltest::ForThreadCounts({1, 8}, [&](int threads) {
    for (int w : widths) {
      const int h = w == 300 ? 260 : 3;
      // Source and destination pitches differ (w+5 and w+3), so the two steps must be applied
      // separately; destination columns w to w+2 are padding.
      Planes s(w, h, w + 5, -1.0f, 2.0f, w), d(w, h, w + 3, 0, 0, 1);
      // Overwrites the zeros from the constructor so that unwritten outputs show as sentinels.
      for (auto& p : d.data) std::fill(p.begin(), p.end(), kSentinel);
      s.Refresh();
      ASSERT_EQ(ippiColorTwist_32f_P3R(s.In(), s.Step(), d.Out(), d.Step(), {w, h}, kMatrix), ippStsNoErr);
      for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w + 3; ++x) {
            // Columns at w and beyond must still hold the sentinel.
            const float want = x < w ? TwistRef(c, s.At(0, x, y), s.At(1, x, y), s.At(2, x, y)) : kSentinel;
            ASSERT_EQ(d.At(c, x, y), want) << "threads " << threads << " w " << w << " c " << c << " (" << x
                                           << ", " << y << ")";
          }
    }
  });
}

TEST(ColorTwist, InPlaceEqualsSeparate) {
  Planes s(37, 5, 40, -1.0f, 2.0f, 3), d(37, 5, 40, 0, 0, 4);
  s.Refresh();
  ippiColorTwist_32f_P3R(s.In(), s.Step(), d.Out(), d.Step(), {37, 5}, kMatrix);
  // In place: s.Out points at the same planes s.In reads, so each pixel is overwritten after it is
  // read.
  ippiColorTwist_32f_P3R(s.In(), s.Step(), s.Out(), s.Step(), {37, 5}, kMatrix);
  // Strides here are in floats: 40 matches the pitch.
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(peltest::SameBits(s.data[c].data(), 40, d.data[c].data(), 40, 37, 5));
}

TEST(ColorTwist, RefusalsWriteNothing) {
  Planes s(8, 2, 8, 0, 1, 5), d(8, 2, 8, 0, 0, 6);
  for (auto& p : d.data) std::fill(p.begin(), p.end(), kSentinel);
  s.Refresh();
  // Only the middle plane pointer is null, so every plane must be checked.
  const Ipp32f* withNull[3] = {s.in[0], nullptr, s.in[2]};
  EXPECT_EQ(ippiColorTwist_32f_P3R(withNull, 32, d.Out(), 32, {8, 2}, kMatrix), ippStsNullPtrErr);
  EXPECT_EQ(ippiColorTwist_32f_P3R(s.In(), 32, d.Out(), 32, {0, 2}, kMatrix), ippStsSizeErr);
  EXPECT_EQ(ippiColorTwist_32f_P3R(s.In(), 32, d.Out(), 32, {8, -1}, kMatrix), ippStsSizeErr);
  // 28 bytes is less than 8 floats of 4 bytes, so the step is refused.
  EXPECT_EQ(ippiColorTwist_32f_P3R(s.In(), 28, d.Out(), 32, {8, 2}, kMatrix), ippStsStepErr);
  // Every float of each plane, padding and trailing slot included, must still be the sentinel.
  for (auto& p : d.data)
    for (float v : p) ASSERT_EQ(v, kSentinel);
}

TEST(Copy3, InterleavesAndSpreadsBackExactly) {
  for (int w : {1, 3, 4, 5, 17, 33}) {
    Planes s(w, 4, w + 2, -5.0f, 5.0f, w);
    s.Refresh();
    // Three floats per pixel plus four floats of padding per row, which must stay sentinel.
    const int c3Pitch = 3 * w + 4;
    std::vector<float> c3(std::size_t(c3Pitch) * 4, kSentinel);
    ASSERT_EQ(ippiCopy_32f_P3C3R(s.In(), s.Step(), c3.data(), c3Pitch * 4, {w, 4}), ippStsNoErr);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(c3[std::size_t(y) * c3Pitch + 3 * x + c], s.At(c, x, y));
      for (int x = 3 * w; x < c3Pitch; ++x) ASSERT_EQ(c3[std::size_t(y) * c3Pitch + x], kSentinel);
    }
    // Pitch w+1 leaves column w as padding, checked below.
    Planes back(w, 4, w + 1, 0, 0, 0);
    for (auto& p : back.data) std::fill(p.begin(), p.end(), kSentinel);
    ASSERT_EQ(ippiCopy_32f_C3P3R(c3.data(), c3Pitch * 4, back.Out(), back.Step(), {w, 4}), ippStsNoErr);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < w; ++x) ASSERT_EQ(back.At(c, x, y), s.At(c, x, y));
        ASSERT_EQ(back.At(c, w, y), kSentinel);
      }
  }
  float one[12] = {};
  // A null array of destination planes is refused.
  EXPECT_EQ(ippiCopy_32f_C3P3R(one, 12, nullptr, 4, {1, 1}), ippStsNullPtrErr);
  Ipp32f* const three[3] = {one, one, one};
  // A source step of 8 bytes is below the 12 bytes one interleaved pixel needs.
  EXPECT_EQ(ippiCopy_32f_C3P3R(one, 8, three, 4, {1, 1}), ippStsStepErr);
}

// ---- Lab ----

// The same formulas in double with the library cube root.
void LabExact(double r, double g, double b, double* o) {
  // x and z are divided by the reference white's X and Z.
  const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.950456;
  const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
  const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088754;
  // Cube root above 0.008856, linear segment below.
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  o[0] = y > 0.008856 ? 116.0 * std::cbrt(y) - 16.0 : 903.3 * y;
  o[1] = 500.0 * (f(x) - f(y));
  o[2] = 200.0 * (f(y) - f(z));
}

// Converts in place as one row of n pixels; the step is n*12 bytes, three floats per pixel.
std::vector<float> ToLab(std::vector<float> px) {
  const int n = int(px.size() / 3);
  EXPECT_EQ(ippiRGBToLab_32f_C3R(px.data(), n * 12, px.data(), n * 12, {n, 1}), ippStsNoErr);
  return px;
}
std::vector<float> ToRgb(std::vector<float> px) {
  const int n = int(px.size() / 3);
  EXPECT_EQ(ippiLabToRGB_32f_C3R(px.data(), n * 12, px.data(), n * 12, {n, 1}), ippStsNoErr);
  return px;
}

TEST(Lab, KnownColours) {
  auto lab = ToLab({1, 1, 1, 0, 0, 0, 1, 0, 0, 2, 2, 2});
  EXPECT_NEAR(lab[0], 100.0f, 1e-4);
  EXPECT_NEAR(lab[1], 0.0f, 1e-4);
  EXPECT_NEAR(lab[2], 0.0f, 1e-4);
  // Black has y = 0, so L = 903.3*0 = 0, and f gives 16/116 for x, y and z alike, so a and b are
  // exactly 0.
  EXPECT_EQ(lab[3], 0.0f);
  EXPECT_EQ(lab[4], 0.0f);
  EXPECT_EQ(lab[5], 0.0f);
  EXPECT_NEAR(lab[6], 53.24f, 0.01);
  EXPECT_NEAR(lab[7], 80.09f, 0.01);
  EXPECT_NEAR(lab[8], 67.20f, 0.01);
  // (2, 2, 2) gives L above 100: output is not clamped.
  EXPECT_GT(lab[9], 100.0f);  // not limited
  auto rgb = ToRgb({100, 0, 0, 0, 0, 0});
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], 1.0f, 1e-5);
  // Lab (0, 0, 0) gives fy = 16/116 ≈ 0.1379, cubed ≈ 0.00262; each row of the inverse matrix
  // times the white point sums to about 1, so each channel is about 0.00262.
  for (int c = 3; c < 6; ++c) EXPECT_NEAR(rgb[c], 0.00262f, 1e-5);
}

// Random colours, some far outside [0, 1]: the forward conversion agrees with double
// precision within single-precision rounding, and colours whose x, y, z exceed
// 0.008856 come back from the round trip.
TEST(Lab, AgreesWithDoubleAndRoundTrips) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-0.1f, 1.5f);
  std::vector<float> px(3 * 4000);
  for (float& v : px) v = u(rng);
  const auto lab = ToLab(px);
  const auto back = ToRgb(lab);
  int roundTrips = 0;
  for (std::size_t i = 0; i < px.size(); i += 3) {
    double e[3];
    LabExact(px[i], px[i + 1], px[i + 2], e);
    // The tolerance grows with the magnitude of the expected value.
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(lab[i + c], e[c], 2e-4 * (1 + std::fabs(e[c]))) << i << " " << c;
    const double r = px[i], g = px[i + 1], b = px[i + 2];
    const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.950456;
    const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
    const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088754;
    // The inverse cubes f with no linear segment, so only colours above the break in all of x, y
    // and z come back; 0.009 keeps a margin over 0.008856.
    if (x > 0.009 && y > 0.009 && z > 0.009) {
      ++roundTrips;
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(back[i + c], px[i + c], 2e-5) << i << " " << c;
    }
  }
  // Ensures most of the 4000 pixels were actually round-trip checked.
  EXPECT_GT(roundTrips, 2000);
}

TEST(Lab, SameBitsInPlaceAndForAnyThreadCount) {
  const int w = 300, h = 240;
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> src(std::size_t(w) * 3 * h);
  for (float& v : src) v = u(rng);
  std::vector<float> ref;
  // ref is taken from the first (single-thread) run; the eight-thread run must match its bits.
  peltest::ForThreadCounts({1, 8}, [&](int) {
    std::vector<float> out(src.size()), inPlace = src;
    ippiRGBToLab_32f_C3R(src.data(), w * 12, out.data(), w * 12, {w, h});
    ippiRGBToLab_32f_C3R(inPlace.data(), w * 12, inPlace.data(), w * 12, {w, h});
    ASSERT_TRUE(peltest::SameBits(out.data(), 3 * w, inPlace.data(), 3 * w, 3 * w, h));
    ippiLabToRGB_32f_C3R(out.data(), w * 12, out.data(), w * 12, {w, h});
    if (ref.empty()) ref = out;
    ASSERT_TRUE(peltest::SameBits(out.data(), 3 * w, ref.data(), 3 * w, 3 * w, h));
  });
}

// The conversions one pixel at a time in plain single precision, in the formulas'
// order, with the lanes' cube root taken for one value: the fast rows must give these
// bits exactly.
float CubeRootOne(float t) {
  typedef pel::lanes_baseline::Vec<4>::F F;
  // Puts t in every lane and takes lane 0, so the reference uses the same cube root as the vector
  // rows.
  return pel::lanes_baseline::CubeRoot<4>(pel::lanes_baseline::Splat<F>(t))[0];
}
float LabFRef(float t) { return t > 0.008856f ? CubeRootOne(t) : 7.787f * t + 16.0f / 116.0f; }
void RgbToLabRef(const float* in, float* o) {
  const float r = in[0], g = in[1], b = in[2];
  const float x = ((0.412453f * r + 0.35758f * g) + 0.180423f * b) / 0.950456f;
  const float y = (0.212671f * r + 0.71516f * g) + 0.072169f * b;
  const float z = ((0.019334f * r + 0.119193f * g) + 0.950227f * b) / 1.088754f;
  const float fx = LabFRef(x), fy = LabFRef(y), fz = LabFRef(z);
  o[0] = y > 0.008856f ? 116.0f * fy - 16.0f : 903.3f * y;
  o[1] = 500.0f * (fx - fy);
  o[2] = 200.0f * (fy - fz);
}
void LabToRgbRef(const float* in, float* o) {
  // The inverse recovers fy from L, then fx and fz from a and b, and cubes each with no linear
  // branch.
  const float fy = (in[0] + 16.0f) / 116.0f;
  const float fx = fy + in[1] / 500.0f;
  const float fz = fy - in[2] / 200.0f;
  const float X = 0.950456f * ((fx * fx) * fx), Y = (fy * fy) * fy, Z = 1.088754f * ((fz * fz) * fz);
  o[0] = (3.240479f * X - 1.53715f * Y) - 0.498535f * Z;
  o[1] = (-0.969256f * X + 1.875991f * Y) + 0.041556f * Z;
  o[2] = (0.055648f * X - 0.204043f * Y) + 1.057311f * Z;
}

std::uint32_t BitsOf(float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}

// Samples that reach every branch: ordinary colours, values around the 0.008856 break
// of x, y and z, zero, negatives, subnormals, huge values, infinities and NaN.
std::vector<float> LabSamples(int pixels, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.2f, 1.6f), lab(-120.0f, 120.0f);
  const float special[] = {0.0f, -0.0f, 0.008856f, 0.0088559995f, 0.0088560004f, 1e-40f, -1e-3f,
                           1e30f, -1e30f, INFINITY, -INFINITY, NAN, 1.0f, 100.0f};
  std::vector<float> v(std::size_t(pixels) * 3);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const unsigned k = rng() % 16;
    // About 2 in 16 values are special, 7 in 16 lie in [-0.2, 1.6) and 7 in 16 in Lab's range
    // [-120, 120).
    v[i] = k < 2 ? special[rng() % (sizeof special / sizeof special[0])] : k < 9 ? u(rng) : lab(rng);
  }
  return v;
}

// Every row width from 1 to 40 (every tail of the row loops), separate and in place,
// at every instruction-set level: the bits of the scalar formulas.
TEST(Lab, EqualsTheScalarFormulasBitForBit) {
  // The limit is changed per pass and restored at the end.
  const int saved = pel::lanes::IsaLimitSetting().load();
  for (pel::lanes::Isa isa :
       {pel::lanes::Isa::kAvx512, pel::lanes::Isa::kAvx2, pel::lanes::Isa::kBaseline}) {
    pel::lanes::SetIsaLimit(isa);
    for (int w = 1; w <= 40; ++w) {
      const int h = 3;
      const std::vector<float> src = LabSamples(w * h, unsigned(w));
      for (int toLab = 0; toLab < 2; ++toLab) {
        // out is one pixel longer than the image; its final float must stay the sentinel.
        std::vector<float> out(src.size() + 3, kSentinel), inPlace = src;
        const auto run = toLab ? ippiRGBToLab_32f_C3R : ippiLabToRGB_32f_C3R;
        ASSERT_EQ(run(src.data(), w * 12, out.data(), w * 12, {w, h}), ippStsNoErr);
        ASSERT_EQ(run(inPlace.data(), w * 12, inPlace.data(), w * 12, {w, h}), ippStsNoErr);
        long bad = 0;
        for (std::size_t p = 0; p < src.size(); p += 3) {
          float want[3];
          (toLab ? RgbToLabRef : LabToRgbRef)(&src[p], want);
          for (int c = 0; c < 3; ++c) {
            const bool nan = std::isnan(want[c]);
            // NaN results need only be NaN, since their bits may differ; every other value must
            // match in every bit, and the in-place result must match out bit for bit.
            bad += nan ? !std::isnan(out[p + c]) : BitsOf(out[p + c]) != BitsOf(want[c]);
            bad += BitsOf(inPlace[p + c]) != BitsOf(out[p + c]);
          }
        }
        EXPECT_EQ(bad, 0) << "width " << w << (toLab ? " to Lab" : " to RGB") << " isa " << int(isa);
        EXPECT_EQ(out.back(), kSentinel);
      }
    }
  }
  pel::lanes::SetIsaLimit(pel::lanes::Isa(saved));
}

TEST(Lab, RefusalsWriteNothing) {
  std::vector<float> px(6, 0.5f);
  EXPECT_EQ(ippiRGBToLab_32f_C3R(px.data(), 24, px.data(), 24, {0, 1}), ippStsSizeErr);
  EXPECT_EQ(ippiLabToRGB_32f_C3R(px.data(), 24, px.data(), 24, {2, 0}), ippStsSizeErr);
  // A source step of 20 bytes is below two pixels of 12 bytes.
  EXPECT_EQ(ippiLabToRGB_32f_C3R(px.data(), 20, px.data(), 24, {2, 1}), ippStsStepErr);
  EXPECT_EQ(ippiRGBToLab_32f_C3R(nullptr, 24, px.data(), 24, {2, 1}), ippStsNullPtrErr);
  // None of the refused calls may have written any pixel.
  for (float v : px) EXPECT_EQ(v, 0.5f);
}

}  // namespace
