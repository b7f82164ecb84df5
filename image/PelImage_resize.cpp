// PelImage bilinear resize.
#include <memory>

#include "image/PelImage.h"
#include "platform/ipp_resize.h"

namespace {

struct IppsDeleter {
  void operator()(Ipp8u* p) const { ippsFree(p); }
};
using IppsBlock = std::unique_ptr<Ipp8u, IppsDeleter>;

IppsBlock ObtainBlock(int bytes) {
  IppsBlock block(ippsMalloc_8u(bytes));
  if (!block) throw NO_MEMORY_ERROR();
  return block;
}

}  // namespace

void PelImage::Resize(const PelImage& source, IppiSize size) {
  Shape(source.nPlanes, size.width, size.height);

  // The size queries refuse what the resize itself would refuse (a source narrower or
  // lower than 2 pixels, a negative side); nothing is written then, as the resize
  // would write nothing.
  const IppiSize from = source.Size();
  int specBytes = 0, initBytes = 0;
  if (ippiResizeGetSize_32f(from, size, ippLinear, 0, &specBytes, &initBytes) != ippStsNoErr)
    return;
  IppsBlock specBlock = ObtainBlock(specBytes);
  auto* spec = reinterpret_cast<IppiResizeSpec_32f*>(specBlock.get());
  ippiResizeLinearInit_32f(from, size, spec);
  int bufferBytes = 0;
  if (ippiResizeGetBufferSize_8u(spec, size, 1, &bufferBytes) != ippStsNoErr) return;
  IppsBlock buffer = ObtainBlock(bufferBytes);

  // Planes pair by index over the ones both images have.
  const int count = source.nPlanes < nPlanes ? source.nPlanes : nPlanes;
  for (int j = 0; j < count; ++j) {
    ippiResizeLinear_32f_C1R(source.planes[j], source.steps[j], planes[j], steps[j],
                             IppiPoint{0, 0}, size, ippBorderRepl, nullptr, spec, buffer.get());
  }
}
