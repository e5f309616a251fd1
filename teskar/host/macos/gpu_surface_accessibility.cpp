// The widget accessibility elements of a GPU surface view: one fresh
// element per node the runtime publishes, and the kind-14 records their
// actions become. Elements count text in UTF-16 units; nodes and records
// carry byte offsets into the value text.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "teskar/base/utf8.hpp"
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/utf16_offsets.hpp"
#include "teskar/host/macos/widget_accessibility_element.hpp"

namespace teskar {

// The node layout the platform layer writes and the view reads.
static_assert(offsetof(WidgetAccessibilityNode, element_code) == 8);
// Each string takes 16 bytes, a pointer and a 64-bit length, which is why label at 16 puts
// value_text at 32 and placeholder at 48. A change to the struct has to be made on the writing
// side too, or the view reads fields at wrong places.
static_assert(offsetof(WidgetAccessibilityNode, label) == 16);
static_assert(offsetof(WidgetAccessibilityNode, value_text) == 32);
static_assert(offsetof(WidgetAccessibilityNode, placeholder) == 48);
static_assert(offsetof(WidgetAccessibilityNode, has_selection) == 64);
static_assert(offsetof(WidgetAccessibilityNode, selection_start) == 72);
static_assert(offsetof(WidgetAccessibilityNode, has_second_range) == 88);
static_assert(offsetof(WidgetAccessibilityNode, has_number) == 112);
static_assert(offsetof(WidgetAccessibilityNode, number) == 120);
static_assert(offsetof(WidgetAccessibilityNode, row_index) == 136);
static_assert(offsetof(WidgetAccessibilityNode, column_count) == 184);
static_assert(offsetof(WidgetAccessibilityNode, index_in_set) == 196);
static_assert(offsetof(WidgetAccessibilityNode, set_size) == 204);
static_assert(offsetof(WidgetAccessibilityNode, range_value) == 216);
static_assert(offsetof(WidgetAccessibilityNode, range_minimum) == 232);
static_assert(offsetof(WidgetAccessibilityNode, range_maximum) == 248);
static_assert(offsetof(WidgetAccessibilityNode, x) == 256);
static_assert(offsetof(WidgetAccessibilityNode, state_bits) == 288);
static_assert(offsetof(WidgetAccessibilityNode, action_bits) == 292);
// The two 32-bit masks at 288 and 292 end exactly at 296, so the struct has no tail padding and an
// array of nodes advances by 296 bytes.
static_assert(sizeof(WidgetAccessibilityNode) == 296);

namespace {

using stand_in::AccessibilitySelector;

// Roles of element codes 2 to 20; every other code is a group.
constexpr std::string_view kRolesFromCode2[] = {
    stand_in::kAccessibilityStaticTextRole,        // 2 static text
    stand_in::kAccessibilityImageRole,             // 3 image
    stand_in::kAccessibilityButtonRole,            // 4 button
    stand_in::kAccessibilityTextFieldRole,         // 5 text field
    stand_in::kAccessibilityGroupRole,             // 6 tooltip
    stand_in::kAccessibilityGroupRole,             // 7 dialog
    stand_in::kAccessibilityMenuRole,              // 8 menu
    stand_in::kAccessibilityMenuItemRole,          // 9 menu item
    stand_in::kAccessibilityListRole,              // 10 list
    stand_in::kAccessibilityGroupRole,             // 11 list item
    stand_in::kAccessibilityRowRole,               // 12 row
    stand_in::kAccessibilityTableRole,             // 13 table
    stand_in::kAccessibilityCellRole,              // 14 cell
    stand_in::kAccessibilityButtonRole,            // 15 tab
    stand_in::kAccessibilityCheckBoxRole,          // 16 checkbox
    stand_in::kAccessibilityCheckBoxRole,          // 17 switch
    stand_in::kAccessibilitySliderRole,            // 18 slider
    stand_in::kAccessibilityProgressIndicatorRole, // 19 progress
    stand_in::kAccessibilityRadioButtonRole,       // 20 radio
};
// A new code needs a table entry, a new count here and a new upper bound in roleOfCode.
static_assert(std::size(kRolesFromCode2) == 19);

constexpr std::int32_t kRowElementCode = 12;

// State bits of a node.
constexpr std::uint32_t kStateEnabled = 0x1;
constexpr std::uint32_t kStateFocused = 0x2;
constexpr std::uint32_t kStateSelected = 0x4;
// Expanded and collapsed are separate bits so that a node with neither can leave the expanded
// property unset.
constexpr std::uint32_t kStateExpanded = 0x10;
constexpr std::uint32_t kStateCollapsed = 0x20;
constexpr std::uint32_t kStateRequired = 0x40;
constexpr std::uint32_t kStateReadOnly = 0x80;
constexpr std::uint32_t kStateInvalid = 0x100;

// The range check must come before the lookup, as codes below 2 would give a negative index. Code
// 13 reads entry 11, the table role.
std::string_view roleOfCode(std::int32_t code) {
  if (code < 2 || code > 20) return stand_in::kAccessibilityGroupRole;
  return kRolesFromCode2[code - 2];
}

// A node's string: "" for a null pointer, no bytes or invalid UTF-8.
std::string nodeText(const char* bytes, std::uint64_t length) {
  // The result is a copy, so an element keeps its text after the caller's node memory is gone. One
  // bad byte drops the whole string, not just that byte.
  if (!bytes || length == 0) return {};
  const std::string_view text(bytes, static_cast<std::size_t>(length));
  return utf8Validate(text) ? std::string(text) : std::string();
}

stand_in::AccessibilityValue numberValue(double number) {
  return {.kind = stand_in::AccessibilityValue::Kind::number, .number = number};
}

stand_in::AccessibilityValue textValue(std::string text) {
  return {.kind = stand_in::AccessibilityValue::Kind::string, .text = std::move(text)};
}

// snprintf returns the length the full text would have had, so the result is capped at the 63
// characters that fit beside the terminator. For example, 1e100 with "%.3f" needs 105 characters
// and is cut to 63. An encoding error gives a negative length and so an empty string.
std::string formatted(const char* format, auto... values) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, format, values...);
  return n > 0 ? std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1))
               : std::string();
}

