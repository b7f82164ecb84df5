// The baseline level's lane vocabulary and maths (pel::lanes_baseline), for tests that
// evaluate lane functions directly from ordinary test code, which is compiled for the
// baseline too. Tests of every level go through a lanes file (base/lanes_each.h).
#pragma once

#include <immintrin.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/lane_dispatch.h"

#ifndef PEL_LANES_VOCABULARY_0_
#define PEL_LANES_VOCABULARY_0_
#define PEL_LANES lanes_baseline
#define PEL_LANES_ISA 0
#include "base/lanes.h"
#include "base/lane_math.h"
#undef PEL_LANES_ISA
#undef PEL_LANES
#endif
