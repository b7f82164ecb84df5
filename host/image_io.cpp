/*
 * Reads PNG and PFM files into a Raster and writes a Raster back as PNG or PFM, using libpng for
 * PNG and plain stdio for PFM. ReadImage sniffs the first bytes of the path to pick ReadPng or
 * ReadPfm, each of which opens the path again itself; the extension only shapes the error
 * sentence. Every libpng call runs inside Guarded, whose setjmp receives the long jump PngError
 * takes after copying libpng's message into the caller's error string, registered as libpng's
 * error pointer. Readers check claimed sizes against kMaxSide, kMaxPixels and the file length
 * before allocating pixels.
 */
#include "host/image_io.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace hostio {
namespace {

// Deleter for the File handle, so each early return closes the stream; a null handle is skipped.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The low-address byte of a 16-bit 1 is 1 only on little-endian hosts; this decides the 16-bit PNG
// swap and the PFM float byte order.
bool HostIsLittleEndian() {
  const std::uint16_t one = 1;
  std::uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Each char goes through unsigned char first, because tolower does not accept the negative values
// that bytes above 127 have as plain char.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// libpng requires that its error handler never return: png_longjmp goes back to the setjmp in
// Guarded, which then returns false with the message left in the string passed as error pointer.
void PngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message ? message : "unknown PNG error";
  png_longjmp(png, 1);
}

// Discards warnings, which libpng would otherwise print on its own.
void PngWarning(png_structp, png_const_charp) {}

// Width times height is computed in 64 bits: 16384 x 16384 is exactly kMaxPixels and passes, 16385
// x 16384 is refused even though both sides are below kMaxSide.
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

}  // namespace

// The file is opened only to read up to 8 magic bytes; PNG needs all 8 signature bytes, PFM only
// "Pf" or "PF".
bool ReadImage(const std::string& path, Raster& out, FileFormat& format, std::string& error) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  unsigned char magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, f.get());
  // Closed before the chosen reader reopens the path, so one handle is open at a time.
  f.reset();
  if (got >= 8 && png_sig_cmp(magic, 0, 8) == 0) {
    format = FileFormat::kPng;
    return ReadPng(path, out, error);
  }
  if (got >= 2 && magic[0] == 'P' && (magic[1] == 'f' || magic[1] == 'F')) {
    format = FileFormat::kPfm;
    return ReadPfm(path, out, error);
  }
  const std::string lower = Lower(path);
  if (EndsWith(lower, ".png") || EndsWith(lower, ".pfm"))
    error = path + " is not a valid " + (EndsWith(lower, ".png") ? "PNG" : "PFM") + " file";
  else
    error = path + ": unsupported file format (PNG or PFM expected)";
  return false;
}

namespace {

// Runs fn(png, arg) under libpng's error handler. fn only calls libpng and touches
// memory owned by callers, so the long jump out of it skips no C++ destructor and
// modifies no local of this frame.
bool Guarded(png_structp png, void (*fn)(png_structp, void*), void* arg) {
  // setjmp returns 0 on the direct call and nonzero when PngError jumps back from inside fn.
  if (setjmp(png_jmpbuf(png))) return false;
  fn(png, arg);
  return true;
}

// Passes data between ReadPng and the capture-free lambdas, which must convert to plain function
// pointers for Guarded; the header step fills the sizes, ReadPng sets rows for the pixel step.
struct PngReadState {
  png_infop info;
  png_uint_32 width, height;
  int channels, depth;
  size_t rowBytes;
  size_t storedRowBytes;  // one row as the file stores it, before expansion
  png_bytep* rows;
};

}  // namespace

