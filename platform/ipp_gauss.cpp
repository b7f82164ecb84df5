#include "platform/ipp_gauss.h"
#include "platform/ipp_gauss_rows.h"

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/lane_legacy.h"
#include "base/parallel.h"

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

typedef float v16 __attribute__((vector_size(64)));
typedef float v8 __attribute__((vector_size(32)));

// The vectors never cross a call boundary once inlined into the clones below; the ABI
// note about passing them without the wider instruction sets does not concern us.
#pragma GCC diagnostic ignored "-Wpsabi"

// Loads, stores and splats as expressions: clang refuses calls that pass or return wide
// vectors inside the clones without their instruction set, even inlined ones. (An
// initialiser list of copies compiles to masked inserts; the sum with a zero vector is
// a broadcast. The taps are positive, so adding 0 changes no bit.)
#define LdV(V, p) (__extension__({ V ld_; std::memcpy(&ld_, (p), sizeof ld_); ld_; }))
#define StV(p, v)                         \
  do {                                    \
    const auto st_ = (v);                 \
    std::memcpy((p), &st_, sizeof st_);   \
  } while (0)
#define SplatV(V, x) (V{} + (x))

inline std::int64_t RoundUp16(std::int64_t n) { return (n + 15) / 16 * 16; }

using ippdetail::GaussRowTable;

// One pass over a row, for either direction: lo(j, x) and hi(j, x) read the pixel j
// before and after x along the pass, centre(x) the pixel itself. Each output is
//   t[0] * c + t[1] * (lo1 + hi1) + t[2] * (lo2 + hi2) + ...   summed left to right,
// the same order in every block of vectors and in the scalar loop (rows narrower than a
// vector), so every path, lane count and instruction set gives the same bits
// (contraction is off). dst is none of the rows.
//
// Vertical pass: rows[r] is the centre row, rows[r - j] / rows[r + j] the rows j above
// and below. The horizontal pass uses the same kernel with rows[i] = row + i - r, a row
// shifted by one pixel per tap (read in place, or a padded copy).
//
// The vectors are the widest the clone's instruction set has, 16 lanes with AVX-512
// and 8 below (wider ones would be split through memory there).

// rows[i] of the horizontal pass when every tap lies in the row.
struct ShiftedRow {
  const float* c;
  int r;
  const float* operator[](int i) const { return c + (i - r); }
};

// Outputs x .. x + N L - 1 (N vectors of L lanes).
template <class V, int N, class Rows>
PEL_LANE_INLINE void SumBlock(const Rows& rows, const float* t, int r, float* dst, int x) {
  constexpr int L = int(sizeof(V) / sizeof(float));
  const float* c = rows[r] + x;
  const V t0 = SplatV(V, t[0]);
  V a[N];
  for (int i = 0; i < N; ++i) a[i] = t0 * LdV(V, c + i * L);
  for (int j = 1; j <= r; ++j) {
    const V tj = SplatV(V, t[j]);
    const float* lo = rows[r - j] + x;
    const float* hi = rows[r + j] + x;
    for (int i = 0; i < N; ++i) a[i] = a[i] + tj * (LdV(V, lo + i * L) + LdV(V, hi + i * L));
  }
  for (int i = 0; i < N; ++i) StV(dst + x + i * L, a[i]);
}

// A row: blocks of 4 vectors, then of one, the last one ending at the row's end
// (computing some pixels again, to the same bits).
template <class V, class Rows>
PEL_LANE_INLINE void SumRow(const Rows& rows, const float* t, int r, float* dst, int w) {
  constexpr int L = int(sizeof(V) / sizeof(float));
  int x = 0;
  for (; x + 4 * L <= w; x += 4 * L) SumBlock<V, 4>(rows, t, r, dst, x);
  for (; x < w; x += L) {
    if (x + L > w) {
      if (w < L) break;
      x = w - L;
    }
    SumBlock<V, 1>(rows, t, r, dst, x);
  }
  for (; x < w; ++x) {
    float a = t[0] * rows[r][x];
    for (int j = 1; j <= r; ++j) a = a + t[j] * (rows[r - j][x] + rows[r + j][x]);
    dst[x] = a;
  }
}

}  // namespace

namespace ippdetail {

PEL_LANE_CLONES(void, GaussianSum,
                (const GaussRowTable& rows, const float* t, int r, float* dst, int w),
                (rows, t, r, dst, w)) {
  if (pel::lanes::SixteenLanes())
    SumRow<v16>(rows, t, r, dst, w);
  else
    SumRow<v8>(rows, t, r, dst, w);
}

// The horizontal pass where every tap lies in the row, so the pixel j before and after
// x are c[x - j] and c[x + j]: the sum of GaussianSum, in its order, without a table.
PEL_LANE_CLONES(void, GaussianRowSum, (const float* c, const float* t, int r, float* dst, int w),
                (c, t, r, dst, w)) {
  if (pel::lanes::SixteenLanes())
    SumRow<v16>(ShiftedRow{c, r}, t, r, dst, w);
  else
    SumRow<v8>(ShiftedRow{c, r}, t, r, dst, w);
}

}  // namespace ippdetail

