// List items, menu items and tooltips: an optional background, an optional
// leading icon and one line of text; menu items add a trailing check mark
// and tooltips a drop shadow.
#include <algorithm>

#include "teskar/widgets/control_emit_support.hpp"
#include "teskar/widgets/control_emitters.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/focus_ring.hpp"
#include "teskar/widgets/vector_icons.hpp"
#include "teskar/widgets/widget_tokens.hpp"

namespace teskar {
namespace {

using control_emit::firstSet;

// A command's id is widget id × 16 + part, so parts must stay below 16. An icon's strokes take
// parts after the icon's own, and the gap between 4 and 12 keeps the leading icon's strokes off
// the check mark's ids. Tooltips reuse 1 to 3 because a node is drawn by one emitter.
constexpr std::uint64_t kItemFillPart = 1;
constexpr std::uint64_t kListItemFocusPart = 2;
constexpr std::uint64_t kItemTextPart = 3;
constexpr std::uint64_t kItemIconPart = 4;
constexpr std::uint64_t kMenuCheckPart = 12;
constexpr std::uint64_t kTooltipShadowPart = 1;
constexpr std::uint64_t kTooltipFillPart = 2;
constexpr std::uint64_t kTooltipTextPart = 3;

// Sizes shared by list and menu items.
struct ItemMetrics {
  float text_size = 0;
  float padding = 0;
  float gap = 0;
  float icon_side = 0;
};

// Padding and gap follow both the size step and the density; the icon side depends on the text
// size alone, so text of 14 with 2 over it gives an icon of 16.
ItemMetrics itemMetrics(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float size = sizedTextSize(theme.body_text_size, node.size);
  const float density = widgetDensityFactor(theme);
  // The values fill ItemMetrics by position. All four are floats, so a swapped order would still
  // compile.
  return {size, applySizeStep(theme, node.size, theme.spacing_medium) * density,
          applySizeStep(theme, node.size, theme.spacing_small) * density, theme.icon_size_over_text + size};
}

Color itemTextColor(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& tokens) {
  // Disabled wins over the node's own text colour. The result also colours the icon and the check
  // mark.
  if (node.disabled != 0) return themeColor(theme, ThemeColor::muted_text);
  return firstSet(node.text_color, tokens.text, themeColor(theme, ThemeColor::text));
}

// The node's radius as is, else the block's or the fallback with the size
// step, never below 0.
float itemRadius(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& tokens,
                 float fallback) {
  if (node.corner_radius.set) return std::max(node.corner_radius.value, 0.0f);
  return std::max(applySizeStep(theme, node.size, tokens.radius.set ? tokens.radius.value : fallback), 0.0f);
}

// A background that shows: in its colour, or the node's fill when set.
Status emitItemBackground(Builder& builder, const WidgetNode& node, Color color, float radius) {
  // The state colour decides whether anything is drawn, before the node's fill is looked at. A
  // node with fill_color set but no visible state colour therefore gets no background.
  if (!control_emit::visible(color)) return {};
  return control_emit::fillRoundedRect(builder, widgetDiffId(node.widget_id, kItemFillPart), node.frame,
                                       control_emit::uniformRadii(radius), firstSet(node.fill_color, color));
}

// The leading icon, when the node names one; moves the text area right.
struct TextArea {
  // Edge and width are those before padding; emitItemText takes the padding off both sides.
  float x = 0;
  float width = 0;
};

// `area` is read and changed: the caller must pass the same one on to emitItemText, or the text
// would run under the icon. Without an icon it stays as it was.
Status emitItemIcon(Builder& builder, const WidgetNode& node, const ItemMetrics& m, Color color, TextArea& area) {
  if (node.icon.empty()) return {};
  const Rect& f = node.frame;
  const Rect rect{f.x + m.padding, f.y + (f.height - m.icon_side) / 2, m.icon_side, m.icon_side};
  TRY(emitVectorIcon(builder, node.widget_id, kItemIconPart, rect, color, vectorIconForName(node.icon)));
  area.x += m.icon_side + m.gap;
  // The floor of 1 keeps the width positive in a row narrower than its icon and gap.
  area.width = std::max(area.width - m.icon_side - m.gap, 1.0f);
  return {};
}

// Insets the area by the padding on both sides: an area of 200 with padding 12 leaves 176 for the
// text, and never less than 1.
Status emitItemText(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme, const ItemMetrics& m,
                    const TextArea& area, Color color) {
  const Rect& f = node.frame;
  const control_emit::LineText line{
      .font_id = theme.base_font_id,
      .text = node.text,
      .size = m.text_size,
      .origin = snapTextOrigin(theme, {area.x + m.padding, textBaselineInBox(m.text_size, f.y, f.height)}),
      .max_width = std::max(area.width - 2 * m.padding, 1.0f),
      .overflow = control_emit::nodeOverflow(node),
      .color = color,
  };
  return control_emit::drawLineText(builder, widgetDiffId(node.widget_id, kItemTextPart), line, theme);
}

}  // namespace

// Background, ring, icon and text are appended in paint order, so the text ends up on top. The
// first failed append ends the call and leaves the earlier commands in the builder.
Status emitListItemWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens tokens = listItemControlVisualTokens(WidgetKind::list_item, theme);
  const ItemMetrics m = itemMetrics(node, theme);
  const float radius = itemRadius(node, theme, tokens, theme.corner_radius_small);
  const ListItemState state{node.hovered != 0, node.pressed != 0, node.selected != 0};
  TRY(emitItemBackground(builder, node,
                         listItemFillColor(node.hover_fill_suppressed != 0, WidgetKind::list_item, theme, state),
                         radius));
  if (node.focused != 0) {
    // The ring follows the theme's radius, not the block's.
    const float ring = node.corner_radius.set ? node.corner_radius.value
                                              : applySizeStep(theme, node.size, theme.corner_radius_small);
    TRY(emitWidgetFocusRingForRect(builder, node, theme, kListItemFocusPart, node.frame,
                                   control_emit::uniformRadii(std::max(ring, 0.0f))));
  }
  const Color color = itemTextColor(node, theme, tokens);
  // The area starts as the whole frame; a list item reserves nothing at the right.
  TextArea area{node.frame.x, node.frame.width};
  TRY(emitItemIcon(builder, node, m, color, area));
  return emitItemText(builder, node, theme, m, area, color);
}

