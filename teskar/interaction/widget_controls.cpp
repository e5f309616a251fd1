/*
 * Applies user changes to the controls of a view's laid-out widget tree: toggles, single
 * selection, sliders, split panes and resizable panels, from pointer positions or from keys sent
 * to the focused widget. Each mutator checks kind, state and input first, edits the layout nodes
 * in place, then refreshes the semantics and returns the rectangle to redraw. A
 * default-constructed change means that nothing was altered. Slider drags and split moves also
 * queue the widget's id in the view's canvas state. The two dispatch functions at the end drain
 * those queues and send the application one event per id, reading the value at that moment, so
 * they have to run after the changes.
 */
#include "teskar/interaction/widget_controls.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/base/ascii_text.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_focus.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/control_geometry.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_metrics.hpp"

namespace teskar {

namespace {

using enum WidgetKind;

// A requested split fraction is raised to this before the pane limits apply, because
// storedSplitFraction reads a stored 0 as unset and answers one half. It also keeps the divisor in
// splitFractionRange above 0.
constexpr float kMinimumSplitFraction = 0.0001f;
// Smallest width of a resizable panel; a panel taller than this has its own height as the lower
// limit instead.
constexpr float kResizablePanelFloor = 48;

// Kinds whose items exclude each other under one parent. Tree rows are grouped by their tree
// instead, and selectionGroup puts a further condition on menu items.
bool isSelectionGroupKind(WidgetKind kind) {
  return kind == menu_item || kind == list_item || kind == data_cell || kind == segmented_item || kind == radio;
}

// Queues an id unless it is already waiting, so several moves between two drains end in one event
// for the widget, which then carries the latest value.
void addOnce(BoundedList<std::uint64_t, 4>& ids, std::uint64_t id) {
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
  (void)ids.push(id, Error::NoSpaceLeft);  // a full list drops the id
}

// A change without a visible rectangle still counts as changed, with an empty rectangle, so
// callers that test the flag before queueing an event do not miss it.
CanvasWidgetControlChange changeWith(std::optional<Rect> dirty) {
  return CanvasWidgetControlChange{.dirty = dirty.value_or(Rect{}), .changed = 1};
}

// The common end of every change: semantics and revision, then the node's
// rectangle clipped by its clipping ancestors.
Result<CanvasWidgetControlChange> commit(RuntimeView& view, std::size_t node_index, Rect rect) {
  // The node must already hold its new state here, since the semantics are rebuilt from it. When
  // the refresh fails the error is returned and the edits stay in the node; nothing is rolled
  // back.
  TRY(refreshCanvasWidgetSemantics(view));
  return changeWith(canvasWidgetDirtyBounds(view, node_index, rect));
}

// Writes the index only when the widget is found; on a null result it keeps the caller's value.
// The pointer leads into the view's own node list, so writes through it change the live layout.
WidgetLayoutNode* nodeById(RuntimeView& view, std::uint64_t widget_id, std::size_t& index) {
  const std::optional<std::size_t> found = canvasWidgetNodeIndexById(view, widget_id);
  if (!found) return nullptr;
  index = *found;
  return &view.canvas.layout_nodes[*found];
}

// The selection group of an item at `target`: whether `other` belongs to it.
// No group at all answers false for every node.
struct SelectionGroup {
  WidgetLayoutTree tree;
  std::size_t target = 0;
  // At most one of the two flags is set. With both false the item has no group and
  // setCanvasWidgetSelected leaves everything as it is.
  bool by_tree = false;
  bool by_parent = false;
  std::optional<std::size_t> owner{};  // the tree of a row, or the parent of an item

