// TRANSITIONAL (removed when every file uses base/lanes_each.h): the old clone dispatch (PEL_LANE_CLONES), and the lane maths on GCC vector types of
// N floats: natural logarithm, exponential and power evaluated in double precision and
// rounded once to float.
//
// Every function uses only IEEE basic operations (+, -, *, / and conversions between
// float and double) in a fixed order, plus integer and bit operations, so the results
// are the same bits for any lane count and on any instruction set (the build forbids
// contraction into fused multiply-adds). The double-precision evaluation keeps the
// relative error below 1e-12 before the final rounding, so every finite result lies
// within one unit in the last place of the correctly rounded float (the tests measure
// it over dense samples of all floats).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

// Vector values only cross always-inlined calls here, so the note that their passing
// differs between instruction sets does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// ---- The one vector dispatch ----
//
// A row loop that benefits from wider vectors is written once and compiled three times:
// for AVX-512, for AVX2 and for the baseline x86-64 instruction set (SSE2). Each call
// takes the widest version that the processor supports and that the run-time limit
// (SetIsaLimit) allows; the limit at the baseline forces the baseline path everywhere,
// which is how the tests check that every version gives the same bits.
//
//   PEL_LANE_CLONES(Ret, Name, (parameters), (argument names)) { body }
//
// defines Ret Name(parameters) with that dispatch; the body is compiled into each
// version (with the lane maths below, which is always inlined). Use it at namespace
// scope; the helper versions it declares are static. Code that needs hand-written
// intrinsics for one instruction set asks ActiveIsa() instead.
#include "base/lane_dispatch.h"

namespace pel {
namespace lanes {
// Whether a vector of sixteen floats fits one register now (AVX-512).
inline bool SixteenLanes() { return ActiveIsa() == Isa::kAvx512; }
}  // namespace lanes
}  // namespace pel

// Inlined into each version, so that the lane maths is compiled for its instruction set.
#define PEL_LANE_INLINE inline __attribute__((always_inline))

#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
#define PEL_LANE_CLONES(Ret, Name, Params, Args)                                          \
  static PEL_LANE_INLINE Ret Name##_Lanes Params;                                          \
  __attribute__((target("avx512f"), noinline)) static Ret Name##_Avx512 Params {          \
    return Name##_Lanes Args;                                                              \
  }                                                                                        \
  __attribute__((target("avx2"), noinline)) static Ret Name##_Avx2 Params {               \
    return Name##_Lanes Args;                                                              \
  }                                                                                        \
  __attribute__((noinline)) static Ret Name##_Baseline Params { return Name##_Lanes Args; } \
  Ret Name Params {                                                                        \
    switch (::pel::lanes::ActiveIsa()) {                                                   \
      case ::pel::lanes::Isa::kAvx512:                                                     \
        return Name##_Avx512 Args;                                                         \
      case ::pel::lanes::Isa::kAvx2:                                                       \
        return Name##_Avx2 Args;                                                           \
      default:                                                                             \
        return Name##_Baseline Args;                                                       \
    }                                                                                      \
  }                                                                                        \
  static PEL_LANE_INLINE Ret Name##_Lanes Params
#else
#define PEL_LANE_CLONES(Ret, Name, Params, Args) Ret Name Params
#endif

