// PelImage storage, lifecycle and views: shapes, ownership, failure states, no leaks.
#include "image/PelImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/parallel.h"
#include "support/pel_test.h"

namespace {

// Fills every plane with values that name plane, column and row.
void FillIndexed(PelImage& img) {
  // Each sample gets c*10000 + y*100 + x. For example, plane 2, x 3, y 1 holds 20103. While width
  // and height stay under 100, the value tells which source pixel ended up where.
  for (int c = 0; c < img.nPlanes; ++c)
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) img.At(c, x, y) = float(c * 10000 + y * 100 + x);
}

// The same formula without an image, used as the expected value for any copied, viewed or padded
// pixel.
float Indexed(int c, int x, int y) { return float(c * 10000 + y * 100 + x); }

// Counts the plane blocks a scope leaves behind.
class NoLeak : public ::testing::Test {
 protected:
  // Records the live block count at the start, so each test compares against its own baseline
  // instead of assuming zero.
  void SetUp() override { live_ = pel::detail::LiveBlocks(); }
  void TearDown() override {
    // Turns off failure injection that a test may have armed, so it does not carry into later
    // tests, before checking for leaks.
    pel::detail::FailAllocationAfter(-1);
    EXPECT_EQ(pel::detail::LiveBlocks(), live_) << "plane blocks leaked";
  }
  long live_ = 0;
};

using Lifecycle = NoLeak;
using Views = NoLeak;

TEST_F(Lifecycle, ConstructorShapesAndRowSteps) {
  // The row step is width*4 bytes rounded up to a multiple of 64. Width 5 (20 bytes) and 16 (64)
  // give 64; 17 (68) and 32 (128) give 128; 33 (132) gives 192.
  const struct { int w, h, n, step; } cases[] = {
      {5, 3, 2, 64}, {1, 2, 1, 64}, {16, 1, 3, 64}, {17, 1, 1, 128}, {32, 4, 1, 128}, {33, 2, 2, 192}};
  for (auto c : cases) {
    PelImage a(c.w, c.h, c.n);
    PelImage b(IppiSize{c.w, c.h}, c.n);
    for (const PelImage* img : {&a, &b}) {
      EXPECT_EQ(img->nPlanes, c.n);
      EXPECT_EQ(img->width, c.w);
      EXPECT_EQ(img->height, c.h);
      EXPECT_EQ(img->mode, PelImage::kOwner);
      for (int i = 0; i < c.n; ++i) {
        EXPECT_EQ(img->steps[i], c.step) << "width " << c.w;
        // Every plane must start on a 64-byte boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(img->planes[i]) % 64, 0u);
      }
    }
  }
  // Both images are destroyed at the end of each iteration, so the count is back to baseline here.
  EXPECT_EQ(pel::detail::LiveBlocks(), live_);
}

TEST_F(Lifecycle, RefusesEmptyAndNegativeSizes) {
  const IppiSize bad[] = {{0, 10}, {10, 0}, {-1, 5}, {5, -2}};
  for (IppiSize s : bad) {
    // Both constructors throw NO_MEMORY_ERROR for a zero or negative width or height.
    EXPECT_THROW(PelImage(s.width, s.height, 1), NO_MEMORY_ERROR) << s.width << "x" << s.height;
    EXPECT_THROW(PelImage(s, 2), NO_MEMORY_ERROR);
  }
  // Zero planes is accepted without a throw and gives an image with no planes.
  PelImage empty(10, 10, 0);
  EXPECT_EQ(empty.nPlanes, 0);
  PelImage def;
  EXPECT_EQ(def.nPlanes, 0);
  EXPECT_EQ(def.planes, nullptr);
  EXPECT_EQ(def.steps, nullptr);
  EXPECT_EQ(def.mode, PelImage::kOwner);
}

