// Overlay, alpha and linear-light blends, and the deferred blend and morphology records.
//
// The all-plane overlay and the linear-light blend are defined by a chain of whole-image
// steps (products, sums, a threshold mask); each is evaluated here in one pass per
// row, with every intermediate rounded to float exactly as the chain rounds it, so the
// pixels are the chain's. One pass reads each pixel before writing it, which is also
// what lets the destination be either operand.
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "base/lane_legacy.h"
#include "base/parallel.h"
#include "image/PelImage.h"
#include "image/PelImage_blend.h"
#include "image/PelKernels.h"
#include "platform/ipp_alpha.h"

namespace {

inline const float* Row(const float* plane, int step, long y) {
  return reinterpret_cast<const float*>(reinterpret_cast<const char*>(plane) + y * step);
}
inline float* Row(float* plane, int step, long y) {
  return reinterpret_cast<float*>(reinterpret_cast<char*>(plane) + y * step);
}

using pelblend::Overlay;

typedef pel::lanes::Vec<8>::F F8;
typedef pel::lanes::Vec<8>::I I8;

// Overlay in eight lanes, the same operations.
PEL_LANE_INLINE F8 Overlay8(F8 av, F8 bv) {
  using pel::lanes::Broadcast;
  using pel::lanes::Choose;
  const F8 one = Broadcast<F8>(1.0f), two = Broadcast<F8>(2.0f), half = Broadcast<F8>(0.5f);
  const F8 first = (bv * two) * av;
  const F8 second = (-(((one - bv) * (one - av)) * two)) + one;
  const F8 m = Choose(I8(av < half), Broadcast<F8>(0.0f), Choose(I8(av > half), one, av));
  return first * ((-m) + one) + second * m;
}

// One row; `stream`: store past the caches (a large destination that will not be read
// again soon), from the first 16-byte boundary of the row on.
PEL_LANE_CLONES(void, OverlayRow, (float* d, const float* a, const float* b, int w, bool stream),
                (d, a, b, w, stream)) {
  int x = 0;
  if (stream) {
    for (; x < w && reinterpret_cast<std::uintptr_t>(d + x) % 16 != 0; ++x) d[x] = Overlay(a[x], b[x]);
    for (; x + 8 <= w; x += 8) {
      F8 av, bv;
      std::memcpy(&av, a + x, sizeof av);
      std::memcpy(&bv, b + x, sizeof bv);
      const F8 r = Overlay8(av, bv);
      __m128 lo, hi;
      std::memcpy(&lo, &r, 16);
      std::memcpy(&hi, reinterpret_cast<const char*>(&r) + 16, 16);
      _mm_stream_ps(d + x, lo);
      _mm_stream_ps(d + x + 4, hi);
    }
  }
#pragma GCC ivdep
  for (; x < w; ++x) d[x] = Overlay(a[x], b[x]);
}

// Linear light per pixel, layer i onto base o: ((2 i + o) - 1) op + o (1 - op).
PEL_LANE_CLONES(void, LinearLightRow,
                (float* d, const float* i, const float* o, int w, float op, float rest),
                (d, i, o, w, op, rest)) {
#pragma GCC ivdep
  for (int x = 0; x < w; ++x) d[x] = (((i[x] * 2.0f) + o[x]) - 1.0f) * op + o[x] * rest;
}

// The kernel's overlay (second branch at a == 0.5) for rows outside its frame.
PEL_LANE_CLONES(void, KernelOverlayRow, (float* d, const float* b, const float* a, int w),
                (d, b, a, w)) {
#pragma GCC ivdep
  for (int x = 0; x < w; ++x) {
    const float av = a[x], bv = b[x];
    const float m = av < 0.5f ? 1.0f : 0.0f;
    const float first = (bv * av) * 2.0f;
    const float second = 1.0f - ((1.0f - av) * (1.0f - bv)) * 2.0f;
    d[x] = first * m + (1.0f - m) * second;
  }
}

template <class RowFn>
void Rows(long height, int width, RowFn&& row) {
  pel::ParallelRange(height, long(width) * 3, [&](long b, long e) {
    for (long y = b; y < e; ++y) row(y);
  });
}

constexpr long kStreamBytes = 32L << 20;

bool Aligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

}  // namespace

