// Box means with a replicated or chosen border, and the Gaussian approximated by
// repeated box means.
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "image/PelImage.h"
#include "image/PelImage_box.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_box.h"

namespace {

// One plane of the primitives' allocator.
struct ScratchPlane {
  Ipp32f* p = nullptr;
  int step = 0;
  ScratchPlane(int w, int h) {
    p = ippiMalloc_32f_C1(w, h, &step);
    if (!p) throw NO_MEMORY_ERROR();
  }
  ~ScratchPlane() { ippiFree(p); }
  ScratchPlane(const ScratchPlane&) = delete;
  ScratchPlane& operator=(const ScratchPlane&) = delete;
};

IppiBorderType ToIpp(PelImage::PelBorderType border) {
  switch (border) {
    case PelImage::PelBorderConstant: return ippBorderConst;
    case PelImage::PelBorderInMemory: return ippBorderInMem;
    case PelImage::PelBorderReplicate: return ippBorderRepl;
    case PelImage::PelBorderMirror: return ippBorderMirror;
  }
  throw std::invalid_argument("box filter: border type outside PelBorderType");
}

void CheckRadius(int radius) {
  // The mask side 2r + 1 must be an int.
  if (radius < 0 || radius > (INT32_MAX - 1) / 2)
    throw std::invalid_argument("box filter: radius below 0 or too large");
}

// A destination that has planes and is larger than the source would be filtered from
// memory outside the source.
void CheckFits(const PelImage& dst, const PelImage& src) {
  if (dst.nPlanes > 0 && (dst.width > src.width || dst.height > src.height))
    throw std::invalid_argument("box filter: destination larger than the source");
}

// The work buffer of the box primitive for a region and mask; NO_MEMORY_ERROR when the
// size cannot be had (too large) or the allocation fails.
struct BoxBuffer {
  Ipp8u* p = nullptr;
  BoxBuffer(IppiSize roi, int side) {
    int n = 0;
    if (ippiFilterBoxBorderGetBufferSize(roi, {side, side}, ipp32f, 1, &n) != ippStsNoErr)
      throw NO_MEMORY_ERROR();
    p = ippsMalloc_8u(n);
    if (!p) throw NO_MEMORY_ERROR();
  }
  ~BoxBuffer() { ippsFree(p); }
  BoxBuffer(const BoxBuffer&) = delete;
  BoxBuffer& operator=(const BoxBuffer&) = delete;
  Ipp8u* get() const { return p; }
};

void BoxPlane(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi, int radius,
              IppiBorderType border, float value, const BoxBuffer& buf) {
  const int side = 2 * radius + 1;
  if (ippiFilterBoxBorder_32f_C1R(src, srcStep, dst, dstStep, roi, {side, side}, border, &value,
                                  buf.get()) == ippStsNoMemErr)
    throw NO_MEMORY_ERROR();
}

int Planes(const PelImage& a, const PelImage& b) { return a.nPlanes < b.nPlanes ? a.nPlanes : b.nPlanes; }

}  // namespace

namespace pelbox {

BoxWidths GaussBoxWidths(float sigma, int passes) {
  if (passes < 1) throw std::invalid_argument("Gaussian_Box_Blur: passes below 1");
  if (!std::isfinite(sigma)) throw std::invalid_argument("Gaussian_Box_Blur: sigma not finite");
  const std::int64_t n = passes;
  const float s12 = sigma * sigma * 12.0f;
  const float ideal = floorf(sqrtf(s12 / float(passes) + 1.0f));
  if (!(ideal < 1073741824.0f)) throw std::invalid_argument("Gaussian_Box_Blur: sigma too large");
  std::int64_t wl = std::int64_t(ideal);
  if (wl % 2 == 0) wl = wl - 1;
  float num = s12 - float(3 * n);
  num = num - float(n * wl * wl);
  num = num - float(4 * n * wl);
  const double q = double(num) / double(-4 * wl - 4);
  const double rounded = q >= 0 ? q + 0.5 : q - 0.5;
  BoxWidths b;
  b.m = int(std::trunc(rounded));
  b.narrow = int(2 * std::floor(double(wl) * 0.5) + 1);
  b.wide = int(2 * std::floor(double(wl + 2) * 0.5) + 1);
  return b;
}

}  // namespace pelbox

void PelImage::Box_Blur(const PelImage& source, int radius) {
  ApplyBoxFilter(source, radius, PelBorderReplicate, 0.0f, false);
}

void PelImage::ApplyBoxFilter(const PelImage& source, int radius, PelBorderType border,
                              float borderValue, bool divide) {
  const IppiBorderType ippBorder = ToIpp(border);
  CheckRadius(radius);
  CheckFits(*this, source);
  Shape(source.nPlanes, source.width, source.height);
  const IppiSize roi = Size();
  if (roi.width < 1 || roi.height < 1) return;
  const BoxBuffer buf(roi, 2 * radius + 1);
  const int n = Planes(*this, source);
  for (int i = 0; i < n; ++i)
    BoxPlane(source.planes[i], source.steps[i], planes[i], steps[i], roi, radius, ippBorder,
             borderValue, buf);
  if (divide) {
    const std::int64_t side = 2 * std::int64_t(radius) + 1;
    const float area = float(side * side);
    for (int i = 0; i < nPlanes; ++i) ippiDivC_32f_C1IR(area, planes[i], steps[i], roi);
  }
}

void PelImage::Gaussian_Box_Blur(const PelImage& source, float sigma, int passes) {
  const pelbox::BoxWidths b = pelbox::GaussBoxWidths(sigma, passes);
  CheckFits(*this, source);
  Shape(source.nPlanes, source.width, source.height);
  const IppiSize roi = Size();
  if (roi.width < 1 || roi.height < 1) return;
  // The radii of every pass in order: m of the narrow box, then passes - m of the wide.
  const int narrow = b.m > 0 ? b.m : 0;
  const int wide = passes - b.m > 0 ? passes - b.m : 0;
  const int total = narrow + wide;
  auto radiusOf = [&](int k) { return (k < narrow ? b.narrow : b.wide) / 2; };

  // Each plane goes through all its passes, alternating between this plane and one
  // scratch plane so that the last pass lands in this; the primitive would otherwise
  // copy its source for every in-place pass. Same pixels as pass after pass in place.
  const BoxBuffer buf(roi, 1);
  std::unique_ptr<ScratchPlane> scratch;
  if (total > 1) scratch.reset(new ScratchPlane(roi.width, roi.height));
  const int n = Planes(*this, source);
  for (int i = 0; i < n; ++i) {
    const Ipp32f* from = source.planes[i];
    int fromStep = source.steps[i];
    for (int k = 0; k < total; ++k) {
      const bool intoThis = (total - 1 - k) % 2 == 0;
      Ipp32f* to = intoThis ? planes[i] : scratch->p;
      const int toStep = intoThis ? steps[i] : scratch->step;
      BoxPlane(from, fromStep, to, toStep, roi, radiusOf(k), ippBorderRepl, 0.0f, buf);
      from = to;
      fromStep = toStep;
    }
  }
}

void PelImage::GaussBlurSSE(const PelImage& source, PelImage& temp, float sigma, int passes) {
  pelbox::GaussBoxWidths(sigma, passes);  // refuses before anything is shaped
  CheckFits(*this, source);
  Shape(source.nPlanes, source.width, source.height);
  temp.Shape(source.nPlanes, source.width, source.height);
  Gaussian_Box_Blur(source, sigma, passes);
}
