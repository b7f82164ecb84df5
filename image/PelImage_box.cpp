// Box means with a replicated or chosen border, and the Gaussian approximated by
// repeated box means.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "image/PelImage.h"
#include "image/PelImage_box.h"
#include "image/PelImage_private.h"
#include "platform/ipp/ipp_arith.h"
#include "platform/ipp/ipp_box.h"

namespace {

using pel::detail::IppBlock;
using pel::detail::PreparePlaneForPlane;
using pel::detail::Refuse;

IppiBorderType ToIpp(PelImage::PelBorderType border) {
  switch (border) {
    case PelImage::PelBorderConstant: return ippBorderConst;
    case PelImage::PelBorderInMemory: return ippBorderInMem;
    case PelImage::PelBorderReplicate: return ippBorderRepl;
    case PelImage::PelBorderMirror: return ippBorderMirror;
  }
  Refuse("ApplyBoxFilter", "border type " + std::to_string(int(border)) + " outside PelBorderType");
}

void CheckRadius(int radius) {
  // The mask side 2r + 1 must be an int.
  if (radius < 0 || radius > (INT32_MAX - 1) / 2)
    Refuse("ApplyBoxFilter", "radius " + std::to_string(radius) + " below 0 or too large");
}


// The work buffer of the box primitive for a region and mask; NO_MEMORY_ERROR when the
// size cannot be had (too large) or the allocation fails.
IppBlock BoxBuffer(IppiSize roi, int side) {
  int n = 0;
  if (ippiFilterBoxBorderGetBufferSize(roi, {side, side}, ipp32f, 1, &n) != ippStsNoErr)
    throw NO_MEMORY_ERROR();
  return IppBlock(n);
}

void BoxPlane(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi, int radius,
              IppiBorderType border, float value, const IppBlock& buf) {
  const int side = 2 * radius + 1;
  if (ippiFilterBoxBorder_32f_C1R(src, srcStep, dst, dstStep, roi, {side, side}, border, &value,
                                  buf.Get()) == ippStsNoMemErr)
    throw NO_MEMORY_ERROR();
}

}  // namespace

namespace pel::detail {

BoxWidths GaussBoxWidths(float sigma, int passes) {
  if (passes < 1) Refuse("Gaussian_Box_Blur", "passes " + std::to_string(passes) + " below 1");
  if (!std::isfinite(sigma)) Refuse("Gaussian_Box_Blur", "sigma not finite");
  const std::int64_t n = passes;
  const float s12 = sigma * sigma * 12.0f;
  const float ideal = floorf(sqrtf(s12 / float(passes) + 1.0f));
  if (!(ideal < 1073741824.0f)) Refuse("Gaussian_Box_Blur", "sigma too large");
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

}  // namespace pel::detail

void PelImage::Box_Blur(const PelImage& source, int radius) {
  ApplyBoxFilter(source, radius, PelBorderReplicate, 0.0f, false);
}

void PelImage::ApplyBoxFilter(const PelImage& source, int radius, PelBorderType border,
                              float borderValue, bool divide) {
  const IppiBorderType ippBorder = ToIpp(border);
  CheckRadius(radius);
  // The primitive filters a plane in place, so the source may be this image plane for
  // plane; the in-memory border reads r pixels around it.
  const int n =
      PreparePlaneForPlane(*this, "ApplyBoxFilter", source, ippBorder == ippBorderInMem ? radius : 0);
  const IppiSize roi = Size();
  if (roi.width < 1 || roi.height < 1) return;
  const IppBlock buf = BoxBuffer(roi, 2 * radius + 1);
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
  const pel::detail::BoxWidths b = pel::detail::GaussBoxWidths(sigma, passes);
  const int n = PreparePlaneForPlane(*this, "Gaussian_Box_Blur", source);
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
  // The first pass filters the source's planes into this; the later passes filter every
  // plane of this, those the source does not have included (from their own pixels).
  const IppBlock buf = BoxBuffer(roi, 1);
  std::unique_ptr<IppBlock> scratch;
  if (total > 1) scratch.reset(new IppBlock(IppBlock::Plane(roi.width, roi.height)));
  for (int i = 0; i < nPlanes; ++i) {
    const bool fromSource = i < n;
    const Ipp32f* from = fromSource ? source.planes[i] : planes[i];
    int fromStep = fromSource ? source.steps[i] : steps[i];
    for (int k = fromSource ? 0 : 1; k < total; ++k) {
      const bool intoThis = (total - 1 - k) % 2 == 0;
      Ipp32f* to = intoThis ? planes[i] : scratch->Get<Ipp32f>();
      const int toStep = intoThis ? steps[i] : scratch->Step();
      BoxPlane(from, fromStep, to, toStep, roi, radiusOf(k), ippBorderRepl, 0.0f, buf);
      from = to;
      fromStep = toStep;
    }
  }
}

void PelImage::GaussBlurSSE(const PelImage& source, PelImage& temp, float sigma, int passes) {
  pel::detail::GaussBoxWidths(sigma, passes);  // refuses before anything is shaped
  PreparePlaneForPlane(*this, "GaussBlurSSE", source);
  temp.Shape(source.nPlanes, source.width, source.height);
  Gaussian_Box_Blur(source, sigma, passes);
}
