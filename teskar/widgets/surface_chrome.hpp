#pragma once

// The frames container widgets draw before their children: menus and popup
// menus, popovers, panels and resizable panels, dialogs, drawers and sheets
// with their modal scrim, cards, alerts, message bubbles with their
// reactions, accordions, tabs lists and data rows. Each emitter takes the
// render copy of one node and appends its commands with fixed diff parts.
#include <optional>

#include "teskar/base/result.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"

namespace teskar {

struct Builder;

// The union of the root frames of the tree being drawn on this thread, set
// by the rebuild before it draws; modal scrims dim it instead of their own
// frame when it is set.
std::optional<Rect>& scrimViewport();

Status emitMenuSurfaceWidgetChrome(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitPopoverWidgetChrome(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
// panel and resizable_panel (with its grip).
Status emitPanelWidgetChrome(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

// The scrim behind a modal dialog, drawer or sheet; nothing for other kinds
// or without the modal flag.
Status emitModalSurfaceScrim(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitModalSurfaceWidgetChrome(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                                    const ControlVisualTokens& tokens, float base_radius);
Status emitDialogSurfaceWidgetChrome(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitDrawerSurfaceWidgetChrome(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitSheetSurfaceWidgetChrome(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

Status emitCardWidgetChrome(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitAlertWidgetChrome(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

Status emitBubbleWidgetChrome(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
// The theme a bubble's children draw with: its text and muted text colours
// follow the bubble's variant.
WidgetRenderTheme bubbleContentTokens(const WidgetNode& node, const WidgetRenderTheme& theme);
// The reactions pill hanging over the bubble's bottom edge.
Status emitBubbleWidgetReactions(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

Status emitAccordionWidgetChrome(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitTabsListWidgetChrome(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);
Status emitDataRowWidgetWash(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

}  // namespace teskar
