// Shared benchmark helpers. Every benchmark reports megapixels per second and its time
// as a ratio to a plain single-threaded copy (memcpy) of one width x height float
// plane, measured in the same run, so that results from a noisy shared machine can be
// compared as ratios. Run with --benchmark_repetitions=N and read the medians.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace pelbench {

// Median seconds of a single-threaded memcpy of w*h floats (measured once per size).
inline double CopySeconds(int w, int h) {
  static std::map<std::pair<int, int>, double> cache;
  auto key = std::make_pair(w, h);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const size_t n = size_t(w) * h;
  std::vector<float> a(n, 1.0f), b(n, 0.0f);
  std::vector<double> times;
  for (int rep = 0; rep < 15; ++rep) {
    auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), n * sizeof(float));
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  double s = times[times.size() / 2];
  cache[key] = s;
  return s;
}

// Times `body` once per iteration and sets the MP/s and ratio-to-copy counters, with
// `pixels` the pixels processed per iteration and (w, h) the plane the copy uses.
// `prepare` runs before each iteration, outside the timing.
template <class Prepare, class Body>
void Measure(benchmark::State& state, double pixels, int w, int h, Prepare&& prepare,
             Body&& body) {
  const double copy = CopySeconds(w, h);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    body();
    benchmark::ClobberMemory();
    auto t1 = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(s);
    total += s;
  }
  const double per = total / double(state.iterations());
  state.counters["MP/s"] = pixels / per / 1e6;
  state.counters["ratio_to_copy"] = per / copy;
  state.counters["copy_ms"] = copy * 1e3;
}

template <class Body>
void Measure(benchmark::State& state, double pixels, int w, int h, Body&& body) {
  Measure(state, pixels, w, h, [] {}, body);
}

}  // namespace pelbench
