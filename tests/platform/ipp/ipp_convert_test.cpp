// Bit-depth conversion and (de-)interleaving primitives against plain references.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ipp/ipp_convert.h"

namespace {

// Plain reference of the float-to-integer conversion.
template <class D>
D RefNarrow(float v, IppRoundMode mode, double hi) {
  // A NaN input becomes 0 before any rounding, for both output widths.
  if (std::isnan(v)) return 0;
  double d = v;
  // Zero mode truncates. Near mode uses nearbyint, which in the default rounding mode sends halves
  // to even (2.5 to 2, 254.5 to 254). Any other mode, here financial, uses round, which sends
  // halves away from zero (2.5 to 3, 254.5 to 255).
  if (mode == ippRndZero) d = std::trunc(d);
  else if (mode == ippRndNear) d = std::nearbyint(d);
  else d = std::round(d);
  // Clamping comes after rounding. So -0.9 ends at 0, 65535.9 rounds to 65536 in every mode except
  // zero and is clamped to 65535, and the infinities clamp to 0 or hi.
  if (d < 0) d = 0;
  if (d > hi) d = hi;
  return D(d);
}

// Fills n floats from the seed over a range running below 0 and past the 16-bit maximum. It then
// overwrites every third slot with rounding ties, range edges, NaN and infinities.
std::vector<float> Values(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-300.0f, 70000.0f);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (float& x : v) x = u(rng);
  const float specials[] = {0.0f, -0.0f, 0.5f, 1.5f, 2.5f, 254.5f, 255.0f, 255.5f, 65534.5f,
                            65535.0f, 65535.9f, -0.9f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
  // For n 9 (width 1), only i 0..8 are placed, at indices 0, 3, 6, 0, 3, 6 and so on. The last
  // writes win, so 255.0, 255.5 and 65534.5 remain at indices 0, 3 and 6.
  for (std::size_t i = 0; i < sizeof specials / sizeof *specials && i < v.size(); ++i)
    v[i * 3 % v.size()] = specials[i];
  return v;
}

}  // namespace

TEST(IppConvert, NarrowingMatchesTheReferenceForEveryModeAndWidth) {
  for (int width : {1, 3, 7, 15, 16, 17, 33, 64, 100}) {
    // Steps are in bytes, so width * 4 + 8 leaves two unused floats after each row. Seeding with
    // the width gives each width different data.
    const int height = 3, srcStep = width * 4 + 8;
    std::vector<float> src = Values(srcStep / 4 * height, unsigned(width));
    for (IppRoundMode mode : {ippRndZero, ippRndNear, ippRndFinancial}) {
      // Destination rows hold width + 5 elements prefilled with a sentinel. The 8u step equals
      // that count in bytes, and the 16u step doubles it.
      std::vector<Ipp8u> d8(std::size_t(width + 5) * height, 0xCC);
      std::vector<Ipp16u> d16(std::size_t(width + 5) * height, 0xCCCC);
      ASSERT_EQ(ippiConvert_32f8u_C1R(src.data(), srcStep, d8.data(), width + 5,
                                      IppiSize{width, height}, mode), ippStsNoErr);
      ASSERT_EQ(ippiConvert_32f16u_C1R(src.data(), srcStep, d16.data(), (width + 5) * 2,
                                       IppiSize{width, height}, mode), ippStsNoErr);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width + 5; ++x) {
          const std::size_t i = std::size_t(y) * (width + 5) + x;
          // The five columns past the region must keep their sentinel, which shows the conversion
          // writes only the region.
          if (x >= width) {
            EXPECT_EQ(d8[i], 0xCC);
            EXPECT_EQ(d16[i], 0xCCCC);
            continue;
          }
          // srcStep / 4 turns the byte step into a float index.
          const float v = src[std::size_t(y) * (srcStep / 4) + x];
          EXPECT_EQ(d8[i], RefNarrow<Ipp8u>(v, mode, 255)) << v << " mode " << mode;
          EXPECT_EQ(d16[i], RefNarrow<Ipp16u>(v, mode, 65535)) << v << " mode " << mode;
        }
    }
  }
}

