/*
 * Validates arguments, then builds for each output row a table of K source pointers and hands it
 * to one row kernel, Convolve, compiled once per instruction-set level. The row filter points tap
 * m at the same source row, shifted left by m from the anchor; the column filter points tap m at
 * source row y + anchor - m. Output rows are split among threads, and each thread's range fills
 * its own pointer table.
 */
#include "platform/ipp/ipp_filter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/parallel.h"

// Names the kernel file that base/lanes_each.h compiles once per instruction-set level.
#define PEL_LANES_FILE "platform/ipp/ipp_filter_lanes.h"
#include "base/lanes_each.h"

namespace {

PEL_LANES_DISPATCH(void, Convolve,
                   (const float* const* rows, const float* k, int K, float* dst, int w),
                   (rows, k, K, dst, w))

IppStatus Check(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi,
                const Ipp32f* pKernel, int K, int anchor) {
  if (!pSrc || !pDst || !pKernel) return ippStsNullPtrErr;
  if (roi.width < 1 || roi.height < 1 || K < 1) return ippStsSizeErr;
  if (anchor < 0 || anchor >= K) return ippStsAnchorErr;
  // Steps are in bytes but rows hold floats: a width of 10 with a step of 36 holds only 9 floats
  // and is refused.
  if (srcStep % 4 != 0 || dstStep % 4 != 0 || srcStep / 4 < roi.width || dstStep / 4 < roi.width)
    return ippStsStepErr;
  return ippStsNoErr;
}

// rowsOf(y, rows) fills the K tap pointers of output row y.
template <class RowsOf>
void Run(Ipp32f* pDst, int dstStep, IppiSize roi, const Ipp32f* k, int K, RowsOf rowsOf) {
  const std::ptrdiff_t dStride = dstStep / 4;
  // Each row costs about width times K products, which is what the split weighs.
  pel::ParallelRange(roi.height, long(roi.width) * K, [&](long y0, long y1) {
    // One pointer table per thread range, reused for every row in it.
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
    // With K = 5 and anchor 2, taps m = 0 to 4 read columns x + 2 down to x - 2.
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
    // With anchor 0 and K = 3, output row y reads rows y, y - 1 and y - 2, so two rows above the
    // region must exist in memory.
    for (int m = 0; m < K; ++m) rows[m] = pSrc + (y + yAnchor - m) * sStride;
  });
  return ippStsNoErr;
}
