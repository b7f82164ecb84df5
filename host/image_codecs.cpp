#include "host/image_codecs.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/safe_write.h"

namespace pelhost {
namespace {

bool HostIsLittleEndian() {
  const std::uint16_t one = 1;
  std::uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void PngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message ? message : "unknown PNG error";
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

bool SizeAcceptable(std::int64_t w, std::int64_t h, std::string& error) {
  if (w < 1 || h < 1) {
    error = "the image has no pixels";
    return false;
  }
  if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
    error = "the image is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")";
    return false;
  }
  return true;
}

// Input opened once. A regular file is read in place; anything else (a pipe, a FIFO,
// /dev/stdin, a device) is read to its end into `bytes` and served from memory, so
// that it is read once and the readers may seek.
struct InputFile {
  File file;
  std::string bytes;
};

// Whatever is not a regular file is bounded by the largest file a valid image needs.
constexpr std::uint64_t kMaxStreamBytes = std::uint64_t(kMaxPixels) * 16 + (std::uint64_t(1) << 24);

bool OpenInput(const std::string& path, InputFile& in, std::string& error) {
  // O_NONBLOCK: opening a FIFO that has no writer returns at once instead of waiting.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = path + " is a directory, not an image file";
    close(fd);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  auto setBlocking = [&] {
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  };
  if (!S_ISFIFO(st.st_mode)) setBlocking();
  if (S_ISREG(st.st_mode)) {
    in.file.reset(fdopen(fd, "rb"));
    if (!in.file) {
      error = "cannot open " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    return true;
  }
  // A FIFO is read without blocking first: "no data yet" means a writer is there, and
  // the reads may then wait for it; "end" means there is none, and a writer that is
  // only opening it (a command started just before) has 2 seconds to send something.
  char buf[1 << 16];
  bool waited = false, magicChecked = false;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      setBlocking();
      continue;
    }
    if (n < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) {
      if (S_ISFIFO(st.st_mode) && in.bytes.empty() && !waited) {
        waited = true;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) > 0) continue;
      }
      break;
    }
    in.bytes.append(buf, size_t(n));
    if (!magicChecked && in.bytes.size() >= 8) {
      // Refuse an endless stream that is no image (a device such as /dev/zero) early.
      magicChecked = true;
      const auto* b = reinterpret_cast<const unsigned char*>(in.bytes.data());
      if (png_sig_cmp(b, 0, 8) != 0 && !(b[0] == 'P' && (b[1] == 'f' || b[1] == 'F'))) break;
    }
    if (in.bytes.size() > kMaxStreamBytes) {
      error = path + ": the image is too large (more than " +
              std::to_string(kMaxStreamBytes >> 20) + " MiB of data)";
      close(fd);
      return false;
    }
  }
  close(fd);
  if (in.bytes.empty()) {
    error = path + ": nothing to read (no writer sent anything)";
    return false;
  }
  in.file.reset(fmemopen(in.bytes.data(), in.bytes.size(), "rb"));
  if (!in.file) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool ReadPngFrom(std::FILE* f, const std::string& path, Raster& out, std::string& error,
                 std::vector<std::string>* warnings);
bool ReadPfmFrom(std::FILE* f, const std::string& path, Raster& out, std::string& error);

}  // namespace

bool ReadImage(const std::string& path, Raster& out, FileFormat& format, std::string& error,
               std::vector<std::string>* warnings) {
  InputFile in;
  if (!OpenInput(path, in, error)) return false;
  unsigned char magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, in.file.get());
  if (std::fseek(in.file.get(), 0, SEEK_SET) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (got >= 8 && png_sig_cmp(magic, 0, 8) == 0) {
    format = FileFormat::kPng;
    return ReadPngFrom(in.file.get(), path, out, error, warnings);
  }
  if (got >= 2 && magic[0] == 'P' && (magic[1] == 'f' || magic[1] == 'F')) {
    format = FileFormat::kPfm;
    return ReadPfmFrom(in.file.get(), path, out, error);
  }
  const std::string lower = Lower(path);
  if (EndsWith(lower, ".png") || EndsWith(lower, ".pfm"))
    error = path + " is not a valid " + (EndsWith(lower, ".png") ? "PNG" : "PFM") + " file";
  else
    error = path + ": unsupported file format (PNG or PFM expected)";
  return false;
}

bool ReadPng(const std::string& path, Raster& out, std::string& error,
             std::vector<std::string>* warnings) {
  InputFile in;
  return OpenInput(path, in, error) && ReadPngFrom(in.file.get(), path, out, error, warnings);
}

