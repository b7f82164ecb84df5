// Recursive Gaussian blur (Young and van Vliet 1995, line ends of Triggs and Sdika 2006).
//
// Every line (a row, then a column) is filtered by the third-order recursion in double
// precision with float samples between the passes, exactly as the recursive-filter
// primitives filter a line (peliir::FilterLine). For speed, whole groups of lines run
// side by side in vector lanes with the same operations in the same order, so every
// sample has the bits FilterLine would give it: rows are filtered in groups of 8 (read
// across the rows), columns in groups of 16 adjacent columns (contiguous loads), which
// also spares the transposed copy of the plane. Lines left over from the groups, and
// lines of fewer than three samples, go through FilterLine itself.
#include "image/PelImage_iir.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/lane_math.h"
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

// Four lanes of line group g at sample offset off: lanes 4g..4g+3 lie `across` floats
// apart (1: adjacent columns, one load).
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

// One step of the primitive's recursion (transposed direct form), taps t.
PEL_LANE_INLINE D4 Step(D4 x, D4& d0, D4& d1, D4& d2, const double* t) {
  const D4 y = t[0] * x + d0;
  d0 = (t[1] * x - t[5] * y) + d1;
  d1 = (t[2] * x - t[6] * y) + d2;
  d2 = t[3] * x - t[7] * y;
  return y;
}

// Filters 4G lines of n >= 3 samples: line l's sample i is read at src + l*srcAcross +
// i*srcAlong (the causal pass's input) and written at dst + l*across + i*along; src may
// be dst.
template <int G, bool kAdjacent>
PEL_LANE_INLINE void FilterGroup(const float* src, std::ptrdiff_t srcAlong, std::ptrdiff_t srcAcross,
                                 float* dst, std::ptrdiff_t along, std::ptrdiff_t across, int n,
                                 const Coefficients& c) {
  D4 d0[G], d1[G], d2[G], xl[G];
  for (int g = 0; g < G; ++g) {
    D4 d[3];
    peliir::CausalStart(Load<kAdjacent>(src + 4 * g * srcAcross, srcAcross), c, d);
    d0[g] = d[0];
    d1[g] = d[1];
    d2[g] = d[2];
    xl[g] = Load<kAdjacent>(src + (n - 1) * srcAlong + 4 * g * srcAcross, srcAcross);
  }
  for (int i = 0; i < n; ++i) {
    const float* s = src + i * srcAlong;
    float* o = dst + i * along;
    for (int g = 0; g < G; ++g) {
      const D4 y = Step(Load<kAdjacent>(s + 4 * g * srcAcross, srcAcross), d0[g], d1[g], d2[g], c.right);
      Store<kAdjacent>(o + 4 * g * across, across, y);
    }
  }
  for (int g = 0; g < G; ++g) {
    float* o = dst + 4 * g * across;
    D4 Y[3], d[3];
    peliir::AntiCausalStart(Load<kAdjacent>(o + (n - 1) * along, across),
                            Load<kAdjacent>(o + (n - 2) * along, across),
                            Load<kAdjacent>(o + (n - 3) * along, across), xl[g], c, Y, d);
    d0[g] = d[0];
    d1[g] = d[1];
    d2[g] = d[2];
    Store<kAdjacent>(o + (n - 1) * along, across, Y[0]);
  }
  for (int i = n - 2; i >= 0; --i) {
    float* o = dst + i * along;
    for (int g = 0; g < G; ++g) {
      const D4 y = Step(Load<kAdjacent>(o + 4 * g * across, across), d0[g], d1[g], d2[g], c.left);
      Store<kAdjacent>(o + 4 * g * across, across, y);
    }
  }
}

constexpr int kRowGroup = 8;      // rows side by side (two vectors)
constexpr int kColumnGroup = 16;  // adjacent columns: one 64-byte line per row

// Rows [8 first, 8 first + 8) of a plane, read from src, written to dst.
PEL_LANE_CLONES void RowGroup(const float* src, std::ptrdiff_t srcStride, float* dst,
                              std::ptrdiff_t stride, int width, const Coefficients& c) {
  FilterGroup<kRowGroup / 4, false>(src, 1, srcStride, dst, 1, stride, width, c);
}

PEL_LANE_CLONES void ColumnGroup(float* dst, std::ptrdiff_t stride, int height,
                                 const Coefficients& c) {
  FilterGroup<kColumnGroup / 4, true>(dst, stride, 1, dst, stride, 1, height, c);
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
  // Rows: groups of 8 in parallel when the rows are long enough for the line ends.
  const int rowGroups = w >= 3 ? h / kRowGroup : 0;
  pel::ParallelRange(rowGroups, long(kRowGroup) * w * 2, [&](long b, long e) {
    for (long g = b; g < e; ++g)
      RowGroup(src + g * kRowGroup * ss, ss, dst + g * kRowGroup * ds, ds, w, c);
  });
  for (int y = rowGroups * kRowGroup; y < h; ++y) {
    float* row = dst + y * ds;
    if (src != dst) std::memcpy(row, src + y * ss, sizeof(float) * size_t(w));
    peliir::FilterLine(row, w, states.right.s, states.left.s, c);
  }
  // Columns: groups of 16 adjacent columns.
  const int columnGroups = h >= 3 ? w / kColumnGroup : 0;
  pel::ParallelRange(columnGroups, long(kColumnGroup) * h * 2, [&](long b, long e) {
    for (long g = b; g < e; ++g) ColumnGroup(dst + g * kColumnGroup, ds, h, c);
  });
  for (int x = columnGroups * kColumnGroup; x < w; ++x) {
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
