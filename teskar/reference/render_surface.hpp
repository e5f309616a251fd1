#pragma once

// The software renderer's target: an RGBA8 pixel buffer (sRGB, straight
// alpha, rows top to bottom without gaps), a scratch buffer of the same size
// for blurs, and the images the drawing may name.
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/reference/pixel_rules.hpp"

namespace teskar {

class ReferenceRenderSurface {
 public:
  // Refuses pixel or scratch buffers shorter than width × height × 4 bytes
  // with ReferenceRenderSurfaceTooSmall.
  static Result<ReferenceRenderSurface> make(std::uint64_t width, std::uint64_t height, std::span<std::uint8_t> pixels,
                                             std::span<std::uint8_t> scratch, std::span<const ReferenceImage> images);

  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }
  std::span<std::uint8_t> pixels() const { return pixels_; }
  std::span<std::uint8_t> scratch() const { return scratch_; }
  std::span<const ReferenceImage> images() const { return images_; }

  // Pixel (x, y), which must lie inside the surface.
  Rgba8 pixel(std::uint64_t x, std::uint64_t y) const;
  void setPixel(std::uint64_t x, std::uint64_t y, Rgba8 value);

  // Blends `color` into pixel (x, y) at `coverage` and `opacity`. An
  // anti-aliased edge (0 < coverage < 1) of an opaque colour at full opacity
  // mixes in linear light unless `plain`; everything else is source-over on
  // the sRGB bytes.
  void blendPixelCoverage(std::uint64_t x, std::uint64_t y, Color color, float coverage, float opacity, bool plain);

 private:
  ReferenceRenderSurface() = default;

  std::uint64_t width_ = 0;
  std::uint64_t height_ = 0;
  std::span<std::uint8_t> pixels_;
  std::span<std::uint8_t> scratch_;
  std::span<const ReferenceImage> images_;
};

}  // namespace teskar
