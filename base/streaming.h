// When rows are written with streaming stores (the per-level writers are in
// base/lanes.h), and the fence that orders them.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace pel {

// Planes from this many pixels on no longer fit the caches: operations that write such
// a plane row by row write it with streaming stores.
constexpr std::int64_t kStreamPixels = std::int64_t(1) << 22;

// Streaming stores are weakly ordered: a thread that made them calls this before the
// join, so that they are visible to whoever reads the result next.
inline void StreamFence() { _mm_sfence(); }

}  // namespace pel
