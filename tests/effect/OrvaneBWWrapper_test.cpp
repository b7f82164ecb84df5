// The black-and-white pipeline end to end.
//
// Golden images: tests/effect/golden/*.f32 hold the three result planes (48 x 40,
// row-major float32, little-endian) of each style and of conversion 7 for the input
// made by MakeInput. Tolerance kGoldenTolerance (1e-4): it absorbs rounding changes in
// the library's blurs, power and resize; a wrong step, constant or plane order moves
// pixels by far more. Regenerate, after a deliberate change, with
//   PEL_REGENERATE_GOLDEN=1 build/tests/OrvaneBWWrapper_test --gtest_filter='Golden*'
// and review the change before committing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "effect/BWKernels.h"
#include "effect/OrvaneBWWrapper.h"
#include "support/pel_test.h"

namespace {

// Small images gain nothing from a large team, and on a loaded machine its start-up
// dominates: tests that are not about threads use 2 (thread tests set 1 and 8).
const int kCapThreads = [] {
  // Runs once during static initialisation, before any test. It only lowers the team: a machine
  // that offers two or fewer threads keeps its own count.
  if (omp_get_max_threads() > 2) omp_set_num_threads(2);
  return 0;
}();

constexpr double kGoldenTolerance = 1e-4;

// Smooth colour gradients with a few hard edges and a little noise, in [0, 1].
void MakeInput(PelImage& im, unsigned seed) {
  // A fixed seed makes the noise the same on each run, and so every expected result built from
  // this input.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(0, 1);
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      const float fx = float(x) / float(im.width), fy = float(y) / float(im.height);
      // The box makes hard edges. For width 37 and height 23 it covers x from 13 to 23 and y from
      // 6 down, and there red and green jump to 0.9 and 0.2.
      const bool box = x > im.width / 3 && x < 2 * im.width / 3 && y > im.height / 4;
      float rgb[3] = {fx, 0.5f + 0.4f * std::sin(6.0f * fy), 1.0f - 0.7f * fx * fy};
      if (box) rgb[0] = 0.9f, rgb[1] = 0.2f;
      for (int c = 0; c < 3; ++c) {
        // Noise is at most 0.025 either way, and the result is clamped back into [0, 1] so samples
        // near the ends stay in range.
        float v = rgb[c] + 0.05f * (u(gen) - 0.5f);
        im.At(c, x, y) = v < 0 ? 0 : (v > 1 ? 1 : v);
      }
      // Planes past the third get pure noise, so a test can see whether the effect touched them.
      for (int c = 3; c < im.nPlanes; ++c) im.At(c, x, y) = u(gen);
    }
}

// Baseline arguments shared by the tests: no gamma and no compensation, alRadius 10 at 75, the bo
// step off with radius 0, and two fixed unequal tints. Each test overrides only what it checks.
OrvaneBWWrapperParams Params(PelImage* im, int operation, int bwFilter) {
  OrvaneBWWrapperParams p{};
  p.image = im;
  p.operation = operation;
  p.bwFilter = bwFilter;
  p.gammaComp = false;
  p.gamma = 1.0f;
  p.alRadius = 10.0f;
  p.alIntensity = 75.0f;
  p.boRadius = 0.0f;
  p.boIntensity = 0.0f;
  const float t1[3] = {1.0f, 0.8f, 0.6f}, t2[3] = {0.9f, 0.7f, 0.5f};
  for (int k = 0; k < 3; ++k) p.tint1[k] = t1[k], p.tint2[k] = t2[k];
  return p;
}

::testing::AssertionResult SamePlane(const PelImage& a, int pa, const PelImage& b, int pb,
                                     double tol = -1) {
  // Steps are in bytes and samples are 4-byte floats, so step / 4 is the row stride in samples.
  // Only the width by height area is compared, never row padding.
  return peltest::PlanesNear(a.planes[pa], a.steps[pa] / 4, b.planes[pb], b.steps[pb] / 4,
                             a.width, a.height, tol);
}

