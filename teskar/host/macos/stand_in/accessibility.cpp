/*
 * Builds and describes the values that clients hand to setters, applies such values to an element,
 * and keeps the notification log. Each factory fills the one field that belongs to its kind, and
 * the description switches on that kind to read it back.
 */
#include "teskar/host/macos/stand_in/accessibility.hpp"

#include <charconv>

namespace teskar::stand_in {

AccessibilityObject AccessibilityObject::ofString(std::string text) {
  AccessibilityObject o;
  o.kind = Kind::string;
  o.text = std::move(text);
  return o;
}

AccessibilityObject AccessibilityObject::ofNumber(double number) {
  AccessibilityObject o;
  o.kind = Kind::number;
  o.number = number;
  return o;
}

AccessibilityObject AccessibilityObject::ofRange(Range range) {
  AccessibilityObject o;
  o.kind = Kind::range;
  o.range = range;
  return o;
}

AccessibilityObject AccessibilityObject::ofList(std::vector<AccessibilityObject> list) {
  AccessibilityObject o;
  o.kind = Kind::list;
  o.list = std::move(list);
  return o;
}

std::string AccessibilityObject::description() const {
  switch (kind) {
    case Kind::none:
      return {};
    case Kind::string:
      return text;
    case Kind::number: {
      char buffer[32];
      // The result is the shortest text that reads back as the same double, such as "1" for 1.0,
      // and it fits in 32 characters.
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
      return ec == std::errc() ? std::string(buffer, end) : std::string();
    }
    case Kind::range:
      return "{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}";
    case Kind::list:
      break;
  }
  // A list holds objects the client built; it is described one level deep.
  std::string out = "(";
  for (const AccessibilityObject& item : list) {
    if (out.size() > 1) out += ", ";
    // Nested lists are cut short here, so recursion cannot go deeper than one call: "a", 2 and a
    // list holding 3 give "(a, 2, (...))".
    out += item.kind == Kind::list ? std::string("(...)") : item.description();
  }
  return out + ")";
}

void AccessibilityElement::accessibilitySetValue(const AccessibilityObject& value, std::string_view attribute) {
  if (attribute == kAccessibilityFocusedAttribute && value.kind == AccessibilityObject::Kind::number) {
    // Any nonzero number means focused. The call goes through the virtual setter, so a subclass
    // that overrides it sees this change too.
    setAccessibilityFocused(value.number != 0);
  }
}

void AccessibilityNotifications::post(const void* object, std::string_view name) {
  // Dropping the oldest entry first keeps the log at kCapacity, so count() covers only what is
  // still held.
  if (posted_.size() >= kCapacity) posted_.erase(posted_.begin());
  posted_.push_back({object, std::string(name)});
}

std::size_t AccessibilityNotifications::count(const void* object, std::string_view name) const {
  std::size_t n = 0;
  for (const Posted& p : posted_) {
    if (p.object == object && p.name == name) ++n;
  }
  return n;
}

}  // namespace teskar::stand_in
