// Private to the image library: helpers its operations share (not part of the
// library's interface).
#pragma once

#include "image/PelImage.h"

namespace pel {
namespace detail {

// Row y of plane p, addressed with that plane's own step.
inline float* Row(const PelImage& im, int p, long y) {
  return reinterpret_cast<float*>(reinterpret_cast<char*>(im.planes[p]) + y * long(im.steps[p]));
}

}  // namespace detail
}  // namespace pel