// Focus shows as a background here, the same one as hover, and no ring is drawn. Pressed comes
// before both.
Status emitMenuItemWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens tokens = listItemControlVisualTokens(WidgetKind::menu_item, theme);
  const ItemMetrics m = itemMetrics(node, theme);
  // This empty colour does not count as visible, so a menu item at rest gets no background.
  Color background{};
  if (node.pressed != 0) {
    background = firstSet(tokens.pressed_fill, tokens.active_fill, tokens.hover_fill, tokens.fill,
                          themeColor(theme, ThemeColor::pressed_background));
  } else if (node.focused != 0 || (node.hovered != 0 && node.hover_fill_suppressed == 0)) {
    background = firstSet(tokens.hover_fill, tokens.fill, themeColor(theme, ThemeColor::muted_background));
  }
  TRY(emitItemBackground(builder, node, background, itemRadius(node, theme, tokens, theme.menu_corner_radius)));
  const Rect& f = node.frame;
  const float check_side = m.icon_side;
  const Color color = itemTextColor(node, theme, tokens);
  // Room for the check mark is set aside even when the item is not selected, so toggling it does
  // not move or re-cut the text. At width 200, side 16 and gap 8, 176 remain.
  TextArea area{f.x, std::max(f.width - check_side - m.gap, 1.0f)};
  TRY(emitItemIcon(builder, node, m, color, area));
  TRY(emitItemText(builder, node, theme, m, area, color));
  if (node.selected == 0) return {};
  const VectorIcon* check = findVectorIcon("check");
  // A missing icon is no error: the item is complete without its check mark.
  if (check == nullptr) return {};
  // Right-aligned inside the padding: 200 − 12 − 16 puts the mark at x 172.
  const Rect rect{f.x + f.width - m.padding - check_side, f.y + (f.height - check_side) / 2, check_side, check_side};
  return emitVectorIcon(builder, node.widget_id, kMenuCheckPart, rect, color, *check);
}

// Draws shadow, fill and text in that order. The node overrides the colours through its accent
// fields, not through fill_color and text_color as items do.
Status emitTooltipWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens tokens = surfaceControlVisualTokens(WidgetKind::tooltip, theme);
  const CornerRadii radii =
      control_emit::uniformRadii(itemRadius(node, theme, tokens, theme.corner_radius_small));
  const std::uint64_t id = node.widget_id;
  const Rect& f = node.frame;
  const ShadowShape& shadow = theme.panel_shadow;
  // A shadow with no offset, blur or spread is left out entirely, so the fill can be the tooltip's
  // first command.
  if (shadow.offset_y != 0 || shadow.blur != 0 || shadow.spread != 0) {
    CanvasCommand command;
    command.kind = CanvasCommandKind::shadow;
    command.diff_id = widgetDiffId(id, kTooltipShadowPart);
    command.rect = f;
    command.radii = radii;
    command.offset = {0, shadow.offset_y};
    command.blur = shadow.blur;
    command.spread = shadow.spread;
    command.color = themeColor(theme, ThemeColor::shadow);
    TRY(append(builder, command));
  }
  const Color primary = themeColor(theme, ThemeColor::primary);
  Color fill = firstSet(tokens.fill, primary);
  // Pressed and selected look alike and come before hover. Each chain falls back to the resting
  // fill and then to the primary colour, so a block that sets only `fill` looks the same in all
  // states.
  if (node.pressed != 0 || node.selected != 0) {
    fill = firstSet(tokens.active_fill, tokens.hover_fill, tokens.fill, primary);
  } else if (node.hovered != 0 && node.hover_fill_suppressed == 0) {
    fill = firstSet(tokens.hover_fill, tokens.fill, primary);
  }
  TRY(control_emit::fillRoundedRect(builder, widgetDiffId(id, kTooltipFillPart), f, radii,
                                    firstSet(node.accent_fill_color, fill)));
  // The shadow and fill are already appended, so an empty tooltip still shows its box.
  if (node.text.empty()) return {};
  const float size = labelTextSize(theme, node.size);
  // The inset is the small spacing, where items use the medium one: with 8 a width of 120 leaves
  // 104 for text.
  const float inset = applySizeStep(theme, node.size, theme.spacing_small) * widgetDensityFactor(theme);
  Color color = firstSet(node.accent_text_color, tokens.text, themeColor(theme, ThemeColor::primary_text));
  // Set last so that disabled also beats the accent text colour.
  if (node.disabled != 0) color = themeColor(theme, ThemeColor::muted_text);
  const control_emit::LineText line{
      .font_id = theme.base_font_id,
      .text = node.text,
      .size = size,
      .origin = snapTextOrigin(theme, {f.x + inset, textBaselineInBox(size, f.y, f.height)}),
      .max_width = std::max(f.width - 2 * inset, 1.0f),
      .overflow = control_emit::nodeOverflow(node),
      .color = color,
  };
  return control_emit::drawLineText(builder, widgetDiffId(id, kTooltipTextPart), line, theme);
}

}  // namespace teskar
