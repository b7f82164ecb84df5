// The host's document: layout and samples.
#include "host/Document.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using pelhost::Document;

TEST(HostDocument, LayoutAndSamples) {
  // The pixels need 5 * 4 * 2 = 40 bytes a row; the other 10 of the 50 are padding, and three rows
  // make 150 bytes.
  Document d(5, 3, 4, 16, 50);
  EXPECT_EQ(d.rowBytes(), 50);
  EXPECT_EQ(d.PixelRowBytes(), 40);
  EXPECT_EQ(d.bytes().size(), 150u);
  d.Set(4, 2, 3, 65535);
  EXPECT_EQ(d.Get(4, 2, 3), 65535);
  // Samples are interleaved, so x 4, y 2, plane 3 lies at 2 * 50 + (4 * 4 + 3) * 2 = 138 bytes.
  EXPECT_EQ(d.Sample(4, 2, 3) - d.bytes().data(), 2 * 50 + (4 * 4 + 3) * 2);
  Document packed(5, 3, 3, 32, 7);  // too small: raised to the pixels
  EXPECT_EQ(packed.rowBytes(), 60);
  packed.Set(1, 1, 1, -0.5);
  EXPECT_EQ(packed.Get(1, 1, 1), -0.5);
  EXPECT_EQ(pelhost::BytesPerSample(8), 1);
  EXPECT_EQ(pelhost::BytesPerSample(24), 3);
}

TEST(HostDocument, AdoptTakesTheSamplesWithoutCopyAndRefusesAWrongSize) {
  std::vector<std::uint8_t> samples(5 * 3 * 3 * 2, 7);
  const std::uint8_t* where = samples.data();
  Document d = Document::Adopt(5, 3, 3, 16, std::move(samples));
  EXPECT_EQ(d.bytes().data(), where);
  EXPECT_EQ(d.rowBytes(), 30);
  // Both bytes of each 16-bit sample are 7, giving 7 * 257 = 1799. 89 bytes is one short of the 90
  // this layout needs.
  EXPECT_EQ(d.Get(4, 2, 2), 7 * 257);
  EXPECT_THROW(Document::Adopt(5, 3, 3, 16, std::vector<std::uint8_t>(89)), std::invalid_argument);
}
