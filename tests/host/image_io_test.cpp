/*
 * Tests the host image reading and writing. PNG and PFM rasters built from a generated pattern are
 * written, read back and compared byte for byte. Damaged or hostile files must be refused with a
 * non-empty message. The sample chart must give patches of one luminance but different colours.
 * Each test works on temporary paths made unique per process and removes its files after the
 * checks.
 */
#include "host/image_io.h"
#include "host/sample.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "support/file_bytes.h"

namespace {

// The process id in the name keeps test processes that run at the same time from sharing a file.
std::string TempPath(const std::string& name) {
  return testing::TempDir() + "pel_io_" + std::to_string(getpid()) + "_" + name;
}

using peltest::ReadBytes;
using peltest::WriteBytes;

hostio::Raster Pattern(int w, int h, int channels, int depth) {
  hostio::Raster r;
  r.width = w;
  r.height = h;
  r.channels = channels;
  r.depth = depth;
  r.data.resize(r.RowBytes() * size_t(h));
  // Each byte is the low 8 bits of i * 37 + i / 7, so neighbouring bytes differ. For example, i =
  // 7 gives 259 + 1 = 260, which is stored as 4.
  for (size_t i = 0; i < r.data.size(); ++i) r.data[i] = std::uint8_t(i * 37 + i / 7);
  // At 32 bits the byte pattern is replaced with whole floats i % 97 / 96 in 0 to 1. For example,
  // i = 96 gives 1.0 and i = 97 wraps to 0.
  if (depth == 32) {  // keep floats finite and meaningful
    for (size_t i = 0; i * 4 < r.data.size(); ++i) {
      float v = float(i % 97) / 96.0f;
      std::memcpy(&r.data[i * 4], &v, 4);
    }
  }
  return r;
}

TEST(ImageIo, PngRoundTripsEveryLayout) {
  for (int depth : {8, 16}) {
    for (int channels = 1; channels <= 4; ++channels) {
      const hostio::Raster in = Pattern(7, 5, channels, depth);
      const std::string path = TempPath("rt.png");
      std::string err;
      ASSERT_TRUE(hostio::WritePng(path, in, err)) << err;
      hostio::Raster out;
      hostio::FileFormat fmt;
      ASSERT_TRUE(hostio::ReadImage(path, out, fmt, err)) << err;
      EXPECT_EQ(fmt, hostio::FileFormat::kPng);
      EXPECT_EQ(out.width, 7);
      EXPECT_EQ(out.height, 5);
      EXPECT_EQ(out.channels, channels);
      EXPECT_EQ(out.depth, depth);
      // The streamed depth and channel count name the layout that failed, since the loop covers
      // eight layouts.
      EXPECT_EQ(out.data, in.data) << depth << " bits, " << channels << " channels";
      std::remove(path.c_str());
    }
  }
}

TEST(ImageIo, PfmRoundTripsAndReadsBothByteOrders) {
  for (int channels : {1, 3}) {
    const hostio::Raster in = Pattern(6, 4, channels, 32);
    const std::string path = TempPath("rt.pfm");
    std::string err;
    ASSERT_TRUE(hostio::WritePfm(path, in, err)) << err;
    hostio::Raster out;
    ASSERT_TRUE(hostio::ReadPfm(path, out, err)) << err;
    EXPECT_EQ(out.channels, channels);
    EXPECT_EQ(out.data, in.data);

    // The same pixels written big-endian (positive scale).
    std::string bytes = ReadBytes(path);
    const std::string header = channels == 3 ? "PF\n6 4\n1.0\n" : "Pf\n6 4\n1.0\n";
    // The pixel bytes are the file's last in.data.size() bytes, so the header WritePfm wrote is
    // dropped whatever its length.
    const size_t body = bytes.size() - in.data.size();
    std::string big = header + bytes.substr(body);
    // The bytes of each 4-byte sample after the new header are reversed in place. The i + 3 bound
    // stops before any partial group.
    for (size_t i = header.size(); i + 3 < big.size(); i += 4) {
      std::swap(big[i], big[i + 3]);
      std::swap(big[i + 1], big[i + 2]);
    }
    WriteBytes(path, big);
    ASSERT_TRUE(hostio::ReadPfm(path, out, err)) << err;
    EXPECT_EQ(out.data, in.data);
    std::remove(path.c_str());
  }
}

TEST(ImageIo, RefusesDamagedFilesWithAMessage) {
  const hostio::Raster in = Pattern(16, 16, 3, 8);
  const std::string png = TempPath("src.png");
  std::string err;
  ASSERT_TRUE(hostio::WritePng(png, in, err));
  const std::string pngBytes = ReadBytes(png);

  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated png header", pngBytes.substr(0, 20)},
      {"truncated png pixels", pngBytes.substr(0, pngBytes.size() / 2)},
      {"png with huge size", [&] {
         std::string b = pngBytes;  // IHDR width at offset 16, big-endian
         // The top width byte becomes 0x7f, giving a width above 2^30. The chunk's CRC is not
         // recomputed, so it no longer matches either.
         b[16] = '\x7f';
         return b;
       }()},
      {"pfm short of its header", "PF\n100 100\n-1.0\n" + std::string(64, '\0')},
      {"pfm absurd size", "PF\n2000000000 2000000000\n-1.0\n"},
      {"pfm negative size", "Pf\n-5 4\n-1.0\n" + std::string(80, '\0')},
      {"pfm bad scale", "Pf\n1 1\nnan\n" + std::string(4, '\0')},
      {"pfm garbage width", "Pf\n1x 1\n-1\n" + std::string(4, '\0')},
      {"pfm endless token", "Pf\n" + std::string(4096, '9')},
      {"text", "hello world, not an image"},
  };
  // Every case must fail and fill the error string. The same path is reused, each write replacing
  // the previous case's bytes.
  for (const auto& c : cases) {
    const std::string path = TempPath("bad.bin");
    WriteBytes(path, c.bytes);
    hostio::Raster out;
    hostio::FileFormat fmt;
    std::string error;
    EXPECT_FALSE(hostio::ReadImage(path, out, fmt, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    std::remove(path.c_str());
  }
  hostio::Raster out;
  hostio::FileFormat fmt;
  // The err from the first write is reused here, so the check needs "cannot open" inside it rather
  // than just a non-empty message.
  EXPECT_FALSE(hostio::ReadImage(TempPath("does-not-exist.png"), out, fmt, err));
  EXPECT_NE(err.find("cannot open"), std::string::npos);
  std::remove(png.c_str());
}

TEST(SampleChart, PatchesShareOneLuminanceButDifferInColour) {
  const hostio::Raster s = hostio::MakeSampleChart(480, 320);
  ASSERT_EQ(s.channels, 3);
  ASSERT_EQ(s.depth, 8);
  auto lum = [&](int x, int y) {
    const std::uint8_t* p = &s.data[s.RowBytes() * size_t(y) + size_t(x) * 3];
    // Decodes an 8-bit sRGB value to linear light. Values up to 0.04045 use the linear segment.
    auto lin = [](double v) { v /= 255; return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // The three weights sum to 1, so white gives a luminance of 1.
    return 0.2225045 * lin(p[0]) + 0.7168786 * lin(p[1]) + 0.0606169 * lin(p[2]);
  };
  const double y0 = lum(30, 20);
  // Patches are 60 pixels wide: patch i is sampled at its centre, x = 60 * i + 30, on row 20. It
  // must match patch 0's luminance within 0.01.
  for (int i = 1; i < 8; ++i) {
    EXPECT_NEAR(lum(i * 60 + 30, 20), y0, 0.01) << "patch " << i;
    // All three bytes of each patch's centre pixel are compared with patch 0's, so equal colours
    // fail.
    EXPECT_NE(std::memcmp(&s.data[size_t(i * 60 + 30) * 3 + s.RowBytes() * 20],
                          &s.data[30 * 3 + s.RowBytes() * 20], 3), 0);
  }
}

}  // namespace
