// The black-and-white pipeline: grey conversion, gamma, style.
#include "effect/OrvaneBWWrapper.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>

#include "effect/BWKernels.h"
#include "image/PelImage_private.h"
#include "image/kernel_frame.h"
#include "platform/ipp/ipp_core.h"
#include "base/parallel.h"

namespace {

constexpr int kReduced = 96;

// The weights of the grey conversions by weights (2, 3 and 7); false for the others.
bool GreyWeights(const PelImage& image, int bwFilter, float* weights) {
  switch (bwFilter) {
    case 2:
      weights[0] = 0.3f, weights[1] = 0.7f, weights[2] = 0.0f;
      return true;
    case 3:
      weights[0] = 0.5f, weights[1] = 0.5f, weights[2] = 0.0f;
      return true;
    case 7: {
      PelImage reduced;
      reduced.Resize(image, IppiSize{kReduced, kReduced});
      // A width of 96 floats is a whole number of 64-byte rows: the planes are packed.
      assert(reduced.steps[0] == kReduced * 4);
      ContrastPreservingDecolorizationAuxSsePel(weights, reduced.planes[0], reduced.planes[1],
                                                reduced.planes[2], kReduced, kReduced,
                                                vRandPxIdx);
      return true;
    }
    default:
      return false;
  }
}

void ConvertToGrey(PelImage& grey, const PelImage& image, int bwFilter) {
  float weights[3];
  if (GreyWeights(image, bwFilter, weights)) {
    grey.ColorToGraySSE(image, weights);
  } else if (bwFilter == 1) {
    grey.ConvertRgbToLSSE(image);
  } else if (bwFilter >= 4 && bwFilter <= 6) {
    grey = image.Plane(bwFilter - 4);
  }
  // Otherwise no grey image; only reached with a style that does not use it.
}

}  // namespace

#define PEL_LANES_FILE "effect/OrvaneBWWrapper_lanes.h"
#include "base/lanes_each.h"

namespace {

PEL_LANES_DISPATCH(void, WeightedGreyRow,
                   (float* r, float* g, float* b, std::ptrdiff_t reach, const float* w),
                   (r, g, b, reach, w))

// Plain grey by weights straight into planes 0, 1 and 2, for style 2 when nothing
// changes the grey between the conversion and the copies: the grey conversion's
// formula, (red * w0 + green * w1) + blue * w2, per group, stored into the three planes
// after the group is loaded from them (WeightedGreyRow, OrvaneBWWrapper_lanes.h). The
// same bits as the conversion into a grey image and its three copies, without the grey
// plane and its second pass.
void WeightedGreyIntoThreePlanes(PelImage& image, const float* w) {
  float* const r = image.planes[0];
  float* const g = image.planes[1];
  float* const b = image.planes[2];
  pel::ForEachRowSpan(image.height, image.width, image.steps[0] / 4,
                      [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
                        WeightedGreyRow(r + base, g + base, b + base, reach, w);
                      });
}

// Planes 0, 1 and 2 of `image` become copies of the grey plane: each grey row is read
// once and written three times while it is in cache.
void CopyToThreePlanes(PelImage& image, const PelImage& grey) {
  const std::size_t bytes = std::size_t(grey.width) * sizeof(float);
  pel::ParallelRange(grey.height, 4L * grey.width, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const char* src =
          reinterpret_cast<const char*>(grey.planes[0]) + std::ptrdiff_t(y) * grey.steps[0];
      for (int i = 0; i < 3; ++i)
        std::memcpy(reinterpret_cast<char*>(image.planes[i]) + std::ptrdiff_t(y) * image.steps[i],
                    src, bytes);
    }
  });
}

// Planes 0 to 2 of the caller's image from the owner copy worked on.
void CopyBack(PelImage& image, const PelImage& copy) {
  for (int i = 0; i < 3; ++i) {
    PelImage plane = image.Plane(i);
    plane = copy.Plane(i);
  }
}

}  // namespace

