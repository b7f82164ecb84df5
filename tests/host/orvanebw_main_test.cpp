// End-to-end tests of the orvanebw command: the built executable runs in a temporary
// folder on files written here, and its files, output and exit status are checked.
#include <gtest/gtest.h>
#include <dirent.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/image_codecs.h"
#include "host_test_util.h"
#include "support/file_bytes.h"

namespace {

struct RunResult {
  int code = -1;  // exit status; 128 + signal when the command was killed
  std::string out, err;
};

using peltest::ReadBytes;
using peltest::WriteBytes;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class Cli : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = testing::TempDir() + "orvanebw_cli_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir_.c_str());
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the command in the temporary folder; `args` is shell text (paths here need
  // no quoting), `env` variable assignments for it.
  RunResult Run(const std::string& args, const std::string& env = "") const {
    const std::string cmd = "cd '" + dir_ + "' && " + env + " '" PEL_CLI_EXE "' " + args + " >'" +
                            Path("stdout.txt") + "' 2>'" + Path("stderr.txt") + "'";
    const int status = std::system(cmd.c_str());
    RunResult r;
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.code = 128 + WTERMSIG(status);
    r.out = ReadBytes(Path("stdout.txt"));
    r.err = ReadBytes(Path("stderr.txt"));
    // A sanitizer report also exits with 1: never let it pass for a refusal.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << args << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << args << "\n" << r.err;
    return r;
  }

  std::string dir_;
};

// A raster with every sample different from its neighbours; floats stay in 0 to 1.
pelhost::Raster Pattern(int w, int h, int channels, int depth) {
  pelhost::Raster r = peltest::BlankRaster(w, h, channels, depth);
  const size_t samples = size_t(w) * size_t(h) * size_t(channels);
  for (size_t i = 0; i < samples; ++i) {
    const unsigned v = unsigned(i * 2654435761u >> 7);
    if (depth == 8) r.data[i] = std::uint8_t(v);
    if (depth == 16) {
      const std::uint16_t s = std::uint16_t(i % 7 == 0 ? (i % 2 ? 65535 : 0) : v);
      std::memcpy(&r.data[i * 2], &s, 2);
    }
    if (depth == 32) {
      const float f = float(v % 100001) / 100000.0f;
      std::memcpy(&r.data[i * 4], &f, 4);
    }
  }
  return r;
}

void Write(const std::string& path, const pelhost::Raster& r) {
  std::string err;
  const bool ok = r.depth == 32 ? pelhost::WritePfm(path, r, err) : pelhost::WritePng(path, r, err);
  ASSERT_TRUE(ok) << err;
}

pelhost::Raster Read(const std::string& path) {
  pelhost::Raster r;
  pelhost::FileFormat fmt;
  std::string err;
  EXPECT_TRUE(pelhost::ReadImage(path, r, fmt, err)) << err;
  return r;
}

// The sample of pixel (x, y), channel c, with the raster's own byte width.
std::string SampleBytes(const pelhost::Raster& r, int x, int y, int c) {
  const size_t bps = r.BytesPerSample();
  const size_t at = r.RowBytes() * size_t(y) + (size_t(x) * size_t(r.channels) + size_t(c)) * bps;
  return std::string(reinterpret_cast<const char*>(&r.data[at]), bps);
}

const char kCopyRed[] = "--style 2 --grey red --gamma 1";

// A sample as a number: the integer at 8 and 16 bits.
long SampleValue(const pelhost::Raster& r, int x, int y, int c) {
  const std::string b = SampleBytes(r, x, y, c);
  if (r.depth == 8) return std::uint8_t(b[0]);
  std::uint16_t v;
  std::memcpy(&v, b.data(), 2);
  return v;
}

// A 16-bit file sample after its way into the plug-in's range (0..32768, 32768 being
// 1.0) and back, each to the nearest value.
long Through16BitInterface(long v) {
  const long in = std::lround(double(v) * 32768.0 / 65535.0);
  return std::min(65535L, std::lround(double(in) * 65535.0 / 32768.0));
}

// The result of style 2 with the red plane as grey: each colour channel holds the
// input's red sample (grey: the grey sample), alpha is kept; exact at every depth, where
// 16-bit colour samples make the round trip through the plug-in's range.
TEST_F(Cli, CopiesTheRedPlaneExactlyAtEveryDepthAndKeepsAlpha) {
  const struct {
    int channels, depth;
    const char* name;
  } cases[] = {{3, 8, "rgb8.png"},   {4, 8, "rgba8.png"}, {3, 16, "rgb16.png"}, {4, 16, "rgba16.png"},
               {1, 8, "grey8.png"},  {2, 16, "ga16.png"}, {3, 32, "rgb.pfm"},   {1, 32, "grey.pfm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pelhost::Raster in = Pattern(37, 23, c.channels, c.depth);
    Write(Path(c.name), in);
    const RunResult r = Run(std::string(c.name) + " -o out_" + c.name + " " + kCopyRed);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("out_") + c.name), std::string::npos) << r.out;
    const pelhost::Raster out = Read(Path(std::string("out_") + c.name));
    // A grey input stays grey: its three planes stayed equal.
    ASSERT_EQ(out.channels, c.channels);
    ASSERT_EQ(out.depth, c.depth);
    ASSERT_EQ(out.width, in.width);
    ASSERT_EQ(out.height, in.height);
    const bool alpha = c.channels == 2 || c.channels == 4;
    const int colours = c.channels - (alpha ? 1 : 0);
    int bad = 0;
    for (int y = 0; y < in.height; ++y)
      for (int x = 0; x < in.width; ++x) {
        for (int k = 0; k < colours; ++k)
          bad += c.depth == 16 ? SampleValue(out, x, y, k) != Through16BitInterface(SampleValue(in, x, y, 0))
                               : SampleBytes(out, x, y, k) != SampleBytes(in, x, y, 0);
        if (alpha) bad += SampleBytes(out, x, y, c.channels - 1) != SampleBytes(in, x, y, c.channels - 1);
      }
    EXPECT_EQ(bad, 0);
  }
}

