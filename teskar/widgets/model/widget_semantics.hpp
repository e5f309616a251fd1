#pragma once

// The semantics list of a canvas view: one record per widget an assistive
// technology, an automation driver or the input code can address. Slices
// point into the node data of the tree the list was built from.
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_targets.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

inline constexpr std::size_t kWidgetSemanticsCapacity = 1024;

struct SetPosition {
  std::uint32_t index = 0;  // 0-based among the siblings
  std::uint32_t count = 0;
};

struct SemanticScroll {
  float offset = 0;
  float viewport = 0;
  float content = 0;
  std::uint8_t present = 0;
};

// "hovered", "pressed", "focused", "disabled", "selected", expanded value and
// its present flag, "required", "read_only", "invalid": the node's own state
// bytes, with the expanded state filled in by kind.
using WidgetStateFlags = WidgetStateBytes;

struct WidgetSemantics {
  std::uint64_t widget_id = 0;  // never 0 in a collected list
  std::string_view label;        // accessibility label, else the node's text
  std::string_view value;        // text of the five text inputs
  std::string_view placeholder;  // select and the text inputs
  OptionalValue<std::uint64_t> row_index;
  OptionalValue<std::uint64_t> column_index;
  OptionalValue<std::uint64_t> row_count;
  OptionalValue<std::uint64_t> column_count;
  OptionalValue<ByteRange> selection;
  OptionalValue<ByteRange> composition;
  OptionalValue<std::uint64_t> parent;  // index in the list of the nearest ancestor with a record
  OptionalValue<float> numeric_value;
  OptionalValue<SetPosition> position_in_set;
  SemanticScroll scroll;
  Rect frame;
  SemanticRole role = SemanticRole::none;
  WidgetStateFlags states;
  std::uint8_t focusable = 0;
  WidgetActionFlags actions;
};

// Roles whose numeric value of at least 0.5 reads as selected.
constexpr bool semanticRoleSelectsByValue(SemanticRole role) {
  switch (role) {
    case SemanticRole::listitem:
    case SemanticRole::gridcell:
    case SemanticRole::tab:
    case SemanticRole::checkbox:
    case SemanticRole::radio:
    case SemanticRole::switch_:
      return true;
    default:
      return false;
  }
}

static_assert(std::is_trivially_copyable_v<WidgetSemantics>);
static_assert(sizeof(WidgetActionFlags) == 11);
static_assert(sizeof(WidgetSemantics) == 264);

}  // namespace teskar