void OrvaneBWWrapper(OrvaneBWWrapperParams& params) {
  ippInit();

  PelImage* const imagePtr = params.image;
  const int operation = params.operation;
  const int bwFilter = params.bwFilter;
  const bool gammaComp = params.gammaComp;
  const float gamma = params.gamma;
  const float alRadius = params.alRadius;
  const float boRadius = params.boRadius;
  const float amount1 = params.alIntensity * 0.01f;
  const float amount2 = params.boIntensity * 0.01f;
  const float tint1[3] = {params.tint1[0], params.tint1[1], params.tint1[2]};
  const float tint2[3] = {params.tint2[0], params.tint2[1], params.tint2[2]};

  if (!imagePtr) pel::detail::Refuse("OrvaneBWWrapper", "no image");
  if (imagePtr->nPlanes < 3)
    pel::detail::Refuse("OrvaneBWWrapper",
                        "the image has " + std::to_string(imagePtr->nPlanes) + " planes, not 3");
  const bool styled = OrvaneBWStyle(operation);
  if (OrvaneBWConversionRefused(operation, bwFilter))
    pel::detail::Refuse("OrvaneBWWrapper", "grey conversion " + std::to_string(bwFilter) + " outside 1 to 7");
  // The kernels and conversions read and write planes 0..2 with the row step of an owner
  // plane of this width, storing aligned groups into the row padding; an image laid out
  // otherwise (a wrapped buffer, a section or rectangle view) is worked on through an
  // owner copy of its first planes.
  bool compatible = true;
  for (int i = 0; i < 3; ++i)
    if (!pel::detail::OwnerLayout(*imagePtr, i)) compatible = false;
  PelImage copy;
  if (!compatible) {
    copy.Init(imagePtr->width, imagePtr->height, 3);
    copy = *imagePtr;
  }
  PelImage& image = compatible ? *imagePtr : copy;

  // NaN counts as not 1.
  const bool applyGamma = !(gamma == 1.0f);
  if (operation == 2 && !applyGamma) {
    float weights[3];
    if (GreyWeights(image, bwFilter, weights)) {
      WeightedGreyIntoThreePlanes(image, weights);
      if (!compatible) CopyBack(*imagePtr, copy);
      return;
    }
  }

  PelImage grey;
  ConvertToGrey(grey, image, bwFilter);
  if (!styled) return;

  const int rows = grey.height, columns = grey.width, stride = grey.steps[0] / 4;
  if (applyGamma) grey.ApplyGammaCurve(grey, gamma);
  switch (operation) {
    case 1:
      // The grey image is not needed after the local contrast, which gives the same plane
      // in place: one plane less. Toning, compensation and merge in one pass: the tint
      // image is never stored, and the toning reads the uncompensated local contrast.
      grey.ApplyLocalContrast(grey, alRadius, amount1, boRadius, amount2);
      ToneCompensateMergeSsePel(image.planes[0], image.planes[1], image.planes[2],
                                grey.planes[0], rows, columns, stride, tint1, tint2);
      break;
    case 2:
      if (gammaComp && applyGamma)
        ApplyCurveCompSsePel(grey.planes[0], grey.planes[0], rows, columns, stride);
      break;
    case 3:
      grey.ApplyLocalContrast(grey, alRadius, amount1, boRadius, amount2);
      ApplyCurveCompSsePel(grey.planes[0], grey.planes[0], rows, columns, stride);
      break;
    case 4:
      grey.ApplyLocalContrast(grey, alRadius, amount1, boRadius, amount2);
      ApplyTintStyleSsePel(image.planes[0], image.planes[1], image.planes[2],
                           grey.planes[0], rows, columns, stride, tint1, tint2);
      break;
  }

  if (operation == 2 || operation == 3) CopyToThreePlanes(image, grey);
  if (!compatible) CopyBack(*imagePtr, copy);
}
