// The one place where work is split among threads, and the one rule for how.
//
// The split rule: an index range [0, n) whose items each cost `unitCost` units (about
// one float read or written each) is cut into ranges of equal size (the last one
// shorter), each worth at least MinChunkWork() units (kMinChunkWork), and never more than kMaxRanges of
// them (larger ranges then). The ranges depend on n and unitCost only, never on the thread count, so a
// caller that combines per-range partial results gets the same bits for any thread
// count. Work that makes a single range runs on the calling thread, without waking any
// other.
//
// Sharing: the calling thread and up to omp_get_max_threads() - 1 workers of one
// process-wide pool take the ranges (or, in ParallelFor, the indices) one at a time
// from a shared counter until none is left. A thread that the system holds back (a
// core busy with other work) then takes fewer ranges instead of holding back the whole
// call by its fixed share; with many more ranges than threads the join waits for about
// one range at most. The join waits only for work in progress: a worker that has not
// woken by the time the others have taken everything is not waited for. Workers wait
// for work asleep (no spinning that would take a core from the threads at work, ours
// or the editor's). Which thread runs an index is unspecified: callers make the result
// of an index independent of it.
//
// The thread count is the OpenMP runtime's setting (omp_set_num_threads,
// OMP_NUM_THREADS), so that the host, the tests and the benchmarks control it as
// before; no OpenMP region is started.
//
// A thread the system refuses to start (out of memory or thread resources) is not an
// error: the loop runs on the threads that exist, the calling thread at least.
//
// Every form returns after all its work is done (the join). An exception thrown by the
// body on any thread is caught there, no further index is started, and the first
// exception caught is rethrown on the calling thread after the join. A loop started
// inside another (nested) runs on the thread that reaches it, in order; so does a loop
// started while another thread of the process has the pool.
//
// Work areas (the second pattern): tasks that each need scratch memory run through
// ParallelWorkAreas, which gives every thread taking tasks a work area of its own and
// hands out the tasks in turn from a shared counter. Buffers sized before a call hold
// WorkAreaCount() areas: the processor count, which, unlike the thread count, cannot
// change between the size query and the call.
#pragma once

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__unix__) || defined(__APPLE__)
#include <dlfcn.h>
#endif

namespace pel {

// Below this much work (units as above) another thread is not worth waking.
constexpr long kMinChunkWork = 1L << 15;

namespace detail {
inline std::atomic<long>& ChunkWorkSetting() {
  static std::atomic<long> units{kMinChunkWork};
  return units;
}
}  // namespace detail

// The work of one range under the split rule: kMinChunkWork, unless a test lowered it.
inline long MinChunkWork() { return detail::ChunkWorkSetting().load(std::memory_order_relaxed); }

// For tests only: sets the work of one range (at least 1 unit), so that the small
// images of a test are cut into many ranges and its runs on several threads really
// share them. Set it between calls, never during one.
inline void SetMinChunkWorkForTesting(long units) {
  detail::ChunkWorkSetting().store(std::max(1L, units), std::memory_order_relaxed);
}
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
  const long grain = std::max(1L, (MinChunkWork() + cost - 1) / cost);
  const long cap = std::max(1L, std::min(maxRanges, kMaxRanges));
  const long size = std::max(grain, (n + cap - 1) / cap);
  return {n, size, (n + size - 1) / size};
}

namespace detail {

// The process-wide pool of sleeping workers. One loop at a time has it.
class Pool {
 public:
  static Pool& Instance() {
    static Pool* pool = new Pool;  // never destroyed: workers may outlive static destruction
    return *pool;
  }

  // Whether a loop has the pool: a loop started meanwhile (inside it, or on another
  // thread) runs on its own thread. (No thread-local flag: the pool also lives in the
  // plug-in module, loaded at run time, where thread-local storage is costly to reach
  // and trips up leak checkers.)
  bool Busy() const { return busy_.load(std::memory_order_acquire); }

  // task(i) for i in [0, n) on the calling thread and up to `helpers` workers; false
  // (nothing run) when another loop has the pool.
  template <class Task>
  bool Run(long n, int helpers, Task& task) {
    Job job;
    job.n = n;
    job.call = [](void* t, long i) { (*static_cast<Task*>(t))(i); };
    job.task = &task;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (job_) return false;
      busy_.store(true, std::memory_order_release);
      if (threads_ == 0 && helpers > 0) KeepCodeLoaded();
      while (threads_ < helpers) {
        try {
          std::thread([this] { Work(); }).detach();
        } catch (const std::system_error&) {
          // The system starts no further thread (out of memory or thread resources):
          // the loop runs on the threads there are, with the same results.
          break;
        }
        ++threads_;
      }
      job.wanted = std::min(helpers, threads_);
      job_ = &job;
    }
    for (int k = 0; k < job.wanted; ++k) wake_.notify_one();
    RunIndices(job);
    std::unique_lock<std::mutex> g(lock_);
    // Only the indices in progress are waited for; workers still asleep are not.
    idle_.wait(g, [&] { return job.done.load(std::memory_order_acquire) == n && job.active == 0; });
    job_ = nullptr;
    busy_.store(false, std::memory_order_release);
    return true;
  }

