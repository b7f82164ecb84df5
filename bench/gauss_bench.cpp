// Gaussian blur on a 6000 x 4000 float plane, as a ratio to a plain copy of the plane.
#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "platform/ipp_gauss.h"

namespace {

// 6000 x 4000 is both the blurred plane and the size the copy ratio is measured against.
constexpr int kW = 6000, kH = 4000;

// Two float planes from ippiMalloc_32f_C1 of the same width; step receives the row stride in bytes
// and serves both planes, as source and destination step of the blur.
struct PlanePair {
  int step = 0;
  Ipp32f* src = nullptr;
  Ipp32f* dst = nullptr;
  PlanePair() {
    src = ippiMalloc_32f_C1(kW, kH, &step);
    dst = ippiMalloc_32f_C1(kW, kH, &step);
    // Runs over step / 4 floats per row for kH rows, so the row padding is filled too; src gets (i
    // * 2654435761u) % 1000 / 1000, a value in [0, 0.999].
    for (long i = 0; i < long(step / 4) * kH; ++i) {
      src[i] = float((i * 2654435761u) % 1000) / 1000.0f;
      dst[i] = 0.0f;
    }
  }
  ~PlanePair() {
    ippiFree(src);
    ippiFree(dst);
  }
};

void BM_GaussPrimitive_k29(benchmark::State& state) {
  // Static, so the planes are allocated and filled once, on the first run and outside timing, and
  // shared by every later run.
  static PlanePair p;
  const IppiSize roi{kW, kH};
  // The buffer-size query, both allocations and the spec set-up sit inside the timed body, so each
  // run pays for them as well as for the 29-tap, sigma 3.5 blur.
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] {
    int specSize, bufSize;
    ippiFilterGaussianGetBufferSize(roi, 29, ipp32f, 1, &specSize, &bufSize);
    auto* spec = static_cast<IppFilterGaussianSpec*>(ippMalloc(specSize));
    auto* buf = static_cast<Ipp8u*>(ippMalloc(bufSize));
    ippiFilterGaussianInit(roi, 29, 3.5f, ippBorderRepl, ipp32f, 1, spec, buf);
    ippiFilterGaussianBorder_32f_C1R(p.src, p.step, p.dst, p.step, roi, 0, spec, buf);
    ippFree(spec);
    ippFree(buf);
  });
}
BENCHMARK(BM_GaussPrimitive_k29)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
