// The host transfer, called directly (static form of the plug-in).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/ipp/ipp_core.h"
#include "plugin/PSTransfer.h"
#include "support/pel_test.h"

namespace {

// An interleaved host buffer of `planes` samples of T per pixel, rows padded by `pad`
// samples' worth of 0xEE bytes.
template <class T>
struct HostBuffer {
  // rowBytes is the byte length of one row including its `pad` extra samples: 7 pixels, 3 planes,
  // pad 6 and 16-bit samples give (21 + 6) * 2 = 54 bytes, of which the last 12 are padding.
  int width, height, planes, rowBytes;
  std::vector<std::uint8_t> bytes;
  // Every byte starts as 0xEE, so padding that a transfer overwrites, or a sample it never writes,
  // can be told apart afterwards.
  HostBuffer(int w, int h, int p, int pad)
      : width(w), height(h), planes(p), rowBytes(int((w * p + pad) * sizeof(T))),
        bytes(std::size_t(rowBytes) * h, 0xEE) {}
  // Interleaved addressing: row y starts at y * rowBytes and sample c of pixel x sits x * planes +
  // c samples in; for x = 2, c = 1, 3 planes, 16-bit and rowBytes 54 on row 1 that is byte 54 + 7
  // * 2 = 68.
  T& At(int x, int y, int c) {
    return *reinterpret_cast<T*>(bytes.data() + std::size_t(y) * rowBytes +
                                 (std::size_t(x) * planes + c) * sizeof(T));
  }
  // Checks only the bytes between the end of the pixel data and rowBytes in each row; with pad 0
  // there are none and it returns true.
  bool PaddingIntact() const {
    for (int y = 0; y < height; ++y)
      for (int k = int(width * planes * sizeof(T)); k < rowBytes; ++k)
        if (bytes[std::size_t(y) * rowBytes + k] != 0xEE) return false;
    return true;
  }
};

// Fills the aggregate in field order: input and output data, the input's plane count, both row
// byte counts, the input's width and height, and the depth code, which these tests pair as 0 with
// 8-bit, 1 with 16-bit and 2 with float samples.
template <class T>
PS_Database Db(HostBuffer<T>& in, HostBuffer<T>& out, int depthCode) {
  return PS_Database{in.bytes.data(), out.bytes.data(), in.planes,  in.rowBytes,
                     out.rowBytes,     in.width,         in.height, depthCode};
}

// Writes `values` (cycled) into every sample of a 3-plane image and returns what Post
// puts into an 8- or 16-bit buffer for each.
template <class T>
std::vector<double> PostValues(const std::vector<float>& values, int depthCode, int planes) {
  // One column per value and three rows, so each value is written into every row and plane, and a
  // row- or plane-dependent mistake in Post shows as a mismatch.
  const int w = int(values.size());
  PelImage image(w, 3, planes);
  for (int c = 0; c < planes; ++c)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x) image.At(c, x, y) = values[std::size_t(x)];
  HostBuffer<T> in(w, 3, planes, 5), out(w, 3, planes, 5);
  PS_Database db = Db(in, out, depthCode);
  // The fourth argument is the YUV switch and the last the blend request, both off here as in the
  // round trips below.
  Post(image, image, 0.0f, false, db, false);
  EXPECT_TRUE(out.PaddingIntact());
  std::vector<double> got;
  // Every plane and row of column x must hold the same result as its first sample, which then
  // stands for that input value.
  for (int x = 0; x < w; ++x) {
    for (int c = 0; c < planes; ++c)
      for (int y = 0; y < 3; ++y) EXPECT_EQ(out.At(x, y, c), out.At(x, 0, 0));
    got.push_back(double(out.At(x, 0, 0)));
  }
  return got;
}

}  // namespace

