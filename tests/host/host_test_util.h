// Shared set-up for the tests of the command-line host.
#pragma once

#include <cstddef>

#include "host/image_codecs.h"

namespace peltest {

// A raster of the given size and layout, every sample zero.
inline pelhost::Raster BlankRaster(int w, int h, int channels, int depth) {
  pelhost::Raster r;
  r.width = w;
  r.height = h;
  r.channels = channels;
  r.depth = depth;
  r.data.resize(r.RowBytes() * std::size_t(h));
  return r;
}

}  // namespace peltest
