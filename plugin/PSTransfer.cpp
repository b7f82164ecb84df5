/*
 * Moves pixels in both directions between the host's interleaved buffers and PelImage's float
 * planes. Pre and Post split the image into bands that run in parallel, and each band into strips
 * of kStripRows rows. An integer strip goes through per-channel scratch planes of the host's
 * sample type: it is widened and scaled to 0..1, then on the way out scaled back, narrowed and
 * interleaved again. The overloaded wrappers pick the IPP routine by sample type, so one call name
 * serves every depth.
 */
#include "plugin/PSTransfer.h"

#include <memory>
#include <vector>

#include "base/bands.h"
#include "base/parallel.h"

// Rows give Y, U and V; the fourth column is a zero offset. The Y row sums to 1 and the U and V
// rows to 0, so grey (0.5, 0.5, 0.5) becomes Y 0.5, U 0, V 0.
const float RGBtoYUV[3][4] = {
    {0.299f, 0.587f, 0.114f, 0.0f},
    {-0.169f, -0.331f, 0.5f, 0.0f},
    {0.5f, -0.419f, -0.081f, 0.0f},
};
// The inverse used by Post when yuv is set: the first column is 1, so Y 0.5 with U and V at 0
// gives 0.5 in every channel.
const float YUVtoRGB[3][4] = {
    {1.0f, -0.0009f, 1.4017f, 0.0f},
    {1.0f, -0.3437f, -0.7142f, 0.0f},
    {1.0f, 1.7722f, 0.001f, 0.0f},
};

// ---- Wrappers ----
IppStatus IppiConvert(const Ipp8u* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize size) {
  return ippiConvert_8u32f_C1R(src, srcStep, dst, dstStep, size);
}
IppStatus IppiConvert(const Ipp16u* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize size) {
  return ippiConvert_16u32f_C1R(src, srcStep, dst, dstStep, size);
}
// A float-to-float conversion is a plain copy; it and the rounding overload below keep one call
// name for every sample type, and that overload ignores the rounding mode.
IppStatus IppiConvert(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize size) {
  return ippiCopy_32f_C1R(src, srcStep, dst, dstStep, size);
}
IppStatus IppiConvert(const Ipp32f* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize size,
                      IppRoundMode mode) {
  return ippiConvert_32f8u_C1R(src, srcStep, dst, dstStep, size, mode);
}
IppStatus IppiConvert(const Ipp32f* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize size,
                      IppRoundMode mode) {
  return ippiConvert_32f16u_C1R(src, srcStep, dst, dstStep, size, mode);
}
IppStatus IppiConvert(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize size,
                      IppRoundMode) {
  return ippiCopy_32f_C1R(src, srcStep, dst, dstStep, size);
}
// Splits interleaved three-channel rows into three planes that share the single step dstStep.
IppStatus IppiCopyC3P3(Ipp8u* src, int srcStep, Ipp8u** dst, int dstStep, IppiSize size) {
  return ippiCopy_8u_C3P3R(src, srcStep, dst, dstStep, size);
}
IppStatus IppiCopyC3P3(Ipp16u* src, int srcStep, Ipp16u** dst, int dstStep, IppiSize size) {
  return ippiCopy_16u_C3P3R(src, srcStep, dst, dstStep, size);
}
IppStatus IppiCopyC3P3(Ipp32f* src, int srcStep, Ipp32f** dst, int dstStep, IppiSize size) {
  return ippiCopy_32f_C3P3R(src, srcStep, dst, dstStep, size);
}
IppStatus IppiCopyP3C3(const Ipp8u* const* src, int srcStep, Ipp8u* dst, int dstStep,
                       IppiSize size) {
  return ippiCopy_8u_P3C3R(src, srcStep, dst, dstStep, size);
}
IppStatus IppiCopyP3C3(const Ipp16u* const* src, int srcStep, Ipp16u* dst, int dstStep,
                       IppiSize size) {
  return ippiCopy_16u_P3C3R(src, srcStep, dst, dstStep, size);
}
IppStatus IppiCopyP3C3(const Ipp32f* const* src, int srcStep, Ipp32f* dst, int dstStep,
                       IppiSize size) {
  return ippiCopy_32f_P3C3R(src, srcStep, dst, dstStep, size);
}
// Each allocator returns one plane and writes its row step in bytes into *step.
Ipp8u* IppiMalloc8(int width, int height, int* step) { return ippiMalloc_8u_C1(width, height, step); }
Ipp16u* IppiMalloc16(int width, int height, int* step) {
  return ippiMalloc_16u_C1(width, height, step);
}
Ipp32f* IppiMalloc32(int width, int height, int* step) {
  return ippiMalloc_32f_C1(width, height, step);
}

