// Arithmetic, math, copy, border and transpose: primitives and the PelImage operators
// on one 2048 x 2048 plane, as ratios to a plain copy of that plane.
#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "image/PelImage.h"
#include "platform/ipp/ipp_arith.h"

namespace {

// 2048 x 2048 is 1 << 22 pixels, exactly kStreamPixels of base/streaming.h, so each plane here is
// at the size from which row writers use streaming stores; one float plane is 16 MiB.
constexpr int kW = 2048, kH = 2048;

PelImage& Source() {
  // Built once, on first use: the values 0.25 + ((7x + 13y) mod 1000) / 1000 lie in [0.25, 1.249],
  // so square root, logarithm and division by this plane stay finite; x = 1, y = 2 gives 0.283.
  static PelImage img = [] {
    PelImage i(kW, kH, 1);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) i.At(0, x, y) = 0.25f + float((x * 7 + y * 13) % 1000) * 1e-3f;
    return i;
  }();
  return img;
}

template <class Body>
void Run(benchmark::State& state, Body&& body) {
  pelbench::Measure(state, double(kW) * kH, kW, kH, body);
}

void BM_AddC_InPlace(benchmark::State& st) {
  PelImage d(kW, kH, 1);
  d = Source();
  Run(st, [&] { d += 0.001f; });
}
void BM_DivC(benchmark::State& st) {
  PelImage d(kW, kH, 1);
  Run(st, [&] { d = Source() / 255.0f; });
}
void BM_Sub(benchmark::State& st) {
  PelImage b(kW, kH, 1), d(kW, kH, 1);
  b = Source();
  Run(st, [&] { d = Source() - b; });
}
void BM_Div_InPlace(benchmark::State& st) {
  PelImage d(kW, kH, 1);
  d = Source();
  Run(st, [&] { d /= Source(); });
}
void BM_Sqrt(benchmark::State& st) {
  PelImage d(kW, kH, 1);
  Run(st, [&] { d.Sqrt(Source()); });
}
// Exp then Log in each iteration brings d back to about its starting values, so repeated
// iterations do not push it toward overflow.
void BM_Exp(benchmark::State& st) {
  PelImage d(kW, kH, 1);
  d = Source();
  Run(st, [&] { d.Exp(); d.Log(); });
}
void BM_Copy(benchmark::State& st) {
  PelImage d(kW, kH, 1);
  Run(st, [&] { d = Source(); });
}
void BM_Transpose(benchmark::State& st) {
  // d has the transposed shape, kH x kW.
  PelImage d(kH, kW, 1);
  Run(st, [&] { d.Transpose(Source()); });
}
void BM_PadInPlace(benchmark::State& st) {
  PelImage d(kW, kH, 1);
  d = Source();
  Run(st, [&] { d.Pad(32); });
}
void BM_PadFromSource(benchmark::State& st) {
  // Padding by 32 on each side makes the destination 64 larger in both sizes: 2112 x 2112.
  PelImage d(kW + 64, kH + 64, 1);
  Run(st, [&] { d.Pad(Source(), 32); });
}

}  // namespace

BENCHMARK(BM_AddC_InPlace)->UseManualTime();
BENCHMARK(BM_DivC)->UseManualTime();
BENCHMARK(BM_Sub)->UseManualTime();
BENCHMARK(BM_Div_InPlace)->UseManualTime();
BENCHMARK(BM_Sqrt)->UseManualTime();
BENCHMARK(BM_Exp)->UseManualTime();
BENCHMARK(BM_Copy)->UseManualTime();
BENCHMARK(BM_Transpose)->UseManualTime();
BENCHMARK(BM_PadInPlace)->UseManualTime();
BENCHMARK(BM_PadFromSource)->UseManualTime();
BENCHMARK_MAIN();
