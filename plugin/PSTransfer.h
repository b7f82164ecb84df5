// Moving pixels between the host's interleaved sample buffers and a float-plane image.
//
// Pre and Post cut the image into 1 band (fewer than 200 rows) or 4 bands, which run
// on threads in parallel (pel::ParallelFor), and each band into strips of 10 rows
// that pass through three small scratch planes of the host's sample type. Input
// samples become floats: 8-bit v / 255, 16-bit v / 32768, 32-bit as they are. Output
// samples: 8-bit x * 255 and 16-bit x * 32768, truncated toward zero and saturated to
// the sample range (NaN gives 0); 32-bit unchanged. Every 8- and 16-bit value survives
// Pre followed by Post. A scratch plane that cannot be obtained raises NO_MEMORY_ERROR,
// after all bands have stopped. Bytes of a row past the pixels are never touched.
#pragma once

#include <cstdint>

#include "image/PelImage.h"
#include "platform/ipp/ipp_arith.h"
#include "platform/ipp/ipp_color.h"
#include "platform/ipp/ipp_convert.h"

// One transfer: the buffers of one start call and the rectangle they hold.
struct PS_Database {
  void* inData;
  void* outData;
  int planes;       // samples per pixel in both buffers and planes of the image; 1 or 3
  int inRowBytes;
  int outRowBytes;
  int width;        // of the requested filter rectangle
  int height;
  int depthCode;    // 0: 8-bit unsigned, 1: 16-bit unsigned, 2: 32-bit float
};

// Colour matrices for PelImage::Color_Twist, one row per output channel (weights of
// the three inputs, then an offset). ITU-R BT.601 luma with its colour differences.
extern const float RGBtoYUV[3][4];
extern const float YUVtoRGB[3][4];

// Fills `image` (db.planes planes, already made) from db.inData over the image's size.
void Pre(PelImage& image, bool flag, PS_Database& db);
// Writes `image` into db.outData, optionally converting it from YUV and blending it
// with `partner` (image * opacity + partner * (1 - opacity), image first clamped to
// [0, 1]; an opacity of 1 or more, or NaN, skips the blend). Leaves the scaled output
// values in `image`.
void Post(PelImage& image, PelImage& partner, float opacity, bool yuv, PS_Database& db,
          bool blend);

// Strip converters: host rows at `host` into the strip's planes (FromPS*) or back
// (ToPS*). `scratch` holds the band's three scratch planes, `scratchSteps` their steps.
void FromPS8(PelImage& strip, void** scratch, int* scratchSteps, void* host, int hostRowBytes);
void FromPS16(PelImage& strip, void** scratch, int* scratchSteps, void* host, int hostRowBytes);
void FromPS32(PelImage& strip, void** scratch, int* scratchSteps, void* host, int hostRowBytes);
void ToPS8(PelImage& strip, void** scratch, int* scratchSteps, void* host, int hostRowBytes);
void ToPS16(PelImage& strip, void** scratch, int* scratchSteps, void* host, int hostRowBytes);
void ToPS32(PelImage& strip, void** scratch, int* scratchSteps, void* host, int hostRowBytes);

// One-line wrappers over the primitives; each returns the primitive's status.
IppStatus IppiConvert(const Ipp8u* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize size);
IppStatus IppiConvert(const Ipp16u* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize size);
IppStatus IppiConvert(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize size);
IppStatus IppiConvert(const Ipp32f* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize size,
                      IppRoundMode mode);
IppStatus IppiConvert(const Ipp32f* src, int srcStep, Ipp16u* dst, int dstStep, IppiSize size,
                      IppRoundMode mode);
IppStatus IppiConvert(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize size,
                      IppRoundMode mode);
IppStatus IppiCopyC3P3(Ipp8u* src, int srcStep, Ipp8u** dst, int dstStep, IppiSize size);
IppStatus IppiCopyC3P3(Ipp16u* src, int srcStep, Ipp16u** dst, int dstStep, IppiSize size);
IppStatus IppiCopyC3P3(Ipp32f* src, int srcStep, Ipp32f** dst, int dstStep, IppiSize size);
IppStatus IppiCopyP3C3(const Ipp8u* const* src, int srcStep, Ipp8u* dst, int dstStep,
                       IppiSize size);
IppStatus IppiCopyP3C3(const Ipp16u* const* src, int srcStep, Ipp16u* dst, int dstStep,
                       IppiSize size);
IppStatus IppiCopyP3C3(const Ipp32f* const* src, int srcStep, Ipp32f* dst, int dstStep,
                       IppiSize size);
Ipp8u* IppiMalloc8(int width, int height, int* step);
Ipp16u* IppiMalloc16(int width, int height, int* step);
Ipp32f* IppiMalloc32(int width, int height, int* step);

// Whole-rectangle forms without banding or scaling (8-bit data stay in 0..255).
// ConvertFromPS returns a new heap image owned by the caller, filled when db.planes
// is 3; ConvertToPS writes one or three planes; PreOld is a sequential Pre into
// `second` that also puts RGBtoYUV of it into `first` when `yuv` is set.
PelImage* ConvertFromPS(PS_Database& db);
void ConvertToPS(const PelImage& image, PS_Database& db);
void PreOld(PelImage& first, PelImage& second, bool yuv, PS_Database& db);