// ---- Strip converters ----
namespace {

// One plane is widened straight into the strip. Three or more planes take the first three
// interleaved channels, split them into scratch planes of type T, then widen each to float.
template <class T>
void FromHost(PelImage& strip, void** scratch, int* scratchSteps, void* host, int hostRowBytes) {
  const IppiSize size = strip.Size();
  if (strip.nPlanes == 1) {
    IppiConvert(static_cast<const T*>(host), hostRowBytes, strip.planes[0], strip.steps[0], size);
  } else if (strip.nPlanes >= 3) {
    IppiCopyC3P3(static_cast<T*>(host), hostRowBytes, reinterpret_cast<T**>(scratch),
                 scratchSteps[0], size);
    for (int i = 0; i < 3; ++i)
      IppiConvert(static_cast<const T*>(scratch[i]), scratchSteps[i], strip.planes[i],
                  strip.steps[i], size);
  }
}

// The reverse of FromHost: each float plane is narrowed into scratch with rounding toward zero, so
// 127.9 becomes 127, then the three planes are interleaved into the host rows.
template <class T>
void ToHost(PelImage& strip, void** scratch, int* scratchSteps, void* host, int hostRowBytes) {
  const IppiSize size = strip.Size();
  if (strip.nPlanes == 1) {
    IppiConvert(strip.planes[0], strip.steps[0], static_cast<T*>(host), hostRowBytes, size,
                ippRndZero);
  } else if (strip.nPlanes >= 3) {
    for (int i = 0; i < 3; ++i)
      IppiConvert(strip.planes[i], strip.steps[i], static_cast<T*>(scratch[i]), scratchSteps[i],
                  size, ippRndZero);
    IppiCopyP3C3(reinterpret_cast<const T* const*>(scratch), scratchSteps[0],
                 static_cast<T*>(host), hostRowBytes, size);
  }
}

}  // namespace

void FromPS8(PelImage& strip, void** scratch, int* steps, void* host, int rowBytes) {
  FromHost<Ipp8u>(strip, scratch, steps, host, rowBytes);
}
void FromPS16(PelImage& strip, void** scratch, int* steps, void* host, int rowBytes) {
  FromHost<Ipp16u>(strip, scratch, steps, host, rowBytes);
}
// Takes the StripConverter signature but ignores the scratch arguments; all three strip planes are
// written with the one step strip.steps[0].
void FromPS32(PelImage& strip, void**, int*, void* host, int rowBytes) {
  // Floats need no widening: straight into the strip's planes.
  const IppiSize size = strip.Size();
  if (strip.nPlanes == 1)
    IppiConvert(static_cast<const Ipp32f*>(host), rowBytes, strip.planes[0], strip.steps[0], size);
  else if (strip.nPlanes >= 3)
    IppiCopyC3P3(static_cast<Ipp32f*>(host), rowBytes, strip.planes, strip.steps[0], size);
}
void ToPS8(PelImage& strip, void** scratch, int* steps, void* host, int rowBytes) {
  ToHost<Ipp8u>(strip, scratch, steps, host, rowBytes);
}
void ToPS16(PelImage& strip, void** scratch, int* steps, void* host, int rowBytes) {
  ToHost<Ipp16u>(strip, scratch, steps, host, rowBytes);
}
void ToPS32(PelImage& strip, void**, int*, void* host, int rowBytes) {
  const IppiSize size = strip.Size();
  if (strip.nPlanes == 1)
    IppiConvert(strip.planes[0], strip.steps[0], static_cast<Ipp32f*>(host), rowBytes, size,
                ippRndZero);
  else if (strip.nPlanes >= 3)
    IppiCopyP3C3(strip.planes, strip.steps[0], static_cast<Ipp32f*>(host), rowBytes, size);
}

