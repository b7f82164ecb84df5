#include "base/parallel.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "support/pel_test.h"

namespace {

TEST(ParallelFor, VisitsEveryIndexOnceWithContiguousBlocksPerThread) {
  peltest::ForThreadCounts({1, 3, 8}, [](int threads) {
    const long n = 1001;
    std::vector<int> seen(n, 0), owner(n, -1);
    pel::ParallelFor(n, [&](long i) {
      seen[i] += 1;
      owner[i] = omp_get_thread_num();
    });
    for (long i = 0; i < n; ++i) ASSERT_EQ(seen[i], 1) << i;
    // Static schedule: thread numbers never decrease along the indices.
    for (long i = 1; i < n; ++i) ASSERT_LE(owner[i - 1], owner[i]) << threads << " threads";
  });
}

TEST(ParallelFor, NothingRunsForEmptyRanges) {
  int calls = 0;
  pel::ParallelFor(0, [&](long) { ++calls; });
  pel::ParallelFor(-5, [&](long) { ++calls; });
  EXPECT_EQ(calls, 0);
}

struct Marker {
  int value;
};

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

}  // namespace
