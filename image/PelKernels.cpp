#include "image/PelKernels.h"

#include "image/kernel_frame.h"

using pel::Load4;
using pel::Select;
using pel::Splat;
using pel::StoreAligned4;
using pel::v4f;
using pel::v4i;

void BlendModeOverlayPel(float* dst, const float* b, const float* a, int rows, int columns,
                         int stride) {
  const v4f half = Splat(0.5f), one = Splat(1.0f), zero = Splat(0.0f), two = Splat(2.0f);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
    const v4f va = Load4(a + i), vb = Load4(b + i);
    // Arithmetic blend rather than a select: a non-finite unchosen formula gives NaN.
    const v4f m = Select(va < half, one, zero);
    const v4f first = (vb * va) * two;
    const v4f second = one - ((one - va) * (one - vb)) * two;
    StoreAligned4(dst + i, first * m + (one - m) * second);
  });
}

void LocalAutoLevelsPel(const float* v, const float* lo, const float* hi, float* dst, int rows,
                        int columns) {
  const v4f one = Splat(1.0f);
  pel::ForEachGroup(rows, columns, columns, [&](std::ptrdiff_t i) {
    const v4f vv = Load4(v + i), vl = Load4(lo + i), vh = Load4(hi + i);
    const v4f d = vh - vl;
    const v4f s = one - d;
    const v4f p = s * vv;
    const v4f q = vv - vl;
    StoreAligned4(dst + i, p + q);
  });
}

void ConvertColorToGrayPel(float* dst, const float* c0, const float* c1, const float* c2,
                           int rows, int columns, int stride, const float* w) {
  if (rows <= 0) return;  // nothing is read, the weights included
  const v4f w0 = Splat(w[0]), w1 = Splat(w[1]), w2 = Splat(w[2]);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
    const v4f r = Load4(c0 + i), g = Load4(c1 + i), b = Load4(c2 + i);
    StoreAligned4(dst + i, (r * w0 + g * w1) + b * w2);
  });
}

void HighPassFilterPsAuxPel(float* dst, const float* a, const float* b, int rows, int columns,
                            int stride) {
  const v4f half = Splat(0.5f);
  pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
    StoreAligned4(dst + i, (Load4(a + i) - Load4(b + i)) + half);
  });
}

namespace {

// sRGB transfer function (IEC 61966-2-1), both branches for every lane.
inline v4f LinearFromSrgb(v4f x) {
  const v4f low = x * Splat(0.07739938f);
  const v4f high = pel::Pow4((x + Splat(0.055f)) * Splat(0.9478673f), 2.4f);
  return Select(x < Splat(0.04045f), low, high);
}

}  // namespace

void ExtractLChannelPel(float* dst, const float* r, const float* g, const float* b, int rows,
                        int columns, int stride, int linearise, int whitePoint) {
  // Luminance rows of the sRGB-to-XYZ matrix: D65, and adapted to D50 (Bradford).
  const bool d65 = whitePoint == 1;
  const v4f wr = Splat(d65 ? 0.2126729f : 0.2225045f);
  const v4f wg = Splat(d65 ? 0.7151522f : 0.7168786f);
  const v4f wb = Splat(d65 ? 0.072175f : 0.0606169f);
  const v4f edge = Splat(0.008856f), k116 = Splat(116.0f), k16 = Splat(16.0f);
  const v4f k903 = Splat(903.3f), scale = Splat(0.01f);
  auto lightness = [&](v4f R, v4f G, v4f B) {
    const v4f y = (R * wr + G * wg) + B * wb;
    const v4f above = k116 * pel::Cbrt4(y) - k16;
    const v4f below = y * k903;
    return Select(y > edge, above, below) * scale;
  };
  if (linearise == 1) {
    pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
      const v4f R = LinearFromSrgb(Load4(r + i));
      const v4f G = LinearFromSrgb(Load4(g + i));
      const v4f B = LinearFromSrgb(Load4(b + i));
      StoreAligned4(dst + i, lightness(R, G, B));
    });
  } else {
    pel::ForEachGroup(rows, columns, stride, [&](std::ptrdiff_t i) {
      StoreAligned4(dst + i, lightness(Load4(r + i), Load4(g + i), Load4(b + i)));
    });
  }
}
