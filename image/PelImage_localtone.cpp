// Local automatic levels and local contrast.
//
// Only plane 0 carries the result, so the envelopes, their blurs and high-passes are
// computed for plane 0 alone: plane 0 comes out exactly as if every plane had been
// processed. Planes of the destination other than 0 are not written here (except by
// the copy of ApplyLocalContrast when its first radius is not above 0).
#include <climits>
#include <cstring>
#include <memory>

#include "image/PelImage.h"
#include "image/PelKernels.h"
#include "platform/ipp_alpha.h"
#include "platform/ipp_arith.h"

namespace {

// Radius of a pass: the float truncated toward zero. Radii of 2^30 or more (infinity
// included) saturate at 2^30 - 1, whose mask cannot be allocated (std::bad_alloc),
// instead of overflowing the conversion.
int TruncatedRadius(float radius) {
  if (radius >= 1073741824.0f) return 1073741823;
  return static_cast<int>(radius);
}

}  // namespace

void PelImage::LocalAutoLevels(const PelImage& source, int r, bool detail) {
  Shape(source.nPlanes, source.width, source.height);

  // Square (2r + 1)-window of ones; a side below 1 is refused by the morphology set-up.
  // With the replicated border a window that reaches past the image from every pixel
  // (r >= the longer side) gives the same extremes as any larger one, so the mask stops
  // there rather than growing with r squared (gigabytes for a tiny image).
  const int longer = source.width > source.height ? source.width : source.height;
  const int maskRadius = r > longer ? longer : r;
  const long long side = 2LL * maskRadius + 1;
  const std::size_t maskBytes = static_cast<std::size_t>(side * side);
  std::unique_ptr<unsigned char[]> mask(new unsigned char[maskBytes]);
  std::memset(mask.get(), 1, maskBytes);

  const PelImage src0 = source.Plane(0);
  PelImage upper(source.width, source.height, 1);
  upper.Dilate(src0, mask.get(), static_cast<int>(side), true);
  PelImage lower;
  lower.Erode(src0, mask.get(), static_cast<int>(side), true);

  const float sigmaEnvelope = 0.7f * static_cast<float>(r);
  upper.GaussBlurDecimate(upper, sigmaEnvelope, 4);
  lower.GaussBlurDecimate(lower, sigmaEnvelope, 4);

  // The levels kernel runs over the whole row step, padding included.
  const int stride = steps[0] / 4;
  if (!detail) {
    LocalAutoLevelsPel(src0.planes[0], lower.planes[0], upper.planes[0], planes[0], height,
                       stride);
    return;
  }

  PelImage levels(source.width, source.height, 1);
  LocalAutoLevelsPel(src0.planes[0], lower.planes[0], upper.planes[0], levels.planes[0], height,
                     stride);

  // High-pass of the lower envelope into plane 0 of this.
  PelImage out0 = Plane(0);
  const float sigmaHighPass = static_cast<float>(r);
  out0.GaussBlurDecimate(lower, sigmaHighPass, 4);
  HighPassFilterPsAuxPel(planes[0], lower.planes[0], planes[0], height, width, stride);

  // High-pass of the upper envelope into the lower envelope, no longer needed.
  lower.GaussBlurDecimate(upper, sigmaHighPass, 4);
  HighPassFilterPsAuxPel(lower.planes[0], upper.planes[0], lower.planes[0], lower.height,
                         lower.width, stride);

  BlendModeOverlayPel(planes[0], planes[0], lower.planes[0], height, width, stride);
  BlendModeOverlayPel(planes[0], planes[0], levels.planes[0], height, width, stride);
}

void PelImage::ApplyLocalContrast(const PelImage& source, float radius1, float amount1,
                                  float radius2, float amount2) {
  Shape(source.nPlanes, source.width, source.height);
  const IppiSize size{width, height};
  PelImage levelled;

  if (radius1 > 0.0f) {
    levelled.LocalAutoLevels(source, TruncatedRadius(radius1), true);
    ippiAlphaCompC_32f_C1R(levelled.planes[0], levelled.steps[0], amount1, source.planes[0],
                           source.steps[0], 1.0f, planes[0], steps[0], size, ippAlphaOver);
  } else {
    for (int i = 0; i < nPlanes; ++i)
      ippiCopy_32f_C1R(source.planes[i], source.steps[i], planes[i], steps[i], size);
  }

  if (radius2 > 0.0f) {
    levelled.LocalAutoLevels(*this, TruncatedRadius(radius2), true);
    ippiAlphaCompC_32f_C1R(levelled.planes[0], levelled.steps[0], amount2, planes[0], steps[0],
                           1.0f, planes[0], steps[0], size, ippAlphaOver);
  }
}
