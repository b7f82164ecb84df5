// Contrast-preserving decolourisation: the candidate weights and the search.
#include <cmath>
#include <cstring>
#include <memory>

#include "effect/BWKernels.h"

namespace {

// Row k of the candidate table holds the pair (a, b) with k = 21a - a(a - 1)/2 + b.
constexpr int RowA(int k) {
  int a = 0;
  while (a < 20 && 21 * (a + 1) - (a + 1) * a / 2 <= k) ++a;
  return a;
}
constexpr int RowB(int k) { return k - (21 * RowA(k) - RowA(k) * (RowA(k) - 1) / 2); }

// The costs of all candidates are computed side by side, one candidate per lane
// (BWDecolorize_lanes.h): each lane accumulates its own sum in pair order, exactly as a
// candidate-by-candidate loop would, while the lanes hide the latency of the sequential
// additions.
constexpr int kLanes = 8;
constexpr int kChunk = 4;                        // vectors of candidates per pass
constexpr int kVectors = 32;                     // 256 lanes >= 231 candidates
constexpr int kPadded = kVectors * kLanes;

}  // namespace

#define PEL_LANES_FILE "effect/BWDecolorize_lanes.h"
#include "base/lanes_each.h"

namespace {

PEL_LANES_DISPATCH(void, CandidateCosts,
                   (const float* wr, const float* wg, const float* wb, const float* records,
                    const float* targets, long n, float* cost),
                   (wr, wg, wb, records, targets, n, cost))

}  // namespace

// float(i) / 20.0f is the fraction i/20 correctly rounded to single precision.
#define PEL_W(k) \
  {float(RowA(k)) / 20.0f, float(RowB(k)) / 20.0f, float(20 - RowA(k) - RowB(k)) / 20.0f, 0.0f}
#define PEL_W10(k)                                                                           \
  PEL_W(k), PEL_W(k + 1), PEL_W(k + 2), PEL_W(k + 3), PEL_W(k + 4), PEL_W(k + 5), PEL_W(k + 6), \
      PEL_W(k + 7), PEL_W(k + 8), PEL_W(k + 9)
#define PEL_W100(k)                                                                         \
  PEL_W10(k), PEL_W10(k + 10), PEL_W10(k + 20), PEL_W10(k + 30), PEL_W10(k + 40),           \
      PEL_W10(k + 50), PEL_W10(k + 60), PEL_W10(k + 70), PEL_W10(k + 80), PEL_W10(k + 90)

const float mWeightsCombinations[231][4] = {PEL_W100(0), PEL_W100(100), PEL_W10(200),
                                            PEL_W10(210), PEL_W10(220), PEL_W(230)};

#undef PEL_W100
#undef PEL_W10
#undef PEL_W

void ContrastPreservingDecolorizationAuxSsePel(float* weights, const float* red,
                                               const float* green, const float* blue, int width,
                                               int height, const std::int32_t* pairs) {
  const long n = (width > 0 && height > 0) ? long(width) * height : 0;
  std::unique_ptr<float[]> records(new float[4 * n + 4]);
  std::unique_ptr<float[]> targets(new float[n + 1]);

  for (long i = 0; i < n; ++i) {
    const long p = pairs[i];
    const float dR = red[i] - red[p], dG = green[i] - green[p], dB = blue[i] - blue[p];
    float* rec = &records[4 * i];
    rec[0] = dR;
    rec[1] = dG;
    rec[2] = dB;
    rec[3] = 0.0f;
    targets[i] = ((std::fabs(dR) + std::fabs(dG)) + std::fabs(dB)) / 3.0f;
  }

  // Pairs of barely visible difference count as equal.
  const float floorValue = 10.0f / 255.0f;
  float maxTarget = 0.0f;
  for (long i = 0; i < n; ++i) {
    if (targets[i] < floorValue) {
      targets[i] = 0.0f;
      records[4 * i] = records[4 * i + 1] = records[4 * i + 2] = 0.0f;
    }
    if (targets[i] > maxTarget) maxTarget = targets[i];
  }
  if (maxTarget > 0.0f) {
    for (long i = 0; i < n; ++i) targets[i] = targets[i] / maxTarget;
  }

  alignas(32) float wr[kPadded] = {}, wg[kPadded] = {}, wb[kPadded] = {};
  for (int k = 0; k < 231; ++k) {
    wr[k] = mWeightsCombinations[k][0];
    wg[k] = mWeightsCombinations[k][1];
    wb[k] = mWeightsCombinations[k][2];
  }
  alignas(32) float cost[kPadded];
  CandidateCosts(wr, wg, wb, records.get(), targets.get(), n, cost);

  float best = static_cast<float>(5 * n);
  int choice = -1;
  for (int k = 0; k < 231; ++k) {
    if (best > cost[k]) {
      best = cost[k];
      choice = k;
    }
  }
  if (choice < 0) {
    // Nothing beat the starting cost (NaN costs, or huge differences): still return a
    // row of the table, the cheapest one that is a number, else row 0.
    choice = 0;
    bool found = false;
    for (int k = 0; k < 231; ++k) {
      if (std::isnan(cost[k])) continue;
      if (!found || cost[k] < cost[choice]) choice = k;
      found = true;
    }
  }
  weights[0] = mWeightsCombinations[choice][0];
  weights[1] = mWeightsCombinations[choice][1];
  weights[2] = mWeightsCombinations[choice][2];
}