// A selection changes only its rectangle, also beyond the 16-bit coordinates, where
// the host hands the plug-in the 32-bit rectangles; at 16 bits the pixels outside it
// keep the file's exact samples.
TEST_F(Cli, SelectionChangesOnlyItsRectangle) {
  const struct {
    int w, h, rx, ry, rw, rh, depth;
  } cases[] = {{40, 30, 5, 7, 12, 9, 8}, {33000, 3, 32760, 1, 100, 2, 8}, {40, 30, 5, 7, 12, 9, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " wide, " + std::to_string(c.depth) + " bits");
    const pelhost::Raster in = Pattern(c.w, c.h, 3, c.depth);
    Write(Path("in.png"), in);
    const std::string rect = std::to_string(c.rx) + "," + std::to_string(c.ry) + "," +
                             std::to_string(c.rw) + "," + std::to_string(c.rh);
    const RunResult r = Run("in.png --rect " + rect + " " + kCopyRed);
    ASSERT_EQ(r.code, 0) << r.err;
    const pelhost::Raster out = Read(Path("in-bw.png"));  // the default name beside the input
    ASSERT_EQ(out.width, c.w);
    ASSERT_EQ(out.height, c.h);
    int insideWrong = 0, outsideChanged = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const bool inside = x >= c.rx && x < c.rx + c.rw && y >= c.ry && y < c.ry + c.rh;
        for (int k = 0; k < 3; ++k) {
          if (inside)
            insideWrong += c.depth == 16 ? SampleValue(out, x, y, k) != Through16BitInterface(SampleValue(in, x, y, 0))
                                         : SampleBytes(out, x, y, k) != SampleBytes(in, x, y, 0);
          else outsideChanged += SampleBytes(out, x, y, k) != SampleBytes(in, x, y, k);
        }
      }
    EXPECT_EQ(insideWrong, 0);
    EXPECT_EQ(outsideChanged, 0);
  }
}

// A photograph-like picture: smooth shading, different in each channel, with soft
// texture and a little grain; the same picture as 8 bits and as 16 bits (v * 257).
pelhost::Raster Photo(int w, int h, int channels, int depth) {
  pelhost::Raster r = peltest::BlankRaster(w, h, channels, depth);
  unsigned grain = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        grain = grain * 1103515245u + 12345u;
        const double shade = 0.5 + 0.35 * std::sin(x / (31.0 + 7 * c) + c) * std::cos(y / (23.0 + 5 * c)) +
                             0.12 * std::sin((x + 2 * y) / 9.0 + c) * std::sin(x / 4.0 - y / 6.0) +
                             0.02 * (double(grain >> 16 & 0xff) / 255.0 - 0.5);
        const long v8 = std::lround(255 * std::clamp(shade, 0.0, 1.0));
        const size_t at = (size_t(y) * size_t(w) + size_t(x)) * size_t(channels) + size_t(c);
        if (depth == 8) r.data[at] = std::uint8_t(v8);
        else {
          const std::uint16_t v16 = std::uint16_t(v8 * 257);
          std::memcpy(&r.data[at * 2], &v16, 2);
        }
      }
  return r;
}

// The plug-in's 16-bit samples run to 32768 for 1.0, a file's to 65535: the same picture
// as an 8-bit and as a 16-bit file gives the same result, within rounding.
TEST_F(Cli, EightAndSixteenBitFilesOfOnePictureGiveTheSameResult) {
  const char* const settings[] = {"", "--style 3 --grey decolorize --radius1 25",
                                  "--style 1 --tint2 1,0.75,0.45", "--style 4 --grey 2 --gamma 1.4 --radius2 40",
                                  "--style 2 --grey red-green-50-50 --curve-comp off"};
  for (int channels : {3, 1}) {
    Write(Path("photo8.png"), Photo(160, 120, channels, 8));
    Write(Path("photo16.png"), Photo(160, 120, channels, 16));
    for (const char* args : settings) {
      SCOPED_TRACE(std::to_string(channels) + " channels, settings '" + args + "'");
      ASSERT_EQ(Run(std::string("photo8.png -o r8.png ") + args).code, 0);
      ASSERT_EQ(Run(std::string("photo16.png -o r16.png ") + args).code, 0);
      const pelhost::Raster r8 = Read(Path("r8.png")), r16 = Read(Path("r16.png"));
      ASSERT_EQ(r16.depth, 16);
      ASSERT_EQ(r8.channels, r16.channels);
      double worst = 0, sum = 0;
      for (int y = 0; y < r8.height; ++y)
        for (int x = 0; x < r8.width; ++x)
          for (int c = 0; c < r8.channels; ++c) {
            const double d = std::fabs(double(SampleValue(r8, x, y, c)) - SampleValue(r16, x, y, c) / 257.0);
            worst = std::max(worst, d);
            sum += d;
          }
      EXPECT_LE(worst, 1.5) << "mean difference " << sum / (double(r8.width) * r8.height * r8.channels);
    }
  }
}

// Key -> value text of the lines --print-params writes.
std::map<std::string, std::string> RecordedParams(const std::string& out) {
  std::map<std::string, std::string> m;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (line.size() > 27 && line[4] == ' ' && line[5] == ' ') m[line.substr(0, 4)] = line.substr(27);
  return m;
}

