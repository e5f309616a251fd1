/*
 * Lets a test draw canvas commands without a frame plan and look at the pixels afterwards. A
 * surface object owns the byte buffers and the render surface over them; drawing turns a command
 * into a render command and passes it on, and the readers work on those same bytes. The free
 * functions at the end build the paints and commands tests pass in.
 */
#pragma once

// Test helpers for the reference renderer: a surface over owned buffers,
// filled with one colour, that draws canvas commands with the bounds a frame
// plan would give them.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_surface.hpp"

namespace teskar::render_fixture {

// The render command a plan makes of `command`: its bounds are the device
// box of the command's own bounds, within the clip.
inline RenderCommand planned(const CanvasCommand& command, const AffineTransform& transform = {},
                             float opacity = 1, std::optional<Rect> clip = std::nullopt) {
  RenderCommand render;
  render.command = command;
  render.opacity = opacity;
  const float t[6] = {transform.a, transform.b, transform.c, transform.d, transform.tx, transform.ty};
  for (int i = 0; i < 6; ++i) render.transform[i] = t[i];
  const std::optional<Rect> local = canvasCommandBounds(command);
  // A command without bounds gets a default local box, and its device bounds keep their default
  // too.
  render.local_bounds = local.value_or(Rect{});
  if (local) {
    render.bounds = referenceDeviceRect(*local, transform);
    if (clip) {
      const Rect c = standardizedRect(*clip);
      const float x0 = std::max(render.bounds.x, c.x);
      const float y0 = std::max(render.bounds.y, c.y);
      const float x1 = std::min(render.bounds.x + render.bounds.width, c.x + c.width);
      const float y1 = std::min(render.bounds.y + render.bounds.height, c.y + c.height);
      // A clip that misses the box leaves x1 below x0, so the size is held at 0: a box over
      // columns 0 to 10 and a clip over 20 to 30 give 10 - 20, hence width 0.
      render.bounds = {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
    }
  }
  return render;
}

class TestSurface {
 public:
  TestSurface(std::uint64_t width, std::uint64_t height, Rgba8 fill, bool with_scratch = true,
              std::span<const ReferenceImage> images = {})
      : width_(width), height_(height), pixels_(width * height * 4), scratch_(with_scratch ? width * height * 4 : 0) {
    clear(fill);
    // The surface is made in the body because it needs the buffers at their final size; the
    // optional allows that late construction.
    surface_.emplace(*ReferenceRenderSurface::make(width, height, pixels_, scratch_, images));
  }

  ReferenceRenderSurface& surface() { return *surface_; }
  std::vector<std::uint8_t>& bytes() { return pixels_; }

  void clear(Rgba8 fill) {
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
      pixels_[i] = fill.r;
      pixels_[i + 1] = fill.g;
      pixels_[i + 2] = fill.b;
      pixels_[i + 3] = fill.a;
    }
  }

  Status draw(const CanvasCommand& command, const AffineTransform& transform = {}, float opacity = 1,
              std::optional<Rect> clip = std::nullopt) {
    // The clip goes to renderCommand and not to planned, so the bounds handed over are those of
    // the whole command.
    return renderCommand(*surface_, planned(command, transform, opacity), clip);
  }

  Rgba8 at(std::uint64_t x, std::uint64_t y) const {
    // Rows are packed without padding: in a surface 16 wide, pixel (3, 3) starts at byte (3 * 16 +
    // 3) * 4 = 204. The caller keeps x and y inside the surface.
    const std::uint8_t* p = pixels_.data() + (y * width_ + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  std::uint64_t count(Rgba8 value) const {
    std::uint64_t n = 0;
    for (std::uint64_t y = 0; y < height_; ++y) {
      for (std::uint64_t x = 0; x < width_; ++x) n += at(x, y) == value ? 1 : 0;
    }
    return n;
  }

  // The smallest box holding every pixel that is not `background`, as
  // x0, y0, x1, y1 (exclusive); all 0 when there is none.
  struct Box {
    std::uint64_t x0 = 0;
    std::uint64_t y0 = 0;
    std::uint64_t x1 = 0;
    std::uint64_t y1 = 0;
    bool operator==(const Box&) const = default;
  };
  Box changed(Rgba8 background) const {
    // Starts inside out, so the first differing pixel sets all four edges: (3, 5) alone gives 3,
    // 5, 4, 6.
    Box box{width_, height_, 0, 0};
    for (std::uint64_t y = 0; y < height_; ++y) {
      for (std::uint64_t x = 0; x < width_; ++x) {
        if (at(x, y) == background) continue;
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
      }
    }
    // A differing pixel makes x1 at least 1, so 0 means none was found and the inverted starting
    // box must not be returned.
    return box.x1 == 0 ? Box{} : box;
  }

 private:
  std::uint64_t width_;
  std::uint64_t height_;
  // The surface draws into this storage, so the vector must keep its size once the surface exists.
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint8_t> scratch_;
  std::optional<ReferenceRenderSurface> surface_;
};

inline constexpr Rgba8 kWhite{255, 255, 255, 255};
inline constexpr Rgba8 kBlack{0, 0, 0, 255};
inline constexpr Rgba8 kClear{0, 0, 0, 0};

inline Paint solid(Color color) {
  Paint paint;
  paint.color = color;
  return paint;
}

inline CanvasCommand fillRect(Rect rect, Color color) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::fill_rect;
  c.rect = rect;
  c.paint = solid(color);
  return c;
}

inline CanvasCommand blurCommand(Rect rect, float radius) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::blur;
  c.rect = rect;
  c.radius = radius;
  return c;
}

}  // namespace teskar::render_fixture
