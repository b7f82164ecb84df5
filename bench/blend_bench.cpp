// The recursive Gaussian, the all-plane overlay and the older local automatic levels
// on 6000 x 4000 planes.
#include <benchmark/benchmark.h>

#include <random>

#include "bench_common.h"
#include "image/PelImage.h"

namespace {

// 6000 x 4000 is 24,000,000 pixels, 96 MB per float plane, far beyond kStreamPixels.
constexpr int kW = 6000, kH = 4000;

void Fill(PelImage& p, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int c = 0; c < p.nPlanes; ++c)
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) p.At(c, x, y) = u(rng);
}

// Three inputs, each filled once on first use with its own seed (1, 2, 3). A request for one plane
// returns the single-plane input whatever the seed. For three planes, seed 0 picks one image and
// any other seed picks the second, so BM_OverlayBlend's a and b differ.
const PelImage& Source(int planes, unsigned seed) {
  static PelImage one = [] {
    PelImage p(kW, kH, 1);
    Fill(p, 1);
    return p;
  }();
  static PelImage threeA = [] {
    PelImage p(kW, kH, 3);
    Fill(p, 2);
    return p;
  }();
  static PelImage threeB = [] {
    PelImage p(kW, kH, 3);
    Fill(p, 3);
    return p;
  }();
  if (planes == 1) return one;
  return seed == 0 ? threeA : threeB;
}

void BM_GaussianIir(benchmark::State& state) {
  const double sigma = double(state.range(0));
  const PelImage& src = Source(1, 0);
  PelImage dst(kW, kH, 1);
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] { dst.Gaussian_IIR_Blur(src, sigma); });
}

void BM_OverlayBlend(benchmark::State& state) {
  const PelImage& a = Source(3, 0);
  const PelImage& b = Source(3, 1);
  PelImage dst(kW, kH, 3);
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] { dst.OverlayBlend(a, b); });
}

void BM_LocalAutoLevelsOld(benchmark::State& state) {
  const int r = int(state.range(0));
  const PelImage& src = Source(1, 0);
  // The output is smaller by 2r + 8 in each direction, so r = 10 gives 5972 x 3972; the pixel
  // count passed to Measure stays the full input's.
  PelImage dst(kW - 2 * r - 8, kH - 2 * r - 8, 1);
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] { dst.LocalAutoLevelsOld(src, r, true); });
}

// Each Arg becomes state.range(0), the sigma.
BENCHMARK(BM_GaussianIir)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayBlend)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalAutoLevelsOld)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
