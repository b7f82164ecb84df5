// Gaussian blur, decimated Gaussian blur and the two high-pass filters.
#include "image/PelImage_blur.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/PelImage.h"
#include "image/PelImage_private.h"
#include "image/PelKernels.h"
#include "platform/ipp/ipp_arith.h"
#include "platform/ipp/ipp_gauss.h"

namespace pel::detail {

int GaussKernelSize(float sigma, int n) {
  const float c = std::ceil(float(n) * sigma);
  // The conversion of an out-of-range float yields INT_MIN, as the processor's
  // truncating conversion does; done explicitly since it is undefined in C++.
  const std::int32_t half = (c >= -2147483648.0f && c < 2147483648.0f) ? std::int32_t(c) : INT32_MIN;
  return std::int32_t(std::uint32_t(half) * 2u + 1u);
}

Reduction DecimateReduction(int width, int height, float sigma) {
  Reduction red{1, sigma};
  if (red.sigma > 4.0f) {
    int g = width < height ? width : height;
    while (g > 500) {
      red.sigma = red.sigma * 0.5f;
      red.factor = red.factor * 2;
      g = g / 2;
      if (!(red.sigma > 4.0f)) break;
    }
  }
  return red;
}

}  // namespace pel::detail

namespace {

using pel::detail::IppBlock;
using pel::detail::Prepare;
using pel::detail::PreparePlaneForPlane;
using pel::detail::Sharing;
using pel::detail::Target;

void Check(IppStatus st) { CheckIppStatus(st); }

// Gaussian of source plane j into plane j of dst for the planes both have, over dst's
// size. dst may be source.
void GaussianPlanes(const PelImage& source, PelImage& dst, float sigma, int n,
                    IppiBorderType border) {
  const int k = pel::detail::GaussKernelSize(sigma, n);
  const IppiSize size = dst.Size();
  int specSize = 0, bufferSize = 0;
  Check(ippiFilterGaussianGetBufferSize(size, k, ipp32f, 1, &specSize, &bufferSize));
  const IppBlock spec(specSize, IppBlock::kIpp);
  const IppBlock buffer(bufferSize, IppBlock::kIpp);
  auto* specPtr = spec.Get<IppFilterGaussianSpec>();
  auto* bufferPtr = buffer.Get<Ipp8u>();
  Check(ippiFilterGaussianInit(size, k, sigma, border, ipp32f, 1, specPtr, bufferPtr));
  const int count = source.nPlanes < dst.nPlanes ? source.nPlanes : dst.nPlanes;
  for (int j = 0; j < count; ++j) {
    Check(ippiFilterGaussianBorder_32f_C1R(source.planes[j], source.steps[j], dst.planes[j],
                                           dst.steps[j], size, 0.0f, specPtr, bufferPtr));
  }
}


}  // namespace

void PelImage::Gauss_Blur(const PelImage& source, float sigma, int n, bool replicate) {
  const int k = pel::detail::GaussKernelSize(sigma, n);
  // The primitive blurs a plane in place, so the source may be this image plane for plane.
  PreparePlaneForPlane(*this, "Gauss_Blur", source, replicate || k < 3 ? 0 : (k - 1) / 2);
  GaussianPlanes(source, *this, sigma, n, replicate ? ippBorderRepl : ippBorderInMem);
}

void PelImage::GaussBlurDecimate(const PelImage& source, float sigma, int n) {
  const pel::detail::Reduction red = pel::detail::DecimateReduction(source.width, source.height, sigma);
  if (red.factor == 1) {
    PreparePlaneForPlane(*this, "GaussBlurDecimate", source);
    GaussianPlanes(source, *this, red.sigma, n, ippBorderRepl);
    return;
  }
  // Reduced, the source is read whole into a new image first, and the enlargement writes
  // the source's size into this: any sharing is served, and this must hold that size.
  Target target = pel::detail::ShapedLike(source);
  target.coverWidth = source.width;
  target.coverHeight = source.height;
  Prepare(*this, "GaussBlurDecimate", target, {{&source, pel::detail::kPaired, 0, 0, true}}, Sharing::kAny);
  PelImage reduced;
  reduced.Resize(source, IppiSize{source.width / red.factor, source.height / red.factor});
  GaussianPlanes(reduced, reduced, red.sigma, n, ippBorderRepl);
  Resize(reduced, IppiSize{source.width, source.height});
}

void PelImage::HighPassFilter(const PelImage& source, float sigma, bool) {
  // The halved source is added over this image's size.
  PreparePlaneForPlane(*this, "HighPassFilter", source);
  // Halved before the blur, so that this may be the source.
  PelImage half(source.width, source.height, source.nPlanes);
  for (int j = 0; j < source.nPlanes; ++j)
    ippiMulC_32f_C1R(source.planes[j], source.steps[j], 0.5f, half.planes[j], half.steps[j],
                     half.Size());
  GaussBlurDecimate(source, sigma, 4);
  for (int j = 0; j < nPlanes; ++j) ippiMulC_32f_C1IR(-1.0f, planes[j], steps[j], Size());
  for (int j = 0; j < nPlanes; ++j) ippiAddC_32f_C1IR(1.0f, planes[j], steps[j], Size());
  for (int j = 0; j < nPlanes; ++j) ippiMulC_32f_C1IR(0.5f, planes[j], steps[j], Size());
  // Over the source's planes, never past this image's own.
  const int count = source.nPlanes < nPlanes ? source.nPlanes : nPlanes;
  for (int j = 0; j < count; ++j)
    ippiAdd_32f_C1IR(half.planes[j], half.steps[j], planes[j], steps[j], Size());
}

namespace {

using pel::detail::Aligned16;

}  // namespace

void PelImage::HighPassPS(const PelImage& source, float sigma, int n) {
  // The source's plane 0 is read again after this image's planes have received the
  // blur: this must share no pixel with the source (this the source, or a view of its
  // plane 0, is refused). The blur and the high-pass are over this image's size.
  Prepare(*this, "HighPassPS", pel::detail::ShapedLike(source), {{&source}},
          Sharing::kNone);
  // A destination whose rows cannot take the row kernel's aligned groups of four
  // (KernelRows), or whose row step differs from the source's, goes one row at a time
  // through padded copies, each image read with its own step, and only its own columns
  // are written. Obtained before any write.
  const bool direct = nPlanes > 0 && pel::detail::KernelRows(*this, 0) && Aligned16(source.planes[0]) &&
                      steps[0] == source.steps[0];
  PelImage rowCopies;
  if (!direct && width > 0 && height > 0) rowCopies.Init(width, 1, 3);
  GaussBlurDecimate(source, sigma, n);
  if (direct) {
    HighPassFilterPsAuxPel(planes[0], source.planes[0], planes[0], height, width, steps[0] / 4);
    return;
  }
  const std::size_t rowBytes = std::size_t(width) * sizeof(float);
  for (int y = 0; y < height; ++y) {
    float* out = pel::detail::Row(*this, 0, y);
    const float* in = pel::detail::Row(source, 0, y);
    std::memcpy(rowCopies.planes[0], in, rowBytes);
    std::memcpy(rowCopies.planes[1], out, rowBytes);
    HighPassFilterPsAuxPel(rowCopies.planes[2], rowCopies.planes[0], rowCopies.planes[1], 1, width,
                           rowCopies.steps[0] / 4);
    std::memcpy(out, rowCopies.planes[2], rowBytes);
  }
}
