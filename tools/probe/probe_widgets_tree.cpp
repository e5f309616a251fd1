// teskar-probe widgets: a whole laid-out tree drawn as a display-list
// rebuild draws it, and the repaint bounds of render-state changes.
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "teskar/widgets/repaint_bounds.hpp"
#include "teskar/widgets/widget_drawing.hpp"
#include "tools/probe/probe_json.hpp"
#include "tools/probe/probe_widgets.hpp"
#include "tools/probe/probe_widgets_json.hpp"

namespace teskar::probe {
namespace {

OptionalWidgetId optionalId(Members& m, std::string_view key) {
  // Absent and null both give an id marked not present, which differs from an id of 0. A value
  // that does not read as an integer is not reported here, so callers check problem() once their
  // reads are done.
  if (!m.has(key) || *m.raw(key) == "null") return {};
  return {m.u64(key), true};
}

// Member "state": {"focused", "focusVisible", "hovered", "pressed" (widget
// ids), "pointer" ([x, y]), "expanded" (up to 8 ids)}; absent members are
// not present.
bool stateMember(Members& m, WidgetsInput& in, CanvasWidgetRenderState& state) {
  const auto raw = m.raw("state");
  if (!raw) return true;
  // The nested object has its own Members, so its problems stay in `s` until they are copied to
  // `m` at the end.
  Members s(*raw, in.texts);
  state.focused = optionalId(s, "focused");
  state.focus_visible = optionalId(s, "focusVisible");
  state.hovered = optionalId(s, "hovered");
  state.pressed = optionalId(s, "pressed");
  if (const auto pointer = s.raw("pointer")) {
    float xy[2] = {};
    // The comma operator records the problem in `m` first and then returns false; the other
    // failures below do the same.
    if (!readFloats(*pointer, xy, 2)) return m.problem("state.pointer is not [x, y]"), false;
    state.pointer_x = xy[0];
    state.pointer_y = xy[1];
    // Set only after both coordinates have been read, so a present pointer always has a full
    // position.
    state.pointer_position_present = true;
  }
  if (const auto expanded = s.raw("expanded")) {
    // Tracks bad or surplus elements, while `shaped` tells whether the text could be walked as an
    // array at all.
    bool fits = true;
    const bool shaped = forEachElement(*expanded, [&](std::string_view element) {
      std::uint64_t id = 0;
      const auto [end, ec] = std::from_chars(element.data(), element.data() + element.size(), id);
      // The number must use up the whole element: "1.5" stops at the dot, "-1" does not parse as
      // unsigned, and a value beyond 64 bits sets ec.
      if (ec != std::errc() || end != element.data() + element.size()) fits = false;
      // Once one element fails, later ones are not pushed. A ninth id fails in push, since the
      // list is full.
      if (fits && !state.expanded_disclosure_ids.push(id, Error::NoSpaceLeft)) fits = false;
    });
    if (!shaped || !fits) return m.problem("state.expanded is not an array of at most 8 ids"), false;
  }
  // Problems from the four ids above surface only here, so a bad pointer or expanded list is
  // reported ahead of them.
  if (!s.problem().empty()) return m.problem("state: " + s.problem()), false;
  return true;
}

// An empty optional is still an answer, written as {"rect":null}, and so stays distinct from an
// error line.
std::string rectAnswer(const std::optional<Rect>& rect) {
  JsonLine j;
  j.raw("{").key("rect");
  writeOptionalRect(j, rect);
  return j.raw("}").take();
}

// {"tree", "theme", "state", "capacity"} → one line per command, then
// {"count": n}, or {"failed": "<Error>"} after the commands appended before
// the failure.
std::string drawOp(Members& m, WidgetsInput& in) {
  // The steps below stop at the first input that does not read, so nothing is drawn from a partly
  // read request. The tree is held by `in`, not by this function.
  const auto* tree = treeMember(m, in);
  if (!tree) return errorLine(m.problem());
  auto theme = std::make_unique<WidgetRenderTheme>();
  if (!themeMember(m, "theme", in, *theme)) return errorLine(m.problem());
  // Assigned after the theme is read, so that filling the record cannot replace the measurer.
  theme->text_measurer = in.provider;
  CanvasWidgetRenderState state;
  if (!stateMember(m, in, state)) return errorLine(m.problem());
  auto probe_builder = std::make_unique<ProbeBuilder>();
  if (!startProbeBuilder(m, *probe_builder)) return errorLine(m.problem());
  // The builder may already hold commands when it starts; those before `first` are neither printed
  // nor counted.
  const std::size_t first = probe_builder->builder.length;
  // The status is kept rather than returned at once, because the commands appended before a
  // failure are printed first. With room for two, the output is two commands and then
  // {"failed":"DisplayListFull"}.
  const Status status = emitWidgetTreeDisplayList(probe_builder->builder, *tree, *theme, state);
  std::string out;
  for (std::size_t i = first; i < probe_builder->builder.length; ++i) {
    JsonLine j;
    writeCanvasCommand(j, probe_builder->items[i]);
    out += j.take() + "\n";
  }
  if (!status) return out + failedLine(status.error());
  JsonLine j;
  return out + j.raw("{").key("count").u64(probe_builder->builder.length - first).raw("}").take();
}

// The node bounds: {"node", "theme"}; the node is the render copy.
template <std::optional<Rect> (*Bounds)(const WidgetNode&, const WidgetRenderTheme&)>
std::string nodeBoundsOp(Members& m, WidgetsInput& in) {
  WidgetLayoutNode node;
  auto theme = std::make_unique<WidgetRenderTheme>();
  // The || stops at the first failure, so when the node does not read, the theme is not tried and
  // the problem reported is the node's.
  if (!nodeMember(m, "node", in, node) || !themeMember(m, "theme", in, *theme)) return errorLine(m.problem());
  return rectAnswer(Bounds(renderNode(node), *theme));
}

// A template argument must match the `Bounds` pointer type exactly, and default arguments are not
// part of a function's type. This wrapper supplies that exact signature and makes an ordinary
// two-argument call.
std::optional<Rect> stateBounds(const WidgetNode& node, const WidgetRenderTheme& theme) {
  return widgetInteractiveStatePaintBounds(node, theme);
}

std::string strokeWidthOp(Members& m, WidgetsInput& in) {
  WidgetLayoutNode node;
  auto theme = std::make_unique<WidgetRenderTheme>();
  if (!nodeMember(m, "node", in, node) || !themeMember(m, "theme", in, *theme)) return errorLine(m.problem());
  JsonLine j;
  return j.raw("{").key("width").f32(widgetFrameStrokeWidth(renderNode(node), *theme)).raw("}").take();
}

// {"tree", "index", "rect"}.
std::string clippedOp(Members& m, WidgetsInput& in) {
  const auto* tree = treeMember(m, in);
  if (!tree) return errorLine(m.problem());
  // Needs the tree first, as the index is checked against it; the dereference below relies on that
  // check.
  const auto index = indexMember(m, *tree, "index");
  if (!index) return errorLine(m.problem());
  Rect rect;
  const auto raw = m.raw("rect");
  // A missing and a malformed rectangle get the same message, answered directly without going
  // through `m`.
  if (!raw || !readRect(*raw, rect)) return errorLine("rect is not [x, y, width, height]");
  // For example, [0,30,100,40] inside a scroll view framed [0,0,100,50] is cut at y = 50 and gives
  // [0,30,100,20].
  return rectAnswer(widgetClippedDirtyBounds(*tree, *index, rect));
}

// {"tree", "widgetId", "active", "theme"}.
std::string inputGroupOp(Members& m, WidgetsInput& in) {
  const auto* tree = treeMember(m, in);
  if (!tree) return errorLine(m.problem());
  auto theme = std::make_unique<WidgetRenderTheme>();
  if (!themeMember(m, "theme", in, *theme)) return errorLine(m.problem());
  const std::uint64_t id = m.u64("widgetId");
  // A request that leaves out "active" asks about the active case.
  const bool active = m.boolean("active", true);
  if (!m.problem().empty()) return errorLine(m.problem());
  return rectAnswer(inputGroupFocusWithinBounds(*tree, id, active, *theme));
}

// {"tree", "theme", "chart" (widget id), "pointerX"}; either absent is not
// present.
std::string chartHoverOp(Members& m, WidgetsInput& in) {
  const auto* tree = treeMember(m, in);
  if (!tree) return errorLine(m.problem());
  auto theme = std::make_unique<WidgetRenderTheme>();
  if (!themeMember(m, "theme", in, *theme)) return errorLine(m.problem());
  theme->text_measurer = in.provider;
  // Only the chart id is given here; the pointer fields keep their defaults unless "pointerX" is
  // present.
  CanvasChartHoverState hover{optionalId(m, "chart")};
  if (const auto x = m.optionalFloat("pointerX")) {
    hover.pointer_x = *x;
    hover.pointer_x_present = true;
  }
  // Covers both optional reads above, which would otherwise pass a bad value on as if it had been
  // given.
  if (!m.problem().empty()) return errorLine(m.problem());
  return rectAnswer(chartHoverDetailDirtyBounds(*tree, hover, *theme));
}

// Maps each request's "op" text to its handler. The handlers share one signature, so the bounds
// function is fixed as a template argument rather than passed at run time.
const WidgetsOperations kTreeDrawingOperations({
    {"draw", &drawOp},
    {"widgetFocusPaintBounds", &nodeBoundsOp<&widgetFocusPaintBounds>},
    {"widgetInteractiveStatePaintBounds", &nodeBoundsOp<&stateBounds>},
    {"widgetFrameStrokeWidth", &strokeWidthOp},
    {"widgetFrameStrokeBounds", &nodeBoundsOp<&widgetFrameStrokeBounds>},
    {"widgetClippedDirtyBounds", &clippedOp},
    {"inputGroupFocusWithinBounds", &inputGroupOp},
    {"chartHoverDetailDirtyBounds", &chartHoverOp},
});

}  // namespace
}  // namespace teskar::probe
