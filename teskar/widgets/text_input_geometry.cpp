#include "teskar/widgets/text_input_geometry.hpp"

namespace teskar {

TextInputInset widgetTextInputInset(const WidgetNode&, const WidgetRenderTheme&) { return {}; }

Rect widgetTextInputClipRect(const WidgetNode& node, const WidgetRenderTheme&, float, float, TextInputLayout) {
  return node.frame;
}

Point widgetTextInputOrigin(const WidgetNode& node, const WidgetRenderTheme&, float, float, TextInputLayout) {
  return {node.frame.x, node.frame.y};
}

bool widgetTextInputClipsText(const WidgetNode& node, const WidgetRenderTheme&, TextInputLayout, float, float) {
  return node.kind == WidgetKind::text_area;
}

std::optional<Rect> textInputClearButtonRect(const WidgetNode&, const WidgetRenderTheme&) { return std::nullopt; }

std::uint64_t widgetTextInputLineCount(std::string_view text, const TextMeasureProvider&, TextInputLayout, float) {
  return text.empty() ? 0 : 1;
}

float textInputMaxScrollOffsetForWidget(const WidgetNode&, const WidgetRenderTheme&) { return 0; }

float textInputCaretVisibleScrollOffsetForWidget(const WidgetNode&, const WidgetRenderTheme&, float offset) {
  return offset;
}

float clampedTextInputHorizontalScrollOffsetForWidget(const WidgetNode&, const WidgetRenderTheme&, float offset) {
  return offset;
}

}  // namespace teskar
