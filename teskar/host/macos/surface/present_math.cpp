/*
 * Holds the pixel arithmetic for presenting: overflow-checked buffer sizes, outward snapping
 * clamped to the surface, and a cycling placeholder colour.
 */
#include "teskar/host/macos/surface/present_math.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace teskar {

double clampPixel(double value, double lo, double hi) {
  // Written as a negated comparison so that NaN also yields `lo`.
  if (!(value > lo)) return lo;
  return value > hi ? hi : value;
}

std::optional<std::uint64_t> rgbaByteLength(std::uint64_t width, std::uint64_t height) {
  std::uint64_t pixels = 0;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, 4, &bytes)) {
    return std::nullopt;
  }
  return bytes;
}

PixelSpan snapOutward(double origin, double length, double scale, double limit, double margin) {
  const double lo = clampPixel(std::floor(scale * origin) - margin, 0, limit);
  // Clamping from `lo` keeps the span from turning negative. Origin 10.2, length 5, scale 2 and
  // margin 1 give 19 to 32.
  const double hi = clampPixel(std::ceil(scale * (origin + length)) + margin, lo, limit);
  return {lo, hi};
}

PixelRegion dirtyPixelRegion(double x, double y, double width, double height, double scale,
                             std::uint64_t surface_width, std::uint64_t surface_height) {
  const PixelSpan xs = snapOutward(x, width, scale, static_cast<double>(surface_width));
  const PixelSpan ys = snapOutward(y, height, scale, static_cast<double>(surface_height));
  // The spans already lie between 0 and the surface size, so these casts stay in range.
  return {static_cast<std::uint64_t>(xs.lo), static_cast<std::uint64_t>(ys.lo), static_cast<std::uint64_t>(xs.hi),
          static_cast<std::uint64_t>(ys.hi)};
}

std::array<double, 3> placeholderColor(std::uint64_t frame_index) {
  // Repeats every 360 frames; at frame 90 the first sine is 1, so red peaks at 0.18.
  const double e = static_cast<double>(frame_index % 360) / 360.0;
  const double turn = 2.0 * std::numbers::pi;
  return {0.1 + 0.08 * std::sin(turn * e), 0.18 + 0.1 * std::sin(turn * (e + 0.33)),
          0.34 + 0.16 * std::sin(turn * (e + 0.66))};
}

}  // namespace teskar
