// PelImage bilinear resize.
#include "image/PelImage.h"
#include "image/PelImage_private.h"
#include "platform/ipp/ipp_resize.h"

using pel::detail::IppBlock;

void PelImage::Resize(const PelImage& source, IppiSize size) {
  // The source's planes, read whole, into this image's planes of the same index at the
  // requested size: a destination with planes must hold that size and share no pixel
  // with the source (its rows are read while this is written).
  pel::detail::Target target{true, source.nPlanes, size.width, size.height};
  target.coverWidth = size.width;
  target.coverHeight = size.height;
  const int count = pel::detail::Prepare(*this, "Resize", target, {{&source, pel::detail::kPaired, 0, 0, true}},
                                         pel::detail::Sharing::kNone);

  // The size queries refuse what the resize itself would refuse (a source narrower or
  // lower than 2 pixels, a negative side); nothing is written then, as the resize
  // would write nothing.
  const IppiSize from = source.Size();
  int specBytes = 0, initBytes = 0;
  if (ippiResizeGetSize_32f(from, size, ippLinear, 0, &specBytes, &initBytes) != ippStsNoErr)
    return;
  // A refused block raises NO_MEMORY_ERROR rather than leave the planes unwritten.
  const IppBlock specBlock(specBytes);
  auto* spec = specBlock.Get<IppiResizeSpec_32f>();
  ippiResizeLinearInit_32f(from, size, spec);
  int bufferBytes = 0;
  if (ippiResizeGetBufferSize_8u(spec, size, 1, &bufferBytes) != ippStsNoErr) return;
  const IppBlock buffer(bufferBytes);

  // Planes pair by index over the ones both images have.
  for (int j = 0; j < count; ++j) {
    ippiResizeLinear_32f_C1R(source.planes[j], source.steps[j], planes[j], steps[j],
                             IppiPoint{0, 0}, size, ippBorderRepl, nullptr, spec, buffer.Get());
  }
}
