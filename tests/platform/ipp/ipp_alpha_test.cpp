// Alpha composition against a scalar reference.
#include <random>
#include <vector>

#include "platform/ipp/ipp_alpha.h"
#include "support/pel_test.h"

namespace {

// s1·a1 is rounded in float, and the second term and the sum are kept in double and rounded once
// to float.
float Ref(float s1, float a1, float s2, float a2) {
  const float first = s1 * a1;
  return float(double(first) + (double(s2) * double(a2)) * (1.0 - double(a1)));
}

TEST(AlphaComp, MatchesReferenceAtAnyThreadCount) {
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> u(-0.5f, 1.5f);
  for (int w : {1, 3, 4, 5, 16, 17, 33}) {
    // The step is the row width rounded up to 16 floats, plus 64 bytes of padding. For example, w
    // = 17 gives 4·16·2 + 64 = 192 bytes, which is sf = 48 floats; the padding in expect stays -9,
    // so comparing over the full stride shows nothing past the region was written.
    const int h = 23, step = 4 * 16 * ((w + 15) / 16) + 64;
    const int sf = step / 4;
    std::vector<float> s1(sf * h), s2(sf * h);
    for (auto& v : s1) v = u(gen);
    for (auto& v : s2) v = u(gen);
    // Alphas at the ends of [0,1] and outside it, which the primitive must take as given.
    for (float a1 : {0.0f, 0.75f, 1.0f, 1.3f, -0.2f}) {
      std::vector<float> expect(sf * h, -9.0f);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) expect[y * sf + x] = Ref(s1[y * sf + x], a1, s2[y * sf + x], 1.0f);
      peltest::ForThreadCounts({1, 8}, [&](int) {
        std::vector<float> out(sf * h, -9.0f);
        ASSERT_EQ(ippiAlphaCompC_32f_C1R(s1.data(), step, a1, s2.data(), step, 1.0f, out.data(),
                                         step, {w, h}, ippAlphaOver),
                  ippStsNoErr);
        EXPECT_TRUE(peltest::SameBits(out.data(), sf, expect.data(), sf, sf, h));
        // In place on the second source.
        std::vector<float> inplace = s2;
        ippiAlphaCompC_32f_C1R(s1.data(), step, a1, inplace.data(), step, 1.0f, inplace.data(),
                               step, {w, h}, ippAlphaOver);
        // This compares only w columns, because the padding of inplace holds s2's values rather
        // than -9.
        EXPECT_TRUE(peltest::SameBits(inplace.data(), sf, expect.data(), sf, w, h));
      });
    }
  }
  // alpha2 enters as a factor of the second source.
  float out[4];
  const float a[4] = {0.5f, 0.5f, 0.5f, 0.5f}, b[4] = {1, 1, 1, 1};
  // 16-byte steps hold the 4 floats. The expected result is 0.5·0.25 + 1·0.5·(1 - 0.25) = 0.125 +
  // 0.375.
  ippiAlphaCompC_32f_C1R(a, 16, 0.25f, b, 16, 0.5f, out, 16, {4, 1}, ippAlphaOver);
  EXPECT_EQ(out[0], 0.125f + 0.375f);
}

// One rounding: 0.1f * 0.7f in float, then the double sum rounded once.
TEST(AlphaComp, SingleRoundingOfTheSum) {
  const float s1 = 0.1f, s2 = 0.3f, a1 = 0.7f;
  float out;
  ippiAlphaCompC_32f_C1R(&s1, 4, a1, &s2, 4, 1.0f, &out, 4, {1, 1}, ippAlphaOver);
  EXPECT_EQ(out, float(double(s1 * a1) + double(s2) * (1.0 - double(a1))));
}

TEST(AlphaComp, Refusals) {
  float p[4] = {1, 2, 3, 4}, d[4] = {7, 7, 7, 7};
  struct {
    const float* s1;
    int step;
    IppiSize size;
    int type;
    IppStatus want;
  } cases[] = {{nullptr, 16, {4, 1}, 0, ippStsNullPtrErr}, {p, 16, {0, 1}, 0, ippStsSizeErr},
               {p, 16, {4, 0}, 0, ippStsSizeErr},       {p, 12, {4, 1}, 0, ippStsStepErr},
               {p, 16, {4, 1}, 3, ippStsNotSupportedModeErr}};
  // Each case breaks one argument, and the primitive must return its status and leave d at 7.
  for (auto c : cases) {
    EXPECT_EQ(ippiAlphaCompC_32f_C1R(c.s1, c.step, 0.5f, p, c.step, 1.0f, d, c.step, c.size,
                                     IppiAlphaType(c.type)),
              c.want);
    for (float v : d) EXPECT_EQ(v, 7.0f);
  }
}

}  // namespace
