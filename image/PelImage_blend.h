// Private to the blend family and its users: the all-plane overlay per pixel.
#pragma once

namespace pel::detail {

// The overlay of blend b onto base a as its chain of whole-image steps rounds it:
// first = 2B x A; second = (1 - B)(1 - A) x 2, negated, plus 1; the mask M (0 below
// 0.5, 1 above, a itself at 0.5 and for NaN); result first (1 - M) + second M.
inline float Overlay(float av, float bv) {
  const float first = (bv * 2.0f) * av;
  const float second = (-(((1.0f - bv) * (1.0f - av)) * 2.0f)) + 1.0f;
  const float m = av < 0.5f ? 0.0f : (av > 0.5f ? 1.0f : av);
  return first * ((-m) + 1.0f) + second * m;
}

}  // namespace pel::detail