TEST_F(Lifecycle, FailedConstructorReleasesEverything) {
  for (long n = 0; n < 3; ++n) {
    // FailAllocationAfter(n) lets n allocations succeed and fails the next. The constructor must
    // then give back planes 0 to n-1 before the exception leaves.
    pel::detail::FailAllocationAfter(n);  // plane n fails
    EXPECT_THROW(PelImage(8, 8, 3), NO_MEMORY_ERROR) << "plane " << n;
    EXPECT_EQ(pel::detail::LiveBlocks(), live_) << "plane " << n;
  }
}

TEST_F(Lifecycle, FailedShapingKeepsPlanesBeforeTheFailingOne) {
  PelImage src(6, 4, 3);
  FillIndexed(src);
  for (int n = 0; n < 3; ++n) {
    {
      PelImage dst;
      pel::detail::FailAllocationAfter(n);
      // Unlike the constructor, a failed assignment keeps the shape fields and the planes obtained
      // before the failure.
      EXPECT_THROW(dst = src, NO_MEMORY_ERROR);
      EXPECT_EQ(dst.nPlanes, 3);
      EXPECT_EQ(dst.width, 6);
      EXPECT_EQ(dst.height, 4);
      ASSERT_NE(dst.planes, nullptr);
      ASSERT_NE(dst.steps, nullptr);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(dst.planes[i] != nullptr, i < n) << "plane " << i;
      // Inside the scope, src holds 3 blocks and dst holds n. For n = 2 that is live_ + 5, and
      // after dst is destroyed it is live_ + 3.
      EXPECT_EQ(pel::detail::LiveBlocks(), live_ + 3 + n);
    }
    EXPECT_EQ(pel::detail::LiveBlocks(), live_ + 3) << "destructor releases what was obtained";
  }
  // Init and ImageMalloc(PelImage&) leave the same state.
  PelImage viaInit;
  pel::detail::FailAllocationAfter(1);
  // With one allocation allowed, Init keeps plane 0 and leaves planes 1 and 2 null.
  EXPECT_THROW(viaInit.Init(src), NO_MEMORY_ERROR);
  EXPECT_EQ(viaInit.nPlanes, 3);
  EXPECT_NE(viaInit.planes[0], nullptr);
  EXPECT_EQ(viaInit.planes[1], nullptr);
  EXPECT_EQ(viaInit.planes[2], nullptr);
  float* raw[3] = {nullptr, nullptr, nullptr};
  int steps[3] = {0, 0, 0};
  pel::detail::FailAllocationAfter(2);
  // With two allocations allowed, planes 0 and 1 come back with step 64 (width 4 is 16 bytes,
  // rounded up), and plane 2 stays null.
  EXPECT_THROW(ImageMalloc(raw, steps, 3, IppiSize{4, 4}), NO_MEMORY_ERROR);
  EXPECT_NE(raw[1], nullptr);
  EXPECT_EQ(steps[1], 64);
  EXPECT_EQ(raw[2], nullptr);
  // No PelImage owns these raw planes, so the test frees them itself to keep the leak check in
  // TearDown at baseline.
  ippiFree(raw[0]);
  ippiFree(raw[1]);
}

TEST_F(Lifecycle, WrappedBufferLayoutAndOwnership) {
  std::vector<float> buffer(4 * 2 * 3);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = float(i);
  {
    // Wrapping puts the planes back to back in the caller's buffer with no row padding: plane i
    // starts 4*2*i = 8i floats in, and the step is 4*4 = 16 bytes.
    PelImage img(buffer.data(), IppiSize{4, 2}, 3);
    EXPECT_EQ(img.mode, PelImage::kWrapped);
    EXPECT_EQ(img.nPlanes, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(img.planes[i], buffer.data() + 8 * i);
      EXPECT_EQ(img.steps[i], 16);
    }
    // Plane 2 starts at 16, row 1 adds 4 and x adds 3, giving 23, which the fill stored as 23.0f.
    EXPECT_EQ(img.At(2, 3, 1), 23.0f);
  }
  // Destroying a wrapped image leaves the buffer's contents as they were and frees no plane
  // blocks.
  for (std::size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], float(i));
  EXPECT_EQ(pel::detail::LiveBlocks(), live_);
}

