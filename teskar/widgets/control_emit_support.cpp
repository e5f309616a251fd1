/*
 * Turns rectangles, colours and text lines into canvas commands for the widget emitters. The
 * functions ending in Command only build the value, so a caller can adjust it before appending;
 * the others append it to the builder and return its status, which callers must check because the
 * list can fill up.
 */
#include "teskar/widgets/control_emit_support.hpp"

#include "teskar/widgets/widget_tokens.hpp"

namespace teskar::control_emit {

CanvasCommand fillRectCommand(std::uint64_t diff_id, Rect rect, Color color) {
  CanvasCommand command;
  command.kind = CanvasCommandKind::fill_rect;
  command.diff_id = diff_id;
  command.rect = rect;
  command.paint.color = color;
  return command;
}

CanvasCommand fillRoundedRectCommand(std::uint64_t diff_id, Rect rect, CornerRadii radii, Color color) {
  CanvasCommand command = fillRectCommand(diff_id, rect, color);
  // Reuses the plain fill and overwrites its kind; the radii must be set along with it.
  command.kind = CanvasCommandKind::fill_rounded_rect;
  command.radii = radii;
  return command;
}

Status fillRoundedRect(Builder& builder, std::uint64_t diff_id, Rect rect, CornerRadii radii, Color color) {
  return append(builder, fillRoundedRectCommand(diff_id, rect, radii, color));
}

Status fillRect(Builder& builder, std::uint64_t diff_id, Rect rect, Color color) {
  return append(builder, fillRectCommand(diff_id, rect, color));
}

CanvasCommand strokeRectCommand(std::uint64_t diff_id, Rect rect, CornerRadii radii, float width, Color color,
                                const WidgetRenderTheme& theme) {
  CanvasCommand command;
  command.kind = CanvasCommandKind::stroke_rect;
  command.diff_id = diff_id;
  command.rect = rect;
  command.radii = radii;
  command.stroke.paint.color = color;
  command.stroke.width = width;
  // Strokes pass through hairline snapping, controlled by the theme's snap flag and scale, so the
  // resulting rectangle can differ from the one given. Fills above are not snapped.
  return snapHairlineStrokeRect(command, theme.snap_frames != 0, theme.snap_scale);
}

Status strokeRect(Builder& builder, std::uint64_t diff_id, Rect rect, CornerRadii radii, float width, Color color,
                  const WidgetRenderTheme& theme) {
  return append(builder, strokeRectCommand(diff_id, rect, radii, width, color, theme));
}

Status drawLineText(Builder& builder, std::uint64_t diff_id, const LineText& line, const WidgetRenderTheme& theme) {
  CanvasCommand command;
  command.kind = CanvasCommandKind::draw_text;
  command.diff_id = diff_id;
  command.text.font_id = line.font_id;
  command.text.text = line.text;
  // The line height follows the font size, for example 17.5 for size 14. The origin is copied
  // through unchanged, so any centring or baseline offset must already be in it.
  command.text.options = TextLayoutOptions{
      .measure = theme.text_measurer,
      .max_width = line.max_width,
      .line_height = 1.25f * line.size,
      .wrap = line.wrap,
      .align = line.align,
      .overflow = line.overflow,
  };
  command.text.has_options = 1;
  command.text.size = line.size;
  command.text.x = line.origin.x;
  command.text.y = line.origin.y;
  command.text.color = line.color;
  return append(builder, command);
}

}  // namespace teskar::control_emit
