#include "platform/ipp_color.h"

#include <cmath>
#include <cstring>

#include "base/lane_legacy.h"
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

// Pixels per group of the interleaving shuffles and of the Lab formulas around the
// cube roots (which take 16 lanes in the AVX-512 version, see RgbToLabRowLanes).
constexpr int kLabLanes = 8;
typedef pel::lanes::Vec<kLabLanes>::F F8;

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

// f(t) of CIE 1976 L*a*b* from t and its cube root: the root above 0.008856, the line
// below (and for NaN).
template <int W>
PEL_LANE_INLINE typename pel::lanes::Vec<W>::F LabFChoose(typename pel::lanes::Vec<W>::F t,
                                                         typename pel::lanes::Vec<W>::F root) {
  typedef typename pel::lanes::Vec<W>::F FW;
  const FW line = Broadcast<FW>(7.787f) * t + Broadcast<FW>(16.0f / 116.0f);
  return Choose(t > Broadcast<FW>(0.008856f), root, line);
}

// The conversions per pixel, kLabLanes pixels at a time; each lane gives the bits of
// the formula in ipp_color.h evaluated alone. RGB to Lab in three steps: x, y, z; their
// f; then L, a, b.
PEL_LANE_INLINE void Tristimulus(F8 r, F8 g, F8 b, F8 o[3]) {
  o[0] = ((Broadcast<F8>(0.412453f) * r + Broadcast<F8>(0.35758f) * g) +
          Broadcast<F8>(0.180423f) * b) /
         Broadcast<F8>(0.950456f);
  o[1] = (Broadcast<F8>(0.212671f) * r + Broadcast<F8>(0.71516f) * g) + Broadcast<F8>(0.072169f) * b;
  o[2] = ((Broadcast<F8>(0.019334f) * r + Broadcast<F8>(0.119193f) * g) +
          Broadcast<F8>(0.950227f) * b) /
         Broadcast<F8>(1.088754f);
}

