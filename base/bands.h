// The band and strip rule of the banded loops (the host pixel transfer and DoMP), stated
// once: an image is cut into 1 horizontal band, or 4 when it is at least 200 rows high;
// the band height is height / bands rounded up (single precision), the last band running
// to the last row; each band is cut into strips of 10 rows, their count the band's rows
// / 10 rounded up (single precision), the last strip running to the band's last row.
// Examples: 450 rows give bands of 113, 113, 113 and 111 rows, 12 strips each; 199 rows
// give one band of 20 strips, the last of 9 rows.
#pragma once

#include <cmath>

namespace pel {

constexpr int kStripRows = 10;

inline int BandCount(int height) { return height >= 200 ? 4 : 1; }

inline int BandHeight(int height, int bands) {
  return int(std::ceil(float(height) / float(bands)));
}

inline int StripCount(int bandRows) {
  return int(std::ceil(float(bandRows) / float(kStripRows)));
}

}  // namespace pel