// Steps 8 to 12: table position, set position and range.
void applyPositions(TeskarWidgetAccessibilityElement& e, const WidgetAccessibilityNode& node) {
  if (node.has_row_count) e.setAccessibilityRowCount(static_cast<std::int64_t>(node.row_count));
  if (node.has_column_count) e.setAccessibilityColumnCount(static_cast<std::int64_t>(node.column_count));
  if (node.has_row_index) {
    e.setAccessibilityRowIndexRange({static_cast<std::int64_t>(node.row_index), 1});
    // Only a row takes its row index as its own index. A set index, applied further down,
    // overwrites it when the node has both.
    if (node.element_code == kRowElementCode) e.setAccessibilityIndex(static_cast<std::int64_t>(node.row_index));
  }
  if (node.has_column_index) e.setAccessibilityColumnIndexRange({static_cast<std::int64_t>(node.column_index), 1});
  if (node.has_index_in_set) {
    e.setAccessibilityIndex(node.index_in_set);
    // A node with a number keeps its description free of the set position. Without a set size
    // there is no total to show.
    if (!node.has_number && node.has_set_size) {
      // The index counts from zero and the spoken position from one: index 2 in a set of 10 reads
      // "3 of 10". The largest index is left as it is, since adding one would wrap it to 0.
      const std::uint32_t position =
          node.index_in_set == std::numeric_limits<std::uint32_t>::max() ? node.index_in_set : node.index_in_set + 1;
      e.setAccessibilityValueDescription(formatted("%u of %u", position, node.set_size));
    }
  }
  if (node.has_range) {
    e.setAccessibilityMinValue(numberValue(0));
    if (node.has_range_minimum && node.has_range_maximum) {
      // The maximum is the width of the range, to match the minimum of 0: bounds 5 and 9 give 4.
      // Bounds in the wrong order give 0 instead of a negative maximum.
      e.setAccessibilityMaxValue(numberValue(std::max(node.range_maximum - node.range_minimum, 0.0)));
    }
    // This replaces the number or text value that makeAccessibilityElement stored earlier, so a
    // range must be applied after them.
    e.setAccessibilityValue(numberValue(node.range_value));
  }
}

