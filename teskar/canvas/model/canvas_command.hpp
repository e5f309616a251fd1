#pragma once

// The canvas command model: one retained drawing command of a display list.
// Every field that a kind does not use stays 0. Path elements, gradient stops
// and texts are referenced, not owned; a display list keeps them in arenas.
#include <cstdint>
#include <span>
#include <type_traits>

#include "teskar/text/model/text_run.hpp"
#include "teskar/vector/color.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/vector/path.hpp"

namespace teskar {

enum class CanvasCommandKind : std::uint8_t {
  push_clip = 0,
  pop_clip = 1,
  push_opacity = 2,
  pop_opacity = 3,
  transform = 4,
  fill_rect = 5,
  stroke_rect = 6,
  fill_rounded_rect = 7,
  draw_line = 8,
  fill_path = 9,
  stroke_path = 10,
  draw_image = 11,
  draw_text = 12,
  shadow = 13,
  blur = 14,
};
inline constexpr std::size_t kCanvasCommandKindCount = 15;

struct GradientStop {
  float offset = 0;
  Color color;
};

enum class PaintKind : std::uint8_t { solid = 0, linear_gradient = 1 };

struct Paint {
  PaintKind kind = PaintKind::solid;
  Color color;
  Point gradient_start;
  Point gradient_end;
  std::span<const GradientStop> stops;
};

struct CanvasCommand {
  std::uint64_t diff_id = 0;  // 0 = none; widget output: widget id * 16 + part
  CanvasCommandKind kind = CanvasCommandKind::push_clip;
  Paint paint;
  Rect rect;
  CornerRadii radii;
  float stroke_width = 0;
  float opacity = 0;
  float transform[6] = {};  // a, b, c, d, tx, ty
  Point line_start;
  Point line_end;
  std::span<const PathElement> path;
  std::uint8_t path_flags = 0;
  std::uint8_t round_caps = 0;
  std::uint64_t image_id = 0;
  Rect image_source;
  bool image_source_present = false;
  std::uint8_t image_fit = 0;       // 0 stretch, 1 contain, 2 cover
  std::uint8_t image_sampling = 0;  // 0 nearest, 1 linear
  TextRun text;
  float shadow_offset_x = 0;
  float shadow_offset_y = 0;
  float shadow_blur = 0;
  float shadow_spread = 0;
  Color shadow_color;
  float blur_radius = 0;
};

static_assert(std::is_trivially_copyable_v<CanvasCommand>);

inline constexpr std::size_t kDisplayListCommandCapacity = 2048;
inline constexpr std::size_t kDisplayListGradientStopCapacity = 64;
inline constexpr std::size_t kDisplayListPathElementCapacity = 2048;
inline constexpr std::size_t kDisplayListTextBytes = 32768;
inline constexpr std::size_t kDisplayListGlyphCapacity = 8192;

}  // namespace teskar
