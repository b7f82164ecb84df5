// Shared set-up for the tests that drive the plug-in module through our host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/PelHost.h"
#include "plugin/FilterParamTable.h"

namespace peltest {

inline pelhost::Host MakeHost() { return pelhost::Host(PEL_PLUGIN_MODULE); }

// The defaults the plug-in writes into a new block (showDialog and padding 0).
inline FilterParams DefaultParams() {
  FilterParams p;
  std::memset(&p, 0, sizeof p);
  SetFilterParamDefaults(p);
  return p;
}

// Style 2 with the red plane as grey and gamma 1: planes 1 and 2 become plane 0.
inline FilterParams CopyRedParams() {
  FilterParams p = DefaultParams();
  p.operation = 2;
  p.bwFilter = 4;
  p.gammaComp = 0;
  return p;
}

inline FilterParams ReadBlock(const pelhost::Host& host) {
  std::vector<std::uint8_t> bytes = host.ParameterBlock();
  EXPECT_EQ(bytes.size(), sizeof(FilterParams));
  FilterParams p;
  std::memset(&p, 0, sizeof p);
  std::memcpy(&p, bytes.data(), std::min(bytes.size(), sizeof p));
  return p;
}

inline void WriteBlock(pelhost::Host& host, const FilterParams& p) {
  std::vector<std::uint8_t> bytes(sizeof p);
  std::memcpy(bytes.data(), &p, sizeof p);
  host.SetParameterBlock(bytes);
}

inline bool SameBlock(const FilterParams& a, const FilterParams& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A document whose samples differ from each other (a hash of position and plane),
// over the whole range of the depth (floats in [-0.25, 1.25)).
inline pelhost::Document Pattern(int w, int h, int planes, int depth, std::int64_t rowBytes = 0,
                                 unsigned seed = 1) {
  pelhost::Document d(w, h, planes, depth, rowBytes);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < planes; ++c) {
        std::uint32_t v = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u ^
                          std::uint32_t(c + 1) * 97u ^ seed * 7919u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        v ^= v >> 15;
        if (depth == 8) d.Set(x, y, c, v & 0xFF);
        else if (depth == 16) d.Set(x, y, c, v & 0xFFFF);
        else if (depth == 32) d.Set(x, y, c, double(v & 0xFFFF) / 43690.0 - 0.25);
        else *d.Sample(x, y, c) = std::uint8_t(v);
      }
  // Padding bytes past the pixels get a value of their own.
  for (int y = 0; y < h; ++y)
    for (std::int64_t k = d.PixelRowBytes(); k < d.rowBytes(); ++k) d.Row(y)[k] = 0x5A;
  return d;
}

}  // namespace peltest
