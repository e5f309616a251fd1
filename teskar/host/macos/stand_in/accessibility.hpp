/*
 * Models the data an assistive client reads from an element and the calls it makes on it. A
 * client's setter call arrives as a tagged object plus an attribute name; the base element acts on
 * it only for focus, and subclasses override the virtual methods to offer more. All other
 * properties are plain storage: a setter neither checks its value, updates a related property nor
 * posts a notification. Code that changes an element must therefore keep related properties in
 * step and post to the notification log itself.
 */
#pragma once

// Stand-in accessibility: elements with the properties assistive clients
// read (role, identifier, label, value, ranges, state, frame), the base
// behaviour subclasses fall back on, the role, action and attribute names,
// and a log of posted notifications.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar::stand_in {

class View;

// A range of UTF-16 units; location kNotFound marks an absent range.
inline constexpr std::int64_t kNotFound = INT64_MAX;
// A default range is {0, 0}, which is an empty range at the start and not an absent one; absence
// has to be stated with kNotFound as the location.
struct Range {
  std::int64_t location = 0;
  std::int64_t length = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// Roles.
inline constexpr std::string_view kAccessibilityGroupRole = "AXGroup";
inline constexpr std::string_view kAccessibilityStaticTextRole = "AXStaticText";
inline constexpr std::string_view kAccessibilityImageRole = "AXImage";
inline constexpr std::string_view kAccessibilityButtonRole = "AXButton";
inline constexpr std::string_view kAccessibilityTextFieldRole = "AXTextField";
inline constexpr std::string_view kAccessibilityMenuRole = "AXMenu";
inline constexpr std::string_view kAccessibilityMenuItemRole = "AXMenuItem";
inline constexpr std::string_view kAccessibilityListRole = "AXList";
inline constexpr std::string_view kAccessibilityRowRole = "AXRow";
inline constexpr std::string_view kAccessibilityTableRole = "AXTable";
inline constexpr std::string_view kAccessibilityCellRole = "AXCell";
inline constexpr std::string_view kAccessibilityCheckBoxRole = "AXCheckBox";
inline constexpr std::string_view kAccessibilitySliderRole = "AXSlider";
inline constexpr std::string_view kAccessibilityProgressIndicatorRole = "AXProgressIndicator";
inline constexpr std::string_view kAccessibilityRadioButtonRole = "AXRadioButton";

// Actions.
inline constexpr std::string_view kAccessibilityPressAction = "AXPress";
inline constexpr std::string_view kAccessibilityIncrementAction = "AXIncrement";
inline constexpr std::string_view kAccessibilityDecrementAction = "AXDecrement";
inline constexpr std::string_view kAccessibilityCancelAction = "AXCancel";

// Attributes.
inline constexpr std::string_view kAccessibilityValueAttribute = "AXValue";
inline constexpr std::string_view kAccessibilitySelectedTextRangeAttribute = "AXSelectedTextRange";
inline constexpr std::string_view kAccessibilitySelectedTextRangesAttribute = "AXSelectedTextRanges";
inline constexpr std::string_view kAccessibilityFocusedAttribute = "AXFocused";

// Notifications.
inline constexpr std::string_view kAccessibilityLayoutChangedNotification = "AXLayoutChanged";

// Selectors an accessibility client asks about before performing them.
enum class AccessibilitySelector { perform_press, perform_increment, perform_decrement, perform_cancel, other };

// An object a client hands to a setter: nothing, a string, a number, a
// range, or a list of such objects.
struct AccessibilityObject {
  // The kind tells which one of the fields below counts. The factories leave the others at their
  // defaults, so read a field only after checking the kind.
  enum class Kind { none, string, number, range, list } kind = Kind::none;
  std::string text;
  double number = 0;
  Range range;
  std::vector<AccessibilityObject> list;

  static AccessibilityObject ofString(std::string text);
  static AccessibilityObject ofNumber(double number);
  static AccessibilityObject ofRange(Range range);
  static AccessibilityObject ofList(std::vector<AccessibilityObject> list);
  // The object's description: a string itself, a number in its shortest
  // form, a range "{location, length}", a list "(a, b)", nothing "".
  std::string description() const;
};

// An element's value: none, a string or a number.
struct AccessibilityValue {
  // Equality compares every field, including the one the kind does not use. A number value with
  // leftover text differs from the same number without it, so clear the unused field when changing
  // kind.
  enum class Kind { none, string, number } kind = Kind::none;
  std::string text{};
  double number = 0;
  friend bool operator==(const AccessibilityValue&, const AccessibilityValue&) = default;
};

// Shared ownership is needed for shared_from_this to work: on an element not held by a shared_ptr
// it throws, and weak_from_this gives an empty pointer.
class AccessibilityElement : public std::enable_shared_from_this<AccessibilityElement> {
 public:
  AccessibilityElement() = default;
  virtual ~AccessibilityElement() = default;
  // Copying is ruled out, so an element keeps one identity; this also matters to the notification
  // log, which tells objects apart by address.
  AccessibilityElement(const AccessibilityElement&) = delete;
  AccessibilityElement& operator=(const AccessibilityElement&) = delete;

