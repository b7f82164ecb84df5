// The entry point: selectors, statuses, globals and the parameter block, through the
// real module loaded by our host.
#include <cstdio>
#include <string>

#include "platform/ipp/ipp_core.h"
#include "plugin_test_util.h"

using namespace peltest;
using pelhost::Host;

// Lists the module's defined dynamic symbols with nm and keeps the last space-separated field of
// each line as the name; exactly one, PluginMain, may be present.
TEST(Entry, ModuleExportsOnlyPluginMain) {
  std::string cmd = std::string("nm -D --defined-only \"") + PEL_PLUGIN_MODULE + "\"";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe)) out += buf;
  // nm's exit status must be 0, so a missing tool or module fails here rather than passing as an
  // empty symbol list.
  ASSERT_EQ(pclose(pipe), 0) << out;
  std::vector<std::string> names;
  size_t pos = 0;
  // Splits the output at newlines; a last line without one ends at npos, which stops the loop.
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    std::string line = out.substr(pos, end - pos);
    if (!line.empty()) names.push_back(line.substr(line.rfind(' ') + 1));
    pos = end == std::string::npos ? out.size() : end + 1;
  }
  ASSERT_EQ(names.size(), 1u) << out;
  EXPECT_EQ(names[0], "PluginMain");
}

// About returns the value passed as Call's second argument, so it sets no status; it makes no
// globals, block or handle and never advances state.
TEST(Entry, AboutTouchesNothing) {
  Host host = MakeHost();
  host.SetDocument(Pattern(4, 4, 3, 8));
  EXPECT_EQ(host.Call(filterSelectorAbout, 1234), 1234);
  EXPECT_FALSE(host.HasGlobals());
  EXPECT_FALSE(host.HasParameterBlock());
  EXPECT_EQ(host.LiveHandles(), 0);
  EXPECT_EQ(host.advanceStateCalls(), 0);
}

// The first call creates the globals, leaves them unlocked on return, and fills the block with the
// defaults checked field by field below.
TEST(Entry, FirstCallMakesGlobalsAndDefaultBlock) {
  Host host = MakeHost();
  host.SetDocument(Pattern(4, 4, 3, 8));
  EXPECT_EQ(host.Call(filterSelectorPrepare, 77), noErr);
  EXPECT_TRUE(host.HasGlobals());
  EXPECT_EQ(host.GlobalsLockCount(), 0);
  FilterParams p = ReadBlock(host);
  EXPECT_TRUE(SameBlock(p, DefaultParams()));
  // The defaults themselves, as the host sees them.
  EXPECT_EQ(p.operation, 1);
  EXPECT_EQ(p.bwFilter, 1);
  EXPECT_EQ(p.gammaComp, 1);
  EXPECT_EQ(p.gamma, 1.0);
  EXPECT_EQ(p.alRadius, 10.0);
  EXPECT_EQ(p.alIntensity, 75.0);
  EXPECT_EQ(p.boRadius, 0.0);
  EXPECT_EQ(p.boIntensity, 75.0);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(p.tint1[c], 2.0 / 3.0);  // 0x3FE5555555555555
    EXPECT_EQ(p.tint2[c], 1.0);
  }
}

// Selectors 6, -1 and 100 replace the 55 passed in with noErr and otherwise only lock and unlock
// the globals, so the custom block survives.
TEST(Entry, UnknownSelectorsOnlyLockAndUnlock) {
  for (int16 selector : {int16(6), int16(-1), int16(100)}) {
    Host host = MakeHost();
    host.SetDocument(Pattern(4, 4, 3, 8));
    ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
    FilterParams custom = CopyRedParams();
    custom.gamma = 1.5;
    WriteBlock(host, custom);
    EXPECT_EQ(host.Call(selector, 55), noErr) << selector;
    EXPECT_EQ(host.GlobalsLockCount(), 0);
    EXPECT_TRUE(SameBlock(ReadBlock(host), custom));
    EXPECT_EQ(host.advanceStateCalls(), 0);
  }
}

// Parameters sets showDialog to 1 each time; a second Parameters and a Prepare create no further
// handle and keep the host's other values.
TEST(Entry, ParametersMakeTheBlockOnceAndSetShowDialog) {
  Host host = MakeHost();
  host.SetDocument(Pattern(4, 4, 3, 8));
  ASSERT_EQ(host.Call(filterSelectorParameters), noErr);
  const long handles = host.HandlesCreatedByPlugin();
  FilterParams p = ReadBlock(host);
  EXPECT_EQ(p.showDialog, 1);
  // Values the host keeps are never replaced by the defaults.
  FilterParams custom = CopyRedParams();
  custom.alRadius = 3.25;
  custom.showDialog = 0;
  WriteBlock(host, custom);
  ASSERT_EQ(host.Call(filterSelectorParameters), noErr);
  ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
  EXPECT_EQ(host.HandlesCreatedByPlugin(), handles);
  FilterParams after = ReadBlock(host);
  custom.showDialog = 1;
  EXPECT_TRUE(SameBlock(after, custom));
}

