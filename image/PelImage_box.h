// Private to the box family: the box widths of the Gaussian approximated by box means,
// kept apart so that they can be checked on their own.
#pragma once

namespace pel::detail {

struct BoxWidths {
  int narrow;  // odd width of the first m passes
  int wide;    // narrow + 2, for the remaining passes
  int m;       // passes of the narrow box; 0 or less runs none (more than passes: only those)
};

// wl = floorf(sqrtf(12 sigma^2 / passes + 1)) made odd (minus 1 when even);
// q = (12 sigma^2 - 3n - n wl^2 - 4n wl) / (-4 wl - 4), the numerator in single precision
// term by term, the division in double; m = q rounded half away from zero. Raises
// PEL_ARGUMENT_ERROR for passes below 1, a sigma that is not finite or a width of
// 2^30 or more.
BoxWidths GaussBoxWidths(float sigma, int passes);

}  // namespace pel::detail