TEST_F(Lifecycle, ShallowCopyAndMove) {
  PelImage a(5, 3, 2);
  // The pointer constructor shares a's planes and steps arrays and still reports kOwner.
  PelImage s(&a);
  EXPECT_EQ(s.planes, a.planes);
  EXPECT_EQ(s.steps, a.steps);
  EXPECT_EQ(s.nPlanes, 2);
  EXPECT_EQ(s.width, 5);
  EXPECT_EQ(s.mode, PelImage::kOwner);
  // Give up the shallow copy without releasing what it shares.
  s.mode = -1;

  Ipp32f** arrays = a.planes;
  // Moving hands over the arrays and leaves a empty, with zero planes and null arrays.
  PelImage m(std::move(a));
  EXPECT_EQ(m.planes, arrays);
  EXPECT_EQ(m.nPlanes, 2);
  EXPECT_EQ(a.nPlanes, 0);
  EXPECT_EQ(a.planes, nullptr);
  EXPECT_EQ(a.steps, nullptr);
}

TEST_F(Lifecycle, DeepCopyShapesEmptyAndKeepsExistingShape) {
  PelImage src(7, 5, 3);
  FillIndexed(src);
  PelImage empty;
  empty = src;
  ASSERT_EQ(empty.nPlanes, 3);
  EXPECT_EQ(empty.width, 7);
  EXPECT_EQ(empty.height, 5);
  EXPECT_EQ(empty.mode, PelImage::kOwner);
  // Assigning into an empty image gets new planes of src's shape and copies the values into them.
  for (int c = 0; c < 3; ++c) EXPECT_NE(empty.planes[c], src.planes[c]);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(empty.At(c, x, y), Indexed(c, x, y));

  PelImage one(4, 2, 1);
  one.At(0, 0, 0) = -1;
  // Copy into an image that already has a shape keeps that shape. The single 4x2 plane receives
  // the top-left 4x2 of src's plane 0.
  one.Copy(src);
  EXPECT_EQ(one.nPlanes, 1);
  EXPECT_EQ(one.width, 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(one.At(0, x, y), Indexed(0, x, y));

  const PelImage& self = src;
  // Self-assignment through a const reference must leave the data intact.
  src = self;
  for (int c = 0; c < 3; ++c) ASSERT_EQ(src.At(c, 6, 4), Indexed(c, 6, 4));
}

TEST_F(Lifecycle, ExpendAddsPlanesOfOwnSize) {
  PelImage img(6, 3, 1);
  FillIndexed(img);
  Ipp32f* plane0 = img.planes[0];
  PelImage fewer(20, 20, 1);
  // Expend to an image with no more planes than its own changes nothing.
  img.Expend(fewer);
  EXPECT_EQ(img.nPlanes, 1);
  EXPECT_EQ(img.planes[0], plane0);

  PelImage three(20, 20, 3);
  // Growing to three planes keeps plane 0 and its data. Planes 1 and 2 are sized by img's own
  // width 6 (24 bytes, so step 64), not by the other image's width 20.
  img.Expend(three);
  ASSERT_EQ(img.nPlanes, 3);
  EXPECT_EQ(img.planes[0], plane0);
  EXPECT_EQ(img.At(0, 5, 2), Indexed(0, 5, 2));
  EXPECT_EQ(img.width, 6);
  for (int i = 1; i < 3; ++i) {
    EXPECT_NE(img.planes[i], nullptr);
    EXPECT_EQ(img.steps[i], 64) << "own width, not the other's";
  }
  // The count is img 3, fewer 1 and three 3, so 7 above baseline.
  EXPECT_EQ(pel::detail::LiveBlocks(), live_ + 3 + 1 + 3);  // img, fewer, three
}

TEST_F(Lifecycle, FailedExpendKeepsFormerState) {
  PelImage img(6, 3, 1);
  PelImage four(2, 2, 4);
  for (long n = 0; n < 3; ++n) {
    Ipp32f** arrays = img.planes;
    int* steps = img.steps;
    Ipp32f* plane0 = img.planes[0];
    // Growing from one plane to four needs three new planes. n = 0, 1 and 2 fail at each of them
    // in turn.
    pel::detail::FailAllocationAfter(n);
    EXPECT_THROW(img.Expend(four), NO_MEMORY_ERROR);
    EXPECT_EQ(img.nPlanes, 1);
    EXPECT_EQ(img.planes, arrays);
    EXPECT_EQ(img.steps, steps);
    EXPECT_EQ(img.planes[0], plane0);
    // 5 = img's one plane plus four's four. Any plane obtained before the failure has been given
    // back.
    EXPECT_EQ(pel::detail::LiveBlocks(), live_ + 5) << "planes obtained for the growth released";
  }
}

TEST_F(Lifecycle, AtUsesPlaneZeroStep) {
  PelImage img(4, 4, 3);
  const int saved = img.steps[2];
  img.steps[2] = 4 * 64;  // differs from plane 0's step
  // At takes the row offset from steps[0] for every plane. 64 bytes is 16 floats, so At(2, 1, 3) =
  // planes[2] + 48 + 1, whatever steps[2] holds.
  EXPECT_EQ(&img.At(2, 1, 3), img.planes[2] + 3 * (img.steps[0] / 4) + 1);
  // The original step is restored before the image is destroyed.
  img.steps[2] = saved;
}

TEST_F(Lifecycle, PointerAssignment) {
  PelImage a(5, 3, 2);
  FillIndexed(a);
  // Into an empty image: the shallow copy.
  {
    PelImage e;
    // Pointer assignment into an empty image makes a shallow copy, like the pointer constructor.
    e = &a;
    EXPECT_EQ(e.planes, a.planes);
    EXPECT_EQ(e.steps, a.steps);
    EXPECT_EQ(e.nPlanes, 2);
    EXPECT_EQ(e.width, 5);
    EXPECT_EQ(e.height, 3);
    e.mode = -1;  // gives up the shared planes
  }
  EXPECT_EQ(pel::detail::LiveBlocks(), live_ + 2);
  // Into an image with planes: its own planes and arrays go, then it adopts.
  {
    PelImage b(8, 8, 3);
    EXPECT_EQ(pel::detail::LiveBlocks(), live_ + 5);
    PelImage donor(&a);  // the third image whose share is given up
    b = &donor;
    // b's own three 8x8 planes were released. Only a's two blocks remain, even though b now refers
    // to them.
    EXPECT_EQ(pel::detail::LiveBlocks(), live_ + 2);
    EXPECT_EQ(b.planes, a.planes);
    EXPECT_EQ(b.nPlanes, 2);
    EXPECT_EQ(b.At(1, 4, 2), Indexed(1, 4, 2));
    donor.mode = -1;
    b.mode = -1;  // a still owns the planes
  }
  // Itself, and a view of itself: nothing changes.
  Ipp32f** arrays = a.planes;
  // Assigning a to itself, or a plane or section view of itself, must not release or replace a's
  // planes.
  a = &a;
  {
    PelImage v = a.Plane(1);
    a = &v;
    PelImage s = a.Sub_Section(1);
    a = &s;
  }
  EXPECT_EQ(a.planes, arrays);
  EXPECT_EQ(a.nPlanes, 2);
  EXPECT_EQ(a.mode, PelImage::kOwner);
  EXPECT_EQ(a.At(1, 4, 2), Indexed(1, 4, 2));
}

TEST_F(Views, PlaneViewSharesAndOwnsNothing) {
  PelImage img(8, 4, 3);
  FillIndexed(img);
  Ipp32f** arrays = img.planes;
  {
    PelImage v = img.Plane(1);
    EXPECT_EQ(v.nPlanes, 1);
    EXPECT_EQ(v.width, 8);
    EXPECT_EQ(v.height, 4);
    EXPECT_EQ(v.mode, PelImage::kPlaneView);
    // The view's planes pointer points into the parent's own array at plane 1, so writes through
    // it land in the parent.
    EXPECT_EQ(v.planes, img.planes + 1);
    v.At(0, 3, 2) = -5;
    EXPECT_EQ(img.At(1, 3, 2), -5.0f);
    const PelImage& cimg = img;
    PelImage cv = cimg.Plane(2);
    EXPECT_EQ(cv.At(0, 1, 1), Indexed(2, 1, 1));
  }
  // Destroying the views leaves the parent's array and plane count as they were.
  EXPECT_EQ(img.planes, arrays);
  EXPECT_EQ(img.At(1, 7, 3), Indexed(1, 7, 3));
  EXPECT_EQ(pel::detail::LiveBlocks(), live_ + 3);

  // Deep copy into a plane view writes the parent's plane.
  PelImage grey(8, 4, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) grey.At(0, x, y) = 0.5f;
  // Assigning into the temporary plane view does a deep copy into the parent's plane 2 and leaves
  // the other planes alone.
  img.Plane(2) = grey;
  EXPECT_EQ(img.At(2, 7, 3), 0.5f);
  EXPECT_EQ(img.At(1, 7, 3), Indexed(1, 7, 3));

  PelImage empty;
  // A plane view of an empty image has no planes.
  EXPECT_EQ(empty.Plane(0).nPlanes, 0);
}

TEST_F(Views, SectionAndRectangleViews) {
  PelImage img(10, 8, 3);
  FillIndexed(img);
  {
    // Sub_Section(dx, dy) trims dx columns and dy rows from each side: 10 - 2*2 = 6 wide, 8 - 2*1
    // = 6 high. It shares the parent's steps array but gets a planes array of its own.
    PelImage s = img.Sub_Section(2, 1);
    EXPECT_EQ(s.width, 6);
    EXPECT_EQ(s.height, 6);
    EXPECT_EQ(s.mode, PelImage::kSectionView);
    EXPECT_EQ(s.steps, img.steps);
    EXPECT_NE(s.planes, img.planes);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s.At(c, 0, 0), Indexed(c, 2, 1));
    // View (5, 5) is parent (2 + 5, 1 + 5) = (7, 6).
    EXPECT_EQ(s.At(2, 5, 5), Indexed(2, 7, 6));
    // A single argument trims the same amount on both axes: 10 - 6 = 4 by 8 - 6 = 2.
    PelImage d = img.Sub_Section(3);
    EXPECT_EQ(d.width, 4);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.At(1, 0, 0), Indexed(1, 3, 3));

    // ROI(x, y, w, h) by rectangle or by four numbers gives the same plane starts, whether the
    // image is const or not.
    PelImage r1 = img.ROI(PelRect{1, 2, 3, 4});
    const PelImage& cimg = img;
    PelImage r2 = cimg.ROI(1, 2, 3, 4);
    EXPECT_EQ(r1.mode, PelImage::kRectView);
    EXPECT_EQ(r1.width, 3);
    EXPECT_EQ(r1.height, 4);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(r1.planes[c], r2.planes[c]);
      EXPECT_EQ(r1.At(c, 0, 0), Indexed(c, 1, 2));
    }
    // A view of a view starts from the inner view's plane starts.
    PelImage rr = s.ROI(1, 1, 2, 2);
    EXPECT_EQ(rr.steps, img.steps);
    // Offsets add up: (1, 1) inside a section at (2, 1) is parent (3, 2).
    EXPECT_EQ(rr.At(1, 0, 0), Indexed(1, 3, 2));
    r1.At(2, 2, 3) = -1;
    // r1's (2, 3) is parent (1 + 2, 2 + 3) = (3, 5).
    EXPECT_EQ(img.At(2, 3, 5), -1.0f);
  }
  // Only the views' own arrays were released (ASan checks the arrays).
  EXPECT_EQ(pel::detail::LiveBlocks(), live_ + 3);
  EXPECT_EQ(img.At(0, 9, 7), Indexed(0, 9, 7));

  PelImage empty;
  PelImage es = empty.Sub_Section(1);
  EXPECT_EQ(es.nPlanes, 0);
  // Sections and rectangles of an empty image are empty.
  EXPECT_EQ(empty.ROI(0, 0, 1, 1).nPlanes, 0);
}

