#include "platform/ipp_morph.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/parallel.h"

// Every pass works on order keys: the float's bits turned into a signed integer whose
// integer order is the float order with -0 < +0 (the usual sign-magnitude flip). NaN
// maps to the key that loses every comparison (INT32_MIN for a maximum, INT32_MAX for
// a minimum); those keys map back to NaN. Integer maximum and minimum are exact, so the
// separable passes, the cell-by-cell path and any thread split give the same bits.

struct IppiMorphState {
  std::uint32_t magic;
  int roiWidth;
  int kw, kh;      // mask size
  int ax, ay;      // anchor
  int allOnes;     // the mask is a full rectangle: separable passes
  int reserved;
  // followed by the copy of the mask, kw * kh bytes
};

namespace {

typedef std::int32_t i32;

constexpr std::uint32_t kMagic = 0x4d4f5250u;  // "MORP"
// Work is cut into this many pieces, each with its own slot of the work buffer, so that
// the buffer size does not depend on the number of threads.
constexpr int kSlots = 16;
constexpr long kStateHeader = 64;

// ---- Row kernels (the hot loops, dispatched on the instruction set) ----

#define PEL_MORPH_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))

__attribute__((always_inline)) inline i32 Flip(i32 b) { return b ^ ((b >> 31) & 0x7fffffff); }

PEL_MORPH_CLONES
void KeysFromFloats(const float* src, i32* __restrict dst, int n, bool isMax) {
  const i32 lost = isMax ? INT32_MIN : INT32_MAX;
  for (int x = 0; x < n; ++x) {
    i32 b;
    std::memcpy(&b, src + x, 4);
    const bool nan = (b & 0x7fffffff) > 0x7f800000;
    dst[x] = nan ? lost : Flip(b);
  }
}

PEL_MORPH_CLONES
void FloatsFromKeys(const i32* src, float* __restrict dst, int n) {
  for (int x = 0; x < n; ++x) {
    const i32 b = Flip(src[x]);
    std::memcpy(dst + x, &b, 4);
  }
}

// acc[x] = extremum(acc[x], b[x]); acc and b do not overlap.
PEL_MORPH_CLONES
void CombineInto(i32* __restrict acc, const i32* __restrict b, int n, bool isMax) {
  if (isMax) {
    for (int x = 0; x < n; ++x) acc[x] = std::max(acc[x], b[x]);
  } else {
    for (int x = 0; x < n; ++x) acc[x] = std::min(acc[x], b[x]);
  }
}

// out[x] = extremum(a[x], b[x]).
PEL_MORPH_CLONES
void Combine3(i32* __restrict out, const i32* __restrict a, const i32* __restrict b, int n,
              bool isMax) {
  if (isMax) {
    for (int x = 0; x < n; ++x) out[x] = std::max(a[x], b[x]);
  } else {
    for (int x = 0; x < n; ++x) out[x] = std::min(a[x], b[x]);
  }
}

// van Herk/Gil-Werman along one row of keys: pad holds len = n + k - 1 keys; on return
// h[x] is the extremum of pad[x .. x + k - 1] for x < n. g and h hold len keys each.
template <bool kMax>
__attribute__((always_inline)) inline void RunningExtremumT(const i32* __restrict pad, i32* __restrict g, i32* __restrict h, int n,
                      int k) {
  const int len = n + k - 1;
  auto pick = [](i32 a, i32 b) { return kMax ? std::max(a, b) : std::min(a, b); };
  // Blocks of k: g is the running extremum from each block's start, h from its end.
  // The two chains are independent, so they share one loop.
  for (int b0 = 0; b0 < len; b0 += k) {
    const int e = std::min(b0 + k, len);
    i32 gv = pad[b0], hv = pad[e - 1];
    g[b0] = gv;
    h[e - 1] = hv;
    for (int i = 1; i < e - b0; ++i) {
      gv = pick(gv, pad[b0 + i]);
      hv = pick(hv, pad[e - 1 - i]);
      g[b0 + i] = gv;
      h[e - 1 - i] = hv;
    }
  }
  // The window starting at x spans the tail of x's block (h) and the head of the next
  // block up to x + k - 1 (g).
  for (int x = 0; x < n; ++x) h[x] = pick(h[x], g[x + k - 1]);
}

PEL_MORPH_CLONES
void RunningExtremum(const i32* pad, i32* g, i32* h, int n, int k, bool isMax) {
  if (isMax) {
    RunningExtremumT<true>(pad, g, h, n, k);
  } else {
    RunningExtremumT<false>(pad, g, h, n, k);
  }
}

// ---- Sizes ----

long RoundUp(long v, long m) { return (v + m - 1) / m * m; }

// Columns per strip of the vertical pass: the strip's two segment buffers stay in the
// core's cache, and there are enough strips for every slot.
int StripWidth(int columns, int kh) {
  long byCache = std::max(16L, (32768L / (long(kh) + 1)) / 16 * 16);
  long bySlots = RoundUp((columns + kSlots - 1) / kSlots, 16);
  return int(std::max(16L, std::min(byCache, bySlots)));
}

// Keys per slot for a pass over `columns` (vertical) with rows of `len` padded keys.
long SlotKeys(int columns, long len, int kh, int rowArrays) {
  const long vertical = (2L * kh + 2) * StripWidth(columns, kh);
  return RoundUp(std::max(rowArrays * RoundUp(len, 16), vertical), 16);
}

// Bytes of the replicated-border work buffer; negative when it would not fit an int.
long BorderBufferBytes(int roiWidth, IppiSize mask) {
  const long len = long(roiWidth) + mask.width - 1;
  const long bytes = kSlots * SlotKeys(roiWidth, len, mask.height, 3) * 4 + 64;
  return bytes > INT32_MAX ? -1 : bytes;
}

i32* SlotBase(Ipp8u* buffer) {
  auto p = reinterpret_cast<std::uintptr_t>(buffer);
  return reinterpret_cast<i32*>((p + 63) / 64 * 64);
}

// Rows [r0, r1) of piece s when n rows are cut into kSlots pieces.
void Piece(long n, long s, long* r0, long* r1) {
  *r0 = n * s / kSlots;
  *r1 = n * (s + 1) / kSlots;
}

char* RowAt(const void* base, long step, long y) {
  return const_cast<char*>(static_cast<const char*>(base)) + y * step;
}

// ---- Vertical pass (van Herk/Gil-Werman along columns, whole strips at a time) ----
//
// Output row y takes padded rows y .. y + kh - 1. Padded rows are grouped in segments
// of kh; the outputs of segment s come from the suffix extrema of segment s (S) and the
// prefix extrema of segment s + 1 (P). load(p, keys) fills the strip of padded row p;
// store(y, keys) writes output row y. Loads run ahead of stores by one segment, so a
// pass may write the plane it reads as long as output row y replaces input row y.
template <class Load, class Store>
void VerticalStrip(int outRows, int kh, int n, int sw, i32* ring, bool isMax, Load load,
                   Store store) {
  i32* R = ring;
  i32* S = ring + long(kh) * sw;
  i32* P = S + long(kh) * sw;
  i32* T = P + sw;
  auto suffix = [&](i32* B) {
    for (int i = kh - 2; i >= 0; --i) CombineInto(B + long(i) * sw, B + long(i + 1) * sw, n, isMax);
  };
  for (int i = 0; i < kh; ++i) load(i, R + long(i) * sw);
  suffix(R);
  std::swap(R, S);
  for (long s = 0; s * kh < outRows; ++s) {
    const long y0 = s * kh;
    const int cnt = int(std::min<long>(kh, outRows - y0));
    const bool nextUsed = y0 + kh < outRows;
    // Only the rows the outputs need: all of the next segment when its suffix is used,
    // else the head up to the last output's window.
    const int loadRows = nextUsed ? kh : cnt - 1;
    for (int i = 0; i < loadRows; ++i) load(int(y0 + kh + i), R + long(i) * sw);
    store(y0, S);
    if (cnt > 1) {
      std::memcpy(P, R, size_t(n) * 4);
      for (int i = 1; i < cnt; ++i) {
        Combine3(T, S + long(i) * sw, P, n, isMax);
        store(y0 + i, T);
        if (i + 1 < cnt) CombineInto(P, R + long(i) * sw, n, isMax);
      }
    }
    if (nextUsed) {
      suffix(R);
      std::swap(R, S);
    }
  }
}

// ---- Separable path with the replicated border ----

void SeparableBorder(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi, int kw,
                     int kh, int ax, int ay, Ipp8u* buffer, bool isMax) {
  const int W = roi.width, H = roi.height;
  const int len = W + kw - 1;
  const int sw = StripWidth(W, kh);
  const long slotKeys = SlotKeys(W, len, kh, 3);
  i32* base = SlotBase(buffer);

  // Horizontal pass: each source row, padded by replication, into dst as keys.
  pel::ParallelFor(kSlots, [&](long s) {
    i32* pad = base + s * slotKeys;
    i32* g = pad + len;
    i32* h = g + len;
    long r0, r1;
    Piece(H, s, &r0, &r1);
    for (long y = r0; y < r1; ++y) {
      KeysFromFloats(reinterpret_cast<const float*>(RowAt(src, srcStep, y)), pad + ax, W, isMax);
      std::fill(pad, pad + ax, pad[ax]);
      std::fill(pad + ax + W, pad + len, pad[ax + W - 1]);
      const i32* out = pad;
      if (kw > 1) {
        RunningExtremum(pad, g, h, W, kw, isMax);
        out = h;
      }
      std::memcpy(RowAt(dst, dstStep, y), out, size_t(W) * 4);
    }
  });

  // Vertical pass in place on dst, strip by strip, keys back to floats.
  const long strips = (W + sw - 1) / sw;
  pel::ParallelFor(kSlots, [&](long s) {
    i32* ring = base + s * slotKeys;
    long t0, t1;
    Piece(strips, s, &t0, &t1);
    for (long t = t0; t < t1; ++t) {
      const int x0 = int(t * sw);
      const int n = std::min(sw, W - x0);
      auto load = [&](int p, i32* keys) {
        const long y = std::min(std::max(p - ay, 0), H - 1);
        std::memcpy(keys, RowAt(dst, dstStep, y) + long(x0) * 4, size_t(n) * 4);
      };
      auto store = [&](long y, const i32* keys) {
        FloatsFromKeys(keys, reinterpret_cast<float*>(RowAt(dst, dstStep, y)) + x0, n);
      };
      VerticalStrip(H, kh, n, sw, ring, isMax, load, store);
    }
  });
}

// ---- Cell-by-cell path (any mask) with the replicated border ----

void CellsBorder(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi,
                 const Ipp8u* mask, int kw, int kh, int ax, int ay, Ipp8u* buffer, bool isMax) {
  const int W = roi.width, H = roi.height;
  const int len = W + kw - 1;
  const long slotKeys = SlotKeys(W, len, kh, 3);
  i32* base = SlotBase(buffer);
  pel::ParallelFor(kSlots, [&](long s) {
    i32* acc = base + s * slotKeys;
    i32* pad = acc + RoundUp(W, 16);
    long r0, r1;
    Piece(H, s, &r0, &r1);
    for (long y = r0; y < r1; ++y) {
      std::fill(acc, acc + W, isMax ? INT32_MIN : INT32_MAX);
      for (int j = 0; j < kh; ++j) {
        const Ipp8u* cells = mask + long(j) * kw;
        if (std::none_of(cells, cells + kw, [](Ipp8u c) { return c != 0; })) continue;
        const long sy = std::min<long>(std::max<long>(y + j - ay, 0), H - 1);
        KeysFromFloats(reinterpret_cast<const float*>(RowAt(src, srcStep, sy)), pad + ax, W,
                       isMax);
        std::fill(pad, pad + ax, pad[ax]);
        std::fill(pad + ax + W, pad + len, pad[ax + W - 1]);
        for (int i = 0; i < kw; ++i) {
          if (cells[i]) CombineInto(acc, pad + i, W, isMax);
        }
      }
      FloatsFromKeys(acc, reinterpret_cast<float*>(RowAt(dst, dstStep, y)), W);
    }
  });
}

// ---- Paths without border handling (reads the source's surroundings) ----

IppStatus NoBorder(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                   const Ipp8u* mask, IppiSize maskSize, IppiPoint anchor, bool isMax) {
  if (!src || !dst || !mask) return ippStsNullPtrErr;
  if (roi.width < 1 || roi.height < 1 || maskSize.width < 1 || maskSize.height < 1)
    return ippStsSizeErr;
  if (srcStep % 4 || dstStep % 4 || srcStep < 4L * roi.width || dstStep < 4L * roi.width)
    return ippStsStepErr;
  if (anchor.x < 0 || anchor.y < 0 || anchor.x >= maskSize.width || anchor.y >= maskSize.height)
    return ippStsBadArgErr;
  const int W = roi.width, H = roi.height, kw = maskSize.width, kh = maskSize.height;
  const int ax = anchor.x, ay = anchor.y;
  const long cells = long(kw) * kh;
  const bool allOnes = std::all_of(mask, mask + cells, [](Ipp8u c) { return c != 0; });

  if (!allOnes) {
    const long accKeys = RoundUp(W, 16);
    const long bytes = kSlots * accKeys * 4 + 64;
    if (bytes > INT32_MAX) return ippStsNoMemErr;
    Ipp8u* block = ippsMalloc_8u(int(bytes));
    if (!block) return ippStsNoMemErr;
    i32* base = SlotBase(block);
    pel::ParallelFor(kSlots, [&](long s) {
      i32* acc = base + s * accKeys;
      long r0, r1;
      Piece(H, s, &r0, &r1);
      for (long y = r0; y < r1; ++y) {
        std::fill(acc, acc + W, isMax ? INT32_MIN : INT32_MAX);
        for (int j = 0; j < kh; ++j) {
          const float* row = reinterpret_cast<const float*>(RowAt(src, srcStep, y + j - ay));
          for (int i = 0; i < kw; ++i) {
            if (!mask[long(j) * kw + i]) continue;
            const float* p = row + (i - ax);
            // Keys one column run at a time keep the extra memory to one row.
            i32 tmp[256];
            for (int x0 = 0; x0 < W; x0 += 256) {
              const int n = std::min(256, W - x0);
              KeysFromFloats(p + x0, tmp, n, isMax);
              CombineInto(acc + x0, tmp, n, isMax);
            }
          }
        }
        FloatsFromKeys(acc, reinterpret_cast<float*>(RowAt(dst, dstStep, y)), W);
      }
    });
    ippsFree(block);
    return ippStsNoErr;
  }

  // Separable: vertical pass from the source (wider by the mask) into keys, then the
  // horizontal pass per row into the destination.
  const int len = W + kw - 1;
  const long planeKeys = RoundUp(len, 16) * H;
  const long slotKeys = SlotKeys(len, len, kh, 2);
  const long bytes = (planeKeys + kSlots * slotKeys) * 4 + 64;
  if (bytes > INT32_MAX) return ippStsNoMemErr;
  Ipp8u* block = ippsMalloc_8u(int(bytes));
  if (!block) return ippStsNoMemErr;
  i32* plane = SlotBase(block);
  i32* slots = plane + planeKeys;
  const long planeStride = RoundUp(len, 16);
  const int sw = StripWidth(len, kh);
  const long strips = (len + sw - 1) / sw;
  pel::ParallelFor(kSlots, [&](long s) {
    i32* ring = slots + s * slotKeys;
    long t0, t1;
    Piece(strips, s, &t0, &t1);
    for (long t = t0; t < t1; ++t) {
      const int x0 = int(t * sw);
      const int n = std::min(sw, len - x0);
      auto load = [&](int p, i32* keys) {
        const float* row = reinterpret_cast<const float*>(RowAt(src, srcStep, long(p) - ay));
        KeysFromFloats(row + (x0 - ax), keys, n, isMax);
      };
      auto store = [&](long y, const i32* keys) {
        std::memcpy(plane + y * planeStride + x0, keys, size_t(n) * 4);
      };
      VerticalStrip(H, kh, n, sw, ring, isMax, load, store);
    }
  });
  pel::ParallelFor(kSlots, [&](long s) {
    i32* g = slots + s * slotKeys;
    i32* h = g + len;
    long r0, r1;
    Piece(H, s, &r0, &r1);
    for (long y = r0; y < r1; ++y) {
      const i32* pad = plane + y * planeStride;
      const i32* out = pad;
      if (kw > 1) {
        RunningExtremum(pad, g, h, W, kw, isMax);
        out = h;
      }
      FloatsFromKeys(out, reinterpret_cast<float*>(RowAt(dst, dstStep, y)), W);
    }
  });
  ippsFree(block);
  return ippStsNoErr;
}

IppStatus BorderMorph(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                      int borderType, const IppiMorphState* spec, Ipp8u* buffer, bool isMax) {
  if (!src || !dst || !spec || !buffer) return ippStsNullPtrErr;
  if (spec->magic != kMagic) return ippStsBadArgErr;
  if (roi.width < 1 || roi.height < 1 || roi.width > spec->roiWidth) return ippStsSizeErr;
  if (srcStep % 4 || dstStep % 4 || srcStep < 4L * roi.width || dstStep < 4L * roi.width)
    return ippStsStepErr;
  if (borderType != 1) return ippStsNotSupportedModeErr;
  if (spec->allOnes) {
    SeparableBorder(src, srcStep, dst, dstStep, roi, spec->kw, spec->kh, spec->ax, spec->ay,
                    buffer, isMax);
  } else {
    const Ipp8u* mask = reinterpret_cast<const Ipp8u*>(spec) + kStateHeader;
    CellsBorder(src, srcStep, dst, dstStep, roi, mask, spec->kw, spec->kh, spec->ax, spec->ay,
                buffer, isMax);
  }
  return ippStsNoErr;
}

IppStatus FilterBufferSize(int roiWidth, IppiSize mask, int* size) {
  if (!size) return ippStsNullPtrErr;
  if (roiWidth < 1 || mask.width < 1 || mask.height < 1) return ippStsSizeErr;
  const long bytes = BorderBufferBytes(roiWidth, mask);
  if (bytes < 0) return ippStsSizeErr;
  *size = int(bytes);
  return ippStsNoErr;
}

IppStatus FilterReplicate(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                          IppiSize mask, IppiPoint anchor, Ipp8u* buffer, bool isMax) {
  if (!src || !dst || !buffer) return ippStsNullPtrErr;
  if (roi.width < 1 || roi.height < 1 || mask.width < 1 || mask.height < 1) return ippStsSizeErr;
  if (srcStep % 4 || dstStep % 4 || srcStep < 4L * roi.width || dstStep < 4L * roi.width)
    return ippStsStepErr;
  if (anchor.x < 0 || anchor.y < 0 || anchor.x >= mask.width || anchor.y >= mask.height)
    return ippStsBadArgErr;
  if (BorderBufferBytes(roi.width, mask) < 0) return ippStsSizeErr;
  SeparableBorder(src, srcStep, dst, dstStep, roi, mask.width, mask.height, anchor.x, anchor.y,
                  buffer, isMax);
  return ippStsNoErr;
}

}  // namespace

