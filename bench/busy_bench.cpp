// The effect and the plug-in's start call on a machine with other work running: the
// benchmark starts spinning threads of its own for the runs marked "busy2" (two cores
// kept busy). Compare each busy run with its quiet twin measured in the same run:
// - style 1 defaults on 6000 x 4000 (ratio to a single-threaded copy of one plane);
// - the whole start call through the plug-in module on a 64 x 48 8-bit RGB image, on
//   one thread and on eight.
#include <omp.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "bench_effect.h"
#include "host/PelHost.h"

namespace {

// Threads that spin until destroyed: the other work of a busy machine.
class Spinners {
 public:
  explicit Spinners(int n) {
    for (int i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        volatile unsigned long sink = 0;
        while (!stop_.load(std::memory_order_relaxed)) sink = sink + 1;
      });
  }
  ~Spinners() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

constexpr int kW = 6000, kH = 4000;

// Style 1 with the parameter block's defaults; state.range(0) spinning threads.
void BM_Style1Defaults(benchmark::State& state) {
  const PelImage& source = pelbench::EffectSource();
  omp_set_num_threads(8);
  PelImage work(kW, kH, 3);
  OrvaneBWWrapperParams p = pelbench::WrapperParams(&work, pelbench::DefaultBlock());
  pelbench::CopySeconds(kW, kH);  // the copy is timed before any spinner starts
  Spinners busy(int(state.range(0)));
  pelbench::Measure(
      state, double(kW) * kH, kW, kH, [&] { work = source; }, [&] { OrvaneBWWrapper(p); });
}

// The start call (selector 3) on a 64 x 48 8-bit RGB document with the default
// parameters; state.range(0) threads, state.range(1) spinning threads.
void BM_StartCall64x48(benchmark::State& state) {
  omp_set_num_threads(int(state.range(0)));
  pelhost::Document doc(64, 48, 3, 8);
  std::mt19937 gen(3);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      for (int c = 0; c < 3; ++c) *doc.Sample(x, y, c) = std::uint8_t(gen());
  pelhost::Host host(PEL_PLUGIN_MODULE);
  host.SetDocument(doc);
  host.Call(filterSelectorPrepare);
  pelbench::CopySeconds(kW, kH);
  Spinners busy(int(state.range(1)));
  pelbench::Measure(
      state, 64.0 * 48, kW, kH, [&] { host.document() = doc; },
      [&] { benchmark::DoNotOptimize(host.Call(filterSelectorStart)); });
  omp_set_num_threads(8);
}

BENCHMARK(BM_Style1Defaults)->ArgName("busy")->Arg(0)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartCall64x48)
    ->ArgNames({"threads", "busy"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 2})
    ->Args({8, 2})
    ->UseManualTime()
    ->MinTime(0.5)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
