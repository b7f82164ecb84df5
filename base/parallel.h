// The one place where work is split among threads, and the one rule for how.
//
// The split rule: an index range [0, n) whose items each cost `unitCost` units (about
// one float read or written each) is cut into ranges of equal size (the last one
// shorter), each worth at least kMinChunkWork units, and never more than kMaxRanges of
// them (larger ranges then). The ranges depend on n and unitCost only, never on the thread count, so a
// caller that combines per-range partial results gets the same bits for any thread
// count. Work that makes a single range runs on the calling thread, without waking any
// other.
//
// Sharing: the threads of the runtime's default team take the ranges (or, in
// ParallelFor, the indices) one at a time from a shared counter until none is left.
// A thread that the system holds back (a core busy with other work) then takes fewer
// ranges instead of holding back the whole call by its fixed share; with many more
// ranges than threads the join waits for at most about one range. Which thread runs an
// index is unspecified: callers make the result of an index independent of it.
//
// Every form returns after all its work is done (the join). An exception thrown by the
// body on any thread is caught there (no exception may leave an OpenMP region), no
// further index is started, and the first exception caught is rethrown on the calling
// thread after the join. Inside another parallel loop (nested) the runtime's limit on
// active levels applies; without further threads the calling thread runs everything in
// order.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace pel {

// Below this much work (units as above) another thread is not worth waking.
constexpr long kMinChunkWork = 1L << 15;
// Enough ranges that each of 8 threads takes several (a held-back thread costs about
// one range, not an eighth of the work), few enough that taking one costs nothing.
constexpr long kMaxRanges = 64;

// How [0, n) is cut: `count` ranges of `size` items, range c = [Begin(c), End(c)).
struct RangeSplit {
  long n, size, count;
  long Begin(long c) const { return c * size; }
  long End(long c) const { return std::min(n, (c + 1) * size); }
};

// The split rule for n items of unitCost units each. maxRanges lowers the cap for
// callers that hold one scratch area per range (at least 1).
inline RangeSplit SplitRange(long n, long unitCost, long maxRanges = kMaxRanges) {
  if (n <= 0) return {0, 1, 0};
  const long cost = std::max(1L, unitCost);
  const long grain = std::max(1L, (kMinChunkWork + cost - 1) / cost);
  const long cap = std::max(1L, std::min(maxRanges, kMaxRanges));
  const long size = std::max(grain, (n + cap - 1) / cap);
  return {n, size, (n + size - 1) / size};
}

// The threads a parallel loop started here would run on (1 inside a nested loop that
// the runtime keeps on its thread).
inline int ParallelWorkers() {
  if (omp_get_level() >= omp_get_max_active_levels()) return 1;
  return std::max(1, omp_get_max_threads());
}

// body(i) for every i in [0, n): each index is a task worth a thread of its own (a
// band, a range of the split rule). Indices are taken one at a time by the team's
// threads; on one thread they run in increasing order.
template <class Body>
void ParallelFor(long n, Body&& body) {
  if (n <= 0) return;
  const long team = std::min<long>(n, ParallelWorkers());
  if (team <= 1) {
    for (long i = 0; i < n; ++i) body(i);
    return;
  }
  std::exception_ptr failure;
  std::mutex failureLock;
  std::atomic<bool> failed{false};
  std::atomic<long> next{0};
#pragma omp parallel num_threads(int(team))
  {
    for (long i = next.fetch_add(1, std::memory_order_relaxed); i < n;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      // After a failure no further index starts.
      if (failed.load(std::memory_order_relaxed)) break;
      try {
        body(i);
      } catch (...) {
        std::lock_guard<std::mutex> g(failureLock);
        if (!failure) failure = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// body(begin, end) on the ranges of the split rule for n items of unitCost units each
// (e.g. a row's width times the planes it reads and writes). On one thread, or when the
// work makes one range, body(0, n) runs once on the calling thread. body must give the
// same result for an item whatever range it falls in, so the bits do not depend on the
// split.
template <class Body>
void ParallelRange(long n, long unitCost, Body&& body) {
  if (n <= 0) return;
  const RangeSplit s = SplitRange(n, unitCost);
  if (s.count <= 1 || ParallelWorkers() <= 1) {
    body(0L, n);
    return;
  }
  ParallelFor(s.count, [&](long c) { body(s.Begin(c), s.End(c)); });
}

}  // namespace pel