bool ReadPfm(const std::string& path, Raster& out, std::string& error) {
  InputFile in;
  return OpenInput(path, in, error) && ReadPfmFrom(in.file.get(), path, out, error);
}

namespace {

// Runs fn(png, arg) under libpng's error handler. fn only calls libpng and touches
// memory owned by callers, so the long jump out of it skips no C++ destructor and
// modifies no local of this frame.
bool Guarded(png_structp png, void (*fn)(png_structp, void*), void* arg) {
  if (setjmp(png_jmpbuf(png))) return false;
  fn(png, arg);
  return true;
}

struct PngReadState {
  png_infop info;
  png_uint_32 width, height;
  int channels, depth;
  size_t rowBytes;
  size_t storedRowBytes;  // one row as the file stores it, before expansion
  png_bytep* rows;
};

// Ancillary chunks carried from input to output: colour space, resolution, text.
const png_byte kCarriedChunks[] = "iCCP\0sRGB\0gAMA\0cHRM\0pHYs\0tEXt\0zTXt\0iTXt";
constexpr int kCarriedChunkCount = int(sizeof kCarriedChunks / 5);

// A carried chunk larger than this is dropped (libpng's own limit for chunks it keeps).
constexpr std::uint32_t kMaxCarriedChunkBytes = 8000000;

bool Carried(const char* type) {
  for (int i = 0; i < kCarriedChunkCount; ++i)
    if (std::memcmp(kCarriedChunks + 5 * i, type, 4) == 0) return true;
  return false;
}

// Walks the chunks of the PNG file `fp` (positioned anywhere) before libpng decodes
// it, and leaves the position undefined:
// - a critical chunk (upper-case first letter) other than IHDR, PLTE, IDAT and IEND
//   refuses the file: it changes how the image is to be read, and PNG forbids guessing;
// - an ancillary chunk whose CRC does not match is dropped with a warning (a copy would
//   launder the damage under a fresh CRC); libpng drops it too;
// - the carried chunks go to `carried` in file order, those after the pixels too.
// A broken chunk structure (a length beyond the file, a type that is not four letters)
// ends the walk; libpng's decoding then reports the damage where it matters.
bool WalkChunks(std::FILE* fp, const std::string& path, std::vector<PngChunk>& carried,
                std::vector<std::string>* warnings, std::string& error) {
  auto warn = [&](const std::string& what) {
    if (warnings) warnings->push_back(path + ": " + what);
  };
  if (std::fseek(fp, 0, SEEK_END) != 0) return true;
  const long fileBytes = std::ftell(fp);
  long at = 8;  // after the signature
  std::vector<unsigned char> buffer(1 << 16);
  while (fileBytes >= 0 && at + 12 <= fileBytes && std::fseek(fp, at, SEEK_SET) == 0) {
    unsigned char head[8];
    if (std::fread(head, 1, 8, fp) != 8) break;
    const std::uint32_t length = std::uint32_t(head[0]) << 24 | std::uint32_t(head[1]) << 16 |
                                 std::uint32_t(head[2]) << 8 | head[3];
    const char* type = reinterpret_cast<const char*>(head + 4);
    const bool letters = std::all_of(head + 4, head + 8, [](unsigned char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    if (!letters || length > 0x7fffffffu || std::int64_t(length) + 12 > fileBytes - at) break;
    const std::string name(type, 4);
    if (name == "IEND") break;
    at += 12 + long(length);
    if (!(head[4] & 0x20)) {
      if (name != "IHDR" && name != "PLTE" && name != "IDAT") {
        error = path + ": unsupported PNG: unknown critical chunk " + name;
        return false;
      }
      continue;
    }
    // Ancillary: its CRC is checked; a carried one is kept whole.
    const bool keep = Carried(type) && length <= kMaxCarriedChunkBytes;
    std::string data;
    uLong crc = crc32(0, head + 4, 4);
    for (std::uint32_t left = length; left > 0;) {
      const size_t n = std::min<size_t>(left, buffer.size());
      if (std::fread(buffer.data(), 1, n, fp) != n) return true;
      crc = crc32(crc, buffer.data(), uInt(n));
      if (keep) data.append(reinterpret_cast<const char*>(buffer.data()), n);
      left -= std::uint32_t(n);
    }
    unsigned char stored[4];
    if (std::fread(stored, 1, 4, fp) != 4) break;
    const uLong expected = uLong(stored[0]) << 24 | uLong(stored[1]) << 16 | uLong(stored[2]) << 8 | stored[3];
    if (crc != expected)
      warn("the " + name + " chunk is damaged (its CRC does not match) and was dropped");
    else if (Carried(type) && !keep)
      warn("the " + name + " chunk of " + std::to_string(length) + " bytes is larger than " +
           std::to_string(kMaxCarriedChunkBytes) + " and was dropped");
    else if (keep)
      carried.push_back({name, std::move(data)});
  }
  return true;
}

bool ReadPngFrom(std::FILE* fp, const std::string& path, Raster& out, std::string& error,
                 std::vector<std::string>* warnings) {
  std::vector<PngChunk> chunks;
  if (!WalkChunks(fp, path, chunks, warnings, error)) return false;
  if (std::fseek(fp, 0, SEEK_SET) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "out of memory reading " + path;
    return false;
  }
  struct Destroy {
    png_structp& png;
    png_infop& info;
    ~Destroy() { png_destroy_read_struct(&png, &info, nullptr); }
  } destroy{png, info};
  // Sizes are judged after the header so that a valid image too large for us is
  // called so, not damaged; libpng's own limit would refuse it as an error.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  // The walk has taken the carried chunks; libpng skips them without parsing them (a
  // malformed profile or text is carried as it is, not refused), and every other chunk
  // it does not know.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kCarriedChunks, kCarriedChunkCount);
  png_init_io(png, fp);

  PngReadState st{};
  st.info = info;
  const bool headerOk = Guarded(png, [](png_structp p, void* a) {
    auto& s = *static_cast<PngReadState*>(a);
    png_read_info(p, s.info);
    s.storedRowBytes = png_get_rowbytes(p, s.info);
    const int bitDepth = png_get_bit_depth(p, s.info);
    const int colorType = png_get_color_type(p, s.info);
    // Palette and low-bit grey expand to 8 bits; transparency chunks become alpha.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(p);
    if (png_get_valid(p, s.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(p);
    if (bitDepth == 16 && HostIsLittleEndian()) png_set_swap(p);
    png_set_interlace_handling(p);
    png_read_update_info(p, s.info);
    s.width = png_get_image_width(p, s.info);
    s.height = png_get_image_height(p, s.info);
    s.channels = png_get_channels(p, s.info);
    s.depth = png_get_bit_depth(p, s.info);
    s.rowBytes = png_get_rowbytes(p, s.info);
  }, &st);
  if (!headerOk) {
    error = path + ": damaged PNG (" + error + ")";
    return false;
  }
  if (!SizeAcceptable(st.width, st.height, error)) {
    error = path + ": " + error;
    return false;
  }
  // Deflate packs at most 1032 bytes into one, so a file far too short for the size
  // its header claims is refused before the pixel buffer is allocated.
  const long readSoFar = std::ftell(fp);
  std::fseek(fp, 0, SEEK_END);
  const long fileBytes = std::ftell(fp);
  if (readSoFar < 0 || std::fseek(fp, readSoFar, SEEK_SET) != 0) {
    error = "cannot read " + path;
    return false;
  }
  const double storedBytes = double(st.height) * double(st.storedRowBytes + 1);
  if (fileBytes >= 0 && storedBytes > 1032.0 * double(fileBytes) + 65536.0) {
    error = path + ": damaged PNG (the file is too short for its " + std::to_string(st.width) +
            " x " + std::to_string(st.height) + " pixels)";
    return false;
  }
  if ((st.depth != 8 && st.depth != 16) || st.channels < 1 || st.channels > 4) {
    error = path + ": unsupported PNG layout";
    return false;
  }
  Raster r;
  r.width = int(st.width);
  r.height = int(st.height);
  r.channels = st.channels;
  r.depth = st.depth;
  if (st.rowBytes != r.RowBytes()) {
    error = path + ": unsupported PNG layout";
    return false;
  }
  r.data.assign(r.RowBytes() * st.height, 0);
  std::vector<png_bytep> rows(st.height);
  for (png_uint_32 y = 0; y < st.height; ++y) rows[y] = r.data.data() + r.RowBytes() * y;
  st.rows = rows.data();
  const bool pixelsOk = Guarded(png, [](png_structp p, void* a) {
    auto& s = *static_cast<PngReadState*>(a);
    png_read_image(p, s.rows);
    png_read_end(p, nullptr);
  }, &st);
  if (!pixelsOk) {
    error = path + ": damaged PNG (" + error + ")";
    return false;
  }
  r.pngChunks = std::move(chunks);
  out = std::move(r);
  return true;
}

bool ReadPfmFrom(std::FILE* fp, const std::string& path, Raster& out, std::string& error) {
  // Header: "PF" (RGB) or "Pf" (grey), then width, height and scale, each after any
  // whitespace (spaces, tabs, line ends LF or CR LF), then one line end and the rows,
  // bottom row first. A negative scale means little-endian samples.
  auto bad = [&](const std::string& why) {
    error = path + ": not a valid PFM file (" + why + ")";
    out = Raster();
    return false;
  };
  char id[3] = {};
  if (std::fread(id, 1, 2, fp) != 2 || id[0] != 'P' || (id[1] != 'F' && id[1] != 'f'))
    return bad("bad signature");
  const int channels = id[1] == 'F' ? 3 : 1;
  auto space = [](int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  // Token reader bounded in length so that a lying header cannot run away.
  int separator = EOF;  // the byte that ended the last token
  auto token = [&](std::string& t) {
    t.clear();
    int c;
    do c = std::fgetc(fp);
    while (space(c));
    while (c != EOF && !space(c)) {
      if (t.size() > 32) return false;
      t.push_back(char(c));
      c = std::fgetc(fp);
    }
    separator = c;
    return !t.empty() && c != EOF;  // the single separator byte after the token is consumed
  };
  std::string tw, th, ts;
  if (!token(tw) || !token(th) || !token(ts)) return bad("truncated header");
  char* end = nullptr;
  errno = 0;
  const long long w = std::strtoll(tw.c_str(), &end, 10);
  if (*end || errno) return bad("bad width");
  const long long h = std::strtoll(th.c_str(), &end, 10);
  if (*end || errno) return bad("bad height");
  const double scale = std::strtod(ts.c_str(), &end);
  if (*end || !std::isfinite(scale) || scale == 0) return bad("bad scale");
  if (!SizeAcceptable(w, h, error)) {
    error = path + ": " + error;
    return false;
  }
  const bool fileLittle = scale < 0;
  long start = std::ftell(fp);
  if (start < 0 || std::fseek(fp, 0, SEEK_END) != 0) return bad("cannot seek");
  const long long fileSize = std::ftell(fp);
  const long long need = w * h * channels * 4;
  // The pixels follow the scale's line end, which with CR LF is two bytes. After a lone
  // CR the first pixel byte may be an LF: then the file holds no byte to spare.
  if (separator == '\r' && fileSize - start > need) {
    std::fseek(fp, start, SEEK_SET);
    if (std::fgetc(fp) == '\n') ++start;
  }
  if (fileSize - start < need) return bad("the file is shorter than its header says");
  std::fseek(fp, start, SEEK_SET);
  out.width = int(w);
  out.height = int(h);
  out.channels = channels;
  out.depth = 32;
  out.data.assign(size_t(need), 0);
  const size_t rowBytes = out.RowBytes();
  for (long long y = h - 1; y >= 0; --y) {
    if (std::fread(out.data.data() + rowBytes * size_t(y), 1, rowBytes, fp) != rowBytes)
      return bad("truncated pixel data");
  }
  if (fileLittle != HostIsLittleEndian()) {
    for (size_t i = 0; i + 3 < out.data.size(); i += 4) {
      std::swap(out.data[i], out.data[i + 3]);
      std::swap(out.data[i + 1], out.data[i + 2]);
    }
  }
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const Raster& image, std::string& error) {
  std::string png;
  return EncodePng(image, png, error) && WriteBytesSafely(path, png, true, error);
}

bool WritePfm(const std::string& path, const Raster& image, std::string& error) {
  if (image.depth != 32 || (image.channels != 1 && image.channels != 3)) {
    error = "PFM holds 32-bit float grey or RGB";
    return false;
  }
  return WriteFileSafely(path, true, [&](std::FILE* f, std::string& why) {
    std::fprintf(f, "%s\n%d %d\n%s\n", image.channels == 3 ? "PF" : "Pf", image.width,
                 image.height, HostIsLittleEndian() ? "-1.0" : "1.0");
    const size_t rowBytes = image.RowBytes();
    for (int y = image.height - 1; y >= 0; --y) {
      if (std::fwrite(image.data.data() + rowBytes * size_t(y), 1, rowBytes, f) != rowBytes) {
        why = std::strerror(errno);
        return false;
      }
    }
    return true;
  }, error);
}

}  // namespace pelhost
