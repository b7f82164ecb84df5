#include "platform/ipp/ipp_gauss.h"
#include "platform/ipp/ipp_gauss_rows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/parallel.h"
#include "base/streaming.h"

// The filter set-up: what Init fixed, and the half kernel t[0..r] (t[j] weighs the
// pixels j to either side; the taps are symmetric).
struct IppFilterGaussianSpec {
  std::uint32_t magic;
  int kernelSize;
  int border;
  int width;   // the largest region the work buffer was sized for
  int height;
  int slots;   // per-thread work areas in the buffer
  float sigma;
  float taps[1];
};

namespace {

constexpr std::uint32_t kSpecMagic = 0x47415553u;  // "GAUS"

inline std::int64_t RoundUp16(std::int64_t n) { return (n + 15) / 16 * 16; }

using pel::detail::GaussRowTable;

}  // namespace

#define PEL_LANES_FILE "platform/ipp/ipp_gauss_lanes.h"
#include "base/lanes_each.h"

namespace pel::detail {

// The row pieces, one dispatch per row.
void GaussianSum(const GaussRowTable& rows, const float* t, int r, float* dst, int w) {
  PEL_LANES_CALL(RowSum, (rows, t, r, dst, w));
}

void GaussianSumPair(const GaussRowTable& rows, const float* t, int r, float* dst0, float* dst1,
                     int w) {
  PEL_LANES_CALL(RowSumPair, (rows, t, r, dst0, dst1, w));
}

void GaussianRowSpan(const float* row, int origin, int w, int u0, int u1, const float* t, int r,
                     float* pad, const float** ptrs, float* out) {
  PEL_LANES_CALL(RowSpan, (row, origin, w, u0, u1, t, r, pad, ptrs, out));
}

const float* GaussianTaps(const IppFilterGaussianSpec* spec, int* r) {
  *r = spec->kernelSize / 2;
  return spec->taps;
}

// e = min(r, w) pixels beyond each end of a padded span: a tap j > e (then e = w)
// reaches only past an edge of the row, and reads a run of edge values, which the first
// and the last u1 - u0 floats of the pad then are.
int GaussianPadFloats(int n, int w, int r) { return n + 2 * std::min(r, w); }
int GaussianPadPointers(int w, int r) { return 2 * std::min(r, w) + 1; }

}  // namespace pel::detail

namespace {

using pel::detail::GaussianSum;

PEL_LANES_DISPATCH(void, VerticalRows,
                   (const GaussRowTable& window, const float* t, int r, int count, float* out0,
                    float* out1, float* res0, float* res1, int w, bool stream),
                   (window, t, r, count, out0, out1, res0, res1, w, stream))

// Work area of one slot, in floats, for a region of up to width x height pixels: a ring
// of the slot's own row-filtered rows, the rows above and below the slot that other
// slots may overwrite, the padded source row, then the row pointers of the two passes
// (and two output rows for streaming stores).
//
// With the replicated border every row or column past an edge repeats the edge, so the
// areas are bounded by the image, not by the kernel: the ring holds at most the
// region's rows, the halo only rows inside the region, the padded row at most one
// width of repeated edge on each side (taps further out read the same values there).
// The buffer size reported is this bounded one. The in-memory border reads distinct
// pixels as far as the kernel reaches (memory the caller holds around the region):
// its halo has r rows and its padded row r pixels each side.
struct SlotLayout {
  std::int64_t rowStride;  // floats between rows of the ring and halo areas
  std::int64_t ringRows, haloRows, padReach;
  std::int64_t ring, top, bottom, pad, pointers, out, total;
};

SlotLayout Layout(int width, int height, int k, bool replicate) {
  const int r = k / 2;
  SlotLayout l;
  l.rowStride = RoundUp16(width);
  l.ringRows = std::min<std::int64_t>(std::int64_t(k) + 1, height);
  l.haloRows = replicate ? std::min(r, height) : r;
  l.padReach = replicate ? std::min(r, width) : r;
  l.ring = 0;
  l.top = l.ring + l.ringRows * l.rowStride;
  l.bottom = l.top + l.haloRows * l.rowStride;
  l.pad = l.bottom + l.haloRows * l.rowStride;
  // The horizontal pass reads the padded row through k shifted pointers.
  l.pointers = l.pad + RoundUp16(std::int64_t(width) + 2 * l.padReach);
  // Row pointers of 8 bytes (2 floats' room each), rounded to keep 64-byte alignment:
  // the padded row's distinct shifts, or the window's distinct rows, whichever is more.
  const std::int64_t pointers =
      replicate ? std::max(2 * l.padReach + 1, l.ringRows + 1) : std::int64_t(k) + 1;
  l.out = l.pointers + RoundUp16(2 * pointers);
  // Two output rows, when they go out with streaming stores.
  l.total = l.out + 2 * l.rowStride;
  return l;
}

// Slots the buffer holds: one per processor (the thread count may change between the
// size query and the filter; the processor count does not), no more than rows, and no
// more than an int-sized buffer allows. 0 when not even one fits.
int SlotCount(IppiSize roi, int k) {
  const std::int64_t perSlot = Layout(roi.width, roi.height, k, true).total * 4;
  int slots = pel::WorkAreaCount();
  slots = std::min(slots, roi.height);
  const std::int64_t fit = std::int64_t(INT_MAX) / perSlot;
  return int(std::min<std::int64_t>(slots, fit));
}

bool KernelSizeOk(int k) { return k >= 3 && (k & 1) == 1; }

}  // namespace

