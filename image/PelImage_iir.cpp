// Recursive Gaussian blur (Young and van Vliet 1995, line ends of Triggs and Sdika 2006).
//
// Every line (a row, then a column) is filtered by the third-order recursion in double
// precision with float samples between the passes, exactly as the recursive-filter
// primitives filter a line (peliir::FilterLine). For speed, whole groups of lines run
// side by side in vector lanes with the same operations in the same order, so every
// sample has the bits FilterLine would give it: rows are filtered in groups (read
// across the rows), columns in strips of adjacent columns (contiguous loads), which
// also spares the transposed copy of the plane. Lines left over from the groups, and
// lines of fewer than three samples, go through FilterLine itself.
#include "image/PelImage_iir.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/lane_legacy.h"
#include "base/parallel.h"
#include "image/PelImage.h"
#include "platform/ipp_arith.h"

namespace peliir {

Coefficients MakeCoefficients(double sigma) {
  Coefficients c;
  const double s = sigma;
  c.q = s <= 2.5 ? 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * s) : 0.98711 * s - 0.9633;
  const double q = c.q, q2 = q * q, q3 = q * q * q;
  c.b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
  c.b1 = 2.44413 * q + 2.85619 * q2 + 1.26661 * q3;
  c.b2 = -(1.4281 * q2 + 1.26661 * q3);
  c.b3 = 0.422205 * q3;
  c.B = 1.0 - (c.b1 + c.b2 + c.b3) / c.b0;
  c.a1 = c.b1 / c.b0;
  c.a2 = c.b2 / c.b0;
  c.a3 = c.b3 / c.b0;
  c.S = c.a1 + c.a2 + c.a3;
  c.D = 1.0 - c.S;
  const double a1 = c.a1, a2 = c.a2, a3 = c.a3;
  const double right[8] = {1, 0, 0, 0, 1, -a1, -a2, -a3};
  const double left[8] = {c.B * c.B, 0, 0, 0, 1, -a1, -a2, -a3};
  std::memcpy(c.right, right, sizeof right);
  std::memcpy(c.left, left, sizeof left);
  const double k = 1.0 / ((1.0 + a1 - a2 + a3) * (1.0 - a1 - a2 - a3) * (1.0 + a2 + (a1 - a3) * a3));
  c.M[0][0] = k * (1.0 - a2 - a1 * a3 - a3 * a3);
  c.M[0][1] = k * (a1 + a3) * (a2 + a1 * a3);
  c.M[0][2] = k * a3 * (a1 + a2 * a3);
  c.M[1][0] = k * (a1 + a2 * a3);
  c.M[1][1] = k * (1.0 - a2) * (a2 + a1 * a3);
  c.M[1][2] = k * a3 * (1.0 - a1 * a3 - a3 * a3 - a2);
  c.M[2][0] = k * (a1 * a3 + a2 + a1 * a1 - a2 * a2);
  c.M[2][1] = k * (a1 * a2 + a3 * a2 * a2 - a1 * a3 * a3 - a3 * a3 * a3 - a3 * a2 + a3);
  c.M[2][2] = k * a3 * (a1 + a2 * a3);
  return c;
}

