// Local automatic levels and local contrast.
//
// Only plane 0 carries the result, so the envelopes, their blurs and high-passes are
// computed for plane 0 alone: plane 0 comes out exactly as if every plane had been
// processed. Planes of the destination other than 0 are not written here (except by
// the copy of ApplyLocalContrast when its first radius is not above 0).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "image/PelImage.h"
#include "image/PelImage_private.h"
#include "image/PelKernels.h"
#include "image/kernel_frame.h"
#include "platform/ipp/ipp_arith.h"
#include "platform/ipp/ipp_resize.h"
#include "base/parallel.h"
#include "image/PelImage_blur.h"

namespace {

// Radius of a pass: the float truncated toward zero, saturating below the limit
// instead of overflowing the conversion.
int TruncatedRadius(float radius) {
  if (radius >= PelImage::kLocalContrastRadiusLimit)
    return static_cast<int>(PelImage::kLocalContrastRadiusLimit) - 1;
  return static_cast<int>(radius);
}

// Square (2r + 1)-window of ones; a side below 1 is refused by the morphology set-up.
struct Mask {
  int side;
  std::unique_ptr<unsigned char[]> bytes;
  explicit Mask(int r) : side(static_cast<int>(2LL * r + 1)) {
    const long long s = 2LL * r + 1;
    const std::size_t n = static_cast<std::size_t>(s * s);
    bytes.reset(new unsigned char[n]);
    std::memset(bytes.get(), 1, n);
  }
};

// The blurred upper and lower envelopes of plane 0 of a source.
void Envelopes(const PelImage& src0, int r, PelImage& upper, PelImage& lower) {
  // A negative radius gives a mask side below 1, which the morphology set-up refuses
  // with this status; refused before the mask, whose size would grow with r squared.
  if (r < 0) throw IppStatus(ippStsSizeErr);
  // With the replicated border a window that reaches past the image from every pixel
  // (r >= the longer side) gives the same extremes as any larger one, so the mask stops
  // there rather than growing with r squared (gigabytes for a tiny image).
  const int longer = src0.width > src0.height ? src0.width : src0.height;
  Mask mask(r > longer ? longer : r);
  upper.Init(src0.width, src0.height, 1);
  upper.Dilate(src0, mask.bytes.get(), mask.side, true);
  lower.Erode(src0, mask.bytes.get(), mask.side, true);
  const float sigmaEnvelope = 0.7f * static_cast<float>(r);
  upper.GaussBlurDecimate(upper, sigmaEnvelope, 4);
  lower.GaussBlurDecimate(lower, sigmaEnvelope, 4);
}

// Rows of the enlarged blurs made at a time in the detail pass: two strips of this many
// rows of a wide image stay in a core's cache.
constexpr int kEnlargedRows = 16;

using pel::detail::IppBlock;

struct DetailPlanes {
  const float *v, *lo, *hi, *blurLo, *blurHi, *mixWith;
  float* out;
  float amount;
  double oneMinusAmount;
};

}  // namespace

#define PEL_LANES_FILE "image/PelImage_localtone_lanes.h"
#include "base/lanes_each.h"

namespace {

PEL_LANES_DISPATCH(void, DetailRow, (const DetailPlanes& p, std::ptrdiff_t base, std::ptrdiff_t reach),
                   (p, base, reach))

// Plane 0 of the local levels with the detail overlays, of the one-plane src0, written to
// out (rows of `stride` floats, `width` columns), optionally mixed with the plane
// `mixWith` by the constant-alpha composition (out = amount * levels + (1 - amount) *
// mixWith, as ippiAlphaCompC_32f_C1R computes it, alpha 2 being 1). The levels kernel,
// both high-passes, both overlays and the mix are one pass over the planes, each pixel
// through the same operations in the same order as the separate kernels, so the bits
// are theirs. `scratch` may receive the blur of the lower envelope; it must not be src0.
// out may be src0 or mixWith (each group is read before it is written).
void DetailedLevels(const PelImage& src0, int r, PelImage& scratch, float* out, int stride,
                    const float* mixWith, float amount) {
  PelImage upper, lower;
  Envelopes(src0, r, upper, lower);
  const float sigmaHighPass = static_cast<float>(r);
  DetailPlanes p = {src0.planes[0], lower.planes[0], upper.planes[0], nullptr, nullptr,
                    mixWith,        out,             amount,
                    1.0 - static_cast<double>(amount)};
  const int width = src0.width, height = src0.height;
  const pel::detail::Reduction red = pel::detail::DecimateReduction(width, height, sigmaHighPass);
  if (red.factor == 1) {
    scratch.GaussBlurDecimate(lower, sigmaHighPass, 4);
    PelImage blurredUpper;
    blurredUpper.GaussBlurDecimate(upper, sigmaHighPass, 4);
    p.blurLo = scratch.planes[0];
    p.blurHi = blurredUpper.planes[0];
    pel::ForEachRowSpan(height, width, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
      DetailRow(p, base, reach);
    });
    return;
  }

