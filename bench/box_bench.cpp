// Box means, the Gaussian by box means, the self-guided filter and the separable
// convolution on a 6000 x 4000 plane.
#include <benchmark/benchmark.h>

#include <random>

#include "bench_common.h"
#include "bench_images.h"
#include "image/Kernel.h"
#include "image/PelImage.h"

namespace {

constexpr int kW = 6000, kH = 4000;

// RandomPlane builds its plane on the first call only, so every benchmark here passes the same kW
// x kH; the values are uniform in [0, 1) from seed 1.
PelImage& Source() { return pelbench::RandomPlane(kW, kH); }

void BM_ApplyBoxFilter(benchmark::State& state) {
  const int r = int(state.range(0));
  PelImage dst(kW, kH, 1);
  // Each iteration reads the unchanging random plane, so every iteration does the same work.
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] {
    dst.ApplyBoxFilter(Source(), r, PelImage::PelBorderReplicate, 0.0f, false);
  });
}

void BM_Box_Blur(benchmark::State& state) {
  const int r = int(state.range(0));
  PelImage dst(kW, kH, 1);
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] { dst.Box_Blur(Source(), r); });
}

void BM_Gaussian_Box_Blur(benchmark::State& state) {
  PelImage dst(kW, kH, 1);
  pelbench::Measure(state, double(kW) * kH, kW, kH,
                    [&] { dst.Gaussian_Box_Blur(Source(), float(state.range(0)), 3); });
}

void BM_ApplyLocalLinearFilter(benchmark::State& state) {
  const int r = int(state.range(0));
  PelImage dst(kW, kH, 1);
  pelbench::Measure(state, double(kW) * kH, kW, kH,
                    [&] { dst.ApplyLocalLinearFilter(Source(), r, 0.01f); });
}

void BM_Filter_With_Pad(benchmark::State& state) {
  const int r = int(state.range(0));
  // The third argument is r / 3 rounded up: r = 10 gives (10 + 2) / 3 = 4.
  const Kernel k(Kernel::KERNEL_GAUSSIAN, r, (r + 2) / 3);
  PelImage dst(kW, kH, 1);
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] { dst.Filter_With_Pad(Source(), k); });
}

// Each Arg reaches the benchmark as state.range(0), the radius; here 10 and 100.
BENCHMARK(BM_ApplyBoxFilter)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Box_Blur)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gaussian_Box_Blur)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyLocalLinearFilter)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter_With_Pad)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
