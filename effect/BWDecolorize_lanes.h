// The candidate costs of the decolourisation search, compiled once per instruction-set
// level (included by BWDecolorize.cpp through base/lanes_each.h; it includes nothing
// itself).
namespace pel {
namespace PEL_LANES {
namespace {

typedef Vec<kLanes>::F Candidates;
typedef Vec<kLanes>::I CandidateBits;

PEL_LANE_INLINE Candidates Abs(Candidates x) {
  return BitCast<Candidates>(BitCast<CandidateBits>(x) & Splat<CandidateBits>(0x7fffffff));
}

// cost[k] for k < kPadded over n records (dR, dG, dB, 0) and targets.
void CandidateCosts(const float* wr, const float* wg, const float* wb, const float* records,
                    const float* targets, long n, float* cost) {
  for (int v0 = 0; v0 < kVectors; v0 += kChunk) {
    Candidates r[kChunk], g[kChunk], b[kChunk], acc[kChunk];
    for (int j = 0; j < kChunk; ++j) {
      r[j] = Load<Candidates>(wr + (v0 + j) * kLanes);
      g[j] = Load<Candidates>(wg + (v0 + j) * kLanes);
      b[j] = Load<Candidates>(wb + (v0 + j) * kLanes);
      acc[j] = Candidates{};
    }
    for (long i = 0; i < n; ++i) {
      const float* rec = records + 4 * i;
      const Candidates dR = Splat<Candidates>(rec[0]), dG = Splat<Candidates>(rec[1]),
                       dB = Splat<Candidates>(rec[2]);
      const Candidates t = Splat<Candidates>(targets[i]);
      for (int j = 0; j < kChunk; ++j) {
        const Candidates grey = ((r[j] * dR) + (g[j] * dG)) + (b[j] * dB);
        acc[j] = acc[j] + Abs(Abs(grey) - t);
      }
    }
    for (int j = 0; j < kChunk; ++j) Store(cost + (v0 + j) * kLanes, acc[j]);
  }
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
