// Debug helpers: a test cross, a packed copy of all planes, a text dump of plane 0 and
// the constructor that reads such a dump back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "image/PelImage.h"
#include "image/PelImage_private.h"

namespace {

[[noreturn]] void Fail(const char* fileName, const std::string& what) {
  throw std::runtime_error(std::string(fileName ? fileName : "(null)") + ": " + what);
}

// Sets columns [from, from + count) of a row to 0.5, clipped to [0, width).
void Mark(float* row, std::int64_t from, std::int64_t count, int width) {
  std::int64_t begin = from < 0 ? 0 : from;
  std::int64_t end = from + count;
  if (end > width) end = width;
  for (std::int64_t x = begin; x < end; ++x) row[x] = 0.5f;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
typedef std::unique_ptr<std::FILE, FileCloser> File;

// Opens a regular file for reading. Anything else is refused before a byte is read: a
// FIFO or a device could block the open or the reads without end. The open does not
// wait (O_NONBLOCK, which changes nothing for a regular file's reads), and the file is
// examined through what was opened, not again by its name.
File OpenRegular(const char* fileName) {
  const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Fail(fileName, std::string("cannot open: ") + std::strerror(errno));
  struct stat st;
  const bool examined = ::fstat(fd, &st) == 0;
  const int error = errno;
  std::FILE* f = examined && S_ISREG(st.st_mode) ? ::fdopen(fd, "rb") : nullptr;
  if (!f) {
    const int openError = errno;
    ::close(fd);
    if (!examined) Fail(fileName, std::string("cannot examine: ") + std::strerror(error));
    if (!S_ISREG(st.st_mode)) Fail(fileName, "not a regular file");
    Fail(fileName, std::string("cannot open: ") + std::strerror(openError));
  }
  return File(f);
}

// One line of the dump without its line feed; false at the end of the file. A last
// line without a line feed is refused: a dump cut short there would read as a
// different number.
bool ReadLine(std::FILE* f, const char* fileName, long lineNumber, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(f)) != EOF && c != '\n') line.push_back(char(c));
  if (std::ferror(f)) Fail(fileName, "read error at line " + std::to_string(lineNumber));
  if (c == EOF) {
    if (line.empty()) return false;
    Fail(fileName, "line " + std::to_string(lineNumber) + " has no line feed (truncated file)");
  }
  return true;
}

// A header line: decimal digits only, at most INT_MAX.
int ParseCount(const std::string& line, const char* fileName, long lineNumber, const char* name) {
  const std::string where = "line " + std::to_string(lineNumber) + " (" + name + ")";
  if (line.empty() || line.size() > 10 || line.find_first_not_of("0123456789") != std::string::npos)
    Fail(fileName, where + " is not a count: \"" + line + "\"");
  const long long v = std::stoll(line);
  if (v > 0x7FFFFFFF) Fail(fileName, where + " is too large: " + line);
  return int(v);
}

}  // namespace

