// The lane vocabulary: GCC vector types of N lanes and the few operations every kernel
// needs on them, one name per idea. Compiled once per instruction-set level into
// pel::PEL_LANES (base/lanes_each.h), like the kernels that use it.
//
// Every operation is element-wise or moves bits, so a formula evaluated with it gives
// the same bits for any lane count and at every level (the build forbids contraction
// into fused multiply-adds and fast-math).
//
// No include guard: included once per level by base/lanes_level.h.
#ifndef PEL_LANES
#error "base/lanes.h is compiled per level: include base/lanes_each.h"
#endif

#ifndef PEL_LANE_INLINE
// Small helpers are always inlined: for speed only, since every caller is compiled for
// the same level.
#define PEL_LANE_INLINE inline __attribute__((always_inline))
#endif

namespace pel {
namespace PEL_LANES {

// This copy's level.
constexpr lanes::Isa kIsa = lanes::Isa(PEL_LANES_ISA);

// The widest vectors kernels run: sixteen floats (one AVX-512 register) at that level,
// eight below (one AVX register, or two SSE registers at the baseline).
constexpr int kWideLanes = PEL_LANES_ISA == 2 ? 16 : 8;

template <int N>
struct Vec {
  typedef float F __attribute__((vector_size(4 * N)));
  typedef std::int32_t I __attribute__((vector_size(4 * N)));
  typedef std::uint32_t U __attribute__((vector_size(4 * N)));
  typedef double D __attribute__((vector_size(8 * N)));
  typedef std::int64_t L __attribute__((vector_size(8 * N)));
  typedef std::uint64_t UL __attribute__((vector_size(8 * N)));
};
typedef Vec<4>::F F4;
typedef Vec<8>::F F8;
typedef Vec<16>::F F16;

// The lanes of a vector type.
template <class V>
constexpr int LanesOf() {
  return int(sizeof(V) / sizeof(V{}[0]));
}

template <class To, class From>
PEL_LANE_INLINE To BitCast(From v) {
  static_assert(sizeof(To) == sizeof(From), "bit casts keep the size");
  To r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}

// Every lane set to x, bit for bit (-0.0 and NaN payloads included). Built from the
// lane's bit pattern ORed into a vector of zeros: GCC turns that into one broadcast,
// where filling the lanes one by one gives a chain of inserts.
template <class V, class S>
PEL_LANE_INLINE V Splat(S x) {
  typedef std::remove_cv_t<std::remove_reference_t<decltype(V{}[0])>> E;
  typedef std::conditional_t<sizeof(E) == 8, std::uint64_t, std::uint32_t> B;
  typedef B U __attribute__((vector_size(sizeof(V))));
  const E e = E(x);
  B b;
  std::memcpy(&b, &e, sizeof b);
  return BitCast<V>(U{} | b);
}

// Where mask (all ones from a comparison) take a, elsewhere b.
template <class V, class M>
PEL_LANE_INLINE V Choose(M mask, V a, V b) {
  return BitCast<V>((BitCast<M>(a) & mask) | (BitCast<M>(b) & ~mask));
}

// The lanes from p (floats, doubles or integers of the lanes' size), which need not be
// aligned.
template <class V, class T>
PEL_LANE_INLINE V Load(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V, class T>
PEL_LANE_INLINE void Store(T* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// Store to a 16-byte aligned address (the row-kernel frame's destination contract).
template <class V>
PEL_LANE_INLINE void StoreAligned(float* p, const V& v) {
  assert(reinterpret_cast<std::uintptr_t>(p) % 16 == 0 && "destination rows must be 16-byte aligned");
  std::memcpy(__builtin_assume_aligned(p, 16), &v, sizeof v);
}

// The first n (fewer than the lanes) floats at p in the lanes, the other lanes `fill`.
template <class V>
PEL_LANE_INLINE V LoadPart(const float* p, int n, float fill) {
  V v = Splat<V>(fill);
  std::memcpy(&v, p, std::size_t(n) * sizeof(float));
  return v;
}

template <class V>
PEL_LANE_INLINE void StorePart(float* p, const V& v, int n) {
  std::memcpy(p, &v, std::size_t(n) * sizeof(float));
}

// A group's input and output: whole (all lanes) or the first n of a row's tail.
template <bool Part, class V>
PEL_LANE_INLINE V In(const float* p, int n) {
  return Part ? LoadPart<V>(p, n, 0.0f) : Load<V>(p);
}
template <bool Part, class V>
PEL_LANE_INLINE void Out(float* p, const V& v, int n) {
  if (Part) {
    StorePart(p, v, n);
  } else {
    Store(p, v);
  }
}

// Calls group.Run<false>(x, L) over the whole groups of L = lanes of V in a row of w
// floats, then group.Run<true>(x, n) over its last n < L floats: views of any width are
// served and no float past the width is read or written.
template <class V, class Group>
PEL_LANE_INLINE void EachGroup(int w, const Group& group) {
  constexpr int lanes = LanesOf<V>();
  int x = 0;
  for (; x + lanes <= w; x += lanes) group.template Run<false>(x, lanes);
  if (x < w) group.template Run<true>(x, w - x);
}

// One row of the row-kernel frame (image/kernel_frame.h): reach floats (a multiple of
// four) from each plane, in groups of Wide lanes (kWideLanes unless a kernel chose
// otherwise) while they fit, then of four.
// group.Run<V>(c) loads its sources at offset c, evaluates and stores its destination
// at c (every load before the store). For element-wise formulas a float gets the same
// bits in a wide group as in a group of four, and the groups cover exactly the frame's
// floats (the padding contract).
template <int Wide = kWideLanes, class Group>
PEL_LANE_INLINE void FrameRow(std::ptrdiff_t reach, const Group& group) {
  std::ptrdiff_t c = 0;
  for (; c + Wide <= reach; c += Wide) group.template Run<typename Vec<Wide>::F>(c);
  for (; c < reach; c += 4) group.template Run<F4>(c);
}

// The threshold primitive's rule: v > hiLimit -> hiValue, otherwise v < loLimit ->
// loValue, otherwise v (NaN passes). The limits and values in every lane, or as floats.
template <class V>
PEL_LANE_INLINE V Threshold(const V& v, const V& loLimit, const V& loValue, const V& hiLimit,
                            const V& hiValue) {
  const V hi = Choose(v > hiLimit, hiValue, v);
  return Choose(v < loLimit, loValue, hi);
}
template <class V>
PEL_LANE_INLINE V Threshold(const V& v, float loLimit, float loValue, float hiLimit, float hiValue) {
  return Threshold(v, Splat<V>(loLimit), Splat<V>(loValue), Splat<V>(hiLimit), Splat<V>(hiValue));
}

template <class V>
PEL_LANE_INLINE V Clamp01(const V& v) {
  return Threshold(v, 0.0f, 0.0f, 1.0f, 1.0f);
}

// max(v, 0) as the lower threshold does it: v < 0 -> 0 (NaN passes).
template <class V>
PEL_LANE_INLINE V Floor0(const V& v) {
  return Choose(v < Splat<V>(0.0f), Splat<V>(0.0f), v);
}

// op applied to each register-sized part H of x (moves bits around op only).
template <class H, class V, class Op>
PEL_LANE_INLINE V EachRegister(const V& x, Op op) {
  static_assert(sizeof(V) % sizeof(H) == 0, "whole registers");
  constexpr int n = int(sizeof(V) / sizeof(H));
  H h[n];
  std::memcpy(h, &x, sizeof x);
  for (int i = 0; i < n; ++i) h[i] = op(h[i]);
  V r;
  std::memcpy(&r, h, sizeof r);
  return r;
}

// Correctly rounded square root in every lane (negative -> NaN), as the plane primitive:
// the widest square-root instruction of the level on each register of the lanes.
template <class V>
PEL_LANE_INLINE V Sqrt(const V& x) {
#if PEL_LANES_ISA == 2
  if constexpr (sizeof(V) % sizeof(__m512) == 0)
    return EachRegister<__m512>(x, [](__m512 h) { return _mm512_sqrt_ps(h); });
#endif
#if PEL_LANES_ISA >= 1
  if constexpr (sizeof(V) % sizeof(__m256) == 0)
    return EachRegister<__m256>(x, [](__m256 h) { return _mm256_sqrt_ps(h); });
#endif
  return EachRegister<__m128>(x, [](__m128 h) { return _mm_sqrt_ps(h); });
}

// ---- Streaming stores ----
//
// Rows of planes too large for the caches (kStreamPixels, base/streaming.h) are written
// around the cache: the result is not read again soon, and a streaming store spares the
// read of every line that an ordinary store would fetch first. Only where the stores
// go changes, never the values. The baseline level stores as usual. Streaming stores
// are weakly ordered: call StreamFence (base/streaming.h) before another thread reads
// what was written.

// Lanes of one streaming store at this level.
constexpr int kStreamLanes = PEL_LANES_ISA == 2 ? 16 : 8;

// out[x] = value(x) for x in [0, n): vector(x), a Vec<kStreamLanes>::F, for the
// lanes from x (stored around the cache where they fill an aligned line part), and
// scalar(x), a float, for the floats before the first aligned position and after the
// last whole vector. Both must give the same value for x.
template <class Vector, class Scalar>
PEL_LANE_INLINE void StreamStores(float* out, long n, const Vector& vector, const Scalar& scalar) {
  long x = 0;
#if PEL_LANES_ISA >= 1
  typedef typename Vec<kStreamLanes>::F V;
  for (; x < n && (reinterpret_cast<std::uintptr_t>(out + x) & (sizeof(V) - 1)) != 0; ++x)
    out[x] = scalar(x);
  for (; x + kStreamLanes <= n; x += kStreamLanes) {
    const V v = vector(x);
#if PEL_LANES_ISA == 2
    _mm512_stream_ps(out + x, BitCast<__m512>(v));
#else
    _mm256_stream_ps(out + x, BitCast<__m256>(v));
#endif
  }
#else
  for (; x + kStreamLanes <= n; x += kStreamLanes) Store(out + x, vector(x));
#endif
  for (; x < n; ++x) out[x] = scalar(x);
}

// Copies a finished row of n floats with streaming stores (moves bits only).
PEL_LANE_INLINE void StreamRow(float* dst, const float* src, long n) {
  typedef typename Vec<kStreamLanes>::F V;
  StreamStores(
      dst, n, [src](long x) { return Load<V>(src + x); }, [src](long x) { return src[x]; });
}

}  // namespace PEL_LANES
}  // namespace pel