// Read from the expected values: 8-bit output scales by 255 and 16-bit by 32768, both truncate,
// clamp to their range and send NaN to 0, while float passes samples through unclamped.
TEST(Transfer, OutputSampleRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in8 = {1.0f, 0.5f, 0.999f, -0.2f, 1.3f, 0.0f, nan, inf, -inf, 1e30f};
  // 0.5 * 255 = 127.5 gives 127 and 0.999 * 255 = 254.745 gives 254; -0.2 and -inf clamp to 0;
  // 1.3, inf and 1e30 clamp to 255.
  const std::vector<double> want8 = {255, 127, 254, 0, 255, 0, 0, 255, 0, 255};
  const std::vector<float> in16 = {0.5f, 1.3f, 2.0f, 1.0f, -0.5f, nan, inf, 1.99997f};
  // 1.0 maps to 32768, so 16-bit samples span 0..2: 2.0 would be 65536 and clamps to 65535, while
  // 1.3 and 1.99997 keep their truncated products.
  const std::vector<double> want16 = {16384, double(int(1.3f * 32768.0f)), 65535, 32768, 0, 0,
                                      65535, double(int(1.99997f * 32768.0f))};
  for (int planes : {1, 3}) {
    EXPECT_EQ(PostValues<std::uint8_t>(in8, 0, planes), want8) << planes;
    EXPECT_EQ(PostValues<std::uint16_t>(in16, 1, planes), want16) << planes;
  }
  // At float depth, values below 0 and above 1 come out unchanged.
  const std::vector<float> in32 = {-0.5f, 1.5f, 0.25f, 7.0f};
  std::vector<double> want32(in32.begin(), in32.end());
  EXPECT_EQ(PostValues<float>(in32, 2, 3), want32);
}

// Pre scales 16-bit input by 1/32768 and 8-bit input by 1/255; values reach at most 3 * 16384 +
// 6000 + 2 = 55154, inside the 16-bit range.
TEST(Transfer, InputScalingAndOnePlaneDocuments) {
  for (int planes : {1, 3}) {
    HostBuffer<std::uint16_t> in(7, 4, planes, 6), out(7, 4, planes, 6);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x)
        for (int c = 0; c < planes; ++c) in.At(x, y, c) = std::uint16_t(y * 16384 + x * 1000 + c);
    PS_Database db = Db(in, out, 1);
    PelImage image(7, 4, planes);
    Pre(image, false, db);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x)
        for (int c = 0; c < planes; ++c)
          EXPECT_EQ(image.At(c, x, y), float(in.At(x, y, c)) * (1.0f / 32768.0f));
  }
  HostBuffer<std::uint8_t> in(3, 2, 3, 0), out(3, 2, 3, 0);
  in.At(0, 0, 0) = 255;
  in.At(1, 1, 2) = 51;
  PS_Database db = Db(in, out, 0);
  PelImage image(3, 2, 3);
  Pre(image, false, db);
  EXPECT_EQ(image.At(0, 0, 0), 255.0f * (1.0f / 255.0f));
  // Host coordinates are (x, y, channel) while PelImage::At takes (plane, x, y), so in.At(1, 1, 2)
  // lands in image.At(2, 1, 1).
  EXPECT_EQ(image.At(2, 1, 1), 51.0f * (1.0f / 255.0f));
}

// Heights straddle the change from one band to four at 200 rows; 403 gives bands of 101 rows with
// a shorter last band.
TEST(Transfer, BandsAndStripsCoverEveryRowOnce) {
  // Each row holds its own number; any band or strip that lands on the wrong rows
  // shows up as a wrong value.
  for (int height : {1, 9, 10, 11, 55, 199, 200, 201, 403}) {
    std::vector<std::uint8_t> reference;
    // The lambda runs for each listed thread count; the first run's output becomes the reference
    // that every later run must match byte for byte.
    peltest::ForThreadCounts({1, 8}, [&](int) {
      HostBuffer<std::uint16_t> in(5, height, 3, 2), out(5, height, 3, 2);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < 5; ++x)
          for (int c = 0; c < 3; ++c) in.At(x, y, c) = std::uint16_t(y * 3 + c + x * 7);
      PS_Database db = Db(in, out, 1);
      PelImage image(5, height, 3);
      Pre(image, false, db);
      for (int y = 0; y < height; ++y)
        ASSERT_EQ(image.At(2, 4, y), float(y * 3 + 2 + 28) / 32768.0f) << height << " " << y;
      // Dividing by 32768 and multiplying back is exact for these values, so the output must equal
      // the input byte for byte, padding included.
      Post(image, image, 0.0f, false, db, false);
      EXPECT_EQ(std::memcmp(in.bytes.data(), out.bytes.data(), in.bytes.size() - 0), 0)
          << height;
      if (reference.empty()) reference = out.bytes;
      else EXPECT_EQ(out.bytes, reference);
    });
  }
}

