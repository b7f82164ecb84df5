// The band tiler: runs a caller's function over a pair of images strip by strip, the
// bands in parallel.
#pragma once

#include "image/PelImage.h"

typedef void (*DoMPCallback)(PelImage& inStrip, PelImage& outStrip, void* userData);

// Cuts `in` and `out` into the same horizontal bands and strips (base/bands.h: 1 band,
// or 4 from 200 rows up; strips of 10 rows; the last band and the last strip of each
// band run to their image's last row, so a taller `out` gives longer last strips), and
// calls callback(strip of in, strip of out, userData) once per strip. The strips are
// section views, in's width wide, sharing the images' pixels and living only for the
// call. The bands run on up to four threads at once (pel::ParallelFor), the strips of
// one band in order on one thread; what the callback shares beyond its own strips is
// its own concern. An image of height 0 gives no call.
// An exception from the callback stops the bands not yet started and is rethrown here
// after every thread has finished. An `out` narrower or lower than `in` (whose strips
// would name rows or columns it does not have) is refused with PEL_ARGUMENT_ERROR, naming
// both sizes, before any callback runs.
void DoMP(PelImage& in, PelImage& out, DoMPCallback callback, void* userData);
