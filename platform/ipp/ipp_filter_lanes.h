// The row kernel of the row and column filters, compiled once per instruction-set level
// (included by ipp_filter.cpp through base/lanes_each.h; it includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

// A tap in every lane as the vector paths have always taken it, 0 + k: a tap of -0
// counts as +0 there, where Splat would keep its sign.
PEL_LANE_INLINE F8 Tap(float k) { return F8{} + k; }

// dst[x] = sum over m of k[m] * rows[m][x], in the order m = 0 .. K - 1, for x < w:
// 32 columns at a time in four accumulators, then eight, then one; every path sums
// each pixel in the same order (contraction is off), so all give the same bits.
void Convolve(const float* const* rows, const float* k, int K, float* dst, int w) {
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    const F8 k0 = Tap(k[0]);
    const float* r = rows[0] + x;
    F8 a0 = k0 * Load<F8>(r), a1 = k0 * Load<F8>(r + 8);
    F8 a2 = k0 * Load<F8>(r + 16), a3 = k0 * Load<F8>(r + 24);
    for (int m = 1; m < K; ++m) {
      const F8 km = Tap(k[m]);
      r = rows[m] + x;
      a0 = a0 + km * Load<F8>(r);
      a1 = a1 + km * Load<F8>(r + 8);
      a2 = a2 + km * Load<F8>(r + 16);
      a3 = a3 + km * Load<F8>(r + 24);
    }
    Store(dst + x, a0);
    Store(dst + x + 8, a1);
    Store(dst + x + 16, a2);
    Store(dst + x + 24, a3);
  }
  for (; x + 8 <= w; x += 8) {
    F8 a = Tap(k[0]) * Load<F8>(rows[0] + x);
    for (int m = 1; m < K; ++m) a = a + Tap(k[m]) * Load<F8>(rows[m] + x);
    Store(dst + x, a);
  }
  for (; x < w; ++x) {
    float a = k[0] * rows[0][x];
    for (int m = 1; m < K; ++m) a = a + k[m] * rows[m][x];
    dst[x] = a;
  }
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