IppStatus ippiMorphologyBorderGetSize_32f_C1R(int roiWidth, IppiSize maskSize, int* pSpecSize,
                                             int* pBufferSize) {
  if (!pSpecSize || !pBufferSize) return ippStsNullPtrErr;
  if (roiWidth < 1 || maskSize.width < 1 || maskSize.height < 1) return ippStsSizeErr;
  const long spec = kStateHeader + long(maskSize.width) * maskSize.height;
  const long buffer = BorderBufferBytes(roiWidth, maskSize);
  if (spec > INT32_MAX || buffer < 0) return ippStsSizeErr;
  *pSpecSize = int(spec);
  *pBufferSize = int(buffer);
  return ippStsNoErr;
}

IppStatus ippiMorphologyBorderInit_32f_C1R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize,
                                          IppiMorphState* pSpec, Ipp8u* pBuffer) {
  if (!pMask || !pSpec || !pBuffer) return ippStsNullPtrErr;
  if (roiWidth < 1 || maskSize.width < 1 || maskSize.height < 1) return ippStsSizeErr;
  const long cells = long(maskSize.width) * maskSize.height;
  if (kStateHeader + cells > INT32_MAX || BorderBufferBytes(roiWidth, maskSize) < 0)
    return ippStsSizeErr;
  static_assert(sizeof(IppiMorphState) <= kStateHeader, "state header");
  IppiMorphState st;
  st.magic = kMagic;
  st.roiWidth = roiWidth;
  st.kw = maskSize.width;
  st.kh = maskSize.height;
  st.ax = (maskSize.width - 1) / 2;
  st.ay = (maskSize.height - 1) / 2;
  st.allOnes = std::all_of(pMask, pMask + cells, [](Ipp8u c) { return c != 0; }) ? 1 : 0;
  st.reserved = 0;
  std::memcpy(pSpec, &st, sizeof st);
  std::memcpy(reinterpret_cast<Ipp8u*>(pSpec) + kStateHeader, pMask, size_t(cells));
  return ippStsNoErr;
}

