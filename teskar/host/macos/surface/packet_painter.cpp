/*
 * Draws one decoded packet command into a graphics context. A command is first culled by its
 * bounds, then clipped and transformed inside a saved graphics state, and its kind string picks a
 * shape, text, effect or image routine. Shapes are built in the context's shared scratch path,
 * styled if stroked, and painted with a colour or a linear gradient. The boolean results pass
 * failure back up to the caller, and a culled command counts as success. The bitmap helpers
 * prepare a context whose coordinates are surface points with y growing downwards.
 */
#include "teskar/host/macos/surface/packet_painter.hpp"

#include <algorithm>
#include <array>

#include "teskar/host/macos/surface/packet_content.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {
namespace {

using stand_in::BezierPath;
using stand_in::GraphicsContext;

// The bezier constant of a quarter circle.
constexpr double kCornerControl = 0.5522847498307936;

// An absent value and one that is not a string both read as empty text, so they match none of the
// names compared here.
std::string_view textOf(const PacketValue* value) { return value != nullptr ? value->text() : std::string_view{}; }

// Folds "absent" and "wrong kind" into nullptr, so callers need one test before reading members.
const PacketValue* recordOf(const PacketValue* value) {
  return value != nullptr && value->isRecord() ? value : nullptr;
}

// What a command kind does with its shape and paint.
enum class KindAction : std::uint8_t { fill, stroke_rect, draw_line, stroke_path, text, effect, image };

struct KindRow {
  std::string_view name;
  bool prefix;  // the kind begins with the name, else equals it
  KindAction action;
};

// Tested in this order; the paint record, not a "_solid" or "_gradient"
// suffix, decides how a shape is painted.
constexpr std::array kKindTable = {
    KindRow{"fill_rect", true, KindAction::fill},          KindRow{"fill_rounded_rect", true, KindAction::fill},
    KindRow{"stroke_rect", true, KindAction::stroke_rect}, KindRow{"draw_line", true, KindAction::draw_line},
    KindRow{"fill_path", false, KindAction::fill},         KindRow{"stroke_path", false, KindAction::stroke_path},
    KindRow{"draw_text", false, KindAction::text},         KindRow{"shadow", false, KindAction::effect},
    KindRow{"blur", false, KindAction::effect},            KindRow{"draw_image", false, KindAction::image},
};

// The first matching row wins. "fill_rect_solid" matches the "fill_rect" prefix, but
// "fill_path_solid" matches nothing because that row needs equality. An empty kind also gives
// nullptr.
const KindRow* kindRow(std::string_view kind) {
  for (const KindRow& row : kKindTable) {
    if (row.prefix ? kind.starts_with(row.name) : kind == row.name) return &row;
  }
  return nullptr;
}

// NaN fails the comparison, so it becomes 1 just as 0.25 or a negative width does.
double atLeastOne(double width) { return width > 1 ? width : 1; }

// Sets the stroke width and style a kind asks for.
void styleStroke(KindAction action, const PacketValue& command, BezierPath& path) {
  // A line takes its width from its shape record, already stored in the path by
  // TeskarPacketShapePath; the command's "strokeWidth" is not read.
  if (action == KindAction::draw_line) {
    path.setLineWidth(atLeastOne(path.lineWidth()));
    return;
  }
  path.setLineWidth(atLeastOne(packetNumberOr(command.find("strokeWidth"), path.lineWidth())));
  if (action == KindAction::stroke_path) {
    // Any cap other than "round", or none at all, gives butt ends, while the joins are round
    // either way.
    const bool round = textOf(command.find("cap")) == "round";
    path.setLineCapStyle(round ? stand_in::LineCapStyle::round : stand_in::LineCapStyle::butt);
    path.setLineJoinStyle(stand_in::LineJoinStyle::round);
  } else {
    path.setLineCapStyle(stand_in::LineCapStyle::butt);
    path.setLineJoinStyle(stand_in::LineJoinStyle::miter);
  }
}

bool drawShape(KindAction action, const PacketValue& command, const GraphicsContext& target, double opacity) {
  // The scratch path belongs to the context and is reused between commands. TeskarPacketShapePath
  // resets it first, so nothing may rely on its contents after another shape is built.
  BezierPath& path = target.cgContext().scratchPath();
  const bool has_path = TeskarPacketShapePath(recordOf(command.find("shape")), path);
  const PacketValue* paint = recordOf(command.find("paint"));
  const bool stroke = action != KindAction::fill;
  // Styling has to follow path building, because it reads the line width which a "line" shape puts
  // there.
  if (has_path && stroke) styleStroke(action, command, path);
  return TeskarPacketDrawPaintedPath(target, has_path ? &path : nullptr, paint, stroke, opacity);
}

// Adds the path elements of a "path" shape; false rejects the shape.
bool appendPathElements(const PacketValue& list, BezierPath& path) {
  bool accepted = false;  // some element was accepted before this one
  // The current point feeds the conversion of quadratics, and the start of the subpath is kept so
  // that "close" can return to it. Each accepted verb must keep them in step with the path.
  PacketPoint current;
  PacketPoint start;
  for (const PacketValue& element : list.items()) {
    if (!element.isRecord()) return false;
    // Even "close" needs a "points" array, though it may be empty. Points beyond those a verb uses
    // are ignored.
    const PacketValue* points = element.find("points");
    if (points == nullptr || !points->isArray()) return false;
    const auto point = [points](std::size_t i) -> std::optional<PacketPoint> {
      if (i >= points->items().size()) return std::nullopt;
      return TeskarPacketReadPoint(&points->items()[i]);
    };
    const std::string_view verb = textOf(element.find("verb"));
    if (verb == "move_to") {
      const auto p = point(0);
      if (!p) return false;
      path.moveTo(p->x, p->y);
      // A path has to open with "move_to"; that verb is tested above, so any other first element
      // lands here and rejects the shape.
      start = current = *p;
    } else if (!accepted) {
      return false;
    } else if (verb == "line_to") {
      const auto p = point(0);
      if (!p) return false;
      path.lineTo(p->x, p->y);
      current = *p;
    } else if (verb == "quad_to") {
      const auto q = point(0);
      // Each point is read only if the one before it was valid, so testing the last one covers
      // them all.
      const auto e = q ? point(1) : std::nullopt;
      if (!e) return false;
      // The quadratic raised to the cubic with the same curve.
      const PacketPoint c1{current.x + 2.0 / 3.0 * (q->x - current.x), current.y + 2.0 / 3.0 * (q->y - current.y)};
      // Each control point lies two thirds of the way from an end point to the quadratic's
      // control. From (0,0) through (3,3) to (6,0), they are (2,2) and (4,2).
      const PacketPoint c2{e->x + 2.0 / 3.0 * (q->x - e->x), e->y + 2.0 / 3.0 * (q->y - e->y)};
      // The path takes the end point first and then the two control points, unlike the packet,
      // which lists the end point last.
      path.curveTo(e->x, e->y, c1.x, c1.y, c2.x, c2.y);
      current = *e;
    } else if (verb == "cubic_to") {
      const auto c1 = point(0);
      const auto c2 = c1 ? point(1) : std::nullopt;
      const auto e = c2 ? point(2) : std::nullopt;
      if (!e) return false;
      path.curveTo(e->x, e->y, c1->x, c1->y, c2->x, c2->y);
      current = *e;
    } else if (verb == "close") {
      path.closePath();
      // A segment after "close" continues from the start of the subpath, so a following quadratic
      // must be raised from there.
      current = start;
    } else {
      return false;
    }
    accepted = true;
  }
  // An empty list also gets here, giving an accepted shape with no segments.
  return true;
}

bool fillGradient(const GraphicsContext& target, const BezierPath& path, const PacketValue& paint,
                  std::span<const stand_in::DeviceColor> colors, std::span<const double> offsets) {
  // The gradient is made before the state is saved, so this early return has nothing to restore.
  const auto gradient = stand_in::Gradient::create(colors, offsets);
  if (!gradient) return false;
  const PacketPoint start = TeskarPacketPoint(paint.find("start"));
  const PacketPoint end = TeskarPacketPoint(paint.find("end"));
  target.saveGraphicsState();
  // The path acts as a clip and the gradient is drawn through it. The restore below removes that
  // clip, also when adding it failed, so later drawing is not confined to this shape.
  const bool clipped = stand_in::addClip(path, target).has_value();
  if (clipped) stand_in::drawFromPointToPoint(*gradient, start.x, start.y, end.x, end.y, target);
  target.restoreGraphicsState();
  return clipped;
}

bool paintGradient(const GraphicsContext& target, const BezierPath& path, const PacketValue& paint, bool stroke,
                   double opacity) {
  const PacketValue* stops = TeskarPacketArray(paint.find("stops"), 1);
  if (stops == nullptr) return false;
  // Stops past the limit are ignored, not refused, which keeps the fixed arrays below within
  // bounds.
  const std::size_t n = std::min(stops->items().size(), kPacketGradientStopLimit);
  std::array<stand_in::DeviceColor, kPacketGradientStopLimit> colors;
  std::array<double, kPacketGradientStopLimit> offsets{};
  for (std::size_t i = 0; i < n; ++i) {
    const PacketValue& stop = stops->items()[i];
    const auto color = stop.isRecord() ? TeskarPacketColor(stop.find("color"), opacity) : std::nullopt;
    // One bad stop among those used rejects the whole gradient, before anything is drawn.
    if (!color) return false;
    colors[i] = *color;
    // Stops without a numeric offset are spaced evenly by index: with five stops, index 1 gets
    // 0.25. The maximum keeps a single stop from dividing 0 by 0 and puts it at 0.
    const double fallback = static_cast<double>(i) / static_cast<double>(std::max<std::size_t>(n - 1, 1));
    const PacketValue* offset = stop.find("offset");
    offsets[i] = offset != nullptr && offset->isNumber() ? packetClampUnit(offset->asDouble()) : fallback;
  }
  // A stroke uses the first stop's colour alone, although the other stops still had to be valid.
  if (stroke) {
    stand_in::setStroke(colors[0], target);
    return stand_in::stroke(path, target).has_value();
  }
  return fillGradient(target, path, paint, {colors.data(), n}, {offsets.data(), n});
}

}  // namespace