TEST_F(Cli, OptionsReachThePlugInThroughTheDescriptor) {
  Write(Path("in.png"), Pattern(16, 12, 3, 8));
  const RunResult given = Run(
      "in.png --dialog --print-params --style 3 --gray decolorize --curve-comp off --gamma 1.5 "
      "--radius1 20 --amount1=50 --radius2 4 --amount2 30 --tint1 0.1,0.2,0.3 --tint2 0.4,0.5,0.625");
  ASSERT_EQ(given.code, 0) << given.err;
  const std::map<std::string, std::string> expected = {
      {"OPER", "3"},   {"BWFI", "7 (decolorize)"}, {"GAMC", "off"}, {"GAMF", "1.5"}, {"ALRA", "20"},
      {"ALIN", "50"},  {"BORA", "4"},   {"BOIN", "30"},  {"T01R", "0.1"}, {"T01G", "0.2"},
      {"T01B", "0.3"}, {"T02R", "0.4"}, {"T02G", "0.5"}, {"T02B", "0.625"}};
  EXPECT_EQ(RecordedParams(given.out), expected) << given.out;

  // Options not given are left out of the descriptor: the block's defaults stand.
  const RunResult some = Run("in.png --print-params --grey 5 --tint2 0,0.5,1");
  ASSERT_EQ(some.code, 0) << some.err;
  const std::map<std::string, std::string> defaults = {
      {"OPER", "1"},  {"BWFI", "5 (green)"}, {"GAMC", "on"}, {"GAMF", "1"},
      {"ALRA", "10"}, {"ALIN", "75"},        {"BORA", "0"},  {"BOIN", "75"},
      {"T01R", "0.6666666667"}, {"T01G", "0.6666666667"}, {"T01B", "0.6666666667"},
      {"T02R", "0"},  {"T02G", "0.5"},       {"T02B", "1"}};
  EXPECT_EQ(RecordedParams(some.out), defaults) << some.out;
}

TEST_F(Cli, RunsOnTheSampleWithoutAnImage) {
  const RunResult r = Run("");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("sample.png"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sample-bw.png"), std::string::npos) << r.out;
  const pelhost::Raster in = Read(Path("sample.png"));
  const pelhost::Raster out = Read(Path("sample-bw.png"));
  EXPECT_EQ(in.channels, 3);
  EXPECT_EQ(out.width, in.width);
  EXPECT_EQ(out.height, in.height);
  EXPECT_NE(out.data, in.data);
}

TEST_F(Cli, BadFilesFailWithAMessage) {
  const pelhost::Raster in = Pattern(32, 32, 3, 8);
  Write(Path("good.png"), in);
  const std::string png = ReadBytes(Path("good.png"));
  std::string huge = png;  // IHDR width, big-endian at offset 16
  huge[16] = '\x7f';
  // A well-formed header claiming 16000 x 16000 pixels over the 32 x 32 file's data.
  std::string lying = png;
  for (int at : {16, 20}) {
    lying[size_t(at)] = 0;
    lying[size_t(at) + 1] = 0;
    lying[size_t(at) + 2] = char(16000 >> 8);
    lying[size_t(at) + 3] = char(16000 & 255);
  }
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(lying.data() + 12), 17);
  for (int k = 0; k < 4; ++k) lying[size_t(29 + k)] = char(crc >> (24 - 8 * k));
  // A valid header wider than the reader accepts: too large, not damaged.
  std::string wide = png;
  const char width70000[4] = {0, 1, 0x11, 0x70};
  wide.replace(16, 4, width70000, 4);
  const uLong wideCrc = crc32(0, reinterpret_cast<const Bytef*>(wide.data() + 12), 17);
  for (int k = 0; k < 4; ++k) wide[size_t(29 + k)] = char(wideCrc >> (24 - 8 * k));
  const struct {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"truncated.png", png.substr(0, png.size() / 2), "damaged PNG"},
      {"huge.png", huge, "damaged PNG"},
      {"lying.png", lying, "too short for its 16000 x 16000 pixels"},
      {"wide.png", wide, "too large (70000 x 32)"},
      {"truncated.pfm", "PF\n4 4\n-1.0\n" + std::string(10, '\0'), "shorter than its header"},
      {"lying.pfm", "PF\n10000 10000\n-1.0\n" + std::string(64, '\0'), "shorter than its header"},
      {"absurd.pfm", "Pf\n2000000000 2000000000\n-1.0\n", "too large"},
      {"empty.png", "", "not a valid PNG"},
      {"notes.txt", "not an image", "unsupported file format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path(c.name), c.bytes);
    const RunResult r = Run(c.name);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(Path(std::string(c.name).insert(std::string(c.name).find('.'), "-bw"))));
  }
  const RunResult unwritable = Run("good.png -o no-such-folder/out.png");
  EXPECT_EQ(unwritable.code, 1);
  EXPECT_NE(unwritable.err.find("cannot write no-such-folder/out.png"), std::string::npos) << unwritable.err;
  ASSERT_EQ(mkdir(Path("folder.png").c_str(), 0755), 0);
  const RunResult directory = Run("folder.png");
  EXPECT_EQ(directory.code, 1);
  EXPECT_NE(directory.err.find("folder.png is a directory"), std::string::npos) << directory.err;
  const RunResult missing = Run("nothing-here.png");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("cannot open nothing-here.png"), std::string::npos) << missing.err;
}

TEST_F(Cli, BadOptionValuesExitWithUsageStatus) {
  Write(Path("in.png"), Pattern(40, 30, 3, 8));
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"--style 5", "--style 5: out of range (1-4)"},
      {"--style 0", "out of range"},
      {"--style two", "not a whole number"},
      {"--grey purple", "not a number or a known name"},
      {"--grey 8", "out of range"},
      {"--gamma abc", "not a number"},
      {"--gamma nan", "not a number"},
      {"--gamma 0", "out of range (0.1-10)"},
      {"--gamma 1e-320", "--gamma 1e-320: out of range (0.1-10)"},
      {"--gamma 1e999", "out of range"},
      {"--rect 0,0,4294967296,5", "4294967296 overflows"},
      {"--rect 0,0,99999999999999999999,5", "overflows"},
      {"--rect 1073741825,0,1,1", "overflows"},
      {"-o out.pfm", "-o out.pfm: the result is written as PNG"},
      {"-o out.jpg", "with the .png extension"},
      {"-o out", "with the .png extension"},
      {"--radius1 0.5", "out of range (0 (off) or 1-500)"},
      {"--amount2 -1", "out of range"},
      {"--curve-comp maybe", "expected on or off"},
      {"--tint1 1,1", "expected three numbers"},
      {"--tint2 0.1,0.2,x", "'x' is not a number"},
      {"--tint2 0.1,0.2,1.5", "out of range"},
      {"--rect 1,2,3", "--rect 1,2,3: expected x,y,width,height"},
      {"--rect 1,2,-3,4", "expected x,y,width,height"},
      {"--rect 0,0,0,5", "empty"},
      {"--rect 30,0,20,5", "outside the 40 x 30 image"},
      {"--gamma", "--gamma needs a value"},
      {"--bogus 1", "unknown option --bogus"},
      {"--dialog=yes", "takes no value"},
      {"other.png", "more than one image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = Run(std::string("in.png ") + c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(Path("in-bw.png")));
  }
}

