#include "base/parallel.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/pel_test.h"

namespace {

struct Marker {
  int value;
};

TEST(ParallelFor, VisitsEveryIndexOnceAndInOrderOnOneThread) {
  peltest::ForThreadCounts({1, 3, 8}, [](int threads) {
    const long n = 1001;
    std::vector<int> seen(n, 0);
    std::vector<long> order;
    std::mutex lock;
    pel::ParallelFor(n, [&](long i) {
      std::lock_guard<std::mutex> g(lock);
      seen[i] += 1;
      order.push_back(i);
    });
    for (long i = 0; i < n; ++i) ASSERT_EQ(seen[i], 1) << i << ", " << threads << " threads";
    if (threads == 1) {
      EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
  });
}

// A thread held back on one index does not keep the others' share: the rest of the
// indices go to the threads that are free.
TEST(ParallelFor, AHeldBackThreadTakesNoFurtherIndices) {
  peltest::ForThreadCounts({8}, [](int) {
    const long n = 64;
    std::vector<std::thread::id> owner(n);
    pel::ParallelFor(n, [&](long i) {
      owner[i] = std::this_thread::get_id();
      std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 400 : 2));
    });
    EXPECT_EQ(std::count(owner.begin(), owner.end(), owner[0]), 1);
  });
}

// The ranges are those of the split rule whatever the thread count: disjoint, in
// order, covering [0, n), each worth at least kMinChunkWork units but the last, at most
// kMaxRanges of them.
TEST(ParallelRange, RangesFollowTheSplitRuleForAnyThreadCount) {
  struct Case {
    long n, unitCost;
  } cases[] = {{4000, 6000}, {4000, 1}, {1000000, 1}, {7, 100000}, {1, 1}, {100, 3000}};
  for (const Case& c : cases) {
    std::vector<std::vector<std::pair<long, long>>> seen;
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      pel::SetMinChunkWorkForTesting(pel::kMinChunkWork);  // the rule as it runs in use
      std::vector<std::pair<long, long>> ranges;
      std::mutex lock;
      const pel::RangeSplit split = pel::SplitRange(c.n, c.unitCost);
      pel::ParallelRange(c.n, c.unitCost, [&](long b, long e) {
        std::lock_guard<std::mutex> g(lock);
        ranges.emplace_back(b, e);
      });
      std::sort(ranges.begin(), ranges.end());
      if (threads == 1) {
        // One thread: one call over everything.
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(ranges[0], std::make_pair(0L, c.n));
        return;
      }
      ASSERT_EQ(long(ranges.size()), split.count) << c.n << " x " << c.unitCost;
      EXPECT_LE(split.count, pel::kMaxRanges);
      long at = 0;
      for (std::size_t k = 0; k < ranges.size(); ++k) {
        EXPECT_EQ(ranges[k].first, at);
        EXPECT_EQ(ranges[k], std::make_pair(split.Begin(long(k)), split.End(long(k))));
        if (k + 1 < ranges.size()) {
          EXPECT_GE((ranges[k].second - ranges[k].first) * c.unitCost, pel::kMinChunkWork);
        }
        at = ranges[k].second;
      }
      EXPECT_EQ(at, c.n);
    });
  }
}

