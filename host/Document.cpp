/*
 * Sizes, allocates and addresses a document's interleaved sample buffer, and reads and writes
 * single samples at 8, 16 or 32 bits. The constructor zero-fills rows spaced rowBytes apart, while
 * Adopt takes over a caller's buffer and accepts only packed rows. A sample lies at its row start
 * plus (x times planes plus plane) times bytes per sample.
 */
#include "host/Document.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pelhost {

int BytesPerSample(int depth) {
  if (depth == 8) return 1;
  if (depth == 16) return 2;
  if (depth == 32) return 4;
  // Other depths round up to whole bytes, with at least one: depth 12 gives 2, and depth 0 or
  // below gives 1.
  return std::max(1, (depth + 7) / 8);
}

Document::Document(int width, int height, int planes, int depth, std::int64_t rowBytes)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      planes_(std::max(0, planes)),
      depth_(depth) {
  // Rows are never shorter than their pixels; e.g. width 10, 3 planes at 16 bits packs to 60
  // bytes, so rowBytes 40 becomes 60.
  rowBytes_ = std::max<std::int64_t>(rowBytes, PixelRowBytes());
  bytes_.assign(std::size_t(rowBytes_ * height_), 0);
}

Document Document::Adopt(int width, int height, int planes, int depth,
                         std::vector<std::uint8_t>&& samples) {
  Document doc;
  doc.width_ = std::max(0, width);
  doc.height_ = std::max(0, height);
  doc.planes_ = std::max(0, planes);
  doc.depth_ = depth;
  doc.rowBytes_ = doc.PixelRowBytes();
  if (std::int64_t(samples.size()) != doc.rowBytes_ * doc.height_)
    throw std::invalid_argument("document samples do not match the document's size");
  doc.bytes_ = std::move(samples);
  return doc;
}

std::int64_t Document::PixelRowBytes() const {
  return std::int64_t(width_) * planes_ * BytesPerSample(depth_);
}

std::uint8_t* Document::Sample(int x, int y, int plane) {
  // Example: with 3 planes at 16 bits, pixel 2, plane 1 lies (2*3+1)*2 = 14 bytes into row y.
  return Row(y) + (std::int64_t(x) * planes_ + plane) * BytesPerSample(depth_);
}
const std::uint8_t* Document::Sample(int x, int y, int plane) const {
  return Row(y) + (std::int64_t(x) * planes_ + plane) * BytesPerSample(depth_);
}

double Document::Get(int x, int y, int plane) const {
  const std::uint8_t* p = Sample(x, y, plane);
  if (depth_ == 16) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  if (depth_ == 32) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  return *p;
}

void Document::Set(int x, int y, int plane, double value) {
  std::uint8_t* p = Sample(x, y, plane);
  if (depth_ == 16) {
    std::uint16_t v = std::uint16_t(value);
    std::memcpy(p, &v, 2);
  } else if (depth_ == 32) {
    float v = float(value);
    std::memcpy(p, &v, 4);
  } else {
    *p = std::uint8_t(value);
  }
}

}  // namespace pelhost
