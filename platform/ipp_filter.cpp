#include "platform/ipp_filter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/parallel.h"

namespace {

// dst[x] = sum over m of k[m] * rows[m][x], in the order m = 0 .. K - 1, for x < w. The
// columns go in blocks held in a small accumulator so that each tap is one vector loop.
__attribute__((target_clones("avx512f", "avx2", "default")))
void Convolve(const float* const* rows, const float* k, int K, float* dst, int w) {
  constexpr int kBlock = 512;
  float acc[kBlock];
  for (int x0 = 0; x0 < w; x0 += kBlock) {
    const int n = std::min(kBlock, w - x0);
    const float* r0 = rows[0] + x0;
    const float k0 = k[0];
    for (int x = 0; x < n; ++x) acc[x] = k0 * r0[x];
    for (int m = 1; m < K; ++m) {
      const float* rm = rows[m] + x0;
      const float km = k[m];
      for (int x = 0; x < n; ++x) acc[x] = acc[x] + km * rm[x];
    }
    std::memcpy(dst + x0, acc, sizeof(float) * std::size_t(n));
  }
}

IppStatus Check(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi,
                const Ipp32f* pKernel, int K, int anchor) {
  if (!pSrc || !pDst || !pKernel) return ippStsNullPtrErr;
  if (roi.width < 1 || roi.height < 1 || K < 1) return ippStsSizeErr;
  if (anchor < 0 || anchor >= K) return ippStsAnchorErr;
  if (srcStep % 4 != 0 || dstStep % 4 != 0 || srcStep / 4 < roi.width || dstStep / 4 < roi.width)
    return ippStsStepErr;
  return ippStsNoErr;
}

// rowsOf(y, rows) fills the K tap pointers of output row y.
template <class RowsOf>
void Run(Ipp32f* pDst, int dstStep, IppiSize roi, const Ipp32f* k, int K, RowsOf rowsOf) {
  const std::ptrdiff_t dStride = dstStep / 4;
  pel::ParallelRange(roi.height, long(roi.width) * K, [&](long y0, long y1) {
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
    for (int m = 0; m < K; ++m) rows[m] = pSrc + (y + yAnchor - m) * sStride;
  });
  return ippStsNoErr;
}
