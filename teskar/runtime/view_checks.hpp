#pragma once

// Checks shared by view creation, updates, focus and removal.
#include <cmath>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/runtime/runtime_view.hpp"

namespace teskar {

// Every member finite and not below 0.
inline bool isPlaceableViewFrame(Rect frame) {
  return std::isfinite(frame.x) && std::isfinite(frame.y) && std::isfinite(frame.width) &&
         std::isfinite(frame.height) && frame.x >= 0 && frame.y >= 0 && frame.width >= 0 && frame.height >= 0;
}

// A web view's frame: a placeable origin and a size above 0.
inline bool isPlaceableWebViewFrame(Rect frame) {
  return isPlaceableViewFrame(frame) && frame.width > 0 && frame.height > 0;
}

// Label of a view operation: InvalidViewOptions when empty,
// ViewLabelTooLarge over 64 bytes.
inline Status checkViewLabel(std::string_view label) {
  if (label.empty()) return fail(Error::InvalidViewOptions);
  if (label.size() > kViewLabelBytes) return fail(Error::ViewLabelTooLarge);
  return {};
}

// A control's command: empty means none; otherwise at most 128 bytes, not
// "." or "..", without the bytes 0, tab, line feed, carriage return, "/"
// and backslash.
inline bool isValidViewCommand(std::string_view command) {
  if (command.empty()) return true;
  if (command.size() > kViewCommandBytes || command == "." || command == "..") return false;
  for (char c : command) {
    if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '\\') return false;
  }
  return true;
}

inline Status checkViewTexts(std::string_view role, std::string_view accessibility_label, std::string_view text) {
  if (role.size() > kViewRoleBytes) return fail(Error::ViewRoleTooLarge);
  if (accessibility_label.size() > kViewAccessibilityLabelBytes) return fail(Error::ViewAccessibilityLabelTooLarge);
  if (text.size() > kViewTextBytes) return fail(Error::ViewTextTooLarge);
  return {};
}

inline bool isFocusableEntry(bool open, bool visible, bool enabled) { return open && visible && enabled; }

}  // namespace teskar
