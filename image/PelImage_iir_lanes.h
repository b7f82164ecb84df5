// The line filters of the recursive Gaussian (one line through the recursive-filter
// primitives, and groups of lines side by side in vector lanes), compiled once per
// instruction-set level (included by PelImage_iir.cpp through base/lanes_each.h; it
// includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

using pel::detail::Coefficients;

// The delay line of the causal pass for a line starting at x0, and the three outputs
// of the anti-causal pass at the end of a line (Y0 at the last sample, Y1, Y2 beyond
// it) from the last three causal outputs u1 (last), u2, u3 and the last input xl.
// Templates, for one line in double and for groups of lines in vector lanes: the
// groups run the very same operations as the line.
template <class T>
PEL_LANE_INLINE void CausalStart(T x0, const Coefficients& c, T d[3]) {
  const T y0 = x0 / c.D;
  d[0] = c.S * y0;
  d[1] = (c.a2 + c.a3) * y0;
  d[2] = c.a3 * y0;
}

template <class T>
PEL_LANE_INLINE void AntiCausalStart(T u1, T u2, T u3, T xl, const Coefficients& c, T Y[3], T d[3]) {
  const T up = xl / c.D;
  const T vp = up / c.D;
  const T e0 = u1 - up, e1 = u2 - up, e2 = u3 - up;
  const double BB = c.B * c.B;
  for (int i = 0; i < 3; ++i) {
    const T w = ((c.M[i][0] * e0 + c.M[i][1] * e1) + c.M[i][2] * e2) + vp;
    Y[i] = BB * w;
  }
  d[0] = (c.a1 * Y[0] + c.a2 * Y[1]) + c.a3 * Y[2];
  d[1] = c.a2 * Y[0] + c.a3 * Y[1];
  d[2] = c.a3 * Y[0];
}

// One line through the primitives (pel::detail::FilterLine).
void FilterLine(float* x, int n, IppsIIRState64f_32f* right, IppsIIRState64f_32f* left,
                const Coefficients& c) {
  if (n < 1) return;
  if (n < 3) {
    float ext[3] = {x[0], x[n - 1], x[n - 1]};
    (FilterLine)(ext, 3, right, left, c);  // this level's (no lookup of the shared detail one)
    for (int i = 0; i < n; ++i) x[i] = ext[i];
    return;
  }
  double d[3];
  CausalStart(double(x[0]), c, d);
  ippsIIRSetDlyLine64f_32f(right, d);
  const double xl = x[n - 1];
  ippsIIR64f_32f_I(x, n, right);
  ippsFlip_32f_I(x, n);
  double Y[3];
  AntiCausalStart(double(x[0]), double(x[1]), double(x[2]), xl, c, Y, d);
  ippsIIRSetDlyLine64f_32f(left, d);
  x[0] = float(Y[0]);
  ippsIIR64f_32f_I(x + 1, n - 1, left);
  ippsFlip_32f_I(x, n);
}

typedef Vec<4>::D D4;

// One sample of four lines whose samples lie `across` floats apart (adjacent columns:
// one load), widened to double.
template <bool kAdjacent>
PEL_LANE_INLINE D4 LoadSamples(const float* p, std::ptrdiff_t across) {
  const F4 f = kAdjacent ? Load<F4>(p) : F4{p[0], p[across], p[2 * across], p[3 * across]};
  return __builtin_convertvector(f, D4);
}

template <bool kAdjacent>
PEL_LANE_INLINE void StoreSamples(float* p, std::ptrdiff_t across, D4 v) {
  const F4 f = __builtin_convertvector(v, F4);
  if (kAdjacent) {
    Store(p, f);
  } else {
    p[0] = f[0];
    p[across] = f[1];
    p[2 * across] = f[2];
    p[3 * across] = f[3];
  }
}

// One step of the primitive's feedback-only recursion (transposed direct form), taps t.
PEL_LANE_INLINE D4 Step(D4 x, D4& d0, D4& d1, D4& d2, const double* t) {
  const D4 y = t[0] * x + d0;
  d0 = d1 - t[5] * y;
  d1 = d2 - t[6] * y;
  d2 = -(t[7] * y);
  return y;
}

