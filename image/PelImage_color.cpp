// Grey, lightness and colour conversions on planes 0 to 2 (red, green, blue, or L, a, b).
//
// Shapes these methods do not support are left alone rather than read or written out
// of bounds: a source with fewer than three planes, a destination that cannot hold
// three planes (twist, Lab), a source smaller than the destination (twist, grey,
// lightness), a source of another size (Lab), and for the row kernels a source whose
// row step differs from the destination's or a destination whose rows are not 16-byte
// aligned. Nothing is written then, after any shaping of an empty image.
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Runs a grey kernel run(dst, c0, c1, c2, rows, columns, stride) over dst's rows from
// src's planes 0 to 2. Each row is read in groups of four, so the last group reaches up
// to three floats past the last column. Rows of an aligned plane own those floats; a
// source whose planes are not 16-byte aligned may end its last row at the very end of
// its parent's plane (a view at the parent's right edge), so with a width that is not
// a multiple of four its last row goes through a padded copy, taken before any write.
template <class Run>
void RunGreyKernel(PelImage& dst, const PelImage& src, Run run) {
  const int rows = dst.height, columns = dst.width, stride = dst.steps[0] / 4;
  const float* in[3] = {src.planes[0], src.planes[1], src.planes[2]};
  bool aligned = true;
  for (const float* p : in) aligned = aligned && reinterpret_cast<std::uintptr_t>(p) % 16 == 0;
  if (aligned || columns % 4 == 0 || rows < 1 || columns < 1) {
    run(dst.planes[0], in[0], in[1], in[2], rows, columns, stride);
    return;
  }
  PelImage last(columns, 1, 3);
  const std::ptrdiff_t lastRow = std::ptrdiff_t(rows - 1) * stride;
  const std::size_t reach = std::size_t(columns + 3) / 4 * 4;
  for (int c = 0; c < 3; ++c) {
    std::memset(last.planes[c], 0, reach * sizeof(float));
    std::memcpy(last.planes[c], in[c] + lastRow, std::size_t(columns) * sizeof(float));
  }
  run(dst.planes[0], in[0], in[1], in[2], rows - 1, columns, stride);
  run(dst.planes[0] + lastRow, last.planes[0], last.planes[1], last.planes[2], 1, columns,
      stride);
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
  const float weights[3] = {w[0], w[1], w[2]};
  RunGreyKernel(*this, source, [&](float* d, const float* r, const float* g, const float* b,
                                   int rows, int columns, int stride) {
    ConvertColorToGrayPel(d, r, g, b, rows, columns, stride, weights);
  });
}

void PelImage::ConvertRgbToLSSE(const PelImage& source) {
  if (source.nPlanes < 3) return;
  Shape(1, source.width, source.height);
  if (!KernelCanRun(*this, source)) return;
  // sRGB samples linearised, luminance from the D50-adapted row.
  RunGreyKernel(*this, source, [](float* d, const float* r, const float* g, const float* b,
                                  int rows, int columns, int stride) {
    ExtractLChannelPel(d, r, g, b, rows, columns, stride, 1, 2);
  });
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
