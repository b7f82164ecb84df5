// The self-guided edge-preserving filter (He, Sun and Tang, "Guided Image Filtering",
// ECCV 2010, with the image as its own guide) on the box means.

#include "base/parallel.h"
#include "image/PelImage.h"
#include "image/PelImage_private.h"

#define PEL_LANES_FILE "image/PelImage_guided_lanes.h"
#include "base/lanes_each.h"

namespace {

using pel::detail::Row;

PEL_LANES_DISPATCH(void, Coefficients,
                   (const float* __restrict m, float* __restrict qa, float* __restrict b, float eps,
                    int n),
                   (m, qa, b, eps, n))
PEL_LANES_DISPATCH(void, Combine,
                   (const float* ma, const float* mb, const float* in, float* out, int n),
                   (ma, mb, in, out, n))

// body(plane, y) for every row of every plane, split among threads.
template <class Body>
void EachRow(const PelImage& img, Body body) {
  const long rows = long(img.nPlanes) * img.height;
  pel::ParallelRange(rows, img.width, [&](long r0, long r1) {
    for (long r = r0; r < r1; ++r) body(int(r / img.height), r % img.height);
  });
}

}  // namespace

void PelImage::ApplyLocalLinearFilter(const PelImage& source, int r, float eps) {
  if (r < 0) pel::detail::Refuse("ApplyLocalLinearFilter", "radius below 0");
  if (nPlanes > 0 &&
      (nPlanes != source.nPlanes || width != source.width || height != source.height))
    pel::detail::Refuse("ApplyLocalLinearFilter", "destination shaped unlike the source");
  if (source.nPlanes < 1 || source.width < 1 || source.height < 1) return;
  const int w = source.width;

  PelImage mean, scratch, coef;
  mean.Box_Blur(source, r);  // m
  scratch = source * source;  // I I
  coef.Box_Blur(scratch, r);  // q: the mean of the squares
  // The per-pixel steps between the box means, in one pass: a into coef, b into scratch.
  EachRow(source, [&](int p, long y) {
    Coefficients(Row(mean, p, y), Row(coef, p, y), Row(scratch, p, y), eps, w);
  });
  mean.Box_Blur(coef, r);     // box(a)
  coef.Box_Blur(scratch, r);  // box(b)
  Shape(source.nPlanes, source.width, source.height);
  // out = box(a) I + box(b); source is read pixel by pixel just before this is written.
  EachRow(*this, [&](int p, long y) {
    Combine(Row(mean, p, y), Row(coef, p, y), Row(source, p, y), Row(*this, p, y), w);
  });
}
