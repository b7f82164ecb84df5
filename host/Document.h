// The host's document: interleaved samples (1 to 4 planes usually; any count from 0 is
// accepted) of 8, 16 or 32 bits, rows `rowBytes` apart (at least the pixels).
#pragma once

#include <cstdint>
#include <vector>

namespace pelhost {

// Bytes per sample for a depth in bits: 8 -> 1, 16 -> 2, 32 -> 4, others rounded up.
int BytesPerSample(int depth);

class Document {
 public:
  Document() = default;
  // rowBytes 0 gives packed rows; a smaller non-zero value is raised to the packed size.
  Document(int width, int height, int planes, int depth, std::int64_t rowBytes = 0);
  // A document with packed rows that takes over `samples` (no copy); throws
  // std::invalid_argument when their size is not that of the packed rows.
  static Document Adopt(int width, int height, int planes, int depth,
                        std::vector<std::uint8_t>&& samples);

  int width() const { return width_; }
  int height() const { return height_; }
  int planes() const { return planes_; }
  int depth() const { return depth_; }
  std::int64_t rowBytes() const { return rowBytes_; }
  std::int64_t PixelRowBytes() const;  // bytes of the samples of one row

  std::uint8_t* Row(int y) { return bytes_.data() + y * rowBytes_; }
  const std::uint8_t* Row(int y) const { return bytes_.data() + y * rowBytes_; }
  std::uint8_t* Sample(int x, int y, int plane);
  const std::uint8_t* Sample(int x, int y, int plane) const;
  // A sample as a number: the integer value at 8 and 16 bits, the float at 32.
  double Get(int x, int y, int plane) const;
  void Set(int x, int y, int plane, double value);

  std::vector<std::uint8_t>& bytes() { return bytes_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  int width_ = 0, height_ = 0, planes_ = 0, depth_ = 8;
  std::int64_t rowBytes_ = 0;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace pelhost
