// Gaussian blurs on a 6000 x 4000 float plane, as ratios to a plain copy of the plane.
#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "image/PelImage.h"

namespace {

constexpr int kW = 6000, kH = 4000;

PelImage& Source() {
  static PelImage src = [] {
    PelImage img(kW, kH, 1);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        img.At(0, x, y) = float((unsigned(x) * 2654435761u + unsigned(y) * 40503u) % 1000) / 1000.0f;
    return img;
  }();
  return src;
}

// k = 2 * ceil(4 * 3.5) + 1 = 29 taps, replicated border.
void BM_GaussBlur_k29(benchmark::State& state) {
  PelImage& src = Source();
  PelImage dst(kW, kH, 1);
  dst = src;  // touch every page before timing
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] { dst.Gauss_Blur(src, 3.5f, 4, true); });
}
BENCHMARK(BM_GaussBlur_k29)->UseManualTime()->Unit(benchmark::kMillisecond);

// Sigma 70: reduced 8 times to 750 x 500, 71 taps, enlarged back.
void BM_GaussBlurDecimate_sigma70(benchmark::State& state) {
  PelImage& src = Source();
  PelImage dst(kW, kH, 1);
  dst = src;
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] { dst.GaussBlurDecimate(src, 70.0f, 4); });
}
BENCHMARK(BM_GaussBlurDecimate_sigma70)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
