// Bilinear resize of one float plane, 6000 x 4000 <-> 3000 x 2000, on 8 threads.
// Ratios are to a single-threaded copy of one 6000 x 4000 plane.
#include <omp.h>

#include "bench_common.h"
#include "platform/ipp_resize.h"

namespace {

struct PlaneBuf {
  Ipp32f* p;
  int step;
  IppiSize size;
  PlaneBuf(IppiSize s) : p(ippiMalloc_32f_C1(s.width, s.height, &step)), size(s) {
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        p[long(y) * (step / 4) + x] = float((x * 7 + y * 13) % 251) / 250.0f;
  }
  ~PlaneBuf() { ippiFree(p); }
};

void ResizePlane(benchmark::State& state, IppiSize from, IppiSize to) {
  omp_set_num_threads(8);
  PlaneBuf src(from), dst(to);
  pelbench::Measure(state, double(to.width) * to.height, 6000, 4000, [&] {
    int specSize = 0, initSize = 0, bufSize = 0;
    ippiResizeGetSize_32f(from, to, ippLinear, 0, &specSize, &initSize);
    Ipp8u* spec = ippsMalloc_8u(specSize);
    auto* s = reinterpret_cast<IppiResizeSpec_32f*>(spec);
    ippiResizeLinearInit_32f(from, to, s);
    ippiResizeGetBufferSize_8u(s, to, 1, &bufSize);
    Ipp8u* buffer = ippsMalloc_8u(bufSize);
    ippiResizeLinear_32f_C1R(src.p, src.step, dst.p, dst.step, {0, 0}, to, ippBorderRepl, nullptr,
                             s, buffer);
    ippsFree(buffer);
    ippsFree(spec);
  });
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