// Step 13: character counts and the selection, turned from bytes of the
// value text into UTF-16 units, clamped and ordered.
void applyText(TeskarWidgetAccessibilityElement& e, const WidgetAccessibilityNode& node, std::string_view value) {
  // With no text there is nothing to count or select, so even a node that carries a selection gets
  // none of these properties.
  if (value.empty()) return;
  const auto n = static_cast<std::int64_t>(utf16Length(value));
  e.setAccessibilityNumberOfCharacters(n);
  e.setAccessibilityVisibleCharacterRange({0, n});
  if (!node.has_selection) return;
  auto units = [&](std::uint64_t bytes) {
    // utf16OffsetOfUtf8 keeps the distance past the end of the text, so its result can be larger
    // than n. The inner minimum is taken on unsigned values, before the cast, because a huge
    // offset would turn negative as a signed number and slip under the limit.
    return std::min(static_cast<std::int64_t>(std::min<std::uint64_t>(utf16OffsetOfUtf8(value, bytes), n)), n);
  };
  std::int64_t start = units(node.selection_start);
  std::int64_t end = units(node.selection_end);
  // A selection made backwards arrives with its start after its end. Bytes 5 and 2 of "hello"
  // become the range at 2 with length 3.
  if (start > end) std::swap(start, end);
  const stand_in::Range range{start, end - start};
  e.setAccessibilitySelectedTextRange(range);
  e.setAccessibilitySelectedTextRanges({range});
  // The cut is made from the clamped units, not from the node's raw bytes, so it stays inside the
  // text and agrees with the published range. For "hello" with bytes 3 to 99, the units are 3 to 5
  // and the selected text is "lo".
  const std::uint64_t from = utf8OffsetOfUtf16(value, static_cast<std::uint64_t>(start));
  const std::uint64_t to = utf8OffsetOfUtf16(value, static_cast<std::uint64_t>(end));
  e.setAccessibilitySelectedText(std::string(value.substr(from, to - from)));
  e.setAccessibilityInsertionPointLineNumber(0);
}

// Step 14: state and the descriptions it adds.
void applyState(TeskarWidgetAccessibilityElement& e, std::uint32_t bits) {
  e.setAccessibilityEnabled(bits & kStateEnabled);
  // Publishing stores the focus without reporting it back to the runtime.
  e.setPublishedFocus(bits & kStateFocused);
  e.setAccessibilitySelected(bits & kStateSelected);
  // If both bits are set, expanded wins.
  if (bits & (kStateExpanded | kStateCollapsed)) e.setAccessibilityExpanded(bits & kStateExpanded);
  e.setAccessibilityRequired(bits & kStateRequired);
  std::string descriptions;
  if (bits & kStateReadOnly) descriptions = "Read only";
  if (bits & kStateInvalid) descriptions += descriptions.empty() ? "Invalid" : ", Invalid";
  // A set position written by applyPositions has priority, and then the read-only and invalid
  // notes are dropped, not appended. This is why the state has to be applied after the positions.
  if (!descriptions.empty() && e.accessibilityValueDescription().empty()) {
    e.setAccessibilityValueDescription(std::move(descriptions));
  }
}

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
  // The test subtracts first because a + b could already have wrapped by the time it was compared.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// --- The view's side

