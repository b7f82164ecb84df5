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

namespace {

using pel::lanes::Broadcast;
using pel::lanes::Choose;

// Pixels per group of the Lab conversions and the interleaving copies: eight, so that
// the cube root's doubles fill one AVX-512 register (wider groups make the compiler
// split them lane by lane).
constexpr int kLabLanes = 8;
typedef pel::lanes::Vec<kLabLanes>::F F8;
typedef pel::lanes::Vec<kLabLanes>::I I8;

// Eight interleaved pixels (24 floats from s) into their three channels.
PEL_LANE_INLINE void Deinterleave3(const float* s, F8& c0, F8& c1, F8& c2) {
  F8 a, b, c;
  std::memcpy(&a, s, sizeof a);
  std::memcpy(&b, s + 8, sizeof b);
  std::memcpy(&c, s + 16, sizeof c);
  c0 = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 0, 0), c,
                               0, 1, 2, 3, 4, 5, 10, 13);
  c1 = __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 0, 0, 0), c,
                               0, 1, 2, 3, 4, 8, 11, 14);
  c2 = __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 0, 0, 0), c,
                               0, 1, 2, 3, 4, 9, 12, 15);
}

// Three channels of eight pixels into 24 interleaved floats at d.
PEL_LANE_INLINE void Interleave3(F8 c0, F8 c1, F8 c2, float* d) {
  const F8 a = __builtin_shufflevector(__builtin_shufflevector(c0, c1, 0, 8, 0, 1, 9, 0, 2, 10),
                                       c2, 0, 1, 8, 3, 4, 9, 6, 7);
  const F8 b = __builtin_shufflevector(__builtin_shufflevector(c0, c1, 0, 3, 11, 0, 4, 12, 0, 5),
                                       c2, 10, 1, 2, 11, 4, 5, 12, 7);
  const F8 c = __builtin_shufflevector(__builtin_shufflevector(c0, c1, 13, 0, 6, 14, 0, 7, 15, 0),
                                       c2, 0, 13, 2, 3, 14, 5, 6, 15);
  std::memcpy(d, &a, sizeof a);
  std::memcpy(d + 8, &b, sizeof b);
  std::memcpy(d + 16, &c, sizeof c);
}

// f(t) of CIE 1976 L*a*b*: the cube root above 0.008856, the line below (and for NaN).
PEL_LANE_INLINE F8 LabF(F8 t) {
  const F8 line = Broadcast<F8>(7.787f) * t + Broadcast<F8>(16.0f / 116.0f);
  return Choose(t > Broadcast<F8>(0.008856f), pel::lanes::CubeRoot<kLabLanes>(t), line);
}

// The conversions per pixel, kLabLanes pixels at a time; each lane gives the bits of
// the formula in ipp_color.h evaluated alone.
PEL_LANE_INLINE void RgbToLab(F8 r, F8 g, F8 b, F8 o[3]) {
  const F8 x = ((Broadcast<F8>(0.412453f) * r + Broadcast<F8>(0.35758f) * g) +
                    Broadcast<F8>(0.180423f) * b) /
                   Broadcast<F8>(0.950456f);
  const F8 y = (Broadcast<F8>(0.212671f) * r + Broadcast<F8>(0.71516f) * g) +
                   Broadcast<F8>(0.072169f) * b;
  const F8 z = ((Broadcast<F8>(0.019334f) * r + Broadcast<F8>(0.119193f) * g) +
                    Broadcast<F8>(0.950227f) * b) /
                   Broadcast<F8>(1.088754f);
  const F8 fx = LabF(x), fy = LabF(y), fz = LabF(z);
  // Above 0.008856, fy is the cube root of y that L needs.
  const F8 above = Broadcast<F8>(116.0f) * fy - Broadcast<F8>(16.0f);
  o[0] = Choose(y > Broadcast<F8>(0.008856f), above, Broadcast<F8>(903.3f) * y);
  o[1] = Broadcast<F8>(500.0f) * (fx - fy);
  o[2] = Broadcast<F8>(200.0f) * (fy - fz);
}

PEL_LANE_INLINE void LabToRgb(F8 l, F8 a, F8 b, F8 o[3]) {
  const F8 fy = (l + Broadcast<F8>(16.0f)) / Broadcast<F8>(116.0f);
  const F8 fx = fy + a / Broadcast<F8>(500.0f);
  const F8 fz = fy - b / Broadcast<F8>(200.0f);
  const F8 X = Broadcast<F8>(0.950456f) * ((fx * fx) * fx);
  const F8 Y = (fy * fy) * fy;
  const F8 Z = Broadcast<F8>(1.088754f) * ((fz * fz) * fz);
  o[0] = (Broadcast<F8>(3.240479f) * X - Broadcast<F8>(1.53715f) * Y) -
         Broadcast<F8>(0.498535f) * Z;
  o[1] = (Broadcast<F8>(-0.969256f) * X + Broadcast<F8>(1.875991f) * Y) +
         Broadcast<F8>(0.041556f) * Z;
  o[2] = (Broadcast<F8>(0.055648f) * X - Broadcast<F8>(0.204043f) * Y) +
         Broadcast<F8>(1.057311f) * Z;
}