void PelImage::OverlayBlendSSE(const PelImage& A, const PelImage& B) {
  Shape(A.nPlanes, A.width, A.height);
  if (nPlanes < 1 || A.nPlanes < 1 || B.nPlanes < 1 || width < 1 || height < 1) return;
  float* d = planes[0];
  const float* a = A.planes[0];
  const float* b = B.planes[0];
  const int ds = steps[0], as = A.steps[0], bs = B.steps[0];
  // The row kernel walks all three planes with one stride, reads up to three floats
  // past each row and stores aligned: used where that holds (planes of one width
  // allocated by the library); views with other steps or columns go row by row.
  if (as == ds && bs == ds && ds % 16 == 0 && Aligned16(d) && Aligned16(a) && Aligned16(b)) {
    BlendModeOverlayPel(d, b, a, height, width, ds / 4);
    return;
  }
  Rows(height, width, [&](long y) { KernelOverlayRow(Row(d, ds, y), Row(b, bs, y), Row(a, as, y), width); });
}

void PelImage::OverlayBlend(const PelImage& A, const PelImage& B) {
  Shape(A.nPlanes, A.width, A.height);
  int n = nPlanes < B.nPlanes ? nPlanes : B.nPlanes;
  if (A.nPlanes < 1) return;
  if (A.nPlanes > 1 && A.nPlanes < n) n = A.nPlanes;  // one plane of A serves every plane
  if (width < 1 || height < 1) return;
  // Planes beyond the caches are streamed out.
  const bool stream = long(width) * height * 4 > kStreamBytes;
  // One parallel loop over the rows of every plane (row c * height + y).
  pel::ParallelRange(long(n) * height, long(width) * 3, [&](long lo, long hi) {
    for (long k = lo; k < hi; ++k) {
      const int c = int(k / height), ac = A.nPlanes == 1 ? 0 : c;
      const long y = k % height;
      OverlayRow(Row(planes[c], steps[c], y), Row(A.planes[ac], A.steps[ac], y),
                 Row(B.planes[c], B.steps[c], y), width, stream);
    }
    if (stream) _mm_sfence();  // the streamed stores are visible before the join
  });
}

void PelImage::AlphaCombine(const PelImage& A, const PelImage& B, float alpha) {
  // Nothing is shaped: an image without planes has nothing to write or read.
  if (nPlanes < 1 || A.nPlanes < 1 || B.nPlanes < 1) return;
  ippiAlphaCompC_32f_C1R(A.planes[0], A.steps[0], alpha, B.planes[0], B.steps[0], 1.0f, planes[0],
                         steps[0], Size(), ippAlphaOver);
}

void PelImage::AlphaCombine(const PelImage& B, float alpha) { AlphaCombine(*this, B, alpha); }

ImageBlendParameters PelImage::Blend_R(const PelImage& other, float opacity) const {
  return ImageBlendParameters{this, &other, opacity};
}

ImageOverlayBlendParameters PelImage::OverlayBlend_R(const PelImage& other) const {
  return ImageOverlayBlendParameters{this, &other};
}

ImageDilateParameters PelImage::Dilate_R(unsigned char* mask, int size) const {
  return ImageDilateParameters{this, mask, size};
}

ImageErodeParameters PelImage::Erode_R(unsigned char* mask, int size) const {
  return ImageErodeParameters{this, mask, size};
}

void PelImage::operator=(const ImageBlendParameters& p) {
  const PelImage& image = *p.image;
  const PelImage& other = *p.other;
  Shape(image.nPlanes, image.width, image.height);
  int n = nPlanes < image.nPlanes ? nPlanes : image.nPlanes;
  if (other.nPlanes < n) n = other.nPlanes;
  if (width < 1 || height < 1) return;
  const float op = p.opacity, rest = 1.0f - p.opacity;
  Rows(long(n) * height, width, [&](long k) {
    const int c = int(k / height);
    const long y = k % height;
    LinearLightRow(Row(planes[c], steps[c], y), Row(image.planes[c], image.steps[c], y),
                   Row(other.planes[c], other.steps[c], y), width, op, rest);
  });
}

void PelImage::operator=(const ImageOverlayBlendParameters& p) { OverlayBlend(*p.image, *p.other); }

void PelImage::operator=(const ImageDilateParameters& p) { Dilate(*p.image, p.mask, p.size, true); }

void PelImage::operator=(const ImageErodeParameters& p) { Erode(*p.image, p.mask, p.size, true); }