  // The decimated blurs of both envelopes, as GaussBlurDecimate makes them, stay at the
  // reduced size: their enlargement is made strip by strip inside the detail pass, while
  // the strip is in cache, instead of two full planes written and read back. A strip of
  // the resize computes every pixel as the whole resize does, so the bits are the same.
  const IppiSize reducedSize{width / red.factor, height / red.factor};
  PelImage blurLo, blurHi;
  blurLo.Resize(lower, reducedSize);
  blurLo.Gauss_Blur(blurLo, red.sigma, 4, true);
  blurHi.Resize(upper, reducedSize);
  blurHi.Gauss_Blur(blurHi, red.sigma, 4, true);
  const IppiSize full{width, height};
  int specBytes = 0, initBytes = 0;
  if (ippiResizeGetSize_32f(reducedSize, full, ippLinear, 0, &specBytes, &initBytes) !=
      ippStsNoErr)
    throw IppStatus(ippStsSizeErr);  // unreachable: the reduced sides exceed 250
  const IppBlock spec(specBytes, IppBlock::kIpp);
  auto* resize = spec.Get<IppiResizeSpec_32f>();
  CheckIppStatus(ippiResizeLinearInit_32f(reducedSize, full, resize));
  int bufferBytes = 0;
  CheckIppStatus(ippiResizeGetBufferSize_8u(resize, IppiSize{width, kEnlargedRows}, 1,
                                            &bufferBytes));

  const long strips = (long(height) + kEnlargedRows - 1) / kEnlargedRows;
  const std::ptrdiff_t reach = (std::ptrdiff_t(width) + 3) / 4 * 4;
  pel::ParallelRange(strips, long(width) * kEnlargedRows * 8, [&](long s0, long s1) {
    PelImage enlarged(width, kEnlargedRows, 2);
    const IppBlock buffer(bufferBytes, IppBlock::kIpp);
    const int estride = enlarged.steps[0] / 4;
    for (long s = s0; s < s1; ++s) {
      const int y0 = int(s * kEnlargedRows);
      const int rows = std::min(kEnlargedRows, height - y0);
      const IppiSize tile{width, rows};
      auto* work = buffer.Get<Ipp8u>();
      CheckIppStatus(ippiResizeLinear_32f_C1R(blurLo.planes[0], blurLo.steps[0],
                                              enlarged.planes[0], enlarged.steps[0],
                                              IppiPoint{0, y0}, tile, ippBorderRepl, nullptr,
                                              resize, work));
      CheckIppStatus(ippiResizeLinear_32f_C1R(blurHi.planes[0], blurHi.steps[0],
                                              enlarged.planes[1], enlarged.steps[1],
                                              IppiPoint{0, y0}, tile, ippBorderRepl, nullptr,
                                              resize, work));
      for (int y = 0; y < rows; ++y) {
        const std::ptrdiff_t base = std::ptrdiff_t(y0 + y) * stride;
        DetailPlanes row = p;
        row.v += base;
        row.lo += base;
        row.hi += base;
        row.blurLo = enlarged.planes[0] + std::ptrdiff_t(y) * estride;
        row.blurHi = enlarged.planes[1] + std::ptrdiff_t(y) * estride;
        if (row.mixWith) row.mixWith += base;
        row.out += base;
        DetailRow(row, 0, reach);
      }
    }
  });
}

