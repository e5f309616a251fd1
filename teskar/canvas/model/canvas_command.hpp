#pragma once

// The canvas command model: one drawing command of a display list. A command
// is a flat record: each kind reads the members its comment names and every
// other member stays 0. Gradient stops, path elements, text bytes and glyphs
// are slices into storage owned by whoever holds the list: a builder borrows
// its emitter's storage, a retained display list owns four arenas.
#include <cstdint>
#include <span>
#include <string_view>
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

inline constexpr std::string_view kCanvasCommandKindNames[kCanvasCommandKindCount] = {
    "push_clip", "pop_clip",   "push_opacity", "pop_opacity", "transform", "fill_rect", "stroke_rect",
    "fill_rounded_rect", "draw_line", "fill_path", "stroke_path", "draw_image", "draw_text", "shadow", "blur",
};

constexpr std::string_view canvasCommandKindName(CanvasCommandKind kind) {
  return kCanvasCommandKindNames[static_cast<std::size_t>(kind) % kCanvasCommandKindCount];
}

// pop_clip, push_opacity, pop_opacity and transform carry no diff id.
constexpr bool canvasCommandHasDiffId(CanvasCommandKind kind) {
  return kind == CanvasCommandKind::push_clip || kind >= CanvasCommandKind::fill_rect;
}

struct GradientStop {
  float offset = 0;  // along the gradient line, ascending within a list
  Color color;
};
static_assert(sizeof(GradientStop) == 20);

// A colour picked by projecting a point on the line start -> end (0 at start,
// 1 at end), in the command's own coordinates. In a retained display list the
// stops slice of a stored command is empty: the list keeps offsets into its
// own arenas instead (see displayListCommand).
struct LinearGradient {
  Point start;
  Point end;
  std::span<const GradientStop> stops;  // empty when stored: the list keeps offsets
};

enum class PaintKind : std::uint8_t { solid = 0, linear_gradient = 1 };

// A solid colour or a linear gradient; the member of the other kind is ignored.
struct Paint {
  PaintKind kind = PaintKind::solid;
  Color color;
  LinearGradient gradient;
};

struct Stroke {
  Paint paint;
  float width = 0;
};

enum class ImageFit : std::uint8_t { stretch = 0, contain = 1, cover = 2 };
enum class ImageSampling : std::uint8_t { nearest = 0, linear = 1 };

struct CanvasCommand {
  std::uint64_t diff_id = 0;  // 0 = none; always 0 on the four kinds without one
  CanvasCommandKind kind = CanvasCommandKind::push_clip;
  bool round_cap = false;       // stroke_path
  bool src_present = false;     // draw_image
  ImageFit fit = ImageFit::stretch;                 // draw_image
  ImageSampling sampling = ImageSampling::nearest;  // draw_image
  // push_clip, fill_rect, stroke_rect, fill_rounded_rect, shadow, blur. On
  // draw_text, when it has area, the bounds the run paints within in place
  // of its own (a part of a longer run, drawn in its stead, carries the
  // longer run's bounds so that its glyphs paint exactly what the whole run
  // paints of them).
  Rect rect;
  // push_clip, stroke_rect, fill_rounded_rect, draw_image, shadow.
  CornerRadii radii;
  Paint paint;    // fill_rect, fill_rounded_rect, fill_path
  Stroke stroke;  // stroke_rect, draw_line, stroke_path
  float opacity = 0;             // push_opacity, draw_image
  float transform[6] = {};       // transform: a, b, c, d, tx, ty
  Point from;                    // draw_line
  Point to;                      // draw_line
  // fill_path, stroke_path. Like the gradient's stops and the text run's
  // slices, empty in a command stored in a retained display list: the list
  // keeps offsets into its own arenas and rebuilds the slice on reading
  // (displayListCommand), so moving a view's record moves nothing pointed at.
  std::span<const PathElement> elements;  // empty when stored: the list keeps offsets
  std::uint64_t image = 0;       // draw_image: image id
  Rect src;                      // draw_image, in image pixels; whole image when absent
  Rect dst;                      // draw_image
  TextRun text;                  // draw_text
  Point offset;                  // shadow
  float blur = 0;                // shadow: blur radius
  float spread = 0;              // shadow
  Color color;                   // shadow
  float radius = 0;              // blur
};

static_assert(std::is_trivially_copyable_v<GradientStop>);
static_assert(std::is_trivially_copyable_v<LinearGradient>);
static_assert(std::is_trivially_copyable_v<Paint>);
static_assert(std::is_trivially_copyable_v<Stroke>);
static_assert(std::is_trivially_copyable_v<CanvasCommand>);
static_assert(sizeof(CanvasCommand) == 408);

// stroke_rect, draw_line and stroke_path draw with their stroke.
constexpr bool canvasCommandIsStroked(CanvasCommandKind kind) {
  return kind == CanvasCommandKind::stroke_rect || kind == CanvasCommandKind::draw_line ||
         kind == CanvasCommandKind::stroke_path;
}

// The paint a command draws with: the stroke's on the stroked kinds, its own
// on fill_rect, fill_rounded_rect and fill_path, none on the other kinds.
constexpr const Paint* canvasCommandPaint(const CanvasCommand& c) {
  if (canvasCommandIsStroked(c.kind)) return &c.stroke.paint;
  const bool filled = c.kind == CanvasCommandKind::fill_rect || c.kind == CanvasCommandKind::fill_rounded_rect ||
                      c.kind == CanvasCommandKind::fill_path;
  return filled ? &c.paint : nullptr;
}

constexpr Paint* canvasCommandPaint(CanvasCommand& c) {
  return const_cast<Paint*>(canvasCommandPaint(static_cast<const CanvasCommand&>(c)));
}

inline constexpr std::size_t kDisplayListCommandCapacity = 2048;
inline constexpr std::size_t kDisplayListGradientStopCapacity = 64;
inline constexpr std::size_t kDisplayListPathElementCapacity = 2048;
inline constexpr std::size_t kDisplayListTextBytes = 32768;
inline constexpr std::size_t kDisplayListGlyphCapacity = 8192;

}  // namespace teskar
