// The one place where work is split among OpenMP threads.
//
// ParallelFor(n, body) calls body(i) for i in [0, n) with a static schedule on the
// runtime's default team (each thread gets one contiguous block of indices). When the
// runtime runs the loop on the calling thread alone, the same calls happen in order.
// The call returns after every thread has finished. An exception thrown by body on
// any thread is caught there (no exception may leave an OpenMP region), the remaining
// iterations of that thread are skipped, and the first exception caught is rethrown
// on the calling thread after the join.
//
// Callers must make body(i) independent of which thread runs it so that results are
// the same bits for any thread count.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace pel {

template <class Body>
void ParallelFor(long n, Body&& body) {
  if (n <= 0) return;
  std::exception_ptr failure;
  std::mutex failureLock;
  std::atomic<bool> failed{false};
#pragma omp parallel for schedule(static)
  for (long i = 0; i < n; ++i) {
    // After a failure the other threads skip their remaining iterations.
    if (failed.load(std::memory_order_relaxed)) continue;
    try {
      body(i);
    } catch (...) {
      std::lock_guard<std::mutex> g(failureLock);
      if (!failure) failure = std::current_exception();
      failed.store(true, std::memory_order_relaxed);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// The split rule: work below this many units (about one float read or written each)
// is not worth waking another thread for.
constexpr long kMinChunkWork = 1L << 15;

// ParallelRange(n, unitCost, body) calls body(begin, end) on disjoint ranges that
// cover [0, n) in order of begin within each thread, each range holding at least
// kMinChunkWork / unitCost items (unitCost: the work of one item, e.g. a row's width
// times the planes it touches). Work that makes only one range runs on the calling
// thread. Exceptions as in ParallelFor. body must give the same result for an item
// whatever range it falls in, so the bits do not depend on the split.
template <class Body>
void ParallelRange(long n, long unitCost, Body&& body) {
  if (n <= 0) return;
  const long grain = std::max(1L, kMinChunkWork / std::max(1L, unitCost));
  const long chunks = (n + grain - 1) / grain;
  if (chunks <= 1) {
    body(0L, n);
    return;
  }
  ParallelFor(chunks, [&](long c) { body(c * grain, std::min(n, (c + 1) * grain)); });
}

}  // namespace pel
