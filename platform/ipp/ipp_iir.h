// Recursive (IIR) filtering of one-dimensional float signals with 64-bit taps, and the
// in-place reversal of a signal.
#pragma once

#include "platform/ipp/ipp_core.h"

enum : int {
  ippStsIIROrderErr = -25,
  ippStsIIRDivByZeroErr = -26,
};

// Opaque filter state: the taps and the delay line of one filter.
struct IppsIIRState64f_32f;

// Creates a filter of the given order (1 to 8) from 2 * (order + 1) taps: the numerator
// b0..b_order, then the denominator a0..a_order; all taps are divided by a0 once here.
// The filter runs in transposed direct form with the delay line d (order values):
//   y = b0 x + d0;  d_k <- (b_{k+1} x - a_{k+1} y) + d_{k+1};  d_{order-1} <- b_order x - a_order y
// A feedback-only filter (b1..b_order all zero) leaves out the zero terms:
// d_k <- d_{k+1} - a_{k+1} y, d_{order-1} <- -(a_order y), the same values up to the sign
// of a zero (and infinite input, where the general form gives NaN).
// pDlyLine gives the initial d (null: zeros). Returns ippStsNullPtrErr (null ppState or
// taps), ippStsIIROrderErr (order outside 1..8), ippStsIIRDivByZeroErr (a0 == 0),
// ippStsNoMemErr (no memory for the state); *ppState is then left as it was.
IppStatus ippsIIRInitAlloc64f_32f(IppsIIRState64f_32f** ppState, const Ipp64f* pTaps, int order,
                                  const Ipp64f* pDlyLine);
// Replaces the delay line with order values from pDlyLine (null: zeros).
// ippStsNullPtrErr for a null state.
IppStatus ippsIIRSetDlyLine64f_32f(IppsIIRState64f_32f* pState, const Ipp64f* pDlyLine);
// Filters len samples in place, each sample widened to 64 bits, the recursion in 64-bit
// arithmetic, each output rounded to float once; the delay line carries over to the
// next call. ippStsNullPtrErr (null state or samples), ippStsSizeErr (len < 1); nothing
// is written then.
IppStatus ippsIIR64f_32f_I(Ipp32f* pSrcDst, int len, IppsIIRState64f_32f* pState);
// Releases a state; null is ignored.
IppStatus ippsIIRFree64f_32f(IppsIIRState64f_32f* pState);

// Reverses len samples in place. ippStsNullPtrErr, ippStsSizeErr (len < 1).
IppStatus ippsFlip_32f_I(Ipp32f* pSrcDst, int len);
