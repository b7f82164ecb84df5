// PNG encoding for the command-line host. Rows are filtered as libpng does by default
// (of the five filters, the one whose bytes have the least sum of magnitudes taken as
// signed). The filtered rows are deflated in independent pieces of about 1 MiB on
// several threads with libdeflate: level 6 (a file the size of libpng's defaults or
// smaller, in a fraction of zlib's time), or the faster greedy level 4 where a probe
// of the piece shows that level 6 gains less than 1 % (fine noise, where greedy
// parsing gives the smaller file); incompressible pieces stored, noisy ones coded byte
// by byte when that is smaller. Each piece is a complete deflate stream, so its last
// block is made non-final and an empty stored block brings it to a byte boundary, the
// way parallel gzip joins pieces; the last block is found by walking the piece's
// blocks without decompressing them. The pieces then make one zlib stream with one
// Adler-32, each in an IDAT chunk of its own. The result is an ordinary PNG whose bytes
// depend only on the image, not on the thread count.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "host/image_codecs.h"

#define PEL_LANES_FILE "host/png_encode_lanes.h"
#include "base/lanes_each.h"

namespace pelhost {
namespace {

constexpr int kLevel = 6;
constexpr int kGreedyLevel = 4;              // takes each match as found (level 5 up: lazily)
constexpr size_t kProbeBytes = 32 * 1024;    // filtered bytes deflated to choose the level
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
  PutU32(out, libdeflate_crc32(0, out.data() + at, size + 4));
}

// Filters one row (`row` and the one above, `up`, which is all zero for the first),
// writing the filter byte and the filtered bytes to out[0..n].
PEL_LANES_DISPATCH(void, FilterRow,
                   (const std::uint8_t* row, const std::uint8_t* up, size_t n, size_t bpp,
                    std::uint8_t* out, std::uint8_t* scratch),
                   (row, up, n, bpp, out, scratch))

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
// Four tables of counts, summed at the end: runs of one byte value (flat areas) would
// otherwise make each increment wait for the one before.
double ByteEntropy(const std::uint8_t* p, size_t n) {
  std::uint32_t part[4][256] = {};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++part[0][p[i]];
    ++part[1][p[i + 1]];
    ++part[2][p[i + 2]];
    ++part[3][p[i + 3]];
  }
  for (; i < n; ++i) ++part[0][p[i]];
  std::uint64_t count[256];
  for (int v = 0; v < 256; ++v)
    count[v] = std::uint64_t(part[0][v]) + part[1][v] + part[2][v] + part[3][v];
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

// Walking a raw deflate stream block by block without producing its output, to find
// where its last block begins. Canonical Huffman codes are decoded through a table
// indexed by the stream's next bits. An entry holds the symbol (bits 16 up), its code
// length (bits 8-11) and the bits to skip for it, its extra bits included (bits 0-7),
// so that one table look-up takes the walk past a length or a distance; 0 where no
// valid code begins. A small table of the codes of at most kFastBits bits comes first,
// since the large one's random accesses miss the first-level cache and the walk waits
// on each.
constexpr int kFastBits = 10;
struct HuffTable {
  int bits = 1, fastBits = 1;
  std::uint32_t fast[1 << kFastBits];
  std::uint32_t entry[1 << 15];
  std::uint32_t Lookup(std::uint32_t next) const {
    const std::uint32_t e = fast[next & ((1u << fastBits) - 1)];
    if (__builtin_expect(e != 0, 1)) return e;  // a branch: the large table is rarely read
    // The large table holds this code only when the code is longer than the small one.
    return bits > fastBits ? entry[next & ((1u << bits) - 1)] : 0;
  }
};

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                           15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// What the symbols of a table are: literal/length (256 ends the block, 257-285 are
// lengths with extra bits, 286 and 287 invalid), distance (0-29 with extra bits, 30 and
// 31 invalid) or code length (no extra bits).
enum class Alphabet { kLiteralLength, kDistance, kCodeLength };

std::uint32_t ReverseBits(std::uint32_t code, int n) {
  std::uint32_t r = 0;
  for (int i = 0; i < n; ++i) r |= ((code >> i) & 1u) << (n - 1 - i);
  return r;
}

// False for an over-subscribed set of code lengths. An incomplete set (a single
// distance code, say) leaves entries 0, which the walk refuses if it meets one.
bool BuildTable(const std::uint8_t* lens, int count, Alphabet alphabet, HuffTable& t) {
  int blCount[16] = {};
  int maxLen = 0;
  for (int s = 0; s < count; ++s) {
    ++blCount[lens[s]];
    maxLen = std::max<int>(maxLen, lens[s]);
  }
  blCount[0] = 0;
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left = (left << 1) - blCount[len];
    if (left < 0) return false;
  }
  t.bits = std::max(1, maxLen);
  t.fastBits = std::min(t.bits, kFastBits);
  const std::uint32_t size = 1u << t.bits, fastSize = 1u << t.fastBits;
  std::fill(t.fast, t.fast + fastSize, 0u);
  if (t.bits > t.fastBits) std::fill(t.entry, t.entry + size, 0u);
  std::uint32_t next[16] = {};
  for (int len = 1, code = 0; len <= 15; ++len) {
    code = (code + blCount[len - 1]) << 1;
    next[len] = std::uint32_t(code);
  }
  for (int s = 0; s < count; ++s) {
    const int len = lens[s];
    if (len == 0) continue;
    const std::uint32_t first = ReverseBits(next[len]++, len);
    int extra = 0;
    bool valid = true;
    if (alphabet == Alphabet::kLiteralLength && s > 256) {
      valid = s <= 285;
      extra = valid ? kLengthExtra[s - 257] : 0;
    } else if (alphabet == Alphabet::kDistance) {
      valid = s < 30;
      extra = s < 4 ? 0 : s / 2 - 1;
    }
    const std::uint32_t e = valid ? std::uint32_t(s) << 16 | std::uint32_t(len) << 8 | std::uint32_t(len + extra) : 0;
    if (len <= t.fastBits)
      for (std::uint32_t i = first; i < fastSize; i += 1u << len) t.fast[i] = e;
    if (t.bits > t.fastBits)
      for (std::uint32_t i = first; i < size; i += 1u << len) t.entry[i] = e;
  }
  return true;
}