IppStatus ippiFilterGaussianGetBufferSize(IppiSize roiSize, int kernelSize,
                                          IppDataType dataType, int numChannels,
                                          int* pSpecSize, int* pBufferSize) {
  if (!pSpecSize || !pBufferSize) return ippStsNullPtrErr;
  if (!KernelSizeOk(kernelSize)) return ippStsBadArgErr;
  if (roiSize.width < 1 || roiSize.height < 1) return ippStsSizeErr;
  if (dataType != ipp32f) return ippStsDataTypeErr;
  if (numChannels != 1) return ippStsNumChannelsErr;
  const int slots = SlotCount(roiSize, kernelSize);
  if (slots < 1) return ippStsSizeErr;
  const std::int64_t spec = std::int64_t(offsetof(IppFilterGaussianSpec, taps)) +
                            4 * (std::int64_t(kernelSize) / 2 + 1);
  if ((spec + 63) / 64 * 64 > INT_MAX) return ippStsSizeErr;  // taps beyond an int size
  *pSpecSize = int((spec + 63) / 64 * 64);
  const SlotLayout bounded = Layout(roiSize.width, roiSize.height, kernelSize, true);
  *pBufferSize = int(std::int64_t(slots) * bounded.total * 4);
  return ippStsNoErr;
}

IppStatus ippiFilterGaussianInit(IppiSize roiSize, int kernelSize, Ipp32f sigma,
                                 IppiBorderType borderType, IppDataType dataType,
                                 int numChannels, IppFilterGaussianSpec* pSpec, Ipp8u*) {
  if (!pSpec) return ippStsNullPtrErr;
  if (!KernelSizeOk(kernelSize)) return ippStsBadArgErr;
  if (!(sigma > 0.0f)) return ippStsBadArgErr;
  if (roiSize.width < 1 || roiSize.height < 1) return ippStsSizeErr;
  if (dataType != ipp32f) return ippStsDataTypeErr;
  if (numChannels != 1) return ippStsNumChannelsErr;
  if (borderType != ippBorderRepl && borderType != ippBorderInMem) return ippStsBorderErr;
  const int slots = SlotCount(roiSize, kernelSize);
  if (slots < 1) return ippStsSizeErr;

  const int r = kernelSize / 2;
  // exp(-i^2 / (2 sigma^2)) rounded to float; the sum runs over i = -r .. r in order.
  const double twoSigma2 = 2.0 * double(sigma) * double(sigma);
  float sum = 0.0f;
  for (int i = -r; i <= r; ++i) sum += float(std::exp(-double(i) * double(i) / twoSigma2));
  for (int j = 0; j <= r; ++j)
    pSpec->taps[j] = float(std::exp(-double(j) * double(j) / twoSigma2)) / sum;

  pSpec->magic = kSpecMagic;
  pSpec->kernelSize = kernelSize;
  pSpec->border = borderType;
  pSpec->width = roiSize.width;
  pSpec->height = roiSize.height;
  pSpec->slots = slots;
  pSpec->sigma = sigma;
  return ippStsNoErr;
}