TEST_F(Cli, MissingOrBrokenModuleFails) {
  Write(Path("in.png"), Pattern(8, 8, 3, 8));
  const RunResult missing = Run("in.png --plugin ./none.so");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("plug-in module not found: ./none.so"), std::string::npos) << missing.err;
  WriteBytes(Path("fake.so"), "not a module");
  const RunResult broken = Run("in.png --plugin ./fake.so");
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.err.find("cannot load plug-in"), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("not a plug-in module"), std::string::npos) << broken.err;
  const RunResult bare = Run("in.png --plugin fake.so");  // a bare name is in this folder
  EXPECT_EQ(bare.code, 1);
  EXPECT_NE(bare.err.find("cannot load plug-in ./fake.so: not a plug-in module"), std::string::npos)
      << bare.err;
  const RunResult relative = Run("in.png --plugin none.so");
  EXPECT_EQ(relative.code, 1);
  EXPECT_NE(relative.err.find("a relative path is taken from the current folder"), std::string::npos)
      << relative.err;
  const RunResult folder = Run("in.png --plugin .");
  EXPECT_EQ(folder.code, 1);
  EXPECT_NE(folder.err.find("not a plug-in module (not a file)"), std::string::npos) << folder.err;
  EXPECT_FALSE(Exists(Path("in-bw.png")));
  // The real module under a bare name in the current folder loads and runs.
  WriteBytes(Path("copy.so"), ReadBytes(PEL_PLUGIN_MODULE));
  const RunResult copied = Run("in.png --plugin copy.so");
  EXPECT_EQ(copied.code, 0) << copied.err;
  EXPECT_TRUE(Exists(Path("in-bw.png")));
}

TEST_F(Cli, PlugInStatusIsReportedInWords) {
  Write(Path("in.png"), Pattern(8, 8, 3, 8));
  const struct {
    const char* status;
    const char* says;
  } cases[] = {{"-108", "-108 (out of memory)"},
               {"-30900", "-30900 (a required host suite is missing)"},
               {"-1", "-1 (an exception reached the plug-in's entry point)"},
               {"-1700", "-1700 (a scripting value of the wrong type)"},
               {"-30101", "-30101 (bad mode"},
               {"-4242", "status -4242 at the start selector"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const RunResult r =
        Run(std::string("in.png --plugin '" PEL_FAKE_PLUGIN "'"), std::string("PEL_FAKE_STATUS=") + c.status);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(Path("in-bw.png")));
  }
}

// The step of the editor's sequence that failed is named: the selector that reported
// the status, or the host's delivery of the area the plug-in asked for.
TEST_F(Cli, TheFailingStepIsNamed) {
  Write(Path("in.png"), Pattern(8, 8, 3, 8));
  const std::string status = "the plug-in reported status -108 (out of memory) at the ";
  const struct {
    const char* env;
    std::string says;
  } cases[] = {
      {"PEL_FAKE_SELECTOR=1", status + "parameters selector; nothing was written"},
      {"PEL_FAKE_SELECTOR=2", status + "prepare selector; nothing was written"},
      {"PEL_FAKE_SELECTOR=4 PEL_FAKE_AREA=inside", status + "continue selector; nothing was written"},
      {"PEL_FAKE_SELECTOR=5 PEL_FAKE_AREA=inside", status + "finish selector; nothing was written"},
      {"PEL_FAKE_SELECTOR=5 PEL_FAKE_AREA=outside",
       "the host could not deliver the area the plug-in asked for (-50 (the host could not honour a request))"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    const RunResult r = Run(std::string("in.png --dialog --plugin '" PEL_FAKE_PLUGIN "'"),
                            std::string("PEL_FAKE_STATUS=-108 ") + c.env);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "orvanebw: " + c.says + "\n");
    EXPECT_FALSE(Exists(Path("in-bw.png")));
  }
}

TEST_F(Cli, HelpListsEveryOptionWithRangeAndDefault) {
  const RunResult r = Run("--help");
  ASSERT_EQ(r.code, 0);
  for (const char* opt : {"--style", "--grey", "--curve-comp", "--gamma", "--radius1", "--amount1",
                          "--radius2", "--amount2", "--tint1", "--tint2", "--rect", "--output",
                          "--plugin", "--dialog", "--print-params", "--timings", "--help"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
  EXPECT_NE(r.out.find("range 1-4; default 1."), std::string::npos);
}

TEST_F(Cli, TimingsGoToStandardError) {
  Write(Path("in.png"), Pattern(8, 8, 3, 8));
  const RunResult r = Run("in.png --timings");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("start selector"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("timings"), std::string::npos);
}

// Names in the folder other than the run's own stdout and stderr captures.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != ".." && n != "stdout.txt" && n != "stderr.txt") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A write that fails part way (here at a file-size limit of 8 KiB, whether or not the
// shell ignores the signal that the limit raises) says why, leaves the file of that
// name as it was, and leaves nothing else behind; also when that file is the input.
TEST_F(Cli, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
  const pelhost::Raster in = Pattern(96, 64, 3, 16);  // far beyond 8 KiB as PNG
  Write(Path("in.png"), in);
  WriteBytes(Path("out.png"), "the user's old file");
  WriteBytes(Path("out.pfm"), "another old file");
  Write(Path("in.pfm"), Pattern(96, 64, 3, 32));
  const std::string before = ReadBytes(Path("in.png"));
  for (const char* limit : {"ulimit -f 16; trap '' XFSZ;", "ulimit -f 16;"})
    for (const char* args : {"in.png -o out.png", "in.png -o in.png", "in.pfm -o out.pfm"}) {
      SCOPED_TRACE(std::string(limit) + " " + args);
      const RunResult r = Run(std::string(args) + " " + kCopyRed, limit);
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find("cannot write " + std::string(args).substr(10) + ": File too large"),
                std::string::npos) << r.err;
    }
  EXPECT_EQ(ReadBytes(Path("out.png")), "the user's old file");
  EXPECT_EQ(ReadBytes(Path("out.pfm")), "another old file");
  EXPECT_EQ(ReadBytes(Path("in.png")), before);
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"in.pfm", "in.png", "out.pfm", "out.png"}));

  // Without the limit the input named as output is replaced by the whole result.
  ASSERT_EQ(Run(std::string("in.png -o out.png ") + kCopyRed).code, 0);
  const RunResult self = Run(std::string("in.png -o in.png ") + kCopyRed);
  ASSERT_EQ(self.code, 0) << self.err;
  EXPECT_EQ(ReadBytes(Path("in.png")), ReadBytes(Path("out.png")));
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"in.pfm", "in.png", "out.pfm", "out.png"}));
}