TEST_F(Views, BlockStrips) {
  const struct {
    int height, strip, count, overlap;
    std::vector<int> starts, heights;
  } cases[] = {
      {25, 10, 3, 0, {0, 10, 20}, {10, 10, 5}},
      {26, 10, 3, 2, {0, 8, 16}, {10, 10, 10}},
      {30, 10, 3, 0, {0, 10, 20}, {10, 10, 10}},
      {7, 10, 1, 0, {0}, {7}},
  };
  for (const auto& c : cases) {
    PelImage src(9, c.height, 2);
    FillIndexed(src);
    PelImage strip;  // reused for every strip: must not leak its planes array
    for (int k = 0; k < c.count; ++k) {
      strip.Block(src, IppiSize{9, c.strip}, k, c.count, c.overlap);
      EXPECT_EQ(strip.mode, PelImage::kSectionView);
      EXPECT_EQ(strip.nPlanes, 2);
      EXPECT_EQ(strip.width, 9);
      EXPECT_EQ(strip.height, c.heights[k]) << "strip " << k;
      EXPECT_EQ(strip.steps, src.steps);
      for (int p = 0; p < 2; ++p)
        EXPECT_EQ(strip.planes[p], src.planes[p] + c.starts[k] * (src.steps[0] / 4))
            << "strip " << k;
    }
  }
  // A strip of a band view shares the root's steps and starts inside the band.
  PelImage root(9, 40, 1);
  FillIndexed(root);
  PelImage band, strip;
  // The band is rows 20 to 39 of root, and strip 1 of that band is band rows 10 to 19, which is
  // root row 30 onward.
  band.Block(root, IppiSize{9, 20}, 1, 2, 0);
  strip.Block(band, IppiSize{9, 10}, 1, 2, 0);
  EXPECT_EQ(strip.steps, root.steps);
  EXPECT_EQ(strip.At(0, 4, 0), Indexed(0, 4, 30));
  EXPECT_EQ(strip.height, 10);
}