std::shared_ptr<TeskarWidgetAccessibilityElement> TeskarMetalSurfaceView::makeAccessibilityElement(
    const WidgetAccessibilityNode& node) {
  const std::string label = nodeText(node.label, node.label_len);
  std::string value = nodeText(node.value_text, node.value_text_len);
  std::string placeholder = nodeText(node.placeholder, node.placeholder_len);
  // The element holds the view weakly while the view owns the element, so the two don't keep each
  // other alive.
  auto e = std::make_shared<TeskarWidgetAccessibilityElement>(weakSelf(), node.widget_id, node.action_bits);
  e->setAccessibilityParent(this);
  e->setAccessibilityRole(roleOfCode(node.element_code));
  e->setAccessibilityIdentifier(formatted("teskar-widget-%llu", static_cast<unsigned long long>(node.widget_id)));
  // A node without a usable label is announced by its value text.
  e->setAccessibilityLabel(label.empty() ? value : label);
  // A number hides the value text as the element's value, but the text still supplies the
  // character counts, the selection and the label fallback.
  if (node.has_number) {
    e->setAccessibilityValue(textValue(formatted("%.3f", node.number)));
  } else if (!value.empty()) {
    e->setAccessibilityValue(textValue(value));
  }
  if (!placeholder.empty()) e->setAccessibilityPlaceholderValue(std::move(placeholder));
  // The order of these three calls matters: a range overwrites the value set above, and the state
  // adds its description only if the positions left none.
  applyPositions(*e, node);
  applyText(*e, node, value);
  applyState(*e, node.state_bits);
  const double height = bounds().height;
  // Nodes measure y from the top, the element's frame from the bottom. In a view 100 high, a node
  // at y 30 with height 20 lands at 100 - 30 - 20 = 50. The bounds are those at the time of
  // publishing.
  e->setAccessibilityFrameInParentSpace({node.x, height - node.y - node.height, node.width, node.height});
  // Moved last because the steps above still read the text. The element keeps it to turn a
  // client's selection back into bytes.
  e->setValueText(std::move(value));
  return e;
}

// A null pointer means no nodes, whatever the count says; otherwise the array must hold count
// nodes. Clients that still hold an old element keep a detached one, as nothing is carried over to
// the new list.
void TeskarMetalSurfaceView::updateWidgetAccessibilityWithNodes(const WidgetAccessibilityNode* nodes,
                                                                std::uint64_t count) {
  std::vector<std::shared_ptr<TeskarWidgetAccessibilityElement>> elements;
  if (nodes) {
    // The cap limits only the memory reserved up front. A longer list still gets all its elements,
    // and the vector grows as needed.
    elements.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1024)));
    for (std::uint64_t i = 0; i < count; ++i) elements.push_back(makeAccessibilityElement(nodes[i]));
  }
  widget_accessibility_elements_ = std::move(elements);
  // Posted after the swap, so a client that reads the children in response finds the new ones. An
  // empty update posts it as well.
  world_.accessibilityNotifications().post(this, stand_in::kAccessibilityLayoutChangedNotification);
}

// The list's order decides when several text fields claim the focus. The pointer is borrowed from
// the list and can dangle after the next publish.
TeskarWidgetAccessibilityElement* TeskarMetalSurfaceView::focusedTextAccessibilityElement() const {
  for (const auto& e : widget_accessibility_elements_) {
    if (e->isAccessibilityFocused() && e->accessibilityRole() == stand_in::kAccessibilityTextFieldRole) {
      return e.get();
    }
  }
  return nullptr;
}

std::optional<FocusedTextField> TeskarMetalSurfaceView::focusedTextField() const {
  const TeskarWidgetAccessibilityElement* e = focusedTextAccessibilityElement();
  if (!e) return std::nullopt;
  return FocusedTextField{e->accessibilityFrameInParentSpace(), e->accessibilityNumberOfCharacters()};
}

// The path that every action of an element takes to the runtime. True means that the record was
// emitted, not that the runtime carried the action out.
bool TeskarMetalSurfaceView::emitWidgetAccessibilityAction(std::uint64_t widget_id, std::int32_t action,
                                                           std::string_view text,
                                                           std::optional<WidgetSelectionBytes> selection) {
  auto host = liveHost();
  if (!host || surface_label_.empty() || widget_id == 0) return false;
  // A handler of the event may drop the last outside reference to the view, which is still needed
  // afterwards to request the frame.
  auto keep = self();
  TeskarAppKitEvent record =
      surfaceRecord(TeskarAppKitEventKind::widget_accessibility_action, TeskarTimestampNanoseconds(world_));
  record.target_id = widget_id;
  record.action = action;
  // An empty view may have a null data pointer, so the record gets a real empty string instead.
  // The text is borrowed and need not end in a zero byte, so readers have to go by the length.
  record.action_text = text.empty() ? "" : text.data();
  record.action_text_len = text.size();
  if (selection) {
    record.has_selection = 1;
    record.selection_start = selection->start;
    record.selection_end = selection->end;
  }
  host->emitEvent(record);
  // Requested after the event, so that the runtime has seen the action before the frame it may
  // affect.
  requestRetainedCanvasFrame();
  return true;
}

