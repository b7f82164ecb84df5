// The decolourisation tables and search against a candidate-by-candidate reference.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "effect/BWKernels.h"
#include "support/pel_test.h"

namespace {

// The search as a plain loop over candidates, with the documented fallback.
void RefSearch(float* w, const float* R, const float* G, const float* B, int width, int height,
               const std::int32_t* pairs) {
  // Each pixel i is compared with its partner pairs[i], so pairs must hold n indices, each below
  // n; slot 3 of every four-float record in rec stays 0.
  const int n = width * height;
  std::vector<float> rec(4 * n), t(n);
  for (int i = 0; i < n; ++i) {
    int p = pairs[i];
    rec[4 * i] = R[i] - R[p];
    rec[4 * i + 1] = G[i] - G[p];
    rec[4 * i + 2] = B[i] - B[p];
    rec[4 * i + 3] = 0;
    // The target is the mean absolute channel difference, summed left to right as written;
    // regrouping float additions can round differently and change which row wins.
    t[i] = ((std::fabs(rec[4 * i]) + std::fabs(rec[4 * i + 1])) + std::fabs(rec[4 * i + 2])) / 3.0f;
  }
  float mx = 0;
  for (int i = 0; i < n; ++i) {
    // The comparison is strict, so a mean of exactly 10/255 keeps its pair. A NaN fails both
    // comparisons here, so it neither zeroes its pair nor raises mx.
    if (t[i] < 10.0f / 255.0f) {
      t[i] = 0;
      rec[4 * i] = rec[4 * i + 1] = rec[4 * i + 2] = 0;
    }
    if (t[i] > mx) mx = t[i];
  }
  // Scales the targets into [0, 1]. When every pair fell under the floor, mx stays 0 and every
  // target stays 0, so every row costs 0.
  if (mx > 0)
    for (int i = 0; i < n; ++i) t[i] /= mx;
  // A row must cost strictly less than 5n to be chosen, and the strict test below keeps the
  // earlier row on ties.
  float best = float(5 * n);
  int choice = -1;
  std::vector<float> costs(231);
  for (int k = 0; k < 231; ++k) {
    const float* row = mWeightsCombinations[k];
    float cost = 0;
    for (int i = 0; i < n; ++i) {
      // A row's cost is the summed gap between the magnitude of the weighted colour difference and
      // the scaled target.
      float g = (row[0] * rec[4 * i] + row[1] * rec[4 * i + 1]) + row[2] * rec[4 * i + 2];
      cost += std::fabs(std::fabs(g) - t[i]);
    }
    costs[k] = cost;
    if (best > cost) {
      best = cost;
      choice = k;
    }
  }
  // choice is still -1 when every cost is NaN or at least 5n. The fallback then takes the lowest
  // non-NaN cost, the first one on ties, or row 0 if every cost is NaN.
  if (choice < 0) {
    choice = 0;
    bool found = false;
    for (int k = 0; k < 231; ++k)
      if (!std::isnan(costs[k]) && (!found || costs[k] < costs[choice])) {
        choice = k;
        found = true;
      }
  }
  for (int c = 0; c < 3; ++c) w[c] = mWeightsCombinations[choice][c];
}

// The three planes are sized to the pair table; Search hands them to the kernel as a 96 by 96
// image with vRandPxIdx as the pairs.
struct Image96 {
  std::vector<float> r, g, b;
  Image96() : r(kPairTableSize), g(kPairTableSize), b(kPairTableSize) {}
};

std::vector<float> Search(const Image96& im) {
  // Starts at -1, so an entry the kernel leaves unwritten fails the comparison.
  std::vector<float> w(3, -1.0f);
  ContrastPreservingDecolorizationAuxSsePel(w.data(), im.r.data(), im.g.data(), im.b.data(), 96,
                                            96, vRandPxIdx);
  return w;
}

// SplitMix64-driven Fisher-Yates, as scripts/gen_pair_table.py documents it.
std::vector<std::int32_t> RegeneratePairs() {
  // Fixed seed and the standard SplitMix64 step; changing either changes the permutation and fails
  // the table test.
  std::uint64_t state = 0x4F7276616E654257ull;
  auto next = [&] {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  std::vector<std::int32_t> p(kPairTableSize);
  for (int i = 0; i < kPairTableSize; ++i) p[i] = i;
  // Fisher-Yates from the last index down, with the swap partner drawn as next() modulo i + 1; the
  // draw order and modulo decide every entry.
  for (int i = kPairTableSize - 1; i > 0; --i) std::swap(p[i], p[next() % std::uint64_t(i + 1)]);
  return p;
}

TEST(DecolorizeTables, WeightRows) {
  int k = 0;
  for (int a = 0; a <= 20; ++a)
    for (int b = 0; b <= 20 - a; ++b, ++k) {
      // Rows are ordered by red weight a, then green weight b, so k = 21a - a(a-1)/2 + b; for a =
      // 1 and b = 0 that is 21.
      ASSERT_EQ(k, 21 * a - a * (a - 1) / 2 + b);
      EXPECT_EQ(mWeightsCombinations[k][0], float(a / 20.0));
      EXPECT_EQ(mWeightsCombinations[k][1], float(b / 20.0));
      EXPECT_EQ(mWeightsCombinations[k][2], float((20 - a - b) / 20.0));
      EXPECT_EQ(mWeightsCombinations[k][3], 0.0f);
      float sum = mWeightsCombinations[k][0] + mWeightsCombinations[k][1] + mWeightsCombinations[k][2];
      EXPECT_NEAR(sum, 1.0f, 1e-6f);
    }
  // The sum over a of 21 - a rows is 21 + 20 + ... + 1 = 231.
  EXPECT_EQ(k, 231);
  const struct {
    int row;
    float r, g, b;
  } known[] = {{0, 0, 0, 1}, {1, 0, 0.05f, 0.95f}, {20, 0, 1, 0}, {21, 0.05f, 0, 0.95f}, {230, 1, 0, 0}};
  for (auto c : known) {
    EXPECT_EQ(mWeightsCombinations[c.row][0], c.r);
    EXPECT_EQ(mWeightsCombinations[c.row][1], c.g);
    EXPECT_EQ(mWeightsCombinations[c.row][2], c.b);
  }
}

TEST(DecolorizeTables, PairTableIsTheDocumentedPermutation) {
  // In-range entries with no duplicate make the table a permutation of 0 to kPairTableSize - 1.
  std::vector<char> seen(kPairTableSize, 0);
  for (int i = 0; i < kPairTableSize; ++i) {
    ASSERT_GE(vRandPxIdx[i], 0);
    ASSERT_LT(vRandPxIdx[i], kPairTableSize);
    ASSERT_FALSE(seen[vRandPxIdx[i]]) << vRandPxIdx[i];
    seen[vRandPxIdx[i]] = 1;
  }
  std::vector<std::int32_t> regenerated = RegeneratePairs();
  EXPECT_TRUE(std::equal(regenerated.begin(), regenerated.end(), vRandPxIdx));
}

TEST(Decolorize, FlatImageChoosesRowZero) {
  Image96 im;
  std::fill(im.r.begin(), im.r.end(), 0.8f);
  std::fill(im.g.begin(), im.g.end(), 0.3f);
  std::fill(im.b.begin(), im.b.end(), 0.1f);
  // Every pair difference is 0, so every target and cost is 0; the strict comparison keeps the
  // first row, (0, 0, 1).
  EXPECT_EQ(Search(im), (std::vector<float>{0, 0, 1}));
}

TEST(Decolorize, RedRampChoosesRed) {
  Image96 im;
  for (int i = 0; i < kPairTableSize; ++i) {
    // Only red varies, so each scaled target is |dR| / max|dR|, which is at least |dR|; the
    // largest red weight, 1, comes closest.
    im.r[i] = float(i % 96) / 95.0f;
    im.g[i] = 0.4f;
    im.b[i] = 0.6f;
  }
  EXPECT_EQ(Search(im), (std::vector<float>{1, 0, 0}));
}

// A NaN pixel makes every cost NaN: the fallback is row 0. Huge differences keep every
// cost above the starting value: the fallback is the cheapest row.
TEST(Decolorize, FallbackWhenNothingBeatsTheStart) {
  Image96 im;
  for (int i = 0; i < kPairTableSize; ++i) {
    im.r[i] = float(i % 96) / 95.0f;
    im.g[i] = 0.4f;
    im.b[i] = 0.6f;
  }
  // The NaN reaches this pixel and the pixel paired with it, and every row's cost becomes NaN.
  im.g[4321] = NAN;
  EXPECT_EQ(Search(im), (std::vector<float>{0, 0, 1}));

  for (int i = 0; i < kPairTableSize; ++i) {
    const float ramp = float(i % 96);
    // Differences in the millions push every cost above the 5n start, and the fallback's cheapest
    // row is pure red.
    im.r[i] = 1e6f * ramp;
    im.g[i] = 2e6f * ramp;
    im.b[i] = 3e6f * ramp;
  }
  EXPECT_EQ(Search(im), (std::vector<float>{1, 0, 0}));
}

// A mean difference of exactly 10/255 keeps its pair; one float below drops it.
TEST(Decolorize, FloorIsStrict) {
  const float floorValue = 10.0f / 255.0f;
  // The loops settle on the smallest float x whose third equals the floor exactly.
  float x = 3.0f * floorValue;
  while (x / 3.0f > floorValue) x = std::nextafter(x, 0.0f);
  while (x / 3.0f < floorValue) x = std::nextafter(x, 1.0f);
  while (std::nextafter(x, 0.0f) / 3.0f == floorValue) x = std::nextafter(x, 0.0f);
  ASSERT_EQ(x / 3.0f, floorValue);
  // Each of the two pixels is the other's partner, so both carry a red difference of magnitude x.
  const std::int32_t pairs[2] = {1, 0};
  const float g[2] = {0, 0}, b[2] = {0, 0};
  float w[3];
  const float keep[2] = {x, 0};
  ContrastPreservingDecolorizationAuxSsePel(w, keep, g, b, 2, 1, pairs);
  // Kept: both targets scale to 1, and the full red row comes closest.
  EXPECT_EQ(std::vector<float>(w, w + 3), (std::vector<float>{1, 0, 0}));
  const float drop[2] = {std::nextafter(x, 0.0f), 0};
  ASSERT_LT(drop[0] / 3.0f, floorValue);
  ContrastPreservingDecolorizationAuxSsePel(w, drop, g, b, 2, 1, pairs);
  // Dropped: no difference remains, every cost is 0 and row 0 wins.
  EXPECT_EQ(std::vector<float>(w, w + 3), (std::vector<float>{0, 0, 1}));
}

// Random images and sizes, the table's pairs or random ones: the reference's choice.
TEST(Decolorize, MatchesReference) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> u(0, 1);
  for (int trial = 0; trial < 12; ++trial) {
    // Trials 0 to 5 are 96 by 96 and use the stored table; the others vary in size, trial 6 being
    // 47 by 9, with a shuffled permutation as pairs.
    const int width = trial < 6 ? 96 : 5 + trial * 7, height = trial < 6 ? 96 : 3 + trial;
    const int n = width * height;
    std::vector<float> r(n), g(n), b(n);
    // Mix of structure and noise so that different rows win.
    const float wr = u(gen), wg = u(gen);
    for (int i = 0; i < n; ++i) {
      const float base = u(gen);
      r[i] = base * wr + 0.2f * u(gen);
      g[i] = base * wg + 0.2f * u(gen);
      b[i] = u(gen) * 0.3f;
    }
    std::vector<std::int32_t> pairs(n);
    if (n == kPairTableSize) {
      pairs.assign(vRandPxIdx, vRandPxIdx + n);
    } else {
      for (int i = 0; i < n; ++i) pairs[i] = i;
      std::shuffle(pairs.begin(), pairs.end(), gen);
    }
    float fast[3], ref[3];
    ContrastPreservingDecolorizationAuxSsePel(fast, r.data(), g.data(), b.data(), width, height,
                                              pairs.data());
    RefSearch(ref, r.data(), g.data(), b.data(), width, height, pairs.data());
    EXPECT_EQ(std::vector<float>(fast, fast + 3), std::vector<float>(ref, ref + 3)) << trial;
    // Every weight row sums to 1, so the chosen weights must too.
    EXPECT_NEAR(fast[0] + fast[1] + fast[2], 1.0f, 1e-6f);
  }
}

}  // namespace
