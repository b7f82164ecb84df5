// Colour difference image: CIE94 colour difference of a CIELAB image from one colour.
//
// One fused pass computes per pixel the single-precision steps of the whole-plane
// formulation (difference of lightness, chroma, chroma difference, hue difference,
// their weighted squares summed, square root) in that order, so the bits are those
// of the plane-by-plane chain; the tests compare the two.
#include <cmath>

#include "base/parallel.h"
#include "image/PelImage.h"
#include "image/pixel_lanes.h"

namespace {

using pelpix::F8;
using pelpix::Splat;

// CIE94 weighting functions (CIE 116-1995): S_C = 1 + 0.045 C*, S_H = 1 + 0.015 C*. Here
// C* is the pixel's chroma, not the reference's (nor their geometric mean).
constexpr float kChromaSlope = 0.045f;
constexpr float kHueSlope = 0.015f;

struct DeltaEGroup {
  const float* l;
  const float* a;
  const float* b;
  float* out;
  float lr, ar, br, cr;  // reference L*, a*, b* and its chroma
  float wHue, wChroma, wLightness;

  template <bool Part>
  PEL_LANE_INLINE void Run(int x, int n) const {
    const F8 L = pelpix::In<Part>(l + x, n);
    const F8 A = pelpix::In<Part>(a + x, n);
    const F8 B = pelpix::In<Part>(b + x, n);
    // Lightness term.
    F8 t = (L - Splat(lr)) * Splat(wLightness);
    F8 e = t * t;
    // Chroma term: the chroma difference over S_C.
    const F8 cp = pelpix::Sqrt(A * A + B * B);
    const F8 dc = cp - Splat(cr);
    F8 u = dc / (cp * Splat(kChromaSlope) + Splat(1.0f));
    u = u * Splat(wChroma);
    e = e + u * u;
    // Hue term: dH^2 = da^2 + db^2 - dC^2, whose rounding can dip below 0.
    t = A - Splat(ar);
    u = B - Splat(br);
    t = t * t;
    u = u * u;
    u = u + t;
    u = u - dc * dc;
    u = pelpix::Sqrt(pelpix::Floor0(u));
    u = u / (cp * Splat(kHueSlope) + Splat(1.0f));
    u = u * Splat(wHue);
    e = e + u * u;
    pelpix::Out<Part>(out + x, pelpix::Sqrt(e), n);
  }
};

PEL_LANE_CLONES(void, DeltaERow, (const DeltaEGroup& g, int w), (g, w)) { pelpix::EachGroup(w, g); }

}  // namespace

void PelImage::Delta_E(const PelImage& source, float* reference, float* weights) {
  if (source.nPlanes == 0) return;
  if (source.nPlanes < 3) throw PEL_SHAPE_ERROR();
  if (nPlanes > 0 && (width != source.width || height != source.height)) throw PEL_SHAPE_ERROR();
  Shape(1, source.width, source.height);
  const float cr = std::sqrt(reference[1] * reference[1] + reference[2] * reference[2]);
  const int w = width;
  pel::ParallelRange(height, long(w) * 4, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const DeltaEGroup g{pelpix::Row(source, 0, y), pelpix::Row(source, 1, y),
                          pelpix::Row(source, 2, y), pelpix::Row(*this, 0, y),
                          reference[0],              reference[1],
                          reference[2],              cr,
                          weights[0],                weights[1],
                          weights[2]};
      DeltaERow(g, w);
    }
  });
}

void PelImage::Delta_E(float* reference, float* weights) { Delta_E(*this, reference, weights); }
