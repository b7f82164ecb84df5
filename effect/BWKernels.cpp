// Row kernels of the black-and-white effect: curve compensation, toning, tint merge.
#include "effect/BWKernels.h"

#include <cstddef>

#include "image/kernel_frame.h"

namespace {

// cg2 and co2 are the Cg and Co chroma of tint2; k0, k1 and k2 copy the three channels of tint1.
struct ToneConstants {
  float cg2, co2, k0, k1, k2;
};

// With tint2 = (1, 0, 0): cg2 = (1 + 0) * -0.25 + 0 = -0.25 and co2 = 0 + 0.5 = 0.5; the luma of
// tint2 is never formed.
ToneConstants MakeToneConstants(const float* tint1, const float* tint2) {
  const float r2 = tint2[0], g2 = tint2[1], b2 = tint2[2];
  return {((r2 + b2) * -0.25f) + (g2 * 0.5f), (-0.5f * b2) + (r2 * 0.5f), tint1[0], tint1[1],
          tint1[2]};
}

// a + (1 - a) is exactly 1 in single precision, so 0 and 1 are kept.
constexpr float kA = 173.0f / 255.0f;

}  // namespace

// Names the file that base/lanes_each.h includes, so it must come before that include.
#define PEL_LANES_FILE "effect/BWKernels_lanes.h"
#include "base/lanes_each.h"

namespace {

// Each entry names a row function of the lanes file, with its parameter list and the arguments
// passed on; the ForEachRowSpan callbacks below call these names.
PEL_LANES_DISPATCH(void, CurveCompRow,
                   (float* dst, const float* src, std::ptrdiff_t reach, float oneMinusA),
                   (dst, src, reach, oneMinusA))
PEL_LANES_DISPATCH(void, ToneRow,
                   (float* outR, float* outG, float* outB, const float* grey, std::ptrdiff_t reach,
                    const ToneConstants& t),
                   (outR, outG, outB, grey, reach, t))
PEL_LANES_DISPATCH(void, MergeRow,
                   (float* outR, float* outG, float* outB, const float* grey, const float* t0,
                    const float* t1, const float* t2, std::ptrdiff_t reach),
                   (outR, outG, outB, grey, t0, t1, t2, reach))
PEL_LANES_DISPATCH(void, ToneMergeRow,
                   (float* r, float* g, float* b, const float* grey, std::ptrdiff_t reach,
                    const ToneConstants& t, float oneMinusA),
                   (r, g, b, grey, reach, t, oneMinusA))

}  // namespace

void ApplyCurveCompSsePel(float* dst, const float* src, int rows, int columns, int stride) {
  // 1 - a is formed once per call, outside the row loop, as the header states.
  const float oneMinusA = 1.0f - kA;
  // One stride serves every plane, so the same base offset and reach address the matching span in
  // source and destination.
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    CurveCompRow(dst + base, src + base, reach, oneMinusA);
  });
}

void ApplyTintStyleSsePel(float* outR, float* outG, float* outB, const float* grey, int rows,
                          int columns, int stride, const float* tint1, const float* tint2) {
  // The constants are computed once per call and shared by every row span, whichever thread runs
  // it.
  const ToneConstants t = MakeToneConstants(tint1, tint2);
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    ToneRow(outR + base, outG + base, outB + base, grey + base, reach, t);
  });
}

void MergeTintImageSsePel(float* outR, float* outG, float* outB, const float* grey,
                          const float* t0, const float* t1, const float* t2, int rows,
                          int columns, int stride) {
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    // All seven planes are offset by the same base, so every pixel meets its grey and tinted
    // values at one position.
    MergeRow(outR + base, outG + base, outB + base, grey + base, t0 + base, t1 + base, t2 + base,
             reach);
  });
}

void ToneCompensateMergeSsePel(float* outR, float* outG, float* outB, const float* grey,
                               int rows, int columns, int stride, const float* tint1,
                               const float* tint2) {
  // Both the toning constants and 1 - a are prepared up front, so one pass replaces the three
  // separate calls.
  const ToneConstants t = MakeToneConstants(tint1, tint2);
  const float oneMinusA = 1.0f - kA;
  pel::ForEachRowSpan(rows, columns, stride, [&](std::ptrdiff_t base, std::ptrdiff_t reach) {
    // The grey plane is only read here, so an output may be that same plane.
    ToneMergeRow(outR + base, outG + base, outB + base, grey + base, reach, t, oneMinusA);
  });
}
