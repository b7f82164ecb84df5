#include "platform/ipp/ipp_box.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "base/parallel.h"
#include "base/streaming.h"
#include "platform/ipp/ipp_rows.h"

namespace {

typedef std::int64_t i64;

// ---- The two kinds of running sum ----
// double: the common case, every value of the block within kBound. Tally, the careful
// sums, for blocks that hold any value beyond it: the sum of the values within the
// bound, the sum of those beyond it and the counts of NaN, +inf and -inf apart.
//
// A running sum keeps what a large value leaves behind when it leaves the window: the
// smaller values added while it was in lose their low bits (1e20 among 0.5s takes them
// all). Within the bound that is at most about 2^-37 per value, far below a float's
// resolution of 0..1 values; beyond it the values are summed apart, so that windows
// without one keep the sums of the others whole.

// The largest magnitude the double sums take (2^16, above 16-bit sample values), and its
// bits: the bits of |v| above these are larger values, infinity or NaN.
constexpr float kBound = 65536.0f;
constexpr std::uint32_t kBoundBits = 0x47800000u;
static_assert(kBound == 0x1p16f, "kBoundBits are the bits of kBound");

// What the column-sum loops report (the OR of Excess, ipp_box_lanes.h): a value beyond
// the bound was read.
inline bool Beyond(std::uint32_t seen) { return (seen >> 31) != 0; }
inline bool Beyond(float v) { return !(std::fabs(v) <= kBound); }

// An unevaluated sum hi + lo of two doubles, the values beyond the bound: two floats of
// very different sizes (3e38 and 1e20) are held exactly, so the one left in a window
// after the other leaves keeps its value. Error-free sums and products (Knuth's two-sum,
// a fused multiply-add for the product's error).
struct Wide {
  double hi, lo;
};
inline Wide TwoSum(double a, double b) {
  const double s = a + b, bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}
inline Wide operator+(Wide a, Wide b) {
  const Wide s = TwoSum(a.hi, b.hi);
  return TwoSum(s.hi, s.lo + (a.lo + b.lo));
}
inline Wide operator-(Wide a) { return {-a.hi, -a.lo}; }
inline Wide Times(Wide a, double k) {
  const double p = a.hi * k;
  return TwoSum(p, std::fma(a.hi, k, -p) + a.lo * k);
}

struct Tally {
  double s;  // the values within the bound
  Wide big;  // the values beyond it
  i64 nbig, nan, pos, neg;
};

inline Tally operator+(Tally a, Tally b) {
  return {a.s + b.s, a.big + b.big, a.nbig + b.nbig, a.nan + b.nan, a.pos + b.pos, a.neg + b.neg};
}

template <class A> A From(float v);
template <> inline double From<double>(float v) { return double(v); }
template <> inline Tally From<Tally>(float v) {
  if (!std::isfinite(v)) {
    if (std::isnan(v)) return {0.0, {0.0, 0.0}, 0, 1, 0, 0};
    return v > 0 ? Tally{0.0, {0.0, 0.0}, 0, 0, 1, 0} : Tally{0.0, {0.0, 0.0}, 0, 0, 0, 1};
  }
  if (Beyond(v)) return {0.0, {double(v), 0.0}, 1, 0, 0, 0};
  return {double(v), {0.0, 0.0}, 0, 0, 0, 0};
}

inline double Times(double a, i64 k) { return a * double(k); }
inline Tally Times(Tally a, i64 k) {
  return {a.s * double(k), Times(a.big, double(k)), a.nbig * k, a.nan * k, a.pos * k, a.neg * k};
}

// One step of a running sum: h, with `add` entering the window and `sub` leaving it.
inline double Step(double h, double add, double sub) { return h + (add - sub); }
inline Tally Step(const Tally& h, const Tally& add, const Tally& sub) {
  Tally t{h.s + (add.s - sub.s), (h.big + add.big) + -sub.big, h.nbig + add.nbig - sub.nbig,
          h.nan + add.nan - sub.nan, h.pos + add.pos - sub.pos, h.neg + add.neg - sub.neg};
  // No value beyond the bound left in the window: their sum starts again from 0.
  if (t.nbig == 0) t.big = {0.0, 0.0};
  return t;
}

inline float MeanOf(double s, double inv) { return float(s * inv); }
inline float MeanOf(const Tally& t, double inv) {
  if (t.nan > 0 || (t.pos > 0 && t.neg > 0)) return std::numeric_limits<float>::quiet_NaN();
  if (t.pos > 0) return std::numeric_limits<float>::infinity();
  if (t.neg > 0) return -std::numeric_limits<float>::infinity();
  if (t.nbig > 0) return float(((t.s + t.big.lo) + t.big.hi) * inv);
  return float(t.s * inv);
}

}  // namespace