// ---- Banding ----
namespace {

// The shared signature of the six converters, so a depth code picks one once and every strip calls
// it.
typedef void (*StripConverter)(PelImage&, void**, int*, void*, int);

using pel::BandCount;
using pel::BandHeight;
using pel::kStripRows;
using pel::StripCount;

// The three scratch planes of one band, released when the band ends, also on an
// exception. A plane that cannot be obtained raises NO_MEMORY_ERROR rather than
// leaving strips unconverted.
struct ScratchPlanes {
  void* planes[3] = {nullptr, nullptr, nullptr};
  int steps[3] = {0, 0, 0};
  // Depth code 0 allocates 8-bit planes, 1 allocates 16-bit planes, and any other value allocates
  // float planes, the same mapping FromConverter and ToConverter use.
  ScratchPlanes(int depthCode, int width, int height) {
    for (int i = 0; i < 3; ++i) {
      if (depthCode == 0)
        planes[i] = IppiMalloc8(width, height, &steps[i]);
      else if (depthCode == 1)
        planes[i] = IppiMalloc16(width, height, &steps[i]);
      else
        planes[i] = IppiMalloc32(width, height, &steps[i]);
      // A constructor that throws runs no destructor, so the planes already obtained are released
      // here before the throw.
      if (!planes[i]) {
        Release();
        throw NO_MEMORY_ERROR();
      }
    }
  }
  ~ScratchPlanes() { Release(); }
  // Copies are deleted because two owners would release the same planes.
  ScratchPlanes(const ScratchPlanes&) = delete;
  ScratchPlanes& operator=(const ScratchPlanes&) = delete;
  void Release() {
    for (void*& p : planes) {
      ippFree(p);
      // Cleared after freeing so that a later Release, such as the destructor's, never passes the
      // same pointer to ippFree again.
      p = nullptr;
    }
  }
};

StripConverter FromConverter(int depthCode) {
  return depthCode == 0 ? FromPS8 : depthCode == 1 ? FromPS16 : FromPS32;
}
StripConverter ToConverter(int depthCode) {
  return depthCode == 0 ? ToPS8 : depthCode == 1 ? ToPS16 : ToPS32;
}

// The offset is computed in 64 bits: row 40000 at 60000 bytes per row is 2.4e9 bytes, beyond
// int32.
char* HostRows(void* base, std::int64_t row, int rowBytes) {
  return static_cast<char*>(base) + row * std::int64_t(rowBytes);
}

// 8-bit samples 0..255 and 16-bit samples 0..32768 are brought to 0..1, so 255 becomes 1.0 and
// 16384 becomes 0.5; float samples stay as they are.
void ScaleIn(PelImage& strip, int depthCode) {
  if (depthCode == 0)
    strip /= 255.0f;
  else if (depthCode == 1)
    strip /= 32768.0f;
}

// The inverse of ScaleIn: 1.0 becomes 255 or 32768, so the narrowing step receives values in the
// host's range.
void ScaleOut(PelImage& strip, int depthCode) {
  if (depthCode == 0)
    strip *= 255.0f;
  else if (depthCode == 1)
    strip *= 32768.0f;
}

}  // namespace

// Each band runs as its own task with its own scratch planes, since parallel bands cannot share
// them. Its host pointer starts at row b·bh and advances by each strip's height. The bool argument
// is ignored.
void Pre(PelImage& image, bool, PS_Database& db) {
  const int n = BandCount(image.height);
  const int bh = BandHeight(image.height, n);
  const int width = image.width;
  const StripConverter convert = FromConverter(db.depthCode);
  pel::ParallelFor(n, [&](long b) {
    PelImage band;
    band.Block(image, IppiSize{width, bh}, int(b), n, 0);
    ScratchPlanes scratch(db.depthCode, width, kStripRows);
    char* host = HostRows(db.inData, std::int64_t(b) * bh, db.inRowBytes);
    const int strips = StripCount(band.height);
    for (int j = 0; j < strips; ++j) {
      PelImage strip;
      strip.Block(band, IppiSize{width, kStripRows}, j, strips, 0);
      convert(strip, scratch.planes, scratch.steps, host, db.inRowBytes);
      ScaleIn(strip, db.depthCode);
      host += std::int64_t(strip.height) * db.inRowBytes;
    }
  });
}

