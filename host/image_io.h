// Image files for the command-line host: PNG (8/16-bit grey, grey+alpha, RGB, RGBA)
// and PFM (32-bit float grey or RGB, either byte order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostio {

enum class FileFormat { kPng, kPfm };

// An interleaved raster with tightly packed rows, samples in host byte order.
struct Raster {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  int depth = 0;     // bits per sample: 8, 16 or 32 (float)
  std::vector<std::uint8_t> data;

  std::size_t BytesPerSample() const { return std::size_t(depth / 8); }
  std::size_t RowBytes() const { return std::size_t(width) * channels * BytesPerSample(); }
};

// Largest side and pixel count accepted when reading, so that a header that lies
// cannot make the reader allocate absurd amounts.
constexpr int kMaxSide = 1 << 16;
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;

// Reads a file; on failure returns false and sets `error` to a sentence for people.
bool ReadImage(const std::string& path, Raster& out, FileFormat& format, std::string& error);
bool ReadPng(const std::string& path, Raster& out, std::string& error);
bool ReadPfm(const std::string& path, Raster& out, std::string& error);

// Writes PNG (depth 8 or 16, 1-4 channels) or PFM (depth 32, 1 or 3 channels; written
// little-endian).
bool WritePng(const std::string& path, const Raster& image, std::string& error);
bool WritePfm(const std::string& path, const Raster& image, std::string& error);

}  // namespace hostio
