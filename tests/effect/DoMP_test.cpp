// The band tiler: which strips the callback gets, that they share the images' pixels,
// that a smaller output is refused and that a callback's exception reaches the caller.
#include "effect/DoMP.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

#include "tests/support/pel_test.h"

namespace {

struct Strip {
  int inRow, inRows, outRow, outRows;
  int inWidth, outWidth, mode;
  std::thread::id thread;
  long seq;
  bool operator<(const Strip& o) const { return inRow < o.inRow; }
};

struct Log {
  const PelImage* in;
  const PelImage* out;
  std::mutex lock;
  std::vector<Strip> strips;
  long next = 0;
  std::atomic<int> active{0}, maxActive{0};
  int throwAtRow = -1;  // a strip starting at this row throws
};

int RowOf(const PelImage& strip, const PelImage& image) {
  if (strip.nPlanes == 0) return -1;
  return int((strip.planes[0] - image.planes[0]) / (image.steps[0] / 4));
}

void Record(PelImage& in, PelImage& out, void* user) {
  Log& log = *static_cast<Log*>(user);
  const int now = ++log.active;
  int seen = log.maxActive.load();
  while (now > seen && !log.maxActive.compare_exchange_weak(seen, now)) {
  }
  {
    std::lock_guard<std::mutex> g(log.lock);
    log.strips.push_back({RowOf(in, *log.in), in.height, RowOf(out, *log.out), out.height, in.width,
                          out.width, in.mode, std::this_thread::get_id(), log.next++});
  }
  const bool fail = RowOf(in, *log.in) == log.throwAtRow;
  --log.active;
  if (fail) throw std::make_tuple(42, 'x');
}

// The expected strips (start row, rows) by bands of the image's height, written from
// the rule: 4 bands from 200 rows, band height rounded up, strips of 10 rows, the last
// band and the last strip of a band running to the end.
std::vector<std::vector<std::pair<int, int>>> ExpectedBands(int height) {
  const int bands = height >= 200 ? 4 : 1;
  const int bh = int(std::ceil(double(height) / bands));
  std::vector<std::vector<std::pair<int, int>>> out;
  for (int b = 0; b < bands; ++b) {
    const int start = b * bh, rows = b < bands - 1 ? bh : height - (bands - 1) * bh;
    const int strips = (rows + 9) / 10;
    std::vector<std::pair<int, int>> band;
    for (int s = 0; s < strips; ++s) band.push_back({start + 10 * s, s < strips - 1 ? 10 : rows - 10 * (strips - 1)});
    out.push_back(band);
  }
  return out;
}

// Each height gives exactly the strips of the rule, each once, in and out alike; the
// strips of one band come in order from one thread; at most four callbacks at once.
TEST(DoMP, StripsFollowTheBandAndStripRule) {
  for (int height : {0, 1, 9, 10, 11, 199, 200, 201, 203, 450, 1003}) {
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      PelImage in(7, std::max(height, 1), 2), out(7, std::max(height, 1), 1);
      in.height = out.height = height;  // an image of height 0 with planes to view
      Log log;
      log.in = &in;
      log.out = &out;
      DoMP(in, out, Record, &log);
      in.height = out.height = std::max(height, 1);
      const auto bands = ExpectedBands(height);
      std::vector<Strip> got = log.strips;
      std::sort(got.begin(), got.end());
      std::size_t k = 0;
      int covered = 0;
      for (const auto& band : bands) {
        for (std::size_t s = 0; s < band.size(); ++s, ++k) {
          ASSERT_LT(k, got.size()) << "height " << height << " threads " << threads;
          const Strip& g = got[k];
          EXPECT_EQ(g.inRow, band[s].first) << "height " << height << " strip " << k;
          EXPECT_EQ(g.inRows, band[s].second) << "height " << height << " strip " << k;
          EXPECT_EQ(g.outRow, g.inRow);
          EXPECT_EQ(g.outRows, g.inRows);
          EXPECT_EQ(g.inWidth, 7);
          EXPECT_EQ(g.outWidth, 7);
          EXPECT_EQ(g.mode, PelImage::kSectionView);
          if (s > 0) {
            EXPECT_EQ(g.thread, got[k - 1].thread) << "one band, one thread";
            EXPECT_GT(g.seq, got[k - 1].seq) << "strips of a band in order";
          }
          covered += g.inRows;
        }
      }
      EXPECT_EQ(got.size(), k) << "height " << height;
      EXPECT_EQ(covered, height);
      EXPECT_LE(log.maxActive.load(), 4);
    });
  }
}

