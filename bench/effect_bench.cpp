// The black-and-white effect: whole styles on a 6000 x 4000 image and the decolourisation
// search alone, as ratios to a single-threaded copy of one 6000 x 4000 float plane.
#include <random>
#include <vector>

#include "bench_common.h"
#include "effect/BWKernels.h"

namespace {

constexpr int kW = 6000, kH = 4000;

void BM_DecolorizationSearch(benchmark::State& state) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<float> r(kPairTableSize), g(kPairTableSize), b(kPairTableSize);
  for (int i = 0; i < kPairTableSize; ++i) {
    r[i] = u(gen);
    g[i] = 0.5f * r[i] + 0.5f * u(gen);
    b[i] = u(gen);
  }
  float w[3];
  pelbench::Measure(state, kPairTableSize, kW, kH, [&] {
    ContrastPreservingDecolorizationAuxSsePel(w, r.data(), g.data(), b.data(), 96, 96, vRandPxIdx);
    benchmark::DoNotOptimize(w);
  });
}
BENCHMARK(BM_DecolorizationSearch)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
