// Recursive Gaussian blur (Young and van Vliet 1995, line ends of Triggs and Sdika 2006).
//
// Every line (a row, then a column) is filtered by the third-order recursion in double
// precision with float samples between the passes, exactly as the recursive-filter
// primitives filter a line (pel::detail::FilterLine). For speed, whole groups of lines run
// side by side in vector lanes with the same operations in the same order, so every
// sample has the bits FilterLine would give it: rows are filtered in groups (read
// across the rows), columns in strips of adjacent columns (contiguous loads), which
// also spares the transposed copy of the plane. Lines left over from the groups, and
// lines of fewer than three samples, go through FilterLine itself. The line and the
// groups are in PelImage_iir_lanes.h, compiled for each instruction-set level.
#include "image/PelImage_iir.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "image/PelImage.h"
#include "image/PelImage_private.h"
#include "platform/ipp/ipp_arith.h"

namespace pel::detail {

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

}  // namespace pel::detail

namespace {

using pel::detail::Coefficients;

// Rows: 16 side by side (four vectors, enough to hide the recursion's latency), then
// the rest four at a time. Columns: strips of up to 128 adjacent columns, whose delay
// lines stay in L1 while each row of the strip is one contiguous 512-byte run (a column
// walk of few columns would cost a page-table walk for a few bytes at every row).
constexpr int kRowGroup = 16;
constexpr int kColumnStrip = 128;

}  // namespace

#define PEL_LANES_FILE "image/PelImage_iir_lanes.h"
#include "base/lanes_each.h"

namespace pel::detail {

PEL_LANES_DISPATCH(void, FilterLine,
                   (float* line, int n, IppsIIRState64f_32f* right, IppsIIRState64f_32f* left,
                    const Coefficients& c),
                   (line, n, right, left, c))

}  // namespace pel::detail

namespace {

PEL_LANES_DISPATCH(void, RowGroupWide,
                   (const float* src, std::ptrdiff_t srcStride, float* dst, std::ptrdiff_t stride,
                    int width, const Coefficients& c),
                   (src, srcStride, dst, stride, width, c))
PEL_LANES_DISPATCH(void, RowGroupFour,
                   (const float* src, std::ptrdiff_t srcStride, float* dst, std::ptrdiff_t stride,
                    int width, const Coefficients& c),
                   (src, srcStride, dst, stride, width, c))
PEL_LANES_DISPATCH(void, ColumnStrip,
                   (float* dst, std::ptrdiff_t stride, int height, int columns, const Coefficients& c),
                   (dst, stride, height, columns, c))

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
    pel::detail::FilterLine(row, w, states.right.s, states.left.s, c);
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
    pel::detail::FilterLine(line.data(), h, states.right.s, states.left.s, c);
    for (int y = 0; y < h; ++y) dst[y * ds + x] = line[y];
  }
}

}  // namespace

void PelImage::Gaussian_IIR_Blur(const PelImage& source, double sigma) {
  // Refused before anything is shaped or written: a sigma that is not a number, is
  // negative, or is too wide for the recursion.
  if (!(sigma >= 0.0 && sigma <= pel::detail::kMaxSigma))
    pel::detail::Refuse("Gaussian_IIR_Blur", "sigma " + std::to_string(sigma) + " outside 0 to 10000");
  // Plane j of this from plane j of the source over this image's size: the rows are read
  // from the source, so it must be at least that large. The lines run in place on this
  // image's planes, so the source may be this image plane for plane; no other sharing.
  const int count = pel::detail::PreparePlaneForPlane(*this, "Gaussian_IIR_Blur", source);
  if (count < 1 || width < 1 || height < 1) return;
  const Coefficients c = pel::detail::MakeCoefficients(sigma);
  if (!(c.q > 0.0)) {
    // No blur for the recursion to describe (sigma up to about 0.3056, 0 included): the
    // image stays as it is.
    for (int j = 0; j < count; ++j)
      ippiCopy_32f_C1R(source.planes[j], source.steps[j], planes[j], steps[j], Size());
    return;
  }
  States states(c);
  std::vector<float> line(size_t(height) + 3);
  for (int j = 0; j < count; ++j)
    BlurPlane(source.planes[j], source.steps[j], planes[j], steps[j], width, height, c, states, line);
}
