#pragma once

// The software renderer's target: an RGBA8 pixel buffer (sRGB, straight
// alpha, rows top to bottom without gaps), a scratch buffer of the same size
// for blurs, the images and font faces the drawing may name, an optional
// render memo, and the renderer's working storage.
#include <cstdint>
#include <memory>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/reference/pixel_rules.hpp"

namespace teskar {

struct Face;
struct ReferenceRenderContext;
class ReferenceRenderMemo;

// A face a draw_text command can name by font id.
struct ReferenceFont {
  std::uint64_t font_id = 0;
  const Face* face = nullptr;
};

class ReferenceRenderSurface {
 public:
  // Refuses a pixel buffer shorter than width × height × 4 bytes, or a
  // scratch buffer that is neither empty nor that long, with
  // ReferenceRenderSurfaceTooSmall. Without a scratch buffer blur commands
  // fail. The renderer's working storage is made here (OutOfMemory when it
  // cannot be).
  static Result<ReferenceRenderSurface> make(std::uint64_t width, std::uint64_t height, std::span<std::uint8_t> pixels,
                                             std::span<std::uint8_t> scratch, std::span<const ReferenceImage> images);

  ReferenceRenderSurface(ReferenceRenderSurface&&) noexcept;
  ReferenceRenderSurface& operator=(ReferenceRenderSurface&&) noexcept;
  ~ReferenceRenderSurface();

  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }
  std::span<std::uint8_t> pixels() const { return pixels_; }
  std::span<std::uint8_t> scratch() const { return scratch_; }
  std::span<const ReferenceImage> images() const { return images_; }
  std::span<const ReferenceFont> fonts() const { return fonts_; }
  ReferenceRenderMemo* memo() const { return memo_; }
  ReferenceRenderContext& context() const { return *context_; }

  // Fonts are looked up here first (first match by id), then among the
  // embedded faces.
  void setFonts(std::span<const ReferenceFont> fonts) { fonts_ = fonts; }
  // The memo must outlive the surface's use of it; nullptr draws without.
  void setMemo(ReferenceRenderMemo* memo) { memo_ = memo; }
  // Measures and blends every pixel on its own, without the shortcuts for
  // pixels covered wholly (runs painted at once, one blend for equal
  // pixels); the bytes drawn are the same. For comparing the two.
  void setEachPixelMeasured(bool on) { each_pixel_measured_ = on; }
  bool eachPixelMeasured() const { return each_pixel_measured_; }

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
  std::span<const ReferenceFont> fonts_;
  ReferenceRenderMemo* memo_ = nullptr;
  bool each_pixel_measured_ = false;
  std::unique_ptr<ReferenceRenderContext> context_;
};

}  // namespace teskar