  // --- What subclasses may override (the base class's behaviour here)
  // No actions.
  virtual std::vector<std::string_view> accessibilityActionNames() const { return {}; }
  // Every selector is allowed.
  virtual bool isAccessibilitySelectorAllowed(AccessibilitySelector) const { return true; }
  // The four perform methods answer false here because the base class does nothing. The base also
  // allows every selector, so an allowed selector does not mean that performing it will have an
  // effect.
  virtual bool accessibilityPerformPress() { return false; }
  virtual bool accessibilityPerformIncrement() { return false; }
  virtual bool accessibilityPerformDecrement() { return false; }
  virtual bool accessibilityPerformCancel() { return false; }
  // Stores the focus.
  virtual void setAccessibilityFocused(bool focused) { focused_ = focused; }
  // Only the focus is settable.
  virtual bool accessibilityIsAttributeSettable(std::string_view attribute) const {
    // This agrees with accessibilitySetValue, which acts on the same single attribute. A subclass
    // that makes another attribute settable has to override both, or clients are told one thing
    // and get another.
    return attribute == kAccessibilityFocusedAttribute;
  }
  // Sets the focus from a number; other attributes are ignored.
  virtual void accessibilitySetValue(const AccessibilityObject& value, std::string_view attribute);

  // --- Properties
  const View* accessibilityParent() const { return parent_; }
  // The parent is a plain pointer that is not owned. Whoever sets it must see that the view
  // outlives its use here, or reset it to null.
  void setAccessibilityParent(const View* parent) { parent_ = parent; }
  const std::string& accessibilityRole() const { return role_; }
  // The role is copied into the element, so the caller's characters need not outlive the call. The
  // getter returns a reference to that copy, whose content changes with the next set.
  void setAccessibilityRole(std::string_view role) { role_ = std::string(role); }
  const std::string& accessibilityIdentifier() const { return identifier_; }
  void setAccessibilityIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  const std::string& accessibilityLabel() const { return label_; }
  void setAccessibilityLabel(std::string label) { label_ = std::move(label); }
  const AccessibilityValue& accessibilityValue() const { return value_; }
  void setAccessibilityValue(AccessibilityValue value) { value_ = std::move(value); }
  const std::string& accessibilityPlaceholderValue() const { return placeholder_; }
  void setAccessibilityPlaceholderValue(std::string text) { placeholder_ = std::move(text); }
  const std::string& accessibilityValueDescription() const { return value_description_; }
  void setAccessibilityValueDescription(std::string text) { value_description_ = std::move(text); }
  std::int64_t accessibilityRowCount() const { return row_count_; }
  // Row and column counts are independent of the index ranges below; a range reaching past the
  // count is stored as it is.
  void setAccessibilityRowCount(std::int64_t count) { row_count_ = count; }
  std::int64_t accessibilityColumnCount() const { return column_count_; }
  void setAccessibilityColumnCount(std::int64_t count) { column_count_ = count; }
  Range accessibilityRowIndexRange() const { return row_index_range_; }
  // Starts out absent, with kNotFound as location, so an element that is not in a table does not
  // appear to sit in row 0.
  void setAccessibilityRowIndexRange(Range range) { row_index_range_ = range; }
  Range accessibilityColumnIndexRange() const { return column_index_range_; }
  void setAccessibilityColumnIndexRange(Range range) { column_index_range_ = range; }
  std::int64_t accessibilityIndex() const { return index_; }
  // The default of 0 cannot be told apart from an index explicitly set to 0.
  void setAccessibilityIndex(std::int64_t index) { index_ = index; }
  const AccessibilityValue& accessibilityMinValue() const { return min_value_; }
  // The minimum and maximum are stored without being compared with each other or with the current
  // value, which is not clamped to them.
  void setAccessibilityMinValue(AccessibilityValue value) { min_value_ = std::move(value); }
  const AccessibilityValue& accessibilityMaxValue() const { return max_value_; }
  void setAccessibilityMaxValue(AccessibilityValue value) { max_value_ = std::move(value); }
  std::int64_t accessibilityNumberOfCharacters() const { return number_of_characters_; }
  void setAccessibilityNumberOfCharacters(std::int64_t count) { number_of_characters_ = count; }
  Range accessibilityVisibleCharacterRange() const { return visible_character_range_; }
  void setAccessibilityVisibleCharacterRange(Range range) { visible_character_range_ = range; }
  Range accessibilitySelectedTextRange() const { return selected_text_range_; }
  // The single selected range, the list of ranges and the selected text are three separate stores.
  // A change of selection has to set each of them, or a client reads a mix of old and new.
  void setAccessibilitySelectedTextRange(Range range) { selected_text_range_ = range; }
  const std::vector<Range>& accessibilitySelectedTextRanges() const { return selected_text_ranges_; }
  void setAccessibilitySelectedTextRanges(std::vector<Range> ranges) { selected_text_ranges_ = std::move(ranges); }
  const std::string& accessibilitySelectedText() const { return selected_text_; }
  void setAccessibilitySelectedText(std::string text) { selected_text_ = std::move(text); }
  std::int64_t accessibilityInsertionPointLineNumber() const { return insertion_point_line_; }
  void setAccessibilityInsertionPointLineNumber(std::int64_t line) { insertion_point_line_ = line; }
  bool isAccessibilityEnabled() const { return enabled_; }
  // Elements start disabled, so a usable control must be enabled explicitly.
  void setAccessibilityEnabled(bool on) { enabled_ = on; }
  // Reads what the base setAccessibilityFocused stored. An override that does not call the base
  // leaves this answer unchanged.
  bool isAccessibilityFocused() const { return focused_; }
  bool isAccessibilitySelected() const { return selected_; }
  void setAccessibilitySelected(bool on) { selected_ = on; }
  bool isAccessibilityExpanded() const { return expanded_; }
  void setAccessibilityExpanded(bool on) { expanded_ = on; }
  bool isAccessibilityRequired() const { return required_; }
  void setAccessibilityRequired(bool on) { required_ = on; }
  // In the parent's coordinates (bottom-left origin).
  Rect accessibilityFrameInParentSpace() const { return frame_; }
  // With a bottom-left origin, a frame measured from the top has to be flipped first: in a parent
  // 100 high, an item 10 from the top and 20 high gets y = 100 - 10 - 20 = 70.
  void setAccessibilityFrameInParentSpace(Rect frame) { frame_ = frame; }

