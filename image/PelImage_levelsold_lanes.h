// The row loops of the older local automatic levels, compiled once per instruction-set
// level (included by PelImage_levelsold.cpp through base/lanes_each.h; it includes
// nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

// The levels as the whole-image steps round them: range = ((hi - lo) x -1 + 1) x v, then
// (v - lo) + range.
PEL_LANE_INLINE float Levels(float v, float lo, float hi) {
  const float range = ((hi - lo) * -1.0f + 1.0f) * v;
  return (v - lo) + range;
}

// The high-pass of an envelope pixel e whose decimated blur is b, as the whole-image
// steps round it: ((-b) + 1) x 0.5 + e x 0.5.
PEL_LANE_INLINE float HighPass(float e, float b) { return ((-b) + 1.0f) * 0.5f + e * 0.5f; }

void LevelsRow(float* d, const float* v, const float* lo, const float* hi, int w) {
#pragma GCC ivdep
  for (int x = 0; x < w; ++x) d[x] = Levels(v[x], lo[x], hi[x]);
}

// With the detail: the levels, overlaid by the upper envelope's high-pass, then by the
// lower one's (bh, bl: the blurs of the envelope sections at the same pixels).
void DetailRow(float* d, const float* v, const float* lo, const float* hi, const float* bl,
               const float* bh, int w) {
#pragma GCC ivdep
  for (int x = 0; x < w; ++x) {
    const float m = Levels(v[x], lo[x], hi[x]);
    const float up = pel::detail::Overlay(m, HighPass(hi[x], bh[x]));
    d[x] = pel::detail::Overlay(up, HighPass(lo[x], bl[x]));
  }
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