  bool contains(std::size_t other) const {
    // The target is left out so that the loop clearing the other members cannot switch off the
    // item about to be selected.
    if (other == target) return false;
    const WidgetNode& node = tree[other].node;
    // Rows at different depths belong together as long as they share the tree, so selecting a
    // nested row clears one at the top level.
    if (by_tree) return isCanvasWidgetTreeRow(node) && canvasWidgetTreeOfNode(tree, other) == owner;
    // Kind and parent must both match: radios and list items below the same parent form two
    // separate groups. Items without a parent compare equal through their empty owners and so form
    // a group too.
    if (by_parent) return node.kind == tree[target].node.kind && widgetParentIndex(tree, other) == owner;
    return false;
  }
};

// Works out which nodes compete with the target for the selection: the rows of its tree, or its
// siblings of the same kind. The tree row test comes first, so a row whose kind is also in
// isSelectionGroupKind is grouped by tree and not by parent.
SelectionGroup selectionGroup(WidgetLayoutTree tree, std::size_t target) {
  SelectionGroup group{.tree = tree, .target = target};
  const WidgetNode& node = tree[target].node;
  if (isCanvasWidgetTreeRow(node)) {
    group.by_tree = true;
    group.owner = canvasWidgetTreeOfNode(tree, target);
    return group;
  }
  if (!isSelectionGroupKind(node.kind)) return group;
  // Must be set before the menu scan below, because contains() answers by this flag.
  group.by_parent = true;
  group.owner = widgetParentIndex(tree, target);
  if (node.kind != menu_item) return group;
  // A menu item selects only in a menu that already shows a checked item.
  bool any_on = isCanvasWidgetControlOn(node);
  for (std::size_t i = 0; i < tree.size() && !any_on; ++i) {
    any_on = group.contains(i) && isCanvasWidgetControlOn(tree[i].node);
  }
  // In a menu of three items with none on, this turns the flag off again and the group is empty,
  // so picking an item selects nothing. With one item on, the menu behaves like a radio group.
  group.by_parent = any_on;
  return group;
}

// The split fraction held in a split view node: its value when finite and
// above 0 (at most 1), else one half.
float storedSplitFraction(const WidgetNode& split) {
  return std::isfinite(split.value) && split.value > 0 ? std::fmin(split.value, 1.0f) : 0.5f;
}

// Tree indices of the direct children that make up a split. The panes are told apart by their
// order in the tree, wherever the divider stands among them.
struct SplitParts {
  std::optional<std::size_t> first;
  std::optional<std::size_t> second;
  std::optional<std::size_t> divider;
};

SplitParts splitParts(WidgetLayoutTree tree, std::size_t split) {
  SplitParts parts;
  // Descendants follow their ancestor directly with a greater depth, so the first node at the
  // split's depth or above ends its subtree.
  for (std::size_t i = split + 1; i < tree.size() && tree[i].depth > tree[split].depth; ++i) {
    // Skips deeper descendants, so that the divider of a split nested in a pane is not taken for
    // this one's.
    if (widgetParentIndex(tree, i) != split) continue;
    if (tree[i].node.kind == split_divider) {
      // The first divider counts; further dividers, like a third pane, are ignored.
      if (!parts.divider) parts.divider = i;
    } else if (!parts.first) {
      parts.first = i;
    } else if (!parts.second) {
      parts.second = i;
    }
  }
  return parts;
}

// The width left for both panes and the divider. Padding index 3 is the left side and 1 the right;
// padding wider than the frame gives 0 and not a negative width.
float innerSplitWidth(const WidgetLayoutNode& split) {
  return std::fmax(split.frame.width - split.node.padding[3] - split.node.padding[1], 0.0f);
}

// Left padding is capped at the frame's width, so the edge cannot lie beyond the right side of the
// split.
float splitLeftEdge(const WidgetLayoutNode& split) {
  return split.frame.x + std::fmin(split.node.padding[3], split.frame.width);
}

// The fractions the panes' minimum widths leave; when both cannot be met the
// fraction splits in proportion of the two minimums.
std::pair<float, float> splitFractionRange(const WidgetNode& first, const WidgetNode& second, float available) {
  // Without room every fraction gives panes of no width, so nothing is restricted; the test also
  // keeps 0 and NaN out of the divisions below.
  if (!(available > 0)) return {0.0f, 1.0f};
  // With 200 available and minimums of 60 and 40, the range is 0.3 to 0.8. Each minimum counts for
  // at most the whole width, because its share is clamped to 1.
  float lo = std::clamp(std::fmax(first.min_size[0], 0.0f) / available, 0.0f, 1.0f);
  float hi = std::clamp(1 - std::fmax(second.min_size[0], 0.0f) / available, 0.0f, 1.0f);
  if (lo > hi) {
    // With 100 available and minimums of 90 and 60, the limits cross at 0.9 and 0.4. The result is
    // 0.9 / (0.9 + 0.6) = 0.6 for both, so the panes get 60 and 40 and the divider has a single
    // possible place.
    lo = lo / std::fmax(lo + (1 - hi), kMinimumSplitFraction);
    hi = lo;
  }
  return {lo, hi};
}

// The frame is stored twice, in the layout entry and in its node, and the code here reads both:
// sliders use the node's copy, splits the entry's. Writing one alone would let them drift apart.
void setFrameX(WidgetLayoutNode& layout, float x) {
  layout.frame.x = x;
  layout.node.frame.x = x;
}

void setFrameWidth(WidgetLayoutNode& layout, float width) {
  layout.frame.width = width;
  layout.node.frame.width = width;
}

bool keyIn(std::string_view key, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return equalsIgnoringCase(key, name); });
}

