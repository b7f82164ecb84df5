#include "platform/ipp/ipp_core.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/parallel.h"

namespace {

std::atomic<long> gFailCountdown{-1};
std::atomic<long> gAttempts{0};
std::atomic<long> gLive{0};
std::atomic<long> gRecordFailCountdown{-1};
std::atomic<long> gFailures{0};

// Decides, atomically, whether this attempt is the one the test asked to fail.
bool InjectFailure() {
  gAttempts.fetch_add(1, std::memory_order_relaxed);
  long n = gFailCountdown.load(std::memory_order_relaxed);
  while (n >= 0) {
    if (gFailCountdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
      return n == 0;
    }
  }
  return false;
}

#if defined(__SANITIZE_ADDRESS__)
#define PEL_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEL_BLOCK_CACHE 0
#endif
#endif
#ifndef PEL_BLOCK_CACHE
#define PEL_BLOCK_CACHE 1
#endif

// Large planes are kept for reuse after release: a fresh block costs a page fault per
// 4 KiB on first touch, which for a 24-megapixel plane is several times the cost of
// filling it. The cache holds few blocks, reuses only blocks of the exact size asked
// for, and is emptied by ippReleaseCachedMemory(). Sanitizer builds bypass it so that
// use after release is still detected.
constexpr std::size_t kCacheMinBytes = std::size_t(4) << 20;
constexpr std::size_t kCacheMaxBlocks = 8;
constexpr std::size_t kCacheMaxBytes = std::size_t(1) << 30;

struct BlockCache {
  std::mutex lock;
  std::unordered_map<void*, std::size_t> largeLive;  // large blocks handed out
  std::vector<std::pair<void*, std::size_t>> idle;   // released, oldest first
  std::size_t idleBytes = 0;
};

// Pages of large blocks are obtained and given back in slices spread over the threads:
// the kernel maps and frees pages several times faster in parallel than one thread
// touching or unmapping a 96 MB plane (about 40 ms each way here).
constexpr std::size_t kPageSliceBytes = std::size_t(4) << 20;

// The whole pages inside [p, p + bytes), cut into slices.
struct PageSlices {
  char* first = nullptr;
  std::size_t bytes = 0;
  PageSlices(void* p, std::size_t n) {
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + n) / page * page;
    if (end > begin) {
      first = reinterpret_cast<char*>(begin);
      bytes = end - begin;
    }
  }
  long Count() const { return long((bytes + kPageSliceBytes - 1) / kPageSliceBytes); }
  std::pair<char*, std::size_t> Slice(long i) const {
    const std::size_t at = std::size_t(i) * kPageSliceBytes;
    return {first + at, std::min(kPageSliceBytes, bytes - at)};
  }
};

// Maps the pages of a fresh large block. Only a hint: where the kernel can't, the
// pages come on first touch as usual.
void PopulatePages(void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const PageSlices s(p, bytes);
  pel::ParallelFor(s.Count(), [&](long i) {
    const auto slice = s.Slice(i);
    madvise(slice.first, slice.second, MADV_POPULATE_WRITE);
  });
#else
  (void)p;
  (void)bytes;
#endif
}

// Gives the pages of large blocks about to be freed back to the system, so that the
// free itself has nothing left to unmap. The contents are discarded.
void DiscardPages(const std::vector<std::pair<void*, std::size_t>>& blocks) {
  std::vector<PageSlices> slices;
  std::vector<long> firstSlice{0};
  for (const auto& b : blocks) {
    slices.emplace_back(b.first, b.second);
    firstSlice.push_back(firstSlice.back() + slices.back().Count());
  }
  pel::ParallelFor(firstSlice.back(), [&](long i) {
    const std::size_t b =
        std::size_t(std::upper_bound(firstSlice.begin(), firstSlice.end(), i) - firstSlice.begin()) - 1;
    const auto slice = slices[b].Slice(i - firstSlice[b]);
    madvise(slice.first, slice.second, MADV_DONTNEED);
  });
}

BlockCache& Cache() {
  // Never destroyed: used until exit. The idle list has room for one block past its
  // limit from the start, so that releasing a block never allocates.
  static BlockCache* cache = [] {
    std::unique_ptr<BlockCache> c(new BlockCache);
    c->idle.reserve(kCacheMaxBlocks + 1);
    return c.release();
  }();
  return *cache;
}

// Records a large block handed out; may throw (the table allocates), and does so on
// demand for the tests.
void RecordLive(BlockCache& c, void* p, std::size_t bytes) {
  long n = gRecordFailCountdown.load(std::memory_order_relaxed);
  while (n >= 0) {
    if (gRecordFailCountdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
      if (n == 0) throw std::bad_alloc();
      break;
    }
  }
  c.largeLive.emplace(p, bytes);
}

