#pragma once

// The semantic actions a driver or an assistive technology performs on a
// canvas widget, in the order of the automation action words.
#include <cstdint>
#include <optional>

namespace teskar {

enum class WidgetAction : std::uint8_t {
  focus = 0,
  press = 1,
  toggle = 2,
  increment = 3,
  decrement = 4,
  set_text = 5,
  set_selection = 6,
  set_composition = 7,
  commit_composition = 8,
  cancel_composition = 9,
  select = 10,
  drag = 11,
  drop_files = 12,
  dismiss = 13,
};

// The host numbers its accessibility actions by the position of the action
// flag: 0 focus ... 6 set_selection, 7 select, 8 drag, 9 drop_files,
// 10 dismiss. The composition actions have no number; none above 10.
constexpr std::optional<WidgetAction> widgetActionFromAccessibilityNumber(std::uint32_t number) {
  if (number <= 6) return static_cast<WidgetAction>(number);
  if (number <= 10) return static_cast<WidgetAction>(number + 3);
  return std::nullopt;
}

}  // namespace teskar
