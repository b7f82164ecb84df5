// The composite row kernels and the band tiler on a 6000 x 4000 float plane (all threads).
// Besides the ratio to a single-threaded copy of one plane, each kernel reports that
// ratio per plane it reads or writes (per_plane).
#include <cstring>

#include "bench_common.h"
#include "bench_images.h"
#include "effect/DoMP.h"
#include "image/PelImage.h"
#include "image/PelKernels.h"

namespace {

constexpr int kW = 6000, kH = 4000;

// Five source planes with values spread over [0, 1], touched once before timing.
PelImage& Sources() {
  static PelImage im = pelbench::PatternPlanes(kW, kH, 5);
  return im;
}

template <class Body>
void Run(benchmark::State& st, int planesTouched, Body&& body) {
  pelbench::Measure(st, double(kW) * kH, kW, kH, body);
  st.counters["per_plane"] = st.counters["ratio_to_copy"].value / planesTouched;
}

float* P(int i) { return Sources().planes[i]; }
int Stride() { return Sources().steps[0] / 4; }

PelImage& Dst() {
  static PelImage d = [] {
    PelImage im(kW, kH, 1);
    for (int y = 0; y < kH; ++y) std::memset(&im.At(0, 0, y), 0, sizeof(float) * kW);
    return im;
  }();
  return d;
}

void BM_TonalMask(benchmark::State& st) {
  float* d = Dst().planes[0];
  Run(st, 3, [&] { ApplyTonalMaskPel(d, P(0), P(1), kH, kW, Stride(), 0.8f, 0.3f, 0.1f); });
}
void BM_UnsharpMask(benchmark::State& st) {
  float* d = Dst().planes[0];
  Run(st, 3, [&] { ApplyUnsharpMaskPel(d, P(0), P(1), kH, kW, Stride(), 1.5f); });
}
void BM_UnsharpMaskPhotoshop(benchmark::State& st) {
  float* d = Dst().planes[0];
  Run(st, 3, [&] { ApplyUnsharpMaskPhotoshopPel(d, P(0), P(1), kH, kW, Stride(), 1.5f, 0.02f); });
}
void BM_LinearBurn(benchmark::State& st) {
  float* d = Dst().planes[0];
  Run(st, 3, [&] { BlendModeLinearBurnPel(d, P(0), P(1), kH, kW, Stride()); });
}
void BM_LinearDodge(benchmark::State& st) {
  float* d = Dst().planes[0];
  Run(st, 3, [&] { BlendModeLinearDodgePel(d, P(0), P(1), kH, kW, Stride()); });
}
void BM_ExtractY(benchmark::State& st) {
  float* d = Dst().planes[0];
  Run(st, 4, [&] { ExtractYChannelPel(d, P(0), P(1), P(2), kH, kW, Stride()); });
}
// R, G, B read and written, Y0 and Y1 read; k = 0 keeps the planes' values from run to run.
void BM_SetYOutput(benchmark::State& st) {
  Run(st, 5, [&] { SetYChannelOutputPel(P(0), P(1), P(2), P(3), P(4), kH, kW, Stride(), 0.0f); });
}

void CopyStrip(PelImage& in, PelImage& out, void*) { out = in; }

void BM_DoMPCopy(benchmark::State& st) {
  PelImage in(kW, kH, 1);
  in = Sources().Plane(0);
  PelImage& out = Dst();
  pelbench::Measure(st, double(kW) * kH, kW, kH, [&] { DoMP(in, out, CopyStrip, nullptr); });
}

}  // namespace

BENCHMARK(BM_TonalMask)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnsharpMask)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnsharpMaskPhotoshop)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearBurn)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearDodge)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractY)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetYOutput)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoMPCopy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