void Post(PelImage& image, PelImage& partner, float opacity, bool yuv, PS_Database& db,
          bool blend) {
  const int n = BandCount(image.height);
  const int bh = BandHeight(partner.height, n);
  const int width = partner.width;
  const float rest = 1.0f - opacity;
  // Blending needs blend set and an opacity below 1; OrvaneBW passes 0 and false, so its strips go
  // out unmixed.
  const bool blending = blend && opacity < 1.0f;
  const StripConverter convert = ToConverter(db.depthCode);
  // Every band's scratch planes are obtained before any band writes the host's output,
  // so that a plane that cannot be had leaves the output untouched.
  std::vector<std::unique_ptr<ScratchPlanes>> scratches;
  for (int b = 0; b < n; ++b)
    scratches.emplace_back(new ScratchPlanes(db.depthCode, width, kStripRows));
  pel::ParallelFor(n, [&](long b) {
    PelImage partnerBand;
    partnerBand.Block(partner, IppiSize{width, bh}, int(b), n, 0);
    PelImage imageBand;
    imageBand.Block(image, IppiSize{width, bh}, int(b), n, 0);
    ScratchPlanes& scratch = *scratches[std::size_t(b)];
    char* host = HostRows(db.outData, std::int64_t(b) * bh, db.outRowBytes);
    const int strips = StripCount(partnerBand.height);
    for (int j = 0; j < strips; ++j) {
      PelImage partnerStrip;
      partnerStrip.Block(partnerBand, IppiSize{width, kStripRows}, j, strips, 0);
      PelImage strip;
      strip.Block(imageBand, IppiSize{width, kStripRows}, j, strips, 0);
      if (yuv) strip.Color_Twist(strip, YUVtoRGB);
      if (blending) {
        strip.Threshold_I(1.0f);
        strip *= opacity;
        partnerStrip *= rest;
        strip += partnerStrip;
      }
      ScaleOut(strip, db.depthCode);
      convert(strip, scratch.planes, scratch.steps, host, db.outRowBytes);
      // Advances by the rows this strip held, keeping host in step with the band's rows.
      host += std::int64_t(strip.height) * db.outRowBytes;
    }
  });
}

// ---- Whole-rectangle forms ----
PelImage* ConvertFromPS(PS_Database& db) {
  // Unbanded and unscaled: 8- and 16-bit samples arrive as floats in their integer range (255
  // stays 255). The caller owns the returned image. A plane count other than 3 returns the image
  // as allocated, without reading inData. On an exception the image is deleted and the exception
  // passed on.
  const IppiSize size{db.width, db.height};
  PelImage* image = new PelImage(size, db.planes);
  if (db.planes != 3) return image;
  try {
    if (db.depthCode == 0 || db.depthCode == 1) {
      ScratchPlanes scratch(db.depthCode, db.width, db.height);
      if (db.depthCode == 0) {
        IppiCopyC3P3(static_cast<Ipp8u*>(db.inData), db.inRowBytes,
                     reinterpret_cast<Ipp8u**>(scratch.planes), scratch.steps[0], size);
        for (int i = 0; i < 3; ++i)
          IppiConvert(static_cast<const Ipp8u*>(scratch.planes[i]), scratch.steps[i],
                      image->planes[i], image->steps[0], size);
      } else {
        IppiCopyC3P3(static_cast<Ipp16u*>(db.inData), db.inRowBytes,
                     reinterpret_cast<Ipp16u**>(scratch.planes), scratch.steps[0], size);
        for (int i = 0; i < 3; ++i)
          IppiConvert(static_cast<const Ipp16u*>(scratch.planes[i]), scratch.steps[i],
                      image->planes[i], image->steps[0], size);
      }
    } else if (db.depthCode == 2) {
      IppiCopyC3P3(static_cast<Ipp32f*>(db.inData), db.inRowBytes, image->planes,
                   image->steps[0], size);
    }
  } catch (...) {
    delete image;
    throw;
  }
  return image;
}