PelImage::PelImage(const char* fileName) : PelImage() {
  if (!fileName) Fail(fileName, "no file name");
  File f = OpenRegular(fileName);
  std::string line;
  int header[2];
  const char* names[2] = {"height", "width"};
  for (int i = 0; i < 2; ++i) {
    if (!ReadLine(f.get(), fileName, i + 1, line)) Fail(fileName, std::string("no ") + names[i] + " line");
    header[i] = ParseCount(line, fileName, i + 1, names[i]);
  }
  if (!ReadLine(f.get(), fileName, 3, line)) Fail(fileName, "no third line");
  if (line != "1") Fail(fileName, "line 3 is \"" + line + "\", not 1");
  const int h = header[0], w = header[1];
  if (w == 0 || h == 0) Fail(fileName, "holds no pixels");
  // Each pixel line takes at least two bytes: a short file cannot make a large plane
  // be obtained first.
  const long long pixels = static_cast<long long>(w) * h;
  const long start = std::ftell(f.get());
  if (start >= 0 && std::fseek(f.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(f.get());
    if (size >= 0 && (size - start) / 2 < pixels)
      Fail(fileName, "too short for " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
    std::fseek(f.get(), start, SEEK_SET);
  }
  Init(w, h, 1);
  const std::ptrdiff_t rowFloats = steps[0] / 4;
  long lineNumber = 4;
  for (int y = 0; y < h; ++y) {
    float* row = planes[0] + y * rowFloats;
    for (int x = 0; x < w; ++x, ++lineNumber) {
      if (!ReadLine(f.get(), fileName, lineNumber, line))
        Fail(fileName, "ends after " + std::to_string(lineNumber - 4) + " of " +
                           std::to_string(pixels) + " pixels");
      // No leading blanks, the whole line one number within the float range (strtof
      // gives +-HUGE_VALF with ERANGE only for text that overflows a float).
      char* end = nullptr;
      errno = 0;
      const float v = line.empty() || std::isspace(static_cast<unsigned char>(line[0]))
                          ? 0.0f
                          : std::strtof(line.c_str(), &end);
      if (!end || end == line.c_str() || *end != '\0' || (errno == ERANGE && std::isinf(v)))
        Fail(fileName, "line " + std::to_string(lineNumber) + " is not a float: \"" + line + "\"");
      row[x] = v;
    }
  }
  if (ReadLine(f.get(), fileName, lineNumber, line))
    Fail(fileName, "has more lines than its " + std::to_string(pixels) + " pixels");
}

void PelImage::CrossIt_I(int t) {
  const int W = width, H = height;
  if (H <= 0 || W <= 0) return;
  const float c = float(W) / float(H);
  const float tc = float(t) + c;
  // The two diagonals: down from the top row, then up from the bottom row.
  for (int pass = 0; pass < 2; ++pass) {
    float x = 0.0f;
    for (int i = 0; i < H; ++i) {
      const int y = pass == 0 ? i : H - 1 - i;
      const std::int64_t x0 = std::int64_t(x);
      for (int p = 0; p < nPlanes; ++p) Mark(pel::detail::Row(*this, p, y), x0, t, W);
      if (float(W) > x + tc) x += c;
    }
  }
  // The band just right of the middle column.
  for (int p = 0; p < nPlanes; ++p) {
    for (int y = 0; y < H; ++y) Mark(pel::detail::Row(*this, p, y), W / 2 + 1, std::int64_t(t) - 1, W);
  }
}

void PelImage::CopyToMatlab(float* destination) const {
  if (width <= 0 || height <= 0) return;
  const std::ptrdiff_t rowFloats = nPlanes > 0 ? steps[0] / 4 : 0;
  float* d = destination;
  for (int p = 0; p < nPlanes; ++p) {
    for (int y = 0; y < height; ++y) {
      std::memcpy(d, planes[p] + y * rowFloats, sizeof(float) * std::size_t(width));
      d += width;
    }
  }
}

void PelImage::Write(const char* fileName) const {
  const bool hasPixels = width > 0 && height > 0;
  if (hasPixels && nPlanes < 1) Fail(fileName, "the image has pixels but no plane to write");
  if (!fileName) Fail(fileName, "no file name");
  std::FILE* f = std::fopen(fileName, "w");
  if (!f) Fail(fileName, std::string("cannot open for writing: ") + std::strerror(errno));
  bool ok = std::fprintf(f, "%u\n%u\n1\n", unsigned(height), unsigned(width)) > 0;
  if (hasPixels) {
    const std::ptrdiff_t rowFloats = steps[0] / 4;
    for (int y = 0; y < height && ok; ++y) {
      const float* row = planes[0] + y * rowFloats;
      for (int x = 0; x < width && ok; ++x) ok = std::fprintf(f, "%1.30f\n", double(row[x])) > 0;
    }
  }
  // A full disk often shows only when the buffer is flushed at the close.
  const int savedErrno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed)
    Fail(fileName, std::string("write failed: ") + std::strerror(ok ? errno : savedErrno));
}
