#include "host/sample.h"

#include <algorithm>
#include <cmath>

namespace pelhost {
namespace {

// sRGB transfer (IEC 61966-2-1) and its inverse.
double ToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double ToSrgb(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Luminance row of the sRGB-to-XYZ matrix adapted to D50, as the lightness grey uses.
double Luminance(double r, double g, double b) { return 0.2225045 * r + 0.7168786 * g + 0.0606169 * b; }

void HueToRgb(double h, double& r, double& g, double& b) {
  h = h - std::floor(h);
  const double x = h * 6;
  r = std::clamp(std::fabs(x - 3) - 1, 0.0, 1.0);
  g = std::clamp(2 - std::fabs(x - 2), 0.0, 1.0);
  b = std::clamp(2 - std::fabs(x - 4), 0.0, 1.0);
}

std::uint8_t Byte(double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

Raster MakeSampleChart(int width, int height) {
  width = std::max(width, 64);
  height = std::max(height, 64);
  Raster img;
  img.width = width;
  img.height = height;
  img.channels = 3;
  img.depth = 8;
  img.data.assign(img.RowBytes() * size_t(height), 0);
  auto put = [&](int x, int y, double r, double g, double b) {
    std::uint8_t* p = img.data.data() + img.RowBytes() * size_t(y) + size_t(x) * 3;
    p[0] = Byte(r);
    p[1] = Byte(g);
    p[2] = Byte(b);
  };

  const int band1 = height * 3 / 8, band2 = height * 5 / 8;
  // Equal-luminance patches: each hue is scaled in linear light to one luminance.
  const int patches = 8;
  const double targetY = 0.18;
  for (int i = 0; i < patches; ++i) {
    double r, g, b;
    HueToRgb(double(i) / patches, r, g, b);
    double lr = ToLinear(r), lg = ToLinear(g), lb = ToLinear(b);
    const double y = Luminance(lr, lg, lb);
    double k = targetY / y;
    const double peak = std::max({lr, lg, lb}) * k;
    // Colours that cannot reach the luminance are desaturated towards grey.
    double mix = 0;
    if (peak > 1) mix = (peak - 1) / (peak - targetY);
    lr = lr * k * (1 - mix) + targetY * mix;
    lg = lg * k * (1 - mix) + targetY * mix;
    lb = lb * k * (1 - mix) + targetY * mix;
    const int x0 = i * width / patches, x1 = (i + 1) * width / patches;
    for (int y0 = 0; y0 < band1; ++y0)
      for (int x = x0; x < x1; ++x) put(x, y0, ToSrgb(lr), ToSrgb(lg), ToSrgb(lb));
  }
  // Hue ramp across, lightness ramp down.
  for (int y = band1; y < band2; ++y) {
    const double t = double(y - band1) / std::max(1, band2 - band1 - 1);
    for (int x = 0; x < width; ++x) {
      double r, g, b;
      HueToRgb(double(x) / width, r, g, b);
      const double l = 0.15 + 0.8 * t;
      put(x, y, r * l + (1 - l) * 0.1, g * l + (1 - l) * 0.1, b * l + (1 - l) * 0.1);
    }
  }
  // Smooth radial gradient with faint ripples: local contrast brings these out.
  const double cx = width * 0.5, cy = (band2 + height) * 0.5;
  const double radius = std::hypot(width * 0.5, (height - band2) * 0.5);
  for (int y = band2; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot(x - cx, y - cy) / radius;
      const double base = 0.85 - 0.6 * d;
      const double ripple = 0.03 * std::sin(d * 40) * std::cos(x * 0.05);
      const double v = base + ripple;
      put(x, y, v * 0.95, v * 0.85, v * 0.7);
    }
  }
  return img;
}

}  // namespace pelhost