void ConvertToPS(const PelImage& image, PS_Database& db) {
  // Also unscaled: float planes are narrowed as they are, with rounding toward zero, so values
  // must already be in the host's range. Every plane is read with image.steps[0].
  const IppiSize size = image.Size();
  if (image.nPlanes == 3) {
    if (db.depthCode == 0 || db.depthCode == 1) {
      ScratchPlanes scratch(db.depthCode, image.width, image.height);
      if (db.depthCode == 0) {
        for (int i = 0; i < 3; ++i)
          IppiConvert(image.planes[i], image.steps[0], static_cast<Ipp8u*>(scratch.planes[i]),
                      scratch.steps[i], size, ippRndZero);
        IppiCopyP3C3(reinterpret_cast<const Ipp8u* const*>(scratch.planes), scratch.steps[0],
                     static_cast<Ipp8u*>(db.outData), db.outRowBytes, size);
      } else {
        for (int i = 0; i < 3; ++i)
          IppiConvert(image.planes[i], image.steps[0], static_cast<Ipp16u*>(scratch.planes[i]),
                      scratch.steps[i], size, ippRndZero);
        IppiCopyP3C3(reinterpret_cast<const Ipp16u* const*>(scratch.planes), scratch.steps[0],
                     static_cast<Ipp16u*>(db.outData), db.outRowBytes, size);
      }
    } else if (db.depthCode == 2) {
      IppiCopyP3C3(image.planes, image.steps[0], static_cast<Ipp32f*>(db.outData),
                   db.outRowBytes, size);
    }
  } else if (image.nPlanes == 1) {
    if (db.depthCode == 0)
      IppiConvert(image.planes[0], image.steps[0], static_cast<Ipp8u*>(db.outData),
                  db.outRowBytes, size, ippRndZero);
    else if (db.depthCode == 1)
      IppiConvert(image.planes[0], image.steps[0], static_cast<Ipp16u*>(db.outData),
                  db.outRowBytes, size, ippRndZero);
    else if (db.depthCode == 2)
      IppiConvert(image.planes[0], image.steps[0], static_cast<Ipp32f*>(db.outData),
                  db.outRowBytes, size);
  }
}

// A serial pass over the same bands. Second is filled from the host and scaled as in Pre. With
// yuv, the matching strip of first receives second converted to YUV; without it, first is left
// untouched.
void PreOld(PelImage& first, PelImage& second, bool yuv, PS_Database& db) {
  const int n = BandCount(first.height);
  const int bh = BandHeight(second.height, n);
  const int width = second.width;
  const StripConverter convert = FromConverter(db.depthCode);
  for (int b = 0; b < n; ++b) {
    PelImage firstBand;
    firstBand.Block(first, IppiSize{width, bh}, b, n, 0);
    PelImage secondBand;
    secondBand.Block(second, IppiSize{width, bh}, b, n, 0);
    ScratchPlanes scratch(db.depthCode, width, kStripRows);
    char* host = HostRows(db.inData, std::int64_t(b) * bh, db.inRowBytes);
    const int strips = StripCount(secondBand.height);
    for (int j = 0; j < strips; ++j) {
      PelImage firstStrip;
      firstStrip.Block(firstBand, IppiSize{width, kStripRows}, j, strips, 0);
      PelImage secondStrip;
      secondStrip.Block(secondBand, IppiSize{width, kStripRows}, j, strips, 0);
      convert(secondStrip, scratch.planes, scratch.steps, host, db.inRowBytes);
      ScaleIn(secondStrip, db.depthCode);
      if (yuv) firstStrip.Color_Twist(secondStrip, RGBtoYUV);
      host += std::int64_t(secondStrip.height) * db.inRowBytes;
    }
  }
}
