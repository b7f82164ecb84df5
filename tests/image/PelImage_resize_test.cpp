/*
 * Tests Resize plane by plane against peltest's reference resize, comparing bits. ReferenceResize
 * packs one plane's expected output wd floats per row. Fill writes a constant, and FillRandom
 * writes values from a linear congruential generator. kSentinel fills destinations so that
 * UntouchedOutside can show which pixels a call wrote. Cases cover views inside NaN margins, 1 and
 * 8 threads, destinations already shaped with more or fewer planes, sources one pixel wide or
 * high, sides of 0, and each failing allocation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "image/PelImage.h"
#include "platform/ipp/ipp_core.h"
#include "support/pel_test.h"
#include "support/resize_reference.h"

namespace {

// The reference resize of one plane, packed wd floats per row.
std::vector<float> ReferenceResize(const PelImage& src, int plane, int wd, int hd) {
  std::vector<float> out(size_t(wd) * hd);
  peltest::ReferenceResize(src.planes[plane], src.steps[plane] / 4, src.width, src.height,
                           out.data(), wd, wd, hd);
  return out;
}

void Fill(PelImage& img, float value) {
  for (int i = 0; i < img.nPlanes; ++i)
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) img.planes[i][long(y) * (img.steps[i] / 4) + x] = value;
}

void FillRandom(PelImage& img, std::uint32_t seed) {
  std::uint32_t s = seed;
  for (int i = 0; i < img.nPlanes; ++i)
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        // The state's top 24 bits, divided by 2^24, give a float in [0, 1) with no rounding. The
        // largest, 16777215 / 16777216, stays below 1.
        s = s * 1664525u + 1013904223u;
        img.planes[i][long(y) * (img.steps[i] / 4) + x] = float(s >> 8) / float(1 << 24);
      }
}

// A value FillRandom never produces, so a written pixel stands out.
constexpr float kSentinel = -3.5f;

// Pixels of plane i outside the first w x h stay the sentinel (all of them if w or h is 0).
::testing::AssertionResult UntouchedOutside(const PelImage& img, int plane, int w, int h) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // With w or h of 0 this never skips, so every pixel is checked.
      if (x < w && y < h) continue;
      const float v = img.planes[plane][long(y) * (img.steps[plane] / 4) + x];
      if (v != kSentinel)
        return ::testing::AssertionFailure()
               << "plane " << plane << " written at (" << x << ", " << y << "): " << v;
    }
  return ::testing::AssertionSuccess();
}

TEST(Resize, EveryPlaneMatchesTheReferenceFromAViewWithAMargin) {
  const struct { int ws, hs, wd, hd; } cases[] = {
      {4, 2, 2, 2},   {2, 2, 4, 2},     {37, 23, 1, 1},     {37, 23, 96, 96},
      {96, 64, 33, 17}, {45, 31, 45, 31}, {250, 190, 123, 401}, {401, 123, 250, 190},
  };
  for (auto c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ws << "x" << c.hs << " -> " << c.wd << "x" << c.hd);
    // Source: a rectangle view at an odd column inside a parent whose border is NaN, so
    // reading past the view shows in the result.
    PelImage parent(c.ws + 14, c.hs + 6, 2);
    Fill(parent, std::numeric_limits<float>::quiet_NaN());
    PelImage source = parent.ROI(5, 3, c.ws, c.hs);
    FillRandom(source, 11u * c.ws + c.hd);
    std::vector<float> want[2] = {ReferenceResize(source, 0, c.wd, c.hd),
                                  ReferenceResize(source, 1, c.wd, c.hd)};
    peltest::ForThreadCounts({1, 8}, [&](int threads) {
      SCOPED_TRACE(::testing::Message() << threads << " threads");
      PelImage dst;
      // dst starts empty, so Resize shapes it with the source's 2 planes at the requested size.
      dst.Resize(source, {c.wd, c.hd});
      ASSERT_EQ(dst.nPlanes, 2);
      ASSERT_EQ(dst.width, c.wd);
      ASSERT_EQ(dst.height, c.hd);
      for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(peltest::SameBits(dst.planes[i], dst.steps[i] / 4, want[i].data(), c.wd,
                                      c.wd, c.hd))
            << "plane " << i;
    });
  }
}

TEST(Resize, LargeThreePlaneImageToNinetySixSquare) {
  PelImage source(1600, 1200, 3);
  FillRandom(source, 3u);
  PelImage dst;
  dst.Resize(source, {96, 96});
  EXPECT_EQ(dst.nPlanes, 3);
  EXPECT_EQ(dst.width, 96);
  EXPECT_EQ(dst.height, 96);
  EXPECT_EQ(dst.mode, PelImage::kOwner);
  for (int i = 0; i < 3; ++i) {
    // 96 floats of 4 bytes is 384, so each row of the shaped owner is exactly its width.
    EXPECT_EQ(dst.steps[i], 384);
    EXPECT_TRUE(peltest::SameBits(dst.planes[i], 96, ReferenceResize(source, i, 96, 96).data(),
                                  96, 96, 96));
  }
}

TEST(Resize, ExistingDestinationIsWrittenOnlyInItsFirstPlanesAtTheRequestedSize) {
  PelImage source(9, 7, 2);
  FillRandom(source, 21u);
  PelImage dst(20, 16, 3);
  Fill(dst, kSentinel);
  // dst keeps its own 20 x 16 shape. Only the 13 x 5 corner of planes 0 and 1 is written, and
  // plane 2 has no source plane.
  dst.Resize(source, {13, 5});
  EXPECT_EQ(dst.nPlanes, 3);
  EXPECT_EQ(dst.width, 20);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(peltest::SameBits(dst.planes[i], dst.steps[i] / 4,
                                  ReferenceResize(source, i, 13, 5).data(), 13, 13, 5));
    EXPECT_TRUE(UntouchedOutside(dst, i, 13, 5));
  }
  EXPECT_TRUE(UntouchedOutside(dst, 2, 0, 0));
}

// A destination with fewer planes than the source receives only its own planes.
TEST(Resize, DestinationWithFewerPlanesReceivesOnlyItsOwn) {
  PelImage source(9, 7, 3);
  FillRandom(source, 5u);
  PelImage dst(13, 5, 1);
  Fill(dst, kSentinel);
  dst.Resize(source, {13, 5});
  EXPECT_EQ(dst.nPlanes, 1);
  EXPECT_TRUE(peltest::SameBits(dst.planes[0], dst.steps[0] / 4,
                                ReferenceResize(source, 0, 13, 5).data(), 13, 13, 5));
}

TEST(Resize, SourcesNarrowerOrLowerThanTwoPixelsWriteNothing) {
  const IppiSize sources[] = {{1, 5}, {5, 1}, {1, 1}};
  for (auto s : sources) {
    PelImage source(s, 1);
    Fill(source, 0.25f);
    PelImage dst(8, 8, 1);
    Fill(dst, kSentinel);
    // A source side of 1 means nothing is written, yet an empty destination is still shaped below.
    dst.Resize(source, {4, 4});
    EXPECT_TRUE(UntouchedOutside(dst, 0, 0, 0)) << s.width << "x" << s.height;
    PelImage shaped;  // shaped by the call, pixels left unset
    EXPECT_NO_THROW(shaped.Resize(source, {3, 2}));
    EXPECT_EQ(shaped.nPlanes, 1);
    EXPECT_EQ(shaped.width, 3);
    EXPECT_EQ(shaped.height, 2);
  }
}

TEST(Resize, EmptyDestinationWithNoSideThrows) {
  PelImage source(4, 4, 1);
  Fill(source, 0.5f);
  for (IppiSize size : {IppiSize{0, 4}, IppiSize{4, 0}, IppiSize{-2, 3}}) {
    PelImage dst;
    // An empty destination cannot be shaped with a side of 0 or less, and this throws
    // NO_MEMORY_ERROR.
    EXPECT_THROW(dst.Resize(source, size), NO_MEMORY_ERROR);
  }
  // A destination that has planes and a requested side of 0: nothing to do.
  PelImage dst(4, 4, 1);
  Fill(dst, kSentinel);
  EXPECT_NO_THROW(dst.Resize(source, {0, 4}));
  EXPECT_TRUE(UntouchedOutside(dst, 0, 0, 0));
}

TEST(Resize, EveryFailedAllocationThrowsAndReleasesItsBlocks) {
  PelImage source(30, 20, 3);
  FillRandom(source, 8u);
  const long live = pel::detail::LiveBlocks();
  // Three planes of the shaped destination, then the set-up block, then the buffer.
  for (long n = 0; n < 5; ++n) {
    {
      PelImage dst;
      pel::detail::FailAllocationAfter(n);
      EXPECT_THROW(dst.Resize(source, {17, 41}), NO_MEMORY_ERROR) << "failing attempt " << n;
      pel::detail::FailAllocationAfter(-1);
    }
    EXPECT_EQ(pel::detail::LiveBlocks(), live) << "failing attempt " << n;
  }
  {
    PelImage dst;
    // With five allocations allowed, every block the call needs succeeds.
    pel::detail::FailAllocationAfter(5);
    EXPECT_NO_THROW(dst.Resize(source, {17, 41}));
    pel::detail::FailAllocationAfter(-1);
  }
  EXPECT_EQ(pel::detail::LiveBlocks(), live);
}

}  // namespace