// One row of n interleaved pixels, in groups of kLabLanes: a group's inputs are all
// read before its outputs are written (s may be d). The last group is padded with
// zeros, which are computed and dropped.
template <bool kToLab>
PEL_LANE_INLINE void ConvertGroup(const F8 v[3], F8 o[3]) {
  // Vector values cross only always-inlined calls: every version passes them alike.
  if (kToLab)
    RgbToLab(v[0], v[1], v[2], o);
  else
    LabToRgb(v[0], v[1], v[2], o);
}

template <bool kToLab>
PEL_LANE_INLINE void ConvertRow(const float* s, float* d, int n) {
  int x0 = 0;
  for (; x0 + kLabLanes <= n; x0 += kLabLanes) {
    F8 v[3], o[3];
    Deinterleave3(s + 3 * x0, v[0], v[1], v[2]);
    ConvertGroup<kToLab>(v, o);
    Interleave3(o[0], o[1], o[2], d + 3 * x0);
  }
  if (x0 < n) {
    const int m = n - x0;
    float in[3][kLabLanes] = {}, out[3][kLabLanes];
    for (int i = 0; i < m; ++i)
      for (int c = 0; c < 3; ++c) in[c][i] = s[3 * (x0 + i) + c];
    F8 v[3], o[3];
    for (int c = 0; c < 3; ++c) std::memcpy(&v[c], in[c], sizeof v[c]);
    ConvertGroup<kToLab>(v, o);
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

// The interleaving copies, eight pixels at a time (the last few one by one).
PEL_LANE_CLONES(void, InterleaveRow,
                (const float* s0, const float* s1, const float* s2, float* d, int n),
                (s0, s1, s2, d, n)) {
  int x = 0;
  for (; x + kLabLanes <= n; x += kLabLanes) {
    F8 c0, c1, c2;
    std::memcpy(&c0, s0 + x, sizeof c0);
    std::memcpy(&c1, s1 + x, sizeof c1);
    std::memcpy(&c2, s2 + x, sizeof c2);
    Interleave3(c0, c1, c2, d + 3 * x);
  }
  for (; x < n; ++x) {
    d[3 * x] = s0[x];
    d[3 * x + 1] = s1[x];
    d[3 * x + 2] = s2[x];
  }
}

PEL_LANE_CLONES(void, DeinterleaveRow, (const float* s, float* d0, float* d1, float* d2, int n),
                (s, d0, d1, d2, n)) {
  int x = 0;
  for (; x + kLabLanes <= n; x += kLabLanes) {
    F8 c0, c1, c2;
    Deinterleave3(s + 3 * x, c0, c1, c2);
    std::memcpy(d0 + x, &c0, sizeof c0);
    std::memcpy(d1 + x, &c1, sizeof c1);
    std::memcpy(d2 + x, &c2, sizeof c2);
  }
  for (; x < n; ++x) {
    d0[x] = s[3 * x];
    d1[x] = s[3 * x + 1];
    d2[x] = s[3 * x + 2];
  }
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

IppStatus ippiCopy_32f_P3C3R(const Ipp32f* const pSrc[3], int srcStep, Ipp32f* pDst, int dstStep,
                             IppiSize roi) {
  if (AnyNull3(pSrc) || !pDst) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(srcStep, roi.width, 1) || BadStep(dstStep, roi.width, 3)) return ippStsStepErr;
  ForEachRow(roi, [&](long y) {
    InterleaveRow(RowAt(pSrc[0], srcStep, y), RowAt(pSrc[1], srcStep, y),
                  RowAt(pSrc[2], srcStep, y), RowAt(pDst, dstStep, y), roi.width);
  });
  return ippStsNoErr;
}

IppStatus ippiCopy_32f_C3P3R(const Ipp32f* pSrc, int srcStep, Ipp32f* const pDst[3], int dstStep,
                             IppiSize roi) {
  if (!pSrc || AnyNull3(pDst)) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(srcStep, roi.width, 3) || BadStep(dstStep, roi.width, 1)) return ippStsStepErr;
  ForEachRow(roi, [&](long y) {
    DeinterleaveRow(RowAt(pSrc, srcStep, y), RowAt(pDst[0], dstStep, y),
                    RowAt(pDst[1], dstStep, y), RowAt(pDst[2], dstStep, y), roi.width);
  });
  return ippStsNoErr;
}
