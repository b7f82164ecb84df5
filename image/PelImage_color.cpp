// Grey, lightness and colour conversions on planes 0 to 2 (red, green, blue, or L, a, b).
//
// Shapes these methods do not support are left alone rather than read or written out
// of bounds: a source with fewer than three planes, a destination that cannot hold
// three planes (twist, Lab), a source smaller than the destination (twist, grey,
// lightness), a source of another size (Lab), and for the row kernels a source whose
// row step differs from the destination's or a destination whose rows are not 16-byte
// aligned. Nothing is written then, after any shaping of an empty image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/parallel.h"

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

// Bytes [begin, end) that plane p of `im` spans.
std::pair<std::uintptr_t, std::uintptr_t> PlaneSpan(const PelImage& im, int p) {
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(im.planes[p]);
  return {begin, begin + std::uintptr_t(im.height - 1) * std::uintptr_t(im.steps[0]) +
                     std::uintptr_t(im.width) * sizeof(float)};
}

// Whether every destination plane either is a source plane itself (the same rows) or
// shares no byte with any source plane: then row y of the result depends on row y of
// the source alone, and strips of rows can be converted one after another.
bool RowsIndependent(const PelImage& dst, const PelImage& src) {
  if (dst.steps[0] != src.steps[0]) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const auto a = PlaneSpan(dst, i), b = PlaneSpan(src, j);
        if (a.first < b.second && b.first < a.second) return false;
      }
    return true;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (dst.planes[i] == src.planes[j]) continue;
      const auto a = PlaneSpan(dst, i), b = PlaneSpan(src, j);
      if (a.first < b.second && b.first < a.second) return false;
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
  C3Block tmp;
  int tmpStep = 0;
  tmp.p = ippiMalloc_32f_C3(dst.width, dst.height, &tmpStep);
  if (!tmp.p) throw NO_MEMORY_ERROR();
  const Ipp32f* in[3] = {src.planes[0], src.planes[1], src.planes[2]};
  Ipp32f* const out[3] = {dst.planes[0], dst.planes[1], dst.planes[2]};
  if (!RowsIndependent(dst, src)) {
    ippiCopy_32f_P3C3R(in, src.steps[0], tmp.p, tmpStep, src.Size());
    convert(tmp.p, tmpStep, tmp.p, tmpStep, dst.Size());
    ippiCopy_32f_C3P3R(tmp.p, tmpStep, out, dst.steps[0], dst.Size());
    return;
  }
  const int width = dst.width;
  const long stripRows = std::max(1L, kStripPixels / width);
  auto row = [](auto* plane, int step, long y) {
    typedef typename std::remove_pointer<decltype(plane)>::type T;
    return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(plane) + std::uintptr_t(y * long(step)));
  };
  // A pixel costs about as much as twenty floats copied.
  pel::ParallelRange(dst.height, 20L * width, [&](long y0, long y1) {
    Ipp32f* strip = row(tmp.p, tmpStep, y0);
    for (long y = y0; y < y1; y += stripRows) {
      const IppiSize size = {width, int(std::min(stripRows, y1 - y))};
      const Ipp32f* s[3];
      Ipp32f* d[3];
      for (int c = 0; c < 3; ++c) {
        s[c] = row(in[c], src.steps[0], y);
        d[c] = row(out[c], dst.steps[0], y);
      }
      ippiCopy_32f_P3C3R(s, src.steps[0], strip, tmpStep, size);
      convert(strip, tmpStep, strip, tmpStep, size);
      ippiCopy_32f_C3P3R(strip, tmpStep, d, dst.steps[0], size);
    }
  });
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