TEST_F(Views, PadFromSource) {
  PelImage src(4, 3, 2);
  FillIndexed(src);
  PelImage dst(8, 7, 2);
  // dst is 4 + 2*2 by 3 + 2*2. src is placed at offset (2, 2), and every border pixel copies the
  // nearest edge pixel, which the sx and sy clamps below reproduce.
  dst.Pad(src, 2);
  for (int c = 0; c < 2; ++c)
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 8; ++x) {
        const int sx = x < 2 ? 0 : (x - 2 > 3 ? 3 : x - 2);
        const int sy = y < 2 ? 0 : (y - 2 > 2 ? 2 : y - 2);
        ASSERT_EQ(dst.At(c, x, y), Indexed(c, sx, sy)) << c << ": " << x << "," << y;
      }
  EXPECT_EQ(dst.At(0, 0, 0), src.At(0, 0, 0));
  EXPECT_EQ(dst.At(1, 7, 6), src.At(1, 3, 2));

  PelImage empty;
  // Pad from a source does not shape an empty destination.
  empty.Pad(src, 2);
  EXPECT_EQ(empty.nPlanes, 0);
  // Too small a destination, or a negative border: nothing written.
  PelImage small(5, 4, 1);
  small.At(0, 0, 0) = -3;
  // A 5x4 destination is smaller than the 8x7 that a border of 2 needs, so nothing is written.
  small.Pad(src, 2);
  small.Pad(src, -1);
  EXPECT_EQ(small.At(0, 0, 0), -3.0f);
}

