// Tonal mask: a blend of two images through a mask of the first one's tonal ranges.
//
// One fused pass computes per pixel the single-precision steps of the whole-plane
// formulation in their order (luminance, the shadow and highlight bands, the weighted
// midtone term, the weighted sum clamped to [0, 1], then mask B + (1 - mask) A), so the
// bits are those of that chain; the tests compare the two. A pixel reads every input
// it needs before any output plane is written, so the destination may be A or B.
#include <algorithm>
#include <vector>

#include "base/parallel.h"
#include "image/PelImage.h"
#include "image/PelImage_private.h"

namespace {

// ITU-R BT.601 luma weights.
constexpr float kLumaR = 0.299f;
constexpr float kLumaG = 0.587f;
constexpr float kLumaB = 0.114f;

// One row's planes and the numbers of the mask.
struct TonalRowData {
  const float* lum[3];      // A's planes 0..2, or plane 0 and two nulls
  const float* const* a;    // per destination plane: A's factor row, null for none
  const float* const* b;    // per destination plane: B's factor row, null for none
  float* const* d;          // destination rows
  int count;                // destination planes
  float shadow, midtone, highlight;
};

}  // namespace

#define PEL_LANES_FILE "image/PelImage_tonalmask_lanes.h"
#include "base/lanes_each.h"

namespace {

PEL_LANES_DISPATCH(void, TonalRow, (const TonalRowData& g, int w), (g, w))

// The operand row that multiplies destination plane c, by the library's product rule: a
// one-plane operand serves every plane, otherwise planes pair by index and a plane the
// operand lacks is not multiplied.
const float* FactorRow(const PelImage& im, int c, long y) {
  if (im.nPlanes == 1) return pel::detail::Row(im, 0, y);
  return c < im.nPlanes ? pel::detail::Row(im, c, y) : nullptr;
}

}  // namespace

void PelImage::ApplyTonalMask(const PelImage& a, const PelImage& b, float shadow, float midtone,
                              float highlight) {
  if (a.nPlanes == 0) return;
  if ((b.nPlanes > 0 && (b.width != a.width || b.height != a.height)) ||
      (nPlanes > 0 && (width != a.width || height != a.height)))
    pel::detail::Refuse("ApplyTonalMask", "A, B and the destination differ in size");
  // Every plane of the destination; A's planes 0 to 2 (the luma) or 0, and the planes of
  // A and B that the product rule pairs with them. A pixel reads all it needs before any
  // output plane is written, so the destination may be A or B.
  const bool colour = a.nPlanes == 3;
  const int count = nPlanes > 0 ? nPlanes : a.nPlanes;
  const int aPlanes = a.nPlanes == 1 ? 1 : std::min(a.nPlanes, std::max(count, colour ? 3 : 1));
  const int bPlanes = b.nPlanes == 1 ? 1 : std::min(b.nPlanes, count);
  pel::detail::Target target{true, a.nPlanes, a.width, a.height};
  target.written = pel::detail::kEvery;
  pel::detail::Prepare(*this, "ApplyTonalMask", target, {{&a, aPlanes}, {&b, bPlanes}},
                       pel::detail::Sharing::kPixel);
  const int w = width;
  pel::ParallelRange(height, long(w) * (3 * count + 3), [&](long y0, long y1) {
    std::vector<const float*> factors(2 * std::size_t(count));
    std::vector<float*> out(count);
    for (long y = y0; y < y1; ++y) {
      for (int c = 0; c < count; ++c) {
        factors[c] = FactorRow(a, c, y);
        factors[count + c] = FactorRow(b, c, y);
        out[c] = pel::detail::Row(*this, c, y);
      }
      const TonalRowData g{{pel::detail::Row(a, 0, y), colour ? pel::detail::Row(a, 1, y) : nullptr,
                            colour ? pel::detail::Row(a, 2, y) : nullptr},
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