// --- The element's side

TeskarWidgetAccessibilityElement::TeskarWidgetAccessibilityElement(std::weak_ptr<TeskarMetalSurfaceView> view,
                                                                   std::uint64_t widget_id,
                                                                   std::uint32_t action_flags)
    : surface_view_(std::move(view)), widget_id_(widget_id), action_flags_(action_flags) {}

// The conditions here match those in isAccessibilitySelectorAllowed and in the perform methods.
// Change them together, or a client is offered an action that then fails. A disabled element
// offers none.
std::vector<std::string_view> TeskarWidgetAccessibilityElement::accessibilityActionNames() const {
  std::vector<std::string_view> names;
  if (!isAccessibilityEnabled()) return names;
  if (action_flags_ & kWidgetPressActionsMask) names.push_back(stand_in::kAccessibilityPressAction);
  if (supports(WidgetActionNumber::increment)) names.push_back(stand_in::kAccessibilityIncrementAction);
  if (supports(WidgetActionNumber::decrement)) names.push_back(stand_in::kAccessibilityDecrementAction);
  if (supports(WidgetActionNumber::dismiss)) names.push_back(stand_in::kAccessibilityCancelAction);
  return names;
}

bool TeskarWidgetAccessibilityElement::isAccessibilitySelectorAllowed(AccessibilitySelector selector) const {
  const bool enabled = isAccessibilityEnabled();
  switch (selector) {
    case AccessibilitySelector::perform_press:
      return enabled && (action_flags_ & kWidgetPressActionsMask) != 0;
    case AccessibilitySelector::perform_increment:
      return enabled && supports(WidgetActionNumber::increment);
    case AccessibilitySelector::perform_decrement:
      return enabled && supports(WidgetActionNumber::decrement);
    case AccessibilitySelector::perform_cancel:
      return enabled && supports(WidgetActionNumber::dismiss);
    case AccessibilitySelector::other:
      break;
  }
  // Selectors that don't depend on the action bits are left to the base class.
  return AccessibilityElement::isAccessibilitySelectorAllowed(selector);
}

// False when the view is already gone, which happens when a client keeps an element longer than
// its view.
bool TeskarWidgetAccessibilityElement::emitAction(WidgetActionNumber action) {
  auto view = surfaceView();
  return view && view->emitWidgetAccessibilityAction(widget_id_, static_cast<std::int32_t>(action));
}

bool TeskarWidgetAccessibilityElement::accessibilityPerformPress() {
  if (!isAccessibilityEnabled()) return false;
  // The order is the priority, and one press emits one action at most: an element with both toggle
  // and press reports the toggle. If that emit fails, the others are not tried.
  for (WidgetActionNumber action : {WidgetActionNumber::toggle, WidgetActionNumber::press, WidgetActionNumber::select}) {
    if (supports(action)) return emitAction(action);
  }
  return false;
}

bool TeskarWidgetAccessibilityElement::accessibilityPerformIncrement() {
  return isAccessibilityEnabled() && supports(WidgetActionNumber::increment) && emitAction(WidgetActionNumber::increment);
}

bool TeskarWidgetAccessibilityElement::accessibilityPerformDecrement() {
  return isAccessibilityEnabled() && supports(WidgetActionNumber::decrement) && emitAction(WidgetActionNumber::decrement);
}

bool TeskarWidgetAccessibilityElement::accessibilityPerformCancel() {
  return isAccessibilityEnabled() && supports(WidgetActionNumber::dismiss) && emitAction(WidgetActionNumber::dismiss);
}