// Transposes four vectors of four (rows of samples <-> samples of rows); its own inverse.
PEL_LANE_INLINE void Transpose4(F4& r0, F4& r1, F4& r2, F4& r3) {
  const F4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
  const F4 t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
  const F4 t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
  const F4 t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
  r0 = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
  r1 = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
  r2 = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
  r3 = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// Four samples of four rows `stride` apart, as four vectors of one sample of the four
// rows each (the transpose of the 4 x 4 block at p), and back.
PEL_LANE_INLINE void LoadColumns4(const float* p, std::ptrdiff_t stride, F4& r0, F4& r1, F4& r2,
                                  F4& r3) {
  r0 = Load<F4>(p);
  r1 = Load<F4>(p + stride);
  r2 = Load<F4>(p + 2 * stride);
  r3 = Load<F4>(p + 3 * stride);
  Transpose4(r0, r1, r2, r3);
}
PEL_LANE_INLINE void StoreColumns4(float* p, std::ptrdiff_t stride, F4 r0, F4 r1, F4 r2, F4 r3) {
  Transpose4(r0, r1, r2, r3);
  Store(p, r0);
  Store(p + stride, r1);
  Store(p + 2 * stride, r2);
  Store(p + 3 * stride, r3);
}

PEL_LANE_INLINE D4 Wide(F4 f) { return __builtin_convertvector(f, D4); }
PEL_LANE_INLINE F4 Narrow(D4 d) { return __builtin_convertvector(d, F4); }

// Filters 4G rows of n >= 3 samples: row l read from src + l*srcStride (the causal
// pass's input), written to dst + l*stride; src may be dst. Runs of four samples of four
// rows go through one 4 x 4 transpose each way; the ends of the rows one sample at a time.
template <int G>
PEL_LANE_INLINE void FilterRows(const float* src, std::ptrdiff_t srcStride, float* dst,
                                std::ptrdiff_t stride, int n, const Coefficients& c) {
  D4 d0[G], d1[G], d2[G], xl[G];
  for (int g = 0; g < G; ++g) {
    D4 d[3];
    CausalStart(LoadSamples<false>(src + 4 * g * srcStride, srcStride), c, d);
    d0[g] = d[0];
    d1[g] = d[1];
    d2[g] = d[2];
    xl[g] = LoadSamples<false>(src + (n - 1) + 4 * g * srcStride, srcStride);
  }
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int g = 0; g < G; ++g) {
      const float* s = src + 4 * g * srcStride + i;
      float* o = dst + 4 * g * stride + i;
      F4 r0, r1, r2, r3;
      LoadColumns4(s, srcStride, r0, r1, r2, r3);
      r0 = Narrow(Step(Wide(r0), d0[g], d1[g], d2[g], c.right));
      r1 = Narrow(Step(Wide(r1), d0[g], d1[g], d2[g], c.right));
      r2 = Narrow(Step(Wide(r2), d0[g], d1[g], d2[g], c.right));
      r3 = Narrow(Step(Wide(r3), d0[g], d1[g], d2[g], c.right));
      StoreColumns4(o, stride, r0, r1, r2, r3);
    }
  }
  for (; i < n; ++i)
    for (int g = 0; g < G; ++g) {
      const D4 y = Step(LoadSamples<false>(src + 4 * g * srcStride + i, srcStride), d0[g], d1[g], d2[g],
                        c.right);
      StoreSamples<false>(dst + 4 * g * stride + i, stride, y);
    }
  for (int g = 0; g < G; ++g) {
    float* o = dst + 4 * g * stride;
    D4 Y[3], d[3];
    AntiCausalStart(LoadSamples<false>(o + (n - 1), stride), LoadSamples<false>(o + (n - 2), stride),
                    LoadSamples<false>(o + (n - 3), stride), xl[g], c, Y, d);
    d0[g] = d[0];
    d1[g] = d[1];
    d2[g] = d[2];
    StoreSamples<false>(o + (n - 1), stride, Y[0]);
  }
  // Anti-causal over samples n - 2 down to 0: runs of four [i - 3, i], latest first.
  i = n - 2;
  for (; i >= 3; i -= 4) {
    for (int g = 0; g < G; ++g) {
      float* o = dst + 4 * g * stride + (i - 3);
      F4 r0, r1, r2, r3;
      LoadColumns4(o, stride, r0, r1, r2, r3);
      r3 = Narrow(Step(Wide(r3), d0[g], d1[g], d2[g], c.left));
      r2 = Narrow(Step(Wide(r2), d0[g], d1[g], d2[g], c.left));
      r1 = Narrow(Step(Wide(r1), d0[g], d1[g], d2[g], c.left));
      r0 = Narrow(Step(Wide(r0), d0[g], d1[g], d2[g], c.left));
      StoreColumns4(o, stride, r0, r1, r2, r3);
    }
  }
  for (; i >= 0; --i)
    for (int g = 0; g < G; ++g) {
      float* o = dst + 4 * g * stride + i;
      StoreSamples<false>(o, stride, Step(LoadSamples<false>(o, stride), d0[g], d1[g], d2[g], c.left));
    }
}

