// The start selector's hand-over from the host transfer to the effect: the working
// image filled from the host's input, the effect, the result into the host's output.
#include "plugin/OrvaneBW.h"

#include <algorithm>
#include <cfloat>

#include "base/parallel.h"
#include "effect/OrvaneBWWrapper.h"

namespace {

// A float document must not receive infinities or NaN that its pixels and parameters
// did not hold (extreme but finite parameters or samples can overflow the effect's
// arithmetic): they saturate as the 8- and 16-bit outputs do, NaN to 0 and an infinity
// to the largest finite float of its sign.
void SaturateNonFinite(PelImage& image) {
  pel::ParallelRange(image.height, 2L * image.width * image.nPlanes, [&image](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      for (int c = 0; c < image.nPlanes; ++c) {
        float* row = reinterpret_cast<float*>(reinterpret_cast<char*>(image.planes[c]) +
                                              std::ptrdiff_t(y) * image.steps[c]);
        for (int x = 0; x < image.width; ++x) {
          float v = row[x];
          v = v == v ? v : 0.0f;
          v = v > FLT_MAX ? FLT_MAX : v;
          v = v < -FLT_MAX ? -FLT_MAX : v;
          row[x] = v;
        }
      }
    }
  });
}

}  // namespace

void OrvaneBW(PS_Database& db, OrvaneBWParams& params) {
  ippInit();
  PelImage image(db.width, db.height, std::min(db.planes, 3));
  Pre(image, false, db);
  OrvaneBWWrapperParams wrapper;
  wrapper.image = &image;
  CopyEffectParams(wrapper, params, [](float v) { return v; });
  OrvaneBWWrapper(wrapper);
  // Only what the effect computed; a style outside 1..4 leaves the samples as they came.
  if (db.depthCode == 2 && OrvaneBWStyle(params.operation))
    SaturateNonFinite(image);
  Post(image, image, 0.0f, false, db, false);
}