// Input and output rows of different lengths: every band and strip of Post advances by
// the output's row bytes (and Pre by the input's), at every depth.
template <class T>
void RoundTripWithRowPadding(int depthCode, int inPad, int outPad, int height) {
  // Values run 1..251, inside every depth's range, and each must come back unchanged through Pre
  // and Post.
  HostBuffer<T> in(7, height, 3, inPad), out(7, height, 3, outPad);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 7; ++x)
      for (int c = 0; c < 3; ++c) in.At(x, y, c) = T(((y * 7 + x) * 3 + c) % 251 + 1);
  // in and out have different rowBytes, so Pre must step by the input's row bytes and Post by the
  // output's.
  PS_Database db = Db(in, out, depthCode);
  PelImage image(7, height, 3);
  Pre(image, false, db);
  Post(image, image, 0.0f, false, db, false);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 7; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(out.At(x, y, c), in.At(x, y, c))
            << "depth " << depthCode << " pads " << inPad << "/" << outPad << " row " << y;
  EXPECT_TRUE(out.PaddingIntact());
}

// The pad pairs make output rows longer and shorter than input rows, the last with no output
// padding; 13 rows give one band and 203 give four of 51.
TEST(Transfer, InputAndOutputRowBytesDiffer) {
  const int pads[][2] = {{0, 5}, {9, 1}, {3, 0}};
  for (const auto& pad : pads)
    for (int height : {13, 203}) {
      RoundTripWithRowPadding<std::uint8_t>(0, pad[0], pad[1], height);
      RoundTripWithRowPadding<std::uint16_t>(1, pad[0], pad[1], height);
      RoundTripWithRowPadding<float>(2, pad[0], pad[1], height);
    }
}

TEST(Transfer, BlendAndYuvSteps) {
  // Opacity 1 or more, or NaN: no clamp, no blend.
  for (float opacity : {1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    PelImage image(4, 2, 3), partner(4, 2, 3);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
          image.At(c, x, y) = 1.5f;
          partner.At(c, x, y) = 0.25f;
        }
    HostBuffer<float> in(4, 2, 3, 0), out(4, 2, 3, 0);
    PS_Database db = Db(in, out, 2);
    // With opacity 1 or more, or NaN, the float output still holds the unclamped 1.5 even though
    // the blend is requested.
    Post(image, partner, opacity, false, db, true);
    EXPECT_EQ(out.At(3, 1, 2), 1.5f);
  }
  // Opacity 0.25: clamp(image) * 0.25 + partner * 0.75.
  PelImage image(4, 2, 3), partner(4, 2, 3);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        image.At(c, x, y) = 1.5f;
        partner.At(c, x, y) = 0.5f;
      }
  HostBuffer<float> in(4, 2, 3, 0), out(4, 2, 3, 0);
  PS_Database db = Db(in, out, 2);
  // 1.5 clamps to 1.0, so the output is 1.0 * 0.25 + 0.5 * 0.75 = 0.625.
  Post(image, partner, 0.25f, false, db, true);
  EXPECT_EQ(out.At(1, 1, 1), 1.0f * 0.25f + 0.5f * 0.75f);
  // The partner itself is left holding its weighted share, 0.5 * 0.75 = 0.375.
  EXPECT_EQ(partner.At(1, 1, 1), 0.5f * 0.75f);
  // YUV of a grey (Y = g, U = V = 0) gives g on every channel.
  PelImage yuv(2, 1, 3);
  for (int x = 0; x < 2; ++x) {
    yuv.At(0, x, 0) = 0.5f;
    yuv.At(1, x, 0) = 0.0f;
    yuv.At(2, x, 0) = 0.0f;
  }
  HostBuffer<float> yin(2, 1, 3, 0), yout(2, 1, 3, 0);
  PS_Database ydb = Db(yin, yout, 2);
  // The fourth argument marks the image as YUV; with U = V = 0 every output channel equals Y,
  // within 1e-6.
  Post(yuv, yuv, 0.0f, true, ydb, false);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(yout.At(1, 0, c), 0.5f, 1e-6f);
}

