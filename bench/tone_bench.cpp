// Tone operations on one plane of a photo-sized image, as ratios to a plain copy.
#include <random>
#include <vector>

#include "bench_common.h"
#include "image/PelImage.h"

namespace {

// 3000 x 2000 is both the processed plane and the size the copy ratio is measured against.
constexpr int kW = 3000, kH = 2000;

const PelImage& Source() {
  // Built once on first use with a fixed seed of 1, so every run and every process sees the same
  // values uniform in [0, 1); the image is never deleted.
  static PelImage* im = [] {
    PelImage* p = new PelImage(kW, kH, 1);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) p->At(0, x, y) = d(rng);
    return p;
  }();
  return *im;
}

template <class Op>
void Run(benchmark::State& state, Op op) {
  // The copy into dst happens once, before timing; every timed run then works on this same dst.
  PelImage dst;
  dst = Source();
  // Operations that read Source() recompute from the pristine plane on each run, while in-place
  // ones (Stretch_Range, Apply_Lut) act on the result of the previous run.
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] { op(dst); });
}

void BM_Min(benchmark::State& s) {
  float m = 0;
  // The minimum is summed into m and passed to DoNotOptimize, so the call cannot be dropped as
  // unused.
  Run(s, [&](PelImage& d) { m += d.Min(); });
  benchmark::DoNotOptimize(m);
}
void BM_Threshold(benchmark::State& s) {
  Run(s, [](PelImage& d) { d.Threshold(Source(), 0.2f, 0.0f, 0.8f, 1.0f); });
}
void BM_Gamma(benchmark::State& s) {
  Run(s, [](PelImage& d) { d.ApplyGammaCurve(Source(), 2.2f); });
}
void BM_SigmoidalCurve(benchmark::State& s) {
  Run(s, [](PelImage& d) { d.SigmoidalCurve(Source(), 8.0f, 0.5f); });
}
void BM_ContrastUp(benchmark::State& s) {
  // The same curve with strength +5 here and -5 below.
  Run(s, [](PelImage& d) { d.Sigmoidal_Contrast(Source(), 5.0f); });
}
void BM_ContrastDown(benchmark::State& s) {
  Run(s, [](PelImage& d) { d.Sigmoidal_Contrast(Source(), -5.0f); });
}
void BM_StretchRange(benchmark::State& s) {
  // In place on dst, so from the second run on it works on an already stretched plane.
  Run(s, [](PelImage& d) { d.Stretch_Range(0.1f, 0.9f); });
}
void BM_LutCubic256(benchmark::State& s) {
  // 256 evenly spaced levels over [0, 1] with values squared: level 128/255, about 0.502, maps to
  // about 0.252.
  std::vector<float> levels(256), values(256);
  for (int i = 0; i < 256; ++i) {
    levels[i] = i / 255.0f;
    values[i] = levels[i] * levels[i];
  }
  Run(s, [&](PelImage& d) { d.ApplyLut(Source(), levels.data(), values.data(), 256); });
}
void BM_LutDirect256(benchmark::State& s) {
  std::vector<float> table(256);
  for (int i = 0; i < 256; ++i) table[i] = i / 255.0f;
  // The table maps [0, 1] onto itself, so repeated runs keep a spread of indices.
  Run(s, [&](PelImage& d) { d.Apply_Lut(table.data(), 256); });
}

}  // namespace

BENCHMARK(BM_Min)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Threshold)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gamma)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SigmoidalCurve)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContrastUp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContrastDown)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchRange)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LutCubic256)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LutDirect256)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
