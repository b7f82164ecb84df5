// Morphology (dilation, erosion) and the square minimum / maximum filters.
#include <climits>
#include <cstdint>

#include "image/PelImage.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_morph.h"

namespace {

// Blocks of the primitives' allocator, released on every path out of the call.
struct Bytes {
  Ipp8u* p = nullptr;
  explicit Bytes(int n) : p(ippsMalloc_8u(n)) {}
  ~Bytes() { ippsFree(p); }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
};

// One scratch plane, obtained only when a source plane overlaps its destination.
struct Scratch {
  Ipp32f* p = nullptr;
  int step = 0;
  ~Scratch() { ippiFree(p); }
  void Need(IppiSize size) {
    if (p) return;
    p = ippiMalloc_32f_C1(size.width, size.height, &step);
    if (!p) throw NO_MEMORY_ERROR();
  }
};

// True when the bytes the filter reads (the source rows, widened by `margin` rows and
// columns) and the destination's rows share memory: the primitives need them apart.
bool Overlaps(const Ipp32f* src, int srcStep, const Ipp32f* dst, int dstStep, IppiSize size,
              int margin) {
  const auto s = reinterpret_cast<std::uintptr_t>(src);
  const auto d = reinterpret_cast<std::uintptr_t>(dst);
  const std::uintptr_t sLo = s - std::uintptr_t(margin) * srcStep - std::uintptr_t(margin) * 4;
  const std::uintptr_t sHi = s + std::uintptr_t(size.height + margin) * srcStep + std::uintptr_t(margin) * 4;
  const std::uintptr_t dHi = d + std::uintptr_t(size.height) * dstStep;
  return sLo < dHi && d < sHi;
}

// Runs `filter(src, srcStep, dst, dstStep)` for one plane, through the scratch plane
// when the source overlaps the destination.
template <class Filter>
void IntoPlane(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize size,
               int margin, Scratch& scratch, Filter filter) {
  if (!Overlaps(src, srcStep, dst, dstStep, size, margin)) {
    filter(src, srcStep, dst, dstStep);
    return;
  }
  scratch.Need(size);
  filter(src, srcStep, scratch.p, scratch.step);
  ippiCopy_32f_C1R(scratch.p, scratch.step, dst, dstStep, size);
}

int Planes(const PelImage& dst, const PelImage& src) {
  return dst.nPlanes < src.nPlanes ? dst.nPlanes : src.nPlanes;
}

void Morph(PelImage& dst, const PelImage& source, unsigned char* mask, int size, bool border,
           bool dilate) {
  const IppiSize roi = dst.Size();
  const IppiSize maskSize{size, size};
  const int anchor = (size - 1) / 2;
  Scratch scratch;
  if (!border) {
    if (Planes(dst, source) < 1) return;  // no plane 0 to write or read
    const int margin = size > 0 ? size : 0;
    IntoPlane(source.planes[0], source.steps[0], dst.planes[0], dst.steps[0], roi, margin,
              scratch, [&](const Ipp32f* s, int ss, Ipp32f* d, int ds) {
                const IppStatus st =
                    dilate ? ippiDilate_32f_C1R(s, ss, d, ds, roi, mask, maskSize, {anchor, anchor})
                           : ippiErode_32f_C1R(s, ss, d, ds, roi, mask, maskSize, {anchor, anchor});
                // Other refusals leave the plane as it was; missing work memory is reported.
                if (st == ippStsNoMemErr) throw NO_MEMORY_ERROR();
              });
    return;
  }
  int specSize = 0, bufferSize = 0;
  IppStatus st = ippiMorphologyBorderGetSize_32f_C1R(roi.width, maskSize, &specSize, &bufferSize);
  CheckIppStatus(st);
  Bytes spec(specSize), buffer(bufferSize);
  auto* state = reinterpret_cast<IppiMorphState*>(spec.p);
  st = ippiMorphologyBorderInit_32f_C1R(roi.width, mask, maskSize, state, buffer.p);
  CheckIppStatus(st);
  for (int i = 0; i < Planes(dst, source); ++i) {
    IntoPlane(source.planes[i], source.steps[i], dst.planes[i], dst.steps[i], roi, 0, scratch,
              [&](const Ipp32f* s, int ss, Ipp32f* d, int ds) {
                if (dilate) {
                  ippiDilateBorder_32f_C1R(s, ss, d, ds, roi, 1, 0.0f, state, buffer.p);
                } else {
                  ippiErodeBorder_32f_C1R(s, ss, d, ds, roi, 1, 0.0f, state, buffer.p);
                }
              });
  }
}

void MinMax(PelImage& dst, const PelImage& source, int r, bool isMax) {
  const long k = 2L * r + 1;
  // A window the primitives refuse (radius below 0, or too large for an int) leaves the
  // destination as it was.
  if (k < 1 || k > INT_MAX) return;
  const IppiSize roi = dst.Size();
  const IppiSize window{int(k), int(k)};
  int bufferSize = 0;
  const IppStatus st = isMax ? ippiFilterMaxGetBufferSize_32f_C1R(roi.width, window, &bufferSize)
                             : ippiFilterMinGetBufferSize_32f_C1R(roi.width, window, &bufferSize);
  if (st != ippStsNoErr) return;
  Bytes buffer(bufferSize);
  if (!buffer.p) throw NO_MEMORY_ERROR();
  Scratch scratch;
  for (int i = 0; i < Planes(dst, source); ++i) {
    IntoPlane(source.planes[i], source.steps[i], dst.planes[i], dst.steps[i], roi, 0, scratch,
              [&](const Ipp32f* s, int ss, Ipp32f* d, int ds) {
                if (isMax) {
                  ippiFilterMaxBorderReplicate_32f_C1R(s, ss, d, ds, roi, window, {r, r}, buffer.p);
                } else {
                  ippiFilterMinBorderReplicate_32f_C1R(s, ss, d, ds, roi, window, {r, r}, buffer.p);
                }
              });
  }
}

}  // namespace

void PelImage::Dilate(const PelImage& source, unsigned char* mask, int size, bool border) {
  Shape(source.nPlanes, source.width, source.height);
  Morph(*this, source, mask, size, border, true);
}

void PelImage::Erode(const PelImage& source, unsigned char* mask, int size, bool border) {
  Shape(source.nPlanes, source.width, source.height);
  Morph(*this, source, mask, size, border, false);
}

void PelImage::Min(const PelImage& source, int r) {
  Shape(source.nPlanes, source.width, source.height);
  MinMax(*this, source, r, false);
}

void PelImage::Max(const PelImage& source, int r) {
  Shape(source.nPlanes, source.width, source.height);
  MinMax(*this, source, r, true);
}