// 240 rows make four bands of 60 and twelve scratch planes; failing the first, second, fifth or
// twelfth must make Pre and Post throw NO_MEMORY_ERROR at every depth and thread count and give
// every block back.
TEST(Transfer, ScratchPlaneFailureRaisesAfterAllBands) {
  peltest::ForThreadCounts({1, 8}, [](int) {
    for (int depthCode : {0, 1, 2}) {
      for (long n : {0L, 1L, 4L, 11L}) {
        // The buffer is 24 pixels wide while the database says 6, so each row has trailing bytes
        // beyond the converted pixels.
        HostBuffer<std::uint8_t> in(6 * 4, 240, 3, 0), out(6 * 4, 240, 3, 0);
        PS_Database db{in.bytes.data(), out.bytes.data(), 3, in.rowBytes, out.rowBytes,
                       6, 240, depthCode};
        PelImage image(6, 240, 3);
        const long live = pel::detail::LiveBlocks();
        pel::detail::FailAllocationAfter(n);
        EXPECT_THROW(Pre(image, false, db), NO_MEMORY_ERROR) << depthCode << " " << n;
        pel::detail::FailAllocationAfter(n);
        EXPECT_THROW(Post(image, image, 0.0f, false, db, false), NO_MEMORY_ERROR);
        // -1 turns the injected failure off before the block count is compared.
        pel::detail::FailAllocationAfter(-1);
        EXPECT_EQ(pel::detail::LiveBlocks(), live);
      }
    }
  });
}

