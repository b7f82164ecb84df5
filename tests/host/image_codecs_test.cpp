/*
 * Checks the command-line host's image reading and writing against files in a temporary folder.
 * PNG at 8 and 16 bits with one to four channels, and PFM with one or three channels, must read
 * back sample for sample; PFM must also read back when stored big-endian. Damaged or missing files
 * must be refused with a message. The PNG encoder joins several deflate pieces for large images,
 * and it must give the same bytes for one and eight threads and stay close to the size libpng
 * produces at its defaults. Stored colour, resolution and text chunks must survive a round trip in
 * their order.
 */
#include "host/image_codecs.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "support/file_bytes.h"
#include "support/pel_test.h"

namespace {

std::string TempPath(const std::string& name) {
  // The process id keeps test processes that run side by side from sharing a file.
  return testing::TempDir() + "pel_io_" + std::to_string(getpid()) + "_" + name;
}

using peltest::ReadBytes;
using peltest::WriteBytes;

pelhost::Raster Pattern(int w, int h, int channels, int depth) {
  pelhost::Raster r = peltest::BlankRaster(w, h, channels, depth);
  // Byte i is (i * 37 + i / 7) modulo 256, so byte 100 holds 3714 % 256 = 130.
  for (size_t i = 0; i < r.data.size(); ++i) r.data[i] = std::uint8_t(i * 37 + i / 7);
  if (depth == 32) {  // keep floats finite and meaningful
    // For 32-bit rasters the bytes are rewritten as 4-byte floats, sample i being (i % 97) / 96,
    // always in [0, 1].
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
      const pelhost::Raster in = Pattern(7, 5, channels, depth);
      const std::string path = TempPath("rt.png");
      std::string err;
      ASSERT_TRUE(pelhost::WritePng(path, in, err)) << err;
      pelhost::Raster out;
      pelhost::FileFormat fmt;
      ASSERT_TRUE(pelhost::ReadImage(path, out, fmt, err)) << err;
      EXPECT_EQ(fmt, pelhost::FileFormat::kPng);
      EXPECT_EQ(out.width, 7);
      EXPECT_EQ(out.height, 5);
      EXPECT_EQ(out.channels, channels);
      EXPECT_EQ(out.depth, depth);
      EXPECT_EQ(out.data, in.data) << depth << " bits, " << channels << " channels";
      std::remove(path.c_str());
    }
  }
}

TEST(ImageIo, PfmRoundTripsAndReadsBothByteOrders) {
  for (int channels : {1, 3}) {
    const pelhost::Raster in = Pattern(6, 4, channels, 32);
    const std::string path = TempPath("rt.pfm");
    std::string err;
    ASSERT_TRUE(pelhost::WritePfm(path, in, err)) << err;
    pelhost::Raster out;
    ASSERT_TRUE(pelhost::ReadPfm(path, out, err)) << err;
    EXPECT_EQ(out.channels, channels);
    EXPECT_EQ(out.data, in.data);

    // The same pixels written big-endian (positive scale).
    std::string bytes = ReadBytes(path);
    const std::string header = channels == 3 ? "PF\n6 4\n1.0\n" : "Pf\n6 4\n1.0\n";
    // This takes the last in.data.size() bytes as the body and everything before them as the
    // header.
    const size_t body = bytes.size() - in.data.size();
    std::string big = header + bytes.substr(body);
    // Reverses the four bytes of each float after the new header.
    for (size_t i = header.size(); i + 3 < big.size(); i += 4) {
      std::swap(big[i], big[i + 3]);
      std::swap(big[i + 1], big[i + 2]);
    }
    WriteBytes(path, big);
    ASSERT_TRUE(pelhost::ReadPfm(path, out, err)) << err;
    EXPECT_EQ(out.data, in.data);
    std::remove(path.c_str());
  }
}

