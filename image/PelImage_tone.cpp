// Tone curves, thresholds, range stretch and look-up tables.
//
// The multi-pass curves run their primitive passes strip by strip: each strip of rows
// goes through every pass while it is in cache, strips are spread over threads, and
// the primitives (element-wise) give the same bits as whole-plane passes would.
#include <cmath>
#include <limits>

#include "image/PelImage.h"
#include "image/PelImage_private.h"
#include "platform/ipp/ipp.h"
#include "base/parallel.h"

namespace {

// Pixels per strip and plane: a few planes' strips stay within the L2 cache, and a
// strip stays below the size at which a primitive would split work itself.
constexpr long kStripPixels = 16384;

// Calls body(y0, rows) over consecutive strips of a width x height image: the rows are
// split among threads by the one split rule, and each thread walks its rows in strips.
template <class Body>
void ForStrips(int width, int height, Body&& body) {
  if (width <= 0 || height <= 0) return;
  const long rows = std::max(1L, kStripPixels / width);
  pel::ParallelRange(height, width, [&](long r0, long r1) {
    for (long y0 = r0; y0 < r1; y0 += rows) body(int(y0), int(std::min(rows, r1 - y0)));
  });
}

using pel::detail::Row;

// The source forms: an empty destination shaped like the source, then plane i from
// plane i of the source, over the destination's planes that the source has. Every pixel
// is read before it is written, strip by strip, so the source may be this image plane for
// plane; any other sharing is refused. Returns the planes to compute.
int FromSource(PelImage& dst, const PelImage& source, const char* name, bool shapeLater = false) {
  pel::detail::Target target = pel::detail::ShapedLike(source);
  target.shapeLater = shapeLater;
  return pel::detail::Prepare(dst, name, target, {{&source}}, pel::detail::Sharing::kSame);
}

// 1 / (1 + e^x) in double, rounded to float.
inline float Logistic(float x) { return float(1.0 / (1.0 + std::exp(double(x)))); }

}  // namespace

// ---- Gamma ----

void PelImage::ApplyGammaCurve(const PelImage& source, float gamma) {
  const int n = FromSource(*this, source, "ApplyGammaCurve");
  if (gamma == 1.0f) {
    for (int i = 0; i < n; ++i) {
      ippiCopy_32f_C1R(source.planes[i], source.steps[i], planes[i], steps[i], Size());
    }
    return;
  }
  // v^gamma as exp(gamma * ln v): 0 stays 0 for a positive gamma, negatives give NaN.
  ForStrips(width, height, [&](int y0, int rows) {
    const IppiSize strip{width, rows};
    for (int i = 0; i < n; ++i) {
      Ipp32f* d = Row(*this, i, y0);
      ippiLn_32f_C1R(Row(source, i, y0), source.steps[i], d, steps[i], strip);
      ippiMulC_32f_C1IR(gamma, d, steps[i], strip);
      ippiExp_32f_C1IR(d, steps[i], strip);
    }
  });
}

void PelImage::ApplyGammaCurve(float gamma) {
  if (gamma == 1.0f) return;
  ApplyGammaCurve(*this, gamma);
}

// ---- Minimum and maximum of plane 0 ----

float PelImage::Min() const {
  float m = std::numeric_limits<float>::quiet_NaN();
  if (nPlanes > 0) ippiMin_32f_C1R(planes[0], steps[0], Size(), &m);
  return m;
}

float PelImage::Max() const {
  float m = std::numeric_limits<float>::quiet_NaN();
  if (nPlanes > 0) ippiMax_32f_C1R(planes[0], steps[0], Size(), &m);
  return m;
}

// ---- Thresholds ----

void PelImage::Threshold(const PelImage& source, float lowLimit, float lowValue,
                         float highLimit, float highValue) {
  const int n = FromSource(*this, source, "Threshold");
  for (int i = 0; i < n; ++i) {
    ippiThreshold_LTValGTVal_32f_C1R(source.planes[i], source.steps[i], planes[i], steps[i],
                                     Size(), lowLimit, lowValue, highLimit, highValue);
  }
}

