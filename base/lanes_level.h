// One level of base/lanes_each.h: PEL_LANES_FILE compiled for level PEL_LANES_ISA, after
// that level's lane vocabulary and maths (once per translation unit and level).
// No include guard: included by lanes_each.h once per level.
#if PEL_LANES_ISA == 2
#define PEL_LANES lanes_avx512
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
#elif PEL_LANES_ISA == 1
#define PEL_LANES lanes_avx2
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#else
#define PEL_LANES lanes_baseline
#endif

#if PEL_LANES_ISA == 2 && !defined(PEL_LANES_VOCABULARY_2_)
#define PEL_LANES_VOCABULARY_2_
#include "base/lanes.h"
#include "base/lane_math.h"
#elif PEL_LANES_ISA == 1 && !defined(PEL_LANES_VOCABULARY_1_)
#define PEL_LANES_VOCABULARY_1_
#include "base/lanes.h"
#include "base/lane_math.h"
#elif PEL_LANES_ISA == 0 && !defined(PEL_LANES_VOCABULARY_0_)
#define PEL_LANES_VOCABULARY_0_
#include "base/lanes.h"
#include "base/lane_math.h"
#endif

#include PEL_LANES_FILE

#if PEL_LANES_ISA == 0
#elif defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#undef PEL_LANES
