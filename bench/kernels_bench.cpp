// Row kernels and colour conversions on a 4000 x 3000 image (all threads); the colour
// conversions also on 6000 x 4000, the size their targets are stated for.
#include "bench_common.h"
#include "bench_images.h"
#include "image/PelImage.h"
#include "image/PelKernels.h"
#include "platform/ipp/ipp_color.h"

namespace {

// The default size of every benchmark here; the colour conversions add a 6000 x 4000 case through
// their arguments.
constexpr int kW = 4000, kH = 3000;

// Built on the first call and shared by all benchmarks; only its planes 0, 1 and 2 are read.
PelImage& Source() {
  static PelImage im = pelbench::PatternPlanes(kW, kH, 3);
  return im;
}

// The source of a colour benchmark: the state's first two arguments are its size.
PelImage& Source(const benchmark::State& st) {
  // Only the exact pair (4000, 3000) selects the default image; any other arguments, whatever
  // their values, get the 6000 x 4000 one, which is built the first time such a run asks for it.
  if (st.range(0) == kW && st.range(1) == kH) return Source();
  static PelImage large = pelbench::PatternPlanes(6000, 4000, 3);
  return large;
}

void BM_Overlay(benchmark::State& st) {
  PelImage& s = Source();
  // The source's stride is passed for the destination too, so d must have the same row layout;
  // both share the width kW.
  PelImage d(kW, kH, 1);
  pelbench::Measure(st, double(kW) * kH, kW, kH, [&] {
    // steps[0] is in bytes; dividing by 4 gives the stride in floats, as the kernels expect.
    BlendModeOverlayPel(d.planes[0], s.planes[0], s.planes[1], kH, kW, s.steps[0] / 4);
  });
}
void BM_LocalAutoLevels(benchmark::State& st) {
  PelImage& s = Source();
  PelImage d(kW, kH, 1);
  pelbench::Measure(st, double(kW) * kH, kW, kH, [&] {
    // This kernel takes three input planes and no column count, unlike the others here.
    LocalAutoLevelsPel(s.planes[0], s.planes[1], s.planes[2], d.planes[0], kH, s.steps[0] / 4);
  });
}
void BM_HighPass(benchmark::State& st) {
  PelImage& s = Source();
  PelImage d(kW, kH, 1);
  pelbench::Measure(st, double(kW) * kH, kW, kH, [&] {
    HighPassFilterPsAuxPel(d.planes[0], s.planes[0], s.planes[1], kH, kW, s.steps[0] / 4);
  });
}
void BM_ColorToGray(benchmark::State& st) {
  PelImage& s = Source();
  PelImage d;
  // The three weights sum to 1, so a grey source keeps its level.
  pelbench::Measure(st, double(kW) * kH, kW, kH, [&] { d.ColorToGraySSE(s, 0.3f, 0.59f, 0.11f); });
}
void BM_ConvertRgbToL(benchmark::State& st) {
  PelImage& s = Source(st);
  PelImage d;
  // Work and size come from the chosen image, so the ratio matches the case: 6000 x 4000 counts
  // 24,000,000 pixels.
  pelbench::Measure(st, double(s.width) * s.height, s.width, s.height, [&] { d.ConvertRgbToLSSE(s); });
}
void BM_ColorTwist(benchmark::State& st) {
  PelImage& s = Source();
  PelImage d;
  // Each row holds three coefficients and a fourth column of 0, so no constant is added to any
  // channel.
  const float m[3][4] = {{1, -0.0009f, 1.4017f, 0}, {1, -0.3437f, -0.7142f, 0}, {1, 1.7722f, 0.001f, 0}};
  pelbench::Measure(st, double(kW) * kH, kW, kH, [&] { d.Color_Twist(s, m); });
}
void BM_RgbToLab(benchmark::State& st) {
  PelImage& s = Source(st);
  PelImage d;
  pelbench::Measure(st, double(s.width) * s.height, s.width, s.height, [&] { d.Convert_RGB_to_LAB(s); });
}
void BM_LabToRgb(benchmark::State& st) {
  PelImage& s = Source(st);
  PelImage d;
  pelbench::Measure(st, double(s.width) * s.height, s.width, s.height, [&] { d.Convert_LAB_To_RGB(s); });
}

}  // namespace

BENCHMARK(BM_Overlay)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalAutoLevels)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighPass)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorToGray)->UseManualTime()->Unit(benchmark::kMillisecond);
// The first pair equals (kW, kH) and selects the default image; the second selects the 6000 x 4000
// one.
BENCHMARK(BM_ConvertRgbToL)->Args({kW, kH})->Args({6000, 4000})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorTwist)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbToLab)->Args({kW, kH})->Args({6000, 4000})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabToRgb)->Args({kW, kH})->Args({6000, 4000})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