// Bits are taken from the low end of a 64-bit buffer; reading past the end of the
// data yields zeros, which the caller detects by the position.
class BitReader {
 public:
  BitReader(const std::uint8_t* p, size_t n) : p_(p), n_(n) {}
  // At least 56 bits in the buffer afterwards. False near the end of the data, where
  // the caller checks that it has not read past it.
  bool Refill() {
    if (__builtin_expect(next_ + 8 <= n_, 1)) {
      std::uint64_t w;
      std::memcpy(&w, p_ + next_, 8);  // little-endian, as the stream's bit order
      buf_ |= w << count_;
      next_ += size_t(63 - count_) >> 3;
      count_ |= 56;
      return true;
    }
    while (count_ <= 56) {
      buf_ |= std::uint64_t(next_ < n_ ? p_[next_] : 0) << count_;
      ++next_;
      count_ += 8;
    }
    return false;
  }
  std::uint64_t Bits() const { return buf_; }
  std::uint32_t Peek(int k) const { return std::uint32_t(buf_ & ((std::uint64_t(1) << k) - 1)); }
  void Drop(int k) {
    buf_ >>= k;
    count_ -= k;
  }
  std::uint32_t Get(int k) {
    Refill();
    const std::uint32_t v = Peek(k);
    Drop(k);
    return v;
  }
  std::uint64_t Position() const { return std::uint64_t(next_) * 8 - std::uint64_t(count_); }
  void Seek(std::uint64_t bit) {
    next_ = size_t(bit >> 3);
    buf_ = 0;
    count_ = 0;
    Refill();
    Drop(int(bit & 7));
  }
  bool Overrun() const { return Position() > std::uint64_t(n_) * 8; }

