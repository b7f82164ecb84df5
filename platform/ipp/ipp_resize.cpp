#include "platform/ipp/ipp_resize.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/parallel.h"

#define PEL_LANES_FILE "platform/ipp/ipp_resize_lanes.h"
#include "base/lanes_each.h"

namespace {

PEL_LANES_DISPATCH(void, FusedRow,
                   (const float* s0, const float* s1, int srcLen, const int* lo, const int* hi,
                    const float* wx, float wy, float* out, int n),
                   (s0, s1, srcLen, lo, hi, wx, wy, out, n))
PEL_LANES_DISPATCH(void, HorizontalRow,
                   (const float* src, int srcLen, const int* lo, const int* hi, const float* w,
                    float* out, int n),
                   (src, srcLen, lo, hi, w, out, n))
PEL_LANES_DISPATCH(void, VerticalRow,
                   (const float* r0, const float* r1, float w, float* out, int n),
                   (r0, r1, w, out, n))

constexpr std::uint32_t kLinearMagic = 0x4c524553u;  // marks an initialised linear spec

// The filter set-up: a header followed by the column tables (clamped left and right
// source column, weight fx) and the row tables (clamped upper and lower source row,
// weight fy), each table starting on a 64-byte boundary of the block.
struct SpecHeader {
  std::uint32_t magic;
  IppiSize src;
  IppiSize dst;
  std::int64_t colOffset;  // byte offsets of the tables from the block start
  std::int64_t rowOffset;
};

constexpr std::int64_t Align64(std::int64_t n) { return (n + 63) / 64 * 64; }

// Bytes of one axis' tables for n destination pixels: two index arrays and a weight array.
std::int64_t AxisBytes(int n) { return 3 * Align64(std::int64_t(n) * 4); }

std::int64_t SpecBytes(IppiSize dst) {
  return Align64(sizeof(SpecHeader)) + AxisBytes(dst.width) + AxisBytes(dst.height);
}

struct AxisTables {
  const int* lo;    // clamped floor of the source position
  const int* hi;    // clamped floor + 1
  const float* w;   // position - floor, as float
};

AxisTables Tables(const IppiResizeSpec_32f* spec, std::int64_t offset, int n) {
  const char* base = reinterpret_cast<const char*>(spec) + offset;
  const std::int64_t step = Align64(std::int64_t(n) * 4);
  return {reinterpret_cast<const int*>(base), reinterpret_cast<const int*>(base + step),
          reinterpret_cast<const float*>(base + 2 * step)};
}

// Fills one axis: destination pixel i of n maps to the source position
// (i + 0.5) * srcLen / n - 0.5, computed in double.
void FillAxis(char* base, int n, int srcLen) {
  const std::int64_t step = Align64(std::int64_t(n) * 4);
  int* lo = reinterpret_cast<int*>(base);
  int* hi = reinterpret_cast<int*>(base + step);
  float* w = reinterpret_cast<float*>(base + 2 * step);
  for (int i = 0; i < n; ++i) {
    const double s = (double(i) + 0.5) * double(srcLen) / double(n) - 0.5;
    const double f = std::floor(s);
    const int i0 = int(f);
    lo[i] = std::min(std::max(i0, 0), srcLen - 1);
    hi[i] = std::min(std::max(i0 + 1, 0), srcLen - 1);
    w[i] = float(s - f);
  }
}

const SpecHeader* Header(const IppiResizeSpec_32f* spec) {
  return reinterpret_cast<const SpecHeader*>(spec);
}

// Destination tiles are split into this many row chunks for the threads. Each
// destination row is computed on its own, so the split never changes a bit.
int ChunkCount(IppiSize tile) {
  // The split rule's bounds (a range per kMinChunkWork pixels, at most kMaxRanges),
  // kept as a formula that never grows when the tile shrinks: the work buffer is sized
  // for the whole destination, and a tile must not need more chunks than that.
  const std::int64_t pixels = std::int64_t(tile.width) * tile.height;
  const std::int64_t byWork = std::max<std::int64_t>(1, pixels / pel::kMinChunkWork);
  return int(std::min<std::int64_t>({byWork, tile.height, pel::kMaxRanges}));
}

// Floats between the starts of consecutive row buffers.
std::int64_t RowPitch(int width) { return Align64(std::int64_t(width) * 4) / 4; }

// Whether destination rows are blended from buffered source rows (vertical enlargement)
// rather than computed straight from the source.
bool Buffered(const SpecHeader* h) { return h->dst.height > h->src.height; }

}  // namespace

IppStatus ippiResizeGetSize_32f(IppiSize srcSize, IppiSize dstSize,
                                IppiInterpolationType interpolation, unsigned antialiasing,
                                int* pSpecSize, int* pInitBufSize) {
  if (!pSpecSize || !pInitBufSize) return ippStsNullPtrErr;
  if (interpolation != ippLinear || antialiasing != 0) return ippStsNotSupportedModeErr;
  if (srcSize.width < 2 || srcSize.height < 2 || dstSize.width < 0 || dstSize.height < 0)
    return ippStsSizeErr;
  const std::int64_t bytes = SpecBytes(dstSize);
  if (bytes > INT_MAX) return ippStsNoMemErr;
  *pSpecSize = int(bytes);
  *pInitBufSize = 0;
  return ippStsNoErr;
}

