#pragma once

// TeskarWidgetAccessibilityElement: the accessibility element a GPU surface
// view publishes for one widget of its canvas. It carries what the
// runtime's node gave it and reports what an accessibility client does to
// it (press, increment, decrement, cancel, focus, edit, select) as widget
// accessibility actions through its view.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/stand_in/accessibility.hpp"

namespace teskar {

class TeskarMetalSurfaceView;

// Widget accessibility actions: the bit index in a node's action bits and
// the action number of a kind-14 record.
enum class WidgetActionNumber : std::int32_t {
  focus = 0,
  press = 1,
  toggle = 2,
  increment = 3,
  decrement = 4,
  set_text = 5,
  set_selection = 6,
  select = 7,
  drag = 8,
  drop_files = 9,
  dismiss = 10,
};

constexpr std::uint32_t widgetActionBit(WidgetActionNumber action) {
  return std::uint32_t{1} << static_cast<std::int32_t>(action);
}

// Press is offered when any of toggle, press or select is supported.
inline constexpr std::uint32_t kWidgetPressActionsMask = widgetActionBit(WidgetActionNumber::press) |
                                                         widgetActionBit(WidgetActionNumber::toggle) |
                                                         widgetActionBit(WidgetActionNumber::select);

class TeskarWidgetAccessibilityElement : public stand_in::AccessibilityElement {
 public:
  TeskarWidgetAccessibilityElement(std::weak_ptr<TeskarMetalSurfaceView> view, std::uint64_t widget_id,
                                   std::uint32_t action_flags);

  std::vector<std::string_view> accessibilityActionNames() const override;
  bool isAccessibilitySelectorAllowed(stand_in::AccessibilitySelector selector) const override;
  bool accessibilityPerformPress() override;
  bool accessibilityPerformIncrement() override;
  bool accessibilityPerformDecrement() override;
  bool accessibilityPerformCancel() override;
  void setAccessibilityFocused(bool focused) override;
  bool accessibilityIsAttributeSettable(std::string_view attribute) const override;
  void accessibilitySetValue(const stand_in::AccessibilityObject& value, std::string_view attribute) override;
  // set_text with the value's text; answers whether it was emitted.
  bool emitSetTextAccessibilityValue(const stand_in::AccessibilityObject& value);
  // set_selection with the value's range (or a list's first range), sent
  // as byte offsets into the value text; answers whether it was emitted.
  bool emitSetSelectionAccessibilityValue(const stand_in::AccessibilityObject& value);

  // The focus as the view publishes it: stored, never reported back.
  void setPublishedFocus(bool focused) { AccessibilityElement::setAccessibilityFocused(focused); }

  std::shared_ptr<TeskarMetalSurfaceView> surfaceView() const { return surface_view_.lock(); }
  std::uint64_t widgetId() const { return widget_id_; }
  std::uint32_t actionFlags() const { return action_flags_; }
  // The node's value text (UTF-8): selection offsets convert through it.
  const std::string& valueText() const { return value_text_; }
  void setValueText(std::string text) { value_text_ = std::move(text); }

 private:
  bool supports(WidgetActionNumber action) const { return (action_flags_ & widgetActionBit(action)) != 0; }
  bool emitAction(WidgetActionNumber action);

  std::weak_ptr<TeskarMetalSurfaceView> surface_view_;
  std::uint64_t widget_id_ = 0;
  std::uint32_t action_flags_ = 0;
  std::string value_text_;
};

}  // namespace teskar
