// What the image library's operations share (image/PelImage_private.h): the refusal, the
// holder of primitive memory, the test of shared memory, the layout tests and the operand
// check.
#include "image/PelImage_private.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "platform/ipp/ipp_core.h"

namespace pel {
namespace detail {

// The one door to PelImage's private shaping (a friend of PelImage).
class Shaper {
 public:
  static void Shape(PelImage& im, int count, int width, int height) { im.Shape(count, width, height); }
};

void Refuse(const char* op, const std::string& what) {
  throw PEL_ARGUMENT_ERROR(std::string(op) + ": " + what);
}

// ---- Primitive memory ----

IppBlock::IppBlock(std::int64_t bytes, Allocator from) : kind_(from == kIpp ? kBlockIpp : kBlockIpps) {
  if (bytes < 1 || bytes > INT_MAX) throw NO_MEMORY_ERROR();
  p_ = from == kIpp ? ippMalloc(int(bytes)) : static_cast<void*>(ippsMalloc_8u(int(bytes)));
  if (!p_) throw NO_MEMORY_ERROR();
}

IppBlock IppBlock::Plane(std::int64_t width, std::int64_t height, int channels) {
  IppBlock b;
  b.kind_ = kPlane;
  if (width < 1 || height < 1 || width > INT_MAX || height > INT_MAX) throw NO_MEMORY_ERROR();
  b.p_ = channels == 3 ? ippiMalloc_32f_C3(int(width), int(height), &b.step_)
                       : ippiMalloc_32f_C1(int(width), int(height), &b.step_);
  if (!b.p_) throw NO_MEMORY_ERROR();
  return b;
}

IppBlock::IppBlock(IppBlock&& other) noexcept : p_(other.p_), step_(other.step_), kind_(other.kind_) {
  other.p_ = nullptr;
}

IppBlock::~IppBlock() {
  switch (kind_) {
    case kBlockIpps: ippsFree(p_); break;
    case kBlockIpp: ippFree(p_); break;
    case kPlane: ippiFree(p_); break;
  }
}

// ---- Shared memory ----

PlaneRows RowsOf(const PelImage& im, int p, int step, int around) {
  const std::int64_t a = around;
  return PlaneRows{reinterpret_cast<std::uintptr_t>(im.planes[p]) - std::uintptr_t(a * step + a * 4),
                   step, (std::int64_t(im.width) + 2 * a) * 4, std::int64_t(im.height) + 2 * a};
}

PlaneRows RowsOf(const PelImage& im, int p, int around) { return RowsOf(im, p, im.steps[p], around); }

namespace {

// Floor of n / d for d > 0.
std::int64_t FloorDiv(std::int64_t n, std::int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

// Whether rows k = kLo .. kHi, at offset + k * step (step > 0), meet the open interval
// (-below, above): the first one past -below is the only candidate.
bool MeetsProgression(std::int64_t offset, std::int64_t step, std::int64_t kLo, std::int64_t kHi,
                      std::int64_t below, std::int64_t above) {
  const std::int64_t k = std::max(kLo, FloorDiv(-below - offset, step) + 1);
  return k <= kHi && offset + k * step < above;
}

}  // namespace

bool Overlap(const PlaneRows& a, const PlaneRows& b) {
  if (a.height < 1 || b.height < 1 || a.bytes < 1 || b.bytes < 1) return false;
  // The step of one row does not matter; a step of 0 or less between rows (no image of
  // the library has one) leaves the address range as all that is known.
  const std::int64_t sa = a.height > 1 ? a.step : 1, sb = b.height > 1 ? b.step : 1;
  auto end = [](const PlaneRows& r, std::int64_t s) {
    return std::int64_t(r.first) + (r.height - 1) * s + r.bytes;
  };
  const std::int64_t a0 = std::int64_t(a.first), b0 = std::int64_t(b.first);
  if (sa < 1 || sb < 1) {
    const std::int64_t ea = std::int64_t(a.first) + (a.height - 1) * std::max<std::int64_t>(sa, 0) + a.bytes;
    const std::int64_t eb = std::int64_t(b.first) + (b.height - 1) * std::max<std::int64_t>(sb, 0) + b.bytes;
    return a0 < eb && b0 < ea;
  }
  // Address ranges first: planes of different blocks end here.
  if (a0 >= end(b, sb) || b0 >= end(a, sa)) return false;
  if (sa == sb) {
    // Row i of a meets row j of b when -b.bytes < (b0 - a0) + (j - i) step < a.bytes.
    return MeetsProgression(b0 - a0, sa, -(a.height - 1), b.height - 1, b.bytes, a.bytes);
  }
  // Each row of the lower one against the rows of the other.
  const bool aFewer = a.height <= b.height;
  const PlaneRows& few = aFewer ? a : b;
  const PlaneRows& many = aFewer ? b : a;
  const std::int64_t sFew = aFewer ? sa : sb, sMany = aFewer ? sb : sa;
  for (std::int64_t i = 0; i < few.height; ++i) {
    const std::int64_t row = std::int64_t(few.first) + i * sFew;
    if (MeetsProgression(std::int64_t(many.first) - row, sMany, 0, many.height - 1, many.bytes, few.bytes))
      return true;
  }
  return false;
}

bool SharesPixels(const PelImage& dst, int written, const PelImage& src, int read) {
  for (int i = 0; i < written; ++i)
    for (int j = 0; j < read; ++j)
      if (Overlap(RowsOf(dst, i), RowsOf(src, j))) return true;
  return false;
}

// ---- Layout ----

bool OwnerLayout(const PelImage& im, int p) {
  const std::int64_t step = im.steps[p];
  if (!Aligned16(im.planes[p]) || step != OwnerStep(im.width)) return false;
  return im.mode == PelImage::kOwner || im.mode == PelImage::kPlaneView || step == std::int64_t(im.width) * 4;
}

bool KernelRows(const PelImage& im, int p) {
  if (!Aligned16(im.planes[p]) || im.steps[p] % 16 != 0) return false;
  return im.width % 4 == 0 || OwnerLayout(im, p);
}

bool CanReadAround(const PelImage& im, int around) {
  if (around <= 0) return true;
  if (im.mode != PelImage::kSectionView && im.mode != PelImage::kRectView) return false;
  for (int p = 0; p < im.nPlanes; ++p)
    if (std::int64_t(im.steps[p]) < (std::int64_t(im.width) + 2 * std::int64_t(around)) * 4) return false;
  return true;
}

// ---- The operand check ----

namespace {

std::string SizeText(std::int64_t w, std::int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// Planes an operand reads, given the destination's written count.
int PlanesRead(const Operand& o, int written) {
  if (o.planes == kPaired) return std::min(written, o.image->nPlanes);
  if (o.planes == kEvery) return written;
  return o.planes;
}

}  // namespace

int Prepare(PelImage& dst, const char* op, const Target& target, std::initializer_list<Operand> reads,
            Sharing sharing) {
  const bool empty = dst.nPlanes == 0;
  const bool shaped = empty && target.shape;
  const int count = shaped ? target.count : dst.nPlanes;
  const int w = shaped ? target.width : dst.width, h = shaped ? target.height : dst.height;

  int written = count;
  if (target.written == kPaired) {
    for (const Operand& o : reads)
      if (o.planes == kPaired || o.planes == kEvery) written = std::min(written, o.image->nPlanes);
  } else if (target.written != kEvery) {
    written = target.written;
    if (count < written)
      Refuse(op, "the destination has " + std::to_string(count) + " planes, " + std::to_string(written) +
                     " are written");
  }

  // A plane absent from an image (left so by a failed shaping) cannot be read or written.
  if (!empty)
    for (int i = 0; i < written; ++i)
      if (!dst.planes[i]) Refuse(op, "destination plane " + std::to_string(i) + " is absent");
  for (const Operand& o : reads) {
    const PelImage& im = *o.image;
    const int n = PlanesRead(o, written);
    if (im.nPlanes < n)
      Refuse(op, "an operand has " + std::to_string(im.nPlanes) + " planes, " + std::to_string(n) +
                     " are read");
    for (int j = 0; j < n; ++j)
      if (!im.planes[j]) Refuse(op, "plane " + std::to_string(j) + " of an operand is absent");
    if (n < 1) continue;
    if (o.around > 0 && !CanReadAround(im, o.around))
      Refuse(op, "the source has no " + std::to_string(o.around) +
                     " pixels around it to read (an owner, a wrapped buffer or a plane view has none; "
                     "a view needs its parent's rows to hold them)");
    if (o.whole || w < 1 || h < 1) continue;
    const std::int64_t needW = std::int64_t(w) + 2 * std::int64_t(o.inset);
    const std::int64_t needH = std::int64_t(h) + 2 * std::int64_t(o.inset);
    if (im.width < needW || im.height < needH)
      Refuse(op, "an operand of " + SizeText(im.width, im.height) + " is read over " + SizeText(needW, needH) +
                     " (the destination's " + SizeText(w, h) +
                     (o.inset > 0 ? " and " + std::to_string(o.inset) + " on every side)" : ")"));
  }
  if (std::int64_t(w) < target.coverWidth || std::int64_t(h) < target.coverHeight)
    Refuse(op, "the destination of " + SizeText(w, h) + " cannot hold the " +
                   SizeText(target.coverWidth, target.coverHeight) + " written");

  if (!empty && sharing != Sharing::kAny && w > 0 && h > 0) {
    for (const Operand& o : reads) {
      const PelImage& im = *o.image;
      const int n = PlanesRead(o, written);
      for (int i = 0; i < written; ++i) {
        const PlaneRows out = RowsOf(dst, i);
        for (int j = 0; j < n; ++j) {
          if (!Overlap(out, RowsOf(im, j, o.around))) continue;
          const bool same = dst.planes[i] == im.planes[j] && dst.steps[i] == im.steps[j] && o.inset == 0;
          if (same && (sharing == Sharing::kPixel || (sharing == Sharing::kSame && i == j))) continue;
          Refuse(op, "destination plane " + std::to_string(i) + " shares pixels with plane " +
                         std::to_string(j) + " of an operand" +
                         (sharing == Sharing::kNone ? "" : " without being that very plane (in place)"));
        }
      }
    }
  }

  if (shaped && !target.shapeLater) Shaper::Shape(dst, target.count, target.width, target.height);
  return written;
}

}  // namespace detail
}  // namespace pel
