/*
 * Works out which rectangle has to be redrawn when a widget's focus, hover, press or chart detail
 * changes. A function starts from the part of the node that carries the look, as widgetPartRect
 * gives it, and grows it by the ring or stroke painted around it. A rectangle in node coordinates
 * reaches the view through widgetClippedDirtyBounds, as the input group rings do here. Nodes,
 * trees and themes are read and never changed. The stroke widths have to agree with what the
 * emitters draw, or the repainted area and the painted border drift apart.
 */
#include "teskar/widgets/repaint_bounds.hpp"

#include <algorithm>

#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/widgets/chart_emitters.hpp"
#include "teskar/widgets/control_geometry.hpp"
#include "teskar/widgets/drawn_place.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_drawing.hpp"
#include "teskar/widgets/widget_targets.hpp"
#include "teskar/widgets/widget_tokens.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

// A negative override or token passes through here unchanged; widgetFrameStrokeWidth clamps the
// final value.
float overrideOr(const WidgetNode& node, const OptionalValue<float>& token, float fallback) {
  if (node.stroke_width.set) return node.stroke_width.value;
  return token.set ? token.value : fallback;
}

// The stroke of a control that draws a focus ring in place of its border.
float controlStroke(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& tokens,
                    float fallback) {
  // Focus is tested first, so the ring width replaces even a stroke width set on the node itself.
  if (node.focused != 0) return theme.focus_ring_width;
  return overrideOr(node, tokens.stroke, fallback);
}

}  // namespace

Rect widgetPartRect(const WidgetNode& node, const WidgetRenderTheme& theme) {
  switch (node.kind) {
    case checkbox:
    case radio: return checkboxWidgetBoxRect(node, theme);
    case toggle: return toggleWidgetTrackRect(node, theme);
    case slider: return sliderWidgetKnobRect(node, theme);
    default: return node.frame;
  }
}

std::optional<Rect> widgetFocusPaintBounds(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float w = theme.focus_ring_width;
  // Written as !(w > 0) so that a NaN width also gives none.
  if (node.focused == 0 || !isFocusRingKind(node.kind) || !(w > 0)) return std::nullopt;
  const Rect part = standardizedRect(widgetPartRect(node, theme));
  // The ring's stroke is centred on a rectangle that lies the offset outside the part, so half its
  // width falls further out. A negative offset counts as 0.
  return outset(part, std::max(theme.focus_ring_offset, 0.0f) + std::max(w, 0.0f) / 2);
}

Rect widgetInteractiveStatePaintBounds(const WidgetNode& node, const WidgetRenderTheme& theme) {
  // No outset is added: a slider, for instance, repaints its knob and not its whole frame.
  return widgetPartRect(node, theme);
}

float widgetFrameStrokeWidth(const WidgetNode& node, const WidgetRenderTheme& theme) {
  float v = 0;
  switch (node.kind) {
    case accordion: case message_bubble: case resizable_panel: case alert: case card: case dialog:
    case drawer: case sheet: case panel: case popover: case menu: case popup_menu:
      // Node override, then token, then theme: the same order as borderWidth in
      // surface_chrome.cpp, so the two have to change together. Focus plays no part for these
      // kinds.
      v = overrideOr(node, surfaceControlVisualTokens(node.kind, theme).stroke, theme.stroke_thickness);
      break;
    case avatar:
    case badge: v = overrideOr(node, componentControlVisualTokens(node.kind, theme).stroke, theme.stroke_thickness); break;
    case button:
    case toggle_button:
    case icon_button:
    case selectable_button: v = node.focused != 0 ? theme.focus_ring_width : buttonStrokeWidth(node, theme); break;
    case select: case text_field: case input_field: case search_field: case search_input: case text_area:
    case input_group:
      v = controlStroke(node, theme, fieldControlVisualTokens(node.kind, theme), theme.control_stroke_width);
      break;
    case menu_item:
    // Rows have no resting border, so a stroke appears with focus and goes with it.
    case list_item: v = node.focused != 0 ? theme.focus_ring_width : 0; break;
    case data_cell:
      v = controlStroke(node, theme, listItemControlVisualTokens(data_cell, theme), theme.stroke_thickness);
      break;
    case segmented_item: case checkbox: case radio: case toggle: case slider:
      v = controlStroke(node, theme, selectionControlVisualTokens(node.kind, theme), theme.control_stroke_width);
      break;
    default: break;
  }
  return std::max(v, 0.0f);
}

std::optional<Rect> widgetFrameStrokeBounds(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float w = widgetFrameStrokeWidth(node, theme);
  if (!(w > 0)) return std::nullopt;
  // Half of the stroke lies outside the part. A width of 1 around (10, 10) 100 × 32 gives (9.5,
  // 9.5) 101 × 33.
  return outset(standardizedRect(widgetPartRect(node, theme)), w / 2);
}