// Maps surface points with y downwards onto a bitmap whose y grows upwards. With height 200, scale
// 2 and pixel origin (10,20), the point (10,20) shifts to (5,10), scales to (10,-20) and lands at
// (10,180). The calls add to the current matrix, so apply them once to a fresh context, in this
// order.
void applyPacketSurfaceMapping(stand_in::BitmapContext& context, double scale, double pixel_x, double pixel_y) {
  context.translateCTM(0, static_cast<double>(context.height()));
  context.scaleCTM(scale, -scale);
  // This shift follows the scaling and is thus in surface points, so the pixel origin is divided
  // by the scale, which must not be zero.
  if (pixel_x != 0 || pixel_y != 0) context.translateCTM(-pixel_x / scale, -pixel_y / scale);
}

std::unique_ptr<stand_in::BitmapContext> makePacketBitmapContext(std::uint8_t* pixels, std::uint64_t pixel_width,
                                                                 std::uint64_t pixel_height, double scale,
                                                                 double pixel_x, double pixel_y) {
  // Rows are packed at 4 bytes per pixel, so a width of 100 gives rows of 400 bytes and the buffer
  // must hold 4 * width * height. If creation fails, the null context is returned unmapped.
  auto context = stand_in::BitmapContext::create(pixels, pixel_width, pixel_height, 4 * pixel_width);
  if (context) applyPacketSurfaceMapping(*context, scale, pixel_x, pixel_y);
  return context;
}

