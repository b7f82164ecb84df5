// The black-and-white pipeline: grey conversion, gamma, style.
#include "effect/OrvaneBWWrapper.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "effect/BWKernels.h"
#include "platform/ipp_core.h"
#include "platform/parallel.h"

namespace {

constexpr int kReduced = 96;

void ConvertToGrey(PelImage& grey, const PelImage& image, int bwFilter) {
  switch (bwFilter) {
    case 1:
      grey.ConvertRgbToLSSE(image);
      break;
    case 2:
      grey.ColorToGraySSE(image, 0.3f, 0.7f, 0.0f);
      break;
    case 3:
      grey.ColorToGraySSE(image, 0.5f, 0.5f, 0.0f);
      break;
    case 4:
    case 5:
    case 6:
      grey = image.Plane(bwFilter - 4);
      break;
    case 7: {
      float weights[3];
      {
        PelImage reduced;
        reduced.Resize(image, IppiSize{kReduced, kReduced});
        // A width of 96 floats is a whole number of 64-byte rows: the planes are packed.
        assert(reduced.steps[0] == kReduced * 4);
        ContrastPreservingDecolorizationAuxSsePel(weights, reduced.planes[0], reduced.planes[1],
                                                  reduced.planes[2], kReduced, kReduced,
                                                  vRandPxIdx);
      }
      grey.ColorToGraySSE(image, weights);
      break;
    }
    default:
      break;  // no grey image; only reached with a style that does not use it
  }
}

// Planes 0, 1 and 2 of `image` become copies of the grey plane: each grey row is read
// once and written three times while it is in cache.
void CopyToThreePlanes(PelImage& image, const PelImage& grey) {
  const std::size_t bytes = std::size_t(grey.width) * sizeof(float);
  pel::ParallelFor(grey.height, [&](long y) {
    const char* src =
        reinterpret_cast<const char*>(grey.planes[0]) + std::ptrdiff_t(y) * grey.steps[0];
    for (int i = 0; i < 3; ++i)
      std::memcpy(reinterpret_cast<char*>(image.planes[i]) + std::ptrdiff_t(y) * image.steps[i],
                  src, bytes);
  });
}

bool Aligned16(const float* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }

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

  if (!imagePtr || imagePtr->nPlanes < 3)
    throw BW_PARAMS_ERROR{BW_PARAMS_ERROR::kPlanes, imagePtr ? imagePtr->nPlanes : -1};
  const bool styled = operation >= 1 && operation <= 4;
  if (styled && (bwFilter < 1 || bwFilter > 7))
    throw BW_PARAMS_ERROR{BW_PARAMS_ERROR::kConversion, bwFilter};
  // The kernels and conversions read and write planes 0..2 with the row step of a
  // library plane of this width and store aligned; an image laid out otherwise (a
  // wrapped buffer, a view) is worked on through an owner copy of its first planes.
  const int libraryStep = ((4 * imagePtr->width + 63) / 64) * 64;
  bool compatible = true;
  for (int i = 0; i < 3; ++i)
    if (imagePtr->steps[i] != libraryStep || !Aligned16(imagePtr->planes[i])) compatible = false;
  PelImage copy;
  if (!compatible) {
    copy.Init(imagePtr->width, imagePtr->height, 3);
    copy = *imagePtr;
  }
  PelImage& image = compatible ? *imagePtr : copy;

  PelImage grey;
  ConvertToGrey(grey, image, bwFilter);
  if (!styled) return;

  const int rows = grey.height, columns = grey.width, stride = grey.steps[0] / 4;
  // NaN counts as not 1.
  const bool applyGamma = !(gamma == 1.0f);
  if (applyGamma) grey.ApplyGammaCurve(grey, gamma);
  switch (operation) {
    case 1: {
      PelImage localContrast;
      localContrast.ApplyLocalContrast(grey, alRadius, amount1, boRadius, amount2);
      // Nothing below can fail, so the image's own planes serve as the tint image: the
      // merge may write each output over the tinted plane it reads at the same place.
      ApplyTintStyleSsePel(image.planes[0], image.planes[1], image.planes[2],
                           localContrast.planes[0], rows, columns, stride, tint1, tint2);
      // After the toning: the tint comes from the uncompensated local contrast.
      ApplyCurveCompSsePel(localContrast.planes[0], localContrast.planes[0],
                           localContrast.height, localContrast.width,
                           localContrast.steps[0] / 4);
      MergeTintImageSsePel(image.planes[0], image.planes[1], image.planes[2],
                           localContrast.planes[0], image.planes[0], image.planes[1],
                           image.planes[2], rows, columns, stride);
      break;
    }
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
  if (!compatible) {
    for (int i = 0; i < 3; ++i) {
      PelImage plane = imagePtr->Plane(i);
      plane = copy.Plane(i);
    }
  }
}
