// PNG encoding for the command-line host. Rows are filtered as libpng does by default
// (of the five filters, the one whose bytes have the least sum of magnitudes taken as
// signed). The filtered rows are deflated in independent pieces of about 1 MiB on
// several threads with libdeflate (level 6: a file the size of libpng's defaults or
// smaller, in a fraction of zlib's time; incompressible pieces stored, noisy ones
// coded byte by byte when that is smaller);
// each piece is a complete deflate stream, so
// its last block is made non-final and an empty stored block brings it to a byte
// boundary, the way parallel gzip joins pieces; the pieces then make one zlib stream
// with one Adler-32. The result is an ordinary PNG whose bytes depend only on the
// image, not on the thread count.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "host/image_io.h"

namespace hostio {
namespace {

constexpr int kLevel = 6;
constexpr size_t kPieceBytes = 1024 * 1024;  // filtered bytes per deflate piece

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

// The predictor of the Paeth filter: of left (a), up (b) and up-left (c), the one
// nearest to a + b - c, in that order on ties.
inline int Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// Writes the residuals of filter f (0 none, 1 sub, 2 up, 3 average, 4 Paeth) of one
// row to out and returns the sum of their magnitudes taken as signed bytes. The bytes
// left of the first pixel count as 0. Written as plain loops over the row so that the
// compiler vectorises them.
std::uint64_t Residuals(int f, const std::uint8_t* __restrict row, const std::uint8_t* __restrict up,
                        size_t n, size_t bpp, std::uint8_t* __restrict out) {
  const size_t head = std::min(bpp, n);
  for (size_t i = 0; i < head; ++i) {
    const int x = row[i], b = up[i];
    const int pred = f == 0 || f == 1 ? 0 : f == 2 ? b : f == 3 ? b >> 1 : Paeth(0, b, 0);
    out[i] = std::uint8_t(x - pred);
  }
  switch (f) {
    case 0: std::memcpy(out, row, n); break;
    case 1: for (size_t i = head; i < n; ++i) out[i] = std::uint8_t(row[i] - row[i - bpp]); break;
    case 2: for (size_t i = head; i < n; ++i) out[i] = std::uint8_t(row[i] - up[i]); break;
    case 3:
      for (size_t i = head; i < n; ++i) out[i] = std::uint8_t(row[i] - ((row[i - bpp] + up[i]) >> 1));
      break;
    default:
      for (size_t i = head; i < n; ++i) {
        const int a = row[i - bpp], b = up[i], c = up[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int pred = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
        out[i] = std::uint8_t(row[i] - pred);
      }
  }
  std::uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::uint8_t v = out[i];
    sum += std::min<std::uint8_t>(v, std::uint8_t(-v));
  }
  return sum;
}

// Filters one row (`row` and the one above, `up`, which is all zero for the first),
// writing the filter byte and the filtered bytes to out[0..n]. The choice of filter
// is libpng's default heuristic: least sum of |signed byte|, the first on ties.
void FilterRow(const std::uint8_t* row, const std::uint8_t* up, size_t n, size_t bpp,
               std::uint8_t* out, std::uint8_t* scratch) {
  int best = 0;
  std::uint64_t bestSum = ~std::uint64_t(0);
  for (int f = 0; f < 5; ++f) {
    const std::uint64_t sum = Residuals(f, row, up, n, bpp, scratch + size_t(f) * n);
    if (sum < bestSum) {
      bestSum = sum;
      best = f;
    }
  }
  out[0] = std::uint8_t(best);
  std::memcpy(out + 1, scratch + size_t(best) * n, n);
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

// Bits per byte of the bytes' frequencies (8 for evenly spread bytes).
double ByteEntropy(const std::uint8_t* p, size_t n) {
  std::uint64_t count[256] = {};
  for (size_t i = 0; i < n; ++i) ++count[p[i]];
  double bits = 0;
  for (std::uint64_t c : count)
    if (c) bits -= double(c) * std::log2(double(c) / double(n));
  return n ? bits / double(n) : 0;
}

// Raw deflate of in[0..len) coding single bytes only; ends with the final block when
// `last`, else on a byte boundary after a sync flush, ready to be continued.
bool HuffmanOnly(const std::uint8_t* in, size_t len, bool last, std::string& out) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY) != Z_OK) return false;
  out.resize(deflateBound(&z, uLong(len)) + 16);
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = uInt(len);
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = uInt(out.size());
  const int st = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool done = z.avail_in == 0 && (last ? st == Z_STREAM_END : st == Z_OK);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return done;
}