// A block of `bytes` aligned to 64 bytes, or nullptr. Never throws: a large block whose
// bookkeeping cannot be recorded is returned and the call reports no memory.
void* AlignedBlock(std::size_t bytes) noexcept {
  if (InjectFailure()) {
    gFailures.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  if (bytes == 0) bytes = 64;
  void* p = nullptr;
  const bool large = PEL_BLOCK_CACHE && bytes >= kCacheMinBytes;
  if (large) {
    try {
      BlockCache& c = Cache();
      std::lock_guard<std::mutex> g(c.lock);
      for (auto it = c.idle.rbegin(); it != c.idle.rend(); ++it) {
        if (it->second == bytes) {
          p = it->first;
          c.idleBytes -= bytes;
          c.idle.erase(std::next(it).base());
          break;
        }
      }
      if (p) {
        RecordLive(c, p, bytes);
        gLive.fetch_add(1, std::memory_order_relaxed);
        return p;
      }
    } catch (...) {
      std::free(p);
      gFailures.fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
  }
  if (posix_memalign(&p, 64, bytes) != 0) {
    gFailures.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  if (large) {
    try {
      BlockCache& c = Cache();
      std::lock_guard<std::mutex> g(c.lock);
      RecordLive(c, p, bytes);
    } catch (...) {
      std::free(p);
      gFailures.fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
    PopulatePages(p, bytes);
  }
  gLive.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// Never throws (it runs in destructors): the idle list never grows past its reserved
// room, evicted blocks are collected in a fixed array, and should the bookkeeping be
// unavailable the block is simply given back to the system.
void ReleaseBlock(void* p) noexcept {
  if (!p) return;
  gLive.fetch_sub(1, std::memory_order_relaxed);
  if (PEL_BLOCK_CACHE) {
    void* evicted[kCacheMaxBlocks + 1];
    std::size_t evictedCount = 0;
    try {
      BlockCache& c = Cache();
      std::lock_guard<std::mutex> g(c.lock);
      auto it = c.largeLive.find(p);
      if (it != c.largeLive.end()) {
        const std::size_t bytes = it->second;
        c.largeLive.erase(it);
        if (c.idle.size() < c.idle.capacity()) {
          c.idle.emplace_back(p, bytes);
          c.idleBytes += bytes;
          p = nullptr;
          while (c.idle.size() > kCacheMaxBlocks || c.idleBytes > kCacheMaxBytes) {
            evicted[evictedCount++] = c.idle.front().first;
            c.idleBytes -= c.idle.front().second;
            c.idle.erase(c.idle.begin());
          }
        }
      }
    } catch (...) {
    }
    for (std::size_t i = 0; i < evictedCount; ++i) std::free(evicted[i]);
  }
  std::free(p);
}

// Row step and plane for `bytesPerPixel`-byte pixels; refuses what a 32-bit plane
// size cannot hold.
void* PlaneMalloc(int width, int height, int bytesPerPixel, int* stepBytes) {
  if (width <= 0 || height <= 0) return nullptr;
  const std::int64_t row = std::int64_t(width) * bytesPerPixel;
  const std::int64_t step = (row + 63) / 64 * 64;
  const std::int64_t total = step * height;
  if (step > INT32_MAX || total >= (std::int64_t(1) << 31)) {
    gFailures.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  void* p = AlignedBlock(std::size_t(total));
  if (p && stepBytes) *stepBytes = int(step);
  return p;
}

}  // namespace

IppStatus ippInit() { return ippStsNoErr; }

Ipp32f* ippiMalloc_32f_C1(int w, int h, int* step) {
  return static_cast<Ipp32f*>(PlaneMalloc(w, h, 4, step));
}
Ipp32f* ippiMalloc_32f_C3(int w, int h, int* step) {
  return static_cast<Ipp32f*>(PlaneMalloc(w, h, 12, step));
}
Ipp8u* ippiMalloc_8u_C1(int w, int h, int* step) {
  return static_cast<Ipp8u*>(PlaneMalloc(w, h, 1, step));
}
Ipp16u* ippiMalloc_16u_C1(int w, int h, int* step) {
  return static_cast<Ipp16u*>(PlaneMalloc(w, h, 2, step));
}
void ippiFree(void* p) { ReleaseBlock(p); }

void* ippMalloc(int length) {
  if (length <= 0) return nullptr;
  return AlignedBlock(std::size_t(length));
}
void ippFree(void* p) { ReleaseBlock(p); }
Ipp8u* ippsMalloc_8u(int len) { return static_cast<Ipp8u*>(ippMalloc(len)); }
void ippsFree(void* p) { ReleaseBlock(p); }

void ippReleaseCachedMemory() {
  std::vector<std::pair<void*, std::size_t>> idle;
  {
    BlockCache& c = Cache();
    std::lock_guard<std::mutex> g(c.lock);
    idle.swap(c.idle);
    c.idleBytes = 0;
  }
  DiscardPages(idle);
  for (auto& b : idle) std::free(b.first);
}

long ippAllocationFailures() { return gFailures.load(); }

namespace pel::detail {
void FailAllocationAfter(long n) { gFailCountdown.store(n < 0 ? -1 : n); }
bool FailBookkeepingAfter(long n) {
  gRecordFailCountdown.store(n < 0 ? -1 : n);
  return PEL_BLOCK_CACHE != 0;
}
long AllocationAttempts() { return gAttempts.load(); }
long LiveBlocks() { return gLive.load(); }
void ResetCounters() {
  gAttempts.store(0);
  gFailCountdown.store(-1);
  gRecordFailCountdown.store(-1);
}
}  // namespace pel::detail