// Shift is not ruled out, since it selects the larger step in steppedValue.
bool plainKeyDown(const CanvasWidgetKeyboardInput& input) {
  return input.phase == CanvasWidgetKeyboardPhase::key_down && input.control == 0 && input.option == 0 &&
         input.primary_or_command == 0;
}

// The new value for an arrow, home or end key, or none when the key has no meaning here. The
// result may leave the range, as 0.98 plus a step of 0.05 gives 1.03, so callers clamp it.
std::optional<float> steppedValue(float current, const CanvasWidgetKeyboardInput& input, bool vertical_arrows) {
  if (!plainKeyDown(input)) return std::nullopt;
  const float step = input.shift != 0 ? 0.1f : 0.05f;
  if (keyIn(input.key, {"arrowleft"}) || (vertical_arrows && keyIn(input.key, {"arrowdown"}))) return current - step;
  if (keyIn(input.key, {"arrowright"}) || (vertical_arrows && keyIn(input.key, {"arrowup"}))) return current + step;
  if (keyIn(input.key, {"home"})) return 0.0f;
  if (keyIn(input.key, {"end"})) return 1.0f;
  return std::nullopt;
}

// The keys of a focused tree row; none when the key falls through.
std::optional<Result<CanvasWidgetControlChange>> treeRowKey(RuntimeView& view, std::size_t index,
                                                            const CanvasWidgetKeyboardInput& input, bool focus_moved) {
  WidgetNode& node = view.canvas.layout_nodes[index].node;
  // Selection follows the focus: a navigation key selects when it has already moved the focus, as
  // the index is that of the newly focused row. Without a move those keys do nothing here.
  if (isWidgetActivationKey(input.key) ||
      (focus_moved && keyIn(input.key, {"home", "end", "arrowup", "arrowdown"}))) {
    return setCanvasWidgetSelected(view, node.widget_id);
  }
  // Right acts on a closed row and left on an open one, and both need a row that has an expanded
  // state at all. In the other cases the key is left to the caller.
  const bool expand = keyIn(input.key, {"arrowright"}) && node.expanded.set && !node.expanded.value;
  const bool collapse = keyIn(input.key, {"arrowleft"}) && node.expanded.set && node.expanded.value;
  if (!expand && !collapse) return std::nullopt;
  // One of the two flags is true at this point, so storing expand also writes false for a
  // collapse.
  node.expanded.value = expand;
  return commit(view, index, node.frame);
}

