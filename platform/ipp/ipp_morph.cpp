#include "platform/ipp/ipp_morph.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/parallel.h"
#include "base/streaming.h"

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

}  // namespace

// ---- Row kernels (the hot loops, one dispatch per row) ----

#define PEL_LANES_FILE "platform/ipp/ipp_morph_lanes.h"
#include "base/lanes_each.h"

namespace {

PEL_LANES_DISPATCH(void, FloatsFromKeys, (const i32* src, float* __restrict dst, int n),
                   (src, dst, n))
PEL_LANES_DISPATCH(void, CombineInto,
                   (i32* __restrict acc, const i32* __restrict b, int n, bool isMax),
                   (acc, b, n, isMax))
PEL_LANES_DISPATCH(void, KeysRow, (const float* src, i32* dst, int n, bool isMax),
                   (src, dst, n, isMax))
PEL_LANES_DISPATCH(void, PrefixKeysRow,
                   (const float* src, const i32* prev, i32* acc, i32* keys, int n, bool isMax),
                   (src, prev, acc, keys, n, isMax))
PEL_LANES_DISPATCH(void, Pair, (const i32* a, const i32* b, i32* out, int n, bool isMax),
                   (a, b, out, n, isMax))
PEL_LANES_DISPATCH(void, Quad, (const i32* a, long s, i32* out, int n, bool isMax),
                   (a, s, out, n, isMax))
// Output rows go out with streaming stores (above the baseline); pel::StreamFence()
// orders them before the results are used.
PEL_LANES_DISPATCH(void, StreamPairToFloats,
                   (const i32* a, const i32* b, float* out, int n, bool isMax),
                   (a, b, out, n, isMax))

// Running extremum along one row of len padded keys in a (b is a second row of the same
// size; both are overwritten): for x < n = len - k + 1, the extremum of a[x .. x + k - 1]
// goes to keysOut[x] as a key, or to out[x] as a float when keysOut is null. Windows of
// 1, 4, 16, ... keys are built four at a time, then at most one doubling gives p, the
// largest power of two up to k; the window of k is the extremum of two overlapping
// windows of p, which is exact because an extremum may count a value twice. Every step
// is a plain vector loop.
void RowExtremum(i32* a, i32* b, int len, int k, bool isMax, float* out, i32* keysOut) {
  int p = 1, valid = len;
  while (4 * p <= k) {
    valid -= 3 * p;
    Quad(a, p, b, valid, isMax);
    std::swap(a, b);
    p *= 4;
  }
  if (2 * p <= k) {
    valid -= p;
    Pair(a, a + p, b, valid, isMax);
    std::swap(a, b);
    p *= 2;
  }
  if (keysOut) {
    Pair(a, a + (k - p), keysOut, len - k + 1, isMax);
  } else {
    StreamPairToFloats(a, a + (k - p), out, len - k + 1, isMax);
  }
}

// ---- Sizes and the split of the work ----

long RoundUp(long v, long m) { return (v + m - 1) / m * m; }

// Keys of the suffix and key rows that a slot keeps (2 MB), so that they stay in a
// core's own cache.
constexpr long kTileKeys = 1L << 19;

// The two orders of the separable passes. Vertical first (the usual one): the vertical
// pass runs on the strip widened by the window's k_w - 1 columns, the horizontal pass on
// the strip. Horizontal first, for windows so wide and tall that the widened strip's
// k_h rows would not fit a core's cache: the horizontal pass makes the key rows of the
// strip itself, and the vertical pass needs k_h rows of the strip only.
long VerticalFirstStripWidth(int kw, int kh) {
  const long padded = kTileKeys / (2L * kh + 4) / 16 * 16;
  return std::max(64L, (padded - (kw - 1)) / 16 * 16);
}

bool HorizontalFirst(int kw, int kh) {
  const long padded = RoundUp(VerticalFirstStripWidth(kw, kh) + kw - 1, 16);
  return (2L * kh + 3) * padded > 2 * kTileKeys;
}

// Widest strip of output columns for a k_w x k_h window; decided on the mask alone so
// that a buffer sized for a width also serves every narrower region.
long MaxStripWidth(int kw, int kh) {
  if (!HorizontalFirst(kw, kh)) return VerticalFirstStripWidth(kw, kh);
  return std::max(64L, kTileKeys / (2L * kh + 4) / 16 * 16);
}

// Keys of one slot of the separable path: kh suffix rows, kh key rows and one prefix row
// of the vertical pass, and two rows of the strip widened by k_w - 1 for the horizontal
// pass (which the vertical pass also spans when it comes first).
long SeparableSlotKeys(int roiWidth, int kw, int kh) {
  const long sw = std::min<long>(roiWidth, MaxStripWidth(kw, kh));
  const long wide = RoundUp(sw + kw - 1, 16);
  const long vertical = HorizontalFirst(kw, kh) ? RoundUp(sw, 16) : wide;
  return (2L * kh + 1) * vertical + 2 * wide + 32;
}

// Keys of one slot of the cell-by-cell path: an accumulator row and a padded row.
long CellSlotKeys(int roiWidth, int kw) {
  return RoundUp(roiWidth, 16) + RoundUp(long(roiWidth) + kw - 1, 16);
}

// Bytes of the replicated-border work buffer; negative when it would not fit an int.
long BorderBufferBytes(int roiWidth, IppiSize mask) {
  const long slot = std::max(SeparableSlotKeys(roiWidth, mask.width, mask.height),
                             CellSlotKeys(roiWidth, mask.width));
  const long bytes = kSlots * slot * 4 + 64;
  return bytes > INT32_MAX ? -1 : bytes;
}

i32* SlotBase(Ipp8u* buffer) {
  auto p = reinterpret_cast<std::uintptr_t>(buffer);
  return reinterpret_cast<i32*>((p + 63) / 64 * 64);
}

// Rows [r0, r1) of piece s of a split into at most kSlots pieces (one work slot each).
void Piece(const pel::RangeSplit& split, long s, long* r0, long* r1) {
  *r0 = split.Begin(s);
  *r1 = split.End(s);
}

// The split of H rows of W pixels, `cost` units each, for the paths with a slot per piece.
pel::RangeSplit SlotSplit(int H, int W, long cost) {
  return pel::SplitRange(H, long(W) * cost, kSlots);
}

char* RowAt(const void* base, long step, long y) {
  return const_cast<char*>(static_cast<const char*>(base)) + y * step;
}

// Tiles of the output: `strips` strips of `sw` columns (the last may be narrower) times
// `bands` bands of `bh` rows. A tile reads k_w - 1 columns and k_h - 1 rows beyond its
// own, so the split weighs that overlap against an even share for every slot. Every
// output value is an exact extremum, so the split never changes a bit.
struct Tiles {
  long sw, strips, bh, bands;
};

Tiles PlanTiles(int W, int H, int kw, int kh) {
  const long maxSw = MaxStripWidth(kw, kh);
  const long minStrips = (W + maxSw - 1) / maxSw;
  Tiles best{W, 1, H, 1};
  double bestCost = -1;
  for (long s = minStrips; s <= minStrips + kSlots; ++s) {
    const long sw = std::min<long>(RoundUp((W + s - 1) / s, 16), W);
    if (sw > maxSw || (s > 1 && (s - 1) * sw >= W)) continue;
    const long strips = (W + sw - 1) / sw;
    for (long b = 1; b <= std::min<long>(H, 4 * kSlots); ++b) {
      const long bh = (H + b - 1) / b;
      const long bands = (H + bh - 1) / bh;
      const long tasks = strips * bands;
      const double perTask = double(sw + kw - 1) * double(bh + kh - 1) * 2.0 + double(sw) * bh;
      const double cost = double((tasks + kSlots - 1) / kSlots) * perTask;
      if (bestCost < 0 || cost < bestCost) {
        bestCost = cost;
        best = Tiles{sw, strips, bh, bands};
      }
    }
  }
  return best;
}

// ---- Vertical pass (van Herk/Gil-Werman along columns) ----
//
// Output row y takes padded rows y .. y + kh - 1. keys(p, out) writes the n keys of
// padded row p; prefix(p, prev, acc, out) does the same and sets acc to
// extremum(prev, out). Padded rows are grouped in segments of kh; the outputs of a
// segment come from the suffix extrema of the segment (S, kh rows) and the running
// prefix extremum of the next segment (P). Each padded row is made once: the prefix
// pass keeps its keys (R), from which the next suffix is made in place. emit(y, s, p)
// receives the keys of output row y as extremum(s[x], p[x]), p null when s alone is
// the answer.
template <class Keys, class Prefix, class Emit>
void VerticalTile(int outRows, int kh, int n, long sw, i32* S, i32* R, i32* P, bool isMax,
                  Keys keys, Prefix prefix, Emit emit) {
  auto at = [sw](i32* B, int i) { return B + long(i) * sw; };
  auto suffixInPlace = [&](i32* B) {
    for (int i = kh - 2; i >= 0; --i) CombineInto(at(B, i), at(B, i + 1), n, isMax);
  };
  for (int i = 0; i < kh; ++i) keys(i, at(S, i));
  suffixInPlace(S);
  for (long y0 = 0; y0 < outRows; y0 += kh) {
    const int cnt = int(std::min<long>(kh, outRows - y0));
    // Only when the next segment has outputs: then all its rows are inside their windows.
    const bool nextUsed = y0 + kh < outRows;
    emit(y0, S, nullptr);
    if (cnt > 1) {
      keys(y0 + kh, R);
      const i32* run = R;
      for (int i = 1; i < cnt; ++i) {
        emit(y0 + i, at(S, i), run);
        if (i + 1 < cnt) {
          prefix(y0 + kh + i, run, P, at(R, i));
          run = P;
        }
      }
    }
    if (nextUsed) {
      for (int i = std::max(cnt - 1, 0); i < kh; ++i) keys(y0 + kh + i, at(R, i));
      suffixInPlace(R);
      std::swap(R, S);
    }
  }
}

// ---- Separable path: both passes tile by tile ----
//
// With `replicate`, rows and columns outside the W x H source read the nearest source
// pixel; without, they are read from the memory around the source. The anchor (ax, ay)
// places output (x, y) over window columns x - ax .. x - ax + kw - 1 and rows
// y - ay .. y - ay + kh - 1.
void Separable(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi, int kw,
               int kh, int ax, int ay, i32* base, long slotKeys, bool replicate, bool isMax) {
  const int W = roi.width, H = roi.height;
  const bool hFirst = HorizontalFirst(kw, kh);
  const Tiles t = PlanTiles(W, H, kw, kh);
  const long tasks = t.strips * t.bands;
  const long wide = RoundUp(std::min<long>(t.sw, W) + kw - 1, 16);
  const long sp = hFirst ? RoundUp(std::min<long>(t.sw, W), 16) : wide;  // vertical rows
  // As many work areas as the split rule gives ranges of rows (each pixel costs two
  // passes of a few operations), at most one per slot and per tile. Tiles are taken in
  // turn rather than dealt out, so that a thread the system holds back does not hold
  // back the others; each output value is the same whoever computes it.
  const long areas = std::min(tasks, SlotSplit(H, W, 8).count);
  pel::ParallelWorkAreas(areas, tasks, [&](long s, auto& next) {
    i32* S = base + s * slotKeys;
    i32* R = S + long(kh) * sp;
    i32* P = R + long(kh) * sp;
    i32* A = P + sp;
    i32* B = A + wide;
    for (long q; (q = next()) >= 0;) {
      const long x0 = (q % t.strips) * t.sw, r0 = (q / t.strips) * t.bh;
      const int n = int(std::min<long>(t.sw, W - x0));
      const int rows = int(std::min<long>(t.bh, H - r0));
      const long len = long(n) + kw - 1;
      // Columns of the window span [x0 - ax, x0 - ax + len); of those, the ones that
      // exist, [c0, c1), are read, and the rest copy their nearest one.
      long c0 = x0 - ax, c1 = x0 - ax + len;
      if (replicate) {
        c0 = std::max(c0, 0L);
        c1 = std::min(c1, long(W));
      }
      const int nv = int(c1 - c0);
      const long lead = c0 - (x0 - ax);
      const long lastRow = long(rows) + kh - 2;
      auto row = [&](long p) {
        long y = r0 - ay + p;
        if (replicate) y = std::min(std::max(y, 0L), long(H) - 1);
        return reinterpret_cast<const float*>(RowAt(src, srcStep, y)) + c0;
      };
      // Rows are read once each, in order, but a strip's row is too short for the
      // hardware to keep a stream going from one row to the next: request a row a few
      // rows ahead. Only rows that the tile reads are requested.
      auto read = [&](long p) {
        constexpr long kAhead = 3;
        if (p + kAhead <= lastRow) {
          const char* r = reinterpret_cast<const char*>(row(p + kAhead));
          for (long b = 0; b < long(nv) * 4; b += 64) __builtin_prefetch(r + b, 0, 3);
        }
        return row(p);
      };
      // A holds the source columns [c0, c1) at lead; the columns outside them copy the
      // nearest one.
      auto pad = [&] {
        std::fill(A, A + lead, A[lead]);
        std::fill(A + lead + nv, A + len, A[lead + nv - 1]);
      };
      if (hFirst) {
        auto keys = [&](long p, i32* out) {
          KeysRow(read(p), A + lead, nv, isMax);
          pad();
          RowExtremum(A, B, int(len), kw, isMax, nullptr, out);
        };
        auto prefix = [&](long p, const i32* prev, i32* acc, i32* out) {
          keys(p, out);
          Pair(prev, out, acc, n, isMax);
        };
        auto emit = [&](long y, const i32* a, const i32* b) {
          float* out = reinterpret_cast<float*>(RowAt(dst, dstStep, r0 + y)) + x0;
          StreamPairToFloats(a, b ? b : a, out, n, isMax);
        };
        VerticalTile(rows, kh, n, sp, S, R, P, isMax, keys, prefix, emit);
        continue;
      }
      auto keys = [&](long p, i32* out) { KeysRow(read(p), out, nv, isMax); };
      auto prefix = [&](long p, const i32* prev, i32* acc, i32* out) {
        PrefixKeysRow(read(p), prev, acc, out, nv, isMax);
      };
      auto emit = [&](long y, const i32* a, const i32* b) {
        float* out = reinterpret_cast<float*>(RowAt(dst, dstStep, r0 + y)) + x0;
        if (kw == 1) {
          StreamPairToFloats(a, b ? b : a, out, n, isMax);
          return;
        }
        if (b) {
          Pair(a, b, A + lead, nv, isMax);
        } else {
          std::memcpy(A + lead, a, size_t(nv) * 4);
        }
        pad();
        RowExtremum(A, B, int(len), kw, isMax, out, nullptr);
      };
      VerticalTile(rows, kh, nv, sp, S, R, P, isMax, keys, prefix, emit);
    }
    // Streaming stores are weakly ordered: make them visible before the join.
    pel::StreamFence();
  });
}

void SeparableBorder(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi, int kw,
                     int kh, int ax, int ay, Ipp8u* buffer, bool isMax) {
  Separable(src, srcStep, dst, dstStep, roi, kw, kh, ax, ay, SlotBase(buffer),
            SeparableSlotKeys(roi.width, kw, kh), true, isMax);
}

// ---- Cell-by-cell path (any mask) with the replicated border ----

void CellsBorder(const float* src, int srcStep, float* dst, int dstStep, IppiSize roi,
                 const Ipp8u* mask, int kw, int kh, int ax, int ay, Ipp8u* buffer, bool isMax) {
  const int W = roi.width, H = roi.height;
  const int len = W + kw - 1;
  const long slotKeys = CellSlotKeys(W, kw);
  i32* base = SlotBase(buffer);
  const long cellCount = std::max<long>(1, std::count_if(mask, mask + long(kw) * kh,
                                                          [](Ipp8u c) { return c != 0; }));
  const pel::RangeSplit split = SlotSplit(H, W, cellCount);
  pel::ParallelFor(split.count, [&](long s) {
    i32* acc = base + s * slotKeys;
    i32* pad = acc + RoundUp(W, 16);
    long r0, r1;
    Piece(split, s, &r0, &r1);
    for (long y = r0; y < r1; ++y) {
      std::fill(acc, acc + W, isMax ? INT32_MIN : INT32_MAX);
      for (int j = 0; j < kh; ++j) {
        const Ipp8u* cells = mask + long(j) * kw;
        if (std::none_of(cells, cells + kw, [](Ipp8u c) { return c != 0; })) continue;
        const long sy = std::min<long>(std::max<long>(y + j - ay, 0), H - 1);
        KeysRow(reinterpret_cast<const float*>(RowAt(src, srcStep, sy)), pad + ax, W,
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
    const pel::RangeSplit split = SlotSplit(H, W, cells);
    pel::ParallelFor(split.count, [&](long s) {
      i32* acc = base + s * accKeys;
      long r0, r1;
      Piece(split, s, &r0, &r1);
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
              KeysRow(p + x0, tmp, n, isMax);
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

  // Separable, reading the surroundings instead of replicating.
  const long slotKeys = SeparableSlotKeys(W, kw, kh);
  const long bytes = kSlots * slotKeys * 4 + 64;
  if (bytes > INT32_MAX) return ippStsNoMemErr;
  Ipp8u* block = ippsMalloc_8u(int(bytes));
  if (!block) return ippStsNoMemErr;
  Separable(src, srcStep, dst, dstStep, roi, kw, kh, ax, ay, SlotBase(block), slotKeys, false,
            isMax);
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
