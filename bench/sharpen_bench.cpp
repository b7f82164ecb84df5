// Unsharp mask, tonal mask and colour difference on a 6000 x 4000 three-plane image, as
// ratios to a plain single-threaded copy of one 6000 x 4000 float plane.
#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "image/PelImage.h"

namespace {

constexpr int kW = 6000, kH = 4000;

// Three planes of values in [0, 1) with a hashed pattern per plane.
PelImage& Colour() {
  static PelImage img = [] {
    PelImage i(kW, kH, 3);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          i.At(p, x, y) =
              float((unsigned(x) * 2654435761u + unsigned(y) * 40503u + unsigned(p) * 977u) % 1000) /
              1000.0f;
    return i;
  }();
  return img;
}

// The same pattern scaled to CIELAB ranges: L* 0..100, a* and b* -50..50.
PelImage& Lab() {
  static PelImage img = [] {
    PelImage i(kW, kH, 3);
    i = Colour();
    PelImage l = i.Plane(0);
    l *= 100.0f;
    for (int p = 1; p < 3; ++p) {
      PelImage c = i.Plane(p);
      c *= 100.0f;
      c -= 50.0f;
    }
    return i;
  }();
  return img;
}

void BM_UsmPS_r2(benchmark::State& state) {
  PelImage& src = Colour();
  PelImage dst(kW, kH, 3);
  dst = src;  // touch every page before timing
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] { dst.UsmPS(src, 100.0f, 2.0f, 0.02f); });
}
BENCHMARK(BM_UsmPS_r2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ApplyTonalMask(benchmark::State& state) {
  PelImage& a = Colour();
  PelImage b(kW, kH, 3), dst(kW, kH, 3);
  b = Lab();  // any other image
  b *= 0.01f;
  dst = a;
  pelbench::Measure(state, double(kW) * kH, kW, kH,
                    [&] { dst.ApplyTonalMask(a, b, 0.8f, 0.4f, 0.6f); });
}
BENCHMARK(BM_ApplyTonalMask)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Delta_E(benchmark::State& state) {
  PelImage& src = Lab();
  PelImage dst(kW, kH, 1);
  dst = src.Plane(0);
  float reference[3] = {50.0f, 10.0f, -20.0f};
  float weights[3] = {1.0f, 1.0f, 1.0f};
  pelbench::Measure(state, double(kW) * kH, kW, kH,
                    [&] { dst.Delta_E(src, reference, weights); });
}
BENCHMARK(BM_Delta_E)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
