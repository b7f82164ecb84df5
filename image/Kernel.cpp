// The separable convolution kernel and the two convolutions that use it.
#include "image/Kernel.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "image/PelImage.h"
#include "image/PelImage_private.h"
#include "platform/ipp/ipp_arith.h"
#include "platform/ipp/ipp_filter.h"

namespace {

using pel::detail::Refuse;

void CheckRadius(int radius) {
  if (radius < 0 || radius > (INT_MAX - 1) / 2)
    Refuse("Kernel", "radius " + std::to_string(radius) + " below 0 or too large");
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
    Refuse("Kernel", "Gaussian of sigma 0");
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
  if (!t) Refuse("Kernel", "null taps");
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

using pel::detail::IppBlock;
using pel::detail::Prepare;
using pel::detail::Sharing;
using pel::detail::Target;

inline const float* PixelAt(const float* p, int step, long x, long y) {
  return reinterpret_cast<const float*>(reinterpret_cast<const char*>(p) + y * long(step)) + x;
}

// One plane of the valid-region convolution: src is the source pixel under output (0, 0);
// the row pass fills t (out.width x out.height + 2r) from the source rows -r .. h + r - 1,
// the column pass writes dst.
void ConvolvePlane(const float* src, int srcStep, float* dst, int dstStep, IppiSize out,
                   const Kernel& k, const IppBlock& t) {
  const int r = k.radius;
  float* const tp = t.Get<float>();
  ippiFilterRow_32f_C1R(PixelAt(src, srcStep, 0, -r), srcStep, tp, t.Step(),
                        {out.width, out.height + 2 * r}, k.taps, k.size, r);
  ippiFilterColumn_32f_C1R(PixelAt(tp, t.Step(), 0, r), t.Step(), dst, dstStep, out, k.taps, k.size, r);
}

}  // namespace

void PelImage::Filter(const PelImage& source, const Kernel& kernel, int margin) {
  const int r = kernel.radius;
  if (margin < r) Refuse("Filter", "margin " + std::to_string(margin) + " below the kernel's radius");
  if (source.nPlanes == 0 && nPlanes == 0) return;  // nothing to read or write
  const long outW = long(source.width) - 2L * margin, outH = long(source.height) - 2L * margin;
  // No pixel left for an empty destination: the plane allocation refuses, as for any
  // impossible plane.
  if (nPlanes == 0 && source.nPlanes > 0 && (outW < 1 || outH < 1)) throw NO_MEMORY_ERROR();
  // Every plane of this from the source's plane of the same index, over this image's
  // size grown by the margin on every side; the source is read after this is written,
  // so they share no pixel (the rows each covers: a view beside the source is served).
  Target target{true, source.nPlanes, int(outW > 0 ? outW : 0), int(outH > 0 ? outH : 0)};
  target.written = pel::detail::kEvery;
  Prepare(*this, "Filter", target, {{&source, pel::detail::kEvery, margin}}, Sharing::kNone);
  if (nPlanes == 0 || width < 1 || height < 1) return;
  const IppBlock t = IppBlock::Plane(width, long(height) + 2L * r);
  for (int j = 0; j < nPlanes; ++j)
    ConvolvePlane(PixelAt(source.planes[j], source.steps[j], margin, margin), source.steps[j], planes[j],
                  steps[j], Size(), kernel, t);
}

void PelImage::Filter_With_Pad(const PelImage& source, const Kernel& kernel) {
  if (nPlanes > 0 && (width != source.width || height != source.height))
    Refuse("Filter_With_Pad", "destination shaped unlike the source");
  // Every plane of this from the source's plane of the same index. The pad holds a copy
  // of the plane, so this plane may be the source's; no other sharing is served.
  Target target = pel::detail::ShapedLike(source);
  target.written = pel::detail::kEvery;
  if (source.nPlanes == 0 && nPlanes == 0) return;  // nothing to read or write
  Prepare(*this, "Filter_With_Pad", target, {{&source, pel::detail::kEvery}}, Sharing::kSame);
  if (nPlanes == 0 || width < 1 || height < 1) return;
  const int r = kernel.radius;
  const long pw = long(width) + 2L * r, ph = long(height) + 2L * r;
  const IppBlock pad = IppBlock::Plane(pw, ph);
  const IppBlock t = IppBlock::Plane(width, ph);
  float* const padPlane = pad.Get<float>();
  for (int i = 0; i < nPlanes; ++i) {
    // The pad holds a copy of the plane, so this plane may be the source's.
    ippiCopyReplicateBorder_32f_C1R(source.planes[i], source.steps[i], source.Size(), padPlane,
                                    pad.Step(), {int(pw), int(ph)}, r, r);
    ConvolvePlane(PixelAt(padPlane, pad.Step(), r, r), pad.Step(), planes[i], steps[i], Size(), kernel, t);
  }
}
