// The row kernels of the morphology filters (order keys from floats and back, the
// running extrema of the separable passes, the streaming output rows), compiled once per
// instruction-set level (included by ipp_morph.cpp through base/lanes_each.h; it
// includes nothing itself). Integer maximum and minimum are exact, so every level gives
// the same bits.
namespace pel {
namespace PEL_LANES {
namespace {

PEL_LANE_INLINE i32 Flip(i32 b) { return b ^ ((b >> 31) & 0x7fffffff); }

void FloatsFromKeys(const i32* src, float* __restrict dst, int n) {
  for (int x = 0; x < n; ++x) {
    const i32 b = Flip(src[x]);
    std::memcpy(dst + x, &b, 4);
  }
}

// acc[x] = extremum(acc[x], b[x]); acc and b do not overlap.
void CombineInto(i32* __restrict acc, const i32* __restrict b, int n, bool isMax) {
  if (isMax) {
    for (int x = 0; x < n; ++x) acc[x] = std::max(acc[x], b[x]);
  } else {
    for (int x = 0; x < n; ++x) acc[x] = std::min(acc[x], b[x]);
  }
}

// The key of a float made in registers, so the separable passes read the source planes
// directly and never hold a plane of keys.
PEL_LANE_INLINE i32 KeyOf(const float* p, i32 lost) {
  i32 b;
  std::memcpy(&b, p, 4);
  return (b & 0x7fffffff) > 0x7f800000 ? lost : Flip(b);
}

template <bool kMax>
PEL_LANE_INLINE i32 Pick(i32 a, i32 b) {
  return kMax ? std::max(a, b) : std::min(a, b);
}

// dst[x] = key(src[x]).
template <bool kMax>
PEL_LANE_INLINE void KeysRowT(const float* __restrict src, i32* __restrict dst, int n) {
  const i32 lost = kMax ? INT32_MIN : INT32_MAX;
  for (int x = 0; x < n; ++x) dst[x] = KeyOf(src + x, lost);
}

// keys[x] = key(src[x]); acc[x] = extremum(prev[x], keys[x]). prev may be acc.
template <bool kMax>
PEL_LANE_INLINE void PrefixKeysRowT(const float* __restrict src, const i32* prev, i32* acc,
                                    i32* __restrict keys, int n) {
  const i32 lost = kMax ? INT32_MIN : INT32_MAX;
  for (int x = 0; x < n; ++x) {
    const i32 k = KeyOf(src + x, lost);
    keys[x] = k;
    acc[x] = Pick<kMax>(prev[x], k);
  }
}

// out[x] = extremum(a[x], b[x]).
template <bool kMax>
PEL_LANE_INLINE void PairT(const i32* __restrict a, const i32* __restrict b, i32* __restrict out,
                           int n) {
  for (int x = 0; x < n; ++x) out[x] = Pick<kMax>(a[x], b[x]);
}

// out[x] = extremum of a[x], a[x + s], a[x + 2s] and a[x + 3s].
template <bool kMax>
PEL_LANE_INLINE void QuadT(const i32* __restrict a, long s, i32* __restrict out, int n) {
  for (int x = 0; x < n; ++x)
    out[x] = Pick<kMax>(Pick<kMax>(a[x], a[x + s]), Pick<kMax>(a[x + 2 * s], a[x + 3 * s]));
}

// out[x] = float of extremum(a[x], b[x]) (b may equal a), for output rows, with stores
// that bypass the cache: the output is not
// read again by this call, and the whole line is written, so the cache would only hold
// it at the cost of the source rows still to be read. The caller fences (StreamFence)
// before its results are used.
template <bool kMax>
PEL_LANE_INLINE void StreamPairT(const i32* a, const i32* b, float* out, int n) {
  typedef typename Vec<kStreamLanes>::I I;
  typedef typename Vec<kStreamLanes>::F F;
  const I magnitude = Splat<I>(0x7fffffff);
  StreamStores(
      out, n,
      [a, b, magnitude](long x) {
        // The keys' bits through the float loads (moved, never converted).
        const I va = BitCast<I>(Load<F>(reinterpret_cast<const float*>(a + x)));
        const I vb = BitCast<I>(Load<F>(reinterpret_cast<const float*>(b + x)));
        // The conditional (not Choose's bit select) compiles to the integer max / min.
        const I k = kMax ? (va > vb ? va : vb) : (va < vb ? va : vb);
        return BitCast<F>(k ^ ((k >> 31) & magnitude));
      },
      [a, b](long x) {
        const i32 v = Flip(Pick<kMax>(a[x], b[x]));
        float f;
        std::memcpy(&f, &v, 4);
        return f;
      });
}

// The forms the separable passes call, for a maximum or a minimum.
void KeysRow(const float* src, i32* dst, int n, bool isMax) {
  isMax ? KeysRowT<true>(src, dst, n) : KeysRowT<false>(src, dst, n);
}
void PrefixKeysRow(const float* src, const i32* prev, i32* acc, i32* keys, int n, bool isMax) {
  isMax ? PrefixKeysRowT<true>(src, prev, acc, keys, n)
        : PrefixKeysRowT<false>(src, prev, acc, keys, n);
}
void Pair(const i32* a, const i32* b, i32* out, int n, bool isMax) {
  isMax ? PairT<true>(a, b, out, n) : PairT<false>(a, b, out, n);
}
void Quad(const i32* a, long s, i32* out, int n, bool isMax) {
  isMax ? QuadT<true>(a, s, out, n) : QuadT<false>(a, s, out, n);
}
void StreamPairToFloats(const i32* a, const i32* b, float* out, int n, bool isMax) {
  isMax ? StreamPairT<true>(a, b, out, n) : StreamPairT<false>(a, b, out, n);
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