TEST(ParallelRange, SmallWorkRunsOnTheCallingThreadAlone) {
  peltest::ForThreadCounts({8}, [](int) {
    pel::SetMinChunkWorkForTesting(pel::kMinChunkWork);  // the rule as it runs in use
    int calls = 0;
    bool inParallel = true;
    const std::thread::id caller = std::this_thread::get_id();
    // 48 rows of 64 pixels, four planes each: below one range's worth.
    pel::ParallelRange(48, 4 * 64, [&](long b, long e) {
      ++calls;
      inParallel = std::this_thread::get_id() != caller;
      EXPECT_EQ(b, 0);
      EXPECT_EQ(e, 48);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(inParallel);
  });
}

TEST(ParallelRange, ExceptionReachesTheCaller) {
  peltest::ForThreadCounts({1, 8}, [](int threads) {
    EXPECT_THROW(pel::ParallelRange(1L << 20, 1,
                                    [](long b, long e) {
                                      if (b <= 777777 && 777777 < e) throw Marker{1};
                                    }),
                 Marker)
        << threads << " threads";
  });
}

// With several threads the test helper lowers the range's work, so that the small images
// of the tests are really shared among threads; the rule is otherwise the same.
TEST(ParallelRange, TestRunsOnSeveralThreadsCutSmallImagesIntoRanges) {
  peltest::ForThreadCounts({1, 8}, [](int threads) {
    std::atomic<int> calls{0};
    pel::ParallelRange(48, 4 * 64, [&](long, long) { calls.fetch_add(1); });
    if (threads == 1) {
      EXPECT_EQ(calls.load(), 1);
    } else {
      EXPECT_EQ(calls.load(), pel::SplitRange(48, 4 * 64).count);
      EXPECT_GT(calls.load(), 8);
    }
  });
}

TEST(ParallelFor, NothingRunsForEmptyRanges) {
  int calls = 0;
  pel::ParallelFor(0, [&](long) { ++calls; });
  pel::ParallelFor(-5, [&](long) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(ParallelFor, ExceptionOnAWorkerReachesTheCallerAfterTheJoin) {
  peltest::ForThreadCounts({1, 8}, [](int threads) {
    std::atomic<int> finished{0};
    bool caught = false;
    try {
      pel::ParallelFor(800, [&](long i) {
        if (i == 777) throw Marker{int(i)};
        finished.fetch_add(1);
      });
    } catch (const Marker& m) {
      caught = true;
      EXPECT_EQ(m.value, 777);
    }
    EXPECT_TRUE(caught) << threads << " threads";
    EXPECT_LT(finished.load(), 800);
  });
}

TEST(ParallelFor, OnlyOneOfSeveralExceptionsIsRethrown) {
  omp_set_num_threads(8);
  EXPECT_THROW(pel::ParallelFor(64, [](long i) {
                 if (i % 8 == 0) throw std::runtime_error("band failed");
               }),
               std::runtime_error);
}

// Work areas: every task runs exactly once, on at most `areas` areas (and no more than
// the threads), each area on one thread at a time; one thread runs the tasks in order
// on area 0.
TEST(ParallelWorkAreas, EveryTaskOnceAndNoAreaSharedAtOneTime) {
  struct Case {
    long areas, tasks;
  } cases[] = {{8, 1000}, {3, 1000}, {16, 5}, {1, 100}, {8, 0}, {4, 1}};
  for (const Case& c : cases) {
    peltest::ForThreadCounts({1, 3, 8}, [&](int threads) {
      std::vector<std::atomic<int>> runs(std::size_t(c.tasks));
      std::vector<std::atomic<int>> inUse(64), entered(64);
      std::vector<long> order;
      std::mutex lock;
      std::atomic<bool> shared{false}, outOfRange{false};
      pel::ParallelWorkAreas(c.areas, c.tasks, [&](long area, auto& next) {
        if (area < 0 || area >= c.areas) {
          outOfRange = true;
          return;
        }
        entered[area].fetch_add(1);
        for (long t; (t = next()) >= 0;) {
          if (inUse[area].exchange(1) != 0) shared = true;
          runs[std::size_t(t)].fetch_add(1);
          {
            std::lock_guard<std::mutex> g(lock);
            order.push_back(t);
          }
          std::this_thread::yield();
          inUse[area].store(0);
        }
      });
      const std::string what = std::to_string(c.areas) + " areas, " + std::to_string(c.tasks) +
                                " tasks, " + std::to_string(threads) + " threads";
      EXPECT_FALSE(outOfRange) << what;
      EXPECT_FALSE(shared) << what;
      for (long t = 0; t < c.tasks; ++t) ASSERT_EQ(runs[std::size_t(t)].load(), 1) << t << ", " << what;
      long used = 0;
      for (auto& e : entered) {
        EXPECT_LE(e.load(), 1) << what;
        used += e.load() > 0;
      }
      EXPECT_LE(used, std::min<long>(c.areas, threads)) << what;
      if (threads == 1 && c.tasks > 0) {
        EXPECT_EQ(entered[0].load(), 1) << what;
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << what;
      }
    });
  }
}

// Tasks that take a while are shared among the threads' areas; inside another parallel
// loop, one area takes them all.
TEST(ParallelWorkAreas, SlowTasksAreSharedAndNestedCallsUseOneArea) {
  peltest::ForThreadCounts({8}, [](int) {
    std::vector<std::atomic<int>> entered(8);
    pel::ParallelWorkAreas(8, 32, [&](long area, auto& next) {
      entered[area].fetch_add(1);
      while (next() >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    long used = 0;
    for (auto& e : entered) used += e.load() > 0;
    EXPECT_GT(used, 1);

    std::atomic<int> nestedAreas{0}, nestedTasks{0};
    pel::ParallelFor(4, [&](long) {
      pel::ParallelWorkAreas(8, 10, [&](long area, auto& next) {
        EXPECT_EQ(area, 0);
        nestedAreas.fetch_add(1);
        while (next() >= 0) nestedTasks.fetch_add(1);
      });
    });
    EXPECT_EQ(nestedAreas.load(), 4);
    EXPECT_EQ(nestedTasks.load(), 40);
  });
}

// An exception in a task reaches the caller after the join, and no task starts after it.
TEST(ParallelWorkAreas, ExceptionStopsTheTasksAndReachesTheCaller) {
  peltest::ForThreadCounts({1, 8}, [](int threads) {
    const long tasks = 400;
    std::atomic<long> started{0};
    bool caught = false;
    try {
      pel::ParallelWorkAreas(8, tasks, [&](long, auto& next) {
        for (long t; (t = next()) >= 0;) {
          started.fetch_add(1);
          if (t == 20) throw Marker{int(t)};
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
    } catch (const Marker& m) {
      caught = true;
      EXPECT_EQ(m.value, 20);
    }
    EXPECT_TRUE(caught) << threads << " threads";
    // Task 20 is taken after about 20 / threads tasks' time; the other areas then finish
    // the task they hold.
    EXPECT_LT(started.load(), tasks / 2) << threads << " threads";
  });
}

TEST(ParallelWorkAreas, WorkAreaCountIsTheProcessorCountWithinTheRangeCap) {
  const int n = pel::WorkAreaCount();
  EXPECT_GE(n, 1);
  EXPECT_LE(n, int(pel::kMaxRanges));
  EXPECT_EQ(n, std::min(omp_get_num_procs(), int(pel::kMaxRanges)));
  // The thread count does not change it.
  peltest::ForThreadCounts({1, 8}, [&](int) { EXPECT_EQ(pel::WorkAreaCount(), n); });
}

}  // namespace