::testing::AssertionResult SameImage(const PelImage& a, const PelImage& b) {
  // Walks the planes of a, stops at the first that differs and names its index.
  for (int i = 0; i < a.nPlanes; ++i) {
    auto r = SamePlane(a, i, b, i);
    if (!r) return r << " (plane " << i << ")";
  }
  return ::testing::AssertionSuccess();
}

PelImage CopyOf(const PelImage& im) {
  PelImage c;
  c = im;
  return c;
}

TEST(Pipeline, OtherOperationsLeaveTheImageAsItCame) {
  PelImage im(37, 23, 4);
  MakeInput(im, 1);
  const PelImage before = CopyOf(im);
  // No try block here. For operations outside 1 to 4, even conversions 0 and 8, which styles 1 to
  // 4 refuse, must neither throw nor change a sample.
  for (int op : {0, 5, -1})
    for (int f = 0; f <= 8; ++f) {
      auto p = Params(&im, op, f);
      OrvaneBWWrapper(p);
      EXPECT_TRUE(SameImage(im, before)) << "operation " << op << " bwFilter " << f;
    }
}

TEST(Pipeline, PlainGreyConversions) {
  PelImage im(37, 23, 4);
  MakeInput(im, 2);
  const PelImage before = CopyOf(im);
  for (int f = 4; f <= 6; ++f) {  // copies of one plane; the fourth plane untouched
    PelImage work = CopyOf(before);
    auto p = Params(&work, 2, f);
    OrvaneBWWrapper(p);
    // Conversion f copies plane f - 4 into all three colour planes: 4 takes red, 5 green and 6
    // blue.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(SamePlane(work, i, before, f - 4));
    EXPECT_TRUE(SamePlane(work, 3, before, 3));
  }
  PelImage expect(37, 23, 1);
  // The expected grey of conversion 2 is 0.3 red plus 0.7 green, with blue weighted 0. It is kept
  // in this grouping because another order of float additions can differ in the last bit.
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x)
      expect.At(0, x, y) = (before.At(0, x, y) * 0.3f + before.At(1, x, y) * 0.7f) +
                           before.At(2, x, y) * 0.0f;
  for (bool comp : {false, true}) {  // compensation needs a gamma other than 1
    PelImage work = CopyOf(before);
    auto p = Params(&work, 2, 2);
    p.gammaComp = comp;
    OrvaneBWWrapper(p);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(SamePlane(work, i, expect, 0));
  }
  {  // gamma 2 with compensation: a g^2 + (1 - a) g^4
    PelImage work = CopyOf(before);
    auto p = Params(&work, 2, 2);
    p.gammaComp = true;
    p.gamma = 2.0f;
    OrvaneBWWrapper(p);
    // Example: for g = 0.5, g^2 = 0.25 and g^4 = 0.0625, so the curve gives about 0.678 * 0.25 +
    // 0.322 * 0.0625 ≈ 0.190.
    const float a = 173.0f / 255.0f;
    PelImage curve(37, 23, 1);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const double g = expect.At(0, x, y);
        // Computed in double and rounded once to float, which is why the comparison below allows
        // 1e-6 rather than the default.
        curve.At(0, x, y) = float(a * g * g + (1 - a) * g * g * g * g);
      }
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(SamePlane(work, i, curve, 0, 1e-6));
  }
}

TEST(Pipeline, StyleThreeWithoutLocalContrastCompensates) {
  PelImage im(21, 9, 3);
  // A flat image with red and blue at 0.9 and green at 0.5. Conversion 5 takes the green plane as
  // grey.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 21; ++x) im.At(c, x, y) = c == 1 ? 0.5f : 0.9f;
  auto p = Params(&im, 3, 5);
  // With both radii 0, no neighbourhood step runs, so every pixel goes through the same
  // arithmetic.
  p.alRadius = p.boRadius = 0.0f;
  OrvaneBWWrapper(p);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 21; ++x) ASSERT_EQ(im.At(c, x, y), 0.41960785f);
}

