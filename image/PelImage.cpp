// PelImage storage and lifecycle: constructors, plane allocation, the shaping rule,
// deep copy, plane growth, pixel access, release.
#include "image/PelImage.h"

#include <cstddef>

#include "image/PelImage_private.h"
#include "platform/ipp/ipp_arith.h"

void ImageMalloc(float** planes, int* steps, int count, IppiSize size) {
  for (int i = 0; i < count; ++i) {
    int step = 0;
    Ipp32f* p = ippiMalloc_32f_C1(size.width, size.height, &step);
    if (!p) throw NO_MEMORY_ERROR();
    planes[i] = p;
    steps[i] = step;
  }
}

// Zeroed plane and step arrays of `count` entries; neither is left behind when the
// second allocation fails.
static void NewPlaneArrays(int count, Ipp32f**& newPlanes, int*& newSteps) {
  newPlanes = new Ipp32f*[count]();
  try {
    newSteps = new int[count]();
  } catch (...) {
    delete[] newPlanes;
    throw;
  }
}

void ImageMalloc(PelImage& image) {
  ImageMalloc(image.planes, image.steps, image.nPlanes, image.Size());
}

PelImage::PelImage()
    : nPlanes(0), planes(nullptr), steps(nullptr), width(0), height(0), mode(kOwner) {}

// Delegating first means a failed plane unwinds through the destructor, which releases
// the arrays and the planes obtained so far.
PelImage::PelImage(int w, int h, int count) : PelImage() { Init(w, h, count); }

PelImage::PelImage(IppiSize size, int count) : PelImage() { Init(size.width, size.height, count); }

PelImage::PelImage(float* buffer, IppiSize size, int count) : PelImage() {
  mode = kWrapped;
  planes = new Ipp32f*[count];
  steps = new int[count];
  nPlanes = count;
  width = size.width;
  height = size.height;
  const std::ptrdiff_t planeFloats = std::ptrdiff_t(size.width) * size.height;
  for (int i = 0; i < count; ++i) {
    planes[i] = buffer + i * planeFloats;
    steps[i] = 4 * size.width;
  }
}

PelImage::PelImage(PelImage* other) : PelImage() {
  if (other == this || !other) return;
  mode = other->mode;
  width = other->width;
  height = other->height;
  nPlanes = other->nPlanes;
  planes = other->planes;
  steps = other->steps;
}

PelImage::PelImage(PelImage&& other) noexcept
    : nPlanes(other.nPlanes),
      planes(other.planes),
      steps(other.steps),
      width(other.width),
      height(other.height),
      mode(other.mode) {
  other.nPlanes = 0;
  other.planes = nullptr;
  other.steps = nullptr;
  other.mode = kOwner;
}

PelImage::~PelImage() { Release(); }

void PelImage::Release() {
  switch (mode) {
    case kOwner:
      if (planes) {
        for (int i = 0; i < nPlanes; ++i) ippiFree(planes[i]);
      }
      delete[] planes;
      delete[] steps;
      break;
    case kSectionView:
    case kRectView:
      delete[] planes;
      break;
    case kWrapped:
      delete[] planes;
      delete[] steps;
      break;
    default:  // plane views and unknown modes own nothing
      break;
  }
  nPlanes = 0;
  planes = nullptr;
  steps = nullptr;
}

void PelImage::Init(const PelImage& source) { Init(source.width, source.height, source.nPlanes); }

void PelImage::Init(IppiSize size, int count) { Init(size.width, size.height, count); }

void PelImage::Init(int w, int h, int count) {
  // Whatever the image owned goes first, so Init never leaks; it becomes the owner of
  // what it obtains (a view or wrapped buffer would otherwise never release it).
  Release();
  mode = kOwner;
  Ipp32f** newPlanes;
  int* newSteps;
  NewPlaneArrays(count, newPlanes, newSteps);
  planes = newPlanes;
  steps = newSteps;
  nPlanes = count;
  width = w;
  height = h;
  ImageMalloc(*this);
}

void PelImage::Shape(int count, int w, int h) {
  if (nPlanes != 0) return;
  Init(w, h, count);
}

void PelImage::operator=(const PelImage& source) {
  // The copy primitive runs rows in parallel: a destination that shares pixels with the
  // source other than as the very same plane would read rows already written.
  const int n = pel::detail::PreparePlaneForPlane(*this, "Copy", source);
  for (int i = 0; i < n; ++i) {
    ippiCopy_32f_C1R(source.planes[i], source.steps[i], planes[i], steps[i], Size());
  }
}

void PelImage::Copy(const PelImage& source) { *this = source; }

void PelImage::Expend(const PelImage& other) {
  const int m = other.nPlanes;
  if (m <= nPlanes || mode != kOwner) return;
  Ipp32f** newPlanes;
  int* newSteps;
  NewPlaneArrays(m, newPlanes, newSteps);
  for (int i = 0; i < nPlanes; ++i) {
    newPlanes[i] = planes[i];
    newSteps[i] = steps[i];
  }
  try {
    ImageMalloc(newPlanes + nPlanes, newSteps + nPlanes, m - nPlanes, Size());
  } catch (...) {
    for (int i = nPlanes; i < m; ++i) ippiFree(newPlanes[i]);
    delete[] newPlanes;
    delete[] newSteps;
    throw;
  }
  delete[] planes;
  delete[] steps;
  planes = newPlanes;
  steps = newSteps;
  nPlanes = m;
}

float& PelImage::At(int plane, int x, int y) {
  return planes[plane][std::ptrdiff_t(y) * (steps[0] / 4) + x];
}

const float& PelImage::At(int plane, int x, int y) const {
  return planes[plane][std::ptrdiff_t(y) * (steps[0] / 4) + x];
}

void PelImage::operator=(PelImage* other) {
  if (other == this || !other) return;
  if (nPlanes > 0 && steps && other->steps >= steps && other->steps < steps + nPlanes) {
    // other is a view of this image: releasing our planes would leave it dangling.
    return;
  }
  Release();
  mode = other->mode;
  width = other->width;
  height = other->height;
  nPlanes = other->nPlanes;
  planes = other->planes;
  steps = other->steps;
}
