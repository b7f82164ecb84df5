#include "platform/ipp_color.h"

#include <cmath>
#include <cstring>

#include "base/lane_math.h"
#include "platform/ipp_checks.h"
#include "platform/ipp_rows.h"

// errno is never read here.
#pragma GCC optimize("no-math-errno")
// Vector values here only cross always-inlined calls.
#pragma GCC diagnostic ignored "-Wpsabi"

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

using pel::lanes::Broadcast;
using pel::lanes::Choose;

// Pixels per group of the Lab conversions: eight, so that the cube root's doubles fill
// one AVX-512 register (wider groups make the compiler split them lane by lane).
constexpr int kLabLanes = 8;
typedef pel::lanes::Vec<kLabLanes>::F LabVec;

// f(t) of CIE 1976 L*a*b*: the cube root above 0.008856, the line below (and for NaN).
PEL_LANE_INLINE LabVec LabF(LabVec t) {
  const LabVec line = Broadcast<LabVec>(7.787f) * t + Broadcast<LabVec>(16.0f / 116.0f);
  return Choose(t > Broadcast<LabVec>(0.008856f), pel::lanes::CubeRoot<kLabLanes>(t), line);
}

// The conversions per pixel, kLabLanes pixels at a time; each lane gives the bits of
// the formula in ipp_color.h evaluated alone.
PEL_LANE_INLINE void RgbToLab(LabVec r, LabVec g, LabVec b, LabVec o[3]) {
  const LabVec x = ((Broadcast<LabVec>(0.412453f) * r + Broadcast<LabVec>(0.35758f) * g) +
                    Broadcast<LabVec>(0.180423f) * b) /
                   Broadcast<LabVec>(0.950456f);
  const LabVec y = (Broadcast<LabVec>(0.212671f) * r + Broadcast<LabVec>(0.71516f) * g) +
                   Broadcast<LabVec>(0.072169f) * b;
  const LabVec z = ((Broadcast<LabVec>(0.019334f) * r + Broadcast<LabVec>(0.119193f) * g) +
                    Broadcast<LabVec>(0.950227f) * b) /
                   Broadcast<LabVec>(1.088754f);
  const LabVec fx = LabF(x), fy = LabF(y), fz = LabF(z);
  // Above 0.008856, fy is the cube root of y that L needs.
  const LabVec above = Broadcast<LabVec>(116.0f) * fy - Broadcast<LabVec>(16.0f);
  o[0] = Choose(y > Broadcast<LabVec>(0.008856f), above, Broadcast<LabVec>(903.3f) * y);
  o[1] = Broadcast<LabVec>(500.0f) * (fx - fy);
  o[2] = Broadcast<LabVec>(200.0f) * (fy - fz);
}

PEL_LANE_INLINE void LabToRgb(LabVec l, LabVec a, LabVec b, LabVec o[3]) {
  const LabVec fy = (l + Broadcast<LabVec>(16.0f)) / Broadcast<LabVec>(116.0f);
  const LabVec fx = fy + a / Broadcast<LabVec>(500.0f);
  const LabVec fz = fy - b / Broadcast<LabVec>(200.0f);
  const LabVec X = Broadcast<LabVec>(0.950456f) * ((fx * fx) * fx);
  const LabVec Y = (fy * fy) * fy;
  const LabVec Z = Broadcast<LabVec>(1.088754f) * ((fz * fz) * fz);
  o[0] = (Broadcast<LabVec>(3.240479f) * X - Broadcast<LabVec>(1.53715f) * Y) -
         Broadcast<LabVec>(0.498535f) * Z;
  o[1] = (Broadcast<LabVec>(-0.969256f) * X + Broadcast<LabVec>(1.875991f) * Y) +
         Broadcast<LabVec>(0.041556f) * Z;
  o[2] = (Broadcast<LabVec>(0.055648f) * X - Broadcast<LabVec>(0.204043f) * Y) +
         Broadcast<LabVec>(1.057311f) * Z;
}

// One row of n interleaved pixels, in groups of kLabLanes: a group's inputs are all
// read before its outputs are written (s may be d). The last group is padded with
// zeros, which are computed and dropped.
template <bool kToLab>
PEL_LANE_INLINE void ConvertRow(const float* s, float* d, int n) {
  for (int x0 = 0; x0 < n; x0 += kLabLanes) {
    const int m = n - x0 < kLabLanes ? n - x0 : kLabLanes;
    float in[3][kLabLanes] = {}, out[3][kLabLanes];
    for (int i = 0; i < m; ++i)
      for (int c = 0; c < 3; ++c) in[c][i] = s[3 * (x0 + i) + c];
    LabVec v[3], o[3];
    for (int c = 0; c < 3; ++c) std::memcpy(&v[c], in[c], sizeof v[c]);
    // Vector values cross only always-inlined calls: every version passes them alike.
    if (kToLab)
      RgbToLab(v[0], v[1], v[2], o);
    else
      LabToRgb(v[0], v[1], v[2], o);
    for (int c = 0; c < 3; ++c) std::memcpy(out[c], &o[c], sizeof o[c]);
    for (int i = 0; i < m; ++i)
      for (int c = 0; c < 3; ++c) d[3 * (x0 + i) + c] = out[c][i];
  }
}

PEL_LANE_CLONES(void, RgbToLabRow, (const float* s, float* d, int n), (s, d, n)) {
  ConvertRow<true>(s, d, n);
}

PEL_LANE_CLONES(void, LabToRgbRow, (const float* s, float* d, int n), (s, d, n)) {
  ConvertRow<false>(s, d, n);
}

// Shared frame of the two in-place-capable Lab conversions.
IppStatus ConvertC3(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi,
                    void (*row)(const float*, float*, int)) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(srcStep, roi.width, 3) || BadStep(dstStep, roi.width, 3)) return ippStsStepErr;
  // A pixel costs about as much as twenty floats copied.
  ForEachRow(roi.height, 20L * roi.width * roi.height, [&](long y) {
    row(RowAt(pSrc, srcStep, y), RowAt(pDst, dstStep, y), roi.width);
  });
  return ippStsNoErr;
}

}  // namespace

IppStatus ippiRGBToLab_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                               IppiSize roi) {
  return ConvertC3(pSrc, srcStep, pDst, dstStep, roi, RgbToLabRow);
}

IppStatus ippiLabToRGB_32f_C3R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                               IppiSize roi) {
  return ConvertC3(pSrc, srcStep, pDst, dstStep, roi, LabToRgbRow);
}
