// Grey, lightness and colour conversions on planes 0 to 2 (red, green, blue, or L, a, b).
//
// Shapes these methods do not support are left alone rather than read or written out
// of bounds: a source with fewer than three planes, a destination that cannot hold
// three planes (twist, Lab), a source smaller than the destination (twist, grey,
// lightness), a source of another size (Lab), and for the row kernels a source whose
// row step differs from the destination's or a destination whose rows are not 16-byte
// aligned. Nothing is written then, after any shaping of an empty image.
#include <cstdint>

#include "image/PelImage.h"
#include "image/PelKernels.h"
#include "platform/ipp_color.h"

namespace {

// The row kernels address the source with the destination's stride, load it in groups
// of four and store the destination aligned.
bool KernelCanRun(const PelImage& dst, const PelImage& src) {
  return src.nPlanes >= 3 && dst.nPlanes >= 1 && dst.planes[0] && src.width >= dst.width &&
         src.height >= dst.height && src.steps[0] == dst.steps[0] && dst.steps[0] % 16 == 0 &&
         reinterpret_cast<std::uintptr_t>(dst.planes[0]) % 16 == 0;
}

// Releases the interleaved Lab temporary on every way out.
struct C3Block {
  Ipp32f* p = nullptr;
  ~C3Block() { ippiFree(p); }
};

typedef IppStatus (*LabFn)(const Ipp32f*, int, Ipp32f*, int, IppiSize);

// Interleaves the source's planes 0 to 2, converts in place, spreads into dst's planes.
void ConvertThroughC3(PelImage& dst, const PelImage& src, LabFn convert) {
  if (dst.width < 1 || dst.height < 1) return;
  C3Block tmp;
  int tmpStep = 0;
  tmp.p = ippiMalloc_32f_C3(dst.width, dst.height, &tmpStep);
  if (!tmp.p) throw NO_MEMORY_ERROR();
  const Ipp32f* in[3] = {src.planes[0], src.planes[1], src.planes[2]};
  Ipp32f* const out[3] = {dst.planes[0], dst.planes[1], dst.planes[2]};
  ippiCopy_32f_P3C3R(in, src.steps[0], tmp.p, tmpStep, src.Size());
  convert(tmp.p, tmpStep, tmp.p, tmpStep, dst.Size());
  ippiCopy_32f_C3P3R(tmp.p, tmpStep, out, dst.steps[0], dst.Size());
}

}  // namespace

void PelImage::Color_Twist(const PelImage& source, const float (&m)[3][4]) {
  if (source.nPlanes < 3) return;
  Shape(source.nPlanes, source.width, source.height);
  Expend(source);
  if (nPlanes < 3 || source.width < width || source.height < height) return;
  const Ipp32f* in[3] = {source.planes[0], source.planes[1], source.planes[2]};
  Ipp32f* const out[3] = {planes[0], planes[1], planes[2]};
  ippiColorTwist_32f_P3R(in, source.steps[0], out, steps[0], Size(), m);
}

void PelImage::Color_Twist(const float (&m)[3][4]) {
  if (nPlanes < 3) return;
  Color_Twist(*this, m);
}

void PelImage::ColorToGraySSE(const PelImage& source, float wr, float wg, float wb) {
  const float w[3] = {wr, wg, wb};
  ColorToGraySSE(source, const_cast<float*>(w));
}

void PelImage::ColorToGraySSE(const PelImage& source, float* w) {
  if (source.nPlanes < 3) return;
  Shape(1, source.width, source.height);
  if (!KernelCanRun(*this, source)) return;
  const PelImage r = source.Plane(0), g = source.Plane(1), b = source.Plane(2);
  ConvertColorToGrayPel(planes[0], r.planes[0], g.planes[0], b.planes[0], height, width,
                        steps[0] / 4, w);
}

void PelImage::ConvertRgbToLSSE(const PelImage& source) {
  if (source.nPlanes < 3) return;
  Shape(1, source.width, source.height);
  if (!KernelCanRun(*this, source)) return;
  const PelImage r = source.Plane(0), g = source.Plane(1), b = source.Plane(2);
  // sRGB samples linearised, luminance from the D50-adapted row.
  ExtractLChannelPel(planes[0], r.planes[0], g.planes[0], b.planes[0], height, width,
                     steps[0] / 4, 1, 2);
}

void PelImage::Convert_RGB_to_LAB(const PelImage& source) {
  if (source.nPlanes < 3) return;
  Shape(source.nPlanes, source.width, source.height);
  if (nPlanes < 3 || source.width != width || source.height != height) return;
  ConvertThroughC3(*this, source, ippiRGBToLab_32f_C3R);
}

void PelImage::Convert_RGB_to_LAB() {
  if (nPlanes < 3) return;
  ConvertThroughC3(*this, *this, ippiRGBToLab_32f_C3R);
}

void PelImage::Convert_LAB_To_RGB(const PelImage& source) {
  if (source.nPlanes < 3) return;
  Shape(source.nPlanes, source.width, source.height);
  if (nPlanes < 3 || source.width != width || source.height != height) return;
  ConvertThroughC3(*this, source, ippiLabToRGB_32f_C3R);
}

void PelImage::Convert_LAB_To_RGB() {
  if (nPlanes < 3) return;
  ConvertThroughC3(*this, *this, ippiLabToRGB_32f_C3R);
}
