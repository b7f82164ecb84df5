// The separable convolution kernel and the two convolutions that use it.
#include "image/Kernel.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "image/PelImage.h"
#include "platform/ipp_arith.h"
#include "platform/ipp_filter.h"

namespace {

void CheckRadius(int radius) {
  if (radius < 0 || radius > (INT_MAX - 1) / 2)
    throw std::invalid_argument("Kernel: radius below 0 or too large");
}

float* CopyTaps(const float* taps, int size) {
  float* t = new float[std::size_t(size)];
  std::memcpy(t, taps, sizeof(float) * std::size_t(size));
  return t;
}

}  // namespace

Kernel::Kernel(KERNEL_TYPE type, int r, int s)
    : radius(r), size(0), sigma(s), taps(nullptr), owned(true) {
  CheckRadius(r);
  if (type != KERNEL_SPREAD_BINOMIAL && s == 0)
    throw std::invalid_argument("Kernel: Gaussian of sigma 0");
  size = 2 * r + 1;
  taps = new float[std::size_t(size)]();
  if (type == KERNEL_SPREAD_BINOMIAL) {
    taps[0] = 0.25f;
    taps[(size - 1) / 2] = 0.5f;
    taps[size - 1] = 0.25f;
    return;
  }
  // Squares in (64-bit) integers, then single precision; the doubling in single precision.
  const float d = 2.0f * float(std::int64_t(s) * s);
  float sum = 0.0f;
  for (int i = 0; i < size; ++i) {
    const std::int64_t k = std::int64_t(i) - r;
    taps[i] = expf(-float(k * k) / d);
    sum += taps[i];
  }
  for (int i = 0; i < size; ++i) taps[i] = taps[i] / sum;
}

Kernel::Kernel(float* t, int r) : radius(r), size(0), sigma(0), taps(t), owned(false) {
  CheckRadius(r);
  if (!t) throw std::invalid_argument("Kernel: null taps");
  size = 2 * r + 1;
}

Kernel::Kernel(const Kernel& o)
    : radius(o.radius), size(o.size), sigma(o.sigma),
      taps(o.owned && o.taps ? CopyTaps(o.taps, o.size) : o.taps), owned(o.owned) {}

Kernel::Kernel(Kernel&& o) noexcept
    : radius(o.radius), size(o.size), sigma(o.sigma), taps(o.taps), owned(o.owned) {
  o.taps = nullptr;
  o.owned = false;
  o.radius = 0;
  o.size = 0;
}

Kernel& Kernel::operator=(const Kernel& o) {
  if (this == &o) return *this;
  Kernel copy(o);
  return *this = std::move(copy);
}

Kernel& Kernel::operator=(Kernel&& o) noexcept {
  if (this == &o) return *this;
  if (owned) delete[] taps;
  radius = o.radius;
  size = o.size;
  sigma = o.sigma;
  taps = o.taps;
  owned = o.owned;
  o.taps = nullptr;
  o.owned = false;
  o.radius = 0;
  o.size = 0;
  return *this;
}

Kernel::~Kernel() {
  if (owned) delete[] taps;
}

// ---- Convolutions ----

