// Overlay, alpha and linear-light blends, and the deferred blend and morphology records.
//
// The all-plane overlay and the linear-light blend are defined by a chain of whole-image
// steps (products, sums, a threshold mask); each is evaluated here in one pass per
// row, with every intermediate rounded to float exactly as the chain rounds it, so the
// pixels are the chain's. One pass reads each pixel before writing it, which is also
// what lets the destination be either operand.
#include <cstdint>

#include "base/parallel.h"
#include "base/streaming.h"
#include "image/PelImage.h"
#include "image/PelImage_blend.h"
#include "image/PelImage_private.h"
#include "image/PelKernels.h"
#include "platform/ipp/ipp_alpha.h"

namespace {

using pel::detail::Row;

}  // namespace

#define PEL_LANES_FILE "image/PelImage_blend_lanes.h"
#include "base/lanes_each.h"

namespace {

PEL_LANES_DISPATCH(void, OverlayRow, (float* d, const float* a, const float* b, int w, bool stream),
                   (d, a, b, w, stream))
PEL_LANES_DISPATCH(void, LinearLightRow,
                   (float* d, const float* i, const float* o, int w, float op, float rest),
                   (d, i, o, w, op, rest))
PEL_LANES_DISPATCH(void, KernelOverlayRow, (float* d, const float* b, const float* a, int w),
                   (d, b, a, w))

template <class RowFn>
void Rows(long height, int width, RowFn&& row) {
  pel::ParallelRange(height, long(width) * 3, [&](long b, long e) {
    for (long y = b; y < e; ++y) row(y);
  });
}

using pel::detail::Aligned16;

using pel::detail::kPaired;
using pel::detail::Prepare;
using pel::detail::Target;

// Each blend reads a pixel of its operands before it writes the same pixel (one pass per
// row, or the kernel's groups), so the destination may be either operand plane for
// plane; any other sharing is refused. Both are read over the destination's size.
constexpr pel::detail::Sharing kInPlace = pel::detail::Sharing::kSame;

}  // namespace

void PelImage::OverlayBlendSSE(const PelImage& A, const PelImage& B) {
  if (A.nPlanes < 1 || B.nPlanes < 1) {
    Shape(A.nPlanes, A.width, A.height);
    return;
  }
  Target target{true, A.nPlanes, A.width, A.height};
  target.written = 1;
  Prepare(*this, "OverlayBlendSSE", target, {{&A, 1}, {&B, 1}}, kInPlace);
  if (width < 1 || height < 1) return;
  float* d = planes[0];
  const float* a = A.planes[0];
  const float* b = B.planes[0];
  const int ds = steps[0], as = A.steps[0], bs = B.steps[0];
  // The row kernel walks all three planes with one stride, reads up to three floats
  // past each row and stores aligned groups of four: used where the destination's rows
  // take those stores (KernelRows: the floats past its width are its own) and the
  // operands have its step; other views go row by row.
  if (as == ds && bs == ds && pel::detail::KernelRows(*this, 0) && Aligned16(a) && Aligned16(b)) {
    BlendModeOverlayPel(d, b, a, height, width, ds / 4);
    return;
  }
  Rows(height, width, [&](long y) { KernelOverlayRow(Row(d, ds, y), Row(b, bs, y), Row(a, as, y), width); });
}

void PelImage::OverlayBlend(const PelImage& A, const PelImage& B) {
  if (A.nPlanes < 1) {
    Shape(A.nPlanes, A.width, A.height);
    return;
  }
  // Planes of B paired with this image's; one plane of A serves every plane.
  const int n = Prepare(*this, "OverlayBlend", {true, A.nPlanes, A.width, A.height},
                        {{&B}, {&A, A.nPlanes == 1 ? 1 : kPaired}}, kInPlace);
  if (width < 1 || height < 1) return;
  // Planes beyond the caches are streamed out.
  const bool stream = std::int64_t(width) * height >= pel::kStreamPixels;
  // One parallel loop over the rows of every plane (row c * height + y).
  pel::ParallelRange(long(n) * height, long(width) * 3, [&](long lo, long hi) {
    for (long k = lo; k < hi; ++k) {
      const int c = int(k / height), ac = A.nPlanes == 1 ? 0 : c;
      const long y = k % height;
      OverlayRow(Row(planes[c], steps[c], y), Row(A.planes[ac], A.steps[ac], y),
                 Row(B.planes[c], B.steps[c], y), width, stream);
    }
    if (stream) pel::StreamFence();  // the streamed stores are visible before the join
  });
}

void PelImage::AlphaCombine(const PelImage& A, const PelImage& B, float alpha) {
  // Nothing is shaped: an image without planes has nothing to write or read.
  if (nPlanes < 1 || A.nPlanes < 1 || B.nPlanes < 1) return;
  Target target;
  target.shape = false;
  target.written = 1;
  Prepare(*this, "AlphaCombine", target, {{&A, 1}, {&B, 1}}, kInPlace);
  ippiAlphaCompC_32f_C1R(A.planes[0], A.steps[0], alpha, B.planes[0], B.steps[0], 1.0f, planes[0],
                         steps[0], Size(), ippAlphaOver);
}

void PelImage::AlphaCombine(const PelImage& B, float alpha) { AlphaCombine(*this, B, alpha); }

ImageBlendParameters PelImage::Blend_R(const PelImage& other, float opacity) const {
  return ImageBlendParameters{this, &other, opacity};
}

ImageOverlayBlendParameters PelImage::OverlayBlend_R(const PelImage& other) const {
  return ImageOverlayBlendParameters{this, &other};
}

ImageDilateParameters PelImage::Dilate_R(unsigned char* mask, int size) const {
  return ImageDilateParameters{this, mask, size};
}

ImageErodeParameters PelImage::Erode_R(unsigned char* mask, int size) const {
  return ImageErodeParameters{this, mask, size};
}

void PelImage::operator=(const ImageBlendParameters& p) {
  const PelImage& image = *p.image;
  const PelImage& other = *p.other;
  const int n = Prepare(*this, "Blend_R", {true, image.nPlanes, image.width, image.height},
                        {{&image}, {&other}}, kInPlace);
  if (width < 1 || height < 1) return;
  const float op = p.opacity, rest = 1.0f - p.opacity;
  Rows(long(n) * height, width, [&](long k) {
    const int c = int(k / height);
    const long y = k % height;
    LinearLightRow(Row(planes[c], steps[c], y), Row(image.planes[c], image.steps[c], y),
                   Row(other.planes[c], other.steps[c], y), width, op, rest);
  });
}

void PelImage::operator=(const ImageOverlayBlendParameters& p) { OverlayBlend(*p.image, *p.other); }

void PelImage::operator=(const ImageDilateParameters& p) { Dilate(*p.image, p.mask, p.size, true); }

void PelImage::operator=(const ImageErodeParameters& p) { Erode(*p.image, p.mask, p.size, true); }