PEL_LANE_INLINE void LabFromF(F8 y, F8 fx, F8 fy, F8 fz, F8 o[3]) {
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

// The group of pixels x0 .. x0 + m - 1 (m <= kLabLanes) as three channel vectors, the
// lanes past m zero.
PEL_LANE_INLINE void LoadGroup(const float* s, int x0, int m, F8 v[3]) {
  if (m == kLabLanes) {
    Deinterleave3(s + 3 * x0, v[0], v[1], v[2]);
    return;
  }
  float in[3][kLabLanes] = {};
  for (int i = 0; i < m; ++i)
    for (int c = 0; c < 3; ++c) in[c][i] = s[3 * (x0 + i) + c];
  for (int c = 0; c < 3; ++c) std::memcpy(&v[c], in[c], sizeof v[c]);
}

PEL_LANE_INLINE void StoreGroup(const F8 o[3], float* d, int x0, int m) {
  if (m == kLabLanes) {
    Interleave3(o[0], o[1], o[2], d + 3 * x0);
    return;
  }
  float out[3][kLabLanes];
  for (int c = 0; c < 3; ++c) std::memcpy(out[c], &o[c], sizeof o[c]);
  for (int i = 0; i < m; ++i)
    for (int c = 0; c < 3; ++c) d[3 * (x0 + i) + c] = out[c][i];
}

// Lab to RGB over one row of n interleaved pixels, in groups of kLabLanes: a group's
// inputs are all read before its outputs are written (s may be d). The last group is
// padded with zeros, which are computed and dropped.
PEL_LANE_INLINE void LabToRgbRowLanes(const float* s, float* d, int n) {
  int x0 = 0;
  for (; x0 + kLabLanes <= n; x0 += kLabLanes) {
    F8 v[3], o[3];
    Deinterleave3(s + 3 * x0, v[0], v[1], v[2]);
    LabToRgb(v[0], v[1], v[2], o);
    Interleave3(o[0], o[1], o[2], d + 3 * x0);
  }
  if (x0 < n) {
    F8 v[3], o[3];
    LoadGroup(s, x0, n - x0, v);
    LabToRgb(v[0], v[1], v[2], o);
    StoreGroup(o, d, x0, n - x0);
  }
}

// RGB to Lab in blocks of pixels, in three loops: the tristimulus values of the block,
// then f of each of them (W lanes at a time: the cube roots, most of the work), then
// L, a and b. Each lane computes what RgbToLab computes for its pixel, so the bits are
// the same; but each loop carries a short chain per group, so the processor overlaps
// many groups, where one loop through all of a pixel's steps keeps too few in flight.
// A block's inputs are all read before its outputs are written (s may be d).
template <int W>
PEL_LANE_INLINE void RgbToLabRowLanes(const float* s, float* d, int n) {
  typedef typename pel::lanes::Vec<W>::F FW;
  constexpr int kBlock = 64;
  static_assert(kBlock % W == 0 && kBlock % kLabLanes == 0, "whole groups per block");
  // x, y, z and their f; a short last block leaves earlier (or zero) values past its
  // end, computed and dropped.
  alignas(64) float t[3][kBlock] = {}, f[3][kBlock];
  for (int b0 = 0; b0 < n; b0 += kBlock) {
    const int count = n - b0 < kBlock ? n - b0 : kBlock;
    for (int g = 0; g < count; g += kLabLanes) {
      F8 v[3];
      LoadGroup(s, b0 + g, count - g < kLabLanes ? count - g : kLabLanes, v);
      F8 xyz[3];
      Tristimulus(v[0], v[1], v[2], xyz);
      for (int c = 0; c < 3; ++c) std::memcpy(&t[c][g], &xyz[c], sizeof xyz[c]);
    }
    // The cube roots in their two stages, each a loop of its own (see Pow24Estimate).
    const int reach = (count + W - 1) / W * W;
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < reach; i += W) {
        FW v;
        std::memcpy(&v, &t[c][i], sizeof v);
        const FW u = pel::lanes::CubeRootEstimate<W>(pel::lanes::CubeRootArgument<W>(v));
        std::memcpy(&f[c][i], &u, sizeof u);
      }
      for (int i = 0; i < reach; i += W) {
        FW v, u;
        std::memcpy(&v, &t[c][i], sizeof v);
        std::memcpy(&u, &f[c][i], sizeof u);
        const FW root = pel::lanes::CubeRootFinish<W>(v, pel::lanes::CubeRootArgument<W>(v), u);
        const FW r = LabFChoose<W>(v, root);
        std::memcpy(&f[c][i], &r, sizeof r);
      }
    }
    for (int g = 0; g < count; g += kLabLanes) {
      F8 y, fx, fy, fz, o[3];
      std::memcpy(&y, &t[1][g], sizeof y);
      std::memcpy(&fx, &f[0][g], sizeof fx);
      std::memcpy(&fy, &f[1][g], sizeof fy);
      std::memcpy(&fz, &f[2][g], sizeof fz);
      LabFromF(y, fx, fy, fz, o);
      StoreGroup(o, d, b0 + g, count - g < kLabLanes ? count - g : kLabLanes);
    }
  }
}

// Sixteen lanes for the cube roots in the AVX-512 version (one register), eight in the
// others.
PEL_LANE_CLONES(void, RgbToLabRow, (const float* s, float* d, int n, bool sixteen),
                (s, d, n, sixteen)) {
  if (sixteen)
    RgbToLabRowLanes<16>(s, d, n);
  else
    RgbToLabRowLanes<8>(s, d, n);
}

PEL_LANE_CLONES(void, LabToRgbRow, (const float* s, float* d, int n, bool sixteen),
                (s, d, n, sixteen)) {
  (void)sixteen;
  LabToRgbRowLanes(s, d, n);
}

// Shared frame of the two in-place-capable Lab conversions.
IppStatus ConvertC3(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roi,
                    void (*row)(const float*, float*, int, bool)) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (BadSize(roi)) return ippStsSizeErr;
  if (BadStep(srcStep, roi.width, 3) || BadStep(dstStep, roi.width, 3)) return ippStsStepErr;
  const bool sixteen = pel::lanes::SixteenLanes();
  // A pixel costs about as much as twenty floats copied.
  ForEachRow(roi.height, 20L * roi.width * roi.height, [&](long y) {
    row(RowAt(pSrc, srcStep, y), RowAt(pDst, dstStep, y), roi.width, sixteen);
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