// The kernels address the destination, the source's plane 0 and the envelopes (owner
// images of the source's size) with one stride, an owner's row step for this width, and
// store aligned groups reaching into the row padding.
bool KernelLayout(const PelImage& dst, const PelImage& source) {
  return pel::detail::OwnerLayout(dst, 0) && source.steps[0] == pel::detail::OwnerStep(source.width);
}

// Both operations need a destination of the source's size (the kernels read the source
// at the destination's pixels with one stride), and write plane 0 (ApplyLocalContrast
// also copies planes); the source is read before the pixel it serves is written, so
// this may be the source plane for plane; any other sharing is refused.
void CheckSameSize(const PelImage& dst, const PelImage& source, const char* op) {
  if (dst.nPlanes > 0 && source.nPlanes > 0 && (dst.width != source.width || dst.height != source.height))
    pel::detail::Refuse(op, "the destination's size differs from the source's");
}

}  // namespace

void PelImage::LocalAutoLevels(const PelImage& source, int r, bool detail) {
  CheckSameSize(*this, source, "LocalAutoLevels");
  pel::detail::Target target = pel::detail::ShapedLike(source);
  target.written = source.nPlanes > 0 ? 1 : 0;
  pel::detail::Prepare(*this, "LocalAutoLevels", target, {{&source, source.nPlanes > 0 ? 1 : 0}},
                       pel::detail::Sharing::kSame);
  // A destination or source laid out otherwise (a view at an unaligned column, or of a
  // wider image, a wrapped buffer) goes through owner planes: the same pixels, and only
  // the destination's own columns are written.
  if (nPlanes > 0 && source.nPlanes > 0 && width > 0 && height > 0 && !KernelLayout(*this, source)) {
    PelImage src0, levels(width, height, 1);
    src0 = source.Plane(0);
    levels.LocalAutoLevels(src0, r, detail);
    ippiCopy_32f_C1R(levels.planes[0], levels.steps[0], planes[0], steps[0], Size());
    return;
  }
  const PelImage src0 = source.Plane(0);
  // The levels kernel runs over the whole row step, padding included.
  const int stride = steps[0] / 4;
  if (!detail) {
    PelImage upper, lower;
    Envelopes(src0, r, upper, lower);
    LocalAutoLevelsPel(src0.planes[0], lower.planes[0], upper.planes[0], planes[0], height,
                       stride);
    return;
  }
  // Plane 0 of this holds the lower envelope's blur until the last pass, unless it is
  // the source itself.
  PelImage out0 = Plane(0);
  PelImage separate;
  DetailedLevels(src0, r, planes[0] == source.planes[0] ? separate : out0, planes[0], stride,
                 nullptr, 0.0f);
}

void PelImage::ApplyLocalContrast(const PelImage& source, float radius1, float amount1,
                                  float radius2, float amount2) {
  CheckSameSize(*this, source, "ApplyLocalContrast");
  const int n = pel::detail::PreparePlaneForPlane(*this, "ApplyLocalContrast", source);
  if (n < 1) return;  // nothing to read or write
  const IppiSize size{width, height};
  const bool pass1 = radius1 > 0.0f, pass2 = radius2 > 0.0f;
  if ((pass1 || pass2) && width > 0 && height > 0 && !KernelLayout(*this, source)) {
    // Laid out otherwise: plane 0 through owner planes (the same pixels); the other
    // planes copied as the first pass's copy does.
    PelImage src0, out0(width, height, 1);
    src0 = source.Plane(0);
    out0.ApplyLocalContrast(src0, radius1, amount1, radius2, amount2);
    if (!pass1)
      for (int i = 1; i < n; ++i)
        ippiCopy_32f_C1R(source.planes[i], source.steps[i], planes[i], steps[i], size);
    ippiCopy_32f_C1R(out0.planes[0], out0.steps[0], planes[0], steps[0], size);
    return;
  }
  const int stride = steps[0] / 4;
  PelImage scratch;

  if (pass1) {
    DetailedLevels(source.Plane(0), TruncatedRadius(radius1), scratch, planes[0], stride,
                   source.planes[0], amount1);
  } else {
    for (int i = 0; i < n; ++i)
      ippiCopy_32f_C1R(source.planes[i], source.steps[i], planes[i], steps[i], size);
  }

  if (pass2)
    DetailedLevels(Plane(0), TruncatedRadius(radius2), scratch, planes[0], stride, planes[0],
                   amount2);
}
