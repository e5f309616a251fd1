#pragma once

// Pixel rules of the software renderer: float colours to bytes, straight-alpha
// source-over, paint and image sampling, pixel rectangles and rounded
// rectangles. Bytes are sRGB-encoded with straight alpha, 4 per pixel (R, G,
// B, A), rows top to bottom. "Rounded" is to nearest, halves away from zero.
#include <cstdint>
#include <optional>
#include <span>

#include "teskar/canvas/model/canvas_command.hpp"
#include "teskar/vector/affine.hpp"
#include "teskar/vector/color.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {

struct Rgba8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  bool operator==(const Rgba8&) const = default;
};
static_assert(sizeof(Rgba8) == 4);

// An image a draw_image command can name; its pixels in the byte format above.
// The description is the frame image's 16-byte description, which only its
// fingerprint reads.
struct ReferenceImage {
  std::uint64_t image_id = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::span<const std::uint8_t> pixels;
  std::uint64_t description[2] = {};
};

struct PixelRect {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;

  bool operator==(const PixelRect&) const = default;
};

// round(clampUnit(v) × 255), halves away from zero (clampUnit, in the
// geometry header, limits to [0, 1] with NaN giving 1). Inline and spelled
// out: it runs per channel of every blended pixel, and the library's rounding
// and min / max calls are not inlined on the baseline instruction set.
inline std::uint8_t unitToByte(float v) {
  if (!(v < 1)) return 255;  // 1 and above, and NaN, which clamps to 1
  if (!(v > 0)) return 0;
  const float scaled = v * 255.0f;
  const auto whole = static_cast<float>(static_cast<int>(scaled));
  return static_cast<std::uint8_t>(scaled - whole >= 0.5f ? whole + 1 : whole);
}

// Each channel clamped to [0, 1] (NaN becomes 1), times 255, rounded.
Rgba8 colorToRgba8(Color color);
// Straight-alpha source-over of `source` at `coverage` onto `destination`,
// on the sRGB values as they are.
Rgba8 blendRgba8(Rgba8 destination, Color source, float coverage);
// The result of blendRgba8 when it does not depend on the destination (the
// source, at this coverage, covers it wholly); none otherwise.
std::optional<Rgba8> blendReplaces(Color source, float coverage);
// The same for an anti-aliased edge pixel (0 < coverage < 1) of an opaque
// colour, mixed in linear light through the transfer tables.
Rgba8 blendLinearEdge(Rgba8 destination, Color source, float coverage);

// Every pixel `rect` (device pixels) touches, clamped to the surface; none
// when empty.
std::optional<PixelRect> referencePixelRect(Rect rect, std::uint64_t surface_width, std::uint64_t surface_height);

// The paint's colour at device point (x, y); `transform` maps the paint's
// coordinates to device pixels. Gradient stops mix in linear light.
Color referenceSampleFill(const Paint& paint, const AffineTransform& transform, float x, float y);
Color referenceSampleGradient(Point start, Point end, std::span<const GradientStop> stops,
                              const AffineTransform& transform, float x, float y);

// The stored bytes of pixel (x, y), which must lie inside the image.
Rgba8 referenceImagePixel(const ReferenceImage& image, std::uint64_t x, std::uint64_t y);
// The image at fractions (u, v) of the destination over `source` (image
// pixels): the nearest pixel, or smooth (bilinear over premultiplied
// linear-light values).
Rgba8 referenceSampleImage(const ReferenceImage& image, Rect source, bool smooth, float u, float v);

// The corner region of the standardised rectangle `r` that holds (x, y),
// tried top-left, top-right, bottom-right, bottom-left, with the radius and
// centre of its arc; none in the rest of the plane. Radii as given.
struct RoundedCorner {
  float radius = 0;
  Point centre;
};
std::optional<RoundedCorner> roundedRectCornerAt(Rect r, CornerRadii radii, float x, float y);

// Radii in the order top-left, top-right, bottom-right, bottom-left.
bool referencePointInRoundedRect(Rect rect, CornerRadii radii, float x, float y);
// Coverage in [0, 1] of pixel centre (x, y) by the rounded rectangle: a
// one-pixel ramp across its edge.
float referenceRoundedRectCoverage(Rect rect, CornerRadii radii, float x, float y);
// The x dividing the left and right quadrants (the standardised centre).
// Along a row, the coverage on either side never falls towards it.
float referenceRoundedRectCentreX(Rect rect);

}  // namespace teskar
