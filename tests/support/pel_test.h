// Shared test helpers: the one tolerance comparison and runs at several thread counts.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/lane_dispatch.h"
#include "base/parallel.h"

namespace peltest {

// CI runs the tests a second time with PEL_TEST_BASELINE=1: every dispatched vector
// function then takes its baseline path, and every test must pass as it does with the
// processor's widest vectors.
inline const bool kBaselineOnly = [] {
  const char* v = std::getenv("PEL_TEST_BASELINE");
  const bool on = v && v[0] == '1';
  if (on) pel::lanes::SetIsaLimit(pel::lanes::Isa::kBaseline);
  return on;
}();

// Compares two float planes (w x h, strides in floats). tol < 0 demands identical
// bits (NaN equal to NaN of the same pattern); otherwise |a - b| <= tol, NaN only
// where both are NaN. Reports the worst difference and where it is, and prints both
// planes side by side when they are small.
inline ::testing::AssertionResult PlanesNear(const float* a, int strideA, const float* b,
                                             int strideB, int w, int h, double tol) {
  double worst = 0;
  int wx = -1, wy = -1;
  long bad = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float va = a[long(y) * strideA + x], vb = b[long(y) * strideB + x];
      bool ok;
      double d;
      if (tol < 0) {
        ok = std::memcmp(&va, &vb, sizeof va) == 0;
        d = ok ? 0 : (std::isnan(va) || std::isnan(vb) ? INFINITY : std::fabs(double(va) - vb));
        if (!ok && d == 0) d = 1e-45;  // -0 vs +0
      } else if (std::isnan(va) || std::isnan(vb)) {
        ok = std::isnan(va) && std::isnan(vb);
        d = ok ? 0 : INFINITY;
      } else {
        d = std::fabs(double(va) - double(vb));
        ok = d <= tol;
      }
      if (!ok) ++bad;
      if (!ok && (wx < 0 || d > worst)) {
        worst = d;
        wx = x;
        wy = y;
      }
    }
  }
  if (bad == 0) return ::testing::AssertionSuccess();
  std::ostringstream os;
  os.precision(9);
  os << bad << " of " << long(w) * h << " pixels differ (tolerance " << tol << "); worst "
     << worst << " at (" << wx << ", " << wy << "): " << a[long(wy) * strideA + wx] << " vs "
     << b[long(wy) * strideB + wx];
  if (w <= 8 && h <= 8) {
    os << "\n";
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) os << a[long(y) * strideA + x] << " ";
      os << " | ";
      for (int x = 0; x < w; ++x) os << b[long(y) * strideB + x] << " ";
      os << "\n";
    }
  }
  return ::testing::AssertionFailure() << os.str();
}

inline ::testing::AssertionResult SameBits(const float* a, int strideA, const float* b,
                                           int strideB, int w, int h) {
  return PlanesNear(a, strideA, b, strideB, w, h, -1.0);
}

// Runs fn with the thread count set to each count in turn, restoring it after. With
// more than one thread the split rule's range is lowered to kTestChunkWork units, so
// that even a small test image is cut into many ranges shared by the threads.
constexpr long kTestChunkWork = 256;
inline void ForThreadCounts(const std::vector<int>& counts, const std::function<void(int)>& fn) {
  const int saved = omp_get_max_threads();
  for (int n : counts) {
    omp_set_num_threads(n);
    pel::SetMinChunkWorkForTesting(n > 1 ? kTestChunkWork : pel::kMinChunkWork);
    fn(n);
  }
  pel::SetMinChunkWorkForTesting(pel::kMinChunkWork);
  omp_set_num_threads(saved);
}

// Runs body(level name) once at every instruction-set level this processor has, every
// dispatched function limited to that level; the limit is restored afterwards.
inline void ForEachLevel(const std::function<void(const char*)>& body) {
  using pel::lanes::Isa;
  const int saved = pel::lanes::IsaLimitSetting().load();
  const struct {
    Isa isa;
    const char* name;
  } levels[] = {{Isa::kBaseline, "baseline"}, {Isa::kAvx2, "AVX2"}, {Isa::kAvx512, "AVX-512"}};
  for (const auto& level : levels) {
    if (int(level.isa) > int(pel::lanes::ProcessorIsa())) break;
    pel::lanes::SetIsaLimit(level.isa);
    body(level.name);
  }
  pel::lanes::SetIsaLimit(Isa(saved));
}

// Units in the last place between two finite floats of the same sign.
inline std::int64_t UlpDistance(float a, float b) {
  std::int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  if (ia < 0) ia = INT32_MIN - ia;
  if (ib < 0) ib = INT32_MIN - ib;
  return std::llabs(std::int64_t(ia) - std::int64_t(ib));
}

}  // namespace peltest
