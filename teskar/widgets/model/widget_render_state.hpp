#pragma once

// The interaction state a widget's look depends on, as drawing reads it.
#include <cstdint>
#include <type_traits>

#include "teskar/base/bounded_list.hpp"

namespace teskar {

struct OptionalWidgetId {
  std::uint64_t id = 0;
  bool present = false;

  bool operator==(const OptionalWidgetId&) const = default;
};

struct CanvasWidgetRenderState {
  OptionalWidgetId focused;        // only while the view holds keyboard focus
  OptionalWidgetId focus_visible;  // only when it is also the focused widget
  OptionalWidgetId hovered;
  OptionalWidgetId pressed;  // resolved to its nearest interaction target
  OptionalWidgetId pointer;
  float pointer_x = 0;
  float pointer_y = 0;
  bool pointer_position_present = false;
  BoundedList<std::uint64_t, 8> expanded_disclosure_ids;
  OptionalWidgetId chart_hover;
  float chart_hover_x = 0;
  bool chart_hover_x_present = false;
};
static_assert(std::is_trivially_copyable_v<CanvasWidgetRenderState>);

}  // namespace teskar
