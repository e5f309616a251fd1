#pragma once

// What hit testing, focus resolution and semantics find in a laid-out widget
// tree: the state bytes a node carries, the hit and focus-target records and
// the semantic actions a node offers.
#include <cstdint>

#include "teskar/vector/geometry.hpp"

namespace teskar {

// The ten interaction-state bytes of a widget node, copied into hit and
// focus records.
struct WidgetStateBytes {
  std::uint8_t hovered = 0;
  std::uint8_t pressed = 0;
  std::uint8_t focused = 0;
  std::uint8_t disabled = 0;
  std::uint8_t selected = 0;
  std::uint8_t expanded = 0;
  std::uint8_t expanded_present = 0;
  std::uint8_t required = 0;
  std::uint8_t read_only = 0;
  std::uint8_t invalid = 0;

  bool operator==(const WidgetStateBytes&) const = default;
};
static_assert(sizeof(WidgetStateBytes) == 10);

// The topmost hittable node under a point. No hit is the record with every
// field 0. `kind` holds a WidgetKind value, `role` a SemanticRole value.
struct WidgetHit {
  std::uint64_t widget_id = 0;
  std::uint64_t depth = 0;
  std::uint64_t node_index = 0;
  Rect frame;
  std::uint8_t kind = 0;
  WidgetStateBytes state{};
  std::uint8_t role = 0;
  std::uint8_t present = 0;

  bool operator==(const WidgetHit&) const = default;
};

// A node that can take keyboard focus, as it was when a record was built.
struct WidgetFocusTarget {
  std::uint64_t widget_id = 0;
  std::uint64_t node_index = 0;
  Rect frame;
  std::uint8_t kind = 0;
  WidgetStateBytes state;
  std::uint8_t present = 0;
};

// Where keyboard focus moves: Tab, Shift-Tab and the four arrow directions.
enum class FocusDirection : std::uint8_t { next = 0, previous = 1, left = 2, right = 3, up = 4, down = 5 };

// The eleven semantic actions, in capability-bit order.
struct WidgetSemanticActions {
  bool focus = false;
  bool press = false;
  bool toggle = false;
  bool increment = false;
  bool decrement = false;
  bool set_text = false;
  bool set_selection = false;
  bool select = false;
  bool drag = false;
  bool drop_files = false;
  bool dismiss = false;

  bool operator==(const WidgetSemanticActions&) const = default;
};

}  // namespace teskar