bool TeskarPacketDrawCommand(const PacketValue* command, const stand_in::GraphicsContext& target, bool has_clip,
                             const PacketImageTable* image_store, double scale, stand_in::Rect clip_rect) {
  if (recordOf(command) == nullptr) return false;
  const PacketValue* bounds = TeskarPacketArray(command->find("bounds"), 4);
  // This success return comes before the state is saved, so no restore is owed. Missing or short
  // bounds reach the test as nullptr.
  if (TeskarPacketBoundsCull(bounds, has_clip, clip_rect)) return true;
  const PacketValue* kind = command->find("kind");
  const std::string_view kind_text = kind != nullptr && kind->isString() ? kind->text() : std::string_view{};
  const double opacity = packetClampUnit(packetNumberOr(command->find("opacity"), 1));

  target.saveGraphicsState();
  // A failed clip does not return at once; the flag skips the later clips and the drawing, and
  // control still reaches the restore.
  bool clipped =
      !has_clip || stand_in::clipRect(clip_rect.x, clip_rect.y, clip_rect.width, clip_rect.height, target).has_value();
  const PacketValue* clip = command->find("clip");
  if (clipped && clip != nullptr && clip->isArray()) {
    const stand_in::Rect own = TeskarPacketRect(clip);
    clipped = stand_in::clipRect(own.x, own.y, own.width, own.height, target).has_value();
    // The rectangle is updated along with the context's clip, because the effect routine receives
    // it as a value and has to see the command's own clip too.
    clip_rect = has_clip ? packetRectIntersection(clip_rect, own) : own;
    has_clip = true;
  }
  clipped = clipped && TeskarPacketConfineText(*command, kind_text, scale, target);
  // The clips above stay in surface points; the transform maps only what
  // the command draws.
  if (const auto transform = packetTransform(command->find("transform"))) stand_in::concat(*transform, target);
  const bool drawn =
      clipped && TeskarPacketDrawCommandBody(command, kind_text, target, has_clip, image_store, opacity, scale, clip_rect);
  // Every route after the save ends here. A return added in between would leak this command's
  // clips and transform into the next one.
  target.restoreGraphicsState();
  return drawn;
}