// The band layout, seen through the scratch planes (three per band): 1 band below 200
// rows, 4 from 200, bands of ceil(height / 4) rows. Post obtains every band's planes
// before it writes: whichever plane is missing, the output is left untouched. Pre on
// one thread, its second band's first plane missing, has converted exactly band 0.
TEST(Transfer, BandLayoutAndScratchPlanesBeforeTheFirstWrite) {
  // 200 rows give four bands of 50, 201 give ceil(201 / 4) = 51 and 403 give 101.
  struct Case {
    int height, bands, bandHeight;
  } cases[] = {{9, 1, 9}, {199, 1, 199}, {200, 4, 50}, {201, 4, 51}, {403, 4, 101}};
  // One thread keeps allocations in band order, which the plane-by-plane failures below rely on.
  peltest::ForThreadCounts({1}, [&](int) {
    for (const Case& c : cases)
      for (int depthCode : {0, 1, 2}) {
        // Rows of floats hold a row of any depth; the bytes are only compared.
        HostBuffer<float> in(5, c.height, 3, 2), out(5, c.height, 3, 2);
        PS_Database db = Db(in, out, depthCode);
        PelImage image(5, c.height, 3);
        for (int p = 0; p < 3; ++p)
          for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < 5; ++x) image.At(p, x, y) = 0.25f;
        const long live = pel::detail::LiveBlocks();
        const long before = pel::detail::AllocationAttempts();
        Post(image, image, 0.0f, false, db, false);
        // A successful Post asks for exactly three planes per band.
        EXPECT_EQ(pel::detail::AllocationAttempts() - before, 3 * c.bands) << c.height;
        // Whichever plane fails, Post must throw before writing: the fresh buffer stays all 0xEE.
        for (long n = 0; n < 3 * c.bands; ++n) {
          HostBuffer<float> fresh(5, c.height, 3, 2);
          // A fresh output per attempt, since the successful Post above has already written the
          // first one.
          db.outData = fresh.bytes.data();
          pel::detail::FailAllocationAfter(n);
          EXPECT_THROW(Post(image, image, 0.0f, false, db, false), NO_MEMORY_ERROR);
          pel::detail::FailAllocationAfter(-1);
          EXPECT_TRUE(std::all_of(fresh.bytes.begin(), fresh.bytes.end(),
                                  [](std::uint8_t b) { return b == 0xEE; }))
              << c.height << " depth " << depthCode << " plane " << n;
        }
        EXPECT_EQ(pel::detail::LiveBlocks(), live);
        // With one band there is no second band whose first plane could fail.
        if (c.bands == 1) continue;
        // -1 marks rows Pre has not written, so the converted rows can be told apart after the
        // failure.
        for (int p = 0; p < 3; ++p)
          for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < 5; ++x) image.At(p, x, y) = -1.0f;
        // Three allocations succeed, giving band 0 its planes, and band 1's first plane fails.
        pel::detail::FailAllocationAfter(3);
        EXPECT_THROW(Pre(image, false, db), NO_MEMORY_ERROR);
        pel::detail::FailAllocationAfter(-1);
        // Only band 0 is converted: for 201 rows, rows 0 to 50 differ from -1 and the rest still
        // hold it.
        for (int y = 0; y < c.height; ++y)
          ASSERT_EQ(image.At(2, 4, y) != -1.0f, y < c.bandHeight) << c.height << " depth " << depthCode << " row " << y;
        EXPECT_EQ(pel::detail::LiveBlocks(), live);
      }
  });
}

// ConvertFromPS returns a new image the caller deletes; it copies 8-bit samples unscaled, so pixel
// (8, 12) channel 2 is 8 * 20 + 12 + 6 = 178.
TEST(Transfer, WholeRectangleForms) {
  HostBuffer<std::uint8_t> in(9, 13, 3, 3), out(9, 13, 3, 3);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 9; ++x)
      for (int c = 0; c < 3; ++c) in.At(x, y, c) = std::uint8_t(x * 20 + y + c * 3);
  PS_Database db = Db(in, out, 0);
  PelImage* image = ConvertFromPS(db);
  ASSERT_EQ(image->nPlanes, 3);
  EXPECT_EQ(image->At(2, 8, 12), float(8 * 20 + 12 + 6));  // not scaled
  // Writing it back with ConvertToPS reproduces the input bytes, padding included.
  ConvertToPS(*image, db);
  EXPECT_EQ(in.bytes, out.bytes);
  delete image;

  // PreOld fills the second image as Pre does and, with yuv, its YUV into the first.
  PelImage second(9, 13, 3), first(9, 13, 3), viaPre(9, 13, 3);
  // The third argument asks for the YUV image in first, while second gets the plain conversion.
  PreOld(first, second, true, db);
  Pre(viaPre, false, db);
  for (int c = 0; c < 3; ++c)
    EXPECT_TRUE(peltest::SameBits(second.planes[c], second.steps[0] / 4, viaPre.planes[c],
                                  viaPre.steps[0] / 4, 9, 13));
  const float r = second.At(0, 4, 5), g = second.At(1, 4, 5), b = second.At(2, 4, 5);
  // Plane 0 of the YUV image is the luma 0.299 r + 0.587 g + 0.114 b of the converted pixel.
  EXPECT_NEAR(first.At(0, 4, 5), 0.299f * r + 0.587f * g + 0.114f * b, 1e-6f);
}
