// The older local automatic levels: envelopes by dilation and erosion of an inset view,
// blurred by the recursive Gaussian, then the levels formula and optionally the overlays
// of the envelopes' high-passes, in one pass per row that rounds every step as the
// whole-image arithmetic would. No border handling: the result is inset by r + 4
// pixels on every side.
#include <cstdint>

#include "base/parallel.h"
#include "image/PelImage.h"
#include "image/PelImage_blend.h"
#include "image/PelImage_private.h"
#include "platform/ipp/ipp_morph.h"

namespace {

using pel::detail::Row;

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

}  // namespace

void PelImage::LocalAutoLevelsOld(const PelImage& source, int r, bool detail) {
  if (r < 0) pel::detail::Refuse("LocalAutoLevelsOld", "radius below 0");
  // Without planes there is nothing to level: nothing is shaped or raised.
  if (source.nPlanes < 1) return;
  // A source not larger than 2r + 8 each way leaves envelopes or a result of no pixels,
  // whose planes cannot be obtained: NO_MEMORY_ERROR, which callers catch, raised before
  // anything is obtained or written.
  const long side = 2L * r + 8;
  if (source.width <= side || source.height <= side) throw NO_MEMORY_ERROR();
  // Plane 0 of the result stands for the source inset by r + 4 on every side: a
  // destination with planes is written over its own size, at most the result's. The
  // source is read at other positions than this writes: they share no pixel. An empty
  // destination is shaped last, as the steps that obtain the envelopes come first.
  pel::detail::Target target{true, source.nPlanes, source.width - int(side), source.height - int(side)};
  target.written = 1;
  target.shapeLater = true;
  pel::detail::Prepare(*this, "LocalAutoLevelsOld", target, {{&source, 1, r + 4}}, pel::detail::Sharing::kNone);

  const int size = 2 * r + 1;
  const pel::detail::IppBlock mask(std::int64_t(size) * size);
  ippsSet_8u(1, mask.Get(), size * size);
  // Plane 0 only: the dilation and erosion without border handling compute plane 0,
  // so further planes would come from envelope planes never written.
  const PelImage plane0 = source.Plane(0);
  const PelImage inner = plane0.Sub_Section(r);
  PelImage hi, lo;
  hi.Dilate(inner, mask.Get(), size, false);
  lo.Erode(inner, mask.Get(), size, false);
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
  const int w = width;
  pel::ParallelRange(height, long(w) * (detail ? 6 : 4), [&](long b, long e) {
    for (long y = b; y < e; ++y) {
      float* out = Row(*this, 0, y);
      if (detail) {
        DetailRow(out, Row(sourceCore, 0, y), Row(loCore, 0, y), Row(hiCore, 0, y),
                  Row(loBlurCore, 0, y), Row(hiBlurCore, 0, y), w);
      } else {
        LevelsRow(out, Row(sourceCore, 0, y), Row(loCore, 0, y), Row(hiCore, 0, y), w);
      }
    }
  });
}