namespace {

struct ScratchPlane {
  Ipp32f* p = nullptr;
  int step = 0;
  ScratchPlane(long w, long h) {
    if (w > INT_MAX || h > INT_MAX) throw NO_MEMORY_ERROR();
    p = ippiMalloc_32f_C1(int(w), int(h), &step);
    if (!p) throw NO_MEMORY_ERROR();
  }
  ~ScratchPlane() { ippiFree(p); }
  ScratchPlane(const ScratchPlane&) = delete;
  ScratchPlane& operator=(const ScratchPlane&) = delete;
};

inline const float* PixelAt(const float* p, int step, long x, long y) {
  return reinterpret_cast<const float*>(reinterpret_cast<const char*>(p) + y * long(step)) + x;
}

// One plane of the valid-region convolution: src is the source pixel under output (0, 0);
// the row pass fills t (out.width x out.height + 2r) from the source rows -r .. h + r - 1,
// the column pass writes dst.
void ConvolvePlane(const float* src, int srcStep, float* dst, int dstStep, IppiSize out,
                   const Kernel& k, const ScratchPlane& t) {
  const int r = k.radius;
  ippiFilterRow_32f_C1R(PixelAt(src, srcStep, 0, -r), srcStep, t.p, t.step,
                        {out.width, out.height + 2 * r}, k.taps, k.size, r);
  ippiFilterColumn_32f_C1R(PixelAt(t.p, t.step, 0, r), t.step, dst, dstStep, out, k.taps, k.size, r);
}

bool Overlap(const PelImage& a, int pa, const PelImage& b, int pb) {
  const auto lo = [](const PelImage& i, int p) { return reinterpret_cast<std::uintptr_t>(i.planes[p]); };
  const auto hi = [&](const PelImage& i, int p) {
    return lo(i, p) + std::uintptr_t(i.height > 0 ? i.height : 0) * std::uintptr_t(i.steps[p]);
  };
  return lo(a, pa) < hi(b, pb) && lo(b, pb) < hi(a, pa);
}

}  // namespace

void PelImage::Filter(const PelImage& source, const Kernel& kernel, int margin) {
  const int r = kernel.radius;
  if (margin < r) throw std::invalid_argument("Filter: margin below the kernel's radius");
  if (nPlanes > source.nPlanes) throw std::invalid_argument("Filter: source has fewer planes");
  const long outW = long(source.width) - 2L * margin, outH = long(source.height) - 2L * margin;
  if (nPlanes > 0) {
    if (width > outW || height > outH)
      throw std::invalid_argument("Filter: destination larger than the valid region");
    for (int i = 0; i < nPlanes; ++i)
      for (int j = 0; j < nPlanes; ++j)
        if (Overlap(*this, i, source, j))
          throw std::invalid_argument("Filter: destination shares memory with the source");
  }
  if (source.nPlanes == 0) return;  // nothing to read (and then this has no planes)
  if (nPlanes == 0) {
    // No pixel left: the plane allocation refuses, as for any impossible plane.
    if (source.nPlanes > 0 && (outW < 1 || outH < 1)) throw NO_MEMORY_ERROR();
    Shape(source.nPlanes, int(outW), int(outH));
  }
  if (nPlanes == 0 || width < 1 || height < 1) return;
  const ScratchPlane t(width, long(height) + 2L * r);
  for (int j = 0; j < nPlanes; ++j)
    ConvolvePlane(PixelAt(source.planes[j], source.steps[j], margin, margin), source.steps[j], planes[j],
                  steps[j], Size(), kernel, t);
}

void PelImage::Filter_With_Pad(const PelImage& source, const Kernel& kernel) {
  if (nPlanes > source.nPlanes) throw std::invalid_argument("Filter_With_Pad: source has fewer planes");
  if (nPlanes > 0 && (width != source.width || height != source.height))
    throw std::invalid_argument("Filter_With_Pad: destination shaped unlike the source");
  if (source.nPlanes == 0) return;
  Shape(source.nPlanes, source.width, source.height);
  if (nPlanes == 0 || width < 1 || height < 1) return;
  const int r = kernel.radius;
  const long pw = long(width) + 2L * r, ph = long(height) + 2L * r;
  const ScratchPlane pad(pw, ph);
  const ScratchPlane t(width, ph);
  for (int i = 0; i < nPlanes; ++i) {
    // The pad holds a copy of the plane, so this plane may be the source's.
    ippiCopyReplicateBorder_32f_C1R(source.planes[i], source.steps[i], source.Size(), pad.p,
                                    pad.step, {int(pw), int(ph)}, r, r);
    ConvolvePlane(PixelAt(pad.p, pad.step, r, r), pad.step, planes[i], steps[i], Size(), kernel, t);
  }
}
