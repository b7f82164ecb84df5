// The older local automatic levels: envelopes by dilation and erosion of an inset view,
// blurred by the recursive Gaussian, then the levels formula and optionally the overlays
// of the envelopes' high-passes, in one pass per row that rounds every step as the
// whole-image arithmetic would. No border handling: the result is inset by r + 4
// pixels on every side.
#include <climits>

#include "base/parallel.h"
#include "image/PelImage.h"
#include "image/PelImage_blend.h"
#include "platform/ipp_morph.h"

namespace {

inline const float* Row(const PelImage& img, long y) {
  return reinterpret_cast<const float*>(reinterpret_cast<const char*>(img.planes[0]) + y * img.steps[0]);
}

}  // namespace

#define PEL_LANES_FILE "image/PelImage_levelsold_lanes.h"
#include "base/lanes_each.h"

namespace {

PEL_LANES_DISPATCH(void, LevelsRow, (float* d, const float* v, const float* lo, const float* hi, int w),
                   (d, v, lo, hi, w))
PEL_LANES_DISPATCH(void, DetailRow,
                   (float* d, const float* v, const float* lo, const float* hi, const float* bl,
                    const float* bh, int w),
                   (d, v, lo, hi, bl, bh, w))

// The all-ones mask, released on every exit.
struct Mask {
  Ipp8u* p = nullptr;
  explicit Mask(long len) {
    if (len > INT_MAX) throw NO_MEMORY_ERROR();
    p = ippsMalloc_8u(int(len));
    if (!p) throw NO_MEMORY_ERROR();
    ippsSet_8u(1, p, int(len));
  }
  ~Mask() { ippsFree(p); }
  Mask(const Mask&) = delete;
  Mask& operator=(const Mask&) = delete;
};

}  // namespace

void PelImage::LocalAutoLevelsOld(const PelImage& source, int r, bool detail) {
  // The envelopes need more than 2r + 8 pixels each way to leave a result, and their
  // blur at least three; refused before anything is obtained or written.
  if (r < 0) throw IppStatus(ippStsBadArgErr);
  const long side = 2L * r + 8;
  if (source.nPlanes < 1 || source.width <= side || source.height <= side)
    throw IppStatus(ippStsSizeErr);

  const int size = 2 * r + 1;
  Mask mask(long(size) * size);
  // Plane 0 only: the dilation and erosion without border handling compute plane 0,
  // so further planes would come from envelope planes never written.
  const PelImage plane0 = source.Plane(0);
  const PelImage inner = plane0.Sub_Section(r);
  PelImage hi, lo;
  hi.Dilate(inner, mask.p, size, false);
  lo.Erode(inner, mask.p, size, false);
  const double sigma = double(float(r) * 0.7f);
  hi.Gaussian_IIR_Blur(hi, sigma);
  lo.Gaussian_IIR_Blur(lo, sigma);

  const PelImage hiSection = hi.Sub_Section(2), loSection = lo.Sub_Section(2);
  const PelImage hiCore = hiSection.Sub_Section(2), loCore = loSection.Sub_Section(2);
  const PelImage sourceCore = inner.Sub_Section(4);

  // With the detail, each envelope section's high-pass 0.5 + (e - blur(e)) / 2 is
  // overlaid at the core; only the decimated blurs of the sections are kept as images,
  // the high-passes and overlays are formed per pixel in the same pass as the levels
  // (the pixels of the whole-image steps, five passes and two planes fewer).
  PelImage hiBlur, loBlur;
  if (detail) {
    hiBlur.GaussBlurDecimate(hiSection, float(r), 4);
    loBlur.GaussBlurDecimate(loSection, float(r), 4);
  }
  const PelImage hiBlurCore = detail ? hiBlur.Sub_Section(2) : PelImage();
  const PelImage loBlurCore = detail ? loBlur.Sub_Section(2) : PelImage();

  // An empty destination takes the source's plane count; plane 0 is written.
  Shape(source.nPlanes, sourceCore.width, sourceCore.height);
  float* const d = planes[0];
  const int ds = steps[0], w = width;
  pel::ParallelRange(height, long(w) * (detail ? 6 : 4), [&](long b, long e) {
    for (long y = b; y < e; ++y) {
      float* out = reinterpret_cast<float*>(reinterpret_cast<char*>(d) + y * ds);
      if (detail) {
        DetailRow(out, Row(sourceCore, y), Row(loCore, y), Row(hiCore, y), Row(loBlurCore, y),
                  Row(hiBlurCore, y), w);
      } else {
        LevelsRow(out, Row(sourceCore, y), Row(loCore, y), Row(hiCore, y), w);
      }
    }
  });
}
