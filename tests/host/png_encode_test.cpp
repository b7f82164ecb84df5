// The deflate block walker that joins the PNG writer's pieces, against zlib's inflate
// stopping at each block boundary (the slow reference).
#include "host/image_codecs.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

struct LastBlock {
  bool ok = false;
  std::uint64_t header = 0, end = 0;
  bool operator==(const LastBlock& o) const {
    return ok == o.ok && (!ok || (header == o.header && end == o.end));
  }
};

// Reference: inflate with Z_BLOCK stops after each block header and at each block's
// end; the bit position there is total_in * 8 less the bits still unused.
LastBlock ByInflate(const std::string& stream, std::uint64_t rawBytes) {
  LastBlock r;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return r;
  std::vector<std::uint8_t> sink(rawBytes + 1);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = uInt(stream.size());
  z.next_out = sink.data();
  z.avail_out = uInt(sink.size());
  std::uint64_t lastHeader = 0, end = 0;
  bool sawEnd = false;
  int ret = Z_OK;
  while (ret == Z_OK) {
    ret = inflate(&z, Z_BLOCK);
    if (ret == Z_OK && (z.data_type & 128)) {
      const std::uint64_t at = std::uint64_t(z.total_in) * 8 - std::uint64_t(z.data_type & 7);
      if (z.data_type & 64) {
        end = at;
        sawEnd = true;
        ret = inflate(&z, Z_FINISH);
      } else {
        lastHeader = at;
      }
    }
  }
  r.ok = ret == Z_STREAM_END && sawEnd && z.total_in == stream.size() && z.total_out == rawBytes &&
         (end + 7) / 8 == stream.size();
  r.header = lastHeader;
  r.end = end;
  inflateEnd(&z);
  return r;
}

LastBlock ByWalk(const std::string& stream, std::uint64_t rawBytes) {
  LastBlock r;
  r.ok = pelhost::DeflateLastBlock(reinterpret_cast<const std::uint8_t*>(stream.data()),
                                  stream.size(), rawBytes, r.header, r.end);
  return r;
}

std::string Libdeflate(const std::string& in, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_deflate_compress_bound(c, in.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), &out[0], out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// Raw zlib deflate; `flushes` full flushes on the way add empty stored blocks.
std::string Zlib(const std::string& in, int level, int strategy, int flushes) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  std::string out(deflateBound(&z, uLong(in.size())) + 64 * size_t(flushes + 1), '\0');
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = uInt(out.size());
  size_t done = 0;
  for (int f = 0; f <= flushes; ++f) {
    const size_t upTo = in.size() * size_t(f + 1) / size_t(flushes + 1);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + done));
    z.avail_in = uInt(upTo - done);
    deflate(&z, f == flushes ? Z_FINISH : Z_FULL_FLUSH);
    done = upTo;
  }
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// Inputs that give the coders different things to do: no matches, long runs, text-like
// repeats, a grey's three equal bytes per pixel (far three-byte matches), smooth ramps.
std::vector<std::pair<std::string, std::string>> Inputs() {
  std::mt19937 rng(5);
  std::vector<std::pair<std::string, std::string>> v;
  for (size_t size : {size_t(0), size_t(1), size_t(300), size_t(70000), size_t(400000)}) {
    std::string noise(size, '\0'), zeros(size, '\0'), text, grey, ramp(size, '\0');
    for (char& c : noise) c = char(rng());
    const char* words[] = {"deflate ", "block ", "walker ", "of ", "the ", "pieces "};
    while (text.size() < size) text += words[rng() % 6];
    text.resize(size);
    while (grey.size() < size) grey.append(3, char(rng()));
    grey.resize(size);
    for (size_t i = 0; i < size; ++i) ramp[i] = char((i / 7 + (i % 3) * 40) & 255);
    const std::string n = std::to_string(size);
    v.push_back({"noise " + n, noise});
    v.push_back({"zeros " + n, zeros});
    v.push_back({"text " + n, text});
    v.push_back({"grey " + n, grey});
    v.push_back({"ramp " + n, ramp});
  }
  return v;
}

TEST(DeflateLastBlock, MatchesInflateOnEveryKindOfBlock) {
  for (const auto& [name, input] : Inputs()) {
    struct Coded {
      std::string how, stream;
    };
    std::vector<Coded> streams;
    for (int level : {0, 1, 2, 4, 6, 9, 12})
      streams.push_back({"libdeflate " + std::to_string(level), Libdeflate(input, level)});
    streams.push_back({"zlib 6", Zlib(input, 6, Z_DEFAULT_STRATEGY, 0)});
    streams.push_back({"zlib stored", Zlib(input, 0, Z_DEFAULT_STRATEGY, 0)});
    streams.push_back({"zlib fixed codes", Zlib(input, 6, Z_FIXED, 0)});
    streams.push_back({"zlib Huffman only", Zlib(input, 6, Z_HUFFMAN_ONLY, 0)});
    streams.push_back({"zlib runs", Zlib(input, 6, Z_RLE, 0)});
    streams.push_back({"zlib with flushes", Zlib(input, 6, Z_DEFAULT_STRATEGY, 3)});
    for (const Coded& c : streams) {
      SCOPED_TRACE(name + ", " + c.how);
      const LastBlock ref = ByInflate(c.stream, input.size());
      ASSERT_TRUE(ref.ok);
      EXPECT_TRUE(ByWalk(c.stream, input.size()) == ref)
          << ByWalk(c.stream, input.size()).header << " vs " << ref.header;
      // Another byte count is refused.
      EXPECT_FALSE(ByWalk(c.stream, input.size() + 1).ok);
      if (!input.empty()) {
        EXPECT_FALSE(ByWalk(c.stream, input.size() - 1).ok);
      }
    }
  }
}

// Damaged streams (cut short, bits flipped, garbage after the end): what inflate reads
// to the expected size the walk answers as inflate does, and most of what inflate
// refuses the walk refuses too (it does not follow distances back, so a flip that
// makes one reach before the start passes it, as does one that keeps the byte count);
// nothing is read out of bounds (the sanitizer build checks).
TEST(DeflateLastBlock, RefusesDamagedStreams) {
  std::mt19937 rng(11);
  int inflateRefused = 0, bothRefused = 0;
  for (const auto& [name, input] : Inputs()) {
    if (input.size() < 300) continue;
    for (int level : {1, 6}) {
      const std::string good = Libdeflate(input, level);
      std::vector<std::string> bad;
      for (size_t cut : {size_t(1), size_t(2), good.size() / 2, good.size() - 1})
        bad.push_back(good.substr(0, good.size() - cut));
      bad.push_back(good + '\0');
      for (int i = 0; i < 40; ++i) {
        std::string flipped = good;
        flipped[rng() % flipped.size()] ^= char(1 << (rng() % 8));
        bad.push_back(flipped);
      }
      for (const std::string& b : bad) {
        SCOPED_TRACE(name);
        const LastBlock walk = ByWalk(b, input.size());
        const LastBlock ref = ByInflate(b, input.size());
        if (ref.ok) {
          EXPECT_TRUE(walk == ref);
        } else {
          ++inflateRefused;
          bothRefused += walk.ok ? 0 : 1;
        }
      }
    }
  }
  std::printf("inflate refused %d, the walk %d of them\n", inflateRefused, bothRefused);
  EXPECT_GT(inflateRefused, 100);
  EXPECT_GE(bothRefused * 10, inflateRefused * 9);
}

}  // namespace
