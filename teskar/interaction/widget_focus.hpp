#pragma once

// Keyboard focus of canvas views: moves with Tab (kept inside the open
// surface that holds focus), with the arrow keys inside menus, trees and
// widget groups or by a spatial search among like controls, with Home and
// End to the ends of a tree or group, and focus taken by a pointer press.
// Every keyboard move ends in one focus-change step.
#include <cstdint>
#include <optional>

#include "teskar/base/result.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/widgets/model/widget_targets.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct Runtime;

enum class FocusEdge : std::uint8_t { first = 0, last = 1 };

// ---------------------------------------------------------------- pure tree questions

// The focus target of the first node carrying the id; none for 0.
std::optional<WidgetFocusTarget> canvasWidgetFocusTargetForId(WidgetLayoutTree tree, Rect bounds,
                                                              std::uint64_t widget_id);

// The target of the first node carrying the id of `node_index`, when that
// node is the scope root or lies below it.
std::optional<WidgetFocusTarget> canvasWidgetFocusTargetAtScopedIndex(WidgetLayoutTree tree, Rect bounds,
                                                                      std::size_t scope_root, std::size_t node_index);

// Arrow keys (Shift allowed; no Primary, Command, Control or Option) and
// Home/End (no modifier at all) on a key down.
std::optional<FocusDirection> canvasWidgetSpatialFocusDirection(const CanvasWidgetKeyboardInput& input);
std::optional<FocusEdge> canvasWidgetGroupFocusEdgeFromInput(const CanvasWidgetKeyboardInput& input);

// Moves among the like siblings of a toolbar, button group, tab list, toggle
// group, radio group, list or menu. At the first or last sibling the current
// target comes back, so the key is used and focus stays.
std::optional<WidgetFocusTarget> canvasWidgetGroupDirectionalFocusTarget(WidgetLayoutTree tree, Rect bounds,
                                                                         const WidgetFocusTarget& current,
                                                                         FocusDirection direction);
std::optional<WidgetFocusTarget> canvasWidgetGroupFocusEdgeTarget(WidgetLayoutTree tree, Rect bounds,
                                                                  std::size_t current_index, WidgetKind current_kind,
                                                                  FocusEdge edge);

// Tree rows: nodes whose explicit role is treeitem, inside the nearest
// ancestor of kind tree or role tree.
bool isCanvasWidgetTreeRow(const WidgetNode& node);
std::optional<std::size_t> canvasWidgetTreeOfNode(WidgetLayoutTree tree, std::size_t node_index);
std::optional<WidgetFocusTarget> canvasWidgetTreeDirectionalFocusTarget(WidgetLayoutTree tree, Rect bounds,
                                                                        const WidgetFocusTarget& current,
                                                                        FocusDirection direction);
std::optional<WidgetFocusTarget> canvasWidgetTreeFocusEdgeTarget(WidgetLayoutTree tree, Rect bounds,
                                                                 std::size_t current_index, FocusEdge edge);
std::optional<WidgetFocusTarget> canvasWidgetTreeFirstChildRow(WidgetLayoutTree tree, Rect bounds,
                                                               std::size_t row_index);
std::optional<WidgetFocusTarget> canvasWidgetTreeParentRow(WidgetLayoutTree tree, Rect bounds, std::size_t tree_index,
                                                           std::size_t row_index);
std::optional<WidgetFocusTarget> canvasWidgetTreeAdjacentRow(WidgetLayoutTree tree, Rect bounds, std::size_t tree_index,
                                                             std::size_t row_index, bool forward);

// Whether a spatial move may go from the current node to the candidate: only
// between like controls of one group (data cells anywhere).
bool canvasWidgetSpatialFocusAllowed(WidgetLayoutTree tree, std::size_t current_index, WidgetKind current_kind,
                                     std::size_t candidate_index, WidgetKind candidate_kind, FocusDirection direction);

// Menus opened from a node: its last open anchored surface child when that
// is a menu; the owned menu is that of the node, else that of its parent.
std::optional<std::size_t> canvasWidgetAnchoredMenuChildIndex(WidgetLayoutTree tree, std::size_t node_index);
std::optional<std::size_t> canvasWidgetOwnedMenuSurfaceIndex(WidgetLayoutTree tree, std::size_t node_index);
// The entry focus enters a menu at: its selected item, else the last (up) or
// first item.
std::optional<std::uint64_t> canvasWidgetMenuSurfaceEntryId(WidgetLayoutTree tree, Rect bounds, std::size_t menu_index,
                                                            bool up);

// ---------------------------------------------------------------- runtime

// The focus-change step of keyboard moves: focus and focus-visible both
// become `new_id`; a text input focused without a selection gets its caret at
// the end of its text; what the change repaints is invalidated. Answers
// whether focus moved (a new id, not 0, other than `previous_id`).
Result<bool> setCanvasWidgetFocusFromKeyboardMoved(Runtime& runtime, std::uint32_t view_index,
                                                   std::optional<std::uint64_t> previous_id, std::uint64_t new_id);

// Focus on a routed press: the pressed target when it can take focus
// (focus-visible only for text inputs); a press on empty space clears focus.
Status updateCanvasWidgetFocusFromPointer(Runtime& runtime, const RoutedPointerInput& input);

struct CanvasWidgetFocusKeyResult {
  bool used = false;   // the key moved focus or kept it on purpose
  bool moved = false;  // focus now rests on another widget
};

// Tab, Shift-Tab, the arrows, Home and End on the focused widget of a
// GPU-surface view, after the surface dismissals had their turn. A key that
// finds no target is not used and passes on.
Result<CanvasWidgetFocusKeyResult> moveCanvasWidgetFocusForKey(Runtime& runtime, std::uint32_t view_index,
                                                               const CanvasWidgetKeyboardInput& input);

}  // namespace teskar