Rect widgetDrawnExtent(const WidgetNode& copy, const WidgetRenderTheme& theme) {
  const Rect frame = standardizedRect(copy.frame);
  const std::optional<Rect> texts = widgetOwnTextBounds(copy, theme);
  // The dereference relies on the union being present whenever one operand, here the frame, is.
  return texts ? *commands::unionOptionalBounds(frame, *texts) : frame;
}

std::optional<Rect> widgetClippedDirtyBounds(WidgetLayoutTree tree, std::size_t index, Rect rect) {
  if (index >= tree.size() || widgetLayoutNodeHiddenOrInHidden(tree, index)) return std::nullopt;
  const std::optional<WidgetDrawnPath> path = widgetDrawnPath(tree, index);
  if (!path) return std::nullopt;
  Rect out = transformedBox(widgetDrawnTransform(tree, index), rect);
  // Entry 0 of the path is the node itself, whose own clipping does not apply to what it draws, so
  // the walk starts at its parent.
  for (std::size_t k = 1; k < path->count; ++k) {
    const std::size_t p = path->nodes[k];
    if (!widgetClipsChildren(tree[p].node)) continue;
    // Both boxes are in view coordinates before they are intersected; cutting against the
    // untransformed frame would be wrong once an ancestor is moved or turned.
    out = intersectRects(out, transformedBox(widgetDrawnTransform(tree, p), tree[p].frame));
    // Emptiness is tested after a clip. With no clipping ancestor, an empty rect is returned as it
    // is and not as none.
    if (isEmptyRect(out)) return std::nullopt;
  }
  return out;
}

std::optional<Rect> inputGroupFocusWithinBounds(WidgetLayoutTree tree, std::uint64_t widget_id, bool active,
                                                const WidgetRenderTheme& theme) {
  if (!active || widget_id == 0) return std::nullopt;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < tree.size() && !found; ++i) {
    if (tree[i].node.widget_id == widget_id) found = i;
  }
  if (!found) return std::nullopt;
  std::optional<Rect> total;
  // The climb begins at the parent, so an input group that is itself the focused widget does not
  // count as its own surrounding group.
  for (std::optional<std::size_t> a = widgetParentIndex(tree, *found); a; a = widgetParentIndex(tree, *a)) {
    if (tree[*a].node.kind != input_group) continue;
    WidgetNode group = tree[*a].node;
    // The layout result is stored beside the node, while the ring is computed from node.frame, so
    // the copy needs both brought together. Marking it focused gets it past the focus test in
    // widgetFocusPaintBounds.
    group.frame = tree[*a].frame;
    group.focused = 1;
    const std::optional<Rect> ring = widgetFocusPaintBounds(group, theme);
    if (!ring) continue;
    // Each ring is clipped by its own group's ancestors before the union; clipping the total once
    // would apply the wrong clips.
    total = commands::unionOptionalBounds(total, widgetClippedDirtyBounds(tree, *a, *ring));
  }
  return total;
}

std::optional<Rect> chartHoverDetailDirtyBounds(WidgetLayoutTree tree, const CanvasChartHoverState& hover,
                                                const WidgetRenderTheme& theme) {
  if (!hover.chart.present || !hover.pointer_x_present) return std::nullopt;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < tree.size() && !found; ++i) {
    if (tree[i].node.widget_id == hover.chart.id) found = i;
  }
  if (!found) return std::nullopt;
  const WidgetLayoutNode& laid_out = tree[*found];
  if (laid_out.node.kind != chart || laid_out.node.chart_hover_detail == 0) return std::nullopt;
  if (widgetLayoutNodeHiddenOrInHidden(tree, *found)) return std::nullopt;
  const Rect frame = standardizedRect(laid_out.frame);
  // The root bounds are what the detail box is placed within; the chart's own frame stands in when
  // the tree has none.
  const Rect bounds = widgetLayoutRootBounds(tree).value_or(frame);
  WidgetNode copy = laid_out.node;
  copy.frame = laid_out.frame;
  const ChartHoverDetail detail = chartWidgetHoverDetail(copy, theme, bounds, hover.pointer_x);
  if (!detail.present) return std::nullopt;
  const Rect box{detail.box_x, detail.box_y, detail.box_width, detail.box_height};
  const bool box_empty = !(box.width > 0) || !(box.height > 0);
  // Empty operands are sorted out before the union. If both are empty, the result is a present but
  // empty Rect, unlike the none returned when there is no detail.
  if (!(frame.width > 0) || !(frame.height > 0)) return box_empty ? Rect{} : box;
  if (box_empty) return frame;
  return commands::unionOptionalBounds(frame, box);
}

}  // namespace teskar