void FilterLine(float* x, int n, IppsIIRState64f_32f* right, IppsIIRState64f_32f* left,
                const Coefficients& c) {
  if (n < 1) return;
  if (n < 3) {
    float ext[3] = {x[0], x[n - 1], x[n - 1]};
    FilterLine(ext, 3, right, left, c);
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

}  // namespace peliir

namespace {

using peliir::Coefficients;
typedef pel::lanes::Vec<4>::D D4;
typedef pel::lanes::Vec<4>::F F4;

// One sample of four lines whose samples lie `across` floats apart (adjacent columns:
// one load), widened to double.
template <bool kAdjacent>
PEL_LANE_INLINE D4 Load(const float* p, std::ptrdiff_t across) {
  F4 f;
  if (kAdjacent) {
    std::memcpy(&f, p, sizeof f);
  } else {
    f = F4{p[0], p[across], p[2 * across], p[3 * across]};
  }
  return __builtin_convertvector(f, D4);
}

template <bool kAdjacent>
PEL_LANE_INLINE void Store(float* p, std::ptrdiff_t across, D4 v) {
  const F4 f = __builtin_convertvector(v, F4);
  if (kAdjacent) {
    std::memcpy(p, &f, sizeof f);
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
  std::memcpy(&r0, p, 16);
  std::memcpy(&r1, p + stride, 16);
  std::memcpy(&r2, p + 2 * stride, 16);
  std::memcpy(&r3, p + 3 * stride, 16);
  Transpose4(r0, r1, r2, r3);
}
PEL_LANE_INLINE void StoreColumns4(float* p, std::ptrdiff_t stride, F4 r0, F4 r1, F4 r2, F4 r3) {
  Transpose4(r0, r1, r2, r3);
  std::memcpy(p, &r0, 16);
  std::memcpy(p + stride, &r1, 16);
  std::memcpy(p + 2 * stride, &r2, 16);
  std::memcpy(p + 3 * stride, &r3, 16);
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
    peliir::CausalStart(Load<false>(src + 4 * g * srcStride, srcStride), c, d);
    d0[g] = d[0];
    d1[g] = d[1];
    d2[g] = d[2];
    xl[g] = Load<false>(src + (n - 1) + 4 * g * srcStride, srcStride);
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
      const D4 y = Step(Load<false>(src + 4 * g * srcStride + i, srcStride), d0[g], d1[g], d2[g], c.right);
      Store<false>(dst + 4 * g * stride + i, stride, y);
    }
  for (int g = 0; g < G; ++g) {
    float* o = dst + 4 * g * stride;
    D4 Y[3], d[3];
    peliir::AntiCausalStart(Load<false>(o + (n - 1), stride), Load<false>(o + (n - 2), stride),
                            Load<false>(o + (n - 3), stride), xl[g], c, Y, d);
    d0[g] = d[0];
    d1[g] = d[1];
    d2[g] = d[2];
    Store<false>(o + (n - 1), stride, Y[0]);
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
      Store<false>(o, stride, Step(Load<false>(o, stride), d0[g], d1[g], d2[g], c.left));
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
    peliir::CausalStart(Load<true>(dst + 4 * g, 1), c, d);
    d0[g] = d[0];
    d1[g] = d[1];
    d2[g] = d[2];
    xl[g] = Load<true>(dst + (n - 1) * stride + 4 * g, 1);
  }
  // The strip's rows lie a page or more apart, which the hardware prefetcher does not
  // follow: fetch them a few rows ahead.
  constexpr int kAhead = 8;
  for (int i = 0; i < n; ++i) {
    float* o = dst + i * stride;
    if (i + kAhead < n)
      for (int g = 0; g < count; g += 4) __builtin_prefetch(o + kAhead * stride + 4 * g);
    for (int g = 0; g < count; ++g)
      Store<true>(o + 4 * g, 1, Step(Load<true>(o + 4 * g, 1), d0[g], d1[g], d2[g], c.right));
  }
  for (int g = 0; g < count; ++g) {
    float* o = dst + 4 * g;
    D4 Y[3], d[3];
    peliir::AntiCausalStart(Load<true>(o + (n - 1) * stride, 1), Load<true>(o + (n - 2) * stride, 1),
                            Load<true>(o + (n - 3) * stride, 1), xl[g], c, Y, d);
    d0[g] = d[0];
    d1[g] = d[1];
    d2[g] = d[2];
    Store<true>(o + (n - 1) * stride, 1, Y[0]);
  }
  for (int i = n - 2; i >= 0; --i) {
    float* o = dst + i * stride;
    if (i >= kAhead)
      for (int g = 0; g < count; g += 4) __builtin_prefetch(o - kAhead * stride + 4 * g, 1);
    for (int g = 0; g < count; ++g)
      Store<true>(o + 4 * g, 1, Step(Load<true>(o + 4 * g, 1), d0[g], d1[g], d2[g], c.left));
  }
}

// Rows: 16 side by side (four vectors, enough to hide the recursion's latency), then
// the rest four at a time. Columns: strips of up to 128 adjacent columns, whose delay
// lines stay in L1 while each row of the strip is one contiguous 512-byte run (a column
// walk of few columns would cost a page-table walk for a few bytes at every row).
constexpr int kRowGroup = 16;
constexpr int kColumnStrip = 128;

// Rows four at a time, kRowGroup / 4 such fours side by side.
PEL_LANE_CLONES(void, RowGroupWide,
                (const float* src, std::ptrdiff_t srcStride, float* dst, std::ptrdiff_t stride,
                 int width, const Coefficients& c),
                (src, srcStride, dst, stride, width, c)) {
  FilterRows<kRowGroup / 4>(src, srcStride, dst, stride, width, c);
}
PEL_LANE_CLONES(void, RowGroupFour,
                (const float* src, std::ptrdiff_t srcStride, float* dst, std::ptrdiff_t stride,
                 int width, const Coefficients& c),
                (src, srcStride, dst, stride, width, c)) {
  FilterRows<1>(src, srcStride, dst, stride, width, c);
}

// `columns`: a multiple of 4 up to kColumnStrip.
PEL_LANE_CLONES(void, ColumnStrip,
                (float* dst, std::ptrdiff_t stride, int height, int columns, const Coefficients& c),
                (dst, stride, height, columns, c)) {
  FilterColumns<kColumnStrip / 4>(dst, stride, height, columns / 4, c);
}

// One primitive state, released on every exit.
struct State {
  IppsIIRState64f_32f* s = nullptr;
  explicit State(const double* taps) {
    const IppStatus st = ippsIIRInitAlloc64f_32f(&s, taps, 3, nullptr);
    if (st == ippStsNoMemErr) throw NO_MEMORY_ERROR();
    if (st != ippStsNoErr) throw IppStatus(st);
  }
  ~State() { ippsIIRFree64f_32f(s); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

// The causal and anti-causal states of the line passes, made once per call.
struct States {
  State right, left;
  explicit States(const Coefficients& c) : right(c.right), left(c.left) {}
};

void BlurPlane(const float* src, int srcStep, float* dst, int dstStep, int w, int h,
               const Coefficients& c, States& states, std::vector<float>& line) {
  const std::ptrdiff_t ss = srcStep / 4, ds = dstStep / 4;
  // Rows: groups of 16, then of 4, in parallel when long enough for the line ends.
  const int rowGroups = w >= 3 ? h / kRowGroup : 0;
  const int rowFours = w >= 3 ? (h - rowGroups * kRowGroup) / 4 : 0;
  pel::ParallelRange(rowGroups + rowFours, long(kRowGroup) * w * 2, [&](long b, long e) {
    for (long g = b; g < e; ++g) {
      if (g < rowGroups) {
        RowGroupWide(src + g * kRowGroup * ss, ss, dst + g * kRowGroup * ds, ds, w, c);
      } else {
        const long y = rowGroups * kRowGroup + (g - rowGroups) * 4;
        RowGroupFour(src + y * ss, ss, dst + y * ds, ds, w, c);
      }
    }
  });
  for (int y = rowGroups * kRowGroup + rowFours * 4; y < h; ++y) {
    float* row = dst + y * ds;
    if (src != dst) std::memcpy(row, src + y * ss, sizeof(float) * size_t(w));
    peliir::FilterLine(row, w, states.right.s, states.left.s, c);
  }
  // Columns: strips of 128, the last one narrower (a multiple of 4).
  const int fours = h >= 3 ? w / 4 * 4 : 0;
  const int strips = (fours + kColumnStrip - 1) / kColumnStrip;
  pel::ParallelRange(strips, long(kColumnStrip) * h * 2, [&](long b, long e) {
    for (long g = b; g < e; ++g) {
      const int x0 = int(g) * kColumnStrip;
      ColumnStrip(dst + x0, ds, h, std::min(kColumnStrip, fours - x0), c);
    }
  });
  for (int x = fours; x < w; ++x) {
    for (int y = 0; y < h; ++y) line[y] = dst[y * ds + x];
    peliir::FilterLine(line.data(), h, states.right.s, states.left.s, c);
    for (int y = 0; y < h; ++y) dst[y * ds + x] = line[y];
  }
}

}  // namespace

void PelImage::Gaussian_IIR_Blur(const PelImage& source, double sigma) {
  // Refused before anything is shaped or written: a sigma that is not a number, is
  // negative, or is too wide for the recursion.
  if (!(sigma >= 0.0 && sigma <= peliir::kMaxSigma)) throw IppStatus(ippStsBadArgErr);
  Shape(source.nPlanes, source.width, source.height);
  const int count = nPlanes < source.nPlanes ? nPlanes : source.nPlanes;
  if (count < 1 || width < 1 || height < 1) return;
  if (sigma < peliir::kMinSigma) {
    // Narrower than the recursion can represent: the blur of half a pixel or less
    // leaves the image as it is.
    for (int j = 0; j < count; ++j)
      ippiCopy_32f_C1R(source.planes[j], source.steps[j], planes[j], steps[j], Size());
    return;
  }
  const Coefficients c = peliir::MakeCoefficients(sigma);
  States states(c);
  std::vector<float> line(size_t(height) + 3);
  for (int j = 0; j < count; ++j)
    BlurPlane(source.planes[j], source.steps[j], planes[j], steps[j], width, height, c, states, line);
}
