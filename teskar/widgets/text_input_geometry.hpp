#pragma once

// Text-input geometry of the field emitters, shared by drawing and hit
// testing.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/text/model/text_measure_provider.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

enum class TextInputLayout : std::uint8_t { single_line = 0, wrapping = 1 };

struct TextInputInset {
  float inset = 0;
  float padding = 0;      // unscaled horizontal padding
  float size_factor = 1;  // 0.875 small, 1.125 large, else 1
};

TextInputInset widgetTextInputInset(const WidgetNode& node, const WidgetRenderTheme& theme);
Rect widgetTextInputClipRect(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size, float inset,
                             TextInputLayout layout);
Point widgetTextInputOrigin(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size, float inset,
                             TextInputLayout layout);
bool widgetTextInputClipsText(const WidgetNode& node, const WidgetRenderTheme& theme, TextInputLayout layout,
                              float text_size, float inset);
std::optional<Rect> textInputClearButtonRect(const WidgetNode& node, const WidgetRenderTheme& theme);
std::uint64_t widgetTextInputLineCount(std::string_view text, const TextMeasureProvider& provider,
                                       TextInputLayout layout, float text_size);
float textInputMaxScrollOffsetForWidget(const WidgetNode& node, const WidgetRenderTheme& theme);
float textInputCaretVisibleScrollOffsetForWidget(const WidgetNode& node, const WidgetRenderTheme& theme,
                                                 float offset);
float clampedTextInputHorizontalScrollOffsetForWidget(const WidgetNode& node, const WidgetRenderTheme& theme,
                                                      float offset);

}  // namespace teskar
