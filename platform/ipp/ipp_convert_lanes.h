// The conversions between sample depths and the channel (de)interleaving copies,
// compiled once per instruction-set level (included by ipp_convert.cpp through
// base/lanes_each.h; it includes nothing itself). Integer results and plain copies: the
// same bits at every level.
namespace pel {
namespace PEL_LANES {
namespace {

// Exact widening of 8- or 16-bit samples to float, row by row on the calling thread: every such
// value fits in float's 24-bit significand, so no rounding happens.
template <class S>
PEL_LANE_INLINE IppStatus Widen(const S* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                IppiSize roi) {
  // A nonzero status from Check is returned before anything is written.
  if (IppStatus st = ::Check(pSrc, srcStep, pDst, dstStep, roi)) return st;
  for (int y = 0; y < roi.height; ++y) {
    // __restrict lets the compiler vectorise the row on the assumption that source and destination
    // rows do not overlap, so the caller must keep them apart.
    const S* __restrict s = pel::detail::RowAt(pSrc, srcStep, y);
    Ipp32f* __restrict d = pel::detail::RowAt(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) d[x] = Ipp32f(s[x]);
  }
  return ippStsNoErr;
}

// The comparisons are written so that NaN fails the first one and becomes 0; the
// value converted to int then always lies in [0, hi], so the cast is defined.
template <class D>
PEL_LANE_INLINE IppStatus Narrow(const Ipp32f* pSrc, int srcStep, D* pDst, int dstStep,
                                 IppiSize roi, IppRoundMode mode, float hi) {
  if (IppStatus st = ::Check(pSrc, srcStep, pDst, dstStep, roi)) return st;
  // The mode is checked after Check, so a null pointer with a bad mode still gives
  // ippStsNullPtrErr.
  if (mode != ippRndZero && mode != ippRndNear && mode != ippRndFinancial) return ippStsBadArgErr;
  for (int y = 0; y < roi.height; ++y) {
    const Ipp32f* __restrict s = pel::detail::RowAt(pSrc, srcStep, y);
    D* __restrict d = pel::detail::RowAt(pDst, dstStep, y);
    // The mode is chosen once per row, outside the pixel loop, so each inner loop holds a single
    // rounding formula.
    if (mode == ippRndZero) {
      for (int x = 0; x < roi.width; ++x) {
        // The value is clamped before rounding: -3 and NaN give 0, and 300 gives 255 for bytes, so
        // the value cast to int always fits.
        float v = s[x] > 0.0f ? s[x] : 0.0f;
        v = v < hi ? v : hi;
        d[x] = D(int(v));
      }
    } else if (mode == ippRndNear) {
      for (int x = 0; x < roi.width; ++x) {
        float v = s[x] > 0.0f ? s[x] : 0.0f;
        v = v < hi ? v : hi;
        // nearbyint rounds in the current floating-point mode, which under the default mode sends
        // ties to even: 2.5 gives 2 and 3.5 gives 4.
        d[x] = D(int(std::nearbyint(v)));
      }
    } else {
      for (int x = 0; x < roi.width; ++x) {
        float v = s[x] > 0.0f ? s[x] : 0.0f;
        v = v < hi ? v : hi;
        // round sends ties away from zero: 2.5 gives 3.
        d[x] = D(int(std::round(v)));
      }
    }
  }
  return ippStsNoErr;
}

#if PEL_LANES_ISA >= 1
// Byte pixels: 16 at a time, each plane gathered from the three 16-byte loads by byte
// shuffles (SSSE3, which every level above the baseline includes). Returns the number
// of pixels done; the caller finishes the row.
int SplitRow8(const std::uint8_t* s, std::uint8_t* d0, std::uint8_t* d1, std::uint8_t* d2,
              int n) {
  // For plane c, the byte of load k that lands in each output position (-1: none).
  constexpr signed char z = -1;
  // pshufb writes zero wherever the control byte is -1, so each plane's three shuffles fill
  // disjoint positions and can be combined with OR.
  const __m128i m[3][3] = {
      {_mm_setr_epi8(0, 3, 6, 9, 12, 15, z, z, z, z, z, z, z, z, z, z),
       _mm_setr_epi8(z, z, z, z, z, z, 2, 5, 8, 11, 14, z, z, z, z, z),
       _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 1, 4, 7, 10, 13)},
      {_mm_setr_epi8(1, 4, 7, 10, 13, z, z, z, z, z, z, z, z, z, z, z),
       _mm_setr_epi8(z, z, z, z, z, 0, 3, 6, 9, 12, 15, z, z, z, z, z),
       _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 2, 5, 8, 11, 14)},
      {_mm_setr_epi8(2, 5, 8, 11, 14, z, z, z, z, z, z, z, z, z, z, z),
       _mm_setr_epi8(z, z, z, z, z, 1, 4, 7, 10, 13, z, z, z, z, z, z),
       _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, 0, 3, 6, 9, 12, 15)}};
  std::uint8_t* const d[3] = {d0, d1, d2};
  int x = 0;
  // Each pass reads 48 bytes, and the test keeps them inside the row's 3n bytes. With n = 40 the
  // loop does pixels 0..31 and returns 32, leaving 32..39 to the caller's scalar loop.
  for (; x + 16 <= n; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x + 32));
    for (int p = 0; p < 3; ++p) {
      const __m128i ab = _mm_or_si128(_mm_shuffle_epi8(a, m[p][0]), _mm_shuffle_epi8(b, m[p][1]));
      const __m128i v = _mm_or_si128(ab, _mm_shuffle_epi8(c, m[p][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d[p] + x), v);
    }
  }
  return x;
}
#endif