 private:
  const std::uint8_t* p_;
  size_t n_;
  size_t next_ = 0;
  std::uint64_t buf_ = 0;
  int count_ = 0;
};

// Most symbols of a noisy picture are short matches whose length code and distance
// code together fit in a few bits. A table indexed by the next kPairBits bits takes
// the walk past such a pair (or past one literal) in one look-up: entries hold the bits
// to skip (bits 0-7) and the bytes they stand for (bits 8 up); 0 sends the walk to the
// one-symbol path (longer codes, lengths with extra bits, the end of the block, errors).
constexpr int kPairBits = 11;
struct PairTable {
  std::uint32_t entry[1 << kPairBits];
};

void BuildPairs(const HuffTable& lit, const HuffTable& dist, PairTable& t) {
  for (std::uint32_t i = 0; i < (1u << kPairBits); ++i) {
    std::uint32_t v = 0;
    const std::uint32_t e = lit.fast[i & ((1u << lit.fastBits) - 1)];
    const std::uint32_t sym = e >> 16;
    const int codeLen = int(e >> 8 & 15), skip = int(e & 255);
    if (e != 0 && sym < 256) {
      v = std::uint32_t(codeLen) | 1u << 8;
    } else if (e != 0 && sym > 256 && skip == codeLen) {  // a length without extra bits
      // The distance code is known only if it lies within the index's remaining bits.
      const int known = kPairBits - codeLen;
      const std::uint32_t d = dist.fast[(i >> codeLen) & ((1u << dist.fastBits) - 1)];
      if (d != 0 && int(d >> 8 & 15) <= known)
        v = std::uint32_t(codeLen + int(d & 255)) | std::uint32_t(kLengthBase[sym - 257]) << 8;
    }
    t.entry[i] = v;
  }
}

// Decodes the symbols of one Huffman-coded block, counting the bytes they stand for.
bool WalkCodedBlock(BitReader& in, const HuffTable& lit, const HuffTable& dist, PairTable& pairs,
                    std::uint64_t& out) {
  BuildPairs(lit, dist, pairs);
  for (;;) {
    // 56 bits: the longest length and distance with their extra bits are 48.
    if (!in.Refill() && in.Overrun()) return false;
    const std::uint32_t p = pairs.entry[in.Bits() & ((1u << kPairBits) - 1)];
    if (p != 0) {
      in.Drop(int(p & 255));
      out += p >> 8;
      continue;
    }
    std::uint32_t e = lit.Lookup(std::uint32_t(in.Bits()));
    if (e == 0) return false;
    const std::uint32_t sym = e >> 16;
    if (sym < 256) {
      in.Drop(int(e & 255));
      ++out;
      continue;
    }
    if (sym == 256) {
      in.Drop(int(e & 255));
      return !in.Overrun();
    }
    const int codeLen = int(e >> 8 & 15), extra = int(e & 255) - codeLen;
    out += kLengthBase[sym - 257] + (std::uint32_t(in.Bits() >> codeLen) & ((1u << extra) - 1));
    in.Drop(int(e & 255));
    e = dist.Lookup(std::uint32_t(in.Bits()));
    if (e == 0) return false;
    in.Drop(int(e & 255));
  }
}

}  // namespace

