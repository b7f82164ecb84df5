// Private to the recursive Gaussian: its coefficients and one line filtered by the
// recursive-filter primitives, kept apart so that the tests can check the fast line
// groups of the blur against them.
#pragma once

#include "platform/ipp/ipp_iir.h"

namespace pel::detail {

// Young and van Vliet (1995), "Recursive implementation of the Gaussian filter",
// Signal Processing 44: q from eq. 11b, b0..b3 from eq. 8c, B from eq. 9; the line-end
// matrix M from Triggs and Sdika (2006), "Boundary conditions for Young-van Vliet
// recursive filtering", IEEE Trans. Signal Processing 54, eq. 5 (with their a_i the
// feedback weights a1..a3 here). All in double precision.
struct Coefficients {
  double q, b0, b1, b2, b3, B, a1, a2, a3, S, D;
  double right[8];  // causal taps {1, 0, 0, 0, 1, -a1, -a2, -a3}
  double left[8];   // anti-causal taps {B^2, 0, 0, 0, 1, -a1, -a2, -a3}
  double M[3][3];
};

// The widest sigma the recursion represents: above kMaxSigma the steady state 1 / D of
// the causal pass (about q^3 / 3.7) outgrows what its float samples carry. At the narrow
// end the coefficients describe a blur while q is positive (sigma above about 0.3056);
// from q = 0 down (b1 to b3 vanish, then turn) they describe none, and the blur is the
// identity there.
constexpr double kMaxSigma = 10000.0;

Coefficients MakeCoefficients(double sigma);

// Filters one contiguous line of n samples in place, causal then anti-causal pass, with
// the line ends of an unlimited extension by its first and last samples. right / left:
// states made from the tap arrays (their delay lines are set here). A line shorter
// than three samples is filtered as the line extended to three by its last sample.
// The line ends are formed by the same templates as the blur's groups of lines (in
// PelImage_iir_lanes.h, which is why this is dispatched like them).
void FilterLine(float* line, int n, IppsIIRState64f_32f* right, IppsIIRState64f_32f* left,
                const Coefficients& c);

}  // namespace pel::detail