// A destination that cannot be written is refused before the plug-in is called.
TEST_F(Cli, BadDestinationFailsBeforeTheFilterRuns) {
  Write(Path("in.png"), Pattern(8, 8, 3, 8));
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("out.png").c_str(), 0755), 0);
  WriteBytes(Path("file"), "x");
  const struct {
    const char* args;
    const char* says;
  } cases[] = {{"in.png -o missing/out.png", "the folder missing does not exist"},
               {"in.png -o out.png", "out.png: it is a directory"},
               {"in.png -o file/out.png", "file is not a folder"},
               {"-o missing/sample-bw.png", "the folder missing does not exist"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = Run(std::string(c.args) + " --timings");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("selector"), std::string::npos) << r.err;  // the plug-in never ran
  }
  EXPECT_FALSE(Exists(Path("sample.png")));
}

// Running on the sample never replaces a sample.png that is there already.
TEST_F(Cli, TheSampleNeverReplacesAnExistingFile) {
  WriteBytes(Path("sample.png"), "the user's own sample.png");
  ASSERT_EQ(mkdir(Path("elsewhere").c_str(), 0755), 0);
  for (const char* args : {"", "-o elsewhere/result.png"}) {
    SCOPED_TRACE(args);
    const RunResult r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("sample.png exists and was left as it is"), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(Path("sample.png")), "the user's own sample.png");
  }
  EXPECT_TRUE(Exists(Path("sample-bw.png")));
  EXPECT_TRUE(Exists(Path("elsewhere/result.png")));
}

// A FIFO without a writer fails at once instead of hanging; a pipe through /dev/stdin
// is read once and gives the same result as the file.
TEST_F(Cli, PipesAreReadOnceAndNeverHang) {
  Write(Path("in.png"), Pattern(30, 20, 3, 8));
  ASSERT_EQ(mkfifo(Path("fifo.png").c_str(), 0644), 0);
  const RunResult fifo = Run("fifo.png -o never.png", "timeout 60");
  EXPECT_EQ(fifo.code, 1) << fifo.err;
  EXPECT_NE(fifo.err.find("fifo.png: nothing to read"), std::string::npos) << fifo.err;
  // A writer that opens the FIFO just after the command starts is read.
  const RunResult late = Run("fifo.png -o late.png", "{ (sleep 0.3; cat in.png > fifo.png) & } ; timeout 60");
  EXPECT_EQ(late.code, 0) << late.err;
  EXPECT_TRUE(Exists(Path("late.png")));
  const RunResult piped = Run(std::string("/dev/stdin -o piped.png ") + kCopyRed, "cat in.png |");
  ASSERT_EQ(piped.code, 0) << piped.err;
  ASSERT_EQ(Run(std::string("in.png -o file.png ") + kCopyRed).code, 0);
  EXPECT_EQ(ReadBytes(Path("piped.png")), ReadBytes(Path("file.png")));
  WriteBytes(Path("pfm.txt"), "");
  const RunResult pipedPfm = Run("/dev/stdin -o piped.pfm", "printf 'Pf\\n1 1\\n-1\\n\\0\\0\\0\\0' |");
  EXPECT_EQ(pipedPfm.code, 0) << pipedPfm.err;
}

// A PFM header's fields are separated by any whitespace, its lines end in LF or CR LF;
// the pixels start right after the scale's line end, also when their first byte is an
// LF or CR (as here: the first sample stored has the bytes 0A 0D 00 3F).
TEST_F(Cli, PfmHeadersWithEitherLineEndAreReadExactly) {
  pelhost::Raster in = Pattern(5, 4, 3, 32);
  const std::uint32_t bits = 0x3F000D0Au;  // little-endian bytes 0A 0D 00 3F
  std::memcpy(&in.data[in.RowBytes() * 3], &bits, 4);  // the bottom row is stored first
  std::string pixels;
  for (int y = in.height - 1; y >= 0; --y)
    pixels.append(reinterpret_cast<const char*>(&in.data[in.RowBytes() * size_t(y)]), in.RowBytes());
  const char* const headers[] = {"PF\n5 4\n-1.0\n", "PF\r\n5 4\r\n-1.0\r\n", "PF\r\n5\t4\r\n\r\n  -1\r\n",
                                 "PF 5 4 -1.0\n", "PF\r5 4\r-1\r"};
  for (const char* header : headers) {
    SCOPED_TRACE(testing::PrintToString(std::string(header)));
    WriteBytes(Path("in.pfm"), header + pixels);
    const RunResult r = Run(std::string("in.pfm -o out.pfm ") + kCopyRed);
    ASSERT_EQ(r.code, 0) << r.err;
    const pelhost::Raster out = Read(Path("out.pfm"));
    ASSERT_EQ(out.width, 5);
    ASSERT_EQ(out.height, 4);
    int bad = 0;
    for (int y = 0; y < in.height; ++y)
      for (int x = 0; x < in.width; ++x)
        for (int k = 0; k < 3; ++k) bad += SampleBytes(out, x, y, k) != SampleBytes(in, x, y, 0);
    EXPECT_EQ(bad, 0);
  }
}