// Moves the split that owns a focused divider. Home asks for 0, but the pane limits still apply:
// with a lower limit of 0.3 the divider stops at 0.3.
Result<CanvasWidgetControlChange> splitDividerKey(RuntimeView& view, std::size_t divider,
                                                  const CanvasWidgetKeyboardInput& input) {
  const std::optional<std::size_t> split = widgetParentIndex(canvasWidgetTree(view), divider);
  if (!split || view.canvas.layout_nodes[*split].node.kind != split_view) return CanvasWidgetControlChange{};
  const float current = storedSplitFraction(view.canvas.layout_nodes[*split].node);
  const std::optional<float> next = widgetSplitDividerKeyboardValue(current, input);
  if (!next) return CanvasWidgetControlChange{};
  return applyCanvasWidgetSplitFractionMoved(view, *split, clampUnit(*next), true);
}

// Where the view's queued events are sent: found again before each delivery,
// since the application may change the view table.
struct ViewAddress {
  std::uint64_t window_id = 0;
  FixedString<kViewLabelBytes> label;
};

// Sends the ids queued in one of the view's lists. It stops quietly once the view is gone, and a
// failed send ends the loop with an error.
template <class Send>
Status drainPending(Runtime& runtime, std::uint32_t view_index, BoundedList<std::uint64_t, 4> ViewCanvasState::*list,
                    Send send) {
  if (!isGpuSurface(runtime, view_index)) return {};
  RuntimeView& view = runtime.views[view_index];
  // The ids are copied and the list cleared before the first send. An id queued by an event
  // handler therefore waits for the next drain, and after an error the remaining ids are not sent
  // later.
  const BoundedList<std::uint64_t, 4> ids = view.canvas.*list;
  (view.canvas.*list).clear();
  const ViewAddress address{view.window_id, view.label};
  for (std::uint64_t id : ids) {
    // The slot index may point to another view after a handler ran, so window and label are looked
    // up again for each id.
    const std::optional<std::uint32_t> index = findViewIndex(runtime, address.window_id, address.label.view());
    if (!index) return {};
    TRY(send(runtime.views[*index], id));
  }
  return {};
}

}  // namespace

// A control is on by either field: selected 0 with value 0.5 counts as on. Code that switches one
// off must clear both.
bool isCanvasWidgetControlOn(const WidgetNode& node) { return node.selected != 0 || node.value >= 0.5f; }

Result<CanvasWidgetControlChange> setCanvasWidgetValue(RuntimeView& view, std::size_t node_index, float value) {
  if (node_index >= canvasWidgetTree(view).size()) return CanvasWidgetControlChange{};
  WidgetNode& node = view.canvas.layout_nodes[node_index].node;
  const float clamped = clampUnit(value);
  // Compared after clamping, so dragging further past an end causes no repeated refresh or redraw.
  if (clamped == node.value) return CanvasWidgetControlChange{};
  node.value = clamped;
  return commit(view, node_index, node.frame);
}

// Flips a boolean control, writing both state fields so that isCanvasWidgetControlOn agrees with
// either. Disabled widgets, unknown ids and other kinds are left unchanged.
Result<CanvasWidgetControlChange> toggleCanvasWidgetBooleanControl(RuntimeView& view, std::uint64_t widget_id) {
  std::size_t index = 0;
  WidgetLayoutNode* layout = nodeById(view, widget_id, index);
  if (layout == nullptr || !isBooleanToggleKind(layout->node.kind) || layout->node.disabled != 0) {
    return CanvasWidgetControlChange{};
  }
  WidgetNode& node = layout->node;
  const bool on = isCanvasWidgetControlOn(node);
  node.selected = on ? 0 : 1;
  node.value = on ? 0.0f : 1.0f;
  if (node.kind == accordion) {
    BoundedList<std::uint64_t, kToggledAccordionCapacity>& toggled = view.canvas.toggled_accordion_ids;
    // The list notes that an accordion was toggled, not whether it is open; a second toggle adds
    // nothing.
    if (std::find(toggled.begin(), toggled.end(), widget_id) == toggled.end()) {
      (void)toggled.push(widget_id, Error::NoSpaceLeft);  // further ids are dropped
    }
  }
  return commit(view, index, node.frame);
}

