// The per-pixel steps of the self-guided filter between its box means, compiled once per
// instruction-set level (included by PelImage_guided.cpp through base/lanes_each.h; it
// includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

// The slope a and the offset b of every window from its mean m and its mean of squares
// q, in the order of the formulas: v = q - m m, a = v / (v + eps), b = ((-a) + 1) m.
// A variance that rounds below 0 is 0 (otherwise a slightly negative v against a small
// eps gives a large negative slope, or v + eps = 0); where v + eps is then 0 (eps 0 on
// a flat window) a is 1, the value v / (v + 0) has for every v > 0, in place of 0 / 0.
// Written so that it vectorises (at every level: plain IEEE operations, the same bits
// on all): both sides of each choice are computed, then one is taken (the division by
// 0 that is not taken has no effect).
void Coefficients(const float* __restrict m, float* __restrict qa, float* __restrict b, float eps,
                  int n) {
  for (int x = 0; x < n; ++x) {
    const float mx = m[x];
    float v = qa[x] - mx * mx;
    v = v < 0.0f ? 0.0f : v;
    const float s = v + eps;
    const float q = v / s;
    const float slope = (s == 0.0f && v == 0.0f) ? 1.0f : q;
    qa[x] = slope;
    b[x] = ((-slope) + 1.0f) * mx;
  }
}

// out = box(a) * I + box(b), the product rounded before the sum. `out` may be `in`.
void Combine(const float* ma, const float* mb, const float* in, float* out, int n) {
  for (int x = 0; x < n; ++x) out[x] = ma[x] * in[x] + mb[x];
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
