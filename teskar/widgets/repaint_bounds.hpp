#pragma once

// The rectangles a change of a widget's render state repaints: its focus
// ring, its hover or press look, its frame stroke, the focus-within ring of
// input groups and a chart's hover detail, each clipped by the node's
// clipping ancestors where that matters. None means nothing to repaint.
#include <cstdint>
#include <optional>

#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_render_state.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// The box of a checkbox or radio, the track of a toggle, the knob of a
// slider, the frame of any other node.
Rect widgetPartRect(const WidgetNode& node, const WidgetRenderTheme& theme);

std::optional<Rect> widgetFocusPaintBounds(const WidgetNode& node, const WidgetRenderTheme& theme);
Rect widgetInteractiveStatePaintBounds(const WidgetNode& node, const WidgetRenderTheme& theme);
// The border width the node's emitter draws (0 for kinds without a frame
// stroke); the focus-ring width while a control shows its ring.
float widgetFrameStrokeWidth(const WidgetNode& node, const WidgetRenderTheme& theme);
std::optional<Rect> widgetFrameStrokeBounds(const WidgetNode& node, const WidgetRenderTheme& theme);
// What a node draws itself, in its own coordinates (before its transform):
// its frame, and its texts where they reach past it. `copy` is the node as
// its emitter reads it (widgetRenderCopy).
Rect widgetDrawnExtent(const WidgetNode& copy, const WidgetRenderTheme& theme);
// Where `rect`, given in node `index`'s own coordinates, is drawn on the
// view: taken through the node's and every ancestor's transform, and
// clipped by each clipping ancestor (up to the first floating one) as that
// ancestor's frame is drawn, through its own transforms; none when the node
// or an ancestor is hidden or nothing is left.
std::optional<Rect> widgetClippedDirtyBounds(WidgetLayoutTree tree, std::size_t index, Rect rect);
std::optional<Rect> inputGroupFocusWithinBounds(WidgetLayoutTree tree, std::uint64_t widget_id, bool active,
                                                const WidgetRenderTheme& theme);
std::optional<Rect> chartHoverDetailDirtyBounds(WidgetLayoutTree tree, const CanvasChartHoverState& hover,
                                                const WidgetRenderTheme& theme);

}  // namespace teskar
