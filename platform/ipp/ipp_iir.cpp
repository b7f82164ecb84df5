/*
 * Builds, runs and releases the recursive filters declared in ipp_iir.h. Init divides every tap by
 * a0 into a state block taken from ippMalloc, flags feedback-only filters and seeds the delay line
 * through ippsIIRSetDlyLine64f_32f. ippsIIR64f_32f_I keeps the delay line in the state, so
 * consecutive calls continue one signal. Order 3 runs an unrolled loop with the delay line in
 * locals, written back once at the end.
 */
#include "platform/ipp/ipp_iir.h"

#include <algorithm>
#include <new>

namespace {
constexpr int kMaxOrder = 8;
}  // namespace

struct IppsIIRState64f_32f {
  int order;
  double b[kMaxOrder + 1];  // numerator, divided by a0
  double a[kMaxOrder + 1];  // denominator, divided by a0 (a[0] == 1)
  double d[kMaxOrder];      // delay line
  bool feedbackOnly;        // b1..b_order all zero
};

IppStatus ippsIIRInitAlloc64f_32f(IppsIIRState64f_32f** ppState, const Ipp64f* pTaps, int order,
                                  const Ipp64f* pDlyLine) {
  if (!ppState || !pTaps) return ippStsNullPtrErr;
  if (order < 1 || order > kMaxOrder) return ippStsIIROrderErr;
  // The denominator starts right after the order + 1 numerator taps: for order 2, taps are b0 b1
  // b2 a0 a1 a2, so a0 is pTaps[3].
  const double a0 = pTaps[order + 1];
  if (a0 == 0.0) return ippStsIIRDivByZeroErr;
  void* block = ippMalloc(int(sizeof(IppsIIRState64f_32f)));
  if (!block) return ippStsNoMemErr;
  // Placement new value-initialises the state, so entries past order stay zero.
  auto* s = new (block) IppsIIRState64f_32f();
  s->order = order;
  for (int k = 0; k <= order; ++k) {
    s->b[k] = pTaps[k] / a0;
    s->a[k] = pTaps[order + 1 + k] / a0;
  }
  s->feedbackOnly = true;
  for (int k = 1; k <= order; ++k) s->feedbackOnly = s->feedbackOnly && s->b[k] == 0.0;
  // The state is non-null here, so this call can only succeed.
  ippsIIRSetDlyLine64f_32f(s, pDlyLine);
  *ppState = s;
  return ippStsNoErr;
}

IppStatus ippsIIRSetDlyLine64f_32f(IppsIIRState64f_32f* pState, const Ipp64f* pDlyLine) {
  if (!pState) return ippStsNullPtrErr;
  for (int k = 0; k < pState->order; ++k) pState->d[k] = pDlyLine ? pDlyLine[k] : 0.0;
  return ippStsNoErr;
}

IppStatus ippsIIR64f_32f_I(Ipp32f* pSrcDst, int len, IppsIIRState64f_32f* pState) {
  if (!pSrcDst || !pState) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  IppsIIRState64f_32f& s = *pState;
  const int m = s.order;
  if (m == 3) {  // the order the library uses, with the delay line in registers
    const double b0 = s.b[0], b1 = s.b[1], b2 = s.b[2], b3 = s.b[3];
    const double a1 = s.a[1], a2 = s.a[2], a3 = s.a[3];
    double d0 = s.d[0], d1 = s.d[1], d2 = s.d[2];
    if (s.feedbackOnly) {
      for (int n = 0; n < len; ++n) {
        const double y = b0 * double(pSrcDst[n]) + d0;
        // Each d_k takes the old d_{k+1} before that one is overwritten; reversing these lines
        // would feed in the new value.
        d0 = d1 - a1 * y;
        d1 = d2 - a2 * y;
        d2 = -(a3 * y);
        pSrcDst[n] = float(y);
      }
    } else {
      for (int n = 0; n < len; ++n) {
        const double x = pSrcDst[n];
        const double y = b0 * x + d0;
        d0 = (b1 * x - a1 * y) + d1;
        d1 = (b2 * x - a2 * y) + d2;
        d2 = b3 * x - a3 * y;
        pSrcDst[n] = float(y);
      }
    }
    s.d[0] = d0;
    s.d[1] = d1;
    s.d[2] = d2;
    return ippStsNoErr;
  }
  for (int n = 0; n < len; ++n) {
    const double x = pSrcDst[n];
    const double y = s.b[0] * x + s.d[0];
    if (s.feedbackOnly) {
      // Ascending k reads d[k + 1] before the next step overwrites it.
      for (int k = 0; k + 1 < m; ++k) s.d[k] = s.d[k + 1] - s.a[k + 1] * y;
      s.d[m - 1] = -(s.a[m] * y);
    } else {
      for (int k = 0; k + 1 < m; ++k) s.d[k] = (s.b[k + 1] * x - s.a[k + 1] * y) + s.d[k + 1];
      s.d[m - 1] = s.b[m] * x - s.a[m] * y;
    }
    pSrcDst[n] = float(y);
  }
  return ippStsNoErr;
}

IppStatus ippsIIRFree64f_32f(IppsIIRState64f_32f* pState) {
  // The block came from ippMalloc and the state needs no destructor.
  ippFree(pState);
  return ippStsNoErr;
}

IppStatus ippsFlip_32f_I(Ipp32f* pSrcDst, int len) {
  if (!pSrcDst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  std::reverse(pSrcDst, pSrcDst + len);
  return ippStsNoErr;
}