// Selects one item and switches off the rest of its group. It does not go through commit, because
// the dirty area joins every member that changed and the semantics are refreshed once, after all
// the edits.
Result<CanvasWidgetControlChange> setCanvasWidgetSelected(RuntimeView& view, std::uint64_t widget_id) {
  std::size_t index = 0;
  WidgetLayoutNode* target = nodeById(view, widget_id, index);
  if (target == nullptr || target->node.disabled != 0) return CanvasWidgetControlChange{};
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  const SelectionGroup group = selectionGroup(tree, index);
  if (!group.by_tree && !group.by_parent) return CanvasWidgetControlChange{};
  std::optional<Rect> dirty;
  bool turned_off = false;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    WidgetLayoutNode& member = view.canvas.layout_nodes[i];
    // Members that are already off are skipped, which keeps them out of the dirty area.
    if (!group.contains(i) || !isCanvasWidgetControlOn(member.node)) continue;
    member.node.selected = 0;
    member.node.value = 0;
    turned_off = true;
    dirty = commands::unionOptionalBounds(dirty, canvasWidgetDirtyBounds(view, i, member.frame));
  }
  // A repeated selection changes nothing. An item with selected 1 but value 0 goes on, so that
  // both fields end up set.
  if (target->node.selected != 0 && target->node.value == 1.0f && !turned_off) return CanvasWidgetControlChange{};
  dirty = commands::unionOptionalBounds(dirty, canvasWidgetDirtyBounds(view, index, target->frame));
  target->node.selected = 1;
  target->node.value = 1.0f;
  TRY(refreshCanvasWidgetSemantics(view));
  return changeWith(dirty);
}

Result<CanvasWidgetControlChange> applyCanvasWidgetSliderValue(RuntimeView& view, std::uint64_t widget_id,
                                                               float pointer_x) {
  std::size_t index = 0;
  const WidgetLayoutNode* slider = nodeById(view, widget_id, index);
  if (slider == nullptr || slider->node.kind != WidgetKind::slider || slider->node.disabled != 0) {
    return CanvasWidgetControlChange{};
  }
  const Rect bounds = slider->node.frame;
  // A slider without width would divide by 0, and a NaN pointer would pass through the clamp into
  // the value.
  if (!(bounds.width > 0) || !std::isfinite(pointer_x)) return CanvasWidgetControlChange{};
  // With a frame starting at 100 and 200 wide, a pointer at 150 gives 0.25; positions outside the
  // frame give 0 or 1.
  const CanvasWidgetControlChange change =
      TRY(setCanvasWidgetValue(view, index, std::clamp((pointer_x - bounds.x) / bounds.width, 0.0f, 1.0f)));
  // A pointer move that leaves the value alone queues no event.
  if (change.changed != 0) addOnce(view.canvas.pending_slider_ids, widget_id);
  return change;
}

