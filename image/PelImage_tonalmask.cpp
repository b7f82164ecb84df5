// Tonal mask: a blend of two images through a mask of the first one's tonal ranges.
//
// One fused pass computes per pixel the single-precision steps of the whole-plane
// formulation in their order (luminance, the shadow and highlight bands, the weighted
// midtone term, the weighted sum clamped to [0, 1], then mask B + (1 - mask) A), so the
// bits are those of that chain; the tests compare the two. A pixel reads every input
// it needs before any output plane is written, so the destination may be A or B.
#include <vector>

#include "base/parallel.h"
#include "image/PelImage.h"
#include "image/pixel_lanes.h"

namespace {

using pelpix::F8;
using pelpix::Splat;

// ITU-R BT.601 luma weights.
constexpr float kLumaR = 0.299f;
constexpr float kLumaG = 0.587f;
constexpr float kLumaB = 0.114f;

struct TonalGroup {
  const float* lum[3];      // A's planes 0..2, or plane 0 and two nulls
  const float* const* a;    // per destination plane: A's factor row, null for none
  const float* const* b;    // per destination plane: B's factor row, null for none
  float* const* d;          // destination rows
  int count;                // destination planes
  float shadow, midtone, highlight;

  template <bool Part>
  PEL_LANE_INLINE void Run(int x, int n) const {
    const F8 one = Splat(1.0f);
    const F8 minusOne = Splat(-1.0f);
    F8 l = pelpix::In<Part>(lum[0] + x, n);
    if (lum[1]) {
      l = l * Splat(kLumaR);
      l = l + pelpix::In<Part>(lum[1] + x, n) * Splat(kLumaG);
      l = l + pelpix::In<Part>(lum[2] + x, n) * Splat(kLumaB);
    }
    const F8 twice = l * Splat(2.0f);
    const F8 s = pelpix::Floor0(twice * minusOne + one);  // max(1 - 2L, 0)
    const F8 h = pelpix::Floor0(twice - one);             // max(2L - 1, 0)
    const F8 mid = ((s + h) - one) * Splat(-midtone);
    F8 m = s * Splat(shadow);
    m = m + h * Splat(highlight);
    m = m + mid;
    m = pelpix::Clamp01(m);
    const F8 rest = m * minusOne + one;
    for (int c = 0; c < count; ++c) {
      const F8 fromA = a[c] ? rest * pelpix::In<Part>(a[c] + x, n) : rest;
      const F8 fromB = b[c] ? m * pelpix::In<Part>(b[c] + x, n) : m;
      pelpix::Out<Part>(d[c] + x, fromB + fromA, n);
    }
  }
};

PEL_LANE_CLONES(void, TonalRow, (const TonalGroup& g, int w), (g, w)) { pelpix::EachGroup(w, g); }

// The operand row that multiplies destination plane c, by the library's product rule: a
// one-plane operand serves every plane, otherwise planes pair by index and a plane the
// operand lacks is not multiplied.
const float* FactorRow(const PelImage& im, int c, long y) {
  if (im.nPlanes == 1) return pelpix::Row(im, 0, y);
  return c < im.nPlanes ? pelpix::Row(im, c, y) : nullptr;
}

}  // namespace

void PelImage::ApplyTonalMask(const PelImage& a, const PelImage& b, float shadow, float midtone,
                              float highlight) {
  if (a.nPlanes == 0) return;
  if ((b.nPlanes > 0 && (b.width != a.width || b.height != a.height)) ||
      (nPlanes > 0 && (width != a.width || height != a.height)))
    throw PEL_SHAPE_ERROR();
  Shape(a.nPlanes, a.width, a.height);
  const int count = nPlanes;
  const int w = width;
  const bool colour = a.nPlanes == 3;
  pel::ParallelRange(height, long(w) * (3 * count + 3), [&](long y0, long y1) {
    std::vector<const float*> factors(2 * std::size_t(count));
    std::vector<float*> out(count);
    for (long y = y0; y < y1; ++y) {
      for (int c = 0; c < count; ++c) {
        factors[c] = FactorRow(a, c, y);
        factors[count + c] = FactorRow(b, c, y);
        out[c] = pelpix::Row(*this, c, y);
      }
      TonalGroup g{{pelpix::Row(a, 0, y), colour ? pelpix::Row(a, 1, y) : nullptr,
                    colour ? pelpix::Row(a, 2, y) : nullptr},
                   factors.data(),
                   factors.data() + count,
                   out.data(),
                   count,
                   shadow,
                   midtone,
                   highlight};
      TonalRow(g, w);
    }
  });
}