void TeskarWidgetAccessibilityElement::setAccessibilityFocused(bool focused) {
  // The base class stores the new focus even if the element is disabled or can't report it. Only
  // gaining focus is sent on; losing it stays local.
  AccessibilityElement::setAccessibilityFocused(focused);
  if (focused && isAccessibilityEnabled() && supports(WidgetActionNumber::focus)) emitAction(WidgetActionNumber::focus);
}

bool TeskarWidgetAccessibilityElement::accessibilityIsAttributeSettable(std::string_view attribute) const {
  // For an enabled element the action bits alone decide about text and selection. A disabled one
  // gets the base class's answer.
  if (isAccessibilityEnabled()) {
    if (attribute == stand_in::kAccessibilityValueAttribute) return supports(WidgetActionNumber::set_text);
    if (attribute == stand_in::kAccessibilitySelectedTextRangeAttribute ||
        attribute == stand_in::kAccessibilitySelectedTextRangesAttribute) {
      return supports(WidgetActionNumber::set_selection);
    }
  }
  return AccessibilityElement::accessibilityIsAttributeSettable(attribute);
}

// There is no result to return, so a value that is refused simply emits nothing.
void TeskarWidgetAccessibilityElement::accessibilitySetValue(const stand_in::AccessibilityObject& value,
                                                             std::string_view attribute) {
  if (attribute == stand_in::kAccessibilityValueAttribute) {
    emitSetTextAccessibilityValue(value);
  } else if (attribute == stand_in::kAccessibilitySelectedTextRangeAttribute ||
             attribute == stand_in::kAccessibilitySelectedTextRangesAttribute) {
    emitSetSelectionAccessibilityValue(value);
  } else {
    AccessibilityElement::accessibilitySetValue(value, attribute);
  }
}

bool TeskarWidgetAccessibilityElement::emitSetTextAccessibilityValue(const stand_in::AccessibilityObject& value) {
  if (!isAccessibilityEnabled() || !supports(WidgetActionNumber::set_text)) return false;
  auto view = surfaceView();
  // A value that isn't a string is sent as its description, so the number 2.5 becomes the text
  // "2.5". The local string has to live through the call because the record only points to it.
  const std::string text = value.description();
  return view && view->emitWidgetAccessibilityAction(widget_id_, static_cast<std::int32_t>(WidgetActionNumber::set_text),
                                                     text);
}

bool TeskarWidgetAccessibilityElement::emitSetSelectionAccessibilityValue(
    const stand_in::AccessibilityObject& value) {
  using Kind = stand_in::AccessibilityObject::Kind;
  if (!isAccessibilityEnabled() || !supports(WidgetActionNumber::set_selection)) return false;
  const stand_in::AccessibilityObject* source = &value;
  // A list stands for several selections, of which only the first is used. An empty list is
  // refused.
  if (value.kind == Kind::list) source = value.list.empty() ? nullptr : &value.list.front();
  if (!source || source->kind != Kind::range) return false;
  const stand_in::Range range = source->range;
  // Negative parts must be refused before the casts below, which would turn them into huge
  // offsets.
  if (range.location == stand_in::kNotFound || range.location < 0 || range.length < 0) return false;
  // Units of the element's text go back as bytes of the runtime's text.
  const auto location = static_cast<std::uint64_t>(range.location);
  const std::uint64_t end_units = saturatingSum(location, static_cast<std::uint64_t>(range.length));
  // Bytes are counted in the text that was published with this element. In "é€😀" the range at 2
  // with length 2 covers units 2 to 4, which are bytes 5 to 9. Offsets past the end are passed on
  // with their distance, not clamped.
  const WidgetSelectionBytes bytes{utf8OffsetOfUtf16(value_text_, location), utf8OffsetOfUtf16(value_text_, end_units)};
  auto view = surfaceView();
  return view && view->emitWidgetAccessibilityAction(
                     widget_id_, static_cast<std::int32_t>(WidgetActionNumber::set_selection), {}, bytes);
}

}  // namespace teskar
