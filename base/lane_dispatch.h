// The one vector dispatch: which instruction-set level runs, and the call that picks it.
//
// Vector code is written once in a lanes file and compiled three times, once per level
// (AVX-512, AVX2, the baseline x86-64 set), each copy in a namespace of its own
// (pel::lanes_avx512, pel::lanes_avx2, pel::lanes_baseline): see base/lanes_each.h. A
// dispatched function defined here with PEL_LANES_DISPATCH takes, on each call, the
// widest level that the processor supports and that the run-time limit (SetIsaLimit)
// allows; the limit at the baseline forces the baseline path everywhere, which is how
// the tests check that every level gives the same bits.
#pragma once

#include <algorithm>
#include <atomic>

namespace pel {
namespace lanes {

enum class Isa : int { kBaseline = 0, kAvx2 = 1, kAvx512 = 2 };

// The widest level this processor supports (detected once).
inline Isa ProcessorIsa() {
#if defined(__GNUC__) && defined(__x86_64__)
  static const Isa isa = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Isa::kAvx512;
    if (__builtin_cpu_supports("avx2")) return Isa::kAvx2;
    return Isa::kBaseline;
  }();
  return isa;
#else
  return Isa::kBaseline;
#endif
}

inline std::atomic<int>& IsaLimitSetting() {
  static std::atomic<int> limit{int(Isa::kAvx512)};
  return limit;
}

// Caps the level of every dispatched function (kBaseline: the baseline path only;
// kAvx512, the default: no cap). For tests and measurements; results are the same bits
// at every level.
inline void SetIsaLimit(Isa limit) { IsaLimitSetting().store(int(limit), std::memory_order_relaxed); }

// The level dispatched functions use now: the processor's, within the limit.
inline Isa ActiveIsa() {
  const int limit = IsaLimitSetting().load(std::memory_order_relaxed);
  return Isa(std::min(int(ProcessorIsa()), limit));
}

}  // namespace lanes
}  // namespace pel

// Evaluates pel::lanes_<level>::Name Args for the active level, as an expression of
// the function's type: for calls that PEL_LANES_DISPATCH cannot define (templates).
#define PEL_LANES_CALL(Name, Args)                                              \
  (::pel::lanes::ActiveIsa() == ::pel::lanes::Isa::kAvx512 ? ::pel::lanes_avx512::Name Args \
   : ::pel::lanes::ActiveIsa() == ::pel::lanes::Isa::kAvx2 ? ::pel::lanes_avx2::Name Args   \
                                                           : ::pel::lanes_baseline::Name Args)

// Defines Ret Name Params, which runs pel::lanes_<level>::Name Args (the function of
// that name in the lanes file, compiled for each level) for the active level.
#define PEL_LANES_DISPATCH(Ret, Name, Params, Args)             \
  Ret Name Params {                                             \
    switch (::pel::lanes::ActiveIsa()) {                        \
      case ::pel::lanes::Isa::kAvx512:                          \
        return ::pel::lanes_avx512::Name Args;                  \
      case ::pel::lanes::Isa::kAvx2:                            \
        return ::pel::lanes_avx2::Name Args;                    \
      default:                                                  \
        return ::pel::lanes_baseline::Name Args;                \
    }                                                           \
  }
