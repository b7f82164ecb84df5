// What the library's operations share: the test of shared memory by rows against a
// byte-by-byte count, the layout tests on views, and the operand check's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/PelImage.h"
#include "image/PelImage_private.h"

namespace {

using pel::detail::Overlap;
using pel::detail::PlaneRows;

// Whether some byte lies in a row of both, counted byte by byte.
bool OverlapByBytes(const PlaneRows& a, const PlaneRows& b) {
  std::vector<std::int64_t> inA;
  for (std::int64_t i = 0; i < a.height; ++i)
    for (std::int64_t x = 0; x < a.bytes; ++x) inA.push_back(std::int64_t(a.first) + i * a.step + x);
  for (std::int64_t j = 0; j < b.height; ++j)
    for (std::int64_t x = 0; x < b.bytes; ++x)
      for (std::int64_t p : inA)
        if (p == std::int64_t(b.first) + j * b.step + x) return true;
  return false;
}

TEST(PlaneRows, OverlapIsByTheRowsEachCovers) {
  const std::uintptr_t base = 1 << 20;
  struct Case {
    PlaneRows a, b;
    bool overlap;
  };
  const Case cases[] = {
      // Side by side in the rows of one parent: interleaved ranges, no common byte.
      {{base, 160, 80, 10}, {base + 80, 160, 80, 10}, false},
      {{base, 160, 80, 10}, {base + 76, 160, 80, 10}, true},
      // One below the other; touching at the last byte of a row.
      {{base, 160, 80, 10}, {base + 1600, 160, 80, 10}, false},
      {{base, 160, 80, 10}, {base + 1440 + 79, 160, 80, 1}, true},
      {{base, 160, 80, 10}, {base + 1440 + 80, 160, 80, 1}, false},
      // Different steps: a column of a transposed layout crossing a row, or missing it.
      {{base, 160, 80, 10}, {base + 100, 64, 4, 30}, true},
      {{base, 64, 60, 30}, {base + 60, 64, 4, 30}, false},
      // Empty planes share nothing.
      {{base, 160, 80, 0}, {base, 160, 80, 10}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Overlap(c.a, c.b), c.overlap) << c.b.first - base;
    EXPECT_EQ(Overlap(c.b, c.a), c.overlap) << c.b.first - base;
  }
  // Random small geometries against the byte count, equal and different steps.
  std::mt19937 rng(5);
  for (int k = 0; k < 3000; ++k) {
    auto rows = [&]() {
      const std::int64_t bytes = 4 * std::int64_t(1 + rng() % 6), step = bytes + 4 * std::int64_t(rng() % 5);
      const std::int64_t fixedBytes = 4 * std::int64_t(1 + rng() % 8);
      return PlaneRows{base + 4 * (rng() % 40), k % 2 ? step : 32, k % 2 ? bytes : fixedBytes,
                       std::int64_t(1 + rng() % 5)};
    };
    const PlaneRows a = rows(), b = rows();
    ASSERT_EQ(Overlap(a, b), OverlapByBytes(a, b))
        << a.first - base << "/" << a.step << "/" << a.bytes << "/" << a.height << " vs " << b.first - base
        << "/" << b.step << "/" << b.bytes << "/" << b.height;
  }
}

TEST(Layout, OwnerLayoutAndKernelRowsOfViews) {
  PelImage owner(18, 4, 2), wide(64, 4, 1), ownerStepParent(20, 4, 1);
  std::vector<float> buffer(18 * 4);
  PelImage wrapped(buffer.data(), IppiSize{18, 4}, 1);
  struct Case {
    const char* what;
    PelImage image;
    bool ownerLayout, kernelRows;
  };
  Case cases[] = {
      {"owner", PelImage(&owner), true, true},
      {"plane view", owner.Plane(1), true, true},
      {"view of the owner step, padding its parent's", ownerStepParent.ROI(0, 0, 18, 4), false, false},
      {"view of a wider image", wide.ROI(4, 1, 18, 3), false, false},
      {"view of four-column groups", wide.ROI(4, 1, 16, 3), false, true},
      {"unaligned view", wide.ROI(1, 0, 16, 3), false, false},
      {"wrapped buffer", PelImage(&wrapped), false, false},
  };
  for (Case& c : cases) {
    EXPECT_EQ(pel::detail::OwnerLayout(c.image, 0), c.ownerLayout) << c.what;
    EXPECT_EQ(pel::detail::KernelRows(c.image, 0), c.kernelRows) << c.what;
  }
  // The shallow copies above share their arrays with their images: give them up.
  for (Case& c : cases)
    if (c.image.mode == PelImage::kOwner || c.image.mode == PelImage::kWrapped) {
      c.image.nPlanes = 0;
      c.image.planes = nullptr;
      c.image.steps = nullptr;
    }
}

TEST(Layout, ReadAroundOnlyInsideAViewWhoseRowsHoldTheWindow) {
  PelImage parent(30, 20, 1);
  EXPECT_FALSE(pel::detail::CanReadAround(parent, 1));
  EXPECT_TRUE(pel::detail::CanReadAround(parent, 0));
  EXPECT_FALSE(pel::detail::CanReadAround(parent.Plane(0), 2));
  EXPECT_TRUE(pel::detail::CanReadAround(parent.Sub_Section(3), 3));
  EXPECT_TRUE(pel::detail::CanReadAround(parent.ROI(3, 3, 26, 10), 3));   // 26 + 6 floats of 32
  EXPECT_FALSE(pel::detail::CanReadAround(parent.ROI(3, 3, 27, 10), 3));  // 33 of 32
}

// The operand check refuses with the operation named, and an empty destination is shaped
// only when nothing is refused.
TEST(Prepare, RefusesBeforeShapingAndNamesTheOperation) {
  PelImage src(10, 8, 2), small(9, 8, 2), empty;
  try {
    pel::detail::Prepare(empty, "Op", {true, 2, 10, 8}, {{&src}, {&small}}, pel::detail::Sharing::kSame);
    ADD_FAILURE();
  } catch (const PEL_ARGUMENT_ERROR& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Op: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(empty.nPlanes, 0);
  EXPECT_EQ(pel::detail::Prepare(empty, "Op", {true, 2, 10, 8}, {{&src}}, pel::detail::Sharing::kSame), 2);
  EXPECT_EQ(empty.nPlanes, 2);
  // In place plane for plane; a plane read under another index; a shifted view.
  EXPECT_EQ(pel::detail::Prepare(src, "Op", {true}, {{&src}}, pel::detail::Sharing::kSame), 2);
  PelImage second = src.Plane(1);
  EXPECT_THROW(pel::detail::Prepare(second, "Op", {true}, {{&src, 2}}, pel::detail::Sharing::kSame),
               PEL_ARGUMENT_ERROR);
  EXPECT_EQ(pel::detail::Prepare(second, "Op", {true}, {{&src, 2}}, pel::detail::Sharing::kPixel), 1);
  EXPECT_THROW(pel::detail::Prepare(second, "Op", {true}, {{&src, 2}}, pel::detail::Sharing::kNone),
               PEL_ARGUMENT_ERROR);
  EXPECT_EQ(pel::detail::Prepare(second, "Op", {true}, {{&src, 2}}, pel::detail::Sharing::kAny), 1);
  PelImage shifted = src.ROI(1, 0, 9, 8);
  EXPECT_THROW(pel::detail::Prepare(shifted, "Op", {true}, {{&src}}, pel::detail::Sharing::kSame),
               PEL_ARGUMENT_ERROR);
}

}  // namespace
