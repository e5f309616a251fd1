// teskar-probe widgets: the control emitters behind "emit" and the
// text-input geometry as direct operations. Every geometry operation reads
// a laid-out node ("node") and a theme ("theme"); the text size, inset and
// layout default to the node's own figures when "textSize", "inset" or
// "layout" ("single_line" or "wrapping") are absent.
#include <memory>
#include <optional>
#include <string>

#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/control_emitters.hpp"
#include "teskar/widgets/text_input_geometry.hpp"
#include "tools/probe/probe_canvas_json.hpp"
#include "tools/probe/probe_widgets.hpp"
#include "tools/probe/probe_widgets_json.hpp"

namespace teskar::probe {
namespace {

// Several kinds share one emitter: three button kinds, three text field kinds and two search
// kinds. A change to one of these emitters therefore affects each kind listed with it. An emitter
// receives the whole node, so it can still tell the kinds apart.
const WidgetEmitters kControlEmitters({
    {WidgetKind::button, &emitButtonWidget},
    {WidgetKind::toggle_button, &emitButtonWidget},
    {WidgetKind::selectable_button, &emitButtonWidget},
    {WidgetKind::icon_button, &emitIconButtonWidget},
    {WidgetKind::select, &emitSelectWidget},
    {WidgetKind::text_field, &emitTextFieldWidget},
    {WidgetKind::input_field, &emitTextFieldWidget},
    {WidgetKind::text_area, &emitTextFieldWidget},
    {WidgetKind::search_field, &emitSearchFieldWidget},
    {WidgetKind::search_input, &emitSearchFieldWidget},
    {WidgetKind::input_group, &emitInputGroupWidget},
    {WidgetKind::segmented_item, &emitSegmentedControlWidget},
    {WidgetKind::checkbox, &emitCheckboxWidget},
    {WidgetKind::radio, &emitRadioWidget},
    {WidgetKind::toggle, &emitToggleWidget},
    {WidgetKind::slider, &emitSliderWidget},
    {WidgetKind::progress, &emitProgressWidget},
    {WidgetKind::spinner, &emitSpinnerWidget},
    {WidgetKind::tooltip, &emitTooltipWidget},
    {WidgetKind::menu_item, &emitMenuItemWidget},
    {WidgetKind::list_item, &emitListItemWidget},
});

// The node's render copy (frame = laid-out frame), the theme and the
// figures the geometry functions take.
struct InputArgs {
  WidgetNode node;
  std::unique_ptr<WidgetRenderTheme> theme = std::make_unique<WidgetRenderTheme>();
  // The starting values of this and the next two fields are placeholders; readInputArgs replaces
  // them with the node's own figures or the request's.
  float text_size = 0;
  float inset = 0;
  TextInputLayout layout = TextInputLayout::single_line;
};

// Returns nothing on failure and leaves the message in `m`. The copy gets its laid-out frame
// before the defaults are worked out, because the functions that supply them take the node.
std::optional<InputArgs> readInputArgs(Members& m, WidgetsInput& in) {
  WidgetLayoutNode laid_out;
  InputArgs args;
  if (!nodeMember(m, "node", in, laid_out) || !themeMember(m, "theme", in, *args.theme)) return std::nullopt;
  args.node = laid_out.node;
  args.node.frame = laid_out.frame;
  args.text_size = static_cast<float>(m.number("textSize", textInputFontSize(args.node, *args.theme)));
  args.inset = static_cast<float>(m.number("inset", widgetTextInputInset(args.node, *args.theme).inset));
  args.layout = textInputLayout(args.node, *args.theme);
  // A given name replaces the node's own layout. An unknown one is recorded as a problem, and the
  // whole result is then dropped below.
  if (m.has("layout")) {
    const std::string_view name = m.text("layout");
    if (name == "single_line") {
      args.layout = TextInputLayout::single_line;
    } else if (name == "wrapping") {
      args.layout = TextInputLayout::wrapping;
    } else {
      m.problem("member layout names no layout");
    }
  }
  // This also catches problems with members that an operation read before calling withArgs, such
  // as "offset", "a" or "x", so those operations need no check of their own.
  if (!m.problem().empty()) return std::nullopt;
  return args;
}

std::string numberAnswer(std::string_view key, float value) {
  JsonLine j;
  j.raw("{").key(key).f32(value);
  return j.raw("}").take();
}

// A missing rectangle is written as null under the same key, so the answer keeps its shape.
std::string optionalRectAnswer(const std::optional<Rect>& rect) {
  JsonLine j;
  j.raw("{").key("rect");
  if (rect) {
    writeRect(j, *rect);
  } else {
    j.raw("null");
  }
  return j.raw("}").take();
}

// A geometry operation over the node and theme.
template <class Body>
std::string withArgs(Members& m, WidgetsInput& in, Body body) {
  // The arguments live in this frame until `body` has returned its finished string, so a body may
  // use them by reference but must not keep them.
  std::optional<InputArgs> args = readInputArgs(m, in);
  if (!args) return errorLine(m.problem());
  return body(*args);
}

std::string insetOp(Members& m, WidgetsInput& in) {
  return withArgs(m, in, [](const InputArgs& a) {
    // The inset is worked out afresh from the node and theme, so an "inset" member in the request
    // has no effect on this answer.
    const TextInputInset inset = widgetTextInputInset(a.node, *a.theme);
    JsonLine j;
    j.raw("{").key("inset").f32(inset.inset).key("padding").f32(inset.padding).key("sizeFactor").f32(
        inset.size_factor);
    return j.raw("}").take();
  });
}

std::string clipRectOp(Members& m, WidgetsInput& in) {
  return withArgs(m, in, [](const InputArgs& a) {
    // The text size, inset and layout of the request do count here, unlike in the operations that
    // pass just the node and theme.
    return optionalRectAnswer(widgetTextInputClipRect(a.node, *a.theme, a.text_size, a.inset, a.layout));
  });
}

std::string clipsTextOp(Members& m, WidgetsInput& in) {
  return withArgs(m, in, [](const InputArgs& a) {
    JsonLine j;
    // The layout comes before the two figures here, while the clip rectangle and the origin take
    // it last. Text size and inset are both floats, so swapping them would compile without
    // complaint.
    j.raw("{").key("clips").boolean(widgetTextInputClipsText(a.node, *a.theme, a.layout, a.text_size, a.inset));
    return j.raw("}").take();
  });
}

std::string originOp(Members& m, WidgetsInput& in) {
  return withArgs(m, in, [](const InputArgs& a) {
    const Point origin = widgetTextInputOrigin(a.node, *a.theme, a.text_size, a.inset, a.layout);
    JsonLine j;
    j.raw("{").key("origin").raw("[").f32(origin.x).raw(",").f32(origin.y).raw("]");
    return j.raw("}").take();
  });
}

// Lines of the node's text under its input layout.
std::string lineCountOp(Members& m, WidgetsInput& in) {
  return withArgs(m, in, [](const InputArgs& a) {
    JsonLine j;
    // The layout options come from the node and theme, not from `a.layout`. A "layout" member is
    // still checked, but only "textSize" can change the count.
    j.raw("{").key("lines").u64(widgetTextInputLineCount(a.node.text, a.theme->base_font_id,
                                                         textInputLayoutOptions(a.node, *a.theme), a.text_size));
    return j.raw("}").take();
  });
}

std::string clearButtonOp(Members& m, WidgetsInput& in) {
  // The answer is null when the node has no clear button rectangle.
  return withArgs(m, in, [](const InputArgs& a) { return optionalRectAnswer(textInputClearButtonRect(a.node, *a.theme)); });
}

std::string viewportOp(Members& m, WidgetsInput& in) {
  return withArgs(m, in,
                  [](const InputArgs& a) { return optionalRectAnswer(textInputViewportForWidget(a.node, *a.theme)); });
}

std::string maxOffsetOp(Members& m, WidgetsInput& in) {
  return withArgs(m, in, [](const InputArgs& a) {
    return numberAnswer("offset", textInputMaxScrollOffsetForWidget(a.node, *a.theme));
  });
}

std::string contentExtentOp(Members& m, WidgetsInput& in) {
  return withArgs(m, in, [](const InputArgs& a) {
    return numberAnswer("extent", textInputContentExtentForWidget(a.node, *a.theme));
  });
}

std::string clampedOffsetOp(Members& m, WidgetsInput& in) {
  // Read before withArgs, so that a malformed offset is caught by the check at the end of
  // readInputArgs and the body never runs with it.
  const float offset = static_cast<float>(m.number("offset"));
  return withArgs(m, in, [offset](const InputArgs& a) {
    return numberAnswer("offset", clampedTextInputHorizontalScrollOffsetForWidget(a.node, *a.theme, offset));
  });
}

std::string caretVisibleOffsetOp(Members& m, WidgetsInput& in) {
  const float offset = static_cast<float>(m.number("offset"));
  return withArgs(m, in, [offset](const InputArgs& a) {
    // This operation starts from an offset given in the request, whereas
    // textInputCaretIntoViewScrollOffset below is handed just the node and theme.
    return numberAnswer("offset", textInputCaretVisibleScrollOffsetForWidget(a.node, *a.theme, offset));
  });
}

std::string caretIntoViewOp(Members& m, WidgetsInput& in) {
  return withArgs(m, in, [](const InputArgs& a) {
    return numberAnswer("offset", textInputCaretIntoViewScrollOffset(a.node, *a.theme));
  });
}

// The range [a, b) of the node's text as the input draws it.
std::string rangeBoundsOp(Members& m, WidgetsInput& in) {
  const std::uint64_t a = m.u64("a");
  const std::uint64_t b = m.u64("b");
  return withArgs(m, in, [a, b](const InputArgs& args) {
    const TextRun run = textInputRun(args.node, *args.theme);
    // The options are those of the same run, so the bounds are measured with the layout the input
    // is drawn with. "textSize" and "layout" in the request do not reach this call.
    const TextRangeBounds bounds = textRangeBounds(run, run.options, a, b);
    JsonLine j;
    j.raw("{").key("lineCount").u64(bounds.line_count).key("rect");
    // The rectangle is written whether or not the range is present, so it has a meaning only when
    // "present" is true.
    writeRect(j, bounds.rect);
    j.key("present").boolean(bounds.present);
    return j.raw("}").take();
  });
}

std::string offsetForPointOp(Members& m, WidgetsInput& in) {
  // Braces fix the order of evaluation, so "x" is read before "y".
  const Point point{static_cast<float>(m.number("x")), static_cast<float>(m.number("y"))};
  return withArgs(m, in, [point](const InputArgs& a) {
    const std::optional<std::uint64_t> offset = textOffsetForWidgetPoint(a.node, point, *a.theme);
    JsonLine j;
    j.raw("{").key("offset");
    // Null stands for a point that yields no offset, which must stay distinct from offset 0 at the
    // start of the text.
    if (offset) {
      j.u64(*offset);
    } else {
      j.raw("null");
    }
    return j.raw("}").take();
  });
}

// The functions above have internal linkage, so this table is the only way to reach them from a
// request. A new operation needs an entry here, under the name that requests will use.
const WidgetsOperations kTextInputOperations({
    {"widgetTextInputInset", &insetOp},
    {"widgetTextInputClipRect", &clipRectOp},
    {"widgetTextInputClipsText", &clipsTextOp},
    {"widgetTextInputOrigin", &originOp},
    {"widgetTextInputLineCount", &lineCountOp},
    {"textInputClearButtonRect", &clearButtonOp},
    {"textInputViewportForWidget", &viewportOp},
    {"textInputMaxScrollOffsetForWidget", &maxOffsetOp},
    {"textInputContentExtentForWidget", &contentExtentOp},
    {"clampedTextInputHorizontalScrollOffsetForWidget", &clampedOffsetOp},
    {"textInputCaretVisibleScrollOffsetForWidget", &caretVisibleOffsetOp},
    {"textInputCaretIntoViewScrollOffset", &caretIntoViewOp},
    {"textRangeBounds", &rangeBoundsOp},
    {"textOffsetForWidgetPoint", &offsetForPointOp},
});

}  // namespace
}  // namespace teskar::probe
