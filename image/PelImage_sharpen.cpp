// Unsharp mask with a threshold.
//
// Two Gaussian blurs (of the source, then of the combined threshold mask) and two fused
// per-pixel passes. Each pass computes per pixel the single-precision steps of the
// whole-plane formulation in their order, so the bits are those of that chain (the
// tests compare the two):
// - mask: m = product over the planes of threshold(clamp(S - G, 0, 1));
// - result: clamp(S + k (P - N), 0, 1) M + (1 - M) S with P = clamp(S - G, 0, 1),
//   N = 1 - clamp((1 - G) + S, 0, 1) and M the blurred mask.
// Every plane's mask is the same product, so the mask is blurred once and serves all
// planes. The source is read only through the blur and the final pass, whose pixels
// each read their source value before writing, so this may be the source.
#include <cmath>
#include <limits>
#include <vector>

#include "base/parallel.h"
#include "image/PelImage.h"
#include "image/pixel_lanes.h"

namespace {

using pelpix::F8;
using pelpix::Splat;

// The threshold mask of one plane: 1 where the positive part of the difference exceeds
// t, 0 where it is below, the part itself (then equal to t) where they are equal.
template <class V>
PEL_LANE_INLINE V PlaneMask(const V& s, const V& g, float t) {
  return pelpix::Threshold(pelpix::Clamp01(s - g), t, 0.0f, t, 1.0f);
}

struct MaskGroup {
  const float* const* s;  // source rows, one per plane
  const float* const* g;  // blur rows
  int count;
  float* mask;
  float t;

  template <bool Part>
  PEL_LANE_INLINE void Run(int x, int n) const {
    F8 m = PlaneMask(pelpix::In<Part>(s[0] + x, n), pelpix::In<Part>(g[0] + x, n), t);
    for (int c = 1; c < count; ++c)
      m = m * PlaneMask(pelpix::In<Part>(s[c] + x, n), pelpix::In<Part>(g[c] + x, n), t);
    pelpix::Out<Part>(mask + x, m, n);
  }
};

struct SharpenGroup {
  const float* s;
  const float* g;
  const float* m;
  float* out;
  float k;

  template <bool Part>
  PEL_LANE_INLINE void Run(int x, int n) const {
    const F8 S = pelpix::In<Part>(s + x, n);
    const F8 G = pelpix::In<Part>(g + x, n);
    const F8 M = pelpix::In<Part>(m + x, n);
    const F8 one = Splat(1.0f);
    const F8 minusOne = Splat(-1.0f);
    const F8 p = pelpix::Clamp01(S - G);
    // The negative part through values near 1, as the chain computes it: differences
    // below the float spacing at 1 vanish.
    const F8 negative = pelpix::Clamp01((G * minusOne + one) + S) * minusOne + one;
    F8 o = pelpix::Clamp01(S + (p - negative) * Splat(k));
    o = o * M;
    const F8 keep = (M * minusOne + one) * S;
    pelpix::Out<Part>(out + x, o + keep, n);
  }
};

PEL_LANE_CLONES(void, MaskRow, (const MaskGroup& g, int w), (g, w)) { pelpix::EachGroup(w, g); }
PEL_LANE_CLONES(void, SharpenRow, (const SharpenGroup& g, int w), (g, w)) { pelpix::EachGroup(w, g); }

}  // namespace

void PelImage::UsmPS(const PelImage& source, float amount, float radius, float threshold) {
  if (nPlanes > 0 && (nPlanes != source.nPlanes || width != source.width ||
                      height != source.height))
    throw PEL_SHAPE_ERROR();
  if (source.nPlanes == 0) return;
  Shape(source.nPlanes, source.width, source.height);
  const float k = amount / 100.0f;
  // Nothing exceeds a NaN threshold: it passes no pixel, as a threshold above 1 does.
  const float t = std::isnan(threshold) ? std::numeric_limits<float>::infinity() : threshold;
  const int count = source.nPlanes;
  const int w = width;

  // Raises the blur's IppStatus for a radius that gives fewer than 3 taps, before any
  // pixel of this is written.
  PelImage blur;
  blur.Gauss_Blur(source, radius, 5, true);

  PelImage mask(w, height, 1);
  pel::ParallelRange(height, long(w) * (2 * count + 1), [&](long y0, long y1) {
    std::vector<const float*> rows(2 * std::size_t(count));
    for (long y = y0; y < y1; ++y) {
      for (int c = 0; c < count; ++c) {
        rows[c] = pelpix::Row(source, c, y);
        rows[count + c] = pelpix::Row(blur, c, y);
      }
      MaskRow(MaskGroup{rows.data(), rows.data() + count, count, pelpix::Row(mask, 0, y), t}, w);
    }
  });
  mask.Gauss_Blur(mask, radius, 5, true);

  pel::ParallelRange(height, long(w) * (3 * count + 1), [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const float* m = pelpix::Row(mask, 0, y);
      for (int c = 0; c < count; ++c) {
        SharpenRow(SharpenGroup{pelpix::Row(source, c, y), pelpix::Row(blur, c, y), m,
                                pelpix::Row(*this, c, y), k},
                   w);
      }
    }
  });
}