TEST_F(Views, PadInPlace) {
  PelImage img(5, 5, 2);
  FillIndexed(img);
  // In place, the one-pixel ring is overwritten from the nearest inner pixel, and the inner 3x3
  // (indices 1 to 3) stays.
  img.Pad(1);
  for (int c = 0; c < 2; ++c)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) {
        const int sx = x < 1 ? 1 : (x > 3 ? 3 : x);
        const int sy = y < 1 ? 1 : (y > 3 ? 3 : y);
        ASSERT_EQ(img.At(c, x, y), Indexed(c, sx, sy)) << c << ": " << x << "," << y;
      }
  FillIndexed(img);
  img.Pad(-1);
  // A border of 3 on 5x5 leaves 5 - 6 < 0 inner pixels, and -1 is negative, so neither writes
  // anything.
  img.Pad(3);  // no inner pixels
  EXPECT_EQ(img.At(0, 0, 0), Indexed(0, 0, 0));
  // Padding in place holds on to no extra blocks; only img's two planes remain.
  EXPECT_EQ(pel::detail::LiveBlocks(), live_ + 2);
}

TEST_F(Views, Transpose) {
  PelImage src(5, 3, 2);
  FillIndexed(src);
  PelImage dst;
  // The destination is shaped as an owner of height by width, with dst(x, y) = src(y, x).
  dst.Transpose(src);
  ASSERT_EQ(dst.nPlanes, 2);
  EXPECT_EQ(dst.width, 3);
  EXPECT_EQ(dst.height, 5);
  EXPECT_EQ(dst.mode, PelImage::kOwner);
  for (int c = 0; c < 2; ++c)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 3; ++x) ASSERT_EQ(dst.At(c, x, y), src.At(c, y, x));

  PelImage failing;
  pel::detail::FailAllocationAfter(1);
  // Only the first allocation succeeds, so shaping the transpose fails and throws.
  EXPECT_THROW(failing.Transpose(src), NO_MEMORY_ERROR);
}