// A PNG file written by libpng from `rows` as the file stores them (samples below 8
// bits packed), with a palette and a transparency chunk when given.
std::string LibpngFile(int w, int h, int colourType, int bitDepth, bool interlaced,
                       std::vector<std::vector<png_byte>> rows, const std::vector<png_color>& palette,
                       const std::vector<png_byte>& paletteAlpha, const png_color_16* transparent) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string file;
  png_set_write_fn(png, &file, [](png_structp p, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
  }, nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), bitDepth, colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  if (!paletteAlpha.empty() || transparent)
    png_set_tRNS(png, info, paletteAlpha.empty() ? nullptr : paletteAlpha.data(), int(paletteAlpha.size()),
                 transparent);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

// Layouts beyond 8- and 16-bit grey, grey+alpha, RGB and RGBA are read as such: a
// palette becomes RGB, or RGBA with a transparency chunk; grey of 1, 2 and 4 bits
// becomes 8-bit grey; a transparency chunk of grey or RGB becomes alpha; interlaced
// input is written without interlacing. The filter copies the red plane here, so the
// result shows what it was given.
TEST_F(Cli, OtherPngLayoutsAreReadAsEightBitGreyRgbOrWithAlpha) {
  const int w = 13, h = 11;
  std::vector<png_color> palette;
  for (int i = 0; i < 16; ++i) palette.push_back({png_byte(i * 16 + 5), png_byte(255 - i * 9), png_byte(i * 3)});
  std::vector<png_byte> paletteAlpha;
  for (int i = 0; i < 8; ++i) paletteAlpha.push_back(png_byte(i * 31));  // the other 8 are opaque
  png_color_16 greySeven{}, colour{};
  greySeven.gray = 7;
  colour.red = 40;
  colour.green = 20;
  colour.blue = 9;
  const struct {
    const char* name;
    int colourType, bitDepth;
    bool interlaced, transparency;
    int channels;  // of the result
  } cases[] = {{"palette", PNG_COLOR_TYPE_PALETTE, 4, false, false, 3},
               {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, true, 4},
               {"interlaced palette", PNG_COLOR_TYPE_PALETTE, 4, true, false, 3},
               {"1-bit grey", PNG_COLOR_TYPE_GRAY, 1, false, false, 1},
               {"2-bit grey", PNG_COLOR_TYPE_GRAY, 2, false, false, 1},
               {"4-bit grey, interlaced", PNG_COLOR_TYPE_GRAY, 4, true, false, 1},
               {"grey with transparency", PNG_COLOR_TYPE_GRAY, 8, false, true, 2},
               {"RGB with transparency", PNG_COLOR_TYPE_RGB, 8, false, true, 4},
               {"interlaced RGB", PNG_COLOR_TYPE_RGB, 8, true, false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool indexed = c.colourType == PNG_COLOR_TYPE_PALETTE, grey = c.colourType == PNG_COLOR_TYPE_GRAY;
    const int levels = 1 << c.bitDepth;
    auto rows = std::vector<std::vector<png_byte>>(size_t(h));
    std::vector<int> red(size_t(w * h)), alpha(size_t(w * h), 255);  // expected
    for (int y = 0; y < h; ++y) {
      rows[size_t(y)].assign(size_t(w * (grey || indexed ? 1 : 3)), 0);
      for (int x = 0; x < w; ++x) {
        const int at = y * w + x;
        if (indexed || grey) {
          const int v = indexed ? (x + 3 * y) % 16 : (x * 7 + y * 3) % levels;
          if (c.bitDepth < 8) {
            const int perByte = 8 / c.bitDepth, shift = 8 - c.bitDepth * (x % perByte + 1);
            rows[size_t(y)][size_t(x / perByte)] |= png_byte(v << shift);
          } else {
            rows[size_t(y)][size_t(x)] = png_byte(v);
          }
          red[size_t(at)] = indexed ? palette[size_t(v)].red : v * 255 / (levels - 1);
          if (c.transparency) alpha[size_t(at)] = indexed ? (v < 8 ? v * 31 : 255) : v == 7 ? 0 : 255;
        } else {
          const int r = (x % 4) * 20, g = (y % 3) * 10, b = 9;
          rows[size_t(y)][size_t(x * 3)] = png_byte(r);
          rows[size_t(y)][size_t(x * 3 + 1)] = png_byte(g);
          rows[size_t(y)][size_t(x * 3 + 2)] = png_byte(b);
          red[size_t(at)] = r;
          if (c.transparency) alpha[size_t(at)] = r == 40 && g == 20 ? 0 : 255;
        }
      }
    }
    const std::vector<png_color> noPalette;
    const std::vector<png_byte> noAlpha;
    WriteBytes(Path("in.png"),
               LibpngFile(w, h, c.colourType, c.bitDepth, c.interlaced, rows, indexed ? palette : noPalette,
                          indexed && c.transparency ? paletteAlpha : noAlpha,
                          !indexed && c.transparency ? (grey ? &greySeven : &colour) : nullptr));
    const RunResult r = Run(std::string("in.png -o out.png ") + kCopyRed);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string file = ReadBytes(Path("out.png"));
    ASSERT_GT(file.size(), 29u);
    EXPECT_EQ(file[28], 0) << "interlace method";
    const pelhost::Raster out = Read(Path("out.png"));
    ASSERT_EQ(out.channels, c.channels);
    ASSERT_EQ(out.depth, 8);
    const bool hasAlpha = c.channels == 2 || c.channels == 4;
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        for (int k = 0; k < c.channels - (hasAlpha ? 1 : 0); ++k) bad += SampleValue(out, x, y, k) != red[size_t(y * w + x)];
        if (hasAlpha) bad += SampleValue(out, x, y, c.channels - 1) != alpha[size_t(y * w + x)];
      }
    EXPECT_EQ(bad, 0);
  }
}