IppStatus ippiFilterGaussianBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst,
                                           int dstStep, IppiSize roiSize, Ipp32f,
                                           IppFilterGaussianSpec* pSpec, Ipp8u* pBuffer) {
  if (!pSrc || !pDst || !pSpec || !pBuffer) return ippStsNullPtrErr;
  if (pSpec->magic != kSpecMagic) return ippStsBadArgErr;
  const int w = roiSize.width, h = roiSize.height;
  if (w < 1 || h < 1 || w > pSpec->width || h > pSpec->height) return ippStsSizeErr;
  if (srcStep % 4 != 0 || dstStep % 4 != 0 || srcStep / 4 < w || dstStep / 4 < w)
    return ippStsStepErr;

  const int k = pSpec->kernelSize, r = k / 2;
  const bool replicate = pSpec->border == ippBorderRepl;
  const float* taps = pSpec->taps;
  const std::ptrdiff_t sStride = srcStep / 4, dStride = dstStep / 4;
  const bool stream = std::int64_t(w) * h >= pel::kStreamPixels;
  const SlotLayout lay = Layout(pSpec->width, pSpec->height, k, replicate);
  // The in-memory border with a kernel reaching further than the region is wide or high
  // needs more than the buffer holds: an area of its own, for this call.
  struct OwnArea {
    void* p = nullptr;
    ~OwnArea() { ippFree(p); }
  } own;
  float* work = reinterpret_cast<float*>(pBuffer);
  if (lay.total > Layout(pSpec->width, pSpec->height, k, true).total) {
    const std::int64_t bytes = std::int64_t(pSpec->slots) * lay.total * 4;
    if (bytes > INT_MAX) return ippStsNoMemErr;
    own.p = ippMalloc(int(bytes));
    if (!own.p) return ippStsNoMemErr;
    work = static_cast<float*>(own.p);
  }

  // Rows are split into contiguous slots by the split rule (a row costs about k
  // products per pixel twice). Each slot also filters the 2r rows around its own, so
  // a slot gets at least 2k rows (the extra rows stay below half its work) and there
  // are no more slots than threads or than the buffer holds. The split changes which
  // thread computes a row, never how.
  const long maxSlots = std::min<long>(
      {pSpec->slots, pel::ParallelWorkers(), std::max(1, h / std::max(8, 2 * k))});
  const pel::RangeSplit split = pel::SplitRange(h, std::int64_t(w) * k * 2, maxSlots);
  const long slots = split.count;
  auto slotRows = [&](long i, int* a, int* b) {
    *a = int(split.Begin(i));
    *b = int(split.End(i));
  };

  // Row-filters source row v (outside the region: clamped, or read from memory).
  auto rowFilter = [&](int v, float* out, float* pad, const float** ptrs) {
    if (replicate) {
      pel::detail::GaussianRowSpan(pSrc + std::ptrdiff_t(std::clamp(v, 0, h - 1)) * sStride, 0, w,
                                 0, w, taps, r, pad, ptrs, out);
    } else {
      const float* s = pSrc + std::ptrdiff_t(v) * sStride - r;
      std::memcpy(pad, s, sizeof(float) * std::size_t(w + 2 * r));
      for (int i = 0; i < k; ++i) ptrs[i] = pad + i;
      GaussianSum(GaussRowTable{ptrs, 0, k - 1, nullptr, nullptr}, taps, r, out, w);
    }
  };

  // Rows a slot reads beyond its own [a, b): above from topStart, below up to
  // bottomEnd. With the replicated border a row past an edge is the edge row, so only
  // rows inside the region are kept; the others are read from memory.
  auto topStart = [&](int a) { return replicate ? std::max(0, a - r) : a - r; };
  auto bottomEnd = [&](int b) { return replicate ? std::min(h, b + r) : b + r; };

  // Phase 1: every slot row-filters the rows it needs beyond its own before any slot
  // writes, so that the destination may be the source.
  pel::ParallelFor(slots, [&](long i) {
    int a, b;
    slotRows(i, &a, &b);
    float* area = work + i * lay.total;
    float* pad = area + lay.pad;
    const float** ptrs = reinterpret_cast<const float**>(area + lay.pointers);
    for (int v = topStart(a); v < a; ++v)
      rowFilter(v, area + lay.top + (v - topStart(a)) * lay.rowStride, pad, ptrs);
    for (int v = b; v < bottomEnd(b); ++v)
      rowFilter(v, area + lay.bottom + (v - b) * lay.rowStride, pad, ptrs);
  });

  // Phase 2: each slot row-filters its own rows into a ring of k + 1 rows, just ahead
  // of the column pass, and writes output row y once source row y + r has been read.
  pel::ParallelFor(slots, [&](long i) {
    int a, b;
    slotRows(i, &a, &b);
    float* area = work + i * lay.total;
    float* ring = area + lay.ring;
    float* top = area + lay.top;
    float* bottom = area + lay.bottom;
    float* pad = area + lay.pad;
    const float** ptrs = reinterpret_cast<const float**>(area + lay.pointers);
    // Own rows of a slot never exceed the region's rows; with fewer ring rows than that
    // (k + 1), a row is overwritten only once no output row needs it.
    const int ringRows = int(lay.ringRows);
    int next = a;
    for (int y = a; y < b; y += 2) {
      const int count = y + 1 < b ? 2 : 1;
      const int last = y + count - 1;
      for (; next < b && next <= last + r; ++next)
        rowFilter(next, ring + (next % ringRows) * lay.rowStride, pad, ptrs);
      auto rowOf = [&](int u) -> const float* {
        return u < a    ? top + (u - topStart(a)) * lay.rowStride
               : u >= b ? bottom + (u - b) * lay.rowStride
                        : ring + (u % ringRows) * lay.rowStride;
      };
      // Window rows y - r .. last + r; past an edge of the replicated border, the edge.
      const int vlo = replicate ? std::max(y - r, 0) : y - r;
      const int vhi = replicate ? std::min(last + r, h - 1) : last + r;
      for (int v = vlo; v <= vhi; ++v) ptrs[v - vlo] = rowOf(v);
      const GaussRowTable window{ptrs, vlo - (y - r), vhi - (y - r), rowOf(std::max(vlo, 0)),
                            rowOf(std::min(vhi, replicate ? h - 1 : vhi))};
      float* out = pDst + std::ptrdiff_t(y) * dStride;
      VerticalRows(window, taps, r, count, out, out + dStride, area + lay.out,
                   area + lay.out + lay.rowStride, w, stream);
    }
    // Streaming stores are weakly ordered: make them visible before the join.
    if (stream) pel::StreamFence();
  });
  return ippStsNoErr;
}
