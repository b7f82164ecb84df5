// A one-dimensional convolution kernel of 2r + 1 single-precision taps for the
// separable convolution PelImage::Filter / Filter_With_Pad.
//
// Ownership: a generated kernel owns its taps (new[]) and releases them; a kernel that
// wraps a caller's array never releases it. A copy of an owning kernel gets its own
// taps; a copy of a wrapping kernel wraps the same array. A move hands the taps over and
// leaves the source with none (radius 0, size 0, taps null).
#pragma once

class Kernel {
 public:
  enum KERNEL_TYPE : int {
    KERNEL_SPREAD_BINOMIAL = 0,  // 0.25 at tap 0, 0.5 in the middle, 0.25 at the last tap
    KERNEL_GAUSSIAN = 1,         // sampled Gaussian of the integer sigma, sum 1
  };

  int radius;  // the kernel covers the offsets -radius .. radius
  int size;    // 2 radius + 1 taps
  int sigma;   // of a generated Gaussian; 0 for wrapped taps; no filter reads it
  float* taps;
  bool owned;

  // Generating constructor. Type 0: the binomial spread (radius 0 gives the single tap
  // 0.25: the last of the three writes wins). Any other type: tap i =
  // expf(-(i - radius)^2 / (2 sigma^2)), squares in integers then single precision,
  // divided by their single-precision sum taken in index order. Raises
  // PEL_ARGUMENT_ERROR for a radius below 0 or beyond (INT_MAX - 1) / 2, and for a
  // Gaussian of sigma 0 (every tap would be 0/0); std::bad_alloc when taps cannot be had.
  Kernel(KERNEL_TYPE type, int radius, int sigma);
  // Wraps the caller's 2 radius + 1 taps, which must outlive the kernel. Raises
  // PEL_ARGUMENT_ERROR for a null array or a radius as above.
  Kernel(float* taps, int radius);
  Kernel(const Kernel& other);
  Kernel(Kernel&& other) noexcept;
  Kernel& operator=(const Kernel& other);
  Kernel& operator=(Kernel&& other) noexcept;
  ~Kernel();
};
