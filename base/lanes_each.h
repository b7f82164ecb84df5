// Compiles the lanes file PEL_LANES_FILE once per instruction-set level, each copy in
// its own namespace, so that nothing compiled for one level is ever called from another
// and no vector value crosses a calling convention; correctness then holds without
// inlining, at -O0 as at -O3 (Highway's per-target namespaces, re-included once per
// target). The dispatch (base/lane_dispatch.h) picks a level per call.
//
//   // foo.cpp, after every #include it needs (the lanes file includes nothing):
//   #define PEL_LANES_FILE "image/foo_lanes.h"
//   #include "base/lanes_each.h"
//   PEL_LANES_DISPATCH(void, FooRow, (float* d, int n), (d, n))
//
// The lanes file is included three times, with PEL_LANES the namespace of the level
// (lanes_avx512, lanes_avx2, lanes_baseline) and PEL_LANES_ISA its number (2, 1, 0).
// It opens `namespace pel { namespace PEL_LANES { namespace {` (its functions are the
// file's own, one copy per level) and finds there the lane vocabulary and maths of its
// level (base/lanes.h, base/lane_math.h). Every function it defines, lambdas and
// template instances included, is compiled for its level: inside #pragma GCC target
// (or clang's attribute pragma) regions on the vector levels. The headers of the
// including file must all come before, so that none of their code is compiled for a
// level (a weak symbol compiled for AVX-512 could be kept for every caller).
//
// Level code may call once-compiled code that takes and returns no vector values (the
// standard library, the parallel loops of base/parallel.h).
//
// No include guard: included once for each lanes file.
// What the lane vocabulary needs, included here once, before any level region.
#include <immintrin.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/lane_dispatch.h"

#ifndef PEL_LANES_FILE
#error "define PEL_LANES_FILE as the lanes file to compile for each level"
#endif

#define PEL_LANES_ISA 2
#include "base/lanes_level.h"
#undef PEL_LANES_ISA

#define PEL_LANES_ISA 1
#include "base/lanes_level.h"
#undef PEL_LANES_ISA

#define PEL_LANES_ISA 0
#include "base/lanes_level.h"
#undef PEL_LANES_ISA

#undef PEL_LANES_FILE
