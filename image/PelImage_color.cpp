// Grey, lightness and colour conversions on planes 0 to 2 (red, green, blue, or L, a, b).
//
// A source without planes leaves this image as it is. Shapes these methods do not serve
// are refused (PEL_ARGUMENT_ERROR) before anything is shaped or written, rather than read
// or written out of bounds: a source of one or two planes, a destination that cannot
// hold three planes (twist, Lab), a source smaller than the destination (twist, grey,
// lightness), a source of another size (Lab), and for the row kernels a source whose
// row step differs from the destination's or a destination whose rows the kernel cannot
// store (KernelRows).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/parallel.h"

#include "image/PelImage.h"
#include "image/PelImage_private.h"
#include "image/PelKernels.h"
#include "platform/ipp/ipp_color.h"

namespace {

using pel::detail::Prepare;
using pel::detail::Refuse;
using pel::detail::Sharing;
using pel::detail::Target;

// A source of one or two planes is refused; without planes there is nothing to convert.
bool HasColour(const PelImage& source, const char* op) {
  if (source.nPlanes == 0) return false;
  if (source.nPlanes < 3) Refuse(op, "the source has " + std::to_string(source.nPlanes) + " planes, not 3");
  return true;
}

// The grey and lightness conversions: plane 0 of an empty destination of the source's
// size, from the source's planes 0 to 2 by a row kernel. The kernel addresses the source
// with the destination's stride and stores the destination in aligned groups of four:
// the source must have the destination's row step (an empty one gets the step of an
// owner of the source's width), and the destination rows the kernel can store. A pixel's
// three inputs are read before its output, so plane 0 may be one of the source's.
void PrepareGrey(PelImage& dst, const PelImage& source, const char* op) {
  const char* const steps =
      "the source's row step differs from the destination's, which the kernel uses for both";
  if (dst.nPlanes == 0 && source.steps[0] != pel::detail::OwnerStep(source.width)) Refuse(op, steps);
  Target target{true, 1, source.width, source.height};
  target.written = 1;
  Prepare(dst, op, target, {{&source, 3}}, Sharing::kPixel);
  // A destination that had planes is checked here, unshaped.
  if (source.steps[0] != dst.steps[0]) Refuse(op, steps);
  if (!pel::detail::KernelRows(dst, 0))
    Refuse(op, "the destination's rows cannot take the kernel's aligned groups of four");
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
  for (const float* p : in) aligned = aligned && pel::detail::Aligned16(p);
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

typedef IppStatus (*LabFn)(const Ipp32f*, int, Ipp32f*, int, IppiSize);

// Whether every destination plane either is a source plane itself (the same rows) or
// shares no pixel with any source plane (every plane addressed with plane 0's step, as
// the conversions address them): then row y of the result depends on row y of the
// source alone, and strips of rows can be converted one after another.
bool RowsIndependent(const PelImage& dst, const PelImage& src) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (dst.steps[0] == src.steps[0] && dst.planes[i] == src.planes[j]) continue;
      if (pel::detail::Overlap(pel::detail::RowsOf(dst, i, dst.steps[0], 0),
                               pel::detail::RowsOf(src, j, src.steps[0], 0)))
        return false;
    }
  return true;
}

// Pixels per strip of the fused passes: a strip's interleaved rows (12 bytes a pixel)
// stay in the core's cache between the three steps.
constexpr long kStripPixels = 4096;

// Interleaves the source's planes 0 to 2 into the temporary, converts it in place and
// spreads it into dst's planes. The temporary is obtained first, so a call that cannot
// have it raises before any pixel is written. The three steps then run strip by strip
// (a few rows at a time), each range of rows using its own first rows of the temporary:
// every pixel goes through the same three primitives, so the bits are those of three
// whole-image passes, but the image crosses memory once instead of three times. A
// destination that overlaps the source other than plane for plane takes the three
// whole-image passes, which read the whole source before writing.
void ConvertThroughC3(PelImage& dst, const PelImage& src, LabFn convert) {
  if (dst.width < 1 || dst.height < 1) return;
  const pel::detail::IppBlock tmp = pel::detail::IppBlock::Plane(dst.width, dst.height, 3);
  Ipp32f* const tmpPlane = tmp.Get<Ipp32f>();
  const int tmpStep = tmp.Step();
  const Ipp32f* in[3] = {src.planes[0], src.planes[1], src.planes[2]};
  Ipp32f* const out[3] = {dst.planes[0], dst.planes[1], dst.planes[2]};
  if (!RowsIndependent(dst, src)) {
    ippiCopy_32f_P3C3R(in, src.steps[0], tmpPlane, tmpStep, src.Size());
    convert(tmpPlane, tmpStep, tmpPlane, tmpStep, dst.Size());
    ippiCopy_32f_C3P3R(tmpPlane, tmpStep, out, dst.steps[0], dst.Size());
    return;
  }
  const int width = dst.width;
  const long stripRows = std::max(1L, kStripPixels / width);
  using pel::detail::Row;
  // A pixel costs about as much as twenty floats copied.
  pel::ParallelRange(dst.height, 20L * width, [&](long y0, long y1) {
    Ipp32f* strip = Row(tmpPlane, tmpStep, y0);
    for (long y = y0; y < y1; y += stripRows) {
      const IppiSize size = {width, int(std::min(stripRows, y1 - y))};
      const Ipp32f* s[3];
      Ipp32f* d[3];
      for (int c = 0; c < 3; ++c) {
        s[c] = Row(in[c], src.steps[0], y);
        d[c] = Row(out[c], dst.steps[0], y);
      }
      ippiCopy_32f_P3C3R(s, src.steps[0], strip, tmpStep, size);
      convert(strip, tmpStep, strip, tmpStep, size);
      ippiCopy_32f_C3P3R(strip, tmpStep, d, dst.steps[0], size);
    }
  });
}

}  // namespace