Result<CanvasWidgetControlChange> applyCanvasWidgetSplitFractionMoved(RuntimeView& view, std::size_t split_index,
                                                                      float fraction, bool note_event) {
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  if (split_index >= tree.size() || !std::isfinite(fraction)) return CanvasWidgetControlChange{};
  WidgetLayoutNode& split = view.canvas.layout_nodes[split_index];
  if (split.node.kind != split_view || split.node.disabled != 0) return CanvasWidgetControlChange{};
  const SplitParts parts = splitParts(tree, split_index);
  // Both panes and a divider are required; a half-built split keeps its layout.
  if (!parts.first || !parts.second || !parts.divider) return CanvasWidgetControlChange{};
  WidgetLayoutNode& first = view.canvas.layout_nodes[*parts.first];
  WidgetLayoutNode& second = view.canvas.layout_nodes[*parts.second];
  WidgetLayoutNode& divider = view.canvas.layout_nodes[*parts.divider];

  const float inner = innerSplitWidth(split);
  const float available = std::fmax(inner - divider.frame.width, 0.0f);
  const auto [lo, hi] = splitFractionRange(first.node, second.node, available);
  // With 400 available and limits of 0.25 and 0.75, a request of 0.1 becomes 0.25 and the first
  // pane 100 wide. The pane limits are applied last and so win over the minimum fraction.
  const float next = std::clamp(std::clamp(fraction, kMinimumSplitFraction, 1.0f), lo, hi);
  // The old fraction is limited in the same way, so a stored value outside the limits is compared
  // by its effective position.
  const float previous = std::clamp(storedSplitFraction(split.node), lo, hi);
  if (next == previous) return CanvasWidgetControlChange{};
  const float left = splitLeftEdge(split);
  const float first_width = available * next;
  const float divider_x = left + first_width;
  const float dx = divider_x - divider.frame.x;
  // The fractions can differ while the divider stays put, for instance when no width is available.
  // Returning before the first write leaves the stored fraction as it was.
  if (dx == 0) return CanvasWidgetControlChange{};

  // Split and divider both carry the fraction, so they are written together.
  split.node.value = next;
  divider.node.value = next;
  setFrameWidth(first, first_width);
  setFrameX(divider, divider_x);
  setFrameX(second, divider_x + divider.frame.width);
  // Needs the pane's new x from the line before: the width runs from there to the inner right
  // edge, or is 0 when nothing is left.
  setFrameWidth(second, std::fmax(left + inner - second.frame.x, 0.0f));
  // The second pane's left edge moved, so its content has to move along. The first pane's left
  // edge is fixed and its content stays.
  translateCanvasWidgetDescendantsX(view, *parts.second, dx);
  if (note_event) noteCanvasWidgetResizeEvent(view, split.node.widget_id);
  TRY(refreshCanvasWidgetSemantics(view));
  // The split's whole frame is redrawn, since both panes and the divider changed.
  return changeWith(canvasWidgetDirtyBounds(view, split_index, split.frame));
}

Result<CanvasWidgetControlChange> applyCanvasWidgetSplitDividerPointer(RuntimeView& view, std::uint64_t divider_id,
                                                                       float pointer_x) {
  if (!std::isfinite(pointer_x)) return CanvasWidgetControlChange{};
  std::size_t index = 0;
  const WidgetLayoutNode* divider = nodeById(view, divider_id, index);
  if (divider == nullptr || divider->node.kind != split_divider) return CanvasWidgetControlChange{};
  const std::optional<std::size_t> split_index = widgetParentIndex(canvasWidgetTree(view), index);
  if (!split_index) return CanvasWidgetControlChange{};
  const WidgetLayoutNode& split = view.canvas.layout_nodes[*split_index];
  if (split.node.kind != split_view || !(split.frame.width >= 0 && split.frame.height >= 0)) {
    return CanvasWidgetControlChange{};
  }
  const float available = std::fmax(innerSplitWidth(split) - divider->frame.width, 0.0f);
  if (!(available > 0)) return CanvasWidgetControlChange{};
  // Half the divider's width is taken off so that its centre lands under the pointer. With the
  // left edge at 0, a divider of 10 and 400 available, a pointer at 205 gives 200 / 400 = 0.5.
  const float fraction = (pointer_x - splitLeftEdge(split) - 0.5f * divider->frame.width) / available;
  // The pointer takes over from a running tween. Were it left in place, the resize event would
  // report the tween's target and not the dragged position.
  removeCanvasWidgetLayoutTween(view, split.node.widget_id);
  return applyCanvasWidgetSplitFractionMoved(view, *split_index, fraction, true);
}

// Shifts everything below a node but not the node itself, whose own frame the caller has already
// set.
void translateCanvasWidgetDescendantsX(RuntimeView& view, std::size_t node_index, float dx) {
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  if (node_index >= tree.size()) return;
  for (std::size_t i = node_index + 1; i < tree.size() && tree[i].depth > tree[node_index].depth; ++i) {
    WidgetLayoutNode& layout = view.canvas.layout_nodes[i];
    layout.frame.x += dx;
    layout.node.frame = layout.frame;
  }
}

void noteCanvasWidgetResizeEvent(RuntimeView& view, std::uint64_t split_id) {
  addOnce(view.canvas.pending_resize_ids, split_id);
}

