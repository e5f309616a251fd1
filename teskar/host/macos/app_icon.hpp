#pragma once

// The dock icon builder: artwork compiled into the program becomes a
// 1024 × 1024 icon. Shaped artwork (transparent corners) is only scaled;
// full-bleed artwork is shrunk into the 824-pixel icon body and clipped by the
// rounded-square mask. Colour work happens in linear light with premultiplied
// alpha; the result is 8-bit sRGB with straight alpha.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/host/macos/appkit_interface.hpp"
#include "teskar/host/macos/png_decode.hpp"
#include "teskar/vector/color_sink.hpp"
#include "teskar/vector/path.hpp"

namespace teskar::app_icon {

inline constexpr std::uint32_t kIconSide = 1024;
inline constexpr std::uint32_t kBodySide = 824;
inline constexpr std::uint32_t kBodyOffset = 100;
inline constexpr std::uint32_t kProbeSide = 64;
inline constexpr float kProbeCornerAlpha = 0.004f;

// Four f32 per pixel (R, G, B, A), linear light, premultiplied, rows top to
// bottom.
struct LinearImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::unique_ptr<float[]> pixels;

  std::uint64_t pixelCount() const { return std::uint64_t{width} * height; }
  float* at(std::uint64_t x, std::uint64_t y) { return pixels.get() + (y * width + x) * 4; }
  const float* at(std::uint64_t x, std::uint64_t y) const { return pixels.get() + (y * width + x) * 4; }
};

// One value in 0..1 per pixel of an n × n square, rows top to bottom.
struct Coverage {
  std::uint32_t side = 0;
  std::unique_ptr<float[]> values;

  std::uint64_t count() const { return std::uint64_t{side} * side; }
  float at(std::uint64_t x, std::uint64_t y) const { return values[y * side + x]; }
};

// A transparent image (all channels 0), or OutOfMemory.
Result<LinearImage> transparentImage(std::uint32_t width, std::uint32_t height);

// The sRGB-to-linear value of every byte.
float linearFromByte(std::uint8_t byte);
Result<LinearImage> linearFromRgba8(const Rgba8Image& image);
// 8-bit sRGB with straight alpha; a pixel with alpha at most 0.0001 becomes
// (0, 0, 0, 0).
Result<Rgba8Image> rgba8FromLinear(const LinearImage& image);

// Exact-area box resampling, accumulated in double.
Result<LinearImage> boxResample(const LinearImage& image, std::uint32_t width, std::uint32_t height);
// The rounded-square icon mask: a 100/1024 margin and corners of radius
// 185.4/1024 of the side. OutOfMemory, VectorPathTooComplex,
// VectorRasterTooWide.
Result<Coverage> macosMaskCoverage(std::uint32_t side);
// Multiplies pixel i by coverage value i while both exist.
void applyMask(LinearImage& image, const Coverage& coverage);

// Whether the four corner pixels are fully transparent.
bool cornersTransparent(const Rgba8Image& image);

// The icon from PNG artwork: ImageDecodeFailed for a file that cannot be read
// or is not square, or the first error of the steps.
Result<Rgba8Image> iconFromPng(std::span<const std::uint8_t> file);

// --- Vector artwork ---------------------------------------------------------

enum class PaintKind : std::uint8_t { none = 0, current_colour = 1, colour = 2 };

struct IconPaint {
  Color colour;  // sRGB components 0..1, straight alpha
  PaintKind kind = PaintKind::none;
};

struct IconShape {
  std::uint64_t first_element = 0;
  std::uint64_t element_count = 0;
  IconPaint fill;
  IconPaint stroke;
  float stroke_width = 0;
  std::uint8_t round_cap = 0;
  std::uint8_t round_join = 0;
};

struct VectorScene {
  std::span<const PathElement> elements;
  std::span<const IconShape> shapes;
  Point view_origin;
  float view_width = 0;
  float view_height = 0;
};

// The sink that paints `paint` source-over into the canvas, or none for a
// paint of kind none.
std::optional<ColorSink> linearPaintSink(LinearImage& canvas, const IconPaint& paint);
// Draws the scene fitted and centred into the square at (offset, offset) with
// side `size`; the first vector error ends the drawing.
Status rasterizeSvg(LinearImage& canvas, const VectorScene& scene, float offset, float size);
Result<Rgba8Image> iconFromScene(const VectorScene& scene);

// Builds the icon from PNG artwork and hands it to the host once; any failure
// leaves the dock icon as it is, silently.
void buildDockIcon(const TeskarAppKitInterface& host_functions, TeskarAppKitHandle host,
                   std::span<const std::uint8_t> artwork);

}  // namespace teskar::app_icon