 private:
  struct Job {
    long n = 0;
    std::atomic<long> next{0};
    std::atomic<long> done{0};
    void (*call)(void*, long) = nullptr;
    void* task = nullptr;
    int wanted = 0;  // workers asked for
    int joined = 0;  // workers that came (under lock_)
    int active = 0;  // workers inside RunIndices (under lock_)
  };

  // The workers run code of the module that holds this pool (the plug-in, which a host
  // may unload): once they exist, the module stays loaded until the process ends. (With
  // GCC the pool's static, a unique symbol, already keeps it; other compilers may not.)
  static void KeepCodeLoaded() {
#if defined(__unix__) || defined(__APPLE__)
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&KeepCodeLoaded), &info) && info.dli_fname)
      dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
  }

  static void RunIndices(Job& job) {
    for (long i = job.next.fetch_add(1, std::memory_order_relaxed); i < job.n;
         i = job.next.fetch_add(1, std::memory_order_relaxed)) {
      job.call(job.task, i);
      job.done.fetch_add(1, std::memory_order_release);
    }
  }

  void Work() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      wake_.wait(g, [&] {
        return job_ && job_->joined < job_->wanted &&
               job_->next.load(std::memory_order_relaxed) < job_->n;
      });
      Job& job = *job_;
      ++job.joined;
      ++job.active;
      g.unlock();
      RunIndices(job);
      g.lock();
      if (--job.active == 0) idle_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, idle_;
  Job* job_ = nullptr;
  std::atomic<bool> busy_{false};
  int threads_ = 0;
};

}  // namespace detail

// The threads a parallel loop started here would run on (1 inside a loop).
inline int ParallelWorkers() {
  if (detail::Pool::Instance().Busy()) return 1;
  return std::max(1, omp_get_max_threads());
}

// body(i) for every i in [0, n): each index is a task worth a thread of its own (a
// band, a range of the split rule). Indices are taken one at a time by the threads;
// on one thread they run in increasing order.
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
  auto task = [&](long i) {
    // After a failure no further index starts.
    if (failed.load(std::memory_order_relaxed)) return;
    try {
      body(i);
    } catch (...) {
      std::lock_guard<std::mutex> g(failureLock);
      if (!failure) failure = std::current_exception();
      failed.store(true, std::memory_order_relaxed);
    }
  };
  if (!detail::Pool::Instance().Run(n, int(team - 1), task)) {
    for (long i = 0; i < n; ++i) task(i);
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

// The work areas a buffer sized ahead of a call must hold: one per processor (at most
// kMaxRanges), whatever the thread count when the call comes.
inline int WorkAreaCount() { return std::clamp(omp_get_num_procs(), 1, int(kMaxRanges)); }

// Tasks [0, tasks) over `areas` work areas (at most ParallelWorkers() of them are used
// at once): body(area, next) runs once per area in use, on its own thread, and takes
// tasks with next(), which returns the next task not yet taken by any area, or -1 when
// none is left:
//
//   ParallelWorkAreas(areas, tasks, [&](long area, auto& next) {
//     Scratch* s = scratch + area;        // set up the area once
//     for (long t; (t = next()) >= 0;) Run(t, s);
//   });
//
// Which area runs a task is unspecified (a thread the system holds back takes fewer):
// a task's result must not depend on it. One area runs on the calling thread. An
// exception stops the loop as in ParallelFor (next() then hands out no further task, so
// the other areas finish the task they hold and return) and is rethrown after the join.
template <class Body>
void ParallelWorkAreas(long areas, long tasks, Body&& body) {
  if (tasks <= 0) return;
  std::atomic<long> counter{0};
  std::atomic<bool> failed{false};
  auto next = [&counter, &failed, tasks]() -> long {
    if (failed.load(std::memory_order_relaxed)) return -1;
    const long t = counter.fetch_add(1, std::memory_order_relaxed);
    return t < tasks ? t : -1;
  };
  const long used = std::max(1L, std::min({areas, tasks, long(ParallelWorkers())}));
  if (used == 1) {
    body(0L, next);
    return;
  }
  ParallelFor(used, [&](long area) {
    try {
      body(area, next);
    } catch (...) {
      failed.store(true, std::memory_order_relaxed);
      throw;
    }
  });
}

}  // namespace pel
