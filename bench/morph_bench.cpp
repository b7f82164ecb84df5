// Dilation and the maximum and minimum filters on a 6000 x 4000 plane, radius 10 and 100.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_common.h"
#include "bench_images.h"
#include "image/PelImage.h"

namespace {

// All three filters run at this size, each at radius 10 and radius 100.
constexpr int kW = 6000, kH = 4000;

// The plane comes from RandomPlane and is returned by reference, so every benchmark here reads the
// same source.
PelImage& Source() { return pelbench::RandomPlane(kW, kH); }

void BM_Max(benchmark::State& state) {
  // The radius is the benchmark argument, 10 or 100 as registered below.
  const int r = int(state.range(0));
  const PelImage& src = Source();
  PelImage dst(kW, kH, 1);
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] { dst.Max(src, r); });
}

void BM_Min(benchmark::State& state) {
  const int r = int(state.range(0));
  const PelImage& src = Source();
  PelImage dst(kW, kH, 1);
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] { dst.Min(src, r); });
}

void BM_Dilate(benchmark::State& state) {
  const int r = int(state.range(0));
  // A square mask of side 2r + 1 centred on the pixel: radius 10 gives 21 x 21 = 441 entries,
  // radius 100 gives 201 x 201 = 40401.
  const int size = 2 * r + 1;
  const PelImage& src = Source();
  PelImage dst(kW, kH, 1);
  // Every entry is 1, so the whole square takes part in the dilation.
  std::vector<unsigned char> mask(size_t(size) * size, 1);
  pelbench::Measure(state, double(kW) * kH, kW, kH,
                    [&] { dst.Dilate(src, mask.data(), size, true); });
}

// The timing comes from Measure, hence UseManualTime; results print in milliseconds.
BENCHMARK(BM_Max)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Min)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dilate)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
