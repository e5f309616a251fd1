/*
 * Decides which widget of a canvas view takes the keyboard focus and stores the result. A key
 * enters at moveCanvasWidgetFocusForKey: Tab goes to tabTarget, Home and End to edgeTarget, and
 * arrows to directionalTarget, where rules for tree rows come before rules for groups of like
 * siblings and before the spatial search. These rules are pure functions over the flat layout
 * tree, and an empty result means that the rule does not apply. Keyboard and pointer changes both
 * write focused_widget_id and focus_visible_widget_id between two render state snapshots, from
 * which the repaint is worked out.
 */
#include "teskar/interaction/widget_focus.hpp"

#include "teskar/base/ascii_text.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_scroll.hpp"
#include "teskar/interaction/widget_surfaces.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_hit_targets.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {

namespace {

using enum WidgetKind;

constexpr auto kTreeItemRole = static_cast<std::uint8_t>(SemanticRole::treeitem);
constexpr auto kTreeRole = static_cast<std::uint8_t>(SemanticRole::tree);

bool isHorizontal(FocusDirection d) { return d == FocusDirection::left || d == FocusDirection::right; }
bool isVertical(FocusDirection d) { return d == FocusDirection::up || d == FocusDirection::down; }

// One past the last descendant of `index`.
std::size_t subtreeEnd(WidgetLayoutTree tree, std::size_t index) {
  // A parent comes before its descendants in the array, so they form the run of deeper nodes right
  // after it. With depths 0 1 2 2 1, index 1 gives 4.
  std::size_t end = index + 1;
  while (end < tree.size() && tree[end].depth > tree[index].depth) ++end;
  return end;
}

bool sameParent(WidgetLayoutTree tree, std::size_t a, std::size_t b) {
  // Two empty optionals compare equal, so two nodes without a parent count as siblings.
  return widgetParentIndex(tree, a) == widgetParentIndex(tree, b);
}

std::optional<WidgetKind> parentKind(WidgetLayoutTree tree, std::size_t index) {
  const std::optional<std::size_t> parent = widgetParentIndex(tree, index);
  // An empty kind compares unequal to every kind, so callers can test the result without checking
  // for a root first.
  if (!parent) return std::nullopt;
  return tree[*parent].node.kind;
}

bool isButtonBar(std::optional<WidgetKind> kind) {
  return kind == button_group || kind == toolbar || kind == action_bar;
}

// -1 back, +1 forward, 0 none: how a direction steps among the like siblings
// of a group of kind `group`.
int groupStep(WidgetKind group, WidgetKind current, FocusDirection direction) {
  using D = FocusDirection;
  // The group kind and the kind of the current widget must both match: a button inside a list gets
  // no step here.
  const bool horizontal_group = (isButtonBar(group) && (current == button || current == icon_button)) ||
                                (group == tabs_list && current == segmented_item) ||
                                (group == toggle_group && current == toggle_button);
  const bool vertical_group = (group == list && current == list_item) ||
                              ((group == menu || group == popup_menu) && current == menu_item);
  if (horizontal_group) return direction == D::left ? -1 : direction == D::right ? 1 : 0;
  if (vertical_group) return direction == D::up ? -1 : direction == D::down ? 1 : 0;
  // Radios are the one case that steps on both axes.
  if (group == radio_group && current == radio) {
    if (direction == D::left || direction == D::up) return -1;
    if (direction == D::right || direction == D::down) return 1;
  }
  // Zero also covers a direction across the group, such as up in a toolbar, and leaves the key to
  // the spatial search.
  return 0;
}

// Tells which widgets answer Home and End. The kinds in the first case do so under any parent,
// buttons just inside a button bar.
bool groupEdgeAllowed(WidgetKind current, std::optional<WidgetKind> parent) {
  switch (current) {
    case menu_item: case list_item: case data_cell: case segmented_item: case radio: return true;
    case button: case icon_button: return isButtonBar(parent);
    // Not the same set as isButtonBar: a toggle group counts, while a button group and an action
    // bar do not.
    case toggle_button: return parent == toolbar || parent == toggle_group;
    default: return false;
  }
}

// The focus target of a tree row that may take focus: a row with an id whose
// first node has a target.
std::optional<WidgetFocusTarget> rowTarget(WidgetLayoutTree tree, Rect bounds, std::size_t index) {
  if (!isCanvasWidgetTreeRow(tree[index].node)) return std::nullopt;
  return canvasWidgetFocusTargetForId(tree, bounds, tree[index].node.widget_id);
}

std::optional<WidgetFocusTarget> firstRowIn(WidgetLayoutTree tree, Rect bounds, std::size_t begin, std::size_t end) {
  // Rows that cannot take focus are passed over, and an empty range gives no target.
  for (std::size_t i = begin; i < end; ++i) {
    if (auto target = rowTarget(tree, bounds, i)) return target;
  }
  return std::nullopt;
}

std::optional<WidgetFocusTarget> lastRowIn(WidgetLayoutTree tree, Rect bounds, std::size_t begin, std::size_t end) {
  // The test runs before the decrement, so the loop visits end - 1 down to begin and stops without
  // the unsigned index wrapping below zero.
  for (std::size_t i = end; i-- > begin;) {
    if (auto target = rowTarget(tree, bounds, i)) return target;
  }
  return std::nullopt;
}

// Tab inside the surface at `root`: the nodes after the focused one to the
// end, then from the root round to the focused one (backwards the mirror).
std::optional<WidgetFocusTarget> scopedTabTarget(WidgetLayoutTree tree, Rect bounds, std::size_t root,
                                                 std::size_t focused, bool backward) {
  // The loops may run over the whole array because the scoped lookup refuses nodes outside root.
  // With n 10, root 3 and focused 5, forward tries 6 to 9 and then 3 to 5; backward tries 4 to 0
  // and then 9 to 5. The focused node comes last in both orders, so a surface with a single target
  // keeps its focus.
  const std::size_t n = tree.size();
  if (!backward) {
    for (std::size_t i = focused + 1; i < n; ++i) {
      if (auto t = canvasWidgetFocusTargetAtScopedIndex(tree, bounds, root, i)) return t;
    }
    for (std::size_t i = root; i <= focused; ++i) {
      if (auto t = canvasWidgetFocusTargetAtScopedIndex(tree, bounds, root, i)) return t;
    }
    return std::nullopt;
  }
  for (std::size_t i = focused; i-- > 0;) {
    if (auto t = canvasWidgetFocusTargetAtScopedIndex(tree, bounds, root, i)) return t;
  }
  for (std::size_t i = n; i-- > focused;) {
    if (auto t = canvasWidgetFocusTargetAtScopedIndex(tree, bounds, root, i)) return t;
  }
  return std::nullopt;
}

std::optional<WidgetFocusTarget> tabTarget(WidgetLayoutTree tree, Rect bounds, std::uint64_t focused_id,
                                           bool backward) {
  if (const std::optional<std::size_t> focused = widgetNodeIndexById(tree, focused_id)) {
    // While focus is inside a dismissible surface, Tab goes round within it. The search over the
    // whole tree is reached when the focused id has no node, no surface holds it, or the surface
    // has no target.
    if (const auto surface = canvasWidgetDismissibleSurfaceIndexForTarget(tree, *focused)) {
      if (auto target = scopedTabTarget(tree, bounds, *surface, *focused, backward)) return target;
    }
  }
  return focusTarget(tree, bounds, focused_id, backward ? FocusDirection::previous : FocusDirection::next);
}

std::optional<WidgetFocusTarget> edgeTarget(WidgetLayoutTree tree, Rect bounds, const WidgetFocusTarget& current,
                                            FocusEdge edge) {
  const auto index = static_cast<std::size_t>(current.node_index);
  // The tree rule goes first because it covers rows at any depth of the tree; the group rule would
  // stop at siblings with the same parent.
  if (auto target = canvasWidgetTreeFocusEdgeTarget(tree, bounds, index, edge)) return target;
  return canvasWidgetGroupFocusEdgeTarget(tree, bounds, index, static_cast<WidgetKind>(current.kind), edge);
}

std::optional<WidgetFocusTarget> directionalTarget(WidgetLayoutTree tree, Rect bounds, const WidgetFocusTarget& current,
                                                   FocusDirection direction) {
  const auto index = static_cast<std::size_t>(current.node_index);
  const auto kind = static_cast<WidgetKind>(current.kind);
  // Up and down on a select or search input enter the menu it owns. Without such a menu, or
  // without an entry that can take focus, the rules below still get their turn.
  if ((kind == select || kind == search_input) && isVertical(direction)) {
    if (const auto menu_index = canvasWidgetOwnedMenuSurfaceIndex(tree, index)) {
      const auto entry = canvasWidgetMenuSurfaceEntryId(tree, bounds, *menu_index, direction == FocusDirection::up);
      if (entry) {
        if (auto target = canvasWidgetFocusTargetForId(tree, bounds, *entry)) return target;
      }
    }
  }
  // The order matters. At the end of a tree or group these two return the current target rather
  // than nothing, which keeps the spatial search from carrying the focus out of it.
  if (auto target = canvasWidgetTreeDirectionalFocusTarget(tree, bounds, current, direction)) return target;
  if (auto target = canvasWidgetGroupDirectionalFocusTarget(tree, bounds, current, direction)) return target;
  const std::optional<WidgetFocusTarget> candidate = focusTarget(tree, bounds, current.widget_id, direction);
  // The spatial search may propose any widget in that direction, so its candidate is checked
  // before use; a widget of another kind is refused.
  if (candidate && canvasWidgetSpatialFocusAllowed(tree, index, kind, static_cast<std::size_t>(candidate->node_index),
                                                   static_cast<WidgetKind>(candidate->kind), direction)) {
    return candidate;
  }
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- pure tree questions

std::optional<WidgetFocusTarget> canvasWidgetFocusTargetForId(WidgetLayoutTree tree, Rect bounds,
                                                              std::uint64_t widget_id) {
  const std::optional<std::size_t> index = widgetNodeIndexById(tree, widget_id);
  if (!index) return std::nullopt;
  return focusTargetFromLayoutNode(tree, bounds, *index);
}

std::optional<WidgetFocusTarget> canvasWidgetFocusTargetAtScopedIndex(WidgetLayoutTree tree, Rect bounds,
                                                                      std::size_t scope_root, std::size_t node_index) {
  if (scope_root >= tree.size() || node_index >= tree.size()) return std::nullopt;
  // The climb starts at the node itself, so the scope root counts as part of its own scope.
  for (std::optional<std::size_t> i = node_index; i; i = widgetParentIndex(tree, *i)) {
    if (*i == scope_root) return canvasWidgetFocusTargetForId(tree, bounds, tree[node_index].node.widget_id);
  }
  return std::nullopt;
}

std::optional<FocusDirection> canvasWidgetSpatialFocusDirection(const CanvasWidgetKeyboardInput& input) {
  if (input.phase != CanvasWidgetKeyboardPhase::key_down) return std::nullopt;
  // Shift is not tested, so an arrow with Shift still gives a direction, while Home and End with
  // Shift are refused below.
  if (input.primary_or_command != 0 || input.control != 0 || input.option != 0) return std::nullopt;
  const std::pair<std::string_view, FocusDirection> keys[] = {{"arrowleft", FocusDirection::left},
                                                              {"arrowright", FocusDirection::right},
                                                              {"arrowup", FocusDirection::up},
                                                              {"arrowdown", FocusDirection::down}};
  for (const auto& [name, direction] : keys) {
    if (equalsIgnoringCase(input.key, name)) return direction;
  }
  return std::nullopt;
}

std::optional<FocusEdge> canvasWidgetGroupFocusEdgeFromInput(const CanvasWidgetKeyboardInput& input) {
  if (input.phase != CanvasWidgetKeyboardPhase::key_down) return std::nullopt;
  if (input.primary_or_command != 0 || input.control != 0 || input.option != 0 || input.shift != 0) return std::nullopt;
  if (equalsIgnoringCase(input.key, "home")) return FocusEdge::first;
  if (equalsIgnoringCase(input.key, "end")) return FocusEdge::last;
  return std::nullopt;
}

std::optional<WidgetFocusTarget> canvasWidgetGroupDirectionalFocusTarget(WidgetLayoutTree tree, Rect bounds,
                                                                         const WidgetFocusTarget& current,
                                                                         FocusDirection direction) {
  const auto index = static_cast<std::size_t>(current.node_index);
  // The range check comes before index is used to read the tree.
  if (current.node_index >= tree.size()) return std::nullopt;
  const std::optional<std::size_t> parent = widgetParentIndex(tree, index);
  if (!parent) return std::nullopt;
  const auto kind = static_cast<WidgetKind>(current.kind);
  const int step = groupStep(tree[*parent].node.kind, kind, direction);
  if (step == 0) return std::nullopt;
  // Holds the nearest usable sibling before the current one, overwritten as the loop moves on.
  // With buttons at 4, 5 and 6 and focus on 5, left ends with 4 and right returns 6 as soon as it
  // is reached.
  std::optional<WidgetFocusTarget> before;
  for (std::size_t i = *parent + 1, end = subtreeEnd(tree, *parent); i < end; ++i) {
    const WidgetNode& node = tree[i].node;
    // The range covers all descendants of the group, so deeper nodes and siblings of another kind
    // are dropped here.
    if (widgetParentIndex(tree, i) != parent || node.kind != kind || i == index) continue;
    const std::optional<WidgetFocusTarget> target = canvasWidgetFocusTargetForId(tree, bounds, node.widget_id);
    if (!target) continue;
    if (i < index) before = target;
    if (i > index && step > 0) return target;
  }
  if (step < 0 && before) return before;
  // At the end of the group the focus stays where it is: it does not wrap, and the key still
  // counts as used.
  return current;
}

std::optional<WidgetFocusTarget> canvasWidgetGroupFocusEdgeTarget(WidgetLayoutTree tree, Rect bounds,
                                                                  std::size_t current_index, WidgetKind current_kind,
                                                                  FocusEdge edge) {
  if (current_index >= tree.size() || !groupEdgeAllowed(current_kind, parentKind(tree, current_index))) {
    return std::nullopt;
  }
  // The scans below run over the whole tree, so this check confines them to siblings of the same
  // kind. The current widget qualifies too, so Home on the first one returns that widget itself.
  const auto consider = [&](std::size_t i) -> std::optional<WidgetFocusTarget> {
    if (tree[i].node.kind != current_kind || !sameParent(tree, i, current_index)) return std::nullopt;
    return canvasWidgetFocusTargetForId(tree, bounds, tree[i].node.widget_id);
  };
  if (edge == FocusEdge::first) {
    for (std::size_t i = 0; i < tree.size(); ++i) {
      if (auto target = consider(i)) return target;
    }
  } else {
    for (std::size_t i = tree.size(); i-- > 0;) {
      if (auto target = consider(i)) return target;
    }
  }
  return std::nullopt;
}

// A row is known by its role and not by its kind, so any widget kind can serve as one.
bool isCanvasWidgetTreeRow(const WidgetNode& node) { return node.role_override == kTreeItemRole; }

std::optional<std::size_t> canvasWidgetTreeOfNode(WidgetLayoutTree tree, std::size_t node_index) {
  // The search starts at the parent, so a node is never its own tree, and with nested trees the
  // innermost one is found.
  for (std::optional<std::size_t> i = widgetParentIndex(tree, node_index); i; i = widgetParentIndex(tree, *i)) {
    const WidgetNode& node = tree[*i].node;
    if (node.kind == WidgetKind::tree || node.role_override == kTreeRole) return i;
  }
  return std::nullopt;
}

std::optional<WidgetFocusTarget> canvasWidgetTreeDirectionalFocusTarget(WidgetLayoutTree tree, Rect bounds,
                                                                        const WidgetFocusTarget& current,
                                                                        FocusDirection direction) {
  if (current.node_index >= tree.size()) return std::nullopt;
  const auto row = static_cast<std::size_t>(current.node_index);
  // For anything but a row inside a tree the result is empty, which hands the key to the group
  // rule.
  if (!isCanvasWidgetTreeRow(tree[row].node) || !widgetParentIndex(tree, row)) return std::nullopt;
  const std::optional<std::size_t> owner = canvasWidgetTreeOfNode(tree, row);
  if (!owner) return std::nullopt;
  const OptionalValue<bool>& expanded_state = tree[row].node.expanded;
  // An unset state counts as collapsed, so a row without children behaves like a closed one.
  const bool expanded = expanded_state.set && expanded_state.value;
  switch (direction) {
    case FocusDirection::left:
      // Left on an expanded row and right on a collapsed one name no target here. If the later
      // rules find none either, the caller gets the key back as unused.
      if (expanded) return std::nullopt;
      // A row without a focusable parent row keeps the focus, and the key is still used up.
      return canvasWidgetTreeParentRow(tree, bounds, *owner, row).value_or(current);
    case FocusDirection::right:
      if (!expanded) return std::nullopt;
      return canvasWidgetTreeFirstChildRow(tree, bounds, row).value_or(current);
    case FocusDirection::up:
    case FocusDirection::down:
      return canvasWidgetTreeAdjacentRow(tree, bounds, *owner, row, direction == FocusDirection::down)
          .value_or(current);
    default:
      return std::nullopt;
  }
}

std::optional<WidgetFocusTarget> canvasWidgetTreeFocusEdgeTarget(WidgetLayoutTree tree, Rect bounds,
                                                                 std::size_t current_index, FocusEdge edge) {
  if (current_index >= tree.size() || !isCanvasWidgetTreeRow(tree[current_index].node)) return std::nullopt;
  const std::optional<std::size_t> owner = canvasWidgetTreeOfNode(tree, current_index);
  if (!owner) return std::nullopt;
  // The range starts after the tree node and takes in nested rows, so End can land on a row deep
  // inside the last branch.
  const std::size_t end = subtreeEnd(tree, *owner);
  return edge == FocusEdge::first ? firstRowIn(tree, bounds, *owner + 1, end)
                                  : lastRowIn(tree, bounds, *owner + 1, end);
}

std::optional<WidgetFocusTarget> canvasWidgetTreeFirstChildRow(WidgetLayoutTree tree, Rect bounds,
                                                               std::size_t row_index) {
  if (row_index >= tree.size()) return std::nullopt;
  // All descendants are searched, not just direct children, so a plain container between a row and
  // its child rows does not get in the way.
  return firstRowIn(tree, bounds, row_index + 1, subtreeEnd(tree, row_index));
}

std::optional<WidgetFocusTarget> canvasWidgetTreeParentRow(WidgetLayoutTree tree, Rect bounds, std::size_t tree_index,
                                                           std::size_t row_index) {
  if (row_index >= tree.size()) return std::nullopt;
  // Stopping at the tree node keeps a row outside this tree, such as one that holds the tree, from
  // being taken as the parent.
  for (std::optional<std::size_t> i = widgetParentIndex(tree, row_index); i && *i != tree_index;
       i = widgetParentIndex(tree, *i)) {
    if (auto target = rowTarget(tree, bounds, *i)) return target;
  }
  return std::nullopt;
}

std::optional<WidgetFocusTarget> canvasWidgetTreeAdjacentRow(WidgetLayoutTree tree, Rect bounds, std::size_t tree_index,
                                                             std::size_t row_index, bool forward) {
  if (tree_index >= tree.size() || row_index >= tree.size() || row_index <= tree_index) return std::nullopt;
  const std::size_t end = subtreeEnd(tree, tree_index);
  // Both ranges leave out the row itself. With the tree at 2 and rows at 3, 4 and 5, row 4
  // searches forward from 5 and backward from 3. Backward from a first child reaches its parent
  // row.
  return forward ? firstRowIn(tree, bounds, row_index + 1, end) : lastRowIn(tree, bounds, tree_index + 1, row_index);
}

bool canvasWidgetSpatialFocusAllowed(WidgetLayoutTree tree, std::size_t current_index, WidgetKind current_kind,
                                     std::size_t candidate_index, WidgetKind candidate_kind,
                                     FocusDirection direction) {
  // The kind test comes first: an arrow does not take the focus to a widget of another kind.
  if (current_kind != candidate_kind || current_index >= tree.size() || candidate_index >= tree.size()) return false;
  const bool siblings = sameParent(tree, current_index, candidate_index);
  const std::optional<WidgetKind> parent = parentKind(tree, current_index);
  switch (current_kind) {
    case button: case icon_button: return siblings && isButtonBar(parent) && isHorizontal(direction);
    case toggle_button:
      return siblings && (parent == toolbar || parent == toggle_group) && isHorizontal(direction);
    case menu_item: case list_item: return siblings && isVertical(direction);
    // Cells need no common parent, so the focus can cross from one row container to another.
    case data_cell: return true;
    case segmented_item: return siblings && isHorizontal(direction);
    case radio: return siblings;
    default: return false;
  }
}

std::optional<std::size_t> canvasWidgetAnchoredMenuChildIndex(WidgetLayoutTree tree, std::size_t node_index) {
  if (node_index >= tree.size()) return std::nullopt;
  const std::optional<std::size_t> child = canvasWidgetAnchoredSurfaceChildIndex(tree, node_index);
  if (!child) return std::nullopt;
  const WidgetKind kind = tree[*child].node.kind;
  // An anchored surface of another kind does not count as a menu.
  return kind == menu || kind == popup_menu ? child : std::nullopt;
}

std::optional<std::size_t> canvasWidgetOwnedMenuSurfaceIndex(WidgetLayoutTree tree, std::size_t node_index) {
  if (auto own = canvasWidgetAnchoredMenuChildIndex(tree, node_index)) return own;
  const std::optional<std::size_t> parent = widgetParentIndex(tree, node_index);
  if (!parent) return std::nullopt;
  // The menu may hang on the control itself or on its parent, next to the control.
  const std::optional<std::size_t> sibling = canvasWidgetAnchoredMenuChildIndex(tree, *parent);
  // If the menu found on the parent is the node asked about, the node would own itself, so the
  // result is empty.
  return sibling == node_index ? std::nullopt : sibling;
}

std::optional<std::uint64_t> canvasWidgetMenuSurfaceEntryId(WidgetLayoutTree tree, Rect bounds, std::size_t menu_index,
                                                            bool up) {
  if (menu_index >= tree.size()) return std::nullopt;
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;
  for (std::size_t i = menu_index + 1, end = subtreeEnd(tree, menu_index); i < end; ++i) {
    const WidgetNode& node = tree[i].node;
    if (node.kind != menu_item && node.kind != list_item) continue;
    // Entries that cannot take focus are skipped before the selection is looked at, so a selected
    // one among them does not win.
    if (!canvasWidgetFocusTargetForId(tree, bounds, node.widget_id)) continue;
    // A selected entry wins whichever way the menu is entered. With entries 5, 6 and 7 and none
    // selected, down gives 5 and up gives 7; with 6 selected both give 6.
    if (node.selected != 0) return node.widget_id;
    if (!first) first = node.widget_id;
    last = node.widget_id;
  }
  return up ? last : first;
}

// ---------------------------------------------------------------- runtime

namespace {

// A text input that takes focus from the keyboard without a selection gets
// its caret at the end of its text; either way it scrolls the caret into
// view, as an edit does, and repaints where it is drawn when that moved.
Status placeFocusedCaret(Runtime& runtime, std::uint32_t view_index, std::uint64_t id) {
  RuntimeView& view = runtime.views[view_index];
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, id);
  if (!index) return {};
  WidgetNode& node = view.canvas.layout_nodes[*index].node;
  // Read before the caret is placed, because scrolling the text can change where the widget draws
  // and the old place must be repainted too.
  const Rect drawn_before = canvasWidgetDrawnExtent(view, *index);
  const float offset_before = node.value;
  const bool placed = !node.selection_range.set;
  // Start and end are equal, so this is a caret and not a selection: for "hello" both are 5. It
  // has to be set before the scroll below, which follows the caret.
  if (placed) node.selection_range = {{node.text.size(), node.text.size()}, true};
  scrollCanvasTextInputCaretIntoView(view, *index);
  // With the selection and the offset both unchanged, the semantics and the drawing are still
  // current, so just the surrounding scroll views are adjusted.
  if (!placed && node.value == offset_before) return revealCanvasTextInputCaret(runtime, view_index, *index);
  TRY(refreshCanvasWidgetSemantics(view));
  // A caret placed without moving the text adds no rectangle here.
  if (node.value != offset_before) {
    const Rect drawn = *commands::unionOptionalBounds(drawn_before, canvasWidgetDrawnExtent(view, *index));
    TRY(invalidateForCanvasWidgetDirty(runtime, view_index, canvasWidgetDirtyBounds(view, *index, drawn)));
  }
  // The scroll views holding it follow its caret; found again, as
  // repainting may have called the platform.
  const std::optional<std::size_t> again = canvasWidgetNodeIndexById(runtime.views[view_index], id);
  // If the widget is gone by now there is nothing left to reveal, and that is not an error.
  return again ? revealCanvasTextInputCaret(runtime, view_index, *again) : Status{};
}

}  // namespace

Result<bool> setCanvasWidgetFocusFromKeyboardMoved(Runtime& runtime, std::uint32_t view_index,
                                                   std::optional<std::uint64_t> previous_id, std::uint64_t new_id) {
  // An empty previous id counts as 0. From nothing to 3 is a move; from 3 to 3, or from 3 to 0, is
  // not.
  const bool moved = new_id != 0 && new_id != previous_id.value_or(0);
  if (!isGpuSurface(runtime, view_index)) return moved;
  RuntimeView& view = runtime.views[view_index];
  ViewCanvasState& canvas = view.canvas;
  // Both ids must match. A button focused by a click has its focused id set but no visible id, so
  // a key that lands on it again still goes on to show its focus.
  if (canvas.focused_widget_id == new_id && canvas.focus_visible_widget_id == new_id) {
    // A text input the key leaves focused shows its caret, as one taking focus does.
    if (new_id != 0 && canEditCanvasWidgetText(view, new_id)) TRY(placeFocusedCaret(runtime, view_index, new_id));
    return moved;
  }
  // Must be read before the ids change, or the widget losing the focus would not be repainted.
  const CanvasWidgetRenderState before = canvasWidgetRenderState(view);
  canvas.focused_widget_id = new_id;
  canvas.focus_visible_widget_id = new_id;
  // Runs after the ids are stored and before the second snapshot, so the new state is read with
  // the caret in place.
  if (new_id != 0 && canEditCanvasWidgetText(view, new_id)) TRY(placeFocusedCaret(runtime, view_index, new_id));
  TRY(invalidateForCanvasWidgetRenderStateChange(runtime, view_index, before, canvasWidgetRenderState(view)));
  return moved;
}

Status updateCanvasWidgetFocusFromPointer(Runtime& runtime, const RoutedPointerInput& input) {
  if (input.kind != WidgetPointerKind::down) return {};
  const std::optional<std::uint32_t> view_index = findViewIndex(runtime, input.window_id, input.view_label);
  if (!view_index || !runtime.views[*view_index].open || !isGpuSurface(runtime, *view_index)) return {};
  RuntimeView& view = runtime.views[*view_index];
  // Both stay 0 when the press hits no widget, or one that cannot take focus, so such a press
  // clears the focus.
  std::uint64_t focused = 0;
  std::uint64_t visible = 0;
  if (input.target.present != 0) {
    const std::uint64_t id = input.target.widget_id;
    // A hit widget without an id cannot be named as the focus, and the current focus is left
    // alone.
    if (id == 0) return {};
    if (canvasWidgetFocusTargetForId(canvasWidgetTree(view), canvasWidgetViewBounds(view), id)) {
      focused = id;
      // A click shows the focus just for text inputs. Other widgets take it with the visible id at
      // 0, which is how the keyboard code later tells a clicked list item.
      if (isEditableTextKind(static_cast<WidgetKind>(input.target.kind))) visible = id;
    }
  }
  ViewCanvasState& canvas = view.canvas;
  if (canvas.focused_widget_id == focused && canvas.focus_visible_widget_id == visible) return {};
  const CanvasWidgetRenderState before = canvasWidgetRenderState(view);
  canvas.focused_widget_id = focused;
  canvas.focus_visible_widget_id = visible;
  return invalidateForCanvasWidgetRenderStateChange(runtime, *view_index, before, canvasWidgetRenderState(view));
}

Result<CanvasWidgetFocusKeyResult> moveCanvasWidgetFocusForKey(Runtime& runtime, std::uint32_t view_index,
                                                               const CanvasWidgetKeyboardInput& input) {
  if (input.phase != CanvasWidgetKeyboardPhase::key_down || !isGpuSurface(runtime, view_index)) {
    return CanvasWidgetFocusKeyResult{};
  }
  const RuntimeView& view = runtime.views[view_index];
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  const Rect bounds = canvasWidgetViewBounds(view);
  const std::uint64_t focused_id = view.canvas.focused_widget_id;
  std::optional<WidgetFocusTarget> target;
  if (equalsIgnoringCase(input.key, "tab")) {
    // Works without a focused widget as well, whereas Home, End and the arrows below need a
    // current target to start from.
    target = tabTarget(tree, bounds, focused_id, input.shift != 0);
  } else {
    const std::optional<WidgetFocusTarget> current = canvasWidgetFocusTargetForId(tree, bounds, focused_id);
    if (!current) return CanvasWidgetFocusKeyResult{};
    const WidgetNode& node = tree[static_cast<std::size_t>(current->node_index)].node;
    // A click on list item 5 leaves the focused id at 5 and the visible id at 0. Home, End and the
    // arrows are then reported as unused until the focus is moved by keyboard; tree rows are
    // exempt.
    const bool pointer_focused_item = view.canvas.focus_visible_widget_id != focused_id &&
                                      node.kind == list_item && !isCanvasWidgetTreeRow(node);
    if (pointer_focused_item) return CanvasWidgetFocusKeyResult{};
    // A key that is neither Home, End nor an arrow passes both tests and leaves target empty.
    if (const auto edge = canvasWidgetGroupFocusEdgeFromInput(input)) {
      target = edgeTarget(tree, bounds, *current, *edge);
    } else if (const auto direction = canvasWidgetSpatialFocusDirection(input)) {
      target = directionalTarget(tree, bounds, *current, *direction);
    }
  }
  if (!target) {
    // Tab with nowhere to go leaves a text input focused: it shows its caret.
    const bool tab = equalsIgnoringCase(input.key, "tab");
    if (tab && focused_id != 0 && canEditCanvasWidgetText(view, focused_id)) {
      TRY(placeFocusedCaret(runtime, view_index, focused_id));
    }
    return CanvasWidgetFocusKeyResult{};
  }
  // The target can be the widget already focused, as with right on the last button of a toolbar.
  // The key is then used, but moved is false.
  const bool moved = TRY(setCanvasWidgetFocusFromKeyboardMoved(runtime, view_index, focused_id, target->widget_id));
  return CanvasWidgetFocusKeyResult{.used = true, .moved = moved};
}

}  // namespace teskar