// Works in whatever graphics state the caller has set up and does not save it. A kind without a
// table row returns false with nothing drawn.
bool TeskarPacketDrawCommandBody(const PacketValue* command, std::string_view kind, const stand_in::GraphicsContext& target,
                                 bool has_clip, const PacketImageTable* image_store, double opacity, double scale,
                                 stand_in::Rect clip_rect) {
  if (recordOf(command) == nullptr) return false;
  const KindRow* row = kindRow(kind);
  if (row == nullptr) return false;
  switch (row->action) {
    case KindAction::fill:
    case KindAction::stroke_rect:
    case KindAction::draw_line:
    case KindAction::stroke_path:
      return drawShape(row->action, *command, target, opacity);
    case KindAction::text:
      return TeskarPacketDrawText(command->find("text"), opacity, target);
    case KindAction::effect:
      // Effects are handed the clip and the raw transform as well, although the context already
      // carries both.
      return TeskarPacketDrawEffect(command->find("effect"), target, command->find("transform"), has_clip, opacity,
                                    scale, clip_rect);
    case KindAction::image:
      return TeskarPacketDrawImage(command->find("image"), image_store, opacity, target);
  }
  return false;
}

// Resets the path first, so a false result leaves it empty rather than holding an earlier shape.
bool TeskarPacketShapePath(const PacketValue* shape, stand_in::BezierPath& path) {
  path.reset();
  if (recordOf(shape) == nullptr) return false;
  const std::string_view kind = textOf(shape->find("kind"));
  if (kind == "rect") {
    const stand_in::Rect r = TeskarPacketRect(shape->find("rect"));
    path.appendRect(r.x, r.y, r.width, r.height);
    return true;
  }
  if (kind == "rounded_rect" || kind == "stroke_rect") {
    TeskarPacketRoundedRectPath(shape->find("radius"), TeskarPacketRect(shape->find("rect")), path);
    return true;
  }
  if (kind == "line") {
    const PacketPoint from = TeskarPacketPoint(shape->find("from"));
    const PacketPoint to = TeskarPacketPoint(shape->find("to"));
    path.moveTo(from.x, from.y);
    path.lineTo(to.x, to.y);
    // The width is stored in the path because a "draw_line" command has no other source for it
    // when it is styled.
    path.setLineWidth(atLeastOne(packetNumberOr(shape->find("width"), 1)));
    return true;
  }
  if (kind == "path") {
    const PacketValue* list = shape->find("path");
    if (list == nullptr || !list->isArray()) return false;
    if (appendPathElements(*list, path)) return true;
    // Elements before the bad one are already in the path; they are dropped so that no partial
    // shape remains.
    path.reset();
    return false;
  }
  return false;
}