// failNewHandleAfter = 0 fails the very first handle, the globals, so each selector reports
// memFullErr and no globals are left.
TEST(Entry, GlobalsThatCannotBeMadeReport108) {
  Host host = MakeHost();
  host.SetDocument(Pattern(4, 4, 3, 8));
  host.faults().failNewHandleAfter = 0;
  for (int16 selector : {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart,
                         filterSelectorContinue, filterSelectorFinish})
    EXPECT_EQ(host.Call(selector), memFullErr) << selector;
  EXPECT_FALSE(host.HasGlobals());
  EXPECT_EQ(host.advanceStateCalls(), 0);
}

TEST(Entry, BlockThatCannotBeMadeReports108) {
  Host host = MakeHost();
  host.SetDocument(Pattern(4, 4, 3, 8));
  host.faults().failNewHandleAfter = 1;  // globals yes, block no
  EXPECT_EQ(host.Call(filterSelectorParameters), memFullErr);
  EXPECT_TRUE(host.HasGlobals());
  EXPECT_FALSE(host.HasParameterBlock());
  // Later calls still find no block: prepare and start report it, start moves nothing.
  const pelhost::Document before = host.document();
  // With globals but no block, later calls report memFullErr as well, so Start neither advances
  // state nor changes the document.
  EXPECT_EQ(host.Call(filterSelectorPrepare), memFullErr);
  EXPECT_EQ(host.Call(filterSelectorStart), memFullErr);
  EXPECT_EQ(host.advanceStateCalls(), 0);
  EXPECT_EQ(host.document().bytes(), before.bytes());
}

// Withholding either suite makes every selector except About, the unknown 9 included, report
// errPlugInHostInsufficient.
TEST(Entry, MissingSuiteReports30900OnEveryCallButAbout) {
  for (int which = 0; which < 2; ++which) {
    Host host = MakeHost();
    host.SetDocument(Pattern(4, 4, 3, 8));
    if (which == 0) host.faults().withholdBufferSuite = true;
    else host.faults().withholdChannelPortsSuite = true;
    for (int16 selector : {filterSelectorParameters, filterSelectorPrepare, filterSelectorStart,
                           filterSelectorContinue, filterSelectorFinish, int16(9)})
      EXPECT_EQ(host.Call(selector), errPlugInHostInsufficient) << selector;
    // About still returns its pass-through value with a suite missing.
    EXPECT_EQ(host.Call(filterSelectorAbout, 5), 5);
    EXPECT_EQ(host.advanceStateCalls(), 0);
    // The call ends without unlocking the globals.
    EXPECT_GT(host.GlobalsLockCount(), 0);
  }
}

// The first allocation of the start fails; the caught exception becomes kPluginExceptionStatus
// with the globals still locked once and the document untouched, and a later start succeeds
// despite that lock.
TEST(Entry, ExceptionReportsMinusOneAndLeavesGlobalsLocked) {
  Host host = MakeHost();
  host.SetDocument(Pattern(40, 30, 3, 8));
  ASSERT_EQ(host.Call(filterSelectorPrepare), noErr);
  WriteBlock(host, CopyRedParams());
  const pelhost::Document before = host.document();
  pel::detail::FailAllocationAfter(0);  // the working image cannot be made
  const int16 status = host.Call(filterSelectorStart);
  pel::detail::FailAllocationAfter(-1);
  EXPECT_EQ(status, kPluginExceptionStatus);
  EXPECT_EQ(host.GlobalsLockCount(), 1);
  EXPECT_EQ(host.document().bytes(), before.bytes());
  // The next call works again.
  EXPECT_EQ(host.Call(filterSelectorStart), noErr);
}

// Continue answers with empty requests in both coordinate forms: zero input width and output
// height in the 32-bit rectangles, zero right and bottom edges in the 16-bit ones.
TEST(Entry, ContinueEmptiesTheRequests) {
  for (bool big : {false, true}) {
    Host host = MakeHost();
    host.SetUse32BitCoordinates(big);
    host.SetDocument(Pattern(12, 9, 3, 8));
    ASSERT_EQ(host.Call(filterSelectorStart), noErr);
    ASSERT_EQ(host.Call(filterSelectorContinue), noErr);
    const FilterRecord& r = host.record();
    if (big) {
      const VRect in = r.bigDocumentData->inRect32, out = r.bigDocumentData->outRect32;
      EXPECT_EQ(in.right - in.left, 0);
      EXPECT_EQ(out.bottom - out.top, 0);
    } else {
      EXPECT_EQ(r.inRect.right, 0);
      EXPECT_EQ(r.inRect.bottom, 0);
      EXPECT_EQ(r.outRect.right, 0);
      EXPECT_EQ(r.outRect.bottom, 0);
    }
  }
}

// RunFilter runs the whole selector sequence; finish leaves a descriptor of fourteen items, one
// per block value.
TEST(Entry, WholeSequenceRuns) {
  Host host = MakeHost();
  host.SetDocument(Pattern(20, 10, 3, 8));
  EXPECT_EQ(host.RunFilter(true), noErr);
  EXPECT_EQ(host.advanceStateCalls(), 2);  // the start call's own, and the host's before continue
  ASSERT_TRUE(host.descriptor().has_value());
  EXPECT_EQ(host.descriptor()->size(), 14u);
}