TEST(ImageIo, RefusesDamagedFilesWithAMessage) {
  const pelhost::Raster in = Pattern(16, 16, 3, 8);
  const std::string png = TempPath("src.png");
  std::string err;
  ASSERT_TRUE(pelhost::WritePng(png, in, err));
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
  // Each damaged input must be refused and must leave a non-empty message.
  for (const auto& c : cases) {
    const std::string path = TempPath("bad.bin");
    WriteBytes(path, c.bytes);
    pelhost::Raster out;
    pelhost::FileFormat fmt;
    std::string error;
    EXPECT_FALSE(pelhost::ReadImage(path, out, fmt, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    std::remove(path.c_str());
  }
  pelhost::Raster out;
  pelhost::FileFormat fmt;
  // A missing file's message must say that it cannot be opened.
  EXPECT_FALSE(pelhost::ReadImage(TempPath("does-not-exist.png"), out, fmt, err));
  EXPECT_NE(err.find("cannot open"), std::string::npos);
  std::remove(png.c_str());
}

// A photograph-like 8-bit RGB raster: smooth shading with soft texture and a little
// noise, large enough to be deflated in several pieces.
pelhost::Raster Smooth(int w, int h, unsigned noise) {
  pelhost::Raster r = peltest::BlankRaster(w, h, 3, 8);
  unsigned seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // A linear congruential step. The noise is (seed >> 16) % (noise + 1), so noise 3 adds 0
        // to 3 and noise 255 adds 0 to 255.
        seed = seed * 1103515245u + 12345u;
        const double v = 128 + 60 * std::sin(x * 0.013 * (c + 1) + y * 0.007) +
                         30 * std::cos((x + 2 * y) * 0.05) + double((seed >> 16) % (noise + 1));
        // The shading alone spans 128 ± 90, and noise can push it past 255, hence the clamp to [0,
        // 255].
        r.data[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] =
            std::uint8_t(std::min(255.0, std::max(0.0, v)));
      }
  return r;
}

// Random greys as 8-bit RGB (three equal bytes per pixel): what the filter makes of a
// noisy picture.
pelhost::Raster GreyNoise(int w, int h) {
  pelhost::Raster r = peltest::BlankRaster(w, h, 3, 8);
  unsigned seed = 777;
  for (size_t i = 0; i < r.data.size(); i += 3) {
    seed = seed * 1103515245u + 12345u;
    // Same generator; the byte cast keeps the low 8 bits of seed >> 16, and all three channels get
    // that byte.
    r.data[i] = r.data[i + 1] = r.data[i + 2] = std::uint8_t(seed >> 16);
  }
  return r;
}

// The same raster written by libpng with its default settings.
std::string LibpngDefault(const pelhost::Raster& r) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The write callback appends to the string and the flush callback does nothing, so the whole
  // file ends up in memory.
  png_set_write_fn(png, &out, [](png_structp p, png_bytep d, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
  }, [](png_structp) {});
  // Always 8-bit RGB, so only the 8-bit cases can be measured against it.
  png_set_IHDR(png, info, png_uint_32(r.width), png_uint_32(r.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < r.height; ++y)
    png_write_row(png, const_cast<png_bytep>(r.data.data() + r.RowBytes() * size_t(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Several deflate pieces joined into one stream: libpng reads back every sample, the
// bytes are the same for any thread count, and the file is no more than 3 % larger
// than libpng's own at its defaults. Grey noise is deflated greedily, which keeps its
// far three-byte repeats: 0.58 of libpng's size, where lazy matching gives 0.62.
TEST(PngEncoder, JoinedPiecesDecodeExactlyWhateverTheThreadsAndMatchLibpngSize) {
  const struct {
    const char* name;
    pelhost::Raster raster;
    double sizeToLibpng;  // at most
  } cases[] = {{"smooth", Smooth(1500, 700, 3), 1.03},
               {"noise", Smooth(1000, 800, 255), 1.03},
               {"grey noise", GreyNoise(1000, 800), 0.6},
               {"16-bit RGBA", Pattern(700, 400, 4, 16), 1.03}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 2 << 20 is 2097152 bytes. Smooth at 1500 by 700 by 3 holds 3150000, and the 16-bit RGBA case
    // holds 700 * 400 * 8 = 2240000.
    ASSERT_GT(c.raster.data.size(), size_t(2) << 20);  // more than one piece
    std::string one, many, err;
    peltest::ForThreadCounts({1, 8}, [&](int n) {
      // The thread count picks the target: one receives the one-thread output and many the
      // eight-thread output.
      ASSERT_TRUE(pelhost::EncodePng(c.raster, n == 1 ? one : many, err)) << err;
    });
    EXPECT_TRUE(one == many);
    const std::string path = TempPath("pieces.png");
    WriteBytes(path, many);
    pelhost::Raster back;
    ASSERT_TRUE(pelhost::ReadPng(path, back, err)) << err;
    EXPECT_TRUE(back.data == c.raster.data);
    std::remove(path.c_str());
    // The size bound applies only at 8 bits. For grey noise the limit is 0.6 of libpng's size.
    if (c.raster.depth == 8) {
      const double reference = double(LibpngDefault(c.raster).size());
      EXPECT_LE(double(many.size()), c.sizeToLibpng * reference) << many.size() << " vs " << reference;
    }
  }
}

// Colour space, resolution and text chunks are read as stored and written back.
TEST(ImageIo, PngKeepsColourResolutionAndTextChunks) {
  pelhost::Raster in = Pattern(9, 4, 3, 8);
  // The payloads are stored as given; the test only needs them back unchanged, in order, with the
  // pixels.
  in.pngChunks = {{"iCCP", std::string("profile\0\0", 9) + "\x78\x9c\x03\x00\x00\x00\x00\x01"},
                  {"gAMA", std::string("\x00\x00\xb1\x8f", 4)},
                  {"pHYs", std::string("\x00\x00\x0b\x13\x00\x00\x0b\x13\x01", 9)},
                  {"tEXt", std::string("Title\0a picture", 15)},
                  {"iTXt", std::string("Author\0\0\0\0\0me", 13)}};
  const std::string path = TempPath("meta.png");
  std::string err;
  ASSERT_TRUE(pelhost::WritePng(path, in, err)) << err;
  pelhost::Raster out;
  ASSERT_TRUE(pelhost::ReadPng(path, out, err)) << err;
  // The counts must match, and then each entry's type and bytes.
  ASSERT_EQ(out.pngChunks.size(), in.pngChunks.size());
  for (size_t i = 0; i < in.pngChunks.size(); ++i) {
    EXPECT_EQ(out.pngChunks[i].type, in.pngChunks[i].type);
    EXPECT_EQ(out.pngChunks[i].data, in.pngChunks[i].data) << in.pngChunks[i].type;
  }
  EXPECT_EQ(out.data, in.data);
  std::remove(path.c_str());
}

}  // namespace