#define PEL_LANES_FILE "platform/ipp/ipp_box_lanes.h"
#include "base/lanes_each.h"

namespace {

// Column-sum loops; the double forms are the level's (ipp_box_lanes.h), the Tally forms
// scalar.
PEL_LANES_DISPATCH(std::uint32_t, AddRow, (double* v, const float* row, long n), (v, row, n))
PEL_LANES_DISPATCH(std::uint32_t, AddRowTimes, (double* v, const float* row, long n, double k),
                   (v, row, n, k))
PEL_LANES_DISPATCH(std::uint32_t, Slide, (double* v, const float* in, const float* out, long n),
                   (v, in, out, n))
PEL_LANES_DISPATCH(std::uint32_t, AddEightRows, (double* v, const float* const* r, long n),
                   (v, r, n))
PEL_LANES_DISPATCH(std::uint32_t, AddFourRows, (double* v, const float* const* r, long n),
                   (v, r, n))
PEL_LANES_DISPATCH(void, Scale, (float* out, const double* sums, long n, double inv, bool stream),
                   (out, sums, n, inv, stream))
PEL_LANES_DISPATCH(void, FirstSums, (const double* const* starts, int segs, long n, double* out),
                   (starts, segs, n, out))

// The careful sums take every value: nothing to report (0).
std::uint32_t AddRow(Tally* v, const float* row, long n) {
  for (long x = 0; x < n; ++x) v[x] = v[x] + From<Tally>(row[x]);
  return 0;
}
std::uint32_t AddRowTimes(Tally* v, const float* row, long n, i64 k) {
  for (long x = 0; x < n; ++x) v[x] = v[x] + Times(From<Tally>(row[x]), k);
  return 0;
}
std::uint32_t Slide(Tally* v, const float* in, const float* out, long n) {
  for (long x = 0; x < n; ++x) v[x] = Step(v[x], From<Tally>(in[x]), From<Tally>(out[x]));
  return 0;
}
inline std::uint32_t AddRowTimes(double* v, const float* row, long n, i64 k) {
  return AddRowTimes(v, row, n, double(k));
}

// ---- Border positions ----

// The index in [0, n) that position i reads under the replicated or mirrored border.
inline i64 Fold(i64 i, i64 n, int border) {
  if (i >= 0 && i < n) return i;
  if (border == ippBorderRepl) return i < 0 ? 0 : n - 1;
  if (n == 1) return 0;
  const i64 p = 2 * (n - 1);
  i64 m = i % p;
  if (m < 0) m += p;
  return m < n ? m : p - m;
}

// How often each index of [0, n) is read by the window [start, start + len) under the
// replicated, mirrored or constant border (cnt[0 .. n - 1]); returns the count of
// positions that read the constant. For windows much longer than the side: the window's
// sum is then formed from at most n terms.
i64 Weights(i64 start, i64 len, i64 n, int border, i64* cnt) {
  std::fill(cnt, cnt + n, i64(0));
  const i64 end = start + len;
  const i64 lo = std::max<i64>(start, 0), hi = std::min<i64>(end, n);
  if (border == ippBorderConst || border == ippBorderRepl) {
    for (i64 i = lo; i < hi; ++i) cnt[i] = 1;
    const i64 inside = std::max<i64>(0, hi - lo);
    if (border == ippBorderConst) return len - inside;
    cnt[0] += std::max<i64>(0, std::min<i64>(end, 0) - start);
    cnt[n - 1] += std::max<i64>(0, end - std::max<i64>(start, n));
    return 0;
  }
  if (n == 1) {
    cnt[0] = len;
    return 0;
  }
  const i64 p = 2 * (n - 1);
  const i64 q = len / p;
  for (i64 j = 0; j < n; ++j) cnt[j] = (j == 0 || j == n - 1) ? q : 2 * q;
  for (i64 i = start + q * p; i < end; ++i) ++cnt[Fold(i, n, border)];
  return 0;
}

// ---- One call's geometry ----

struct Geometry {
  const float* src;
  std::ptrdiff_t sStride;  // floats
  float* dst;
  std::ptrdiff_t dStride;
  i64 w, h;
  i64 left, right, top, bottom;  // reach of the window from its anchor
  int border;
  float c;
  double inv;  // 1 / area
  i64 col0, ncols;  // the columns whose sums are kept: [col0, col0 + ncols)
  bool rowWeights, colWeights;  // windows much longer than the side: sums from weights
  bool stream;  // rows written with streaming stores
  bool careful;  // the constant border is beyond the bound: every block takes the careful sums
};

// Work area of one slot inside the caller's buffer.
struct SlotLayout {
  i64 constRow, colCnt, rowCnt, total;  // byte offsets, total bytes
};

i64 Up64(i64 n) { return (n + 63) / 64 * 64; }

SlotLayout Layout(i64 w, i64 h) {
  SlotLayout l;
  l.constRow = 0;
  l.colCnt = l.constRow + Up64(4 * w);
  l.rowCnt = l.colCnt + Up64(8 * w);
  l.total = l.rowCnt + Up64(8 * h);
  return l;
}

// Slots the buffer holds: one per processor, no more than rows (the processor count
// does not change between the size query and the filter).
i64 SlotCount(IppiSize roi) {
  return std::min<i64>(pel::WorkAreaCount(), roi.height);
}

// The first row of each block of rows, and h at the end. A block starts its column sums
// afresh (one pass over the mask's rows), so blocks are two mask heights long or more
// (up to three while that still leaves some 32 tasks of the `spans` per block row).
// On taller regions they shorten towards the bottom, to a quarter of the rows left but
// no less than half a mask height, so that the last tasks, taken when the other threads
// run out of work, are short. Fixed by the height, the mask and the spans.
std::vector<i64> BlockStarts(i64 h, i64 maskHeight, i64 spans) {
  const i64 usual = std::max<i64>(64, 2 * maskHeight);
  const i64 longest = std::max(usual, std::min(3 * maskHeight, h * spans / 32));
  const i64 shortest = std::max<i64>(64, maskHeight / 2);
  std::vector<i64> starts{0};
  if (h < 6 * longest) {
    // A few blocks of equal height.
    const i64 n = (h + usual - 1) / usual;
    for (i64 b = 1; b <= n; ++b) starts.push_back(h * b / n);
    return starts;
  }
  for (i64 y = 0; y < h;) {
    const i64 left = h - y;
    i64 rows = std::clamp<i64>(left / 4, shortest, longest);
    if (left < 2 * shortest) rows = left >= shortest + shortest / 2 ? left / 2 : left;
    y += rows;
    starts.push_back(y);
  }
  return starts;
}

struct Slot {
  float* constRow;
  i64* colCnt;
  i64* rowCnt;
};


// Output columns [xa, xb) of one row from the column sums c[i] of every column i in
// [xa - l, xb + rr) (those outside the region already filled by the border rule), with
// d as the row of running sums. The span is cut into up to four segments at places
// fixed by the width and mask; each starts with a direct sum of its first window and
// slides from there, the four running sums advancing together so that their additions
// overlap instead of waiting on one another.
void FastSpan(const double* c, double* d, float* out, i64 xa, i64 xb, i64 l, i64 rr, double inv,
              bool stream) {
  const i64 n = xb - xa, mw = l + rr + 1;
  const int segs = n >= 1024 ? 4 : 1;
  i64 xs[5];
  for (int k = 0; k <= segs; ++k) xs[k] = xa + n * k / segs;
  {
    const double* starts[4];
    double first[4];
    for (int k = 0; k < segs; ++k) starts[k] = c + xs[k] - l;
    FirstSums(starts, segs, mw, first);
    for (int k = 0; k < segs; ++k) d[xs[k]] = first[k];
  }
  // Each step adds the column entering the window and takes away the one leaving it.
  const double* add = c + rr;
  const double* sub = c - l - 1;
  if (segs == 4) {
    i64 m = xs[1] - xs[0];
    for (int k = 1; k < 4; ++k) m = std::min(m, xs[k + 1] - xs[k]);
    const i64 x0 = xs[0], x1 = xs[1], x2 = xs[2], x3 = xs[3];
    double h0 = d[x0], h1 = d[x1], h2 = d[x2], h3 = d[x3];
    for (i64 i = 1; i < m; ++i) {
      h0 = h0 + (add[x0 + i] - sub[x0 + i]);
      d[x0 + i] = h0;
      h1 = h1 + (add[x1 + i] - sub[x1 + i]);
      d[x1 + i] = h1;
      h2 = h2 + (add[x2 + i] - sub[x2 + i]);
      d[x2 + i] = h2;
      h3 = h3 + (add[x3 + i] - sub[x3 + i]);
      d[x3 + i] = h3;
    }
    for (int k = 0; k < 4; ++k)
      for (i64 x = xs[k] + m; x < xs[k + 1]; ++x) d[x] = d[x - 1] + (add[x] - sub[x]);
  } else {
    for (i64 x = xa + 1; x < xb; ++x) d[x] = d[x - 1] + (add[x] - sub[x]);
  }
  Scale(out + xa, d + xa, n, inv, stream);
}

// The sums of the columns [from, to), all outside the region [0, w), from the sums of
// the columns inside; the constant and replicated borders as one fill each.
void FillOutside(double* c, i64 from, i64 to, i64 w, int border, double constCol) {
  if (from >= to) return;
  if (border == ippBorderConst)
    std::fill(c + from, c + to, constCol);
  else if (border == ippBorderRepl)
    std::fill(c + from, c + to, c[from < 0 ? 0 : w - 1]);
  else
    for (i64 i = from; i < to; ++i) c[i] = c[Fold(i, w, border)];
}

// Row i of the source as the column pass reads it, at column 0.
const float* RowAt0(const Geometry& g, i64 i, const float* constRow) {
  if (g.border == ippBorderInMem || (i >= 0 && i < g.h)) return g.src + i * g.sStride;
  if (g.border == ippBorderConst) return constRow;
  return g.src + Fold(i, g.h, g.border) * g.sStride;
}

// Output rows [y0, y1), columns [xa, xb): column sums in double for the columns the
// span's windows reach, started afresh at y0. `store` has room for xb - xa + l + rr
// sums. False, as soon as a value is read, when the block holds one beyond the bound
// (NaN and infinities included): rows already written are then written again by the
// careful sums.
bool FastTask(const Geometry& g, i64 y0, i64 y1, i64 xa, i64 xb, double* store, double* d,
              const Slot& s) {
  const bool inMem = g.border == ippBorderInMem;
  const i64 mh = g.top + g.bottom + 1;
  // Columns whose sums come from source rows; for the other borders the columns outside
  // the region are filled from these (the spans are wide enough to hold what they need).
  const i64 ka = inMem ? xa - g.left : std::max<i64>(0, xa - g.left);
  const i64 kb = inMem ? xb + g.right : std::min<i64>(g.w, xb + g.right);
  const i64 nk = kb - ka;
  double* c = store + (g.left - xa);  // c[i]: the sum of column i
  double* v = c + ka;
  std::fill(v, v + nk, 0.0);
  std::uint32_t seen = 0;
  if (g.rowWeights) {
    const i64 outside = Weights(y0 - g.top, mh, g.h, g.border, s.rowCnt);
    for (i64 j = 0; j < g.h; ++j)
      if (s.rowCnt[j] != 0)
        seen |= AddRowTimes(v, g.src + j * g.sStride + ka, nk, s.rowCnt[j]);
    if (outside != 0) seen |= AddRowTimes(v, s.constRow + ka, nk, outside);
  } else {
    const float* rows[8];
    i64 i = y0 - g.top;
    for (; i + 7 <= y0 + g.bottom; i += 8) {
      for (int k = 0; k < 8; ++k) rows[k] = RowAt0(g, i + k, s.constRow) + ka;
      seen |= AddEightRows(v, rows, nk);
    }
    if (i + 3 <= y0 + g.bottom) {
      for (int k = 0; k < 4; ++k) rows[k] = RowAt0(g, i + k, s.constRow) + ka;
      seen |= AddFourRows(v, rows, nk);
      i += 4;
    }
    for (; i <= y0 + g.bottom; ++i) seen |= AddRow(v, RowAt0(g, i, s.constRow) + ka, nk);
  }
  if (Beyond(seen)) return false;
  const double constCol = double(g.c) * double(mh);
  for (i64 y = y0; y < y1; ++y) {
    if (y > y0 &&
        Beyond(Slide(v, RowAt0(g, y + g.bottom, s.constRow) + ka,
                     RowAt0(g, y - g.top - 1, s.constRow) + ka, nk)))
      return false;
    if (!inMem) {
      FillOutside(c, xa - g.left, ka, g.w, g.border, constCol);
      FillOutside(c, kb, xb + g.right, g.w, g.border, constCol);
    }
    FastSpan(c, d, g.dst + y * g.dStride, xa, xb, g.left, g.right, g.inv, g.stream);
  }
  return true;
}

// Output rows [y0, y1) from column sums started afresh at y0. With double sums, returns
// false as FastTask does, when the block holds a value beyond the bound.
// The general form, for windows much wider than the region and for the careful sums
// (A = Tally): whole rows from the sums of the region's columns, positions outside the
// region read through the border rule. Only columns [xa, xb) are written: when they are
// not the whole row, each row is formed in `row` first.
template <class A>
bool RunBlock(const Geometry& g, i64 y0, i64 y1, i64 xa, i64 xb, A* v, float* row, const Slot& s) {
  const i64 n = g.ncols;
  const i64 mh = g.top + g.bottom + 1;
  std::fill(v, v + n, A{});
  std::uint32_t seen = 0;
  if (g.rowWeights) {
    const i64 outside = Weights(y0 - g.top, mh, g.h, g.border, s.rowCnt);
    for (i64 j = 0; j < g.h; ++j)
      if (s.rowCnt[j] != 0) seen |= AddRowTimes(v, g.src + j * g.sStride, n, s.rowCnt[j]);
    if (outside != 0) seen |= AddRowTimes(v, s.constRow, n, outside);
  } else {
    for (i64 i = y0 - g.top; i <= y0 + g.bottom; ++i)
      seen |= AddRow(v, RowAt0(g, i, s.constRow) + g.col0, n);
  }
  if (Beyond(seen)) return false;

  const bool inMem = g.border == ippBorderInMem;
  // The column sum of a column outside the region under the constant border.
  const A constCol = Times(From<A>(g.c), mh);
  auto ext = [&](i64 i) -> A {
    if (inMem) return v[i - g.col0];
    if (i >= 0 && i < g.w) return v[i];
    if (g.border == ippBorderConst) return constCol;
    return v[Fold(i, g.w, g.border)];
  };
  const i64 mw = g.left + g.right + 1;
  // Columns x whose window lies inside the kept sums: x - 1 - left >= col0 and
  // x + right < col0 + ncols.
  const i64 inA = std::max<i64>(1, g.col0 + 1 + g.left);
  const i64 inB = std::min<i64>(g.w, g.col0 + n - g.right);

  for (i64 y = y0; y < y1; ++y) {
    if (y > y0 &&
        Beyond(Slide(v, RowAt0(g, y + g.bottom, s.constRow) + g.col0,
                     RowAt0(g, y - g.top - 1, s.constRow) + g.col0, n)))
      return false;
    float* const dstRow = g.dst + y * g.dStride;
    float* out = (xa == 0 && xb == g.w) ? dstRow : row;
    A h{};
    if (g.colWeights) {
      const i64 outside = Weights(-g.left, mw, g.w, g.border, s.colCnt);
      for (i64 j = 0; j < g.w; ++j)
        if (s.colCnt[j] != 0) h = h + Times(v[j], s.colCnt[j]);
      if (outside != 0) h = h + Times(constCol, outside);
    } else {
      for (i64 i = -g.left; i <= g.right; ++i) h = h + ext(i);
    }
    out[0] = MeanOf(h, g.inv);
    i64 x = 1;
    for (; x < std::min(inA, g.w); ++x) {
      h = Step(h, ext(x + g.right), ext(x - 1 - g.left));
      out[x] = MeanOf(h, g.inv);
    }
    const A* add = v + (g.right - g.col0);
    const A* sub = v + (-1 - g.left - g.col0);
    for (; x < inB; ++x) {
      h = Step(h, add[x], sub[x]);
      out[x] = MeanOf(h, g.inv);
    }
    for (; x < g.w; ++x) {
      h = Step(h, ext(x + g.right), ext(x - 1 - g.left));
      out[x] = MeanOf(h, g.inv);
    }
    if (out != dstRow) std::memcpy(dstRow + xa, out + xa, sizeof(float) * std::size_t(xb - xa));
  }
  return true;
}

// Bytes of the primitives' allocator, released on every path.
struct Block {
  void* p = nullptr;
  ~Block() { ippsFree(p); }
};

// Every output row of g. The work is cut into tasks of a block of rows by a span of
// columns (up to four spans, for rows wide enough against the mask), fixed by the
// region and the mask alone; threads take them in turn.
IppStatus Run(const Geometry& g, Ipp8u* buffer) {
  const IppiSize roi{int(g.w), int(g.h)};
  const SlotLayout lay = Layout(g.w, g.h);
  const i64 mh = g.top + g.bottom + 1, mw = g.left + g.right + 1;
  const i64 spans = !g.colWeights && g.w >= 4 * std::max<i64>(1024, 2 * mw) ? 4 : 1;
  const std::vector<i64> starts = BlockStarts(g.h, mh, spans);
  const i64 blocks = i64(starts.size()) - 1;
  const i64 tasks = blocks * spans;
  i64 slots = std::min<i64>({SlotCount(roi), pel::ParallelWorkers(), tasks});
  // Work too small for threads stays on the calling thread (the split rule: a row reads
  // and writes its width).
  if (pel::SplitRange(g.h, 2 * g.w).count <= 1) slots = 1;
  std::atomic<bool> noMem{false};

  // Each slot takes the next task left: which slot runs a task never changes its pixels,
  // and a slot slowed by other work holds up no more than its own task.
  pel::ParallelWorkAreas(slots, tasks, [&](long si, auto& next) {
    Ipp8u* area = buffer + si * lay.total;
    Slot s;
    s.constRow = reinterpret_cast<float*>(area + lay.constRow);
    s.colCnt = reinterpret_cast<i64*>(area + lay.colCnt);
    s.rowCnt = reinterpret_cast<i64*>(area + lay.rowCnt);
    std::fill(s.constRow, s.constRow + g.w, g.c);
    // Column sums (with room for the columns the windows reach beyond a span), the row
    // of running sums and a row for the general form.
    Block sums, careful;
    const i64 kept = g.colWeights ? g.w : g.w + g.left + g.right;
    const i64 bytes = 8 * (kept + g.w) + 4 * g.w;
    sums.p = bytes <= INT_MAX ? ippsMalloc_8u(int(bytes)) : nullptr;
    if (!sums.p) {
      noMem = true;
      return;
    }
    double* store = static_cast<double*>(sums.p);
    double* d = store + kept;
    float* row = reinterpret_cast<float*>(d + g.w);
    for (i64 t; (t = next()) >= 0;) {
      const i64 b = t / spans, q = t % spans;
      const i64 y0 = starts[std::size_t(b)], y1 = starts[std::size_t(b) + 1];
      const i64 xa = g.w * q / spans, xb = g.w * (q + 1) / spans;
      if (!g.careful) {
        if (g.colWeights ? RunBlock(g, y0, y1, xa, xb, store, row, s)
                         : FastTask(g, y0, y1, xa, xb, store, d, s))
          continue;
      }
      // The block holds a value beyond the bound: again, with the careful sums.
      if (!careful.p) {
        const i64 n = i64(sizeof(Tally)) * g.ncols;
        careful.p = n <= INT_MAX ? ippsMalloc_8u(int(n)) : nullptr;
        if (!careful.p) {
          noMem = true;
          return;
        }
      }
      RunBlock(g, y0, y1, xa, xb, static_cast<Tally*>(careful.p), row, s);
    }
    // Streaming stores are weakly ordered: make them visible before the join.
    if (g.stream) pel::StreamFence();
  });
  return noMem ? ippStsNoMemErr : ippStsNoErr;
}

}  // namespace