void PelImage::Color_Twist(const PelImage& source, const float (&m)[3][4]) {
  if (!HasColour(source, "Color_Twist")) return;
  // An owner grows to the source's plane count (Expend); an image that cannot grow needs
  // three planes. The primitive reads a pixel's three inputs before writing its outputs.
  if (nPlanes > 0 && nPlanes < 3 && mode != kOwner)
    Refuse("Color_Twist", "the destination has " + std::to_string(nPlanes) + " planes and cannot grow to 3");
  Target target = pel::detail::ShapedLike(source);
  target.written = nPlanes > 0 && nPlanes < 3 ? nPlanes : 3;
  Prepare(*this, "Color_Twist", target, {{&source, 3}}, Sharing::kPixel);
  Expend(source);
  const Ipp32f* in[3] = {source.planes[0], source.planes[1], source.planes[2]};
  Ipp32f* const out[3] = {planes[0], planes[1], planes[2]};
  ippiColorTwist_32f_P3R(in, source.steps[0], out, steps[0], Size(), m);
}

void PelImage::Color_Twist(const float (&m)[3][4]) { Color_Twist(*this, m); }

void PelImage::ColorToGraySSE(const PelImage& source, float wr, float wg, float wb) {
  const float w[3] = {wr, wg, wb};
  ColorToGraySSE(source, const_cast<float*>(w));
}

void PelImage::ColorToGraySSE(const PelImage& source, float* w) {
  if (!HasColour(source, "ColorToGraySSE")) return;
  PrepareGrey(*this, source, "ColorToGraySSE");
  const float weights[3] = {w[0], w[1], w[2]};
  RunGreyKernel(*this, source, [&](float* d, const float* r, const float* g, const float* b,
                                   int rows, int columns, int stride) {
    ConvertColorToGrayPel(d, r, g, b, rows, columns, stride, weights);
  });
}

void PelImage::ConvertRgbToLSSE(const PelImage& source) {
  if (!HasColour(source, "ConvertRgbToLSSE")) return;
  PrepareGrey(*this, source, "ConvertRgbToLSSE");
  // sRGB samples linearised, luminance from the D50-adapted row.
  RunGreyKernel(*this, source, [](float* d, const float* r, const float* g, const float* b,
                                  int rows, int columns, int stride) {
    ExtractLChannelPel(d, r, g, b, rows, columns, stride, 1, 2);
  });
}

namespace {

// The Lab conversions: three planes of a destination of the source's size. Any sharing
// is served (ConvertThroughC3 reads the whole source first where rows depend on others).
void PrepareLab(PelImage& dst, const PelImage& source, const char* op) {
  if (dst.nPlanes > 0 && (dst.width != source.width || dst.height != source.height))
    Refuse(op, "the destination's size differs from the source's");
  Target target = pel::detail::ShapedLike(source);
  target.written = 3;
  Prepare(dst, op, target, {{&source, 3}}, Sharing::kAny);
}

}  // namespace

void PelImage::Convert_RGB_to_LAB(const PelImage& source) {
  if (!HasColour(source, "Convert_RGB_to_LAB")) return;
  PrepareLab(*this, source, "Convert_RGB_to_LAB");
  ConvertThroughC3(*this, source, ippiRGBToLab_32f_C3R);
}

void PelImage::Convert_RGB_to_LAB() { Convert_RGB_to_LAB(*this); }

void PelImage::Convert_LAB_To_RGB(const PelImage& source) {
  if (!HasColour(source, "Convert_LAB_To_RGB")) return;
  PrepareLab(*this, source, "Convert_LAB_To_RGB");
  ConvertThroughC3(*this, source, ippiLabToRGB_32f_C3R);
}

void PelImage::Convert_LAB_To_RGB() { Convert_LAB_To_RGB(*this); }
