// Views (plane, section, rectangle, strip) and the geometric operations beside them:
// border replication and transpose.
#include "image/PelImage.h"

#include "image/PelImage_private.h"
#include "platform/ipp/ipp_arith.h"

namespace {

// Turns `view` (owning nothing) into a section or rectangle view of `parent`: its own
// planes array, the parent's steps array, plane starts moved to (x, y). Plane i's start
// row uses plane i's own step when ownStep, else plane 0's step.
void MakeView(PelImage& view, const PelImage& parent, int viewMode, int x, int y, int w, int h,
              bool ownStep) {
  Ipp32f** starts = new Ipp32f*[parent.nPlanes];
  for (int i = 0; i < parent.nPlanes; ++i) {
    const int step = ownStep ? parent.steps[i] : parent.steps[0];
    starts[i] = parent.planes[i] + std::ptrdiff_t(y) * (step / 4) + x;
  }
  view.nPlanes = parent.nPlanes;
  view.planes = starts;
  view.steps = parent.steps;
  view.width = w;
  view.height = h;
  view.mode = viewMode;
}

}  // namespace

PelImage PelImage::Plane(int i) const {
  PelImage v;
  v.mode = kPlaneView;
  v.nPlanes = nPlanes > 0 ? 1 : 0;
  v.planes = nPlanes > 0 ? planes + i : nullptr;
  v.steps = nPlanes > 0 ? steps + i : nullptr;
  v.width = width;
  v.height = height;
  return v;
}

PelImage PelImage::Plane(int i) { return static_cast<const PelImage*>(this)->Plane(i); }

PelImage PelImage::Sub_Section(int dx, int dy) const {
  PelImage v;
  MakeView(v, *this, kSectionView, dx, dy, width - 2 * dx, height - 2 * dy, true);
  return v;
}

PelImage PelImage::Sub_Section(int dx, int dy) {
  return static_cast<const PelImage*>(this)->Sub_Section(dx, dy);
}

PelImage PelImage::Sub_Section(int d) const { return Sub_Section(d, d); }

PelImage PelImage::Sub_Section(int d) { return Sub_Section(d, d); }

PelImage PelImage::ROI(int x, int y, int w, int h) const {
  PelImage v;
  MakeView(v, *this, kRectView, x, y, w, h, false);
  return v;
}

PelImage PelImage::ROI(int x, int y, int w, int h) {
  return static_cast<const PelImage*>(this)->ROI(x, y, w, h);
}

PelImage PelImage::ROI(const PelRect& r) const { return ROI(r.x, r.y, r.width, r.height); }

PelImage PelImage::ROI(const PelRect& r) { return ROI(r.x, r.y, r.width, r.height); }

void PelImage::Block(const PelImage& source, IppiSize size, int index, int count, int overlap) {
  const int advance = size.height - overlap;
  const int startRow = index * advance;
  const int h = index == count - 1 ? source.height - (count - 1) * advance : size.height;
  // Build first, then release what this image owned: a strip view reused in a loop
  // must not leak its previous planes array.
  PelImage v;
  MakeView(v, source, kSectionView, 0, startRow, size.width, h, false);
  Release();
  nPlanes = v.nPlanes;
  planes = v.planes;
  steps = v.steps;
  width = v.width;
  height = v.height;
  mode = v.mode;
  v.planes = nullptr;
  v.nPlanes = 0;
}

void PelImage::Pad(const PelImage& source, int b) {
  // Shapes nothing; the primitive refuses a destination too small for source and border.
  // Its rows are filled in parallel from the source's: they must not share pixels (the
  // in-place form is Pad(b)).
  pel::detail::Target target;
  target.shape = false;
  const int n = pel::detail::Prepare(*this, "Pad", target, {{&source, pel::detail::kPaired, 0, 0, true}},
                                     pel::detail::Sharing::kNone);
  for (int i = 0; i < n; ++i) {
    ippiCopyReplicateBorder_32f_C1R(source.planes[i], source.steps[i], source.Size(), planes[i],
                                    steps[i], Size(), b, b);
  }
}

void PelImage::Pad(int b) {
  // The primitive refuses these; stopping here also avoids forming plane pointers
  // outside the planes.
  if (nPlanes == 0 || b < 0 || 2 * b >= width || 2 * b >= height) return;
  const PelImage inner = Sub_Section(b);
  for (int i = 0; i < nPlanes; ++i) {
    ippiCopyReplicateBorder_32f_C1IR(inner.planes[i], inner.steps[i], inner.Size(), Size(), b,
                                     b);
  }
}

void PelImage::Transpose(const PelImage& source) {
  // The source's whole planes are written transposed from (0, 0): the destination must
  // hold height x width of them, and share no pixel with the source.
  pel::detail::Target target{true, source.nPlanes, source.height, source.width};
  target.coverWidth = source.height;
  target.coverHeight = source.width;
  const int n = pel::detail::Prepare(*this, "Transpose", target, {{&source, pel::detail::kPaired, 0, 0, true}},
                                     pel::detail::Sharing::kNone);
  for (int i = 0; i < n; ++i) {
    ippiTranspose_32f_C1R(source.planes[i], source.steps[i], planes[i], steps[i], source.Size());
  }
}
