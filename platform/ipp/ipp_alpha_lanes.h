// The row of the constant-alpha composition, compiled once per instruction-set level
// (included by ipp_alpha.cpp through base/lanes_each.h; it includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

// Plain IEEE operations in a fixed order (no contraction), which the compiler
// vectorises for the level: every level gives the same bits.
void AlphaOverRow(const float* s1, float a1, const float* s2, double a2, double oneMinusA1,
                  float* d, int width) {
  for (int x = 0; x < width; ++x) {
    const float first = s1[x] * a1;
    const double second = (static_cast<double>(s2[x]) * a2) * oneMinusA1;
    d[x] = static_cast<float>(static_cast<double>(first) + second);
  }
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
