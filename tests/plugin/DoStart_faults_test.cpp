// Allocation failures during a start call: each allocation of the call is made to fail
// in turn. The host must see -1 (the start handler marks -108, the entry point turns
// the exception into -1), its document untouched, and every block given back; the
// transfer's output holds only whole strips.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ipp/ipp_core.h"
#include "plugin/PSTransfer.h"
#include "plugin_test_util.h"
#include "support/pel_test.h"

using namespace peltest;
using pelhost::Document;
using pelhost::Host;

namespace {

// Style 1 with both local-contrast passes: the call that allocates the most.
FilterParams Busy(int bwFilter) {
  FilterParams p = DefaultParams();
  p.operation = 1;
  p.bwFilter = bwFilter;
  p.alRadius = 3.0;
  p.boRadius = 2.0;
  return p;
}

struct StartRun {
  int16 status;
  long allocations;
  Document document;
};

// One start call on a fresh host; the allocation after `failAfter` successful ones fails.
StartRun Start(const Document& doc, const FilterParams& params, long failAfter) {
  Host host = MakeHost();
  host.SetDocument(doc);
  EXPECT_EQ(host.Call(filterSelectorPrepare), noErr);
  WriteBlock(host, params);
  const long live = pel::detail::LiveBlocks();
  const long before = pel::detail::AllocationAttempts();
  pel::detail::FailAllocationAfter(failAfter);
  const int16 status = host.Call(filterSelectorStart);
  pel::detail::FailAllocationAfter(-1);
  EXPECT_EQ(pel::detail::LiveBlocks(), live) << "blocks leaked with failure after " << failAfter;
  return StartRun{status, pel::detail::AllocationAttempts() - before, host.document()};
}

}  // namespace

TEST(FaultInjection, EveryAllocationOfAStartCallFailsCleanly) {
  struct Case {
    int width, height, depth, bwFilter;
  } cases[] = {{23, 17, 8, 1}, {13, 11, 32, 7}, {9, 203, 16, 2}};  // the last in four bands
  for (const Case& c : cases) {
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      const Document doc = Pattern(c.width, c.height, 3, c.depth);
      const StartRun clean = Start(doc, Busy(c.bwFilter), -1);
      ASSERT_EQ(clean.status, noErr);
      ASSERT_GT(clean.allocations, 6);  // image planes, scratch planes, effect temporaries
      ASSERT_NE(clean.document.bytes(), doc.bytes());
      for (long n = 0; n < clean.allocations; ++n) {
        const StartRun failed = Start(doc, Busy(c.bwFilter), n);
        ASSERT_EQ(failed.status, kPluginExceptionStatus)
            << c.width << "x" << c.height << " allocation " << n << " of " << clean.allocations
            << ", " << threads << " threads";
        ASSERT_EQ(failed.document.bytes(), doc.bytes()) << "allocation " << n;
      }
      // Past the last allocation nothing fails and the result is the clean one.
      const StartRun after = Start(doc, Busy(c.bwFilter), clean.allocations);
      EXPECT_EQ(after.status, noErr);
      EXPECT_EQ(after.document.bytes(), clean.document.bytes());
    });
  }
}

TEST(FaultInjection, OutputHoldsOnlyUntouchedOrWholeStrips) {
  // 240 rows: four bands of 60 rows, six strips of 10 rows each.
  const int w = 7, h = 240;
  static constexpr std::uint8_t kUntouched = 0xEE;
  const int rowBytes = w * 3 + 5;
  auto fill = [&](PelImage& image) {
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.At(c, x, y) = float((x * 7 + y * 3 + c * 11) % 251) / 255.0f;
  };
  std::vector<std::uint8_t> in(std::size_t(rowBytes) * h, 0), expected(in.size(), kUntouched);
  {
    PelImage image(w, h, 3);
    fill(image);
    PS_Database db{in.data(), expected.data(), 3, rowBytes, rowBytes, w, h, 0};
    Post(image, image, 0.0f, false, db, false);
  }
  peltest::ForThreadCounts({1, 8}, [&](int threads) {
    for (long n = 0; n < 12; ++n) {
      std::vector<std::uint8_t> out(in.size(), kUntouched);
      PelImage image(w, h, 3);
      fill(image);
      PS_Database db{in.data(), out.data(), 3, rowBytes, rowBytes, w, h, 0};
      const long live = pel::detail::LiveBlocks();
      pel::detail::FailAllocationAfter(n);
      EXPECT_THROW(Post(image, image, 0.0f, false, db, false), NO_MEMORY_ERROR);
      pel::detail::FailAllocationAfter(-1);
      EXPECT_EQ(pel::detail::LiveBlocks(), live);
      int whole = 0;
      for (int s = 0; s < h / 10; ++s) {
        const std::size_t from = std::size_t(s) * 10 * rowBytes, to = from + 10 * rowBytes;
        const bool untouched = std::all_of(out.begin() + from, out.begin() + to,
                                           [](std::uint8_t b) { return b == kUntouched; });
        const bool written = std::equal(out.begin() + from, out.begin() + to, expected.begin() + from);
        EXPECT_TRUE(untouched || written) << "strip " << s << ", failure " << n << ", " << threads
                                          << " threads";
        whole += written;
      }
      // Every band's scratch planes are had before the first write: nothing is written.
      EXPECT_EQ(whole, 0) << "failure " << n << ", " << threads << " threads";
    }
  });
}
