// The one vector dispatch: every instruction-set level gives the same bits, through the
// library operations whose kernels are dispatched (lightness, gamma through ln and exp,
// Gaussian, unsharp mask, local contrast, morphology, resize, colour conversions), with
// 1 and 8 threads.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/lane_dispatch.h"
#include "image/PelImage.h"
#include "support/pel_test.h"

namespace {

using pel::lanes::Isa;

// Restores the limit the test run started with.
struct LimitGuard {
  // The limit is read once, when the guard is made, so the limits the test sets afterwards do not
  // change what the destructor puts back.
  int saved = pel::lanes::IsaLimitSetting().load();
  // The destructor also runs when a failed ASSERT leaves the test early, so no lowered limit
  // reaches the tests that follow.
  ~LimitGuard() { pel::lanes::SetIsaLimit(Isa(saved)); }
};

// The fixed seed gives the same pixels on every call, and the values reach a little below 0 and
// above 1.
PelImage Colours(int w, int h) {
  PelImage im(w, h, 3);
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> u(-0.05f, 1.1f);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) im.At(c, x, y) = u(gen);
  return im;
}

// The lowest limit gives the baseline path; the highest limit leaves the processor's own level.
TEST(Dispatch, TheLimitForcesTheBaselinePath) {
  LimitGuard guard;
  pel::lanes::SetIsaLimit(Isa::kBaseline);
  EXPECT_EQ(pel::lanes::ActiveIsa(), Isa::kBaseline);
  pel::lanes::SetIsaLimit(Isa::kAvx512);
  EXPECT_EQ(pel::lanes::ActiveIsa(), pel::lanes::ProcessorIsa());
}

TEST(Dispatch, EveryLevelGivesTheSameBits) {
  LimitGuard guard;
  const PelImage source = Colours(203, 77);  // odd sizes: every tail path
  struct Op {
    std::string name;
    std::function<void(PelImage&)> run;  // into an empty image
  } ops[] = {
      {"lightness", [&](PelImage& d) { d.ConvertRgbToLSSE(source); }},
      {"RGB to Lab", [&](PelImage& d) { d.Convert_RGB_to_LAB(source); }},
      {"Lab to RGB",
       [&](PelImage& d) {
         // Lab input is made at the level under test, so a difference in either conversion shows
         // up.
         PelImage lab;
         lab.Convert_RGB_to_LAB(source);
         d.Convert_LAB_To_RGB(lab);
       }},
      {"gamma", [&](PelImage& d) { d.ApplyGammaCurve(source, 1.7f); }},
      {"Gaussian", [&](PelImage& d) { d.Gauss_Blur(source, 2.5f, 15, true); }},
      {"unsharp mask", [&](PelImage& d) { d.UsmPS(source, 100.0f, 2.0f, 0.02f); }},
      {"local contrast",
       [&](PelImage& d) {
         // The grey input comes from the lightness conversion at the level under test.
         PelImage grey;
         grey.ConvertRgbToLSSE(source);
         d.ApplyLocalContrast(grey, 6.0f, 0.75f, 20.0f, 0.5f);
       }},
      {"maximum", [&](PelImage& d) { d.Max(source, 4); }},
      {"resize down", [&](PelImage& d) { d.Resize(source, IppiSize{97, 41}); }},
      {"resize up", [&](PelImage& d) { d.Resize(source, IppiSize{301, 150}); }},
  };
  // The reference comes from the AVX-512 limit, which ActiveIsa caps at what the processor has; on
  // a processor without AVX-512, the AVX2 pass repeats that level.
  for (const Op& op : ops) {
    pel::lanes::SetIsaLimit(Isa::kAvx512);
    PelImage want;
    op.run(want);
    for (Isa level : {Isa::kBaseline, Isa::kAvx2}) {
      pel::lanes::SetIsaLimit(level);
      // Running at 1 and 8 threads checks that the way the work is split does not change any bit.
      peltest::ForThreadCounts({1, 8}, [&](int threads) {
        PelImage got;
        op.run(got);
        ASSERT_EQ(got.nPlanes, want.nPlanes);
        // Steps are divided by 4 because SameBits takes row strides in floats.
        for (int c = 0; c < want.nPlanes; ++c)
          EXPECT_TRUE(peltest::SameBits(got.planes[c], got.steps[c] / 4, want.planes[c],
                                        want.steps[c] / 4, want.width, want.height))
              << op.name << ", level " << int(level) << ", " << threads << " threads, plane " << c;
      });
    }
  }
}

}  // namespace
