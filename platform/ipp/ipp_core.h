// Our stand-in for the vendor's image and signal primitives: shared types, status
// codes and memory. Written from the results the library relies on; the names and
// argument orders are the vendor's so that library code reads as it would there.
//
// Rules shared by every primitive of this stand-in:
// - Sizes are IppiSize {width, height} by value; row steps are in bytes.
// - A primitive that returns IppStatus returns ippStsNoErr (0) on success, a negative
//   code when it refuses its arguments (and then writes nothing), as each declares.
// - Results never depend on the number of threads: primitives that split work among
//   threads (base/parallel.h) compute every output value the same way on any thread.
// - Blocks from every allocator here start on 64-byte boundaries; none clears memory.
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned char Ipp8u;
typedef signed short Ipp16s;
typedef unsigned short Ipp16u;
typedef signed int Ipp32s;
typedef float Ipp32f;
typedef double Ipp64f;

struct IppiSize {
  int width;
  int height;
};

struct IppiPoint {
  int x;
  int y;
};

typedef int IppStatus;

// Border rules of the filters and the resize: ippBorderRepl reads the nearest pixel of
// the region for positions outside it; ippBorderInMem reads the memory around the
// region, which must hold valid pixels as far as the filter reaches.
enum IppiBorderType {
  ippBorderConst = 0,
  ippBorderRepl = 1,
  ippBorderMirror = 3,
  ippBorderInMem = 6,
};

enum : int {
  ippStsNoErr = 0,
  ippStsErr = -2,
  ippStsNullPtrErr = -8,
  ippStsSizeErr = -6,
  ippStsBadArgErr = -5,
  ippStsNoMemErr = -9,
  ippStsStepErr = -14,
  ippStsNotSupportedModeErr = -9999,
};

// Initialises the primitives (selects the code path for this processor). Always succeeds.
IppStatus ippInit();

// One float plane of size.width x size.height. Each row starts on a 64-byte boundary;
// *stepBytes receives the row step: the smallest multiple of 64 bytes holding the width.
// Returns nullptr for a width or height of 0 or less, for a plane of 2^31 bytes or more,
// and when memory is exhausted.
Ipp32f* ippiMalloc_32f_C1(int widthPixels, int heightPixels, int* stepBytes);
// The same for three interleaved floats per pixel.
Ipp32f* ippiMalloc_32f_C3(int widthPixels, int heightPixels, int* stepBytes);
Ipp8u* ippiMalloc_8u_C1(int widthPixels, int heightPixels, int* stepBytes);
Ipp16u* ippiMalloc_16u_C1(int widthPixels, int heightPixels, int* stepBytes);
// Releases a plane from any ippiMalloc_*; nullptr does nothing.
void ippiFree(void* ptr);

// Plain 64-byte aligned blocks; nullptr for a length of 0 or less or when memory is
// exhausted. The free functions accept nullptr.
void* ippMalloc(int length);
void ippFree(void* ptr);
Ipp8u* ippsMalloc_8u(int len);
void ippsFree(void* ptr);

// Extension of ours: large released blocks are kept for reuse within a run (fresh
// pages cost a fault each on first touch); this returns every kept block to the
// system. The plug-in calls it at the end of each start call.
void ippReleaseCachedMemory();
// Extension of ours: the number of allocations above that returned nothing (memory
// exhausted or a plane too large) since the process started, so that a host can tell
// an out-of-memory failure inside a call from other failures.
long ippAllocationFailures();

// Test hooks (not part of the vendor's interface). Every allocator above counts as
// one allocation attempt.
namespace pel::detail {
// After `n` further successful allocations, the next attempt fails (returns nullptr)
// and the countdown disarms itself. A negative n disarms it.
void FailAllocationAfter(long n);
// After `n` further records of large blocks, the next record of one fails as if the
// allocator's bookkeeping had run out of memory (the allocation then returns nullptr)
// and the countdown disarms itself. A negative n disarms it. Returns false where large
// blocks are not recorded (sanitizer builds), so nothing can fail.
bool FailBookkeepingAfter(long n);
// Number of allocation attempts since the process started (or since ResetCounters).
long AllocationAttempts();
// Blocks currently handed out and not yet released.
long LiveBlocks();
void ResetCounters();
}  // namespace pel::detail
