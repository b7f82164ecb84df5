#include "platform/ipp/ipp_tone.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/ipp/ipp_checks.h"
#include "platform/ipp/ipp_rows.h"
#include "base/parallel.h"

namespace {

typedef float v4f __attribute__((vector_size(16)));

// Reductions keep one partial per range of the split rule on the stack.
constexpr long kMaxReduceBlocks = pel::kMaxRanges;

// Calls body(y0, y1) over ranges of rows of the region (the one split rule).
template <class Body>
void ForRowBlocks(IppiSize roi, Body&& body) {
  pel::ParallelRange(roi.height, roi.width, [&](long y0, long y1) { body(int(y0), int(y1)); });
}

using pel::detail::BadSize;
using pel::detail::RowAt;

IppStatus CheckImage(const void* a, const void* b, IppiSize roi) {
  if (!a || !b) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  return ippStsNoErr;
}

inline v4f Load4(const float* p) {
  v4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Smallest (kMin) or largest value of one row, NaN skipped; +inf / -inf for a row
// with no other value. Lane partials are combined in a fixed order.
template <bool kMin>
float RowExtreme(const float* row, int width) {
  const float none = kMin ? std::numeric_limits<float>::infinity()
                          : -std::numeric_limits<float>::infinity();
  v4f a = {none, none, none, none}, b = a;
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const v4f va = Load4(row + x), vb = Load4(row + x + 4);
    // A NaN lane compares false and keeps the accumulator.
    if (kMin) {
      a = va < a ? va : a;
      b = vb < b ? vb : b;
    } else {
      a = va > a ? va : a;
      b = vb > b ? vb : b;
    }
  }
  float m = none;
  for (int i = 0; i < 4; ++i) {
    if (kMin ? a[i] < m : a[i] > m) m = a[i];
    if (kMin ? b[i] < m : b[i] > m) m = b[i];
  }
  for (; x < width; ++x) {
    const float v = row[x];
    if (kMin ? v < m : v > m) m = v;
  }
  return m;
}

template <bool kMin>
IppStatus Extreme(const Ipp32f* src, int step, IppiSize roi, Ipp32f* out) {
  if (!out) return ippStsNullPtrErr;
  if (IppStatus s = CheckImage(src, src, roi)) return s;
  const float none = kMin ? std::numeric_limits<float>::infinity()
                          : -std::numeric_limits<float>::infinity();
  // Fixed ranges, whatever the thread count: the order of comparisons (which of +0 and
  // -0 is kept) depends on them.
  const pel::RangeSplit split = pel::SplitRange(roi.height, roi.width, kMaxReduceBlocks);
  float partial[kMaxReduceBlocks];
  pel::ParallelFor(split.count, [&](long b) {
    float m = none;
    for (long y = split.Begin(b); y < split.End(b); ++y) {
      const float r = RowExtreme<kMin>(RowAt(src, step, y), roi.width);
      if (kMin ? r < m : r > m) m = r;
    }
    partial[b] = m;
  });
  float m = none;
  for (long b = 0; b < split.count; ++b) {
    if (kMin ? partial[b] < m : partial[b] > m) m = partial[b];
  }
  if (m == none) {
    // Either the region holds that infinity or nothing but NaN.
    bool any = false;
    for (int y = 0; y < roi.height && !any; ++y) {
      const float* row = RowAt(src, step, y);
      for (int x = 0; x < roi.width; ++x) {
        if (!std::isnan(row[x])) {
          any = true;
          break;
        }
      }
    }
    if (!any) m = std::numeric_limits<float>::quiet_NaN();
  }
  *out = m;
  return ippStsNoErr;
}

// Per-pixel select over every row of the region; src may be dst.
template <class Op>
IppStatus MapRows(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi,
                  Op op) {
  if (IppStatus s = CheckImage(src, dst, roi)) return s;
  ForRowBlocks(roi, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const float* s = RowAt(src, srcStep, y);
      float* d = RowAt(dst, dstStep, y);
      for (int x = 0; x < roi.width; ++x) d[x] = op(s[x]);
    }
  });
  return ippStsNoErr;
}

}  // namespace

IppStatus ippiMin_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMin) {
  return Extreme<true>(pSrc, srcStep, roiSize, pMin);
}

IppStatus ippiMax_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMax) {
  return Extreme<false>(pSrc, srcStep, roiSize, pMax);
}

IppStatus ippiThreshold_LTValGTVal_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst,
                                           int dstStep, IppiSize roiSize, Ipp32f thresholdLT,
                                           Ipp32f valueLT, Ipp32f thresholdGT, Ipp32f valueGT) {
  if (thresholdLT > thresholdGT) return ippStsThresholdErr;
  return MapRows(pSrc, srcStep, pDst, dstStep, roiSize, [=](float v) {
    const float hi = v > thresholdGT ? valueGT : v;
    return v < thresholdLT ? valueLT : hi;
  });
}

IppStatus ippiThreshold_LTValGTVal_32f_C1IR(Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize,
                                            Ipp32f thresholdLT, Ipp32f valueLT,
                                            Ipp32f thresholdGT, Ipp32f valueGT) {
  return ippiThreshold_LTValGTVal_32f_C1R(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize,
                                          thresholdLT, valueLT, thresholdGT, valueGT);
}

IppStatus ippiThreshold_GT_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                   IppiSize roiSize, Ipp32f threshold) {
  return MapRows(pSrc, srcStep, pDst, dstStep, roiSize,
                 [=](float v) { return v > threshold ? threshold : v; });
}

IppStatus ippiThreshold_LT_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                   IppiSize roiSize, Ipp32f threshold) {
  return MapRows(pSrc, srcStep, pDst, dstStep, roiSize,
                 [=](float v) { return v < threshold ? threshold : v; });
}