Result<CanvasWidgetControlChange> applyCanvasWidgetResizableDelta(RuntimeView& view, std::uint64_t widget_id,
                                                                  float dx) {
  if (!std::isfinite(dx) || dx == 0) return CanvasWidgetControlChange{};
  std::size_t index = 0;
  WidgetLayoutNode* panel = nodeById(view, widget_id, index);
  if (panel == nullptr || panel->node.kind != resizable_panel || panel->node.disabled != 0 ||
      !std::isfinite(panel->node.frame.width)) {
    return CanvasWidgetControlChange{};
  }
  const Rect old_frame = panel->frame;
  // The lower limit is the panel's height or 48, whichever is greater. A panel 100 wide and 30
  // high that is narrowed by 80 stops at 48; with a height of 70 it stops at 70.
  const float width =
      std::fmax(std::fmax(panel->node.frame.height, kResizablePanelFloor), old_frame.width + dx);
  if (width == old_frame.width) return CanvasWidgetControlChange{};
  setFrameWidth(*panel, width);
  // Old and new frames are joined so that the strip uncovered by a shrinking panel is redrawn too.
  const std::optional<Rect> both = commands::unionOptionalBounds(old_frame, panel->frame);
  return commit(view, index, both.value_or(panel->frame));
}

// Measures how far a toggle's knob moves between its two ends, and reports the state held now;
// called after a toggle, that is the new one. Other kinds and disabled toggles give an empty
// result.
CanvasWidgetToggleTravel canvasWidgetToggleAnimation(const RuntimeView& view, std::uint64_t widget_id) {
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, widget_id);
  if (!index) return {};
  const WidgetNode& node = view.canvas.layout_nodes[*index].node;
  if (node.kind != toggle || node.disabled != 0) return {};
  const WidgetRenderTheme& theme = view.canvas.theme;
  const float inset = 2 * widgetDensityFactor(theme) * widgetSizeFactor(node.size);
  const Rect track = toggleWidgetTrackRect(node, theme);
  // The knob fills the track's height less the inset on both sides. A track 40 by 24 with an inset
  // of 2 has a knob of 20, ends at 2 and 18 from its left, and a travel of 16.
  const float knob = std::fmax(track.height - 2 * inset, 0.0f);
  float off = track.x + inset;
  float on = track.x + track.width - knob - inset;
  // Each end is rounded to the grid before subtracting, so the travel is the distance between two
  // grid positions. At a scale of 2, 10.3 becomes 10.5.
  if (widgetSnapsFrames(theme)) {
    off = std::round(off * theme.snap_scale) / theme.snap_scale;
    on = std::round(on * theme.snap_scale) / theme.snap_scale;
  }
  const float travel = on - off;
  // A track too narrow for its knob has nothing to animate.
  if (!(travel > 0)) return {};
  return CanvasWidgetToggleTravel{.widget_id = widget_id,
                                  .travel = travel,
                                  .dirty = canvasWidgetDirtyBounds(view, *index, node.frame).value_or(Rect{}),
                                  .on = static_cast<std::uint8_t>(isCanvasWidgetControlOn(node) ? 1 : 0),
                                  .present = 1};
}

std::optional<float> widgetSliderKeyboardValue(float current, const CanvasWidgetKeyboardInput& input) {
  return steppedValue(current, input, true);
}

// Up and down are not taken for a divider, which moves sideways; for a slider they count as right
// and left.
std::optional<float> widgetSplitDividerKeyboardValue(float current, const CanvasWidgetKeyboardInput& input) {
  return steppedValue(current, input, false);
}

