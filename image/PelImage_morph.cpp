// Morphology (dilation, erosion) and the square minimum / maximum filters.
#include <climits>
#include <cstdint>
#include <memory>

#include "image/PelImage.h"
#include "image/PelImage_private.h"
#include "platform/ipp/ipp_arith.h"
#include "platform/ipp/ipp_morph.h"

namespace {

using pel::detail::IppBlock;

// One scratch plane, obtained only when a source plane shares pixels with its
// destination.
struct Scratch {
  std::unique_ptr<IppBlock> plane;
  void Need(IppiSize size) {
    if (!plane) plane.reset(new IppBlock(IppBlock::Plane(size.width, size.height)));
  }
};

// Runs `filter(src, srcStep, dst, dstStep)` for one plane, through the scratch plane
// when what the filter reads (the source's rows, with `around` rows and columns more
// from the memory around it) shares pixels with the destination: the primitives need
// them apart.
template <class Filter>
void IntoPlane(const PelImage& source, int j, PelImage& dst, int i, int around, Scratch& scratch,
               Filter filter) {
  const IppiSize size = dst.Size();
  PelImage region = source.Plane(j);
  region.width = size.width;
  region.height = size.height;
  PelImage out = dst.Plane(i);
  if (!pel::detail::Overlap(pel::detail::RowsOf(region, 0, around), pel::detail::RowsOf(out, 0))) {
    filter(source.planes[j], source.steps[j], dst.planes[i], dst.steps[i]);
    return;
  }
  scratch.Need(size);
  Ipp32f* const s = scratch.plane->Get<Ipp32f>();
  const int step = scratch.plane->Step();
  filter(source.planes[j], source.steps[j], s, step);
  ippiCopy_32f_C1R(s, step, dst.planes[i], dst.steps[i], size);
}

// The morphology's set-up: its state and work buffer. A block the allocator refuses
// reaches the initialisation as a null pointer, which it reports by its status, raised
// as IppStatus as every failed set-up of the morphology is.
std::unique_ptr<IppBlock> SetUpBlock(int bytes) {
  try {
    return std::unique_ptr<IppBlock>(new IppBlock(bytes));
  } catch (const NO_MEMORY_ERROR&) {
    return nullptr;
  }
}

Ipp8u* Bytes(const std::unique_ptr<IppBlock>& b) { return b ? b->Get() : nullptr; }

// The morphology's operand check: every plane both have (with the border) or plane 0
// (without it, the window reaching size / 2 pixels beyond the source's edges, read from
// the memory around it). The filters go through a scratch plane where the source shares
// pixels with the destination, so any sharing is served.
void PrepareMorph(PelImage& dst, const PelImage& source, int size, bool border, const char* op) {
  const int around = border || size < 1 ? 0 : size / 2;
  pel::detail::Prepare(dst, op, pel::detail::ShapedLike(source),
                       {{&source, pel::detail::kPaired, 0, around}}, pel::detail::Sharing::kAny);
}

void Morph(PelImage& dst, const PelImage& source, unsigned char* mask, int size, bool border,
           bool dilate) {
  const IppiSize roi = dst.Size();
  const IppiSize maskSize{size, size};
  const int anchor = (size - 1) / 2;
  Scratch scratch;
  const int planes = dst.nPlanes < source.nPlanes ? dst.nPlanes : source.nPlanes;
  if (!border) {
    if (planes < 1) return;  // no plane 0 to write or read
    IntoPlane(source, 0, dst, 0, size > 0 ? size / 2 : 0, scratch,
              [&](const Ipp32f* s, int ss, Ipp32f* d, int ds) {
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
  const std::unique_ptr<IppBlock> spec = SetUpBlock(specSize), buffer = SetUpBlock(bufferSize);
  auto* state = reinterpret_cast<IppiMorphState*>(Bytes(spec));
  Ipp8u* const work = Bytes(buffer);
  st = ippiMorphologyBorderInit_32f_C1R(roi.width, mask, maskSize, state, work);
  CheckIppStatus(st);
  for (int i = 0; i < planes; ++i) {
    IntoPlane(source, i, dst, i, 0, scratch, [&](const Ipp32f* s, int ss, Ipp32f* d, int ds) {
      if (dilate) {
        ippiDilateBorder_32f_C1R(s, ss, d, ds, roi, 1, 0.0f, state, work);
      } else {
        ippiErodeBorder_32f_C1R(s, ss, d, ds, roi, 1, 0.0f, state, work);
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
  const IppBlock buffer(bufferSize);
  Ipp8u* const work = buffer.Get();
  Scratch scratch;
  const int planes = dst.nPlanes < source.nPlanes ? dst.nPlanes : source.nPlanes;
  for (int i = 0; i < planes; ++i) {
    IntoPlane(source, i, dst, i, 0, scratch, [&](const Ipp32f* s, int ss, Ipp32f* d, int ds) {
      if (isMax) {
        ippiFilterMaxBorderReplicate_32f_C1R(s, ss, d, ds, roi, window, {r, r}, work);
      } else {
        ippiFilterMinBorderReplicate_32f_C1R(s, ss, d, ds, roi, window, {r, r}, work);
      }
    });
  }
}

}  // namespace

void PelImage::Dilate(const PelImage& source, unsigned char* mask, int size, bool border) {
  PrepareMorph(*this, source, size, border, "Dilate");
  Morph(*this, source, mask, size, border, true);
}

void PelImage::Erode(const PelImage& source, unsigned char* mask, int size, bool border) {
  PrepareMorph(*this, source, size, border, "Erode");
  Morph(*this, source, mask, size, border, false);
}

void PelImage::Min(const PelImage& source, int r) {
  pel::detail::Prepare(*this, "Min", pel::detail::ShapedLike(source), {{&source}},
                       pel::detail::Sharing::kAny);
  MinMax(*this, source, r, false);
}

void PelImage::Max(const PelImage& source, int r) {
  pel::detail::Prepare(*this, "Max", pel::detail::ShapedLike(source), {{&source}},
                       pel::detail::Sharing::kAny);
  MinMax(*this, source, r, true);
}
