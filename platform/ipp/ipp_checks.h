// Argument refusals shared by the primitive implementations. Internal: not part of
// the primitive interface (ipp.h does not include it).
#pragma once

#include "platform/ipp/ipp_core.h"

namespace pel::detail {

// An empty or negative region.
inline bool BadSize(IppiSize roi) { return roi.width <= 0 || roi.height <= 0; }

// A row step (bytes) that is not positive or shorter than `width` pixels of
// `channels` floats.
inline bool BadStep(int step, int width, int channels = 1) {
  return step <= 0 || long(step) < 4L * channels * width;
}

// A missing array of three plane pointers, or a missing plane in it.
template <class P>
bool AnyNull3(P const* p) {
  return !p || !p[0] || !p[1] || !p[2];
}

}  // namespace pel::detail
