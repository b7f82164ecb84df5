// The start call end to end: host pixels into the working image and back, the
// requests it makes and the documents and parameters it refuses.
#include <cmath>
#include <limits>

#include "platform/ipp/ipp_core.h"
#include "plugin_test_util.h"
#include "support/pel_test.h"

using namespace peltest;
using pelhost::Document;
using pelhost::Host;

namespace {

// Runs one start call with `params` on `doc` (in the host's filter rectangle).
int16 Start(Host& host, const FilterParams& params) {
  // Prepare must succeed before the parameter block is written; start then reads it.
  EXPECT_EQ(host.Call(filterSelectorPrepare), noErr);
  WriteBlock(host, params);
  return host.Call(filterSelectorStart);
}

// Planes 1 and 2 of every pixel in `r` must equal plane 0 of `before`, plane 0 and
// every other sample of the document must be as in `before`.
void ExpectRedCopied(const Document& before, const Document& after, VRect r) {
  // Both documents must have the same size for the byte-wise comparison below.
  ASSERT_EQ(before.bytes().size(), after.bytes().size());
  long wrong = 0;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x)
      for (int c = 0; c < before.planes(); ++c) {
        // r is half-open: top and left inside, bottom and right outside.
        const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        // Inside r, planes 1 and 2 are compared with plane 0 of before; plane 0 and every sample
        // outside r are compared with themselves.
        const int from = (inside && (c == 1 || c == 2)) ? 0 : c;
        // Samples are compared as bytes, so 32-bit floats must match bit for bit.
        const int n = pelhost::BytesPerSample(before.depth());
        // Only the first four wrong samples are reported; wrong still counts them all.
        if (std::memcmp(after.Sample(x, y, c), before.Sample(x, y, from), n) != 0 && ++wrong < 5)
          ADD_FAILURE() << "sample (" << x << ", " << y << ") plane " << c;
      }
  EXPECT_EQ(wrong, 0);
  // Bytes past the pixels of each row.
  for (int y = 0; y < before.height(); ++y)
    for (std::int64_t k = before.PixelRowBytes(); k < before.rowBytes(); ++k)
      ASSERT_EQ(after.Row(y)[k], before.Row(y)[k]) << "padding of row " << y;
}

// Style 0 is outside 1..4, so the image must come back exactly as it went in.
FilterParams LeaveAlone() {
  FilterParams p = DefaultParams();
  p.operation = 0;
  return p;
}

}  // namespace

TEST(Start, EveryEightAndSixteenBitValueSurvives) {
  peltest::ForThreadCounts({1, 8}, [](int threads) {
    for (int depth : {8, 16, 32}) {
      // 256 x 256 pixels: every 16-bit value once per plane, every 8-bit value often.
      Document doc(256, 256, 3, depth);
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
          for (int c = 0; c < 3; ++c) {
            // v = y * 256 + x covers 0 .. 65535 once per plane, shifted by 21845 per plane and
            // wrapped; e.g. x = 2, y = 1, plane 1 gives 22103. Depth 8 keeps its low byte, depth
            // 32 maps it to (v - 16384) / 32768.
            const int v = (y * 256 + x + c * 21845) & 0xFFFF;
            if (depth == 8) doc.Set(x, y, c, v & 0xFF);
            else if (depth == 16) doc.Set(x, y, c, v);
            else doc.Set(x, y, c, (v - 16384) / 32768.0);  // -0.5 .. 1.5
          }
      Host host = MakeHost();
      host.SetDocument(doc);
      ASSERT_EQ(Start(host, LeaveAlone()), noErr);
      // Whole buffers compared, so the row padding is checked too.
      EXPECT_EQ(host.document().bytes(), doc.bytes()) << "depth " << depth << ", threads " << threads;
    }
  });
}

TEST(Start, CopiesTheRedPlaneExactlyAtEveryDepthAndBanding) {
  for (int depth : {8, 16, 32}) {
    // Heights of one row and around 10 and 200 rows.
    for (int height : {1, 10, 11, 199, 200, 201}) {
      // Bytes from the first thread count; the later run must give the same bytes.
      std::vector<std::uint8_t> first;
      peltest::ForThreadCounts({1, 8}, [&](int threads) {
        const Document doc = Pattern(37, height, 3, depth, 0, height);
        Host host = MakeHost();
        host.SetDocument(doc);
        ASSERT_EQ(Start(host, CopyRedParams()), noErr);
        SCOPED_TRACE(::testing::Message() << "depth " << depth << " height " << height
                                          << " threads " << threads);
        // VRect is top, left, bottom, right: here the whole 37-wide document.
        ExpectRedCopied(doc, host.document(), VRect{0, 0, height, 37});
        if (first.empty()) first = host.document().bytes();
        else EXPECT_EQ(host.document().bytes(), first);
      });
    }
  }
}

