/*
 * Hands out 64-byte-aligned blocks and counts them, with a test hook that makes a chosen
 * allocation fail. Every allocation goes through AlignedBlock, which first asks InjectFailure, and
 * every free goes through ReleaseBlock; the three atomic counters are shared with the ipptest
 * functions. Requests refused for size return null before AlignedBlock, so they count no attempt.
 */
#include "platform/ipp_core.h"

#include <atomic>
#include <cstdlib>

namespace {

// -1 disables injection; with 2, two attempts succeed, the third fails, then none again.
std::atomic<long> gFailCountdown{-1};
std::atomic<long> gAttempts{0};
std::atomic<long> gLive{0};

// Decides, atomically, whether this attempt is the one the test asked to fail.
bool InjectFailure() {
  gAttempts.fetch_add(1, std::memory_order_relaxed);
  long n = gFailCountdown.load(std::memory_order_relaxed);
  while (n >= 0) {
    // A lost race reloads n and retries, so each attempt takes one step of the countdown.
    if (gFailCountdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
      return n == 0;
    }
  }
  return false;
}

void* AlignedBlock(std::size_t bytes) {
  if (InjectFailure()) return nullptr;
  void* p = nullptr;
  // A zero-byte request still gets a real 64-byte block.
  if (posix_memalign(&p, 64, bytes == 0 ? 64 : bytes) != 0) return nullptr;
  gLive.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void ReleaseBlock(void* p) {
  if (!p) return;
  gLive.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

// Row step and plane for `bytesPerPixel`-byte pixels; refuses what a 32-bit plane
// size cannot hold.
void* PlaneMalloc(int width, int height, int bytesPerPixel, int* stepBytes) {
  if (width <= 0 || height <= 0) return nullptr;
  const std::int64_t row = std::int64_t(width) * bytesPerPixel;
  // Rows are padded to 64 bytes: width 10 at 4 bytes gives row 40, step 64.
  const std::int64_t step = (row + 63) / 64 * 64;
  const std::int64_t total = step * height;
  if (step > INT32_MAX || total >= (std::int64_t(1) << 31)) return nullptr;
  void* p = AlignedBlock(std::size_t(total));
  // The step is written only on success.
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

namespace ipptest {
void FailAllocationAfter(long n) { gFailCountdown.store(n < 0 ? -1 : n); }
long AllocationAttempts() { return gAttempts.load(); }
long LiveBlocks() { return gLive.load(); }
// gLive is left alone, so blocks still held keep counting.
void ResetCounters() {
  gAttempts.store(0);
  gFailCountdown.store(-1);
}
}  // namespace ipptest