// The reference of the test above against the worked examples: 450 rows give bands of 113, 113, 113, 111 rows in 12 strips each (the
// last of 3, 3, 3 and 1 rows); 200 give 4 x 50 rows in 5 strips; 199 one band of 20
// strips, the last of 9 rows.
TEST(DoMP, ReferenceRuleGivesTheWorkedExamples) {
  auto bands = ExpectedBands(450);
  ASSERT_EQ(bands.size(), 4u);
  const int lastRows[4] = {3, 3, 3, 1};
  for (int b = 0; b < 4; ++b) {
    ASSERT_EQ(bands[b].size(), 12u);
    EXPECT_EQ(bands[b].front().first, 113 * b);
    EXPECT_EQ(bands[b].back().second, lastRows[b]);
  }
  EXPECT_EQ(ExpectedBands(200).size(), 4u);
  EXPECT_EQ(ExpectedBands(200)[3].size(), 5u);
  EXPECT_EQ(ExpectedBands(199).size(), 1u);
  EXPECT_EQ(ExpectedBands(199)[0].size(), 20u);
  EXPECT_EQ(ExpectedBands(199)[0].back().second, 9);
}

void CopyStrip(PelImage& in, PelImage& out, void* user) {
  ++*static_cast<std::atomic<int>*>(user);
  out = in;
}

PelImage Noise(int w, int h, int planes, unsigned seed) {
  PelImage im(w, h, planes);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int p = 0; p < planes; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) im.At(p, x, y) = u(rng);
  return im;
}

// What the callback writes into its strips lands in the image; the user data arrives
// unchanged; the result is the same for 1 and 8 threads.
TEST(DoMP, StripsShareTheImagesPixels) {
  const PelImage src = Noise(37, 451, 2, 3);
  peltest::ForThreadCounts({1, 8}, [&](int threads) {
    PelImage in;
    in = src;
    PelImage out(37, 451, 2);
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < 451; ++y)
        for (int x = 0; x < 37; ++x) out.At(p, x, y) = -1.0f;
    std::atomic<int> calls{0};
    DoMP(in, out, CopyStrip, &calls);
    EXPECT_EQ(calls.load(), 4 * 12) << threads;
    for (int p = 0; p < 2; ++p)
      EXPECT_TRUE(peltest::SameBits(out.planes[p], out.steps[0] / 4, src.planes[p], src.steps[0] / 4, 37, 451))
          << "plane " << p << " threads " << threads;
  });
}

// A larger output is cut with in's sizes: its strips are in's width wide and its last
// strip runs to its own last row.
TEST(DoMP, LargerOutputGetsInsWidthAndALongerLastStrip) {
  PelImage in(7, 450, 1), out(9, 463, 1);
  Log log;
  log.in = &in;
  log.out = &out;
  DoMP(in, out, Record, &log);
  std::vector<Strip> got = log.strips;
  std::sort(got.begin(), got.end());
  ASSERT_EQ(got.size(), 48u);
  for (std::size_t k = 0; k + 1 < got.size(); ++k) {
    EXPECT_EQ(got[k].outRows, got[k].inRows);
    EXPECT_EQ(got[k].outWidth, 7);
  }
  EXPECT_EQ(got.back().inRows, 1);
  EXPECT_EQ(got.back().outRows, 1 + 13);
}

// An output narrower or lower than the input, or empty, is refused before any callback.
TEST(DoMP, SmallerOutputIsRefusedBeforeAnyCallback) {
  struct {
    int w, h;
  } outs[] = {{36, 450}, {37, 449}, {1, 1}, {0, 0}};
  PelImage in(37, 450, 1);
  for (auto o : outs) {
    PelImage out;
    if (o.w > 0) out.Init(o.w, o.h, 1);
    std::atomic<int> calls{0};
    try {
      DoMP(in, out, CopyStrip, &calls);
      ADD_FAILURE() << o.w << " x " << o.h << " accepted";
    } catch (const PEL_ARGUMENT_ERROR& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("input of 37 x 450"), std::string::npos) << what;
      EXPECT_NE(what.find("output of " + std::to_string(o.w) + " x " + std::to_string(o.h)), std::string::npos)
          << what;
    }
    EXPECT_EQ(calls.load(), 0);
  }
}

// A callback's exception is rethrown to the caller, unchanged, after every thread has
// left its callback; the strips before it in its band were done.
TEST(DoMP, CallbackExceptionReachesTheCallerAfterTheJoin) {
  peltest::ForThreadCounts({1, 8}, [&](int threads) {
    PelImage in(5, 450, 1), out(5, 450, 1);
    Log log;
    log.in = &in;
    log.out = &out;
    log.throwAtRow = 113 * 2 + 30;  // fourth strip of the third band
    bool caught = false;
    try {
      DoMP(in, out, Record, &log);
    } catch (const std::tuple<int, char>& e) {
      caught = e == std::make_tuple(42, 'x');
      EXPECT_EQ(log.active.load(), 0) << "a callback still running after DoMP returned";
    }
    EXPECT_TRUE(caught) << threads;
    std::vector<int> rows;
    for (const Strip& s : log.strips) rows.push_back(s.inRow);
    for (int r : {226, 236, 246, 256}) EXPECT_NE(std::find(rows.begin(), rows.end(), r), rows.end()) << r;
    EXPECT_EQ(std::find(rows.begin(), rows.end(), 266), rows.end()) << "the band went on after its failure";
  });
}

}  // namespace
