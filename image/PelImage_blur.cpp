// Gaussian blur, decimated Gaussian blur and the two high-pass filters.
#include "image/PelImage_blur.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/PelImage.h"
#include "image/PelKernels.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_gauss.h"

namespace pelblur {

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

}  // namespace pelblur

namespace {

// A block from ippMalloc, returned on every exit.
struct IppBlock {
  void* p;
  explicit IppBlock(int bytes) : p(ippMalloc(bytes)) {}
  ~IppBlock() { ippFree(p); }
  IppBlock(const IppBlock&) = delete;
  IppBlock& operator=(const IppBlock&) = delete;
};

void Check(IppStatus st) { CheckIppStatus(st); }

// Gaussian of source plane j into plane j of dst for the planes both have, over dst's
// size. dst may be source.
void GaussianPlanes(const PelImage& source, PelImage& dst, float sigma, int n,
                    IppiBorderType border) {
  const int k = pelblur::GaussKernelSize(sigma, n);
  const IppiSize size = dst.Size();
  int specSize = 0, bufferSize = 0;
  Check(ippiFilterGaussianGetBufferSize(size, k, ipp32f, 1, &specSize, &bufferSize));
  IppBlock spec(specSize);
  IppBlock buffer(bufferSize);
  if (!spec.p || !buffer.p) throw NO_MEMORY_ERROR();
  auto* specPtr = static_cast<IppFilterGaussianSpec*>(spec.p);
  auto* bufferPtr = static_cast<Ipp8u*>(buffer.p);
  Check(ippiFilterGaussianInit(size, k, sigma, border, ipp32f, 1, specPtr, bufferPtr));
  const int count = source.nPlanes < dst.nPlanes ? source.nPlanes : dst.nPlanes;
  for (int j = 0; j < count; ++j) {
    Check(ippiFilterGaussianBorder_32f_C1R(source.planes[j], source.steps[j], dst.planes[j],
                                           dst.steps[j], size, 0.0f, specPtr, bufferPtr));
  }
}

}  // namespace

void PelImage::Gauss_Blur(const PelImage& source, float sigma, int n, bool replicate) {
  Shape(source.nPlanes, source.width, source.height);
  GaussianPlanes(source, *this, sigma, n, replicate ? ippBorderRepl : ippBorderInMem);
}

void PelImage::GaussBlurDecimate(const PelImage& source, float sigma, int n) {
  Shape(source.nPlanes, source.width, source.height);
  const pelblur::Reduction red = pelblur::DecimateReduction(source.width, source.height, sigma);
  if (red.factor == 1) {
    GaussianPlanes(source, *this, red.sigma, n, ippBorderRepl);
    return;
  }
  PelImage reduced;
  reduced.Resize(source, IppiSize{source.width / red.factor, source.height / red.factor});
  GaussianPlanes(reduced, reduced, red.sigma, n, ippBorderRepl);
  Resize(reduced, IppiSize{source.width, source.height});
}

void PelImage::HighPassFilter(const PelImage& source, float sigma, bool) {
  Shape(source.nPlanes, source.width, source.height);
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

bool Aligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

}  // namespace

void PelImage::HighPassPS(const PelImage& source, float sigma, int n) {
  if (nPlanes > 0 && source.nPlanes > 0 && planes[0] == source.planes[0]) throw PEL_SAME_PLANE_ERROR();
  Shape(source.nPlanes, source.width, source.height);
  // A destination view whose rows are not 16-byte aligned, or whose row step differs
  // from the source's, cannot take the row kernel's aligned stores over one stride: its
  // rows go one at a time through padded copies, each image read with its own step,
  // and only the view's own columns are written. Obtained before any write.
  const bool direct = Aligned16(planes[0]) && Aligned16(source.planes[0]) &&
                      steps[0] % 16 == 0 && steps[0] == source.steps[0];
  PelImage rowCopies;
  if (!direct && width > 0 && height > 0) rowCopies.Init(width, 1, 3);
  GaussBlurDecimate(source, sigma, n);
  if (direct) {
    HighPassFilterPsAuxPel(planes[0], source.planes[0], planes[0], height, width, steps[0] / 4);
    return;
  }
  const std::size_t rowBytes = std::size_t(width) * sizeof(float);
  for (int y = 0; y < height; ++y) {
    float* out = reinterpret_cast<float*>(reinterpret_cast<char*>(planes[0]) +
                                          std::ptrdiff_t(y) * steps[0]);
    const float* in = reinterpret_cast<const float*>(
        reinterpret_cast<const char*>(source.planes[0]) + std::ptrdiff_t(y) * source.steps[0]);
    std::memcpy(rowCopies.planes[0], in, rowBytes);
    std::memcpy(rowCopies.planes[1], out, rowBytes);
    HighPassFilterPsAuxPel(rowCopies.planes[2], rowCopies.planes[0], rowCopies.planes[1], 1, width,
                           rowCopies.steps[0] / 4);
    std::memcpy(out, rowCopies.planes[2], rowBytes);
  }
}
