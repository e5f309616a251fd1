#pragma once

// Token blocks and colour rules of canvas widgets: merging two blocks, the
// block each family reads, the button and list-item fills, button text
// colours and border widths, and the pixel alignment of thin strokes. With
// every block unset (the default theme) each rule falls back to the theme.
#include "teskar/canvas/model/canvas_command.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// Each value from `primary` when set there, else from `fallback`; the text
// colour of an active grouped button (slot 7) is always unset.
ControlVisualTokens controlVisualTokensWithFallback(const ControlVisualTokens& primary,
                                                   const ControlVisualTokens& fallback);

// avatar, badge, separator, skeleton and spinner; unset for other kinds.
ControlVisualTokens componentControlVisualTokens(WidgetKind kind, const WidgetRenderTheme& theme);
// The in-page and modal surfaces, menus and tooltips; unset for other kinds.
ControlVisualTokens surfaceControlVisualTokens(WidgetKind kind, const WidgetRenderTheme& theme);
// segmented_item, checkbox, radio, toggle, slider, progress; unset otherwise.
ControlVisualTokens selectionControlVisualTokens(WidgetKind kind, const WidgetRenderTheme& theme);
// menu_item, list_item, data_cell; unset otherwise.
ControlVisualTokens listItemControlVisualTokens(WidgetKind kind, const WidgetRenderTheme& theme);

// The field family: text_field 1 over 16, search_field 17, search_input 18
// over 17, text_area and input_group 19, select 14 over 3, any other kind
// block 16.
ControlVisualTokens fieldControlVisualTokens(WidgetKind kind, const WidgetRenderTheme& theme);

// True when the theme keeps group corners and the node sits in a group: the
// button then reads the button-group block.
bool isKeptGroupButton(const WidgetNode& node, const WidgetRenderTheme& theme);
// A spare variant (6, 7) acts as variant 0.
std::uint8_t buttonVariant(const WidgetNode& node);

ControlVisualTokens buttonControlVisualTokens(const WidgetNode& node, const WidgetRenderTheme& theme);
Color buttonFillColor(const WidgetNode& node, const WidgetRenderTheme& theme);
Color buttonTextColorForWidget(const WidgetNode& node, const WidgetRenderTheme& theme);
float buttonStrokeWidth(const WidgetNode& node, const WidgetRenderTheme& theme);

struct ListItemState {
  bool hovered = false;
  bool pressed = false;
  bool selected = false;
};

Color listItemFillColor(bool hover_suppressed, WidgetKind kind, const WidgetRenderTheme& theme,
                        ListItemState state);

// Moves a stroke_rect of one or two device pixels onto the pixel grid so it
// covers whole pixels; any other command comes back unchanged.
CanvasCommand snapHairlineStrokeRect(const CanvasCommand& command, bool snap_on, float scale);

}  // namespace teskar
