// Alpha composition with constant alphas.
#include "platform/ipp/ipp_alpha.h"

#include <cstddef>

#include "base/parallel.h"

// Names the row file that base/lanes_each.h compiles once per instruction-set level.
#define PEL_LANES_FILE "platform/ipp/ipp_alpha_lanes.h"
#include "base/lanes_each.h"

namespace {

// Declares AlphaOverRow as a call into the version for the running level. Per its own comment,
// every level gives the same bits.
PEL_LANES_DISPATCH(void, AlphaOverRow,
                   (const float* s1, float a1, const float* s2, double a2, double oneMinusA1,
                    float* d, int width),
                   (s1, a1, s2, a2, oneMinusA1, d, width))

}  // namespace

IppStatus ippiAlphaCompC_32f_C1R(const Ipp32f* pSrc1, int src1Step, Ipp32f alpha1,
                                 const Ipp32f* pSrc2, int src2Step, Ipp32f alpha2, Ipp32f* pDst,
                                 int dstStep, IppiSize roiSize, IppiAlphaType alphaType) {
  if (!pSrc1 || !pSrc2 || !pDst) return ippStsNullPtrErr;
  if (roiSize.width < 1 || roiSize.height < 1) return ippStsSizeErr;
  // The row size in bytes is formed in long, so a very wide region cannot overflow int before it
  // is compared with the steps.
  const long rowBytes = long(roiSize.width) * 4;
  if (src1Step < rowBytes || src2Step < rowBytes || dstStep < rowBytes) return ippStsStepErr;
  if (alphaType != ippAlphaOver) return ippStsNotSupportedModeErr;
  // Computed once in double for all pixels. For example, alpha1 = 0.25 gives 0.75 exactly.
  const double oneMinusA1 = 1.0 - static_cast<double>(alpha1);
  pel::ParallelRange(roiSize.height, 3L * roiSize.width, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      // Rows are addressed through char pointers because steps are in bytes. The ptrdiff_t product
      // keeps y * step from overflowing int on tall planes.
      const char* r1 = reinterpret_cast<const char*>(pSrc1) + std::ptrdiff_t(y) * src1Step;
      const char* r2 = reinterpret_cast<const char*>(pSrc2) + std::ptrdiff_t(y) * src2Step;
      char* rd = reinterpret_cast<char*>(pDst) + std::ptrdiff_t(y) * dstStep;
      AlphaOverRow(reinterpret_cast<const float*>(r1), alpha1, reinterpret_cast<const float*>(r2),
                   static_cast<double>(alpha2), oneMinusA1, reinterpret_cast<float*>(rd),
                   roiSize.width);
    }
  });
  return ippStsNoErr;
}
