// No exception may leave an OpenMP region: every parallel loop of the system goes
// through pel::ParallelFor, which catches on the worker and rethrows on the caller
// after the join. Each kind of region is made to throw here and the caller must see
// the exception, with every block given back.
#include <omp.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ipp/ipp_core.h"
#include "base/parallel.h"
#include "plugin/PSTransfer.h"
#include "support/pel_test.h"

namespace {

struct RowFailure {
  long row;
};

}  // namespace

TEST(Threads, BandLoopsOfPreAndPostRethrowAFailedBand) {
  // 230 rows: four bands; each band takes three scratch planes. Failing the n-th of
  // them fails band n / 3 (one thread) or some band (several); the caller sees it.
  const int w = 5, h = 230;
  std::vector<std::uint16_t> in(std::size_t(w) * 3 * h, 1234), out(in.size(), 0);
  PS_Database db{in.data(), out.data(), 3, w * 3 * 2, w * 3 * 2, w, h, 1};
  peltest::ForThreadCounts({1, 8}, [&](int threads) {
    for (long n = 0; n < 12; ++n) {
      PelImage image(w, h, 3);
      const long live = pel::detail::LiveBlocks();
      pel::detail::FailAllocationAfter(n);
      EXPECT_THROW(Pre(image, false, db), NO_MEMORY_ERROR) << n << ", " << threads << " threads";
      pel::detail::FailAllocationAfter(n);
      EXPECT_THROW(Post(image, image, 0.0f, false, db, false), NO_MEMORY_ERROR) << n;
      pel::detail::FailAllocationAfter(-1);
      EXPECT_EQ(pel::detail::LiveBlocks(), live);
    }
  });
}

TEST(Threads, PrimitiveSplitInsideABandRethrowsAtTheCaller) {
  // A primitive splits its rows with ParallelFor inside a band loop (the transfer's
  // strips scale through such primitives): a throw in one row of one band's split
  // surfaces at the caller, with nested parallelism off (the default) and on.
  for (int levels : {1, 2}) {
    const int savedLevels = omp_get_max_active_levels();
    omp_set_max_active_levels(levels);
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      for (long failingBand = 0; failingBand < 4; ++failingBand) {
        bool caught = false;
        try {
          pel::ParallelFor(4, [&](long band) {
            pel::ParallelFor(50, [&](long row) {
              if (band == failingBand && row == 37) throw RowFailure{band * 50 + row};
            });
          });
        } catch (const RowFailure& f) {
          caught = true;
          EXPECT_EQ(f.row, failingBand * 50 + 37);
        }
        EXPECT_TRUE(caught) << "band " << failingBand << ", " << threads << " threads, levels "
                            << levels;
      }
    });
    omp_set_max_active_levels(savedLevels);
  }
}

TEST(Threads, NoOpenMpRegionOutsideParallelFor) {
  // Every parallel loop goes through the one helper that catches on its workers.
  namespace fs = std::filesystem;
  const fs::path root(PEL_SOURCE_DIR);
  std::vector<std::string> offenders;
  for (const char* dir : {"base", "platform", "image", "effect", "plugin", "host"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      if (entry.path() == root / "base" / "parallel.h") continue;
      std::ifstream file(entry.path());
      std::stringstream text;
      text << file.rdbuf();
      const std::string s = text.str();
      if (s.find("pragma omp") != std::string::npos || s.find("_Pragma(\"omp") != std::string::npos)
        offenders.push_back(entry.path().string());
    }
  }
  EXPECT_TRUE(offenders.empty()) << "OpenMP region outside pel::ParallelFor: "
                                 << (offenders.empty() ? "" : offenders.front());
}
