// The black-and-white effect: whole styles on a 6000 x 4000 image and the decolourisation
// search alone, as ratios to a single-threaded copy of one 6000 x 4000 float plane.
#include <random>
#include <vector>

#include "bench_common.h"
#include "bench_effect.h"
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

// The input is restored from a pristine copy before each run, outside the timing.
// With freshPlanes, the planes the effect released are also handed back to the
// system between runs, as the plug-in does after every call: each run then obtains
// fresh pages, as a run in a new process does.
void RunEffect(benchmark::State& state, const FilterParams& block, bool freshPlanes = false) {
  const PelImage& source = pelbench::EffectSource();
  PelImage work(kW, kH, 3);
  OrvaneBWWrapperParams p = pelbench::WrapperParams(&work, block);
  pelbench::Measure(
      state, double(kW) * kH, kW, kH,
      [&] {
        work = source;
        if (freshPlanes) ippReleaseCachedMemory();
      },
      [&] { OrvaneBWWrapper(p); });
}

void BM_Style1Defaults(benchmark::State& state) { RunEffect(state, pelbench::DefaultBlock()); }
void BM_Style1DefaultsFreshPlanes(benchmark::State& state) {
  RunEffect(state, pelbench::DefaultBlock(), true);
}
void BM_Style1Decolorization(benchmark::State& state) {
  FilterParams block = pelbench::DefaultBlock();
  block.bwFilter = 7;
  block.gamma = 1.2;
  block.boRadius = 100.0;
  RunEffect(state, block);
}
void BM_Style2Filter2(benchmark::State& state) {
  FilterParams block = pelbench::DefaultBlock();
  block.operation = 2;
  block.bwFilter = 2;
  RunEffect(state, block);
}
BENCHMARK(BM_Style1Defaults)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Style1DefaultsFreshPlanes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Style1Decolorization)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Style2Filter2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
