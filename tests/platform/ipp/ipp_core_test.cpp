#include "platform/ipp/ipp_core.h"

#include <gtest/gtest.h>

#include <vector>

#include <cstdint>

namespace {

TEST(IppMalloc, RowStepIsSmallestMultipleOf64HoldingTheWidth) {
  const struct { int width, step; } cases[] = {{1, 64}, {16, 64}, {17, 128}, {32, 128}, {33, 192}};
  for (auto c : cases) {
    int step = -1;
    Ipp32f* p = ippiMalloc_32f_C1(c.width, 3, &step);
    ASSERT_NE(p, nullptr) << c.width;
    EXPECT_EQ(step, c.step) << "width " << c.width;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    ippiFree(p);
  }
}

TEST(IppMalloc, RefusesEmptyAndOversizedPlanes) {
  int step = 0;
  const IppiSize bad[] = {{0, 10}, {10, 0}, {-1, 5}, {5, -3}, {1 << 16, 1 << 13}, {INT32_MAX, 1}};
  for (auto s : bad) EXPECT_EQ(ippiMalloc_32f_C1(s.width, s.height, &step), nullptr)
      << s.width << "x" << s.height;
  // Just under 2^31 bytes is allowed by the size rule (not allocated here).
  EXPECT_EQ(ippMalloc(0), nullptr);
  EXPECT_EQ(ippsMalloc_8u(-4), nullptr);
  ippiFree(nullptr);
  ippFree(nullptr);
  ippsFree(nullptr);
}

TEST(IppMalloc, FailureHookFailsExactlyTheNthAttempt) {
  const long live = pel::detail::LiveBlocks();
  pel::detail::FailAllocationAfter(2);
  int step;
  void* a = ippiMalloc_32f_C1(4, 4, &step);
  void* b = ippMalloc(100);
  void* c = ippsMalloc_8u(10);  // third attempt fails
  void* d = ippiMalloc_32f_C3(4, 4, &step);  // hook disarmed again
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  ippiFree(a);
  ippFree(b);
  ippiFree(d);
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
}

}  // namespace

namespace {

TEST(IppMalloc, LargeBlocksAreReusedAndCountedLikeFreshOnes) {
  const long live = pel::detail::LiveBlocks();
  int step = 0;
  Ipp32f* a = ippiMalloc_32f_C1(2048, 1024, &step);  // 8 MiB
  ASSERT_NE(a, nullptr);
  a[0] = 1.0f;
  ippiFree(a);
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
  // The failure hook still applies to a request that a kept block could serve.
  pel::detail::FailAllocationAfter(0);
  EXPECT_EQ(ippiMalloc_32f_C1(2048, 1024, &step), nullptr);
  Ipp32f* b = ippiMalloc_32f_C1(2048, 1024, &step);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(step, 8192);
  EXPECT_EQ(pel::detail::LiveBlocks(), live + 1);
  b[2048 * 1024 - 1] = 2.0f;  // the whole block is usable
  ippiFree(b);
  ippReleaseCachedMemory();
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
}

TEST(IppMalloc, ReturningKeptBlocksLeavesLiveBlocksIntact) {
  const long live = pel::detail::LiveBlocks();
  // Sizes that are not whole pages, so that released blocks share pages with their
  // neighbours' bookkeeping.
  const int sizes[] = {(5 << 20) + 4097, (6 << 20) + 13, (4 << 20) + 1};
  Ipp8u* keep = ippsMalloc_8u(sizes[0]);
  ASSERT_NE(keep, nullptr);
  for (int i = 0; i < sizes[0]; ++i) keep[i] = Ipp8u(i * 7);
  for (int round = 0; round < 2; ++round) {
    std::vector<Ipp8u*> blocks;
    for (int n : sizes) {
      Ipp8u* b = ippsMalloc_8u(n);
      ASSERT_NE(b, nullptr);
      b[0] = b[n / 2] = b[n - 1] = 0x5A;  // fresh or reused, every byte is usable
      blocks.push_back(b);
    }
    for (Ipp8u* b : blocks) ippsFree(b);
    ippReleaseCachedMemory();
  }
  for (int i = 0; i < sizes[0]; ++i) ASSERT_EQ(keep[i], Ipp8u(i * 7)) << i;
  ippsFree(keep);
  ippReleaseCachedMemory();
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
}

// A large block whose bookkeeping cannot be recorded is given back and the call
// reports no memory, for a fresh block and for one the cache would have reused; the
// next request succeeds and every block is accounted for.
TEST(IppMalloc, UnrecordableBlockIsReturnedAndReportedMissing) {
  ippReleaseCachedMemory();
  const long live = pel::detail::LiveBlocks();
  if (!pel::detail::FailBookkeepingAfter(0)) GTEST_SKIP() << "large blocks are not recorded here";
  const int bytes = 6 << 20;
  EXPECT_EQ(ippsMalloc_8u(bytes), nullptr);  // fresh block
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
  Ipp8u* a = ippsMalloc_8u(bytes);
  ASSERT_NE(a, nullptr);
  ippsFree(a);  // kept for reuse
  pel::detail::FailBookkeepingAfter(0);
  EXPECT_EQ(ippsMalloc_8u(bytes), nullptr);  // the kept block
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
  Ipp8u* b = ippsMalloc_8u(bytes);
  ASSERT_NE(b, nullptr);
  b[0] = b[bytes - 1] = 1;
  ippsFree(b);
  ippReleaseCachedMemory();
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
  pel::detail::FailBookkeepingAfter(-1);
}

}  // namespace
