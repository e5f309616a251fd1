#pragma once

// The arithmetic of presenting pixels on a GPU surface: checked buffer
// sizes, the pixel region of a dirty rectangle, the placeholder colour and
// the packed sample pixel.
#include <array>
#include <cstdint>
#include <optional>

namespace teskar {

// width × height × 4, or nothing when it overflows 64 bits.
std::optional<std::uint64_t> rgbaByteLength(std::uint64_t width, std::uint64_t height);

// A region of pixels: [x0, x1) × [y0, y1).
struct PixelRegion {
  std::uint64_t x0 = 0;
  std::uint64_t y0 = 0;
  std::uint64_t x1 = 0;
  std::uint64_t y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const PixelRegion&) const = default;
};

// A span of whole pixels [lo, hi) along one axis.
struct PixelSpan {
  double lo = 0;
  double hi = 0;
};

// A pixel coordinate limited to lo..hi; a NaN gives lo.
double clampPixel(double value, double lo, double hi);

// The whole pixels that [origin, origin + length) in points touches at
// `scale`: the floor of the scaled origin and the ceiling of the scaled far
// edge, each moved outwards by `margin` pixels, then clamped to 0..limit with
// the far edge at least the near one. A NaN end gives the low bound.
PixelSpan snapOutward(double origin, double length, double scale, double limit, double margin = 0);

// The pixels a dirty rectangle in points touches at `scale` on a width ×
// height surface: floor of the scaled origin and ceiling of the scaled far
// edge, each clamped to the surface (the far edge to at least the origin).
PixelRegion dirtyPixelRegion(double x, double y, double width, double height, double scale,
                             std::uint64_t surface_width, std::uint64_t surface_height);

// The background before any content, for a frame index: with e = (index
// mod 360) / 360, red 0.1 + 0.08 sin 2πe, green 0.18 + 0.1 sin 2π(e + 0.33),
// blue 0.34 + 0.16 sin 2π(e + 0.66).
std::array<double, 3> placeholderColor(std::uint64_t frame_index);

// The background behind content.
inline constexpr std::array<double, 3> kContentBackground = {0.965, 0.973, 0.988};

// The read-back bytes of a BGRA pixel as 0xAARRGGBB.
inline std::uint32_t packedSampleColor(const std::uint8_t bgra[4]) {
  return (std::uint32_t{bgra[3]} << 24) | (std::uint32_t{bgra[2]} << 16) | (std::uint32_t{bgra[1]} << 8) |
         std::uint32_t{bgra[0]};
}

}  // namespace teskar
