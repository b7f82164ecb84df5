// The built-in sample: a generated colour chart that shows what the conversions do.
#pragma once

#include "host/image_codecs.h"

namespace pelhost {

// An 8-bit RGB chart of width x height (at least 64 x 64): a top band of colour
// patches that all have the same CIE luminance (a luminance-only grey merges them,
// the contrast-preserving decolourisation keeps them apart), a band of hue ramps
// over a lightness ramp, and a smooth radial gradient with soft detail for the local
// contrast.
Raster MakeSampleChart(int width = 480, int height = 320);

}  // namespace pelhost
