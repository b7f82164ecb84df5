// The PNG row filters and libpng's choice among them, compiled once per instruction-set
// level (included by png_encode.cpp through base/lanes_each.h; it includes nothing
// itself). Integer operations only: the same bytes at every level.
namespace pel {
namespace PEL_LANES {
namespace {

// Writes the residuals of filter f (0 none, 1 sub, 2 up, 3 average, 4 Paeth) of one
// row to out and returns the sum of their magnitudes taken as signed bytes. The bytes
// left of the first pixel count as 0. Plain loops over the row, which the compiler
// vectorises; the Paeth predictor (of left a, up b and up-left c, the one nearest to
// a + b - c, in that order on ties) in 16-bit lanes, where its values fit.
PEL_LANE_INLINE std::uint64_t Residuals(int f, const std::uint8_t* __restrict row,
                                        const std::uint8_t* __restrict up, size_t n, size_t bpp,
                                        std::uint8_t* __restrict out) {
  const size_t head = std::min(bpp, n);
  for (size_t i = 0; i < head; ++i) {
    const int x = row[i], b = up[i];
    const int pred = f == 0 || f == 1 ? 0 : f == 2 || f == 4 ? b : b >> 1;
    out[i] = std::uint8_t(x - pred);
  }
  switch (f) {
    case 0: std::memcpy(out, row, n); break;
    case 1: for (size_t i = head; i < n; ++i) out[i] = std::uint8_t(row[i] - row[i - bpp]); break;
    case 2: for (size_t i = head; i < n; ++i) out[i] = std::uint8_t(row[i] - up[i]); break;
    case 3:
      for (size_t i = head; i < n; ++i)
        out[i] = std::uint8_t(row[i] - ((unsigned(row[i - bpp]) + up[i]) >> 1));
      break;
    default:
      for (size_t i = head; i < n; ++i) {
        const std::int16_t a = row[i - bpp], b = up[i], c = up[i - bpp];
        const std::int16_t pa = std::int16_t(b > c ? b - c : c - b);
        const std::int16_t pb = std::int16_t(a > c ? a - c : c - a);
        const std::int16_t t = std::int16_t(a + b - 2 * c);
        const std::int16_t pc = std::int16_t(t < 0 ? -t : t);
        const std::int16_t pred = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
        out[i] = std::uint8_t(row[i] - pred);
      }
  }
  // At most 128 per byte: 16-bit sums over 256 bytes (narrow lanes, twice as many per
  // vector), then 32 bits for the row.
  std::uint32_t sum = 0;
  for (size_t at = 0; at < n; at += 256) {
    const size_t stop = std::min(n, at + 256);
    std::uint16_t part = 0;
    for (size_t i = at; i < stop; ++i) {
      const std::uint8_t v = out[i];
      part = std::uint16_t(part + std::min<std::uint8_t>(v, std::uint8_t(-v)));
    }
    sum += part;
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

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