bool ReadPng(const std::string& path, Raster& out, std::string& error) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    error = "cannot open " + path + ": " + std::strerror(errno);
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
  // With this limit a header wider or taller than kMaxSide fails inside png_read_info and is
  // reported as damaged; smaller sides are judged by SizeAcceptable after the header.
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_init_io(png, f.get());

  PngReadState st{};
  st.info = info;
  const bool headerOk = Guarded(png, [](png_structp p, void* a) {
    auto& s = *static_cast<PngReadState*>(a);
    png_read_info(p, s.info);
    // Taken before any transform is set, so it is the packed row size of the file, used by the
    // length check below.
    s.storedRowBytes = png_get_rowbytes(p, s.info);
    const int bitDepth = png_get_bit_depth(p, s.info);
    const int colorType = png_get_color_type(p, s.info);
    // Palette and low-bit grey expand to 8 bits; transparency chunks become alpha.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(p);
    if (png_get_valid(p, s.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(p);
    // PNG stores 16-bit samples big-endian; the swap gives host order, as Raster expects.
    if (bitDepth == 16 && HostIsLittleEndian()) png_set_swap(p);
    // Makes png_read_image run every interlace pass, so each row comes out complete.
    png_set_interlace_handling(p);
    // Refreshes the info so the values below include the expansions: an 8-bit palette image reads
    // back as 3 channels, or 4 with a tRNS chunk.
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
  const long readSoFar = std::ftell(f.get());
  std::fseek(f.get(), 0, SEEK_END);
  const long fileBytes = std::ftell(f.get());
  if (readSoFar < 0 || std::fseek(f.get(), readSoFar, SEEK_SET) != 0) {
    error = "cannot read " + path;
    return false;
  }
  // One filter byte per row: 10000 rows of 3000 stored bytes give 30,010,000 bytes, so a file
  // shorter than 29,016 bytes is refused.
  const double storedBytes = double(st.height) * double(st.storedRowBytes + 1);
  if (fileBytes >= 0 && storedBytes > 1032.0 * double(fileBytes) + 65536.0) {
    error = path + ": damaged PNG (the file is too short for its " + std::to_string(st.width) +
            " x " + std::to_string(st.height) + " pixels)";
    return false;
  }
  // After the expansions only 8 or 16-bit samples with 1 to 4 channels fit a Raster.
  if ((st.depth != 8 && st.depth != 16) || st.channels < 1 || st.channels > 4) {
    error = path + ": unsupported PNG layout";
    return false;
  }
  Raster r;
  r.width = int(st.width);
  r.height = int(st.height);
  r.channels = st.channels;
  r.depth = st.depth;
  // The row pointers below point straight into r.data, so libpng's row size must equal the tightly
  // packed one.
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
  // out is replaced only here, so every failure above leaves the caller's raster unchanged.
  out = std::move(r);
  return true;
}

bool ReadPfm(const std::string& path, Raster& out, std::string& error) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // Header: "PF" (RGB) or "Pf" (grey), whitespace, width, height, scale, then one
  // whitespace byte and the rows, bottom row first. A negative scale means
  // little-endian samples.
  auto bad = [&](const std::string& why) {
    // Every header failure resets out; the SizeAcceptable refusal below does not touch it.
    error = path + ": not a valid PFM file (" + why + ")";
    out = Raster();
    return false;
  };
  char id[3] = {};
  if (std::fread(id, 1, 2, f.get()) != 2 || id[0] != 'P' || (id[1] != 'F' && id[1] != 'f'))
    return bad("bad signature");
  const int channels = id[1] == 'F' ? 3 : 1;
  // Token reader bounded in length so that a lying header cannot run away.
  auto token = [&](std::string& t) {
    t.clear();
    int c;
    do c = std::fgetc(f.get());
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      // Tokens of up to 33 bytes pass; a longer one makes the header count as truncated.
      if (t.size() > 32) return false;
      t.push_back(char(c));
      c = std::fgetc(f.get());
    }
    return !t.empty() && c != EOF;  // the single separator byte after the token is consumed
  };
  std::string tw, th, ts;
  if (!token(tw) || !token(th) || !token(ts)) return bad("truncated header");
  char* end = nullptr;
  errno = 0;
  // The whole token must convert and errno catches overflow; a zero or negative size passes here
  // and is refused by SizeAcceptable.
  const long long w = std::strtoll(tw.c_str(), &end, 10);
  if (*end || errno) return bad("bad width");
  const long long h = std::strtoll(th.c_str(), &end, 10);
  if (*end || errno) return bad("bad height");
  const double scale = std::strtod(ts.c_str(), &end);
  // A zero scale is refused because its sign picks the byte order; its magnitude is not used.
  if (*end || !std::isfinite(scale) || scale == 0) return bad("bad scale");
  if (!SizeAcceptable(w, h, error)) {
    error = path + ": " + error;
    return false;
  }
  const bool fileLittle = scale < 0;
  const long start = std::ftell(f.get());
  if (start < 0 || std::fseek(f.get(), 0, SEEK_END) != 0) return bad("cannot seek");
  const long long fileSize = std::ftell(f.get());
  // For 640 x 480 RGB this is 640*480*3*4 = 3,686,400 bytes; kMaxPixels keeps the product far
  // inside long long.
  const long long need = w * h * channels * 4;
  // Checked before the allocation; bytes beyond the pixels are accepted and ignored.
  if (fileSize - start < need) return bad("the file is shorter than its header says");
  std::fseek(f.get(), start, SEEK_SET);
  out.width = int(w);
  out.height = int(h);
  out.channels = channels;
  out.depth = 32;
  out.data.assign(size_t(need), 0);
  const size_t rowBytes = out.RowBytes();
  // The first row in the file is the bottom one, so it lands at y = h - 1 and the raster ends up
  // top row first.
  for (long long y = h - 1; y >= 0; --y) {
    if (std::fread(out.data.data() + rowBytes * size_t(y), 1, rowBytes, f.get()) != rowBytes)
      return bad("truncated pixel data");
  }
  // Reverses each 4-byte float when the file's order differs from the host's.
  if (fileLittle != HostIsLittleEndian()) {
    for (size_t i = 0; i + 3 < out.data.size(); i += 4) {
      std::swap(out.data[i], out.data[i + 3]);
      std::swap(out.data[i + 1], out.data[i + 2]);
    }
  }
  return true;
}

bool WritePng(const std::string& path, const Raster& image, std::string& error) {
  // The data size is checked because the row pointers below point into it for every row.
  if ((image.depth != 8 && image.depth != 16) || image.channels < 1 || image.channels > 4 ||
      image.data.size() < image.RowBytes() * size_t(image.height)) {
    error = "PNG holds 8 or 16-bit samples with 1 to 4 channels";
    return false;
  }
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory writing " + path;
    return false;
  }
  struct Destroy {
    png_structp& png;
    png_infop& info;
    ~Destroy() { png_destroy_write_struct(&png, &info); }
  } destroy{png, info};
  std::vector<png_bytep> rows(size_t(image.height));
  for (int y = 0; y < image.height; ++y)
    rows[size_t(y)] = const_cast<png_bytep>(image.data.data() + image.RowBytes() * size_t(y));
  struct WriteState {
    png_infop info;
    const Raster* image;
    png_bytep* rows;
  } st{info, &image, rows.data()};
  png_init_io(png, f.get());
  const bool ok = Guarded(png, [](png_structp p, void* a) {
    auto& s = *static_cast<WriteState*>(a);
    // Indexed by channels - 1, which the check at the top keeps within 1 to 4.
    static const int kTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                 PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(p, s.info, png_uint_32(s.image->width), png_uint_32(s.image->height),
                 s.image->depth, kTypes[s.image->channels - 1], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, s.info);
    // Set after png_write_info so it applies to the pixel rows, turning host-order 16-bit samples
    // into PNG's big-endian order.
    if (s.image->depth == 16 && HostIsLittleEndian()) png_set_swap(p);
    png_write_image(p, s.rows);
    png_write_end(p, nullptr);
  }, &st);
  if (!ok) {
    error = "cannot write " + path + " (" + error + ")";
    return false;
  }
  // Pushes out buffered bytes so a write error is reported here rather than lost.
  if (std::fflush(f.get()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool WritePfm(const std::string& path, const Raster& image, std::string& error) {
  if (image.depth != 32 || (image.channels != 1 && image.channels != 3)) {
    error = "PFM holds 32-bit float grey or RGB";
    return false;
  }
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // The scale -1.0 on little-endian hosts marks the samples as written in host order, so no swap
  // is needed.
  std::fprintf(f.get(), "%s\n%d %d\n%s\n", image.channels == 3 ? "PF" : "Pf", image.width,
               image.height, HostIsLittleEndian() ? "-1.0" : "1.0");
  const size_t rowBytes = image.RowBytes();
  // Rows are written bottom row first, the reverse of the raster, as ReadPfm expects.
  for (int y = image.height - 1; y >= 0; --y) {
    if (std::fwrite(image.data.data() + rowBytes * size_t(y), 1, rowBytes, f.get()) != rowBytes) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  if (std::fflush(f.get()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace hostio
