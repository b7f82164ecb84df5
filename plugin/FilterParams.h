// The parameter block that the host keeps for the plug-in between calls: its layout
// only, for every side that reads or writes those 104 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pisdk/pi_filter.h"

// The parameter block in the record's `parameters` handle: 104 bytes, numbers in the
// machine's byte order. Persists in the host between calls. What each value means,
// its key and its default: plugin/FilterParamTable.h.
struct FilterParams {
  std::uint8_t showDialog;  // 1 after the parameters selector, else the host's play request
  std::uint8_t pad0[3];
  int32 operation;          // style 1..4
  int32 bwFilter;           // grey conversion 1..7
  std::uint8_t gammaComp;   // 0 false, anything else true
  std::uint8_t pad1[3];
  double gamma;
  double alRadius;
  double alIntensity;       // percent
  double boRadius;
  double boIntensity;       // percent
  double tint1[3];          // red, green, blue
  double tint2[3];
};
static_assert(sizeof(FilterParams) == 104, "the host keeps exactly 104 bytes");
static_assert(offsetof(FilterParams, showDialog) == 0, "layout");
static_assert(offsetof(FilterParams, operation) == 4, "layout");
static_assert(offsetof(FilterParams, bwFilter) == 8, "layout");
static_assert(offsetof(FilterParams, gammaComp) == 12, "layout");
static_assert(offsetof(FilterParams, gamma) == 16, "layout");
static_assert(offsetof(FilterParams, alRadius) == 24, "layout");
static_assert(offsetof(FilterParams, alIntensity) == 32, "layout");
static_assert(offsetof(FilterParams, boRadius) == 40, "layout");
static_assert(offsetof(FilterParams, boIntensity) == 48, "layout");
static_assert(offsetof(FilterParams, tint1) == 56, "layout");
static_assert(offsetof(FilterParams, tint2) == 80, "layout");