bool DeflateLastBlock(const std::uint8_t* data, size_t size, std::uint64_t rawBytes,
                      std::uint64_t& lastHeader, std::uint64_t& end) {
  BitReader in(data, size);
  in.Refill();
  auto lit = std::make_unique<HuffTable>();
  auto dist = std::make_unique<HuffTable>();
  auto fixedLit = std::make_unique<HuffTable>();
  auto fixedDist = std::make_unique<HuffTable>();
  auto pairs = std::make_unique<PairTable>();
  bool fixedBuilt = false;
  std::uint64_t out = 0;
  for (;;) {
    const std::uint64_t header = in.Position();
    const bool final = in.Get(1) != 0;
    const std::uint32_t type = in.Get(2);
    if (type == 0) {  // stored: from the next byte boundary, LEN, ~LEN, the bytes
      const std::uint64_t at = (in.Position() + 7) / 8;
      if (at + 4 > size) return false;
      const std::uint32_t len = std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8;
      const std::uint32_t nlen = std::uint32_t(data[at + 2]) | std::uint32_t(data[at + 3]) << 8;
      if ((len ^ 0xffffu) != nlen || at + 4 + len > size) return false;
      out += len;
      in.Seek((at + 4 + len) * 8);
    } else if (type == 1) {  // fixed codes
      if (!fixedBuilt) {
        std::uint8_t lens[288 + 32];
        std::fill(lens, lens + 144, std::uint8_t(8));
        std::fill(lens + 144, lens + 256, std::uint8_t(9));
        std::fill(lens + 256, lens + 280, std::uint8_t(7));
        std::fill(lens + 280, lens + 288, std::uint8_t(8));
        std::fill(lens + 288, lens + 320, std::uint8_t(5));
        BuildTable(lens, 288, Alphabet::kLiteralLength, *fixedLit);
        BuildTable(lens + 288, 32, Alphabet::kDistance, *fixedDist);
        fixedBuilt = true;
      }
      if (!WalkCodedBlock(in, *fixedLit, *fixedDist, *pairs, out)) return false;
    } else if (type == 2) {  // dynamic codes, themselves coded with a code-length code
      const int nlit = int(in.Get(5)) + 257, ndist = int(in.Get(5)) + 1, nclen = int(in.Get(4)) + 4;
      if (nlit > 286 || ndist > 30) return false;
      static const std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
      std::uint8_t clens[19] = {};
      for (int i = 0; i < nclen; ++i) clens[kOrder[i]] = std::uint8_t(in.Get(3));
      HuffTable& cl = *lit;  // the code-length code is done with before lit is built
      if (!BuildTable(clens, 19, Alphabet::kCodeLength, cl)) return false;
      std::uint8_t lens[286 + 30] = {};
      for (int i = 0; i < nlit + ndist;) {
        in.Refill();
        const std::uint32_t e = cl.Lookup(std::uint32_t(in.Bits()));
        if (e == 0) return false;
        in.Drop(int(e & 255));
        const std::uint32_t sym = e >> 16;
        if (sym < 16) {
          lens[i++] = std::uint8_t(sym);
          continue;
        }
        std::uint8_t value = 0;
        int repeat;
        if (sym == 16) {
          if (i == 0) return false;
          value = lens[i - 1];
          repeat = 3 + int(in.Get(2));
        } else if (sym == 17) {
          repeat = 3 + int(in.Get(3));
        } else {
          repeat = 11 + int(in.Get(7));
        }
        if (i + repeat > nlit + ndist) return false;
        std::fill(lens + i, lens + i + repeat, value);
        i += repeat;
      }
      if (lens[256] == 0 || !BuildTable(lens, nlit, Alphabet::kLiteralLength, *lit) ||
          !BuildTable(lens + nlit, ndist, Alphabet::kDistance, *dist))
        return false;
      if (!WalkCodedBlock(in, *lit, *dist, *pairs, out)) return false;
    } else {
      return false;
    }
    if (in.Overrun()) return false;
    if (final) {
      lastHeader = header;
      end = in.Position();
      return out == rawBytes && (end + 7) / 8 == size;
    }
  }
}