namespace pel {
namespace lanes {

template <int N>
struct Vec {
  typedef float F __attribute__((vector_size(4 * N)));
  typedef std::int32_t I __attribute__((vector_size(4 * N)));
  typedef std::uint32_t U __attribute__((vector_size(4 * N)));
  typedef double D __attribute__((vector_size(8 * N)));
  typedef std::int64_t L __attribute__((vector_size(8 * N)));
  typedef std::uint64_t UL __attribute__((vector_size(8 * N)));
};

template <class To, class From>
PEL_LANE_INLINE To BitCast(From v) {
  static_assert(sizeof(To) == sizeof(From), "bit casts keep the size");
  To r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}

// Every lane set to x (-0.0 included).
template <class V, class S>
PEL_LANE_INLINE V Broadcast(S x) {
  V r;
  for (unsigned i = 0; i < sizeof(V) / sizeof(r[0]); ++i) r[i] = x;
  return r;
}

// Where mask (all ones from a comparison) take a, elsewhere b.
template <class V, class M>
PEL_LANE_INLINE V Choose(M mask, V a, V b) {
  return BitCast<V>((BitCast<M>(a) & mask) | (BitCast<M>(b) & ~mask));
}

// Natural logarithm in double of positive finite float lanes (subnormals included).
// x = 2^k m with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh(s), s = (m - 1) / (m + 1),
// |s| <= 0.1716, summed to s^13 (truncation below 2e-12 relative).
template <int N>
PEL_LANE_INLINE typename Vec<N>::D LnPositive(typename Vec<N>::F x) {
  typedef Vec<N> T;
  typedef typename T::F F;
  typedef typename T::I I;
  typedef typename T::D D;
  // Subnormals are scaled by 2^24 into the normal range first (exact).
  const I tiny = x < Broadcast<F>(1.17549435e-38f);
  x = Choose(tiny, x * Broadcast<F>(16777216.0f), x);
  const I ix = BitCast<I>(x);
  const I k = (ix - Broadcast<I>(0x3F3504F3)) >> 23;
  const F m = BitCast<F>(ix - k * Broadcast<I>(0x800000));
  const D kd = __builtin_convertvector(k - (tiny & Broadcast<I>(24)), D);
  const D md = __builtin_convertvector(m, D);
  const D f = md - Broadcast<D>(1.0);  // exact
  const D s = f / (Broadcast<D>(2.0) + f);
  const D z = s * s;
  D p = Broadcast<D>(2.0 / 13.0);
  p = p * z + Broadcast<D>(2.0 / 11.0);
  p = p * z + Broadcast<D>(2.0 / 9.0);
  p = p * z + Broadcast<D>(2.0 / 7.0);
  p = p * z + Broadcast<D>(2.0 / 5.0);
  p = p * z + Broadcast<D>(2.0 / 3.0);
  const D lnm = (s + s) + (s * z) * p;
  return kd * Broadcast<D>(0.6931471805599453) + lnm;
}

// 2^t in double for |t| <= 200 (callers clamp; NaN lanes give NaN): 2^t = 2^n e^(r ln 2)
// with n = round(t), |r| <= 1/2, e^z summed to z^9 (truncation below 3e-11 relative).
template <int N>
PEL_LANE_INLINE typename Vec<N>::D Exp2Clamped(typename Vec<N>::D t) {
  typedef Vec<N> T;
  typedef typename T::D D;
  typedef typename T::UL UL;
  const D magic = Broadcast<D>(6755399441055744.0);  // 1.5 * 2^52: adding it rounds to an integer
  const D big = t + magic;
  const D r = t - (big - magic);  // exact
  // n in the low bits of big; 2^n built from its exponent field (|n| <= 200).
  const UL n = BitCast<UL>(big) - BitCast<UL>(magic);
  const D scale = BitCast<D>((n + Broadcast<UL>(1023)) << 52);
  const D z = r * Broadcast<D>(0.6931471805599453);
  D p = Broadcast<D>(1.0 / 362880.0);
  p = p * z + Broadcast<D>(1.0 / 40320.0);
  p = p * z + Broadcast<D>(1.0 / 5040.0);
  p = p * z + Broadcast<D>(1.0 / 720.0);
  p = p * z + Broadcast<D>(1.0 / 120.0);
  p = p * z + Broadcast<D>(1.0 / 24.0);
  p = p * z + Broadcast<D>(1.0 / 6.0);
  p = p * z + Broadcast<D>(0.5);
  p = p * z + Broadcast<D>(1.0);
  p = p * z + Broadcast<D>(1.0);
  return p * scale;
}

template <int N>
PEL_LANE_INLINE typename Vec<N>::D ClampExponent(typename Vec<N>::D t) {
  typedef Vec<N> T;
  typedef typename T::F F;
  typedef typename T::D D;
  typedef typename T::L L;
  // Far outside the float range the result is inf or 0 either way; NaN passes. The
  // comparisons run on t rounded to float, whose masks widen to the double lanes: wide
  // double comparisons would not stay in vector registers on every instruction set.
  const F tf = __builtin_convertvector(t, F);
  const L above = __builtin_convertvector(tf > Broadcast<F>(200.0f), L);
  const L below = __builtin_convertvector(tf < Broadcast<F>(-200.0f), L);
  t = Choose(above, Broadcast<D>(200.0), t);
  return Choose(below, Broadcast<D>(-200.0), t);
}

// All ones where x is a positive normal finite float, from one unsigned comparison of
// its bit pattern. (Two comparison masks combined with & or | make GCC 12 split
// 16-lane vectors lane by lane in code inlined into the AVX-512 version; one
// comparison per choice compiles to mask registers.)
template <int N>
PEL_LANE_INLINE typename Vec<N>::I PositiveNormal(typename Vec<N>::F x) {
  typedef Vec<N> T;
  typedef typename T::U U;
  return BitCast<typename T::I>(BitCast<U>(x) - Broadcast<U>(0x00800000u) < Broadcast<U>(0x7F000000u));
}

// A NaN lane's own value made quiet, as the library maths returns it.
template <int N>
PEL_LANE_INLINE typename Vec<N>::F QuietNaN(typename Vec<N>::F x) {
  typedef Vec<N> T;
  return BitCast<typename T::F>(BitCast<typename T::U>(x) | Broadcast<typename T::U>(0x00400000u));
}

// ln x per lane: -inf for +-0, NaN (the default NaN, sign bit set) for negative x and
// -inf, +inf for +inf, a NaN input quietened.
template <int N>
PEL_LANE_INLINE typename Vec<N>::F Ln(typename Vec<N>::F x) {
  typedef Vec<N> T;
  typedef typename T::F F;
  typedef typename T::I I;
  const F inf = Broadcast<F>(__builtin_inff());
  const I regular = (x > Broadcast<F>(0.0f)) & (x < inf);
  const F safe = Choose(regular, x, Broadcast<F>(1.0f));
  F r = __builtin_convertvector(LnPositive<N>(safe), F);
  r = Choose(x == Broadcast<F>(0.0f), -inf, r);
  r = Choose(x == inf, inf, r);
  r = Choose(x < Broadcast<F>(0.0f), BitCast<F>(Broadcast<typename T::U>(0xFFC00000u)), r);
  return Choose(x != x, QuietNaN<N>(x), r);
}

// e^x per lane: +inf above the float range, 0 below it (subnormals on the way), 1 for
// +-0, 0 for -inf, a NaN input quietened.
template <int N>
PEL_LANE_INLINE typename Vec<N>::F Exp(typename Vec<N>::F x) {
  typedef Vec<N> T;
  typedef typename T::F F;
  typedef typename T::D D;
  const D t = __builtin_convertvector(x, D) * Broadcast<D>(1.4426950408889634);
  const F r = __builtin_convertvector(Exp2Clamped<N>(ClampExponent<N>(t)), F);
  return Choose(x != x, QuietNaN<N>(x), r);
}

// x^e per lane for a finite exponent e > 0: 0 -> 0, +inf -> +inf, negative or NaN ->
// the quiet NaN 0x7FC00000, overflow -> +inf, underflow -> 0 or a subnormal.
template <int N>
PEL_LANE_INLINE typename Vec<N>::F Pow(typename Vec<N>::F x, float e) {
  typedef Vec<N> T;
  typedef typename T::F F;
  typedef typename T::D D;
  const F inf = Broadcast<F>(__builtin_inff());
  const typename T::I regular = (x > Broadcast<F>(0.0f)) & (x < inf);
  const F safe = Choose(regular, x, Broadcast<F>(1.0f));
  const D t = (Broadcast<D>(double(e)) * Broadcast<D>(1.4426950408889634)) * LnPositive<N>(safe);
  F r = __builtin_convertvector(Exp2Clamped<N>(ClampExponent<N>(t)), F);
  r = Choose(x == Broadcast<F>(0.0f), Broadcast<F>(0.0f), r);
  r = Choose(x == inf, inf, r);
  return Choose(~(x >= Broadcast<F>(0.0f)), Broadcast<F>(__builtin_nanf("")), r);
}

// x^2.4f per lane (the exponent 2.4 as a float: 2.4f = 12/5 + 0.4 * 2^-22), the sRGB
// transfer function's power, without a division in double and without a table:
// x^(12/5) = (x u)^3 with u = x^(-1/5), estimated from the bit pattern (within 3.2%),
// refined by two Newton steps u <- u (1.2 - 0.2 x u^5) in float (relative 3e-5), then one
// step in double from e = 1 - x u^5: u (1 - e)^(-1/5) = u (1 + e/5 + 3e^2/25 + ...),
// truncated below 1e-12 relative. The remaining factor x^(0.4 * 2^-22) is 1 + c with
// c = 0.4 * 2^-22 ln x, ln x in float to 1e-4 (c is below 1e-5 for every float, so this
// adds under 1e-10 relative; under 1e-11 on [0.04, 1]). Rounded once to float: within one
// unit in the last place of the correctly rounded x^2.4f, the same bits for any lane
// count and instruction set. 0 and subnormals -> 0 (the true value underflows),
// +inf -> +inf, negative or NaN -> the quiet NaN 0x7FC00000, overflow -> +inf.
// With kEveryLane false, only lanes holding a positive normal float, +inf or NaN get
// these values (the same bits); the others get unspecified values, for callers that
// discard them, which saves two choices per lane.
//
// The work comes in two stages, Pow24Estimate (float: u and c) and Pow24Finish (double:
// the last step, the power and its special values), which Pow24 runs one after the
// other. A row loop may run them in two loops over a block instead: each then carries a
// chain half as long per group, so the processor overlaps more groups (the same bits).
template <int N, bool kEveryLane = true>
PEL_LANE_INLINE typename Vec<N>::F Pow24Argument(typename Vec<N>::F x) {
  typedef typename Vec<N>::F F;
  return kEveryLane ? Choose(PositiveNormal<N>(x), x, Broadcast<F>(1.0f)) : x;
}

// u ~ s^(-1/5) within 3e-5 and c = (2.4f - 12/5) ln s, for s = Pow24Argument(x).
template <int N>
PEL_LANE_INLINE void Pow24Estimate(typename Vec<N>::F s, typename Vec<N>::F& uOut,
                                   typename Vec<N>::F& cOut) {
  typedef Vec<N> T;
  typedef typename T::F F;
  typedef typename T::I I;
  // (Integer differences in unsigned arithmetic: lanes a caller discards may hold any
  // bit pattern, and must not overflow.)
  typedef typename T::U U;
  const I bits = BitCast<I>(s);

  // bits(s^p) is about p bits(s) + (1 - p) bits(1); the constant minimises the worst
  // relative error of the estimate for p = -1/5. bits / 5 through float is close enough.
  const I fifth = __builtin_convertvector(__builtin_convertvector(bits, F) * Broadcast<F>(0.2f), I);
  F u = BitCast<F>(Broadcast<U>(0x4C2BA983u) - BitCast<U>(fifth));
  for (int i = 0; i < 2; ++i) {
    const F u2 = u * u;
    u = u * (Broadcast<F>(1.2f) - Broadcast<F>(0.2f) * ((s * u) * (u2 * u2)));
  }

  // ln s = k ln 2 + 2 atanh(z), z = (m - 1) / (m + 1), m in [sqrt(1/2), sqrt(2)).
  const I k = BitCast<I>(BitCast<U>(bits) - Broadcast<U>(0x3F3504F3u)) >> 23;
  const F m = BitCast<F>(BitCast<U>(bits) - (BitCast<U>(k) << 23));
  const F f = m - Broadcast<F>(1.0f);
  const F z = f / (Broadcast<F>(2.0f) + f);
  const F lnS = __builtin_convertvector(k, F) * Broadcast<F>(0.6931472f) +
                ((z + z) + (z * (z * z)) * Broadcast<F>(0.6666667f));
  cOut = lnS * Broadcast<F>(9.5367431640625e-8f);  // 2.4f - 12/5, exact
  uOut = u;
}

// x^2.4f from x, s = Pow24Argument(x) and Pow24Estimate's u and c.
template <int N, bool kEveryLane = true>
PEL_LANE_INLINE typename Vec<N>::F Pow24Finish(typename Vec<N>::F x, typename Vec<N>::F s,
                                               typename Vec<N>::F u, typename Vec<N>::F c) {
  typedef Vec<N> T;
  typedef typename T::F F;
  typedef typename T::D D;
  const F inf = Broadcast<F>(__builtin_inff());
  const D sd = __builtin_convertvector(s, D);
  const D ud = __builtin_convertvector(u, D);
  const D xu = sd * ud;
  const D u2 = ud * ud;
  const D e = Broadcast<D>(1.0) - xu * (u2 * u2);
  const D w = xu + xu * ((Broadcast<D>(0.12) * e + Broadcast<D>(0.2)) * e);  // s^(4/5)
  const D p = ((w * w) * w) * (Broadcast<D>(1.0) + __builtin_convertvector(c, D));
  F r = __builtin_convertvector(p, F);
  if (kEveryLane) r = Choose(x < Broadcast<F>(1.17549435e-38f), Broadcast<F>(0.0f), r);
  r = Choose(x == inf, inf, r);
  return Choose(~(x >= Broadcast<F>(0.0f)), Broadcast<F>(__builtin_nanf("")), r);
}

template <int N, bool kEveryLane = true>
PEL_LANE_INLINE typename Vec<N>::F Pow24(typename Vec<N>::F x) {
  typedef typename Vec<N>::F F;
  const F s = Pow24Argument<N, kEveryLane>(x);
  F u, c;
  Pow24Estimate<N>(s, u, c);
  return Pow24Finish<N, kEveryLane>(x, s, u, c);
}

// Cube root per lane, rounded once from double: for t a positive normal float, within
// one unit in the last place of the correctly rounded root (as the library's cbrtf);
// +inf -> +inf; other lanes (zero, subnormal, negative, NaN) give 0, for callers that
// take another formula there. The inverse cube root u = t^(-1/3) is estimated from the
// bit pattern (bits(t^p) is about p bits(t) + (1 - p) bits(1), within 4 %), refined by
// three Newton steps u <- u + u (1 - t u^3) / 3 in float (relative 1e-7), then one in
// double (below 1e-13); the root is t u^2 in double. The same bits for any lane count
// and instruction set.
//
// In two stages like Pow24: CubeRootEstimate (float: u) and CubeRootFinish (double).
template <int N>
PEL_LANE_INLINE typename Vec<N>::F CubeRootArgument(typename Vec<N>::F t) {
  typedef typename Vec<N>::F F;
  return Choose(PositiveNormal<N>(t), t, Broadcast<F>(1.0f));
}

// u ~ s^(-1/3) within 1e-7, for s = CubeRootArgument(t).
template <int N>
PEL_LANE_INLINE typename Vec<N>::F CubeRootEstimate(typename Vec<N>::F s) {
  typedef Vec<N> T;
  typedef typename T::F F;
  typedef typename T::I I;
  const I third = __builtin_convertvector(
      __builtin_convertvector(BitCast<I>(s), F) * Broadcast<F>(0.333333333f), I);
  F u = BitCast<F>(Broadcast<I>(0x54A21D2A) - third);
  for (int i = 0; i < 3; ++i) {
    const F e = Broadcast<F>(1.0f) - s * ((u * u) * u);
    u = u + u * (e * Broadcast<F>(0.333333333f));
  }
  return u;
}

// The cube root of t from s = CubeRootArgument(t) and u = CubeRootEstimate(s).
template <int N>
PEL_LANE_INLINE typename Vec<N>::F CubeRootFinish(typename Vec<N>::F t, typename Vec<N>::F s,
                                                  typename Vec<N>::F u) {
  typedef Vec<N> T;
  typedef typename T::F F;
  typedef typename T::D D;
  const F inf = Broadcast<F>(__builtin_inff());
  const D x = __builtin_convertvector(s, D);
  D ud = __builtin_convertvector(u, D);
  const D e = Broadcast<D>(1.0) - x * ((ud * ud) * ud);
  ud = ud + ud * (e * Broadcast<D>(1.0 / 3.0));
  F r = __builtin_convertvector(x * (ud * ud), F);
  r = Choose(PositiveNormal<N>(t), r, Broadcast<F>(0.0f));
  return Choose(t == inf, inf, r);
}

template <int N>
PEL_LANE_INLINE typename Vec<N>::F CubeRoot(typename Vec<N>::F t) {
  typedef typename Vec<N>::F F;
  const F s = CubeRootArgument<N>(t);
  return CubeRootFinish<N>(t, s, CubeRootEstimate<N>(s));
}

}  // namespace lanes
}  // namespace pel

#pragma GCC diagnostic pop
