// PNG encoding for the command-line host. Rows are filtered as libpng does by default
// (of the five filters, the one whose bytes have the least sum of magnitudes taken as
// signed); the filtered rows are deflated in independent pieces of about 256 KiB on
// several threads, each piece primed with the 32 KiB before it and ended on a byte
// boundary by a sync flush, and the pieces are joined into one zlib stream with one
// Adler-32 (the way parallel gzip works). The result is an ordinary PNG whose bytes
// depend only on the image, not on the thread count.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "host/image_io.h"

namespace hostio {
namespace {

constexpr int kLevel = 6;                  // libpng's default zlib level
constexpr size_t kPieceBytes = 256 * 1024;  // filtered bytes per deflate piece
constexpr size_t kWindow = 32 * 1024;       // deflate's window

void PutU32(std::string& s, std::uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  s.append(b, 4);
}

void PutChunk(std::string& out, const char* type, const char* data, size_t size) {
  PutU32(out, std::uint32_t(size));
  const size_t at = out.size();
  out.append(type, 4);
  out.append(data, size);
  PutU32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.data() + at), uInt(size + 4))));
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// Filters one row (`row` and the one above, `up`, which is all zero for the first),
// writing the filter byte and the filtered bytes to out[0..n]. The choice of filter
// is libpng's default heuristic: least sum of |signed byte|, the first on ties.
void FilterRow(const std::uint8_t* row, const std::uint8_t* up, size_t n, size_t bpp,
               std::uint8_t* out, std::uint8_t* scratch) {
  std::uint8_t* cand[5] = {scratch, scratch + n, scratch + 2 * n, scratch + 3 * n, scratch + 4 * n};
  for (size_t i = 0; i < n; ++i) {
    const int x = row[i], a = i >= bpp ? row[i - bpp] : 0, b = up[i],
              c = i >= bpp ? up[i - bpp] : 0;
    cand[0][i] = std::uint8_t(x);
    cand[1][i] = std::uint8_t(x - a);
    cand[2][i] = std::uint8_t(x - b);
    cand[3][i] = std::uint8_t(x - ((a + b) >> 1));
    cand[4][i] = std::uint8_t(x - Paeth(a, b, c));
  }
  int best = 0;
  std::uint64_t bestSum = ~std::uint64_t(0);
  for (int f = 0; f < 5; ++f) {
    std::uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
      const unsigned v = cand[f][i];
      sum += v < 128 ? v : 256 - v;
    }
    if (sum < bestSum) {
      bestSum = sum;
      best = f;
    }
  }
  out[0] = std::uint8_t(best);
  std::memcpy(out + 1, cand[best], n);
}

// Row y as the file stores it: 16-bit samples big-endian.
const std::uint8_t* StoredRow(const Raster& image, int y, std::vector<std::uint8_t>& buf) {
  const std::uint8_t* row = image.data.data() + image.RowBytes() * size_t(y);
  if (image.depth == 8) return row;
  const size_t n = image.RowBytes();
  buf.resize(n);
  for (size_t i = 0; i + 1 < n; i += 2) {
    std::uint16_t v;
    std::memcpy(&v, row + i, 2);
    buf[i] = std::uint8_t(v >> 8);
    buf[i + 1] = std::uint8_t(v);
  }
  return buf.data();
}

}  // namespace

