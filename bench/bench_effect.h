// The effect's benchmark input and parameters, shared by the benchmarks that run it.
#pragma once

#include "bench_images.h"
#include "effect/OrvaneBWWrapper.h"
#include "plugin/FilterParamTable.h"
#include "plugin/OrvaneBW.h"

namespace pelbench {

// The 6000 x 4000 colour input, made once per process; runs restore their image from it.
inline const PelImage& EffectSource() {
  static PelImage* source = [] {
    auto* p = new PelImage(6000, 4000, 3);
    FillColourImage(*p);
    return p;
  }();
  return *source;
}

// The parameters of a new parameter block (style 1, lightness, radius 10, amount 75).
inline FilterParams DefaultBlock() {
  FilterParams block{};
  SetFilterParamDefaults(block);
  return block;
}

// The effect's parameters for `image` from a parameter block, as the start call makes them.
inline OrvaneBWWrapperParams WrapperParams(PelImage* image, const FilterParams& block) {
  OrvaneBWWrapperParams p{};
  p.image = image;
  CopyEffectParams(p, block, [](double v) { return float(v); });
  return p;
}

}  // namespace pelbench