template <class T>
PEL_LANE_INLINE IppStatus SplitC3(const T* pSrc, int srcStep, T* const pDst[3], int dstStep,
                                  IppiSize roi) {
  // The array and its planes are checked here because Check only sees pDst[0]. A null plane
  // therefore gives ippStsNullPtrErr before any size or step refusal.
  if (!pDst || !pDst[0] || !pDst[1] || !pDst[2]) return ippStsNullPtrErr;
  if (IppStatus st = ::Check(pSrc, srcStep, pDst[0], dstStep, roi)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const T* __restrict s = pel::detail::RowAt(pSrc, srcStep, y);
    T* __restrict d0 = pel::detail::RowAt(pDst[0], dstStep, y);
    T* __restrict d1 = pel::detail::RowAt(pDst[1], dstStep, y);
    T* __restrict d2 = pel::detail::RowAt(pDst[2], dstStep, y);
    int x = 0;
#if PEL_LANES_ISA >= 1
    // Only byte samples take the shuffle path. For 16-bit samples x stays 0, and the scalar loop
    // does the whole row.
    if constexpr (sizeof(T) == 1) x = SplitRow8(s, d0, d1, d2, roi.width);
#endif
    // This loop finishes the pixels the shuffles left, or the whole row at the baseline level.
    for (; x < roi.width; ++x) {
      d0[x] = s[3 * x];
      d1[x] = s[3 * x + 1];
      d2[x] = s[3 * x + 2];
    }
  }
  return ippStsNoErr;
}

template <class T>
PEL_LANE_INLINE IppStatus JoinC3(const T* const pSrc[3], int srcStep, T* pDst, int dstStep,
                                 IppiSize roi) {
  // The order is the same as in SplitC3: the three source planes first, then Check with plane 0.
  if (pel::detail::AnyNull3(pSrc)) return ippStsNullPtrErr;
  if (IppStatus st = ::Check(pSrc[0], srcStep, pDst, dstStep, roi)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const T* __restrict s0 = pel::detail::RowAt(pSrc[0], srcStep, y);
    const T* __restrict s1 = pel::detail::RowAt(pSrc[1], srcStep, y);
    const T* __restrict s2 = pel::detail::RowAt(pSrc[2], srcStep, y);
    T* __restrict d = pel::detail::RowAt(pDst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) {
      d[3 * x] = s0[x];
      d[3 * x + 1] = s1[x];
      d[3 * x + 2] = s2[x];
    }
  }
  return ippStsNoErr;
}

// This level's copies of the primitives (ipp_convert.cpp dispatches to them).

IppStatus ippiConvert_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                IppiSize roi) {
  return Widen(pSrc, srcStep, pDst, dstStep, roi);
}

IppStatus ippiConvert_16u32f_C1R(const Ipp16u* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                 IppiSize roi) {
  return Widen(pSrc, srcStep, pDst, dstStep, roi);
}

IppStatus ippiConvert_32f8u_C1R(const Ipp32f* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                IppiSize roi, IppRoundMode mode) {
  // hi is the destination's top value, the bound that Narrow clamps to.
  return Narrow(pSrc, srcStep, pDst, dstStep, roi, mode, 255.0f);
}

IppStatus ippiConvert_32f16u_C1R(const Ipp32f* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                                 IppiSize roi, IppRoundMode mode) {
  // 65535 is exactly representable in float, so the clamp reaches the 16-bit maximum.
  return Narrow(pSrc, srcStep, pDst, dstStep, roi, mode, 65535.0f);
}

IppStatus ippiCopy_8u_C3P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* const pDst[3], int dstStep,
                            IppiSize roi) {
  return SplitC3(pSrc, srcStep, pDst, dstStep, roi);
}

IppStatus ippiCopy_16u_C3P3R(const Ipp16u* pSrc, int srcStep, Ipp16u* const pDst[3], int dstStep,
                             IppiSize roi) {
  return SplitC3(pSrc, srcStep, pDst, dstStep, roi);
}

IppStatus ippiCopy_8u_P3C3R(const Ipp8u* const pSrc[3], int srcStep, Ipp8u* pDst, int dstStep,
                            IppiSize roi) {
  return JoinC3(pSrc, srcStep, pDst, dstStep, roi);
}

IppStatus ippiCopy_16u_P3C3R(const Ipp16u* const pSrc[3], int srcStep, Ipp16u* pDst, int dstStep,
                             IppiSize roi) {
  return JoinC3(pSrc, srcStep, pDst, dstStep, roi);
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