TEST(Pipeline, StyleFourWithNeutralToningKeepsTheGrey) {
  PelImage im(30, 12, 3);
  MakeInput(im, 3);
  PelImage grey;
  // The expected grey comes from ConvertRgbToLSSE, which ties conversion 1 to that routine.
  grey.ConvertRgbToLSSE(im);
  auto p = Params(&im, 4, 1);
  p.alRadius = p.boRadius = 0.0f;
  // Equal channels in each tint make the toning neutral, so the grey must survive within 1e-6 in
  // all three planes.
  for (int k = 0; k < 3; ++k) p.tint1[k] = 1.0f, p.tint2[k] = 0.4f;
  OrvaneBWWrapper(p);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(SamePlane(im, i, grey, 0, 1e-6));
}

// Every style starts with the gamma step on the grey image. With the red plane as grey
// (an exact copy), a gamma g gives the same bits as gamma 1 on an image whose red plane
// went through the gamma curve first.
TEST(Pipeline, EveryStyleAppliesTheGammaToTheGrey) {
  for (int operation : {1, 2, 3, 4})
    for (float gamma : {0.6f, 1.7f}) {
      PelImage im(33, 21, 3);
      MakeInput(im, 9);
      PelImage pre = CopyOf(im);
      PelImage red = pre.Plane(0);
      red.ApplyGammaCurve(gamma);
      auto p = Params(&im, operation, 4);
      p.gamma = gamma;
      // Turning the bo step on makes the comparison cover more than the gamma and the grey
      // conversion.
      p.boRadius = 3.0f;
      p.boIntensity = 40.0f;
      auto q = p;
      q.image = &pre;
      q.gamma = 1.0f;
      OrvaneBWWrapper(p);
      // q runs the same settings at gamma 1 on the pre-curved copy, and the two results must match
      // plane for plane.
      OrvaneBWWrapper(q);
      EXPECT_TRUE(SameImage(im, pre)) << "style " << operation << " gamma " << gamma;
      PelImage unchanged = CopyOf(im);
      // A third run at gamma 1 on fresh input must differ in red; otherwise the style would ignore
      // gamma.
      MakeInput(unchanged, 9);
      auto r = p;
      r.image = &unchanged;
      r.gamma = 1.0f;
      OrvaneBWWrapper(r);
      EXPECT_FALSE(SamePlane(im, 0, unchanged, 0)) << "style " << operation << " ignores gamma";
    }
}

TEST(Pipeline, DecolorizationOfAFlatImageTakesBlue) {
  PelImage im(50, 40, 3);
  const float rgb[3] = {0.7f, 0.2f, 0.35f};
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 50; ++x) im.At(c, x, y) = rgb[c];
  // Conversion 7 on a uniform colour must give exactly the blue value, 0.35, here sampled at one
  // inner pixel.
  auto p = Params(&im, 2, 7);
  OrvaneBWWrapper(p);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(im.At(c, 17, 9), 0.35f);
}

TEST(Pipeline, AmountIsPercent) {
  PelImage im(40, 30, 3);
  MakeInput(im, 4);
  PelImage expect;
  expect.ConvertRgbToLSSE(im);
  // The expected path is grey by ConvertRgbToLSSE, then local contrast at radius 6 with amount 0.5
  // for alIntensity 50, then ApplyCurveCompSsePel in place.
  expect.ApplyLocalContrast(expect, 6.0f, 0.5f, 0.0f, 0.0f);
  ApplyCurveCompSsePel(expect.planes[0], expect.planes[0], expect.height, expect.width,
                       expect.steps[0] / 4);
  auto p = Params(&im, 3, 1);
  p.alRadius = 6.0f;
  p.alIntensity = 50.0f;
  OrvaneBWWrapper(p);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(SamePlane(im, i, expect, 0));
}