IppStatus ippiDilateBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                   IppiSize roiSize, int borderType, Ipp32f /*borderValue*/,
                                   const IppiMorphState* pSpec, Ipp8u* pBuffer) {
  return BorderMorph(pSrc, srcStep, pDst, dstStep, roiSize, borderType, pSpec, pBuffer, true);
}

IppStatus ippiErodeBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                  IppiSize roiSize, int borderType, Ipp32f /*borderValue*/,
                                  const IppiMorphState* pSpec, Ipp8u* pBuffer) {
  return BorderMorph(pSrc, srcStep, pDst, dstStep, roiSize, borderType, pSpec, pBuffer, false);
}

IppStatus ippiDilate_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                             IppiSize roiSize, const Ipp8u* pMask, IppiSize maskSize,
                             IppiPoint anchor) {
  return NoBorder(pSrc, srcStep, pDst, dstStep, roiSize, pMask, maskSize, anchor, true);
}

IppStatus ippiErode_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                            IppiSize roiSize, const Ipp8u* pMask, IppiSize maskSize,
                            IppiPoint anchor) {
  return NoBorder(pSrc, srcStep, pDst, dstStep, roiSize, pMask, maskSize, anchor, false);
}

IppStatus ippiFilterMinGetBufferSize_32f_C1R(int roiWidth, IppiSize maskSize, int* pBufferSize) {
  return FilterBufferSize(roiWidth, maskSize, pBufferSize);
}

IppStatus ippiFilterMaxGetBufferSize_32f_C1R(int roiWidth, IppiSize maskSize, int* pBufferSize) {
  return FilterBufferSize(roiWidth, maskSize, pBufferSize);
}

IppStatus ippiFilterMinBorderReplicate_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst,
                                               int dstStep, IppiSize roiSize, IppiSize maskSize,
                                               IppiPoint anchor, Ipp8u* pBuffer) {
  return FilterReplicate(pSrc, srcStep, pDst, dstStep, roiSize, maskSize, anchor, pBuffer, false);
}

IppStatus ippiFilterMaxBorderReplicate_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst,
                                               int dstStep, IppiSize roiSize, IppiSize maskSize,
                                               IppiPoint anchor, Ipp8u* pBuffer) {
  return FilterReplicate(pSrc, srcStep, pDst, dstStep, roiSize, maskSize, anchor, pBuffer, true);
}

IppStatus ippsSet_8u(Ipp8u val, Ipp8u* pDst, int len) {
  if (!pDst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  std::memset(pDst, val, size_t(len));
  return ippStsNoErr;
}