TEST_F(Views, ShapingAnEmptyViewMakesAnOwner) {
  PelImage empty, src(4, 4, 2);
  FillIndexed(src);
  {
    PelImage v = empty.Plane(0);
    // A view made from an empty image has no parent planes. Shaping it, by assignment or
    // Transpose, turns it into an owner with planes of its own.
    v = src;
    EXPECT_EQ(v.mode, PelImage::kOwner);
    EXPECT_EQ(v.nPlanes, 2);
    EXPECT_EQ(v.At(1, 3, 3), Indexed(1, 3, 3));
    PelImage s = empty.Sub_Section(0);
    s.Transpose(src);
    EXPECT_EQ(s.mode, PelImage::kOwner);
  }
  // Only src's two blocks remain, so the owners that the views became were released with them.
  EXPECT_EQ(pel::detail::LiveBlocks(), live_ + 2);
}

TEST_F(Views, DisjointStripsFromSeveralThreads) {
  PelImage img(300, 95, 3);
  FillIndexed(img);
  peltest::ForThreadCounts({8}, [&](int) {
    // 95 rows in strips of 10 give ten disjoint strips, the last holding rows 90 to 94. Each
    // thread writes only its own rows, so every pixel is transformed exactly once.
    pel::ParallelFor(10, [&](long k) {
      PelImage strip;
      strip.Block(img, IppiSize{300, 10}, int(k), 10, 0);
      strip *= 2.0f;
      strip += 1.0f;
    });
  });
  // The last pixel lies in the short final strip, so it checks that the clipped strip was
  // processed too.
  EXPECT_EQ(img.At(2, 299, 94), Indexed(2, 299, 94) * 2.0f + 1.0f);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 95; ++y)
      for (int x = 0; x < 300; ++x) ASSERT_EQ(img.At(c, x, y), Indexed(c, x, y) * 2.0f + 1.0f);
}

}  // namespace