// Errors leave the image as it came.
TEST(Pipeline, RefusalsLeaveTheImageUnchanged) {
  PelImage im(40, 30, 4);
  MakeInput(im, 5);
  const PelImage before = CopyOf(im);
  for (int op = 1; op <= 4; ++op) {
    auto p = Params(&im, op, 1);
    if (op != 2) {  // style 2 has no local contrast
      // A radius of 0.5 must be thrown as an IppStatus equal to ippStsBadArgErr, with the image
      // still as it came.
      p.alRadius = 0.5f;
      try {
        OrvaneBWWrapper(p);
        ADD_FAILURE() << op;
      } catch (IppStatus s) {
        EXPECT_EQ(s, ippStsBadArgErr);
      }
      EXPECT_TRUE(SameImage(im, before));
    }
    // Conversions 0, 8 and -3 lie outside 1 to 7, and the error message must name the rejected
    // number.
    for (int f : {0, 8, -3}) {
      p = Params(&im, op, f);
      try {
        OrvaneBWWrapper(p);
        ADD_FAILURE() << op << " " << f;
      } catch (const PEL_ARGUMENT_ERROR& e) {
        EXPECT_NE(std::string(e.what()).find("grey conversion " + std::to_string(f)), std::string::npos)
            << e.what();
      }
      EXPECT_TRUE(SameImage(im, before));
    }
  }
  // A two-plane image and a null image are both refused as arguments.
  PelImage two(10, 10, 2);
  auto p = Params(&two, 2, 1);
  EXPECT_THROW(OrvaneBWWrapper(p), PEL_ARGUMENT_ERROR);
  p = Params(nullptr, 2, 1);
  EXPECT_THROW(OrvaneBWWrapper(p), PEL_ARGUMENT_ERROR);
}

struct Case {
  int operation, bwFilter;
  float boRadius;
};
// Five style and conversion pairs, some with the bo step on, shared by the allocation and thread
// tests.
const Case kCases[] = {{1, 1, 0.0f}, {1, 7, 3.0f}, {2, 7, 0.0f}, {3, 2, 4.0f}, {4, 3, 0.0f}};

TEST(Pipeline, AllocationFailureAtAnyPointLeavesTheImageAsItCame) {
  PelImage im(48, 40, 4);
  MakeInput(im, 6);
  const PelImage before = CopyOf(im);
  // Blocks live before the test. After all cases the count must return here, so nothing the effect
  // allocated survives.
  const long live = pel::detail::LiveBlocks();
  for (const Case& c : kCases) {
    // n is how many allocations succeed before one fails. It grows until a run completes, so every
    // allocation point on the path gets its turn to fail, up to a cap of 1000.
    for (long n = 0;; ++n) {
      PelImage work = CopyOf(before);
      // Counted after the copy, so the work image's own blocks are not charged to the effect.
      const long liveWork = pel::detail::LiveBlocks();
      auto p = Params(&work, c.operation, c.bwFilter);
      p.boRadius = c.boRadius;
      p.boIntensity = 30.0f;
      p.gamma = 1.2f;
      bool failed = false;
      pel::detail::FailAllocationAfter(n);
      try {
        OrvaneBWWrapper(p);
      } catch (NO_MEMORY_ERROR&) {
        failed = true;
      } catch (IppStatus) {
        // A library step that reports failure as an IppStatus also counts as a failed run.
        failed = true;
      }
      // Switched off before any check, so the assertions' own allocations cannot fail.
      pel::detail::FailAllocationAfter(-1);
      // Whether or not the run failed, the effect must have released every block it took.
      EXPECT_EQ(pel::detail::LiveBlocks(), liveWork) << n;
      if (!failed) break;
      ASSERT_TRUE(SameImage(work, before)) << "style " << c.operation << " failure " << n;
      ASSERT_LT(n, 1000);
    }
  }
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
}

TEST(Pipeline, SameBitsForOneAndEightThreads) {
  PelImage im(67, 45, 3);
  MakeInput(im, 7);
  for (const Case& c : kCases) {
    std::vector<PelImage> results;
    // Each case runs once with one thread and once with eight, and the two results must agree bit
    // for bit in every plane.
    peltest::ForThreadCounts({1, 8}, [&](int) {
      PelImage work = CopyOf(im);
      auto p = Params(&work, c.operation, c.bwFilter);
      p.boRadius = c.boRadius;
      p.boIntensity = 40.0f;
      p.gamma = 0.8f;
      OrvaneBWWrapper(p);
      results.push_back(CopyOf(work));
    });
    EXPECT_TRUE(SameImage(results[0], results[1])) << "style " << c.operation;
  }
}

