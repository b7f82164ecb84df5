// The row kernels of the Gaussian filter (the sums of either pass, the horizontal pass
// over a span), compiled once per instruction-set level (included by ipp_gauss.cpp
// through base/lanes_each.h; it includes nothing itself).
//
// One pass over a row, for either direction: rows[r] is the centre, rows[r - j] and
// rows[r + j] the pixels j before and after it along the pass. Each output is
//   t[0] * c + t[1] * (lo1 + hi1) + t[2] * (lo2 + hi2) + ...   summed left to right,
// the same order in every block of vectors and in the scalar loop (rows narrower than a
// vector), so every path, lane count and level gives the same bits (contraction is off).
// dst is none of the rows.
//
// Vertical pass: the rows of a window (GaussRowTable). The horizontal pass uses the same
// kernel with rows[i] = row + i - r, a row shifted by one pixel per tap (read in place,
// or a padded copy).
//
// The vectors are the widest the level runs (kWideLanes: 16 lanes with AVX-512, 8 below;
// wider ones would be split through memory there).
namespace pel {
namespace PEL_LANES {
namespace {

// rows[i] of the horizontal pass when every tap lies in the row.
struct ShiftedRow {
  const float* c;
  int r;
  PEL_LANE_INLINE const float* operator[](int i) const { return c + (i - r); }
};

// Outputs x .. x + N L - 1 (N vectors of L lanes).
template <class V, int N, class Rows>
PEL_LANE_INLINE void SumBlock(const Rows& rows, const float* t, int r, float* dst, int x) {
  constexpr int L = LanesOf<V>();
  const float* c = rows[r] + x;
  const V t0 = Splat<V>(t[0]);
  V a[N];
  for (int i = 0; i < N; ++i) a[i] = t0 * Load<V>(c + i * L);
  for (int j = 1; j <= r; ++j) {
    const V tj = Splat<V>(t[j]);
    const float* lo = rows[r - j] + x;
    const float* hi = rows[r + j] + x;
    for (int i = 0; i < N; ++i) a[i] = a[i] + tj * (Load<V>(lo + i * L) + Load<V>(hi + i * L));
  }
  for (int i = 0; i < N; ++i) Store(dst + x + i * L, a[i]);
}

// A row: blocks of 4 vectors, then of one, the last one ending at the row's end
// (computing some pixels again, to the same bits).
template <class V, class Rows>
PEL_LANE_INLINE void SumRow(const Rows& rows, const float* t, int r, float* dst, int w) {
  constexpr int L = LanesOf<V>();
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

// One output row of either pass (pel::detail::GaussianSum).
void RowSum(const pel::detail::GaussRowTable& rows, const float* t, int r, float* dst, int w) {
  SumRow<typename Vec<kWideLanes>::F>(rows, t, r, dst, w);
}

// The horizontal pass where every tap lies in the row, so the pixel j before and after
// x are c[x - j] and c[x + j]: the sum of RowSum, in its order, without a table.
void RowSumInPlace(const float* c, const float* t, int r, float* dst, int w) {
  SumRow<typename Vec<kWideLanes>::F>(ShiftedRow{c, r}, t, r, dst, w);
}

// Two consecutive output rows of the vertical pass at once, each summed exactly as
// RowSum sums it: rows[0 .. 2r + 1] are rows y - r .. y + 1 + r, dst0 receives
// row y and dst1 row y + 1. Row y + j (needed by y at step j) was loaded at step j - 1
// for y + 1, and row y + 1 - j (needed by y + 1) at step j - 1 for y, so each step
// loads two rows for two outputs instead of four. Outputs x .. x + N L - 1.
template <class V, int N>
PEL_LANE_INLINE void PairBlock(const pel::detail::GaussRowTable& rows, const float* t, int r,
                               float* dst0, float* dst1, int x) {
  constexpr int L = LanesOf<V>();
  const float* c0 = rows[r] + x;
  const float* c1 = rows[r + 1] + x;
  const V t0 = Splat<V>(t[0]);
  V pl[N], ph[N], a[N], b[N];  // pl: row y + 1 - j, for output y + 1; ph: row y + j, for y
  for (int i = 0; i < N; ++i) {
    pl[i] = Load<V>(c0 + i * L);
    ph[i] = Load<V>(c1 + i * L);
    a[i] = t0 * pl[i];
    b[i] = t0 * ph[i];
  }
  for (int j = 1; j <= r; ++j) {
    const V tj = Splat<V>(t[j]);
    const float* lo = rows[r - j] + x;
    const float* hi = rows[r + 1 + j] + x;
    for (int i = 0; i < N; ++i) {
      const V l = Load<V>(lo + i * L), h = Load<V>(hi + i * L);
      a[i] = a[i] + tj * (l + ph[i]);
      b[i] = b[i] + tj * (pl[i] + h);
      pl[i] = l;
      ph[i] = h;
    }
  }
  for (int i = 0; i < N; ++i) {
    Store(dst0 + x + i * L, a[i]);
    Store(dst1 + x + i * L, b[i]);
  }
}

// Blocks of 4 vectors with AVX-512's 32 registers (2 below, with 16), then of 2, then of
// one, the last one ending at the row's end (computing some pixels again, to the same
// bits); single pixels in rows narrower than a vector.
template <class V>
PEL_LANE_INLINE void PairRow(const pel::detail::GaussRowTable& rows, const float* t, int r,
                             float* dst0, float* dst1, int w) {
  constexpr int L = LanesOf<V>();
  constexpr int N = L == 16 ? 4 : 2;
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

// Two output rows of the vertical pass (pel::detail::GaussianSumPair).
void RowSumPair(const pel::detail::GaussRowTable& rows, const float* t, int r, float* dst0,
                     float* dst1, int w) {
  PairRow<typename Vec<kWideLanes>::F>(rows, t, r, dst0, dst1, w);
}

// The horizontal pass over u0 .. u1 - 1 through a padded copy of the columns it reads:
// e = min(r, w) pixels beyond each end (a tap j > e, then e = w, reaches only past an
// edge of the row and reads a run of edge values, which the first and the last u1 - u0
// floats of the pad then are).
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
    RowSumInPlace(pad + r, t, r, out, n);
    return;
  }
  for (int m = 0; m <= 2 * e; ++m) ptrs[m] = pad + m;
  RowSum(pel::detail::GaussRowTable{ptrs, r - e, r + e, pad, pad + 2 * e}, t, r, out, n);
}

// The horizontal pass with the replicated border over a span (pel::detail::GaussianRowSpan).
void RowSpan(const float* row, int origin, int w, int u0, int u1, const float* t, int r,
                     float* pad, const float** ptrs, float* out) {
  // The pixels whose taps all lie in the row, [lo, hi), are read in place; those near
  // an edge through a padded copy, at least 16 of them (one vector block) when the span
  // has them.
  const int lo = u0 < r ? std::min(u1, std::max(r, u0 + 16)) : u0;
  const int hi = u1 > w - r ? std::max(lo, std::min(w - r, u1 - 16)) : u1;
  if (lo > u0) PaddedRowSpan(row, origin, w, u0, lo, t, r, pad, ptrs, out);
  if (hi > lo) RowSumInPlace(row + (lo - origin), t, r, out + (lo - u0), hi - lo);
  if (u1 > hi) PaddedRowSpan(row, origin, w, hi, u1, t, r, pad, ptrs, out + (hi - u0));
}

// The output rows y (and y + 1 when two) of the vertical pass from the window, each
// into its destination row; with `stream`, summed into res0 / res1 first and copied out
// with streaming stores.
void VerticalRows(const pel::detail::GaussRowTable& window, const float* t, int r, int count,
                  float* out0, float* out1, float* res0, float* res1, int w, bool stream) {
  float* d0 = stream ? res0 : out0;
  float* d1 = stream ? res1 : out1;
  if (count == 2)
    RowSumPair(window, t, r, d0, d1, w);
  else
    RowSum(window, t, r, d0, w);
  if (stream) {
    StreamRow(out0, res0, w);
    if (count == 2) StreamRow(out1, res1, w);
  }
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
