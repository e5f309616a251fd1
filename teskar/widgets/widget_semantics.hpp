#pragma once

// Collecting the semantics list of a laid-out widget tree: roles, labels,
// grid and list positions, text ranges, values, states and actions of every
// widget an assistive technology or an automation driver can address, and
// the vertical scroll state of scroll containers.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/widgets/model/widget_semantics.hpp"
#include "teskar/widgets/model/widget_targets.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// The name snapshots print for a role ("none" ... "separator"); "none" for
// a value outside the 26 roles.
std::string_view semanticRoleName(SemanticRole role);
// The role by name, or nothing.
std::optional<SemanticRole> semanticRoleByName(std::string_view name);

// The role of a node: its role override when that names a role, else the
// role of its kind.
SemanticRole widgetSemanticRole(const WidgetNode& node);

struct WidgetScrollSemantics {
  float offset = 0;
  float viewport = 0;
  float content = 0;
  std::uint8_t present = 0;
  OptionalValue<float> fraction;  // offset ÷ the scrollable range, when there is one
  std::uint8_t scrollable = 0;    // the content is longer than the viewport
};

// Vertical scroll state of a scroll view, or of a virtualised grid, table,
// data grid or list; absent for every other node.
WidgetScrollSemantics widgetScrollSemantics(WidgetLayoutTree tree, std::size_t node_index);

struct WidgetGridPosition {
  OptionalValue<std::uint64_t> row_index;
  OptionalValue<std::uint64_t> column_index;
  OptionalValue<std::uint64_t> row_count;
  OptionalValue<std::uint64_t> column_count;
};

// 0-based ordinal of the node among the parent's direct children of `kind`
// before it; nothing when the node is not such a child of the parent.
std::optional<std::uint64_t> directChildOrdinalByKind(WidgetLayoutTree tree, std::size_t parent_index,
                                                      std::size_t node_index, WidgetKind kind);
// Grid or table row and column of a node, and the counts of its grid.
WidgetGridPosition widgetGridChildSemantics(WidgetLayoutTree tree, std::size_t node_index);
// Number of data_cell children of a data_row.
std::uint64_t dataRowColumnCount(WidgetLayoutTree tree, std::size_t row_index);
// A table's explicit count when set, else its number of data_row children.
std::uint64_t dataGridRowCount(WidgetLayoutTree tree, std::size_t table_index);

// Rebuilds the semantics list of a tree into `out` (at most 1024 records,
// fewer when `out` is shorter) and answers the record count. Records
// appended before an error stay. Errors: WidgetDepthExceeded (a node at depth 32 or more, hidden
// or not), WidgetSemanticsListFull.
Result<std::size_t> collectSemantics(WidgetLayoutTree tree, std::span<WidgetSemantics> out);

// Widget actions in automation order: focus 0, press 1, toggle 2,
// increment 3, decrement 4, set_text 5, set_selection 6, set_composition 7,
// commit_composition 8, cancel_composition 9, select 10, drag 11,
// drop_files 12, dismiss 13. The text and composition actions share the
// set_text flag; a number above 13 is supported by nothing.
bool canvasWidgetAccessibilityActionSupported(const WidgetActionFlags& actions, std::uint8_t widget_action);
bool canvasWidgetAccessibilityActionSupported(const WidgetSemanticActions& actions, std::uint8_t widget_action);

}  // namespace teskar
