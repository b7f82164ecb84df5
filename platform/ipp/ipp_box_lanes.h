// The row loops of the box filter in double (the column sums, the first window sums,
// the scaling into the output row), compiled once per instruction-set level (included by
// ipp_box.cpp through base/lanes_each.h; it includes nothing itself). Plain IEEE
// operations in a fixed order, so every level gives the same bits.
namespace pel {
namespace PEL_LANES {
namespace {

// Column-sum loops (vectorised by the compiler for the level). Each also returns the OR
// over the values it read of Excess(value), whose top bit is set when a value lies
// beyond kBound (ipp_box.cpp), NaN and infinities included: the caller then leaves these
// sums for the careful ones. An AND, an add and an OR per value on loads already made,
// in instructions of every level.

// The bits of |f| (ordered as the magnitudes, infinity above every finite value, NaN
// above infinity) moved up so that those above kBoundBits (ipp_box.cpp) reach the top
// bit; the sum stays below 2^32.
PEL_LANE_INLINE std::uint32_t Excess(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return (b & 0x7fffffffu) + (0x7fffffffu - kBoundBits);
}

std::uint32_t AddRow(double* v, const float* row, long n) {
  std::uint32_t seen = 0;
  for (long x = 0; x < n; ++x) {
    v[x] = v[x] + double(row[x]);
    seen |= Excess(row[x]);
  }
  return seen;
}
std::uint32_t AddRowTimes(double* v, const float* row, long n, double k) {
  std::uint32_t seen = 0;
  for (long x = 0; x < n; ++x) {
    v[x] = v[x] + double(row[x]) * k;
    seen |= Excess(row[x]);
  }
  return seen;
}
// Only the entering row is looked at: the leaving one was when it entered.
std::uint32_t Slide(double* v, const float* in, const float* out, long n) {
  std::uint32_t seen = 0;
  for (long x = 0; x < n; ++x) {
    v[x] = v[x] + (double(in[x]) - double(out[x]));
    seen |= Excess(in[x]);
  }
  return seen;
}

// Eight rows r[0..7] (or four, r[0..3]) at once: one pass over v where eight would load
// and store it eight times.
std::uint32_t AddEightRows(double* v, const float* const* r, long n) {
  const float *a = r[0], *b = r[1], *c = r[2], *d = r[3], *e = r[4], *f = r[5], *g = r[6],
              *h = r[7];
  std::uint32_t seen = 0;
  for (long x = 0; x < n; ++x) {
    v[x] = v[x] + (((double(a[x]) + double(b[x])) + (double(c[x]) + double(d[x]))) +
                   ((double(e[x]) + double(f[x])) + (double(g[x]) + double(h[x]))));
    seen |= ((Excess(a[x]) | Excess(b[x])) | (Excess(c[x]) | Excess(d[x]))) |
            ((Excess(e[x]) | Excess(f[x])) | (Excess(g[x]) | Excess(h[x])));
  }
  return seen;
}
std::uint32_t AddFourRows(double* v, const float* const* r, long n) {
  const float *a = r[0], *b = r[1], *c = r[2], *d = r[3];
  std::uint32_t seen = 0;
  for (long x = 0; x < n; ++x) {
    v[x] = v[x] + ((double(a[x]) + double(b[x])) + (double(c[x]) + double(d[x])));
    seen |= (Excess(a[x]) | Excess(b[x])) | (Excess(c[x]) | Excess(d[x]));
  }
  return seen;
}

// out[x] = the window sum times the reciprocal of the area, rounded once to float. With
// `stream`, for planes too large for the caches, the row goes out with streaming stores:
// the same operations (double product, one rounding), so the same bits.
void Scale(float* out, const double* sums, long n, double inv, bool stream) {
  if (!stream) {
    for (long x = 0; x < n; ++x) out[x] = float(sums[x] * inv);
    return;
  }
  typedef typename Vec<kStreamLanes>::D D;
  typedef typename Vec<kStreamLanes>::F F;
  const D f = Splat<D>(inv);
  StreamStores(
      out, n, [sums, f](long x) { return __builtin_convertvector(Load<D>(sums + x) * f, F); },
      [sums, inv](long x) { return float(sums[x] * inv); });
}

// The sums of n doubles from each of K places, in one fixed order: two 8-lane
// accumulators per sum over the bulk, then one block of 8, the lanes pairwise, the tail.
// The K sums and the two accumulators of each are independent chains, so a window's
// first sum costs little even for wide masks. Fixed-size vectors: every level gives the
// same bits.
template <int K>
PEL_LANE_INLINE void SumsOf(const double* const* p, long n, double* out) {
  typedef typename Vec<8>::D D;
  D a[K], b[K];
  for (int k = 0; k < K; ++k) a[k] = b[k] = D{};
  long i = 0;
  for (; i + 16 <= n; i += 16)
    for (int k = 0; k < K; ++k) {
      a[k] = a[k] + Load<D>(p[k] + i);
      b[k] = b[k] + Load<D>(p[k] + i + 8);
    }
  for (int k = 0; k < K; ++k) a[k] = a[k] + b[k];
  if (i + 8 <= n) {
    for (int k = 0; k < K; ++k) a[k] = a[k] + Load<D>(p[k] + i);
    i += 8;
  }
  for (int k = 0; k < K; ++k) {
    const D v = a[k];
    double s = ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
    for (long j = i; j < n; ++j) s = s + p[k][j];
    out[k] = s;
  }
}

// The first window sum of each of `segs` (1 or 4) segments: the n column sums from
// starts[k] on.
void FirstSums(const double* const* starts, int segs, long n, double* out) {
  if (segs == 4)
    SumsOf<4>(starts, n, out);
  else
    SumsOf<1>(starts, n, out);
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