// 65536 values as 256 rows of 256, with steps of 512 and 1024 bytes, so rows are contiguous and
// d[i] must equal float(i) exactly. Every such integer is exact in float.
TEST(IppConvert, WideningIsExact) {
  std::vector<Ipp16u> s16(65536);
  for (int i = 0; i < 65536; ++i) s16[std::size_t(i)] = Ipp16u(i);
  std::vector<float> d(65536);
  ASSERT_EQ(ippiConvert_16u32f_C1R(s16.data(), 512, d.data(), 1024, IppiSize{256, 256}), 0);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(d[std::size_t(i)], float(i));
  std::vector<Ipp8u> s8(256);
  for (int i = 0; i < 256; ++i) s8[std::size_t(i)] = Ipp8u(i);
  // The first 256 floats of d are reused for the 16 x 16 byte plane, again with contiguous rows.
  ASSERT_EQ(ippiConvert_8u32f_C1R(s8.data(), 16, d.data(), 64, IppiSize{16, 16}), 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(d[std::size_t(i)], float(i));
}

TEST(IppConvert, InterleaveAndDeinterleaveRoundTrip) {
  for (int width : {1, 2, 5, 16, 31, 33, 47, 64}) {
    // For width 5, packedStep is 36 bytes (18 elements, 15 of them used) and planeStep is 14
    // bytes.
    const int height = 4, packedStep = width * 3 * 2 + 6, planeStep = width * 2 + 4;
    std::vector<Ipp16u> packed(std::size_t(packedStep / 2) * height);
    // i * 7919 wraps in 16 bits, giving each element a varied value.
    for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = Ipp16u(i * 7919u);
    std::vector<Ipp16u> p0(std::size_t(planeStep / 2) * height), p1(p0.size()), p2(p0.size());
    Ipp16u* const planes[3] = {p0.data(), p1.data(), p2.data()};
    ASSERT_EQ(ippiCopy_16u_C3P3R(packed.data(), packedStep, planes, planeStep,
                                 IppiSize{width, height}), 0);
    // Channel c of pixel x is element 3x + c of the packed row.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(planes[c][std::size_t(y) * (planeStep / 2) + x],
                    packed[std::size_t(y) * (packedStep / 2) + 3 * x + c]);
    // Only the first 3 * width elements of each row are compared, because the row padding is not
    // written back.
    std::vector<Ipp16u> back(packed.size(), 0);
    const Ipp16u* const cplanes[3] = {p0.data(), p1.data(), p2.data()};
    ASSERT_EQ(ippiCopy_16u_P3C3R(cplanes, planeStep, back.data(), packedStep,
                                 IppiSize{width, height}), 0);
    for (int y = 0; y < height; ++y)
      for (int k = 0; k < width * 3; ++k)
        ASSERT_EQ(back[std::size_t(y) * (packedStep / 2) + k],
                  packed[std::size_t(y) * (packedStep / 2) + k]);
    // Same for bytes.
    std::vector<Ipp8u> pk(std::size_t(width) * 3 * height), q0(std::size_t(width) * height),
        q1(q0.size()), q2(q0.size()), bk(pk.size());
    // The byte variant uses tight steps, so the whole buffers can be compared.
    for (std::size_t i = 0; i < pk.size(); ++i) pk[i] = Ipp8u(i * 31u);
    Ipp8u* const qp[3] = {q0.data(), q1.data(), q2.data()};
    ASSERT_EQ(ippiCopy_8u_C3P3R(pk.data(), width * 3, qp, width, IppiSize{width, height}), 0);
    const Ipp8u* const cq[3] = {q0.data(), q1.data(), q2.data()};
    ASSERT_EQ(ippiCopy_8u_P3C3R(cq, width, bk.data(), width * 3, IppiSize{width, height}), 0);
    EXPECT_EQ(bk, pk);
    // The last byte of plane 2 is channel 2 of the bottom-right pixel, which is also the last
    // packed byte.
    EXPECT_EQ(q2[std::size_t(width) * height - 1], pk.back());
  }
}

TEST(IppConvert, Refusals) {
  float f[4] = {1, 2, 3, 4};
  Ipp8u b[12] = {};
  Ipp8u* null3[3] = {b, nullptr, b};
  EXPECT_EQ(ippiConvert_32f8u_C1R(nullptr, 16, b, 4, IppiSize{4, 1}, ippRndZero), ippStsNullPtrErr);
  EXPECT_EQ(ippiConvert_32f8u_C1R(f, 16, b, 4, IppiSize{0, 1}, ippRndZero), ippStsSizeErr);
  EXPECT_EQ(ippiConvert_32f8u_C1R(f, 0, b, 4, IppiSize{4, 1}, ippRndZero), ippStsStepErr);
  // 7 is none of the three modes, so the call returns a bad-argument status.
  EXPECT_EQ(ippiConvert_32f8u_C1R(f, 16, b, 4, IppiSize{4, 1}, IppRoundMode(7)), ippStsBadArgErr);
  EXPECT_EQ(ippiConvert_8u32f_C1R(b, 4, f, 16, IppiSize{4, -1}), ippStsSizeErr);
  // One null among the three plane pointers is enough for refusal.
  EXPECT_EQ(ippiCopy_8u_C3P3R(b, 12, null3, 4, IppiSize{4, 1}), ippStsNullPtrErr);
  // b is still all zero, so no refused call wrote to it.
  for (Ipp8u v : b) EXPECT_EQ(v, 0);
}
