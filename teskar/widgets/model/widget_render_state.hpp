#pragma once

// The interaction state a canvas view's drawing depends on: focus, hover,
// press, the pointer and the expanded disclosures. The view builds it for each
// display-list rebuild and for each repaint decision; drawing only reads it.
#include <cstdint>
#include <type_traits>

#include "teskar/base/bounded_list.hpp"

namespace teskar {

struct OptionalWidgetId {
  std::uint64_t id = 0;
  bool present = false;

  bool operator==(const OptionalWidgetId&) const = default;
};

inline constexpr std::size_t kRenderStateExpandedCapacity = 8;

struct CanvasWidgetRenderState {
  OptionalWidgetId focused;        // only while the view holds keyboard focus
  OptionalWidgetId focus_visible;  // only when it is also the focused widget
  OptionalWidgetId hovered;
  OptionalWidgetId pressed;  // resolved to its nearest pressable node
  // The view's last pointer position while `hovered` is present; all 0
  // otherwise.
  float pointer_x = 0;
  float pointer_y = 0;
  bool pointer_position_present = false;
  // Disclosures (accordions) opened by interaction rather than by their own
  // flag; empty when the tree's list is not valid.
  BoundedList<std::uint64_t, kRenderStateExpandedCapacity> expanded_disclosure_ids;

  bool isExpanded(std::uint64_t widget_id) const {
    if (widget_id == 0) return false;
    for (std::uint64_t id : expanded_disclosure_ids) {
      if (id == widget_id) return true;
    }
    return false;
  }
};
static_assert(std::is_trivially_copyable_v<CanvasWidgetRenderState>);

// The hovered chart and the pointer's x over it, as repaint bounds of a chart's
// hover detail read them: the hovered id and the pointer of a render state.
struct CanvasChartHoverState {
  OptionalWidgetId chart;
  float pointer_x = 0;
  bool pointer_x_present = false;
};

constexpr CanvasChartHoverState chartHoverStateOf(const CanvasWidgetRenderState& state) {
  return {state.hovered, state.pointer_x, state.pointer_position_present};
}

}  // namespace teskar
