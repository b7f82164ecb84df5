// Private to the blur family: the kernel size and the reduction of the decimated
// Gaussian, kept apart so that they can be checked on their own.
#pragma once

namespace pel::detail {

// k = 2 * ceil(n * sigma) + 1: the product and the rounding up in single precision,
// then truncation to int and the doubling with 32-bit wrap-around. A product that is
// not a number or does not fit an int truncates to INT_MIN, which gives k = 1, and a
// product at or above 2^30 gives a negative k; both make the size query refuse (-5).
int GaussKernelSize(float sigma, int n);

struct Reduction {
  int factor;   // 1 (no reduction), 2, 4, ...
  float sigma;  // sigma / factor
};

// For sigma > 4 and a short side above 500: halve sigma and double the factor while
// the short side (halved each time, integer division) exceeds 500 and the halved sigma
// stays above 4.
Reduction DecimateReduction(int width, int height, float sigma);

}  // namespace pel::detail