// Filters `count` groups of four adjacent columns of n >= 3 samples in place, sample i of
// the strip at dst + i*stride.
template <int G>
PEL_LANE_INLINE void FilterColumns(float* dst, std::ptrdiff_t stride, int n, int count,
                                   const Coefficients& c) {
  D4 d0[G], d1[G], d2[G], xl[G];
  for (int g = 0; g < count; ++g) {
    D4 d[3];
    CausalStart(LoadSamples<true>(dst + 4 * g, 1), c, d);
    d0[g] = d[0];
    d1[g] = d[1];
    d2[g] = d[2];
    xl[g] = LoadSamples<true>(dst + (n - 1) * stride + 4 * g, 1);
  }
  // The strip's rows lie a page or more apart, which the hardware prefetcher does not
  // follow: fetch them a few rows ahead.
  constexpr int kAhead = 8;
  for (int i = 0; i < n; ++i) {
    float* o = dst + i * stride;
    if (i + kAhead < n)
      for (int g = 0; g < count; g += 4) __builtin_prefetch(o + kAhead * stride + 4 * g);
    for (int g = 0; g < count; ++g)
      StoreSamples<true>(o + 4 * g, 1, Step(LoadSamples<true>(o + 4 * g, 1), d0[g], d1[g], d2[g], c.right));
  }
  for (int g = 0; g < count; ++g) {
    float* o = dst + 4 * g;
    D4 Y[3], d[3];
    AntiCausalStart(LoadSamples<true>(o + (n - 1) * stride, 1), LoadSamples<true>(o + (n - 2) * stride, 1),
                    LoadSamples<true>(o + (n - 3) * stride, 1), xl[g], c, Y, d);
    d0[g] = d[0];
    d1[g] = d[1];
    d2[g] = d[2];
    StoreSamples<true>(o + (n - 1) * stride, 1, Y[0]);
  }
  for (int i = n - 2; i >= 0; --i) {
    float* o = dst + i * stride;
    if (i >= kAhead)
      for (int g = 0; g < count; g += 4) __builtin_prefetch(o - kAhead * stride + 4 * g, 1);
    for (int g = 0; g < count; ++g)
      StoreSamples<true>(o + 4 * g, 1, Step(LoadSamples<true>(o + 4 * g, 1), d0[g], d1[g], d2[g], c.left));
  }
}

// Rows four at a time, kRowGroup / 4 such fours side by side.
void RowGroupWide(const float* src, std::ptrdiff_t srcStride, float* dst, std::ptrdiff_t stride,
                  int width, const Coefficients& c) {
  FilterRows<kRowGroup / 4>(src, srcStride, dst, stride, width, c);
}
void RowGroupFour(const float* src, std::ptrdiff_t srcStride, float* dst, std::ptrdiff_t stride,
                  int width, const Coefficients& c) {
  FilterRows<1>(src, srcStride, dst, stride, width, c);
}

// `columns`: a multiple of 4 up to kColumnStrip.
void ColumnStrip(float* dst, std::ptrdiff_t stride, int height, int columns, const Coefficients& c) {
  FilterColumns<kColumnStrip / 4>(dst, stride, height, columns / 4, c);
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
