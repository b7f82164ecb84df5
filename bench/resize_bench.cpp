// Bilinear resize of a one-plane image, 6000 x 4000 <-> 3000 x 2000, on 8 threads.
// Ratios are to a single-threaded copy of one 6000 x 4000 plane.
#include <omp.h>

#include "bench_common.h"
#include "image/PelImage.h"

namespace {

// One-plane PelImage resize into an existing destination (the set-up block and the
// work buffer are obtained per call, as in use).
void ResizePlane(benchmark::State& state, IppiSize from, IppiSize to) {
  omp_set_num_threads(8);
  PelImage src(from, 1), dst(to, 1);
  for (int y = 0; y < from.height; ++y)
    for (int x = 0; x < from.width; ++x)
      src.At(0, x, y) = float((x * 7 + y * 13) % 251) / 250.0f;
  pelbench::Measure(state, double(to.width) * to.height, 6000, 4000,
                    [&] { dst.Resize(src, to); });
}

void BM_Resize_6000x4000_to_3000x2000(benchmark::State& state) {
  ResizePlane(state, {6000, 4000}, {3000, 2000});
}
void BM_Resize_3000x2000_to_6000x4000(benchmark::State& state) {
  ResizePlane(state, {3000, 2000}, {6000, 4000});
}

BENCHMARK(BM_Resize_6000x4000_to_3000x2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize_3000x2000_to_6000x4000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
