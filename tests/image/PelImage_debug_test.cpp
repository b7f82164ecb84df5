// Debug helpers: the test cross (never outside its rows), the packed copy, the text
// dump's exact layout, and reading a dump back (round trip and refusals).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "image/PelImage.h"
#include "tests/support/pel_test.h"

namespace {

std::uint32_t Bits(float x) {
  std::uint32_t u;
  std::memcpy(&u, &x, 4);
  return u;
}

// A scratch file in the temporary directory, removed at the end.
struct TempFile {
  std::string path;
  explicit TempFile(const char* name)
      : path(std::string(::testing::TempDir()) + "pel_debug_" + std::to_string(::getpid()) + "_" + name) {}
  ~TempFile() { std::remove(path.c_str()); }
  std::string Read() const {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void Put(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
};

// The cross drawn by the plain rule into a w x h grid (1 = drawn), spans clipped to
// the row.
std::vector<int> CrossRef(int W, int H, int t) {
  std::vector<int> g(std::size_t(W) * H, 0);
  if (W <= 0 || H <= 0) return g;
  auto mark = [&](int y, long long from, long long count) {
    for (long long x = std::max(from, 0LL); x < std::min(from + count, (long long)W); ++x) g[std::size_t(y) * W + x] = 1;
  };
  const float c = float(W) / float(H);
  for (int pass = 0; pass < 2; ++pass) {
    float x = 0.0f;
    for (int i = 0; i < H; ++i) {
      mark(pass == 0 ? i : H - 1 - i, (long long)x, t);
      if (float(W) > x + (float(t) + c)) x += c;
    }
  }
  for (int y = 0; y < H; ++y) mark(y, W / 2 + 1, (long long)t - 1);
  return g;
}

TEST(CrossIt, EightByFourExample) {
  PelImage im(8, 4, 2);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) im.At(p, x, y) = 0.0f;
  im.CrossIt_I(2);
  const char* want[4] = {"##..##..", "..####..", "..####..", "##..##.."};
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(im.At(p, x, y), want[y][x] == '#' ? 0.5f : 0.0f) << "plane " << p << " (" << x << ", " << y << ")";
}

// Over sizes and every width t, including t outside 1 .. W - W / 2: the pixels drawn
// are those of the rule within the image, and nothing outside the view (padding floats
// of its rows, the parent's pixels around it) changes.
TEST(CrossIt, DrawsTheRuleAndNeverOutsideItsRows) {
  const int sizes[][2] = {{1, 1}, {8, 4}, {7, 13}, {100, 3}, {3, 100}, {16, 16}, {33, 5}};
  for (auto s : sizes) {
    const int W = s[0], H = s[1];
    const int tMax = W - W / 2;
    for (int t : {-5, 0, 1, 2, tMax, tMax + 1, W, W + 7, 3 * W, std::numeric_limits<int>::max()}) {
      PelImage parent(W + 8, H + 4, 2);
      for (int p = 0; p < 2; ++p)
        for (int y = 0; y < H + 4; ++y)
          for (int x = 0; x < parent.steps[0] / 4; ++x) parent.At(p, x, y) = -1.0f;
      PelImage view = parent.ROI(4, 2, W, H);
      view.CrossIt_I(t);
      const std::vector<int> ref = CrossRef(W, H, t);
      for (int p = 0; p < 2; ++p)
        for (int y = 0; y < H + 4; ++y)
          for (int x = 0; x < parent.steps[0] / 4; ++x) {
            const bool inside = x >= 4 && x < 4 + W && y >= 2 && y < 2 + H;
            const float want = inside && ref[std::size_t(y - 2) * W + (x - 4)] ? 0.5f : -1.0f;
            ASSERT_EQ(parent.At(p, x, y), want)
                << W << " x " << H << " t " << t << " plane " << p << " parent (" << x << ", " << y << ")";
          }
    }
  }
}

TEST(CopyToMatlab, PlanesThenRowsWithoutGaps) {
  PelImage im(3, 2, 2);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) im.At(p, x, y) = float(100 * p + 10 * y + x);
  std::vector<float> out(14, -1.0f);
  im.CopyToMatlab(out.data());
  const std::vector<float> want = {0, 1, 2, 10, 11, 12, 100, 101, 102, 110, 111, 112, -1, -1};
  EXPECT_EQ(out, want);
}

TEST(Write, ExactTextLayout) {
  PelImage im(3, 2, 1);
  const float v[2][3] = {{0.5f, 0.0f, 1.0f}, {0.25f, -0.125f, 3.0f}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) im.At(0, x, y) = v[y][x];
  TempFile f("layout.txt");
  im.Write(f.path.c_str());
  const std::string z29(29, '0'), z30(30, '0');
  const std::string want = "2\n3\n1\n0.5" + z29 + "\n0." + z30 + "\n1." + z30 + "\n0.25" + z29.substr(1) +
                           "\n-0.125" + z29.substr(2) + "\n3." + z30 + "\n";
  EXPECT_EQ(f.Read(), want);
}

// What Write writes, the file constructor reads back: an owner of one plane with the
// same size and bits (finite values of magnitude 1e-22 and up, zeros, infinities, NaN).
TEST(Write, RoundTrip) {
  const int W = 37, H = 23;
  PelImage im(W, H, 2);
  std::vector<float> special = {0.0f, -0.0f, 1.0f, 0.1f, 1.0f / 3.0f, -0.7f, 1e-22f, -3e-20f, 1.17549435e-38f * 1e16f,
                                1e20f, 3.4028235e38f, INFINITY, -INFINITY, NAN, 0.99999994f, 2.5e-7f};
  std::uint32_t u = 0x1E000000u;  // about 6.8e-21
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const std::size_t i = std::size_t(y) * W + x;
      float value;
      if (i < special.size()) {
        value = special[i];
      } else {
        std::memcpy(&value, &u, 4);
        u += 0x00123457u;  // walks the exponents up to about 1e17
      }
      im.At(0, x, y) = value;
      im.At(1, x, y) = 7.0f;
    }
  TempFile f("roundtrip.txt");
  im.Write(f.path.c_str());
  PelImage back(f.path.c_str());
  EXPECT_EQ(back.mode, PelImage::kOwner);
  EXPECT_EQ(back.nPlanes, 1);
  ASSERT_EQ(back.width, W);
  ASSERT_EQ(back.height, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float a = im.At(0, x, y), b = back.At(0, x, y);
      if (std::isnan(a))
        EXPECT_TRUE(std::isnan(b));
      else
        EXPECT_EQ(Bits(b), Bits(a)) << "(" << x << ", " << y << "): " << a << " came back as " << b;
    }
  // A view writes its own region.
  PelImage roi = im.ROI(5, 3, 4, 2);
  roi.Write(f.path.c_str());
  PelImage small(f.path.c_str());
  ASSERT_EQ(small.width, 4);
  ASSERT_EQ(small.height, 2);
  EXPECT_EQ(Bits(small.At(0, 3, 1)), Bits(im.At(0, 8, 4)));
}

