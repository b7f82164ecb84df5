// Colour difference image: CIE94 colour difference of a CIELAB image from one colour.
//
// One fused pass computes per pixel the single-precision steps of the whole-plane
// formulation (difference of lightness, chroma, chroma difference, hue difference,
// their weighted squares summed, square root) in that order, so the bits are those
// of the plane-by-plane chain; the tests compare the two.
#include <cmath>

#include "base/parallel.h"
#include "image/PelImage.h"
#include "image/PelImage_private.h"

namespace {

// CIE94 weighting functions (CIE 116-1995): S_C = 1 + 0.045 C*, S_H = 1 + 0.015 C*. Here
// C* is the pixel's chroma, not the reference's (nor their geometric mean).
constexpr float kChromaSlope = 0.045f;
constexpr float kHueSlope = 0.015f;

// One row's planes and the numbers of the pass.
struct DeltaERowData {
  const float* l;
  const float* a;
  const float* b;
  float* out;
  float lr, ar, br, cr;  // reference L*, a*, b* and its chroma
  float wHue, wChroma, wLightness;
};

}  // namespace

#define PEL_LANES_FILE "image/PelImage_deltae_lanes.h"
#include "base/lanes_each.h"

namespace {

PEL_LANES_DISPATCH(void, DeltaERow, (const DeltaERowData& g, int w), (g, w))

}  // namespace

void PelImage::Delta_E(const PelImage& source, float* reference, float* weights) {
  if (source.nPlanes == 0) return;
  if (nPlanes > 0 && (width != source.width || height != source.height))
    pel::detail::Refuse("Delta_E", "the destination's size differs from the source's");
  // Plane 0 only; a pixel's L*, a*, b* are read before its difference is written, so
  // plane 0 may be one of the source's planes (the in-place form).
  pel::detail::Target target{true, 1, source.width, source.height};
  target.written = 1;
  pel::detail::Prepare(*this, "Delta_E", target, {{&source, 3}}, pel::detail::Sharing::kPixel);
  const float cr = std::sqrt(reference[1] * reference[1] + reference[2] * reference[2]);
  const int w = width;
  pel::ParallelRange(height, long(w) * 4, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const DeltaERowData g{pel::detail::Row(source, 0, y), pel::detail::Row(source, 1, y),
                            pel::detail::Row(source, 2, y), pel::detail::Row(*this, 0, y),
                            reference[0],                   reference[1],
                            reference[2],                   cr,
                            weights[0],                     weights[1],
                            weights[2]};
      DeltaERow(g, w);
    }
  });
}

void PelImage::Delta_E(float* reference, float* weights) { Delta_E(*this, reference, weights); }