 private:
  const View* parent_ = nullptr;
  std::string role_;
  std::string identifier_;
  std::string label_;
  AccessibilityValue value_;
  std::string placeholder_;
  std::string value_description_;
  std::int64_t row_count_ = 0;
  std::int64_t column_count_ = 0;
  Range row_index_range_{kNotFound, 0};
  Range column_index_range_{kNotFound, 0};
  std::int64_t index_ = 0;
  AccessibilityValue min_value_;
  AccessibilityValue max_value_;
  std::int64_t number_of_characters_ = 0;
  Range visible_character_range_;
  // Unlike the row and column ranges, this one starts as {0, 0}, which reads as a caret at the
  // start of the text.
  Range selected_text_range_;
  std::vector<Range> selected_text_ranges_;
  std::string selected_text_;
  std::int64_t insertion_point_line_ = 0;
  bool enabled_ = false;
  bool focused_ = false;
  bool selected_ = false;
  bool expanded_ = false;
  bool required_ = false;
  Rect frame_;
};

// Posted accessibility notifications, in order (the observe face).
class AccessibilityNotifications {
 public:
  struct Posted {
    // Since only the address is kept, an entry may outlast its object, and a later object at the
    // same address would be counted together with it.
    const void* object;  // compared, never dereferenced
    std::string name;
  };
  // The most notifications kept; older ones are dropped first.
  static constexpr std::size_t kCapacity = 4096;

  void post(const void* object, std::string_view name);
  // The reference shows the live log, oldest first. A later post may move or drop entries, so do
  // not hold iterators or element references across one.
  const std::vector<Posted>& posted() const { return posted_; }
  // How many notifications of `name` were posted about `object`.
  std::size_t count(const void* object, std::string_view name) const;

 private:
  std::vector<Posted> posted_;
};

}  // namespace teskar::stand_in