void PelImage::Threshold(float lowLimit, float lowValue, float highLimit, float highValue) {
  for (int i = 0; i < nPlanes; ++i) {
    ippiThreshold_LTValGTVal_32f_C1IR(planes[i], steps[i], Size(), lowLimit, lowValue,
                                      highLimit, highValue);
  }
}

void PelImage::Threshold_I(float t) { Threshold(0.0f, 0.0f, t, t); }

void PelImage::Threshold_GT(const PelImage& source, float t) {
  const int n = FromSource(*this, source, "Threshold_GT");
  for (int i = 0; i < n; ++i) {
    ippiThreshold_GT_32f_C1R(source.planes[i], source.steps[i], planes[i], steps[i], Size(), t);
  }
}

void PelImage::Threshold_LT(const PelImage& source, float t) {
  const int n = FromSource(*this, source, "Threshold_LT");
  for (int i = 0; i < n; ++i) {
    ippiThreshold_LT_32f_C1R(source.planes[i], source.steps[i], planes[i], steps[i], Size(), t);
  }
}

// ---- Logistic curve ----

void PelImage::SigmoidalCurve(const PelImage& source, float a, float b) {
  const int n = FromSource(*this, source, "SigmoidalCurve");
  // The curve's values at 0 and 1, widened by 1e-6 so that the divisor stays positive
  // for a slope of 0. Products in float, the rest in double, as the curve is defined.
  const float lo = float(1.0 / (1.0 + std::exp(double(a * b))) - double(1e-6f));
  const float hi = float(1.0 / (1.0 + std::exp(double(-a * (1.0f - b)))) + double(1e-6f));
  const float span = hi - lo;
  ForStrips(width, height, [&](int y0, int rows) {
    const IppiSize strip{width, rows};
    for (int i = 0; i < n; ++i) {
      Ipp32f* d = Row(*this, i, y0);
      const int st = steps[i];
      ippiSubC_32f_C1R(Row(source, i, y0), source.steps[i], b, d, st, strip);
      ippiMulC_32f_C1IR(-a, d, st, strip);
      ippiExp_32f_C1IR(d, st, strip);
      ippiAddC_32f_C1IR(1.0f, d, st, strip);
      // Row by row, so that nothing outside the image's own pixels is touched (a view's
      // row padding is its parent's pixels).
      for (int r = 0; r < rows; ++r) ippsDivCRev_32f_I(1.0f, Row(*this, i, y0 + r), width);
      ippiSubC_32f_C1IR(lo, d, st, strip);
      ippiDivC_32f_C1IR(span, d, st, strip);
      ippiThreshold_LTValGTVal_32f_C1IR(d, st, strip, 0.0f, 0.0f, 1.0f, 1.0f);
    }
  });
}

void PelImage::SigmoidalCurve(float a, float b) { SigmoidalCurve(*this, a, b); }

// ---- Sigmoidal contrast ----