IppStatus ippsDivCRev_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len) {
  if (!pSrcDst) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  // One read and one write per element.
  pel::ParallelRange(len, 2, [&](long i0, long i1) {
    for (long i = i0; i < i1; ++i) pSrcDst[i] = val / pSrcDst[i];
  });
  return ippStsNoErr;
}

namespace {

// Power-form coefficients of one interval's polynomial in t = v - levels[k].
struct Cubic {
  double c0, c1, c2, c3;
};

// Intervals [lo, hi] that a pixel of one grid cell can fall in.
struct CellRange {
  int lo, hi;
};
constexpr long kMaxLutCells = 1L << 16;

Cubic IntervalPolynomial(const Ipp32f* values, const Ipp32f* levels, int n, int k) {
  const double xk = levels[k];
  if (n < 4) {
    const double slope = (double(values[k + 1]) - values[k]) / (double(levels[k + 1]) - xk);
    return Cubic{values[k], slope, 0.0, 0.0};
  }
  int j = k - 1;
  if (j < 0) j = 0;
  if (j > n - 4) j = n - 4;
  // Newton form with node k first, so that the constant term is values[k] exactly.
  double u[4], y[4];
  u[0] = 0.0;
  y[0] = values[k];
  int m = 1;
  for (int i = j; i < j + 4; ++i) {
    if (i == k) continue;
    u[m] = double(levels[i]) - xk;
    y[m] = values[i];
    ++m;
  }
  const double d01 = (y[1] - y[0]) / u[1];
  const double d02 = (y[2] - y[0]) / u[2];
  const double d03 = (y[3] - y[0]) / u[3];
  const double d012 = (d02 - d01) / (u[2] - u[1]);
  const double d013 = (d03 - d01) / (u[3] - u[1]);
  const double d0123 = (d013 - d012) / (u[3] - u[2]);
  // a0 + a1 u + a2 u (u - u1) + a3 u (u - u1)(u - u2), expanded.
  return Cubic{y[0], d01 - d012 * u[1] + d0123 * u[1] * u[2], d012 - d0123 * (u[1] + u[2]),
               d0123};
}

}  // namespace

IppStatus ippiLUT_Cubic_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                IppiSize roiSize, const Ipp32f* pValues,
                                const Ipp32f* pLevels, int nLevels) {
  if (!pValues || !pLevels) return ippStsNullPtrErr;
  if (IppStatus s = CheckImage(pSrc, pDst, roiSize)) return s;
  if (nLevels < 2) return ippStsSizeErr;
  const long intervals = nLevels - 1;
  // A uniform grid over [first level, last level) narrows each pixel's search to the
  // intervals that meet its cell (one or two for evenly spread levels).
  const long cells = 2 * intervals < kMaxLutCells ? 2 * intervals : kMaxLutCells;
  const long bytes = intervals * long(sizeof(Cubic)) + cells * long(sizeof(CellRange));
  if (bytes > long(INT32_MAX)) return ippStsNoMemErr;
  void* work = ippMalloc(int(bytes));
  if (!work) return ippStsNoMemErr;
  Cubic* poly = static_cast<Cubic*>(work);
  CellRange* grid = reinterpret_cast<CellRange*>(poly + intervals);
  for (int k = 0; k < intervals; ++k) poly[k] = IntervalPolynomial(pValues, pLevels, nLevels, k);

  const float first = pLevels[0], last = pLevels[nLevels - 1];
  const double scale = double(cells) / (double(last) - double(first));
  auto cellOf = [=](float x) {
    const double d = (double(x) - double(first)) * scale;
    if (!(d >= 0.0)) return 0L;  // also NaN
    return d < double(cells) ? long(d) : cells - 1;
  };
  // The interval of v (levels[k] <= v < levels[k + 1]) has cellOf(levels[k]) <= cellOf(v)
  // <= cellOf(levels[k + 1]), cellOf being monotone: k lies between one less than the
  // first level in v's cell or later and the last level in it or earlier.
  for (long c = 0; c < cells; ++c) grid[c] = CellRange{int(intervals), -1};
  for (long k = 0; k < nLevels; ++k) {
    const long c = cellOf(pLevels[k]);
    if (k < grid[c].lo) grid[c].lo = int(k);
    if (k < intervals && k > grid[c].hi) grid[c].hi = int(k);
  }
  for (long c = 1; c < cells; ++c) {
    if (grid[c - 1].hi > grid[c].hi) grid[c].hi = grid[c - 1].hi;
  }
  for (long c = cells - 2; c >= 0; --c) {
    if (grid[c + 1].lo < grid[c].lo) grid[c].lo = grid[c + 1].lo;
  }
  for (long c = 0; c < cells; ++c) {
    int lo = grid[c].lo - 1, hi = grid[c].hi;
    if (lo < 0) lo = 0;
    if (hi > int(intervals) - 1) hi = int(intervals) - 1;
    if (hi < lo) hi = lo;
    grid[c] = CellRange{lo, hi};
  }

  // Captured by value: the loop keeps the tables in registers.
  MapRows(pSrc, srcStep, pDst, dstStep, roiSize, [=](float v) {
    if (!(v >= first && v < last)) return v;
    // Last k in the cell's range with levels[k] <= v (the range's first when none);
    // only indices below n - 1 are read.
    const CellRange r = grid[cellOf(v)];
    long base = r.lo, count = long(r.hi) - r.lo + 1;
    while (count > 1) {
      const long half = count / 2;
      if (pLevels[base + half] <= v) base += half;
      count -= half;
    }
    const Cubic& c = poly[base];
    const double t = double(v) - double(pLevels[base]);
    return float(c.c0 + t * (c.c1 + t * (c.c2 + t * c.c3)));
  });
  ippFree(work);
  return ippStsNoErr;
}
