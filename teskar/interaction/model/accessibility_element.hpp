#pragma once

// Accessibility elements of a canvas view as published to the platform.
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_targets.hpp"

namespace teskar {

// Element code of the platform accessibility node (0 none, 1 group, 2 static
// text, 3 image, 4 button, 5 text field, ...), chosen from the semantic role.
using AccessibilityElementCode = std::uint32_t;

struct OptionalU64 {
  std::uint64_t value = 0;
  bool present = false;
};

struct OptionalRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool present = false;
};

// One published semantics record, built for one publication and handed to
// the platform, never kept in a table. Texts point into the view's own
// storage and stay valid until its semantics list changes.
struct CanvasAccessibilityElement {
  std::uint64_t widget_id = 0;
  OptionalU64 parent_id;
  AccessibilityElementCode code = 0;
  std::string_view label;
  std::string_view text;
  std::string_view placeholder;
  Rect frame;
  OptionalU64 row_index;
  OptionalU64 column_index;
  OptionalU64 row_count;
  OptionalU64 column_count;
  OptionalRange selection;
  OptionalRange composition;
  float value = 0;
  bool has_value = false;
  bool has_position_in_set = false;
  std::uint32_t position_in_set = 0;
  std::uint32_t set_size = 0;
  bool has_scroll = false;
  float scroll_offset = 0;
  float scroll_viewport = 0;
  float scroll_content = 0;
  bool enabled = false;
  bool focused = false;
  bool hovered = false;
  bool pressed = false;
  bool selected = false;
  bool expanded = false;
  bool has_expanded = false;
  bool required = false;
  bool read_only = false;
  bool invalid = false;
  bool focusable = false;
  WidgetSemanticActions actions;
};

inline constexpr std::size_t kAccessibilityElementCapacity = 64;

static_assert(std::is_trivially_copyable_v<CanvasAccessibilityElement>);

}  // namespace teskar