void PelImage::Sigmoidal_Contrast(const PelImage& source, float s) {
  const float c = std::fabs(s);
  if (c <= 0.5f) {
    if (this != &source) *this = source;
    return;
  }
  // The logistic curve's values at -0.5 and 0.5, so that 0 and 1 map onto themselves.
  const float hi = Logistic(-0.5f * c);
  const float lo = Logistic(0.5f * c);
  const float range = hi - lo;

  if (s > 0.0f) {
    const int n = FromSource(*this, source, "Sigmoidal_Contrast");
    ForStrips(width, height, [&](int y0, int rows) {
      const IppiSize strip{width, rows};
      for (int i = 0; i < n; ++i) {
        Ipp32f* d = Row(*this, i, y0);
        const int st = steps[i];
        ippiSubC_32f_C1R(Row(source, i, y0), source.steps[i], 0.5f, d, st, strip);
        ippiMulC_32f_C1IR(-c, d, st, strip);
        ippiExp_32f_C1IR(d, st, strip);
        ippiAddC_32f_C1IR(1.0f, d, st, strip);
        // The reciprocal as exp(-ln).
        ippiLn_32f_C1IR(d, st, strip);
        ippiMulC_32f_C1IR(-1.0f, d, st, strip);
        ippiExp_32f_C1IR(d, st, strip);
        ippiSubC_32f_C1IR(lo, d, st, strip);
        ippiDivC_32f_C1IR(range, d, st, strip);
      }
    });
    return;
  }

  // The inverse curve (also for a NaN strength): 0.5 + ln(t / (1 - t)) / c with
  // t = lo + v * range.
  // t holds lo + v * range for the pixels computed: the source's shape for an empty
  // destination, else the destination's region, so it is never written past its end. It
  // is obtained before an empty destination is shaped.
  const int paired = FromSource(*this, source, "Sigmoidal_Contrast", true);
  PelImage t;
  if (nPlanes == 0) {
    t.Init(source.width, source.height, source.nPlanes);
  } else {
    t.Init(width, height, paired);
  }
  Shape(t.nPlanes, t.width, t.height);
  const int n = nPlanes < t.nPlanes ? nPlanes : t.nPlanes;
  const float invC = 1.0f / c;
  ForStrips(width, height, [&](int y0, int rows) {
    const IppiSize strip{width, rows};
    for (int i = 0; i < n; ++i) {
      Ipp32f* d = Row(*this, i, y0);
      Ipp32f* tt = Row(t, i, y0);
      const int st = steps[i], tst = t.steps[i];
      ippiMulC_32f_C1R(Row(source, i, y0), source.steps[i], range, tt, tst, strip);
      ippiAddC_32f_C1IR(lo, tt, tst, strip);
      ippiMulC_32f_C1R(tt, tst, -1.0f, d, st, strip);
      ippiAddC_32f_C1IR(1.0f, d, st, strip);
      ippiDiv_32f_C1R(d, st, tt, tst, d, st, strip);
      ippiLn_32f_C1IR(d, st, strip);
      ippiMulC_32f_C1IR(invC, d, st, strip);
      ippiAddC_32f_C1IR(0.5f, d, st, strip);
    }
  });
}

void PelImage::Sigmoidal_Contrast(float s) { Sigmoidal_Contrast(*this, s); }

// ---- Range stretch ----

void PelImage::Stretch_Range(float low, float high) {
  const float span = high - low;
  ForStrips(width, height, [&](int y0, int rows) {
    const IppiSize strip{width, rows};
    for (int i = 0; i < nPlanes; ++i) {
      Ipp32f* d = Row(*this, i, y0);
      ippiSubC_32f_C1IR(low, d, steps[i], strip);
      // A span of 0 is refused by the division and leaves v - low.
      ippiDivC_32f_C1IR(span, d, steps[i], strip);
    }
  });
}

void PelImage::Stretch_Range() {
  if (nPlanes == 0) return;
  Stretch_Range(Min(), Max());
}

// ---- Look-up tables ----

void PelImage::ApplyLut(const PelImage& source, const float* levels, const float* values, int n) {
  if (nPlanes == 0 || source.nPlanes == 0) return;
  // Plane 0 from plane 0, nothing shaped; in place as the primitive allows, no other
  // sharing.
  pel::detail::Target target;
  target.shape = false;
  target.written = 1;
  pel::detail::Prepare(*this, "ApplyLut", target, {{&source, 1}}, pel::detail::Sharing::kSame);
  const IppStatus st = ippiLUT_Cubic_32f_C1R(source.planes[0], source.steps[0], planes[0],
                                             steps[0], Size(), values, levels, n);
  if (st == ippStsNoMemErr) throw NO_MEMORY_ERROR();
}

void PelImage::Apply_Lut(const float* table, int n) {
  if (nPlanes == 0 || !table || n < 1) return;
  const float f = float(double(n) - 0.001);
  const float last = float(n - 1);
  // Scaling and look-up fused in one pass over plane 0 (the scaled value is the same
  // float the separate multiplication would store). Indices are clamped to the table.
  ForStrips(width, height, [&](int y0, int rows) {
    for (int y = y0; y < y0 + rows; ++y) {
      Ipp32f* p = Row(*this, 0, y);
      for (int x = 0; x < width; ++x) {
        // Clamped before the conversion (a NaN compares false and takes entry 0), and
        // after it, as float(n - 1) may round up for tables beyond 2^24 entries.
        float v = p[x] * f;
        v = v > 0.0f ? v : 0.0f;
        v = v < last ? v : last;
        const long k = long(v);
        p[x] = table[k < n - 1 ? k : n - 1];
      }
    }
  });
}
