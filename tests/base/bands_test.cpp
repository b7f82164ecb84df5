#include "base/bands.h"

#include <gtest/gtest.h>

namespace {

// 4 bands from 200 rows, else 1; band height rounded up; strips of 10 rows rounded up.
TEST(Bands, Rule) {
  EXPECT_EQ(pel::BandCount(0), 1);
  EXPECT_EQ(pel::BandCount(199), 1);
  EXPECT_EQ(pel::BandCount(200), 4);
  EXPECT_EQ(pel::BandCount(1 << 30), 4);
  EXPECT_EQ(pel::BandHeight(450, 4), 113);
  EXPECT_EQ(pel::BandHeight(200, 4), 50);
  EXPECT_EQ(pel::BandHeight(201, 4), 51);
  EXPECT_EQ(pel::BandHeight(199, 1), 199);
  EXPECT_EQ(pel::StripCount(0), 0);
  EXPECT_EQ(pel::StripCount(1), 1);
  EXPECT_EQ(pel::StripCount(10), 1);
  EXPECT_EQ(pel::StripCount(11), 2);
  EXPECT_EQ(pel::StripCount(113), 12);
  EXPECT_EQ(pel::StripCount(199), 20);
}

}  // namespace