IppStatus ippiResizeLinearInit_32f(IppiSize srcSize, IppiSize dstSize, IppiResizeSpec_32f* pSpec) {
  if (!pSpec) return ippStsNullPtrErr;
  if (srcSize.width < 2 || srcSize.height < 2 || dstSize.width < 0 || dstSize.height < 0)
    return ippStsSizeErr;
  if (SpecBytes(dstSize) > INT_MAX) return ippStsNoMemErr;
  char* base = reinterpret_cast<char*>(pSpec);
  SpecHeader h;
  h.magic = kLinearMagic;
  h.src = srcSize;
  h.dst = dstSize;
  h.colOffset = Align64(sizeof(SpecHeader));
  h.rowOffset = h.colOffset + AxisBytes(dstSize.width);
  FillAxis(base + h.colOffset, dstSize.width, srcSize.width);
  FillAxis(base + h.rowOffset, dstSize.height, srcSize.height);
  std::memcpy(base, &h, sizeof h);
  return ippStsNoErr;
}

IppStatus ippiResizeGetBufferSize_8u(const IppiResizeSpec_32f* pSpec, IppiSize dstSize,
                                     unsigned numChannels, int* pBufSize) {
  if (!pSpec || !pBufSize) return ippStsNullPtrErr;
  const SpecHeader* h = Header(pSpec);
  if (h->magic != kLinearMagic) return ippStsBadArgErr;
  if (numChannels != 1) return ippStsBadArgErr;
  if (dstSize.width < 0 || dstSize.height < 0 || dstSize.width > h->dst.width ||
      dstSize.height > h->dst.height)
    return ippStsSizeErr;
  std::int64_t bytes = 64;  // the direct path needs none; a token block
  if (Buffered(h) && dstSize.width > 0 && dstSize.height > 0)
    bytes = std::int64_t(ChunkCount(dstSize)) * 2 * RowPitch(dstSize.width) * 4;
  if (bytes > INT_MAX) return ippStsNoMemErr;
  *pBufSize = int(bytes);
  return ippStsNoErr;
}

IppStatus ippiResizeLinear_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                   IppiPoint dstOffset, IppiSize dstSize,
                                   IppiBorderType border, const Ipp32f* /*pBorderValue*/,
                                   const IppiResizeSpec_32f* pSpec, Ipp8u* pBuffer) {
  if (!pSrc || !pDst || !pSpec || !pBuffer) return ippStsNullPtrErr;
  const SpecHeader* h = Header(pSpec);
  if (h->magic != kLinearMagic) return ippStsBadArgErr;
  if (border != ippBorderRepl) return ippStsNotSupportedModeErr;
  if (h->src.width < 2 || h->src.height < 2) return ippStsSizeErr;
  if (dstSize.width < 0 || dstSize.height < 0 || dstOffset.x < 0 || dstOffset.y < 0 ||
      std::int64_t(dstOffset.x) + dstSize.width > h->dst.width ||
      std::int64_t(dstOffset.y) + dstSize.height > h->dst.height)
    return ippStsSizeErr;
  if (dstSize.width == 0 || dstSize.height == 0) return ippStsNoErr;
  if (std::int64_t(srcStep) < std::int64_t(h->src.width) * 4 ||
      std::int64_t(dstStep) < std::int64_t(dstSize.width) * 4)
    return ippStsStepErr;

  const AxisTables cols0 = Tables(pSpec, h->colOffset, h->dst.width);
  const AxisTables rows = Tables(pSpec, h->rowOffset, h->dst.height);
  const AxisTables cols{cols0.lo + dstOffset.x, cols0.hi + dstOffset.x, cols0.w + dstOffset.x};
  const int w = dstSize.width;
  const int hgt = dstSize.height;
  const int chunks = ChunkCount(dstSize);
  const int srcWidth = h->src.width;
  const char* src = reinterpret_cast<const char*>(pSrc);
  char* dst = reinterpret_cast<char*>(pDst);
  auto srcRow = [&](int j) {
    return reinterpret_cast<const float*>(src + std::int64_t(j) * srcStep);
  };
  auto dstRow = [&](int y) { return reinterpret_cast<float*>(dst + std::int64_t(y) * dstStep); };
  auto chunkBegin = [&](long c) { return int(std::int64_t(hgt) * c / chunks); };

  if (!Buffered(h)) {
    pel::ParallelFor(chunks, [&](long c) {
      for (int y = chunkBegin(c); y < chunkBegin(c + 1); ++y) {
        const int gy = y + dstOffset.y;
        FusedRow(srcRow(rows.lo[gy]), srcRow(rows.hi[gy]), srcWidth, cols.lo, cols.hi, cols.w,
                 rows.w[gy], dstRow(y), w);
      }
    });
    return ippStsNoErr;
  }

  const std::int64_t pitch = RowPitch(w);
  float* buffer = reinterpret_cast<float*>(pBuffer);
  pel::ParallelFor(chunks, [&](long c) {
    // Two horizontally resampled source rows; consecutive destination rows that read
    // the same source rows reuse them.
    float* slot[2] = {buffer + 2 * c * pitch, buffer + (2 * c + 1) * pitch};
    int held[2] = {-1, -1};
    auto rowFor = [&](int j, int keep) -> const float* {
      if (held[0] == j) return slot[0];
      if (held[1] == j) return slot[1];
      const int s = held[0] == keep ? 1 : 0;
      HorizontalRow(srcRow(j), srcWidth, cols.lo, cols.hi, cols.w, slot[s], w);
      held[s] = j;
      return slot[s];
    };
    for (int y = chunkBegin(c); y < chunkBegin(c + 1); ++y) {
      const int gy = y + dstOffset.y;
      const int j0 = rows.lo[gy];
      const int j1 = rows.hi[gy];
      const float* r0 = rowFor(j0, j1);
      const float* r1 = rowFor(j1, j0);
      VerticalRow(r0, r1, rows.w[gy], dstRow(y), w);
    }
  });
  return ippStsNoErr;
}
