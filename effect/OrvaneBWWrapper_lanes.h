// Plain grey by weights into three planes, for the pipeline of OrvaneBWWrapper.cpp,
// compiled once per instruction-set level (included by OrvaneBWWrapper.cpp through
// base/lanes_each.h; it includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

struct WeightedGreyGroup {
  float *r, *g, *b;
  const float* w;
  template <class F>
  PEL_LANE_INLINE void Run(std::ptrdiff_t i) const {
    const F vr = Load<F>(r + i), vg = Load<F>(g + i), vb = Load<F>(b + i);
    const F grey = (vr * Splat<F>(w[0]) + vg * Splat<F>(w[1])) + vb * Splat<F>(w[2]);
    Store(r + i, grey);
    Store(g + i, grey);
    Store(b + i, grey);
  }
};

// One row of reach floats (a multiple of four): groups of eight, then of four.
void WeightedGreyRow(float* r, float* g, float* b, std::ptrdiff_t reach, const float* w) {
  FrameRow<8>(reach, WeightedGreyGroup{r, g, b, w});
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