TEST(Start, RequestsTheFilterRectangleAndThreePlanesOnce) {
  for (bool big : {false, true}) {
    Host host = MakeHost();
    // Both coordinate modes must give the same request and result.
    host.SetUse32BitCoordinates(big);
    const Document doc = Pattern(1000, 800, 3, 8);
    host.SetDocument(doc);
    // Top 420, left 350, bottom 620, right 650: 300 pixels wide, 200 tall.
    const VRect r{420, 350, 620, 650};  // 300 x 200
    host.SetFilterRect(r);
    ASSERT_EQ(Start(host, CopyRedParams()), noErr);
    // The whole rectangle is asked for in a single advance-state call.
    ASSERT_EQ(host.advanceStateCalls(), 1);
    const pelhost::AreaRequest& q = host.requests()[0];
    // Input and output rectangles both equal the filter rectangle.
    for (const VRect& got : {q.inRect, q.outRect}) {
      EXPECT_EQ(got.top, r.top);
      EXPECT_EQ(got.left, r.left);
      EXPECT_EQ(got.bottom, r.bottom);
      EXPECT_EQ(got.right, r.right);
    }
    // Plane bounds are inclusive: planes 0 to 2, three planes.
    EXPECT_EQ(q.inLoPlane, 0);
    EXPECT_EQ(q.inHiPlane, 2);
    EXPECT_EQ(q.outLoPlane, 0);
    EXPECT_EQ(q.outHiPlane, 2);
    ExpectRedCopied(doc, host.document(), r);
  }
}

TEST(Start, PlanesFromTheFourthOnAreUntouched) {
  for (int planes : {4, 5}) {
    for (int depth : {8, 16, 32}) {
      const Document doc = Pattern(23, 14, planes, depth);
      Host host = MakeHost();
      host.SetDocument(doc);
      ASSERT_EQ(Start(host, CopyRedParams()), noErr);
      // The fourth and fifth planes are never requested and must come back unchanged.
      EXPECT_EQ(host.requests()[0].inHiPlane, 2);
      ExpectRedCopied(doc, host.document(), VRect{0, 0, 14, 23});
    }
  }
}

TEST(Start, RowsLongerThanThePixels) {
  for (int depth : {8, 16, 32}) {
    // 19 pixels of 4 planes at up to 4 bytes use 304 bytes; 29 more make an odd row length.
    const Document doc = Pattern(19, 205, 4, depth, 19 * 4 * 4 + 29);  // odd: the host copies bytes
    Host host = MakeHost();
    host.SetDocument(doc);
    // 12 extra bytes per buffer row, which must stay as they were on output.
    host.SetBufferRowPadding(12);
    ASSERT_EQ(Start(host, CopyRedParams()), noErr);
    EXPECT_TRUE(host.OutputPaddingIntact());
    ExpectRedCopied(doc, host.document(), VRect{0, 0, 205, 19});
  }
}

TEST(Start, RowsThatDoNotStartOnASampleAreRefused) {
  for (int depth : {16, 32}) {
    const Document doc = Pattern(9, 5, 3, depth);
    Host host = MakeHost();
    host.SetDocument(doc);
    // One byte of row padding moves 16- and 32-bit rows off sample boundaries; the call is refused
    // and the document left as it was.
    host.SetBufferRowPadding(1);
    EXPECT_EQ(Start(host, CopyRedParams()), errHostBuffersMissing);
    EXPECT_EQ(host.document().bytes(), doc.bytes());
  }
}

TEST(Start, UnsupportedDocumentsAreRefusedBeforeAnyRequest) {
  struct Case {
    int planes, depth;
  } cases[] = {{3, 1}, {3, 24}, {3, 64}, {0, 8}, {1, 8}, {2, 16}, {2, 32}};
  for (const Case& c : cases) {
    const Document doc = Pattern(8, 6, c.planes, c.depth);
    Host host = MakeHost();
    host.SetDocument(doc);
    EXPECT_EQ(Start(host, CopyRedParams()), filterBadMode) << c.planes << " " << c.depth;
    // Refusal happens before any advance-state call.
    EXPECT_EQ(host.advanceStateCalls(), 0);
    EXPECT_EQ(host.document().bytes(), doc.bytes());
  }
}

TEST(Start, ParametersWithoutADefinedResultAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int operation, bwFilter;
    double FilterParams::*field;
    double value;
    OSErr expected;
  } cases[] = {
      {2, 0, nullptr, 0, filterBadParameters},
      {1, 8, nullptr, 0, filterBadParameters},
      {2, 4, &FilterParams::gamma, nan, filterBadParameters},
      {4, 4, &FilterParams::boIntensity, nan, filterBadParameters},
      {3, 4, &FilterParams::alRadius, 1e10, filterBadParameters},
      {4, 4, &FilterParams::boRadius, 1073741824.0, filterBadParameters},
      {0, 99, &FilterParams::gamma, nan, noErr},  // style outside 1..4: left as it came
      {5, -3, &FilterParams::alRadius, 1e30, noErr},
  };
  for (const Case& c : cases) {
    const Document doc = Pattern(8, 6, 3, 8);
    Host host = MakeHost();
    host.SetDocument(doc);
    FilterParams p = CopyRedParams();
    p.operation = c.operation;
    p.bwFilter = c.bwFilter;
    if (c.field) p.*c.field = c.value;
    EXPECT_EQ(Start(host, p), c.expected) << c.operation << " " << c.bwFilter;
    // A refused call makes no request; an accepted one makes exactly one.
    EXPECT_EQ(host.advanceStateCalls(), c.expected == noErr ? 1 : 0);
    // The document is unchanged in every case: refused, or with a style outside 1..4.
    EXPECT_EQ(host.document().bytes(), doc.bytes());
  }
}

TEST(Start, EmptyFilterRectangleRequestsNothing) {
  // Top equal to bottom, left equal to right, and bottom above top: all empty.
  for (VRect r : {VRect{3, 3, 3, 8}, VRect{2, 5, 6, 5}, VRect{6, 0, 2, 8}}) {
    const Document doc = Pattern(8, 6, 3, 8);
    Host host = MakeHost();
    host.SetDocument(doc);
    host.SetFilterRect(r);
    EXPECT_EQ(Start(host, CopyRedParams()), noErr);
    // An empty rectangle succeeds without asking the host for anything.
    EXPECT_EQ(host.advanceStateCalls(), 0);
    EXPECT_EQ(host.document().bytes(), doc.bytes());
  }
}

TEST(Start, AdvanceStateFailureEndsTheCall) {
  const Document doc = Pattern(8, 6, 3, 16);
  {
    Host host = MakeHost();
    host.SetDocument(doc);
    // The host's error, -128, is returned as it is.
    host.faults().advanceStateError = -128;
    EXPECT_EQ(Start(host, CopyRedParams()), -128);
    EXPECT_EQ(host.document().bytes(), doc.bytes());
  }
  {
    Host host = MakeHost();
    host.SetDocument(doc);
    // Advance state succeeds but supplies no buffers: the call is refused with
    // errHostBuffersMissing.
    host.faults().advanceStateNoBuffers = true;
    EXPECT_EQ(Start(host, CopyRedParams()), errHostBuffersMissing);
    EXPECT_EQ(host.document().bytes(), doc.bytes());
  }
}

TEST(Start, OutOfMemoryAnywhereGivesMinusOneAndLeavesTheDocument) {
  // Fail each allocation of the call in turn: the working image's planes, then the
  // scratch planes of the bands, on one thread and on several.
  peltest::ForThreadCounts({1, 8}, [](int) {
    const Document doc = Pattern(30, 230, 3, 8);
    // Failures after 0, 3, 6 .. 27 successful allocations.
    for (long n = 0; n < 30; n += 3) {
      Host host = MakeHost();
      host.SetDocument(doc);
      ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
      WriteBlock(host, CopyRedParams());
      const long live = pel::detail::LiveBlocks();
      pel::detail::FailAllocationAfter(n);
      const int16 status = host.Call(filterSelectorStart);
      pel::detail::FailAllocationAfter(-1);
      EXPECT_EQ(pel::detail::LiveBlocks(), live);
      // With the first allocation failing, the call cannot succeed.
      if (n == 0) {
        EXPECT_NE(status, noErr);
      }
      // A larger n can lie past the call's last allocation; then the call succeeds and the red
      // copy must be complete.
      if (status != noErr) {
        EXPECT_EQ(status, kPluginExceptionStatus) << n;
        EXPECT_EQ(host.document().bytes(), doc.bytes());
      } else {
        ExpectRedCopied(doc, host.document(), VRect{0, 0, 230, 30});
      }
    }
  });
}
