#pragma once

// Small pieces the widget emitters and overlays share: building the
// commands they append, picking a colour from a chain of optional ones, and
// a single-line text command.
#include <cstdint>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/builder.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"

namespace teskar::control_emit {

constexpr CornerRadii uniformRadii(float r) { return {r, r, r, r}; }

// The first value that is set, else the plain value that ends the list.
template <class T>
constexpr T firstSet(const T& fallback) {
  return fallback;
}
template <class T, class... Rest>
constexpr T firstSet(const OptionalValue<T>& first, const Rest&... rest) {
  return first.set ? first.value : firstSet<T>(rest...);
}

// Solid fills of one colour, as commands and appended.
CanvasCommand fillRectCommand(std::uint64_t diff_id, Rect rect, Color color);
CanvasCommand fillRoundedRectCommand(std::uint64_t diff_id, Rect rect, CornerRadii radii, Color color);
Status fillRoundedRect(Builder& builder, std::uint64_t diff_id, Rect rect, CornerRadii radii, Color color);
Status fillRect(Builder& builder, std::uint64_t diff_id, Rect rect, Color color);
// A stroke_rect moved onto the pixel grid as the theme's frame snapping asks.
Status strokeRect(Builder& builder, std::uint64_t diff_id, Rect rect, CornerRadii radii, float width, Color color,
                  const WidgetRenderTheme& theme);
CanvasCommand strokeRectCommand(std::uint64_t diff_id, Rect rect, CornerRadii radii, float width, Color color,
                                const WidgetRenderTheme& theme);

// One run of text (one line unless it wraps) with the theme's measurer.
struct LineText {
  std::uint64_t font_id = 1;
  std::string_view text;
  float size = 0;
  Point origin;  // snapped by the caller's rule
  float max_width = 1;
  TextAlignment align = TextAlignment::start;
  TextOverflow overflow = TextOverflow::ellipsis;
  Color color;
  TextWrap wrap = TextWrap::none;
};
Status drawLineText(Builder& builder, std::uint64_t diff_id, const LineText& line, const WidgetRenderTheme& theme);

// The node's text-overflow flag as the layout's overflow.
constexpr TextOverflow nodeOverflow(const WidgetNode& node) {
  return node.text_overflow != 0 ? TextOverflow::visible : TextOverflow::ellipsis;
}

// A fill that is not drawn when nothing shows (alpha not above 0).
inline bool visible(Color c) { return c.a > 0; }

}  // namespace teskar::control_emit
