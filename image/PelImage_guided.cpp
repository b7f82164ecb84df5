// The self-guided edge-preserving filter (He, Sun and Tang, "Guided Image Filtering",
// ECCV 2010, with the image as its own guide) on the box means.
#include <cstddef>
#include <stdexcept>

#include "base/lane_legacy.h"
#include "base/parallel.h"
#include "image/PelImage.h"

namespace {

inline float* Row(const PelImage& img, int plane, long y) {
  return reinterpret_cast<float*>(reinterpret_cast<char*>(img.planes[plane]) +
                                  std::ptrdiff_t(y) * img.steps[plane]);
}

// The slope a and the offset b of every window from its mean m and its mean of squares
// q, in the order of the formulas: v = q - m m, a = v / (v + eps), b = ((-a) + 1) m.
// A variance that rounds below 0 is 0 (otherwise a slightly negative v against a small
// eps gives a large negative slope, or v + eps = 0); where v + eps is then 0 (eps 0 on
// a flat window) a is 1, the value v / (v + 0) has for every v > 0, in place of 0 / 0.
// Written so that it vectorises (for each instruction set: plain IEEE operations, the
// same bits on all): both sides of each choice are computed, then one is taken (the
// division by 0 that is not taken has no effect).
PEL_LANE_CLONES(void, Coefficients,
                (const float* __restrict m, float* __restrict qa, float* __restrict b, float eps,
                 int n),
                (m, qa, b, eps, n)) {
  for (int x = 0; x < n; ++x) {
    const float mx = m[x];
    float v = qa[x] - mx * mx;
    v = v < 0.0f ? 0.0f : v;
    const float s = v + eps;
    const float q = v / s;
    const float slope = (s == 0.0f && v == 0.0f) ? 1.0f : q;
    qa[x] = slope;
    b[x] = ((-slope) + 1.0f) * mx;
  }
}

// out = box(a) * I + box(b), the product rounded before the sum. `out` may be `in`.
PEL_LANE_CLONES(void, Combine,
                (const float* ma, const float* mb, const float* in, float* out, int n),
                (ma, mb, in, out, n)) {
  for (int x = 0; x < n; ++x) out[x] = ma[x] * in[x] + mb[x];
}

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
  if (r < 0) throw std::invalid_argument("ApplyLocalLinearFilter: radius below 0");
  if (nPlanes > 0 &&
      (nPlanes != source.nPlanes || width != source.width || height != source.height))
    throw std::invalid_argument("ApplyLocalLinearFilter: destination shaped unlike the source");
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