// Starts after corner 0 at (x, y) and visits corners 1 at (x + w, y), 2 at (x + w, y + h) and 3 at
// (x, y + h), ending with corner 0. The radii are indexed in that same order.
void TeskarPacketRoundedRectPath(const PacketValue* radii, stand_in::Rect rect, stand_in::BezierPath& path) {
  const stand_in::Rect s = standardizedRect(rect);
  const double x = s.x;
  const double y = s.y;
  const double w = s.width;
  const double h = s.height;
  // Half the shorter side is the limit handed to each radius lookup, so that two corners can share
  // a side without overlapping: a 100 by 40 rectangle allows 20.
  const double half = std::min(w, h) * 0.5;
  const double max_r = half > 0 ? half : 0;
  const double r0 = TeskarPacketRadiusAt(radii, 0, max_r);
  const double r1 = TeskarPacketRadiusAt(radii, 1, max_r);
  const double r2 = TeskarPacketRadiusAt(radii, 2, max_r);
  const double r3 = TeskarPacketRadiusAt(radii, 3, max_r);
  const double k = kCornerControl;
  path.moveTo(x + r0, y);
  path.lineTo(x + w - r1, y);
  if (r1 > 0) {
    // The controls lie on the two sides, each k * r from its end of the arc towards the corner.
    // For width 100 at the origin and radius 10, the curve runs from (90,0) to (100,10) with
    // controls near (95.52,0) and (100,4.48).
    path.curveTo(x + w, y + r1, x + w - r1 + k * r1, y, x + w, y + r1 - k * r1);
  } else {
    path.lineTo(x + w, y);
  }
  path.lineTo(x + w, y + h - r2);
  if (r2 > 0) {
    path.curveTo(x + w - r2, y + h, x + w, y + h - r2 + k * r2, x + w - r2 + k * r2, y + h);
  } else {
    path.lineTo(x + w, y + h);
  }
  path.lineTo(x + r3, y + h);
  if (r3 > 0) {
    path.curveTo(x, y + h - r3, x + r3 - k * r3, y + h, x, y + h - r3 + k * r3);
  } else {
    path.lineTo(x, y + h);
  }
  path.lineTo(x, y + r0);
  if (r0 > 0) {
    // This arc ends exactly at the opening point, so closing the path adds no visible edge.
    path.curveTo(x + r0, y, x, y + r0 - k * r0, x + r0 - k * r0, y);
  } else {
    path.lineTo(x, y);
  }
  path.closePath();
}

bool TeskarPacketDrawPaintedPath(const stand_in::GraphicsContext& target, const stand_in::BezierPath* path, const PacketValue* paint,
                                 bool stroke, double opacity) {
  if (path == nullptr || recordOf(paint) == nullptr) return false;
  const std::string_view kind = textOf(paint->find("kind"));
  if (kind == "linear_gradient") return paintGradient(target, *path, *paint, stroke, opacity);
  if (kind != "color") return false;
  // Opacity goes into the colour itself, for fills and strokes alike, so the context's own alpha
  // is left alone.
  const auto color = TeskarPacketColor(paint->find("color"), opacity);
  if (!color) return false;
  if (stroke) {
    stand_in::setStroke(*color, target);
    return stand_in::stroke(*path, target).has_value();
  }
  stand_in::setFill(*color, target);
  return stand_in::fill(*path, target).has_value();
}

}  // namespace teskar