namespace {

// Two consecutive output rows of the vertical pass at once, each summed exactly as
// GaussianSum sums it: rows[0 .. 2r + 1] are rows y - r .. y + 1 + r, dst0 receives
// row y and dst1 row y + 1. Row y + j (needed by y at step j) was loaded at step j - 1
// for y + 1, and row y + 1 - j (needed by y + 1) at step j - 1 for y, so each step
// loads two rows for two outputs instead of four. Outputs x .. x + N L - 1.
template <class V, int N>
PEL_LANE_INLINE void PairBlock(const GaussRowTable& rows, const float* t, int r, float* dst0,
                               float* dst1, int x) {
  constexpr int L = int(sizeof(V) / sizeof(float));
  const float* c0 = rows[r] + x;
  const float* c1 = rows[r + 1] + x;
  const V t0 = SplatV(V, t[0]);
  V pl[N], ph[N], a[N], b[N];  // pl: row y + 1 - j, for output y + 1; ph: row y + j, for y
  for (int i = 0; i < N; ++i) {
    pl[i] = LdV(V, c0 + i * L);
    ph[i] = LdV(V, c1 + i * L);
    a[i] = t0 * pl[i];
    b[i] = t0 * ph[i];
  }
  for (int j = 1; j <= r; ++j) {
    const V tj = SplatV(V, t[j]);
    const float* lo = rows[r - j] + x;
    const float* hi = rows[r + 1 + j] + x;
    for (int i = 0; i < N; ++i) {
      const V l = LdV(V, lo + i * L), h = LdV(V, hi + i * L);
      a[i] = a[i] + tj * (l + ph[i]);
      b[i] = b[i] + tj * (pl[i] + h);
      pl[i] = l;
      ph[i] = h;
    }
  }
  for (int i = 0; i < N; ++i) {
    StV(dst0 + x + i * L, a[i]);
    StV(dst1 + x + i * L, b[i]);
  }
}

// Blocks of 4 vectors with AVX-512's 32 registers (2 below, with 16), then of 2, then of
// one, the last one ending at the row's end (computing some pixels again, to the same
// bits); single pixels in rows narrower than a vector.
template <class V>
PEL_LANE_INLINE void PairRow(const GaussRowTable& rows, const float* t, int r, float* dst0,
                             float* dst1, int w) {
  constexpr int L = int(sizeof(V) / sizeof(float));
  constexpr int N = sizeof(V) == sizeof(v16) ? 4 : 2;
  int x = 0;
  for (; x + N * L <= w; x += N * L) PairBlock<V, N>(rows, t, r, dst0, dst1, x);
  for (; x + 2 * L <= w; x += 2 * L) PairBlock<V, 2>(rows, t, r, dst0, dst1, x);
  for (; x < w; x += L) {
    if (x + L > w) {
      if (w < L) break;
      x = w - L;
    }
    PairBlock<V, 1>(rows, t, r, dst0, dst1, x);
  }
  for (; x < w; ++x) {
    float a = t[0] * rows[r][x], b = t[0] * rows[r + 1][x];
    for (int j = 1; j <= r; ++j) {
      a = a + t[j] * (rows[r - j][x] + rows[r + j][x]);
      b = b + t[j] * (rows[r + 1 - j][x] + rows[r + 1 + j][x]);
    }
    dst0[x] = a;
    dst1[x] = b;
  }
}

}  // namespace