// A wrapped buffer of odd width (rows neither aligned nor of the library's step) gives
// the same result as an owner image.
TEST(Pipeline, WrappedBufferImage) {
  const int w = 13, h = 7;
  PelImage owner(w, h, 3);
  MakeInput(owner, 8);
  // The extra float lets the image start one sample into the buffer, off the vector's own
  // alignment.
  std::vector<float> buffer(3 * w * h + 1);
  PelImage wrapped(buffer.data() + 1, IppiSize{w, h}, 3);
  const int styles[][2] = {{1, 1}, {2, 3}, {4, 1}};  // style, grey conversion
  for (const auto& sf : styles)
    for (int c = 0; c < 3; ++c) {
      const int op = sf[0];
      PelImage a = CopyOf(owner);
      // Refilled before each run, because the previous run overwrote the wrapped samples in place.
      for (int cc = 0; cc < 3; ++cc)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) wrapped.At(cc, x, y) = owner.At(cc, x, y);
      auto pa = Params(&a, op, sf[1]), pw = Params(&wrapped, op, sf[1]);
      pa.alRadius = pw.alRadius = 2.0f;
      OrvaneBWWrapper(pa);
      OrvaneBWWrapper(pw);
      // Each pass over c reruns both images and compares only plane c.
      EXPECT_TRUE(SamePlane(wrapped, c, a, c)) << op;
    }
}

// ---- Golden images ----

struct GoldenCase {
  const char* name;
  int operation, bwFilter;
  float gamma, alRadius, alIntensity, boRadius, boIntensity;
  bool gammaComp;
};
// One entry per golden file. The name becomes the file name, and the entries cover all four styles
// plus conversion 7 with the bo step on.
const GoldenCase kGolden[] = {
    {"style1", 1, 1, 1.0f, 10.0f, 75.0f, 0.0f, 0.0f, false},
    {"style2", 2, 2, 1.3f, 10.0f, 75.0f, 0.0f, 0.0f, true},
    {"style3", 3, 1, 0.9f, 8.0f, 60.0f, 20.0f, 40.0f, false},
    {"style4", 4, 3, 1.0f, 5.0f, 100.0f, 0.0f, 0.0f, false},
    {"conversion7", 1, 7, 1.2f, 10.0f, 75.0f, 100.0f, 75.0f, false},
};

std::string GoldenPath(const char* name) {
  std::string here = __FILE__;
  // The files sit in the golden folder beside this source file, found through __FILE__; for style1
  // the path ends in golden/style1.f32.
  return here.substr(0, here.find_last_of('/')) + "/golden/" + name + ".f32";
}

TEST(Golden, WholeEffect) {
  // Any value of the variable, even an empty one, switches from comparing to writing the files.
  const bool regenerate = std::getenv("PEL_REGENERATE_GOLDEN") != nullptr;
  for (const GoldenCase& g : kGolden) {
    PelImage im(48, 40, 3);
    MakeInput(im, 2024);
    auto p = Params(&im, g.operation, g.bwFilter);
    p.gamma = g.gamma;
    p.gammaComp = g.gammaComp;
    p.alRadius = g.alRadius;
    p.alIntensity = g.alIntensity;
    p.boRadius = g.boRadius;
    p.boIntensity = g.boIntensity;
    OrvaneBWWrapper(p);
    std::vector<float> got(3 * 48 * 40);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x) got[(c * 40 + y) * 48 + x] = im.At(c, x, y);
    const std::string path = GoldenPath(g.name);
    if (regenerate) {
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_TRUE(f) << path;
      std::fwrite(got.data(), sizeof(float), got.size(), f);
      std::fclose(f);
      // Regenerating writes the file and skips the comparison for that case.
      continue;
    }
    std::vector<float> want(got.size());
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f) << path;
    const size_t read = std::fread(want.data(), sizeof(float), want.size(), f);
    std::fclose(f);
    // A file holding fewer than 3 * 48 * 40 samples fails here instead of being compared in part.
    ASSERT_EQ(read, want.size()) << path;
    // The stacked planes are compared as one image 48 wide and 120 rows high.
    EXPECT_TRUE(peltest::PlanesNear(got.data(), 48, want.data(), 48, 48, 3 * 40, kGoldenTolerance))
        << g.name;
  }
}

}  // namespace