// Routes a plain key press to the rule for the focused widget's kind. Focus must already have been
// updated, since the widget is found by the focused id and focus_moved tells whether this key
// changed it.
Result<CanvasWidgetControlChange> applyCanvasWidgetFocusedControlKey(RuntimeView& view,
                                                                     const CanvasWidgetKeyboardInput& input,
                                                                     bool focus_moved) {
  if (!plainKeyDown(input)) return CanvasWidgetControlChange{};
  std::size_t index = 0;
  const WidgetLayoutNode* focused = nodeById(view, view.canvas.focused_widget_id, index);
  if (focused == nullptr || focused->node.disabled != 0) return CanvasWidgetControlChange{};
  const WidgetNode& node = focused->node;
  if (isCanvasWidgetTreeRow(node)) {
    // Tree rows go first because of their own expand and navigation keys; a key they do not take
    // continues with the kind checks below.
    if (auto handled = treeRowKey(view, index, input, focus_moved)) return *handled;
  }
  const bool activation = isWidgetActivationKey(input.key);
  if (isBooleanToggleKind(node.kind)) {
    return activation ? toggleCanvasWidgetBooleanControl(view, node.widget_id) : CanvasWidgetControlChange{};
  }
  if (isSelectionGroupKind(node.kind)) {
    return activation ? setCanvasWidgetSelected(view, node.widget_id) : CanvasWidgetControlChange{};
  }
  if (node.kind == WidgetKind::slider) {
    const std::optional<float> next = widgetSliderKeyboardValue(node.value, input);
    return next ? setCanvasWidgetValue(view, index, clampUnit(*next)) : CanvasWidgetControlChange{};
  }
  if (node.kind == split_divider) return splitDividerKey(view, index, input);
  // Scroll containers scroll elsewhere; buttons, selects and search inputs
  // activate in the input dispatch; other kinds take no keys.
  return CanvasWidgetControlChange{};
}

void removeCanvasWidgetLayoutTween(RuntimeView& view, std::uint64_t widget_id) {
  auto& tweens = view.canvas.layout_tweens;
  for (std::size_t i = 0; i < tweens.size(); ++i) {
    if (tweens[i].widget_id != widget_id) continue;
    // The last tween fills the gap, so the order of the list is not kept. The loop must stop here,
    // as the count has changed; only the first match is removed.
    tweens[i] = tweens[tweens.size() - 1];
    --tweens.count;
    return;
  }
}

// Sends the queued split moves to the application, each with the fraction in force at delivery.
Status dispatchPendingCanvasWidgetResizeEvents(Runtime& runtime, const AppHandle& app, std::uint32_t view_index) {
  return drainPending(runtime, view_index, &ViewCanvasState::pending_resize_ids,
                      [&](const RuntimeView& view, std::uint64_t id) -> Status {
                        const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, id);
                        // The tree may have changed since the id was queued, so a missing widget
                        // or one of another kind is skipped without an error.
                        if (!index || view.canvas.layout_nodes[*index].node.kind != split_view) return {};
                        float fraction = view.canvas.layout_nodes[*index].node.value;
                        for (const CanvasWidgetLayoutTween& tween : view.canvas.layout_tweens) {
                          if (tween.widget_id != id) continue;
                          // While a tween is listed for the split, its target is reported in place
                          // of the value the node holds at the moment.
                          fraction = tween.target;
                          break;
                        }
                        const CanvasWidgetResize resize{.window_id = view.window_id,
                                                        .view_label = view.label.view(),
                                                        .widget_id = id,
                                                        .fraction = fraction};
                        return dispatchEvent(runtime, app, Event::canvasWidgetResize(resize));
                      });
}

// Sends the queued slider changes. A slider dragged from 0.2 through 0.4 to 0.6 between two drains
// yields one event with 0.6, because the value is read here and not when the id was queued.
Status dispatchPendingCanvasWidgetChangeEvents(Runtime& runtime, const AppHandle& app, std::uint32_t view_index) {
  return drainPending(runtime, view_index, &ViewCanvasState::pending_slider_ids,
                      [&](const RuntimeView& view, std::uint64_t id) -> Status {
                        const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, id);
                        if (!index || view.canvas.layout_nodes[*index].node.kind != WidgetKind::slider) return {};
                        const CanvasWidgetChange change{.window_id = view.window_id,
                                                        .view_label = view.label.view(),
                                                        .widget_id = id,
                                                        .value = view.canvas.layout_nodes[*index].node.value};
                        return dispatchEvent(runtime, app, Event::canvasWidgetChange(change));
                      });
}

}  // namespace teskar