bool EncodePng(const Raster& image, std::string& png, std::string& error) {
  if ((image.depth != 8 && image.depth != 16) || image.channels < 1 || image.channels > 4 ||
      image.width < 1 || image.height < 1 ||
      image.data.size() < image.RowBytes() * size_t(image.height)) {
    error = "PNG holds 8 or 16-bit samples with 1 to 4 channels";
    return false;
  }
  const size_t rowBytes = image.RowBytes();
  const size_t stride = rowBytes + 1;
  const size_t bpp = size_t(image.channels) * image.BytesPerSample();
  const size_t height = size_t(image.height);

  // Filtering: rows are independent given the raw row above.
  std::vector<std::uint8_t> filtered(stride * height);
  pel::ParallelRange(long(height), long(rowBytes) * 4, [&](long begin, long end) {
    std::vector<std::uint8_t> scratch(rowBytes * 5), cur, above;
    const std::vector<std::uint8_t> zeros(begin == 0 ? rowBytes : 0, 0);
    for (long y = begin; y < end; ++y) {
      const std::uint8_t* up = y == 0 ? zeros.data() : StoredRow(image, int(y - 1), above);
      const std::uint8_t* row = StoredRow(image, int(y), cur);
      FilterRow(row, up, rowBytes, bpp, filtered.data() + stride * size_t(y), scratch.data());
    }
  });

  // Deflating: pieces of whole rows, each primed with the window before it.
  const size_t total = filtered.size();
  const size_t rowsPerPiece = std::max<size_t>(1, kPieceBytes / stride);
  const size_t pieces = (height + rowsPerPiece - 1) / rowsPerPiece;
  std::vector<std::string> out(pieces);
  std::vector<uLong> adler(pieces);
  std::vector<int> status(pieces, Z_OK);
  pel::ParallelFor(long(pieces), [&](long k) {
    const size_t begin = size_t(k) * rowsPerPiece * stride;
    const size_t end = std::min(total, begin + rowsPerPiece * stride);
    const Bytef* in = filtered.data() + begin;
    adler[size_t(k)] = adler32(adler32(0, nullptr, 0), in, uInt(end - begin));
    z_stream z{};
    int st = deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_FILTERED);
    if (st == Z_OK && begin > 0) {
      const size_t dict = std::min(kWindow, begin);
      st = deflateSetDictionary(&z, filtered.data() + begin - dict, uInt(dict));
    }
    std::string& o = out[size_t(k)];
    if (st == Z_OK) {
      o.resize(deflateBound(&z, uLong(end - begin)) + 16);
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = uInt(end - begin);
      z.next_out = reinterpret_cast<Bytef*>(&o[0]);
      z.avail_out = uInt(o.size());
      st = deflate(&z, size_t(k) + 1 == pieces ? Z_FINISH : Z_SYNC_FLUSH);
      const bool done = size_t(k) + 1 == pieces ? st == Z_STREAM_END : st == Z_OK && z.avail_in == 0;
      st = done ? Z_OK : (st == Z_OK ? Z_BUF_ERROR : st);
      o.resize(o.size() - z.avail_out);
    }
    deflateEnd(&z);
    status[size_t(k)] = st;
  });
  for (int st : status) {
    if (st != Z_OK) {
      error = st == Z_MEM_ERROR ? "out of memory compressing the image" : "compression failed";
      return false;
    }
  }
  uLong check = adler32(0, nullptr, 0);
  for (size_t k = 0; k < pieces; ++k) {
    const size_t begin = k * rowsPerPiece * stride;
    const size_t len = std::min(total, begin + rowsPerPiece * stride) - begin;
    check = adler32_combine(check, adler[k], z_off_t(len));
  }
  std::vector<std::uint8_t>().swap(filtered);

  png.clear();
  size_t size = 128;
  for (const PngChunk& c : image.pngChunks) size += c.data.size() + 12;
  for (const std::string& o : out) size += o.size() + 12;
  png.reserve(size);
  png.append("\x89PNG\r\n\x1a\n", 8);
  static const int kColourType[] = {0, 4, 2, 6};  // grey, grey+alpha, RGB, RGBA
  std::string ihdr;
  PutU32(ihdr, std::uint32_t(image.width));
  PutU32(ihdr, std::uint32_t(image.height));
  ihdr += char(image.depth);
  ihdr += char(kColourType[image.channels - 1]);
  ihdr.append(3, '\0');  // deflate, adaptive filtering, no interlace
  PutChunk(png, "IHDR", ihdr.data(), ihdr.size());
  for (const PngChunk& c : image.pngChunks)
    if (c.type.size() == 4) PutChunk(png, c.type.c_str(), c.data.data(), c.data.size());
  // The zlib header (deflate, 32 KiB window, default level) goes with the first piece,
  // the Adler-32 with the last.
  out.front().insert(0, "\x78\x9c", 2);
  PutU32(out.back(), std::uint32_t(check));
  for (const std::string& o : out) PutChunk(png, "IDAT", o.data(), o.size());
  PutChunk(png, "IEND", "", 0);
  return true;
}

}  // namespace hostio