namespace {

// Turns a complete raw deflate stream (`bits`, `size` bytes, decompressing to
// `rawBytes`) into one that continues: clears the final-block flag of its last block
// and appends an empty stored block, which ends on a byte boundary (up to 5 bytes more,
// for which `bits` has room). False when the stream cannot be walked (which would be a
// fault of the compressor).
bool JoinablePiece(std::uint8_t* bits, size_t& size, size_t rawBytes) {
  std::uint64_t lastHeader = 0, end = 0;
  if (!DeflateLastBlock(bits, size, rawBytes, lastHeader, end)) return false;
  const int unused = int(size * 8 - end);  // zero padding bits of the last byte
  bits[lastHeader >> 3] = std::uint8_t(bits[lastHeader >> 3] & ~(1u << (lastHeader & 7)));
  // The stored block's three header bits (not final, type 0) are zeros: they fit in
  // the padding or take one more byte; then length 0 and its complement.
  if (unused > 0) bits[size - 1] = std::uint8_t(bits[size - 1] & ((1u << (8 - unused)) - 1));
  if (unused < 3) bits[size++] = 0;
  std::memcpy(bits + size, "\x00\x00\xff\xff", 4);
  size += 4;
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

  // Pieces of whole rows, each filtered and deflated independently (rows depend only
  // on the raw row above), into its own part of one buffer with room for the worst
  // case (only the pages written are touched; one block, since freeing many large
  // ones from many threads costs more).
  const size_t total = stride * height;
  const size_t rowsPerPiece = std::max<size_t>(1, kPieceBytes / stride);
  const size_t pieces = (height + rowsPerPiece - 1) / rowsPerPiece;
  // Room for any piece, its joining stored block (5 bytes) and the Adler-32 (4).
  const size_t room = libdeflate_deflate_compress_bound(nullptr, rowsPerPiece * stride) + 16;
  std::unique_ptr<std::uint8_t[]> packed(new (std::nothrow) std::uint8_t[room * pieces]);
  if (!packed) {
    error = "out of memory compressing the image";
    return false;
  }
  struct Piece {
    std::uint8_t* bytes;
    size_t size = 0;
  };
  std::vector<Piece> out(pieces);
  std::vector<std::uint32_t> adler(pieces);
  // Why a piece failed (out of memory unless said otherwise), null once it is done.
  constexpr const char* kNoMemory = "out of memory compressing the image";
  std::vector<const char*> failed(pieces, kNoMemory);
  auto pieceBegin = [&](size_t k) { return std::min(total, k * rowsPerPiece * stride); };
  pel::ParallelFor(long(pieces), [&](long kk) {
    const size_t k = size_t(kk);
    const size_t begin = pieceBegin(k), len = pieceBegin(k + 1) - begin;
    // The piece's rows filtered into a buffer of its own, still in cache when deflated.
    std::unique_ptr<std::uint8_t[]> filtered(new (std::nothrow) std::uint8_t[len]);
    std::unique_ptr<std::uint8_t[]> scratch(new (std::nothrow) std::uint8_t[rowBytes * 5]);
    if (!filtered || !scratch) return;
    {
      std::vector<std::uint8_t> cur, above;
      const std::vector<std::uint8_t> zeros(k == 0 ? rowBytes : 0, 0);
      const size_t y0 = begin / stride, y1 = y0 + len / stride;
      for (size_t y = y0; y < y1; ++y) {
        const std::uint8_t* up = y == 0 ? zeros.data() : StoredRow(image, int(y - 1), above);
        const std::uint8_t* row = StoredRow(image, int(y), cur);
        FilterRow(row, up, rowBytes, bpp, filtered.get() + stride * (y - y0), scratch.get());
      }
    }
    const std::uint8_t* in = filtered.get();
    adler[k] = libdeflate_adler32(1, in, len);
    const bool last = k + 1 == pieces;
    using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;
    // The level comes from deflating the piece's first 32 KiB (the probe) at a greedy
    // level and at the lazy default. Lazy matching (a literal, then a longer match)
    // suits photographs; on fine noise, whose repeats are three-byte ones far back
    // (a grey pixel's three equal bytes matching an earlier pixel of that grey), the
    // greedy search keeps more of them, in less time, and gives the smaller file. A
    // probe is too short to show the greedy level's advantage there (the first
    // matches wait for the window to fill), so lazy must win it by 1 %.
    const size_t probe = std::min<size_t>(len, kProbeBytes);
    std::string trial;
    auto probed = [&](int level) -> size_t {  // 0 when out of memory
      Compressor p(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
      if (!p) return 0;
      trial.resize(libdeflate_deflate_compress_bound(p.get(), probe));
      return libdeflate_deflate_compress(p.get(), in, probe, &trial[0], trial.size());
    };
    // Noise does not compress, and the search for matches that are not there costs
    // most of the time: a piece whose bytes are all but evenly spread (so that coding
    // single bytes gains under 0.2 %) and whose probe the greedy level does not shrink
    // by 1 % is stored as it is.
    const double entropy = ByteEntropy(in, len);
    const size_t greedy = probed(kGreedyLevel);
    if (greedy == 0) return;
    const bool noise = entropy >= 7.985 && greedy * 100 >= probe * 99;
    int level = 0;
    if (!noise) {
      const size_t lazy = probed(kLevel);
      if (lazy == 0) return;
      level = lazy * 100 <= greedy * 99 ? kLevel : kGreedyLevel;
    }
    Compressor c(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
    if (!c) return;
    Piece& o = out[k];
    o.bytes = packed.get() + room * k;
    o.size = libdeflate_deflate_compress(c.get(), in, len, o.bytes, room);
    if (o.size == 0) return;
    if (!last && !JoinablePiece(o.bytes, o.size, len)) {
      failed[k] = "internal error: a deflated piece of the image could not be joined";
      return;
    }
    // Where matches are short and rare (fine noise over a smooth picture) they cost
    // more than they save, and coding single bytes alone, as zlib's Huffman-only
    // strategy does, makes the smaller piece: tried when the bytes' entropy says so.
    if (!noise && entropy * double(len) / 8 * 1.01 < double(o.size)) {
      std::string h;
      if (!HuffmanOnly(in, len, last, h)) return;
      if (h.size() < o.size) {
        std::memcpy(o.bytes, h.data(), h.size());
        o.size = h.size();
      }
    }
    failed[k] = nullptr;
  });
  for (const char* why : failed)
    if (why) {
      error = why;
      return false;
    }
  uLong check = 1;
  for (size_t k = 0; k < pieces; ++k)
    check = adler32_combine(check, adler[k], z_off_t(pieceBegin(k + 1) - pieceBegin(k)));
  // The Adler-32 of the whole stream goes after the last piece.
  for (int i = 0; i < 4; ++i) out.back().bytes[out.back().size++] = std::uint8_t(check >> (24 - 8 * i));

  png.clear();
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
  // One IDAT chunk per piece, copied into place and given its CRC on the threads. The
  // zlib header (deflate, 32 KiB window, default level) opens the first.
  std::vector<size_t> at(pieces + 1, png.size());
  for (size_t k = 0; k < pieces; ++k) at[k + 1] = at[k] + out[k].size + (k == 0 ? 2 : 0) + 12;
  png.reserve(at[pieces] + 12);  // room for IEND too: growing would copy everything
  png.resize(at[pieces]);
  pel::ParallelRange(long(pieces), long(kPieceBytes / 8), [&](long begin, long end) {
    for (long kk = begin; kk < end; ++kk) {
      const size_t k = size_t(kk);
      std::uint8_t* p = reinterpret_cast<std::uint8_t*>(&png[at[k]]);
      const size_t data = out[k].size + (k == 0 ? 2 : 0);
      for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(data >> (24 - 8 * i));
      std::memcpy(p + 4, "IDAT", 4);
      if (k == 0) std::memcpy(p + 8, "\x78\x9c", 2);
      std::memcpy(p + 8 + (k == 0 ? 2 : 0), out[k].bytes, out[k].size);
      const std::uint32_t crc = libdeflate_crc32(0, p + 4, data + 4);
      for (int i = 0; i < 4; ++i) p[8 + data + i] = std::uint8_t(crc >> (24 - 8 * i));
    }
  });
  PutChunk(png, "IEND", "", 0);
  return true;
}

}  // namespace pelhost
