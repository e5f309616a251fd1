#include "teskar/host/macos/surface/present_math.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace teskar {
namespace {

// clamp(value, low, high) of a scaled coordinate, as a pixel index.
std::uint64_t clampedPixel(double value, std::uint64_t low, std::uint64_t high) {
  if (!(value > static_cast<double>(low))) return low;
  if (value >= static_cast<double>(high)) return high;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

std::optional<std::uint64_t> rgbaByteLength(std::uint64_t width, std::uint64_t height) {
  std::uint64_t pixels = 0;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, 4, &bytes)) {
    return std::nullopt;
  }
  return bytes;
}

PixelRegion dirtyPixelRegion(double x, double y, double width, double height, double scale,
                             std::uint64_t surface_width, std::uint64_t surface_height) {
  PixelRegion r;
  r.x0 = clampedPixel(std::floor(scale * x), 0, surface_width);
  r.y0 = clampedPixel(std::floor(scale * y), 0, surface_height);
  r.x1 = clampedPixel(std::ceil(scale * (x + width)), r.x0, surface_width);
  r.y1 = clampedPixel(std::ceil(scale * (y + height)), r.y0, surface_height);
  return r;
}

std::array<double, 3> placeholderColor(std::uint64_t frame_index) {
  const double e = static_cast<double>(frame_index % 360) / 360.0;
  const double turn = 2.0 * std::numbers::pi;
  return {0.1 + 0.08 * std::sin(turn * e), 0.18 + 0.1 * std::sin(turn * (e + 0.33)),
          0.34 + 0.16 * std::sin(turn * (e + 0.66))};
}

}  // namespace teskar