IppStatus ippiFilterBoxBorderGetBufferSize(IppiSize roiSize, IppiSize maskSize,
                                           IppDataType dataType, int numChannels,
                                           int* pBufferSize) {
  if (!pBufferSize) return ippStsNullPtrErr;
  if (roiSize.width < 1 || roiSize.height < 1) return ippStsSizeErr;
  if (maskSize.width < 1 || maskSize.height < 1) return ippStsMaskSizeErr;
  if (dataType != ipp32f) return ippStsDataTypeErr;
  if (numChannels != 1) return ippStsNumChannelsErr;
  const i64 bytes = SlotCount(roiSize) * Layout(roiSize.width, roiSize.height).total;
  if (bytes > INT_MAX) return ippStsSizeErr;
  *pBufferSize = int(bytes);
  return ippStsNoErr;
}

IppStatus ippiFilterBoxBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst,
                                      int dstStep, IppiSize roiSize, IppiSize maskSize,
                                      IppiBorderType border, const Ipp32f* pBorderValue,
                                      Ipp8u* pBuffer) {
  if (!pSrc || !pDst || !pBuffer) return ippStsNullPtrErr;
  if (border == ippBorderConst && !pBorderValue) return ippStsNullPtrErr;
  if (roiSize.width < 1 || roiSize.height < 1) return ippStsSizeErr;
  if (maskSize.width < 1 || maskSize.height < 1) return ippStsMaskSizeErr;
  if (srcStep % 4 != 0 || dstStep % 4 != 0 || srcStep / 4 < roiSize.width ||
      dstStep / 4 < roiSize.width)
    return ippStsStepErr;
  if (border != ippBorderConst && border != ippBorderRepl && border != ippBorderMirror &&
      border != ippBorderInMem)
    return ippStsBorderErr;

  Geometry g;
  g.src = pSrc;
  g.sStride = srcStep / 4;
  g.dst = pDst;
  g.dStride = dstStep / 4;
  g.w = roiSize.width;
  g.h = roiSize.height;
  g.left = (maskSize.width - 1) / 2;
  g.right = maskSize.width - 1 - g.left;
  g.top = (maskSize.height - 1) / 2;
  g.bottom = maskSize.height - 1 - g.top;
  g.border = border;
  g.c = border == ippBorderConst ? *pBorderValue : 0.0f;
  g.careful = Beyond(g.c);
  g.inv = 1.0 / (double(maskSize.width) * double(maskSize.height));
  const bool inMem = border == ippBorderInMem;
  g.col0 = inMem ? -g.left : 0;
  g.ncols = inMem ? g.w + g.left + g.right : g.w;
  g.rowWeights = !inMem && maskSize.height > 2 * g.h;
  g.colWeights = !inMem && maskSize.width > 2 * g.w;
  g.stream = g.w * g.h >= pel::kStreamPixels;

  // The rows and columns the filter reads: the region, and for the in-memory border
  // its surroundings. A destination that shares any of that memory gets a copy first.
  const i64 readTop = inMem ? g.top : 0, readBottom = inMem ? g.bottom : 0;
  const i64 readRows = g.h + readTop + readBottom;
  const auto s = reinterpret_cast<std::uintptr_t>(pSrc);
  const auto d = reinterpret_cast<std::uintptr_t>(pDst);
  const std::uintptr_t sLo = s - std::uintptr_t(readTop * srcStep + 4 * (g.col0 < 0 ? -g.col0 : 0));
  const std::uintptr_t sHi = s + std::uintptr_t((g.h + readBottom) * srcStep + 4 * (g.ncols - g.w));
  const std::uintptr_t dHi = d + std::uintptr_t(g.h * dstStep);
  if (!(sLo < dHi && d < sHi)) return Run(g, pBuffer);

  if (g.ncols > INT_MAX || readRows > INT_MAX) return ippStsNoMemErr;
  int copyStep = 0;
  Ipp32f* copy = ippiMalloc_32f_C1(int(g.ncols), int(readRows), &copyStep);
  if (!copy) return ippStsNoMemErr;
  const float* from = pSrc - readTop * g.sStride + g.col0;
  pel::detail::ForEachRow(readRows, readRows * g.ncols, [&](long y) {
    std::memcpy(pel::detail::RowAt(copy, copyStep, y), from + y * g.sStride,
                sizeof(float) * std::size_t(g.ncols));
  });
  g.src = pel::detail::RowAt(copy, copyStep, readTop) - g.col0;
  g.sStride = copyStep / 4;
  const IppStatus st = Run(g, pBuffer);
  ippiFree(copy);
  return st;
}