// -o through a symbolic link writes the link's target, replaced in one step in its own
// folder; the link stays. A hard link is split: the name written gets the new file, the
// other names keep the old one.
TEST_F(Cli, OutputThroughALinkWritesItsTargetAndSplitsAHardLink) {
  Write(Path("in.png"), Pattern(9, 7, 3, 8));
  ASSERT_EQ(Run(std::string("in.png -o reference.png ") + kCopyRed).code, 0);
  const std::string result = ReadBytes(Path("reference.png"));
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  const struct {
    const char* link;
    std::string to;       // what the link holds
    const char* target;   // the file it leads to, from the test's folder
  } cases[] = {{"relative.png", "sub/t.png", "sub/t.png"},
               {"absolute.png", Path("sub/t.png"), "sub/t.png"},
               {"chain.png", "relative.png", "sub/t.png"},
               {"sub/up.png", "../top.png", "top.png"},
               {"to-nothing.png", "sub/new.png", "sub/new.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    if (std::string(c.target) != "sub/new.png") WriteBytes(Path(c.target), "the old file");
    ASSERT_EQ(symlink(c.to.c_str(), Path(c.link).c_str()), 0);
    const RunResult r = Run(std::string("in.png -o ") + c.link + " " + kCopyRed);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path(c.target)), result);
    struct stat st;
    ASSERT_EQ(lstat(Path(c.link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  // Nothing else was left in either folder.
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"absolute.png", "chain.png", "in.png", "reference.png",
                                                     "relative.png", "sub", "to-nothing.png", "top.png"}));
  EXPECT_EQ(Listing(Path("sub")), (std::vector<std::string>{"new.png", "t.png", "up.png"}));

  ASSERT_EQ(symlink("loop.png", Path("loop.png").c_str()), 0);
  const RunResult loop = Run(std::string("in.png -o loop.png ") + kCopyRed);
  EXPECT_EQ(loop.code, 1);
  EXPECT_NE(loop.err.find("cannot write loop.png: Too many levels of symbolic links"), std::string::npos)
      << loop.err;

  WriteBytes(Path("hard.png"), "the old file");
  ASSERT_EQ(link(Path("hard.png").c_str(), Path("other-name.png").c_str()), 0);
  ASSERT_EQ(Run(std::string("in.png -o hard.png ") + kCopyRed).code, 0);
  EXPECT_EQ(ReadBytes(Path("hard.png")), result);
  EXPECT_EQ(ReadBytes(Path("other-name.png")), "the old file");
}

// The default name lies beside the input; an input that is no regular file (a pipe, a
// FIFO, a device, also through a link) has no such place: without -o it is refused
// before it is read, and nothing is written anywhere.
TEST_F(Cli, AnInputThatIsNoRegularFileNeedsAnOutputName) {
  Write(Path("in.png"), Pattern(8, 8, 3, 8));
  ASSERT_EQ(mkfifo(Path("fifo.png").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/stdin", Path("stdin.png").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", Path("zero.png").c_str()), 0);
  const struct {
    const char* input;
    const char* env;
  } cases[] = {{"fifo.png", "timeout 60"}, {"stdin.png", "cat in.png |"}, {"zero.png", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const RunResult r = Run(c.input, c.env);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(std::string(c.input) +
                         " is not a regular file (a pipe, FIFO or device): name the result with -o PATH"),
              std::string::npos) << r.err;
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"fifo.png", "in.png", "stdin.png", "zero.png"}));
  }
  const RunResult named = Run("stdin.png -o out.png", "cat in.png |");
  EXPECT_EQ(named.code, 0) << named.err;
  EXPECT_TRUE(Exists(Path("out.png")));
}

// Colour profile, resolution and text of a PNG reach the result; a grey image's
// profile is dropped when the result is toned colour.
TEST_F(Cli, PngMetadataIsCarriedThrough) {
  const std::vector<pelhost::PngChunk> chunks = {
      {"iCCP", std::string("icc\0\0\x78\x9c\x03\x00\x00\x00\x00\x01", 13)},
      {"gAMA", std::string("\x00\x00\xb1\x8f", 4)},
      {"pHYs", std::string("\x00\x00\x0b\x13\x00\x00\x0b\x13\x01", 9)},
      {"tEXt", std::string("Title\0dunes", 11)}};
  pelhost::Raster rgb = Pattern(12, 10, 3, 8), grey = Pattern(12, 10, 1, 8);
  rgb.pngChunks = grey.pngChunks = chunks;
  Write(Path("rgb.png"), rgb);
  Write(Path("grey.png"), grey);
  ASSERT_EQ(Run("rgb.png").code, 0);
  ASSERT_EQ(Run("grey.png --style 1 --tint2 1,0.5,0.2").code, 0);
  auto types = [](const pelhost::Raster& r) {
    std::vector<std::string> t;
    for (const auto& c : r.pngChunks) t.push_back(c.type + ":" + std::to_string(c.data.size()));
    return t;
  };
  EXPECT_EQ(types(Read(Path("rgb-bw.png"))), types(rgb));
  const pelhost::Raster toned = Read(Path("grey-bw.png"));
  EXPECT_EQ(toned.channels, 3);
  EXPECT_EQ(types(toned), (std::vector<std::string>{"gAMA:4", "pHYs:9", "tEXt:11"}));
}

// A PNG chunk: length, type, data and CRC (a wrong CRC when `damaged`).
std::string Chunk(const std::string& type, const std::string& data, bool damaged = false) {
  std::string c;
  for (int k = 0; k < 4; ++k) c += char(data.size() >> (24 - 8 * k));
  c += type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), uInt(c.size() - 4));
  if (damaged) crc ^= 1;
  for (int k = 0; k < 4; ++k) c += char(crc >> (24 - 8 * k));
  return c;
}

// A PNG file with chunks inserted after its header and after its pixels.
std::string WithChunks(const std::string& png, const std::string& before, const std::string& after) {
  const size_t afterHeader = 8 + 25, end = png.size() - 12;  // IHDR is first, IEND last
  return png.substr(0, afterHeader) + before + png.substr(afterHeader, end - afterHeader) + after +
         png.substr(end);
}

