/*
 * Checks the separable row and column float filters against a scalar reference for several tap
 * counts, widths and thread counts, comparing bit for bit. A hand-worked case pins which pixel tap
 * 0 weighs, and a set of bad arguments must each return its own status and leave the output
 * untouched.
 */
#include "platform/ipp/ipp_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/pel_test.h"

namespace {

// Plain single-precision reference: the taps summed in the order m = 0 .. K - 1.
float RefTap(const std::vector<float>& k, const std::vector<float>& src, int stride, int x, int y,
             int anchor, bool row) {
  // Taking the first product as it is, instead of adding it to 0, keeps a -0 product as -0; that
  // matters because the filter's output is compared bit for bit.
  float acc = 0;
  for (int m = 0; m < int(k.size()); ++m) {
    // Tap m reads the pixel at offset anchor - m along the pass. With K 3 and anchor 1, taps 0, 1
    // and 2 read x + 1, x and x - 1.
    const int sx = row ? x + anchor - m : x, sy = row ? y : y + anchor - m;
    const float term = k[m] * src[std::size_t(sy) * stride + sx];
    acc = m == 0 ? term : acc + term;
  }
  return acc;
}

TEST(FilterRowColumn, MatchScalarReferenceForAnyWidthAndThreads) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int K : {1, 2, 3, 7, 21}) {
    std::vector<float> k(static_cast<std::size_t>(K));
    for (float& t : k) t = u(rng);
    for (int w : {1, 3, 16, 17, 33, 600}) {
      // A pad of K pixels on every side exceeds the reach of anchor K / 2 in both directions. The
      // extra 5 floats keep the row stride larger than the padded width, so rows are not tightly
      // packed.
      const int h = 37, pad = K, stride = w + 2 * pad + 5;
      std::vector<float> src(std::size_t(stride) * (h + 2 * pad));
      for (float& v : src) v = u(rng);
      for (bool row : {true, false}) {
        const int anchor = K / 2;
        // Output pixel (0, 0) sits at (pad, pad) of the source array.
        const float* origin = src.data() + std::size_t(pad) * stride + pad;
        std::vector<float> ref(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) ref[std::size_t(y) * w + x] = RefTap(k, src, stride, x + pad, y + pad, anchor, row);
        peltest::ForThreadCounts({1, 8}, [&](int n) {
          // The -7 fill makes any output pixel the filter fails to write show up as a mismatch.
          std::vector<float> out(std::size_t(w) * h, -7.0f);
          const IppStatus st =
              row ? ippiFilterRow_32f_C1R(origin, stride * 4, out.data(), w * 4, {w, h}, k.data(), K, anchor)
                  : ippiFilterColumn_32f_C1R(origin, stride * 4, out.data(), w * 4, {w, h}, k.data(), K, anchor);
          ASSERT_EQ(st, ippStsNoErr);
          // The output rows are w floats apart, the same as the reference, so both are passed w as
          // their row length.
          EXPECT_TRUE(peltest::SameBits(out.data(), w, ref.data(), w, w, h))
              << "K " << K << " w " << w << (row ? " row" : " column") << " threads " << n;
        });
      }
    }
  }
}

TEST(FilterRowColumn, TapZeroWeighsTheAnchorPixel) {
  // Taps (1, 0, 0) with anchor 1: dst(x) = src(x + 1) along the pass.
  const float k[3] = {1, 0, 0};
  std::vector<float> src(4 * 4);
  for (int i = 0; i < 16; ++i) src[i] = float(i);
  float out[2 * 2];
  // The source holds 0..15 in 4 x 4 and the origin is (1, 1). out[0] is therefore src(2, 1) = 6,
  // and out[3], at output (1, 1), is src(3, 2) = 11. The column pass gives src(1, 2) = 9 and
  // src(2, 3) = 14.
  ASSERT_EQ(ippiFilterRow_32f_C1R(src.data() + 4 + 1, 16, out, 8, {2, 2}, k, 3, 1), ippStsNoErr);
  EXPECT_EQ(out[0], 6.0f);
  EXPECT_EQ(out[3], 11.0f);
  ASSERT_EQ(ippiFilterColumn_32f_C1R(src.data() + 4 + 1, 16, out, 8, {2, 2}, k, 3, 1), ippStsNoErr);
  EXPECT_EQ(out[0], 9.0f);
  EXPECT_EQ(out[3], 14.0f);
}

TEST(FilterRowColumn, Refusals) {
  float src[64] = {}, dst[64];
  const float k[3] = {1, 1, 1};
  for (float& v : dst) v = 5.0f;
  EXPECT_EQ(ippiFilterRow_32f_C1R(nullptr, 32, dst, 32, {4, 4}, k, 3, 1), ippStsNullPtrErr);
  EXPECT_EQ(ippiFilterRow_32f_C1R(src + 9, 32, dst, 32, {4, 4}, nullptr, 3, 1), ippStsNullPtrErr);
  EXPECT_EQ(ippiFilterRow_32f_C1R(src + 9, 32, dst, 32, {0, 4}, k, 3, 1), ippStsSizeErr);
  // A tap count of 0 is reported as a size error rather than an anchor error.
  EXPECT_EQ(ippiFilterRow_32f_C1R(src + 9, 32, dst, 32, {4, 4}, k, 0, 0), ippStsSizeErr);
  // The anchor must lie in 0 .. K - 1, so both 3 and -1 are refused for 3 taps.
  EXPECT_EQ(ippiFilterColumn_32f_C1R(src + 9, 32, dst, 32, {4, 4}, k, 3, 3), ippStsAnchorErr);
  EXPECT_EQ(ippiFilterColumn_32f_C1R(src + 9, 32, dst, 32, {4, 4}, k, 3, -1), ippStsAnchorErr);
  // A source step of 8 bytes is shorter than a 4-float row of 16 bytes.
  EXPECT_EQ(ippiFilterColumn_32f_C1R(src + 9, 8, dst, 32, {4, 4}, k, 3, 1), ippStsStepErr);
  // Every dst value is still 5, so none of the refused calls wrote output.
  for (float v : dst) EXPECT_EQ(v, 5.0f);
}

}  // namespace
