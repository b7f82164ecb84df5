#include "platform/ipp_color.h"

#include <cmath>

#include "platform/ipp_checks.h"
#include "platform/ipp_rows.h"

// errno is never read here.
#pragma GCC optimize("no-math-errno")

using ippdetail::AnyNull3;
using ippdetail::BadSize;
using ippdetail::BadStep;
using ippdetail::ForEachRow;
using ippdetail::RowAt;

IppStatus ippiColorTwist_32f_P3R(const Ipp32f* const pSrc[3], int srcStep, Ipp32f* const pDst[3],
                                 int dstStep, IppiSize roi, const Ipp32f twist[3][4]) {
  if (AnyNull3(pSrc) || AnyNull3(pDst) || !twist) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(srcStep, roi.width, 1) || BadStep(dstStep, roi.width, 1)) return ippStsStepErr;
  float m[3][4];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) m[c][k] = twist[c][k];
  ForEachRow(roi, [&](long y) {
    const float* s0 = RowAt(pSrc[0], srcStep, y);
    const float* s1 = RowAt(pSrc[1], srcStep, y);
    const float* s2 = RowAt(pSrc[2], srcStep, y);
    float* d0 = RowAt(pDst[0], dstStep, y);
    float* d1 = RowAt(pDst[1], dstStep, y);
    float* d2 = RowAt(pDst[2], dstStep, y);
    // Short fixed-size blocks: inputs of a block are loaded before its outputs are
    // stored (in place is safe), and the inner loops vectorise without alias checks.
    constexpr int kBlock = 16;
    for (int x0 = 0; x0 < roi.width; x0 += kBlock) {
      const int n = roi.width - x0 < kBlock ? roi.width - x0 : kBlock;
      float a[kBlock], b[kBlock], c[kBlock];
      for (int i = 0; i < n; ++i) {
        a[i] = s0[x0 + i];
        b[i] = s1[x0 + i];
        c[i] = s2[x0 + i];
      }
      float o0[kBlock], o1[kBlock], o2[kBlock];
      for (int i = 0; i < n; ++i) {
        o0[i] = ((m[0][0] * a[i] + m[0][1] * b[i]) + m[0][2] * c[i]) + m[0][3];
        o1[i] = ((m[1][0] * a[i] + m[1][1] * b[i]) + m[1][2] * c[i]) + m[1][3];
        o2[i] = ((m[2][0] * a[i] + m[2][1] * b[i]) + m[2][2] * c[i]) + m[2][3];
      }
      for (int i = 0; i < n; ++i) {
        d0[x0 + i] = o0[i];
        d1[x0 + i] = o1[i];
        d2[x0 + i] = o2[i];
      }
    }
  });
  return ippStsNoErr;
}

IppStatus ippiCopy_32f_P3C3R(const Ipp32f* const pSrc[3], int srcStep, Ipp32f* pDst, int dstStep,
                             IppiSize roi) {
  if (AnyNull3(pSrc) || !pDst) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(srcStep, roi.width, 1) || BadStep(dstStep, roi.width, 3)) return ippStsStepErr;
  ForEachRow(roi, [&](long y) {
    const float* __restrict s0 = RowAt(pSrc[0], srcStep, y);
    const float* __restrict s1 = RowAt(pSrc[1], srcStep, y);
    const float* __restrict s2 = RowAt(pSrc[2], srcStep, y);
    float* __restrict d = RowAt(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      d[3 * x] = s0[x];
      d[3 * x + 1] = s1[x];
      d[3 * x + 2] = s2[x];
    }
  });
  return ippStsNoErr;
}

IppStatus ippiCopy_32f_C3P3R(const Ipp32f* pSrc, int srcStep, Ipp32f* const pDst[3], int dstStep,
                             IppiSize roi) {
  if (!pSrc || AnyNull3(pDst)) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(srcStep, roi.width, 3) || BadStep(dstStep, roi.width, 1)) return ippStsStepErr;
  ForEachRow(roi, [&](long y) {
    const float* __restrict s = RowAt(pSrc, srcStep, y);
    float* __restrict d0 = RowAt(pDst[0], dstStep, y);
    float* __restrict d1 = RowAt(pDst[1], dstStep, y);
    float* __restrict d2 = RowAt(pDst[2], dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      d0[x] = s[3 * x];
      d1[x] = s[3 * x + 1];
      d2[x] = s[3 * x + 2];
    }
  });
  return ippStsNoErr;
}

namespace {

inline float LabF(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; }

// Shared frame of the two in-place-capable Lab conversions: each pixel's three inputs
// are read before its outputs are written.
template <class PixelFn>
IppStatus ConvertC3(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi,
                    PixelFn&& pixel) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(srcStep, roi.width, 3) || BadStep(dstStep, roi.width, 3)) return ippStsStepErr;
  ForEachRow(roi, [&](long y) {
    const float* s = RowAt(pSrc, srcStep, y);
    float* d = RowAt(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      float o[3];
      pixel(s[3 * x], s[3 * x + 1], s[3 * x + 2], o);
      d[3 * x] = o[0];
      d[3 * x + 1] = o[1];
      d[3 * x + 2] = o[2];
    }
  });
  return ippStsNoErr;
}

}  // namespace

IppStatus ippiRGBToLab_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                               IppiSize roi) {
  return ConvertC3(pSrc, srcStep, pDst, dstStep, roi, [](float r, float g, float b, float* o) {
    const float x = ((0.412453f * r + 0.35758f * g) + 0.180423f * b) / 0.950456f;
    const float y = (0.212671f * r + 0.71516f * g) + 0.072169f * b;
    const float z = ((0.019334f * r + 0.119193f * g) + 0.950227f * b) / 1.088754f;
    const float fx = LabF(x), fy = LabF(y), fz = LabF(z);
    o[0] = y > 0.008856f ? 116.0f * std::cbrt(y) - 16.0f : 903.3f * y;
    o[1] = 500.0f * (fx - fy);
    o[2] = 200.0f * (fy - fz);
  });
}

IppStatus ippiLabToRGB_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                               IppiSize roi) {
  return ConvertC3(pSrc, srcStep, pDst, dstStep, roi, [](float l, float a, float b, float* o) {
    const float fy = (l + 16.0f) / 116.0f;
    const float fx = fy + a / 500.0f;
    const float fz = fy - b / 200.0f;
    const float X = 0.950456f * ((fx * fx) * fx);
    const float Y = (fy * fy) * fy;
    const float Z = 1.088754f * ((fz * fz) * fz);
    o[0] = (3.240479f * X - 1.53715f * Y) - 0.498535f * Z;
    o[1] = (-0.969256f * X + 1.875991f * Y) + 0.041556f * Z;
    o[2] = (0.055648f * X - 0.204043f * Y) + 1.057311f * Z;
  });
}