// The file cannot be opened or fully written: reported, not ignored.
TEST(Write, UnwritablePathIsReported) {
  PelImage im(3, 2, 1);
  EXPECT_THROW(im.Write("/nonexistent-dir/pel/dump.txt"), std::runtime_error);
  if (std::FILE* full = std::fopen("/dev/full", "w")) {
    std::fclose(full);
    EXPECT_THROW(im.Write("/dev/full"), std::runtime_error);
  }
  PelImage noPlanes;
  noPlanes.width = 3;
  noPlanes.height = 2;
  TempFile f("noplanes.txt");
  EXPECT_THROW(noPlanes.Write(f.path.c_str()), std::runtime_error);
}

// Files that are not a whole dump are refused with the file named in the message.
TEST(ReadBack, MalformedOrTruncatedFilesAreRefused) {
  const std::string px = "0.5\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"height only", "2\n"},
      {"no third line", "2\n3\n"},
      {"third line not 1", "2\n3\n2\n" + px + px + px + px + px + px},
      {"height not a number", "two\n3\n1\n" + px + px + px + px + px + px},
      {"negative width", "2\n-3\n1\n" + px + px + px + px + px + px},
      {"blank before a count", " 2\n3\n1\n" + px + px + px + px + px + px},
      {"count beyond int", "2\n4294967296\n1\n" + px},
      {"no pixels", "0\n3\n1\n"},
      {"a pixel not a float", "2\n3\n1\n" + px + px + "0.5x\n" + px + px + px},
      {"an empty pixel line", "2\n3\n1\n" + px + px + "\n" + px + px + px},
      {"a pixel with a carriage return", "2\n3\n1\n" + px + px + "0.5\r\n" + px + px + px},
      {"a pixel beyond float", "2\n3\n1\n" + px + px + "1e39\n" + px + px + px},
      {"one pixel short", "2\n3\n1\n" + px + px + px + px + px},
      {"last line cut short", "2\n3\n1\n" + px + px + px + px + px + "0.12"},
      {"one line too many", "2\n3\n1\n" + px + px + px + px + px + px + px},
      {"huge header, tiny file", "100000\n100000\n1\n" + px},
  };
  TempFile f("bad.txt");
  for (const auto& c : cases) {
    f.Put(c.text);
    try {
      PelImage im(f.path.c_str());
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(f.path), std::string::npos) << c.what << ": " << e.what();
    } catch (...) {
      ADD_FAILURE() << c.what << ": refused with another exception";
    }
  }
  EXPECT_THROW(PelImage("/nonexistent-dir/pel/dump.txt"), std::runtime_error);
  EXPECT_THROW(PelImage(::testing::TempDir().c_str()), std::runtime_error);  // a directory
  // Short forms that are still one float per line are read: the layout is the lines.
  f.Put("1\n2\n1\n0.5\n-1e-3\n");
  PelImage ok(f.path.c_str());
  EXPECT_EQ(ok.At(0, 0, 0), 0.5f);
  EXPECT_EQ(ok.At(0, 1, 0), -1e-3f);
}

// What is not a regular file is refused before anything is read from it. A FIFO with no
// writer would otherwise block the constructor forever in its open; if it does, the test
// opens the FIFO for writing after a while, which lets the constructor go on, and fails.
TEST(ReadBack, FifoIsRefusedWithoutWaitingForAWriter) {
  const std::string path =
      std::string(::testing::TempDir()) + "pel_debug_" + std::to_string(::getpid()) + "_fifo";
  std::remove(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
  std::atomic<bool> done{false};
  std::string message;
  bool refused = false;
  std::thread reader([&] {
    try {
      PelImage im(path.c_str());
    } catch (const std::runtime_error& e) {
      refused = true;
      message = e.what();
    }
    done = true;
  });
  for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool blocked = !done;
  if (blocked) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  reader.join();
  std::remove(path.c_str());
  EXPECT_FALSE(blocked) << "the constructor waited for a writer";
  EXPECT_TRUE(refused);
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_NE(message.find("not a regular file"), std::string::npos) << message;
}

}  // namespace
