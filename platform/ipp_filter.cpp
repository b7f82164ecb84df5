/*
 * Applies a one-dimensional float kernel along the rows or the columns of a single-channel image
 * region. Each entry point checks its arguments with Check, then gives Run a lambda that fills the
 * K source pointers for an output row. Run splits the rows across threads and calls Convolve once
 * per row.
 */
#include "platform/ipp_filter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/lane_legacy.h"
#include "base/parallel.h"

namespace {

typedef float v8 __attribute__((vector_size(32)));

// dst[x] = sum over m of k[m] * rows[m][x], in the order m = 0 .. K - 1, for x < w:
// 32 columns at a time in four accumulators, then eight, then one; every path sums
// each pixel in the same order (contraction is off), so all give the same bits.
PEL_LANE_CLONES(void, Convolve,
                (const float* const* rows, const float* k, int K, float* dst, int w),
                (rows, k, K, dst, w)) {
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    v8 a0, a1, a2, a3, t;
    // Adding a scalar to a zero vector broadcasts it to all eight lanes.
    const v8 k0 = v8{} + k[0];
    const float* r = rows[0] + x;
    // memcpy loads and stores work on unaligned rows.
    std::memcpy(&t, r, 32), a0 = k0 * t;
    std::memcpy(&t, r + 8, 32), a1 = k0 * t;
    std::memcpy(&t, r + 16, 32), a2 = k0 * t;
    std::memcpy(&t, r + 24, 32), a3 = k0 * t;
    for (int m = 1; m < K; ++m) {
      const v8 km = v8{} + k[m];
      r = rows[m] + x;
      std::memcpy(&t, r, 32), a0 = a0 + km * t;
      std::memcpy(&t, r + 8, 32), a1 = a1 + km * t;
      std::memcpy(&t, r + 16, 32), a2 = a2 + km * t;
      std::memcpy(&t, r + 24, 32), a3 = a3 + km * t;
    }
    std::memcpy(dst + x, &a0, 32);
    std::memcpy(dst + x + 8, &a1, 32);
    std::memcpy(dst + x + 16, &a2, 32);
    std::memcpy(dst + x + 24, &a3, 32);
  }
  for (; x + 8 <= w; x += 8) {
    v8 a, t;
    std::memcpy(&t, rows[0] + x, 32), a = (v8{} + k[0]) * t;
    for (int m = 1; m < K; ++m) std::memcpy(&t, rows[m] + x, 32), a = a + (v8{} + k[m]) * t;
    std::memcpy(dst + x, &a, 32);
  }
  // The scalar tail handles widths that are not a multiple of 8: w = 45 takes one 32-column block,
  // one 8-column block, then 5 single pixels.
  for (; x < w; ++x) {
    float a = k[0] * rows[0][x];
    for (int m = 1; m < K; ++m) a = a + k[m] * rows[m][x];
    dst[x] = a;
  }
}

IppStatus Check(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi,
                const Ipp32f* pKernel, int K, int anchor) {
  if (!pSrc || !pDst || !pKernel) return ippStsNullPtrErr;
  if (roi.width < 1 || roi.height < 1 || K < 1) return ippStsSizeErr;
  if (anchor < 0 || anchor >= K) return ippStsAnchorErr;
  // Steps are in bytes: each must be a multiple of 4 and hold at least roi.width floats.
  if (srcStep % 4 != 0 || dstStep % 4 != 0 || srcStep / 4 < roi.width || dstStep / 4 < roi.width)
    return ippStsStepErr;
  return ippStsNoErr;
}

// rowsOf(y, rows) fills the K tap pointers of output row y.
template <class RowsOf>
void Run(Ipp32f* pDst, int dstStep, IppiSize roi, const Ipp32f* k, int K, RowsOf rowsOf) {
  const std::ptrdiff_t dStride = dstStep / 4;
  // The second argument is a per-row cost, width times taps.
  pel::ParallelRange(roi.height, long(roi.width) * K, [&](long y0, long y1) {
    // Each thread chunk gets its own pointer array, so the lambda's writes never collide.
    std::vector<const float*> rows(static_cast<std::size_t>(K));
    for (long y = y0; y < y1; ++y) {
      rowsOf(y, rows.data());
      Convolve(rows.data(), k, K, pDst + y * dStride, roi.width);
    }
  });
}

}  // namespace

IppStatus ippiFilterRow_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                IppiSize roi, const Ipp32f* pKernel, int K, int xAnchor) {
  const IppStatus st = Check(pSrc, srcStep, pDst, dstStep, roi, pKernel, K, xAnchor);
  if (st != ippStsNoErr) return st;
  const std::ptrdiff_t sStride = srcStep / 4;
  Run(pDst, dstStep, roi, pKernel, K, [&](long y, const float** rows) {
    const float* base = pSrc + y * sStride + xAnchor;
    // Tap m reads pixel x + xAnchor - m. With K = 3 and xAnchor = 1, taps read x + 1, x and x - 1,
    // so the source must hold K - 1 - xAnchor pixels left of the region and xAnchor pixels right
    // of it.
    for (int m = 0; m < K; ++m) rows[m] = base - m;
  });
  return ippStsNoErr;
}

IppStatus ippiFilterColumn_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                   IppiSize roi, const Ipp32f* pKernel, int K, int yAnchor) {
  const IppStatus st = Check(pSrc, srcStep, pDst, dstStep, roi, pKernel, K, yAnchor);
  if (st != ippStsNoErr) return st;
  const std::ptrdiff_t sStride = srcStep / 4;
  Run(pDst, dstStep, roi, pKernel, K, [&](long y, const float** rows) {
    // Rows follow the same rule: tap m reads row y + yAnchor - m, reaching above and below the
    // region.
    for (int m = 0; m < K; ++m) rows[m] = pSrc + (y + yAnchor - m) * sStride;
  });
  return ippStsNoErr;
}
