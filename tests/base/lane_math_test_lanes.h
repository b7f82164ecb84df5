// The lane maths evaluated over arrays of floats in lanes of 4, 8 or 16, compiled once
// per instruction-set level (included by lane_math_test.cpp through base/lanes_each.h;
// it includes nothing itself), so that the tests run every level's own copy.
namespace pel {
namespace PEL_LANES {
namespace {

template <int N>
PEL_LANE_INLINE typename Vec<N>::F LaneMath(int fn, typename Vec<N>::F x) {
  using namespace peltest;
  switch (fn) {
    case kLn: return Ln<N>(x);
    case kExp: return Exp<N>(x);
    case kPow: return Pow<N>(x, kPowExponent);
    case kPow24: return Pow24<N>(x);
    case kCubeRoot: return CubeRoot<N>(x);
    default: return CbrtNewton<N>(x);
  }
}

// out[i] = fn(x[i]) for i < n, N floats at a time; a last partial group runs with its
// unused lanes holding 1.
template <int N>
void EvaluateLanes(int fn, const float* x, float* out, long n) {
  typedef typename Vec<N>::F F;
  long i = 0;
  for (; i + N <= n; i += N) Store(out + i, LaneMath<N>(fn, Load<F>(x + i)));
  if (i < n) {
    const int m = int(n - i);
    StorePart(out + i, LaneMath<N>(fn, LoadPart<F>(x + i, m, 1.0f)), m);
  }
}

void Evaluate(int fn, int lanes, const float* x, float* out, long n) {
  if (lanes == 4) {
    EvaluateLanes<4>(fn, x, out, n);
  } else if (lanes == 8) {
    EvaluateLanes<8>(fn, x, out, n);
  } else {
    EvaluateLanes<16>(fn, x, out, n);
  }
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
