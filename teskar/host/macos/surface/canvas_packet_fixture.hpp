/*
 * Translates a render command into a tree of packet values. `command` first converts it to a GPU
 * command, whose class picks the kind name, then appends the members that apply: stroke, clip,
 * transform, and nested records for shape, paint, image, text or effect. Those records come from
 * the helpers above it, which reduce geometry and colours to plain number arrays. The functions
 * keep no state between calls; what must stay in step are the name tables, which are indexed by
 * enum values.
 */
#pragma once

// Test-side sender of planned frames to a GPU surface: a render command as
// the packet command record the surface draws (the command model's members,
// its device bounds, opacity, clip and transform), in points.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "teskar/canvas/model/gpu_command.hpp"
#include "teskar/canvas/model/render_command.hpp"
#include "teskar/host/macos/surface/packet_model.hpp"
#include "teskar/text/text_layout.hpp"

namespace teskar::canvas_packet {

inline PacketValue number(double v) { return PacketValue::number(v); }

// Keeps the order of the list, since position alone tells a reader which number is which.
inline PacketValue numbers(std::initializer_list<double> values) {
  std::vector<PacketValue> items;
  for (double v : values) items.push_back(number(v));
  return PacketValue::array(std::move(items));
}

inline PacketValue rect(Rect r) { return numbers({r.x, r.y, r.width, r.height}); }
inline PacketValue point(Point p) { return numbers({p.x, p.y}); }
inline PacketValue color(Color c) { return numbers({c.r, c.g, c.b, c.a}); }
// Corners run clockwise from the top left; a shadow, an image and the rectangle shapes with
// corners all use this order.
inline PacketValue radii(CornerRadii r) { return numbers({r.top_left, r.top_right, r.bottom_right, r.bottom_left}); }
inline PacketValue text(std::string_view t) { return PacketValue::string(std::string(t)); }

inline PacketMember member(const char* key, PacketValue value) { return PacketMember{key, std::move(value)}; }

// Indexed by the numeric value of CanvasGpuKind, so the order must follow that enum: 0 gives
// "fill_rect_solid" and 13 gives "blur". There is no name for the unsupported kind, which
// `command` turns away before it looks here.
inline constexpr const char* kKindNames[] = {
    "fill_rect_solid", "fill_rect_gradient", "fill_rounded_rect_solid", "fill_rounded_rect_gradient",
    "stroke_rect_solid", "stroke_rect_gradient", "draw_line_solid", "draw_line_gradient",
    "fill_path", "stroke_path", "draw_image", "draw_text", "shadow", "blur"};

// Any paint that is not solid is written as a linear gradient, so a new paint kind needs its own
// branch here. Stops keep the order they have in the gradient.
inline PacketValue paint(const Paint& p) {
  if (p.kind == PaintKind::solid) return PacketValue::record({member("kind", text("color")), member("color", color(p.color))});
  std::vector<PacketValue> stops;
  for (const GradientStop& s : p.gradient.stops) {
    stops.push_back(PacketValue::record({member("offset", number(s.offset)), member("color", color(s.color))}));
  }
  return PacketValue::record({member("kind", text("linear_gradient")), member("start", point(p.gradient.start)),
                              member("end", point(p.gradient.end)), member("stops", PacketValue::array(stops))});
}

inline PacketValue path(std::span<const PathElement> elements) {
  static constexpr const char* kVerbs[] = {"move_to", "line_to", "quad_to", "cubic_to", "close"};
  // How many entries of an element's points carry meaning for each verb, in the same order as the
  // names above. A cubic_to writes three points, while a close writes an empty array rather than
  // leaving the member out.
  static constexpr std::size_t kPoints[] = {1, 1, 2, 3, 0};
  std::vector<PacketValue> out;
  for (const PathElement& e : elements) {
    const auto verb = static_cast<std::size_t>(e.verb);
    std::vector<PacketValue> points;
    for (std::size_t i = 0; i < kPoints[verb]; ++i) points.push_back(point(e.points[i]));
    out.push_back(PacketValue::record({member("verb", text(kVerbs[verb])), member("points", PacketValue::array(points))}));
  }
  return PacketValue::array(out);
}

// Chooses by the GPU shape, not the command kind, and takes the geometry from the canvas command
// inside. Only the stroked rectangle and the line carry a width; a path record holds just its
// elements. A shape of none gives a default value, and `command` does not ask for that one.
inline PacketValue shape(const CanvasGpuCommand& g) {
  const CanvasCommand& c = g.command;
  switch (g.shape) {
    case CanvasGpuShape::rect:
      return PacketValue::record({member("kind", text("rect")), member("rect", rect(c.rect))});
    case CanvasGpuShape::rounded_rect:
      return PacketValue::record(
          {member("kind", text("rounded_rect")), member("rect", rect(c.rect)), member("radius", radii(c.radii))});
    case CanvasGpuShape::stroked_rect:
      return PacketValue::record({member("kind", text("stroke_rect")), member("rect", rect(c.rect)),
                                  member("radius", radii(c.radii)), member("width", number(c.stroke.width))});
    case CanvasGpuShape::line:
      return PacketValue::record({member("kind", text("line")), member("from", point(c.from)),
                                  member("to", point(c.to)), member("width", number(c.stroke.width))});
    case CanvasGpuShape::path:
      return PacketValue::record({member("kind", text("path")), member("path", path(c.elements))});
    case CanvasGpuShape::none:
      break;
  }
  return PacketValue{};
}

inline PacketValue image(const CanvasCommand& c) {
  static constexpr const char* kFits[] = {"stretch", "contain", "cover"};
  // The image goes through `exact` because `number` takes a double, which holds whole numbers
  // exactly only up to 2 to the power 53.
  std::vector<PacketMember> members{member("image", PacketValue::exact(c.image)), member("dst", rect(c.dst)),
                                    member("opacity", number(c.opacity)),
                                    member("fit", text(kFits[static_cast<std::size_t>(c.fit) % 3])),
                                    member("sampling", text(c.sampling == ImageSampling::nearest ? "nearest" : "linear")),
                                    member("radius", radii(c.radii))};
  // Written only when the command has a source rectangle, so an unset one is not sent as if it had
  // been chosen.
  if (c.src_present) members.push_back(member("src", rect(c.src)));
  return PacketValue::record(std::move(members));
}

// How a sender hands a text with layout options to the surface: the
// layout, for the surface to lay the text out in a box of its own, or also
// the lines the run lays out in, each with its place and the text it shows
// (a shortened line ending in an ellipsis).
enum class TextForm { box, lines };

inline PacketValue textLines(const TextRun& run) {
  std::vector<PacketValue> lines;
  // The lines come from the shared text layout iterator, run with the run's own options, so x and
  // baseline are the places it computed and not a second calculation.
  TextLineIterator it = TextLineIterator::start(run, run.options);
  while (const std::optional<TextLine> line = it.next()) {
    // The start is clamped because substr throws when it lies past the end. With 5 bytes of text
    // and a start of 7, it becomes 5 and the line is empty.
    const std::string_view all = run.text.substr(std::min<std::size_t>(line->byte_start, run.text.size()));
    std::string shown(all.substr(0, textLineShownBytes(*line)));
    // The ellipsis is not part of the run's text, so it is appended to the copy, and only when the
    // line was cut to its kept bytes and has a width set aside for the ellipsis.
    if (line->has_kept_bytes != 0 && line->ellipsis_width > 0) shown += kTextEllipsis;
    lines.push_back(PacketValue::record({member("x", number(line->x)), member("baseline", number(line->baseline)),
                                         member("text", text(shown))}));
  }
  return PacketValue::array(std::move(lines));
}

// Without layout options the record is the same for both text forms, as the lines are added only
// inside the options branch. With options, the lines form still sends the layout too.
inline PacketValue textRecord(const TextRun& run, TextForm form = TextForm::box) {
  static constexpr const char* kWraps[] = {"none", "word", "character"};
  static constexpr const char* kAligns[] = {"start", "center", "end"};
  std::vector<PacketMember> members{member("font", PacketValue::exact(run.font_id)), member("size", number(run.size)),
                                    member("origin", numbers({run.x, run.y})), member("color", color(run.color)),
                                    member("text", text(run.text))};
  if (run.has_options) {
    const TextLayoutOptions& o = run.options;
    members.push_back(member(
        "layout", PacketValue::record({member("maxWidth", number(o.max_width)), member("lineHeight", number(o.line_height)),
                                       member("wrap", text(kWraps[static_cast<std::size_t>(o.wrap) % 3])),
                                       member("align", text(kAligns[static_cast<std::size_t>(o.align) % 3]))})));
    if (form == TextForm::lines) members.push_back(member("lines", textLines(run)));
  }
  return PacketValue::record(std::move(members));
}

// Everything but a blur is written as a shadow, so callers must pass one of those two kinds.
// "radius" differs between them: one number for a blur, four corner radii for a shadow, whose
// softness goes in "blur".
inline PacketValue effect(const CanvasCommand& c) {
  if (c.kind == CanvasCommandKind::blur) {
    return PacketValue::record({member("kind", text("blur")), member("rect", rect(c.rect)), member("radius", number(c.radius))});
  }
  return PacketValue::record({member("kind", text("shadow")), member("rect", rect(c.rect)), member("radius", radii(c.radii)),
                              member("offset", point(c.offset)), member("blur", number(c.blur)),
                              member("spread", number(c.spread)), member("color", color(c.color))});
}

// The packet command record of a render command; a null value for the
// kinds no packet command represents.
inline PacketValue command(const RenderCommand& rc, TextForm form = TextForm::box) {
  const CanvasGpuCommand g = canvasGpuCommandFromRenderCommand(rc, 0);
  // Must come before the name lookup below, which has no entry for this kind.
  if (g.cls.kind == CanvasGpuKind::unsupported) return PacketValue{};
  const CanvasCommand& c = g.command;
  std::vector<PacketMember> members{member("kind", text(kKindNames[static_cast<std::size_t>(g.cls.kind)])),
                                    member("bounds", rect(g.bounds)), member("opacity", number(g.opacity))};
  // A path shape has no width of its own, so for a stroked path this is the only place the width
  // is sent.
  if (canvasCommandIsStroked(c.kind)) members.push_back(member("strokeWidth", number(c.stroke.width)));
  if (c.kind == CanvasCommandKind::stroke_path) members.push_back(member("cap", text(c.round_cap ? "round" : "butt")));
  if (g.clip_present) members.push_back(member("clip", rect(g.clip)));
  // An identity transform is left out, so a record without this member means no transform.
  // Otherwise all six coefficients are sent in their stored order.
  if (!isIdentity(g.transform)) {
    const float* t = g.transform;
    members.push_back(member("transform", numbers({t[0], t[1], t[2], t[3], t[4], t[5]})));
  }
  if (g.shape != CanvasGpuShape::none) {
    members.push_back(member("shape", shape(g)));
    // The paint is looked up only for commands with a shape, and a null result means the member is
    // left out.
    if (const Paint* p = canvasCommandPaint(c)) members.push_back(member("paint", paint(*p)));
  }
  if (c.kind == CanvasCommandKind::draw_image) members.push_back(member("image", image(c)));
  // The text form matters only here; other kinds give the same record whichever form is passed.
  if (c.kind == CanvasCommandKind::draw_text) members.push_back(member("text", textRecord(c.text, form)));
  if (c.kind == CanvasCommandKind::shadow || c.kind == CanvasCommandKind::blur) members.push_back(member("effect", effect(c)));
  return PacketValue::record(std::move(members));
}

}  // namespace teskar::canvas_packet
