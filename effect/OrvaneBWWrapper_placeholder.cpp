// TEMPORARY placeholder for the effect entry, so that the plug-in links and its
// transfer can be tested before the effect exists. It is NOT the effect: for a style
// of 1 to 4 it copies plane 0 into planes 1 and 2 (what style 2 with the red-plane
// grey conversion and gamma 1 does); for any other style it leaves the image alone.
// Delete this file when effect/OrvaneBWWrapper.cpp arrives.
#include <cstring>

#include "effect/OrvaneBWWrapper.h"

void OrvaneBWWrapper(OrvaneBWWrapperParams& params) {
  if (params.operation < 1 || params.operation > 4) return;
  PelImage& image = *params.image;
  if (image.nPlanes < 3) return;
  for (int y = 0; y < image.height; ++y) {
    const float* red = image.planes[0] + std::ptrdiff_t(y) * (image.steps[0] / 4);
    for (int c = 1; c < 3; ++c)
      std::memcpy(image.planes[c] + std::ptrdiff_t(y) * (image.steps[0] / 4), red,
                  std::size_t(image.width) * sizeof(float));
  }
}
