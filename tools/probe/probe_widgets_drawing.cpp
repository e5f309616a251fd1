// teskar-probe widgets: vector icons, the focus ring and the drawing of text
// carets, selections and composition underlines.
#include <memory>

#include "teskar/widgets/focus_ring.hpp"
#include "teskar/widgets/text_editing_drawing.hpp"
#include "teskar/widgets/vector_icons.hpp"
#include "tools/probe/probe_widgets.hpp"
#include "tools/probe/probe_widgets_json.hpp"

namespace teskar::probe {
namespace {

// The state that a drawing operation needs: startDrawing fills it, an emitter appends to the
// builder inside target, and drawn turns the result into an answer.
struct Drawing {
  WidgetLayoutNode laid_out;
  WidgetRenderTheme theme;
  std::unique_ptr<ProbeBuilder> target = std::make_unique<ProbeBuilder>();
  // Builder length before the operation emits anything, which is where the answer's commands
  // start.
  std::size_t first = 0;

  WidgetNode node() const { return renderNode(laid_out); }
};

// Reads `node`, `theme`, `capacity` and `used`.
bool startDrawing(Members& m, WidgetsInput& in, Drawing& d) {
  // The readers run in this order and the first failure ends the chain, leaving its problem in m
  // for the caller to report.
  if (!nodeMember(m, "node", in, d.laid_out) || !themeMember(m, "theme", in, d.theme)) return false;
  if (!startProbeBuilder(m, *d.target)) return false;
  // Must be taken after startProbeBuilder, which may already have counted commands as used, and
  // before any emitter runs. With 5 commands already in the builder, first is 5 and the answer
  // starts behind them.
  d.first = d.target->builder.length;
  return true;
}

std::string drawn(const Drawing& d, Status status) { return commandsAnswer(*d.target, d.first, status); }

// An absent member is a success and leaves rect as the caller set it, so callers put their default
// there first.
bool rectMember(Members& m, std::string_view key, Rect& rect) {
  const auto raw = m.raw(key);
  if (raw && !readRect(*raw, rect)) return m.problem("member " + std::string(key) + " has the wrong type"), false;
  return true;
}

bool radiiMember(Members& m, std::string_view key, CornerRadii& radii) {
  const auto raw = m.raw(key);
  if (!raw) return true;
  // The numbers go through a local array, so a failed read leaves radii untouched.
  float v[4];
  if (!readFloats(*raw, v, 4)) return m.problem("member " + std::string(key) + " has the wrong type"), false;
  radii = {v[0], v[1], v[2], v[3]};
  return true;
}

// ---------------------------------------------------------------- icons

std::string iconOp(Members& m, WidgetsInput&) {
  const std::string_view name = m.text("name");
  if (!m.problem().empty()) return errorLine(m.problem());
  // The lookup yields an icon for an unknown name too, so the answer below compares addresses with
  // the shared fallback icon to tell whether the name was found.
  const VectorIcon& icon = vectorIconForName(name);
  JsonLine j;
  j.raw("{").key("missing").boolean(&icon == &missingVectorIcon());
  j.key("paths").raw("[");
  for (std::size_t k = 0; k < icon.paths.size(); ++k) {
    const IconPath& p = icon.paths[k];
    j.raw(k ? ",{" : "{").key("first").u64(p.first).key("count").u64(p.count);
    j.key("fillMode").u64(static_cast<std::uint64_t>(p.fill_mode));
    j.key("strokeMode").u64(static_cast<std::uint64_t>(p.stroke_mode));
    j.key("strokeWidth").f32(p.stroke_width).key("round").boolean(p.round != 0).raw("}");
  }
  // The elements in the form of a path command's.
  CanvasCommand path;
  // The kind only selects the form in which writeCanvasCommand prints the elements. They are
  // written once for the whole icon, while the entries above carry first and count for each path.
  path.kind = CanvasCommandKind::stroke_path;
  path.elements = icon.elements;
  j.raw("]").key("path");
  writeCanvasCommand(j, path);
  return j.raw("}").take();
}

std::string emitIconOp(Members& m, WidgetsInput& in) {
  Drawing d;
  if (!startDrawing(m, in, d)) return errorLine(m.problem());
  Rect rect;
  // Opaque black is used when the request has no color member.
  Color color{0, 0, 0, 1};
  const std::uint64_t widget_id = m.u64("widgetId");
  const std::uint64_t first_part = m.u64("firstPart");
  const std::string_view name = m.text("icon");
  // This only records the problem. The check after the rectangle is read catches it together with
  // problems from the number and text members above.
  if (const auto raw = m.raw("color"); raw && !readColor(*raw, color)) m.problem("member color has the wrong type");
  if (!rectMember(m, "rect", rect) || !m.problem().empty()) return errorLine(m.problem());
  return drawn(d, emitVectorIcon(d.target->builder, widget_id, first_part, rect, color, vectorIconForName(name)));
}

// ---------------------------------------------------------------- focus ring

std::string focusRingOp(Members& m, WidgetsInput& in) {
  Drawing d;
  if (!startDrawing(m, in, d)) return errorLine(m.problem());
  // The ring follows the node's own frame unless the request has a rect member, which replaces it.
  Rect rect = d.laid_out.frame;
  CornerRadii radii;
  const std::uint64_t part = m.u64("part");
  if (!rectMember(m, "rect", rect) || !radiiMember(m, "radii", radii) || !m.problem().empty()) {
    return errorLine(m.problem());
  }
  return drawn(d, emitWidgetFocusRingForRect(d.target->builder, d.node(), d.theme, part, rect, radii));
}

// ---------------------------------------------------------------- text drawing

struct RunArgs {
  TextRun run;
  TextLayoutOptions options;
};

// Reads the text run first, because the layout options are derived from it. On failure the problem
// is handed to m, so callers can chain this function after startDrawing and report m.problem() for
// either.
bool readRunArgs(Members& m, WidgetsInput& in, RunArgs& out) {
  std::string problem;
  const auto run = readRun(m, in, problem);
  if (!run) return m.problem(problem), false;
  out.run = *run;
  out.options = layoutOptions(m, *run, in, problem);
  // layoutOptions has no failure result of its own and reports only through this string.
  if (!problem.empty()) return m.problem(problem), false;
  return true;
}

std::string inkOp(Members& m, WidgetsInput& in) {
  WidgetLayoutNode node;
  WidgetRenderTheme theme;
  // No builder is set up here, since the answer is a colour and not a list of commands.
  if (!nodeMember(m, "node", in, node) || !themeMember(m, "theme", in, theme)) return errorLine(m.problem());
  return colorAnswer(textEditingInkColor(node.node, theme));
}

std::string caretOp(Members& m, WidgetsInput& in) {
  Drawing d;
  RunArgs r;
  if (!startDrawing(m, in, d) || !readRunArgs(m, in, r)) return errorLine(m.problem());
  const std::uint64_t offset = m.u64("offset");
  const std::uint64_t part = m.u64("part");
  // The number members report a bad value through m and not through their result, so this check
  // has to come before the emitter runs.
  if (!m.problem().empty()) return errorLine(m.problem());
  return drawn(d, emitWidgetTextCaret(d.target->builder, d.node(), r.run, r.options, offset, part, d.theme));
}

// The range and rectangle capacity of the selection-like emitters.
struct RangeArgs {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t first_part = 0;
  std::uint64_t part_base = 0;
  // The same default is passed again in readRangeArgs, whose assignment overwrites this one, so
  // the two must be changed together.
  std::size_t rect_capacity = 4;
};

bool readRangeArgs(Members& m, RangeArgs& out) {
  out.start = m.u64("start");
  out.end = m.u64("end");
  out.first_part = m.u64("firstPart");
  out.part_base = m.u64("partBase");
  out.rect_capacity = m.u64("rectCapacity", 4);
  return m.problem().empty();
}

using RangeEmitter = Status (*)(Builder&, const WidgetNode&, const TextRun&, const TextLayoutOptions&,
                                std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::size_t,
                                const WidgetRenderTheme&);

// The emitter is a template argument, so each one gets its own function with the plain handler
// signature that the operation table stores. An emitter fits only if its parameters match
// RangeEmitter exactly.
template <RangeEmitter Emit>
std::string rangeOp(Members& m, WidgetsInput& in) {
  Drawing d;
  RunArgs r;
  RangeArgs a;
  if (!startDrawing(m, in, d) || !readRunArgs(m, in, r) || !readRangeArgs(m, a)) return errorLine(m.problem());
  return drawn(d, Emit(d.target->builder, d.node(), r.run, r.options, a.start, a.end, a.first_part, a.part_base,
                       a.rect_capacity, d.theme));
}

// Written out apart from rangeOp because this emitter takes no part numbers and so does not match
// RangeEmitter. The two part members are still read with the range but are not passed on.
std::string selectedGlyphsOp(Members& m, WidgetsInput& in) {
  Drawing d;
  RunArgs r;
  RangeArgs a;
  if (!startDrawing(m, in, d) || !readRunArgs(m, in, r) || !readRangeArgs(m, a)) return errorLine(m.problem());
  return drawn(d, emitWidgetTextSelectedGlyphs(d.target->builder, d.node(), r.run, r.options, a.start, a.end,
                                               a.rect_capacity, d.theme));
}

// Takes no range members: the emitter gets only the node and the theme, so a selection has to be
// described there.
std::string staticSelectionOp(Members& m, WidgetsInput& in) {
  Drawing d;
  if (!startDrawing(m, in, d)) return errorLine(m.problem());
  return drawn(d, emitStaticTextSelection(d.target->builder, d.node(), d.theme));
}

std::string staticTextRunOp(Members& m, WidgetsInput& in) {
  Drawing d;
  if (!startDrawing(m, in, d)) return errorLine(m.problem());
  // The run as the draw_text command that would carry it.
  CanvasCommand text;
  text.kind = CanvasCommandKind::draw_text;
  text.text = staticTextDrawText(d.node(), d.theme);
  JsonLine j;
  j.raw("{").key("command");
  writeCanvasCommand(j, text);
  return j.raw("}").take();
}

std::string spanLayoutOp(Members& m, WidgetsInput& in) {
  Drawing d;
  if (!startDrawing(m, in, d)) return errorLine(m.problem());
  const TextNodeSpanLayout layout = textNodeSpanLayout(d.node(), d.theme);
  const TextSpanLayoutOptions& o = layout.options;
  JsonLine j;
  j.raw("{").key("contentOrigin").raw("[").f32(layout.content_origin.x).raw(",").f32(layout.content_origin.y);
  j.raw("]").key("baseFontId").u64(o.base_font_id).key("monoFontId").u64(o.mono_font_id);
  // A measuring provider has no JSON form, so the answer only tells whether one is set.
  j.key("measure").boolean(o.measure != nullptr).key("size").f32(o.size).key("lineHeight").f32(o.line_height);
  // The remainder keeps the index within the first three names, for wrap here and align below. An
  // enum value of 4 would print the name at index 1.
  j.key("maxWidth").f32(o.max_width).key("wrap").str(kWraps[static_cast<std::size_t>(o.wrap) % 3].name);
  j.key("align").str(kAligns[static_cast<std::size_t>(o.align) % 3].name);
  return j.raw("}").take();
}

std::string hashedIdOp(Members& m, WidgetsInput&) {
  const std::string_view purpose = m.text("purpose", "staticSelection");
  const std::uint64_t widget_id = m.u64("widgetId");
  const std::uint64_t index = m.u64("index");
  if (purpose != "staticSelection" && purpose != "selectedGlyphs") m.problem("member purpose names no purpose");
  if (!m.problem().empty()) return errorLine(m.problem());
  // The check above has already turned away other purposes, so the second branch can only mean
  // selectedGlyphs.
  const std::uint64_t state =
      purpose == "staticSelection" ? kStaticSelectionDiffIdState : kSelectedGlyphsDiffIdState;
  JsonLine j;
  return j.raw("{").key("id").u64(hashedWidgetDiffId(state, widget_id, index)).raw("}").take();
}

// Ties the operation names used in requests to their handlers. Nothing here refers to the object
// by name: building it at namespace scope is what hands over the list. Both emitters that share
// the RangeEmitter signature go through rangeOp.
const WidgetsOperations kDrawingOperations({
    {"vectorIconForName", &iconOp},
    {"emitVectorIcon", &emitIconOp},
    {"emitWidgetFocusRingForRect", &focusRingOp},
    {"textEditingInkColor", &inkOp},
    {"emitWidgetTextCaret", &caretOp},
    {"emitWidgetTextSelectionRects", &rangeOp<&emitWidgetTextSelectionRects>},
    {"emitWidgetTextSelectedGlyphs", &selectedGlyphsOp},
    {"emitWidgetTextCompositionLines", &rangeOp<&emitWidgetTextCompositionLines>},
    {"emitStaticTextSelection", &staticSelectionOp},
    {"staticTextDrawText", &staticTextRunOp},
    {"textNodeSpanLayout", &spanLayoutOp},
    {"hashedWidgetDiffId", &hashedIdOp},
});

}  // namespace
}  // namespace teskar::probe