// The chunks the command carries are those the README lists, text after the pixels
// too; a critical chunk it does not know refuses the file; an animation gives its
// default image as a still; an ancillary chunk with a bad CRC is dropped, with a
// warning. The pixels are those of the same file without the extra chunks.
TEST_F(Cli, PngChunksFollowThePngRules) {
  Write(Path("plain.png"), Pattern(12, 10, 3, 8));
  const std::string png = ReadBytes(Path("plain.png"));
  ASSERT_EQ(Run("plain.png -o plain-out.png").code, 0);
  const pelhost::Raster plain = Read(Path("plain-out.png"));
  const std::string title("Title\0dunes", 11), note("Note\0after the pixels", 21);
  const std::string ztxt = std::string("Z\0\0", 3) + "\x78\x9c\x03\x00\x00\x00\x00\x01";
  const std::string itxt("Author\0\0\0\0\0me", 13), gama("\x00\x00\xb1\x8f", 4);
  const std::string frame(26, '\1');
  const struct {
    const char* name;
    std::string before, after;
    int code;
    std::vector<std::string> says;
    std::vector<pelhost::PngChunk> carried;
  } cases[] = {
      {"text after the pixels", Chunk("tEXt", title),
       Chunk("tEXt", note) + Chunk("zTXt", ztxt) + Chunk("iTXt", itxt), 0, {},
       {{"tEXt", title}, {"tEXt", note}, {"zTXt", ztxt}, {"iTXt", itxt}}},
      {"unknown critical chunk", Chunk("ABCD", "xyz") + Chunk("tEXt", title), "", 1,
       {"unsupported PNG: unknown critical chunk ABCD"}, {}},
      {"unknown critical chunk after the pixels", "", Chunk("QRST", ""), 1,
       {"unsupported PNG: unknown critical chunk QRST"}, {}},
      {"animation", Chunk("acTL", std::string("\0\0\0\2\0\0\0\0", 8)) + Chunk("fcTL", frame),
       Chunk("fcTL", frame) + Chunk("fdAT", std::string("\0\0\0\2", 4) + "frame"), 0, {}, {}},
      {"bad CRCs", Chunk("tEXt", title, true) + Chunk("gAMA", gama), Chunk("iTXt", itxt, true), 0,
       {"the tEXt chunk is damaged (its CRC does not match) and was dropped", "the iTXt chunk is damaged"},
       {{"gAMA", gama}}},
      {"unknown ancillary chunk", Chunk("prVt", "mine"), "", 0, {}, {}},
      {"text too large to carry", Chunk("tEXt", "Big" + std::string(8000000, 'x')) + Chunk("gAMA", gama), "",
       0, {"the tEXt chunk of 8000003 bytes is larger than 8000000 and was dropped"}, {{"gAMA", gama}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("in.png"), WithChunks(png, c.before, c.after));
    std::remove(Path("in-bw.png").c_str());
    const RunResult r = Run("in.png");
    ASSERT_EQ(r.code, c.code) << r.err;
    for (const std::string& says : c.says) EXPECT_NE(r.err.find("in.png: " + says), std::string::npos) << r.err;
    if (c.code != 0) {
      EXPECT_FALSE(Exists(Path("in-bw.png")));
      continue;
    }
    const pelhost::Raster out = Read(Path("in-bw.png"));
    EXPECT_EQ(out.data, plain.data);
    ASSERT_EQ(out.pngChunks.size(), c.carried.size());
    for (size_t i = 0; i < c.carried.size(); ++i) {
      EXPECT_EQ(out.pngChunks[i].type, c.carried[i].type) << i;
      EXPECT_EQ(out.pngChunks[i].data, c.carried[i].data) << i;
    }
    // Nothing but the header, the carried chunks, the pixels and the end in the file.
    std::vector<std::string> types;
    const std::string bytes = ReadBytes(Path("in-bw.png"));
    for (size_t at = 8; at + 12 <= bytes.size();) {
      std::uint32_t n = 0;
      for (int k = 0; k < 4; ++k) n = n << 8 | std::uint8_t(bytes[at + size_t(k)]);
      if (bytes.compare(at + 4, 4, "IDAT") != 0) types.push_back(bytes.substr(at + 4, 4));
      at += 12 + n;
    }
    std::vector<std::string> expected = {"IHDR"};
    for (const pelhost::PngChunk& k : c.carried) expected.push_back(k.type);
    expected.push_back("IEND");
    EXPECT_EQ(types, expected);
  }
}

// Address-space limits (ulimit -v) leave no room for the sanitizers' shadow memory.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With too little memory for the plug-in's planes (an address-space limit that the
// host's own copy of a 3000 x 3000 image fits in), the failure is called out of memory.
TEST_F(Cli, OutOfMemoryInThePlugInIsNamed) {
  pelhost::Raster in;
  in.width = in.height = 3000;
  in.channels = 3;
  in.depth = 8;
  in.data.assign(in.RowBytes() * 3000, 90);
  Write(Path("big.png"), in);
  const RunResult r = Run("big.png", "ulimit -v 200000; OMP_NUM_THREADS=1");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("-1 (out of memory"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(Path("big-bw.png")));
}

// A thread that the system will not start is no failure: here each thread would need a
// 1 GB stack under a 500 MB address-space limit, so no worker starts, and the command
// (the plug-in's loops and its own) runs on the calling thread with the same result.
TEST_F(Cli, ThreadsThatCannotStartLeaveTheWorkToTheCallingThread) {
  const std::string limits = "ulimit -s 1000000; ulimit -v 500000;";
  for (int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    Write(Path("in.png"), Pattern(600, 400, 3, depth));
    const RunResult one = Run("in.png -o one.png", "OMP_NUM_THREADS=1");
    ASSERT_EQ(one.code, 0) << one.err;
    const RunResult r = Run("in.png -o four.png", limits + " OMP_NUM_THREADS=4");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadBytes(Path("four.png")), ReadBytes(Path("one.png")));
  }
}
#endif

}  // namespace