namespace ippdetail {

PEL_LANE_CLONES(void, GaussianSumPair,
                (const GaussRowTable& rows, const float* t, int r, float* dst0, float* dst1,
                 int w),
                (rows, t, r, dst0, dst1, w)) {
  if (pel::lanes::SixteenLanes())
    PairRow<v16>(rows, t, r, dst0, dst1, w);
  else
    PairRow<v8>(rows, t, r, dst0, dst1, w);
}

// Copies a finished row to a large destination with streaming stores: the result is
// not read again soon, and writing around the cache spares the read of every line
// that an ordinary store would fetch first. Moves bits only.
static __attribute__((target("avx512f"))) void StreamRow512(float* dst, const float* src, int w) {
  int x = 0;
  for (; x < w && (reinterpret_cast<std::uintptr_t>(dst + x) & 63) != 0; ++x) dst[x] = src[x];
  for (; x + 16 <= w; x += 16) _mm512_stream_ps(dst + x, _mm512_loadu_ps(src + x));
  for (; x < w; ++x) dst[x] = src[x];
}

static __attribute__((target("avx"))) void StreamRow256(float* dst, const float* src, int w) {
  int x = 0;
  for (; x < w && (reinterpret_cast<std::uintptr_t>(dst + x) & 31) != 0; ++x) dst[x] = src[x];
  for (; x + 8 <= w; x += 8) _mm256_stream_ps(dst + x, _mm256_loadu_ps(src + x));
  for (; x < w; ++x) dst[x] = src[x];
}

void StreamRow(float* dst, const float* src, int w) {
  const pel::lanes::Isa isa = pel::lanes::ActiveIsa();
  if (isa == pel::lanes::Isa::kAvx512)
    StreamRow512(dst, src, w);
  else if (isa == pel::lanes::Isa::kAvx2)
    StreamRow256(dst, src, w);
  else
    std::memcpy(dst, src, sizeof(float) * std::size_t(w));
}

// Streaming stores are weakly ordered: this makes them visible before a join.
void StreamFence() { _mm_sfence(); }

const float* GaussianTaps(const IppFilterGaussianSpec* spec, int* r) {
  *r = spec->kernelSize / 2;
  return spec->taps;
}

// e = min(r, w) pixels beyond each end of a padded span: a tap j > e (then e = w)
// reaches only past an edge of the row, and reads a run of edge values, which the first
// and the last u1 - u0 floats of the pad then are.
int GaussianPadFloats(int n, int w, int r) { return n + 2 * std::min(r, w); }
int GaussianPadPointers(int w, int r) { return 2 * std::min(r, w) + 1; }

namespace {

// The horizontal pass over u0 .. u1 - 1 through a padded copy of the columns it reads.
void PaddedRowSpan(const float* row, int origin, int w, int u0, int u1, const float* t, int r,
                   float* pad, const float** ptrs, float* out) {
  const int e = std::min(r, w), n = u1 - u0;
  // Columns u0 - e .. u1 + e - 1, those past an edge being the edge pixel.
  const int c0 = u0 - e, c1 = u1 + e;
  const int in0 = std::max(c0, 0), in1 = std::min(c1, w);
  if (c0 < in0) std::fill(pad, pad + (in0 - c0), row[0 - origin]);
  std::memcpy(pad + (in0 - c0), row + (in0 - origin), sizeof(float) * std::size_t(in1 - in0));
  if (in1 < c1) std::fill(pad + (in1 - c0), pad + (c1 - c0), row[w - 1 - origin]);
  if (e == r) {
    GaussianRowSum(pad + r, t, r, out, n);
    return;
  }
  for (int m = 0; m <= 2 * e; ++m) ptrs[m] = pad + m;
  GaussianSum(GaussRowTable{ptrs, r - e, r + e, pad, pad + 2 * e}, t, r, out, n);
}

}  // namespace

void GaussianRowSpan(const float* row, int origin, int w, int u0, int u1, const float* t, int r,
                     float* pad, const float** ptrs, float* out) {
  // The pixels whose taps all lie in the row, [lo, hi), are read in place; those near
  // an edge through a padded copy, at least 16 of them (one vector block) when the span
  // has them.
  const int lo = u0 < r ? std::min(u1, std::max(r, u0 + 16)) : u0;
  const int hi = u1 > w - r ? std::max(lo, std::min(w - r, u1 - 16)) : u1;
  if (lo > u0) PaddedRowSpan(row, origin, w, u0, lo, t, r, pad, ptrs, out);
  if (hi > lo) GaussianRowSum(row + (lo - origin), t, r, out + (lo - u0), hi - lo);
  if (u1 > hi) PaddedRowSpan(row, origin, w, hi, u1, t, r, pad, ptrs, out + (hi - u0));
}

}  // namespace ippdetail

namespace {

using ippdetail::GaussianSum;
using ippdetail::GaussianSumPair;
using ippdetail::StreamRow;

// Planes from this many pixels on no longer fit the caches; their rows are streamed.
constexpr std::int64_t kStreamPixels = std::int64_t(1) << 22;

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
  int slots = std::clamp(omp_get_num_procs(), 1, 64);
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
  const bool stream = std::int64_t(w) * h >= kStreamPixels;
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
      ippdetail::GaussianRowSpan(pSrc + std::ptrdiff_t(std::clamp(v, 0, h - 1)) * sStride, 0, w,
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
      float* res0 = stream ? area + lay.out : out;
      float* res1 = stream ? area + lay.out + lay.rowStride : out + dStride;
      if (count == 2)
        GaussianSumPair(window, taps, r, res0, res1, w);
      else
        GaussianSum(window, taps, r, res0, w);
      if (stream) {
        StreamRow(out, res0, w);
        if (count == 2) StreamRow(out + dStride, res1, w);
      }
    }
    // Streaming stores are weakly ordered: make them visible before the join.
    if (stream) ippdetail::StreamFence();
  });
  return ippStsNoErr;
}