// Turns a complete raw deflate stream (`bits`, decompressing to `rawBytes`) into one
// that continues: clears the final-block flag of its last block and appends an empty
// stored block, which ends on a byte boundary. The last block's start is found by
// decompressing with zlib, which stops at each block boundary. False when the stream
// cannot be decoded (which would be a fault of the compressor) or memory runs out.
bool JoinablePiece(std::string& bits, size_t rawBytes) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  // Room for the whole piece, so that inflate writes straight into it.
  std::vector<std::uint8_t> sink(rawBytes + 1);
  z.next_in = reinterpret_cast<Bytef*>(&bits[0]);
  z.avail_in = uInt(bits.size());
  std::uint64_t lastHeader = 0;  // bit position of the last block's header
  std::uint64_t end = 0;         // bit position just past the last block
  z.next_out = sink.data();
  z.avail_out = uInt(sink.size());
  int ret = Z_OK;
  while (ret == Z_OK) {
    ret = inflate(&z, Z_BLOCK);
    // Stopped at a block boundary: the next unused bit begins the next block, or
    // follows the final one.
    if (ret == Z_OK && (z.data_type & 128)) {
      const std::uint64_t at = std::uint64_t(z.total_in) * 8 - std::uint64_t(z.data_type & 7);
      if (z.data_type & 64) {
        end = at;
        ret = inflate(&z, Z_FINISH);
      } else {
        lastHeader = at;
      }
    }
  }
  const bool complete = ret == Z_STREAM_END && z.total_in == bits.size() &&
                        z.total_out == rawBytes && end > lastHeader && (end + 7) / 8 == bits.size();
  inflateEnd(&z);
  if (!complete) return false;
  const int unused = int(bits.size() * 8 - end);  // zero padding bits of the last byte
  bits[size_t(lastHeader >> 3)] = char(bits[size_t(lastHeader >> 3)] & ~(1 << (lastHeader & 7)));
  // The stored block's three header bits (not final, type 0) are zeros: they fit in
  // the padding or take one more byte; then length 0 and its complement.
  if (unused > 0) bits.back() = char(bits.back() & ((1 << (8 - unused)) - 1));
  if (unused < 3) bits.push_back('\0');
  bits.append("\x00\x00\xff\xff", 4);
  return true;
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

  // Deflating: pieces of whole rows, compressed independently.
  const size_t total = filtered.size();
  const size_t rowsPerPiece = std::max<size_t>(1, kPieceBytes / stride);
  const size_t pieces = (height + rowsPerPiece - 1) / rowsPerPiece;
  std::vector<std::string> out(pieces);
  std::vector<std::uint32_t> adler(pieces);
  std::vector<char> ok(pieces, 0);
  auto pieceBegin = [&](size_t k) { return std::min(total, k * rowsPerPiece * stride); };
  pel::ParallelFor(long(pieces), [&](long kk) {
    const size_t k = size_t(kk);
    const size_t begin = pieceBegin(k), len = pieceBegin(k + 1) - begin;
    const std::uint8_t* in = filtered.data() + begin;
    adler[k] = libdeflate_adler32(1, in, len);
    const bool last = k + 1 == pieces;
    using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;
    // Noise does not compress, and the search for matches that are not there costs
    // most of the time: a piece whose bytes are all but evenly spread (so that coding
    // single bytes gains under 0.2 %) and whose first 64 KiB the fastest level finds
    // no matches in to shrink by 1 % is stored as it is.
    const double entropy = ByteEntropy(in, len);
    bool noise = entropy >= 7.985;
    if (noise) {
      Compressor fast(libdeflate_alloc_compressor(1), libdeflate_free_compressor);
      if (!fast) return;
      const size_t probe = std::min<size_t>(len, 64 * 1024);
      std::string trial(libdeflate_deflate_compress_bound(fast.get(), probe), '\0');
      const size_t probed = libdeflate_deflate_compress(fast.get(), in, probe, &trial[0], trial.size());
      noise = probed == 0 || probed * 100 >= probe * 99;
    }
    Compressor c(libdeflate_alloc_compressor(noise ? 0 : kLevel), libdeflate_free_compressor);
    if (!c) return;
    std::string& o = out[k];
    o.resize(libdeflate_deflate_compress_bound(c.get(), len) + 8);
    const size_t n = libdeflate_deflate_compress(c.get(), in, len, &o[0], o.size());
    o.resize(n);
    if (n == 0 || !(last || JoinablePiece(o, len))) return;
    // Where matches are short and rare (fine noise over a smooth picture) they cost
    // more than they save, and coding single bytes alone, as zlib's Huffman-only
    // strategy does, makes the smaller piece: tried when the bytes' entropy says so.
    if (!noise && entropy * double(len) / 8 * 1.01 < double(n)) {
      std::string h;
      if (!HuffmanOnly(in, len, last, h)) return;
      if (h.size() < o.size()) o.swap(h);
    }
    ok[k] = 1;
  });
  if (std::find(ok.begin(), ok.end(), 0) != ok.end()) {
    error = "out of memory compressing the image";
    return false;
  }
  uLong check = 1;
  for (size_t k = 0; k < pieces; ++k)
    check = adler32_combine(check, adler[k], z_off_t(pieceBegin(k + 1) - pieceBegin(k)));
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
