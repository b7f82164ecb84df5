// Image files for the command-line host, read into and written from a Raster: PNG
// (8/16-bit grey, grey+alpha, RGB, RGBA) and PFM (32-bit float grey or RGB, either
// byte order). The PNG encoder is host/png_encode.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelhost {

enum class FileFormat { kPng, kPfm };

// An ancillary PNG chunk as the file stores it (type and data, without length and CRC).
struct PngChunk {
  std::string type;
  std::string data;
};

// An interleaved raster with tightly packed rows, samples in host byte order.
struct Raster {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  int depth = 0;     // bits per sample: 8, 16 or 32 (float)
  std::vector<std::uint8_t> data;
  // A PNG's colour space, resolution and text chunks (iCCP, sRGB, gAMA, cHRM, pHYs,
  // tEXt, zTXt, iTXt), in file order, also text after the pixels; written back before
  // the pixels.
  std::vector<PngChunk> pngChunks;

  std::size_t BytesPerSample() const { return std::size_t(depth / 8); }
  std::size_t RowBytes() const { return std::size_t(width) * channels * BytesPerSample(); }
};

// Largest side and pixel count accepted when reading, so that a header that lies
// cannot make the reader allocate absurd amounts.
constexpr int kMaxSide = 1 << 16;
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;

// Reads a file; on failure returns false and sets `error` to a sentence for people.
// The path is opened once: a directory is refused, a pipe, FIFO or device is read once
// to its end (a FIFO that no writer opens within 2 seconds is refused, not waited for).
// A PNG with a critical chunk that the reader does not know is refused (PNG forbids
// guessing at one). An ancillary chunk whose CRC does not match, and a carried one
// beyond 8 MB, is dropped; each drop adds a sentence to `warnings` when given.
bool ReadImage(const std::string& path, Raster& out, FileFormat& format, std::string& error,
               std::vector<std::string>* warnings = nullptr);
bool ReadPng(const std::string& path, Raster& out, std::string& error,
             std::vector<std::string>* warnings = nullptr);
bool ReadPfm(const std::string& path, Raster& out, std::string& error);

// The PNG file of `image` (depth 8 or 16, 1-4 channels) with its chunks, filtered row
// by row as libpng chooses filters by default and deflated in independent pieces on
// several threads (level 6, or a greedy level where that gives about as small a
// piece), joined into one zlib stream. The bytes do not depend on the thread count.
bool EncodePng(const Raster& image, std::string& png, std::string& error);

// Part of EncodePng, declared for its tests: walks the complete raw deflate stream
// data[0..size) block by block without producing its output and gives the bit position
// of its last block's header and the one just past that block (bits counted from the
// low bit of the first byte). False unless the stream is well formed, stands for
// exactly `rawBytes` bytes and ends in its last byte.
bool DeflateLastBlock(const std::uint8_t* data, std::size_t size, std::uint64_t rawBytes,
                      std::uint64_t& lastHeader, std::uint64_t& end);

// Write `path` safely (host/safe_write.h). PNG: depth 8 or 16, 1-4 channels; PFM:
// depth 32, 1 or 3 channels, written little-endian.
bool WritePng(const std::string& path, const Raster& image, std::string& error);
bool WritePfm(const std::string& path, const Raster& image, std::string& error);

}  // namespace pelhost
