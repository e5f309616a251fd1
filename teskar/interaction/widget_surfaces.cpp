/*
 * Finds which open surface a widget belongs to, hides that surface, and repairs the view state
 * that still points into it. The key and press entry points first check that the view is an open
 * GPU surface with keyboard focus, then climb the layout tree from the focused widget to its
 * owning surface. All of them close through one routine, which works on a node index and writes
 * the hidden flag together with the focus, hover and press ids. Cursor and redraw work follows
 * from the record it returns. The dismiss event is a separate step, taken by the caller with the
 * id in that record.
 */
#include "teskar/interaction/widget_surfaces.hpp"

#include "teskar/base/ascii_text.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {

namespace {

bool isMenuSurfaceKind(WidgetKind kind) { return kind == WidgetKind::menu || kind == WidgetKind::popup_menu; }

bool hasFocusTarget(WidgetLayoutTree tree, Rect bounds, std::uint64_t id) {
  const std::optional<std::size_t> index = widgetNodeIndexById(tree, id);
  return index && focusTargetFromLayoutNode(tree, bounds, *index);
}

// Climbs from the node through its parents, so a node counts as inside its own subtree and an
// ancestor of `root` does not.
bool nodeInSubtree(WidgetLayoutTree tree, std::size_t node, std::size_t root) {
  for (std::optional<std::size_t> i = node; i; i = widgetParentIndex(tree, *i)) {
    if (*i == root) return true;
  }
  return false;
}

// Id 0 means no widget here. Without the guard, a cleared focus or hover could match a node in the
// surface that itself carries id 0.
bool idInSubtreeOf(WidgetLayoutTree tree, std::uint64_t id, std::size_t root) {
  return id != 0 && canvasWidgetIdInSubtree(tree, id, root);
}

// The last anchored surface of the tree that is open and has no hidden ancestor.
std::optional<std::size_t> lastOpenAnchoredSurface(WidgetLayoutTree tree) {
  // The test runs before the decrement, so the unsigned index stops after 0 and an empty tree is
  // never read.
  for (std::size_t i = tree.size(); i-- > 0;) {
    const WidgetNode& node = tree[i].node;
    // Checks the ancestors as well as the node, unlike isOpenCanvasWidgetSurface, which reads only
    // the node's own flag.
    if (node.floating != 0 && isSurfaceKind(node.kind) && !widgetLayoutNodeHiddenOrInHidden(tree, i)) return i;
  }
  return std::nullopt;
}

bool isGpuViewWithKeyboardFocus(const Runtime& runtime, std::uint32_t view_index) {
  if (view_index >= runtime.view_count) return false;
  const RuntimeView& view = runtime.views[view_index];
  return view.kind == ViewKind::gpu_surface && view.open && view.focused;
}

// Whether a press along `route` stays with the surface: on the surface or
// inside it, or on an anchored surface's trigger or inside that.
bool pressKeepsSurface(WidgetLayoutTree tree, std::size_t surface, std::span<const WidgetRouteEntry> route) {
  // An anchored surface's trigger is its parent node; a surface that is not anchored has none, and
  // only its own subtree keeps it.
  const std::optional<std::size_t> trigger =
      tree[surface].node.floating != 0 ? widgetParentIndex(tree, surface) : std::nullopt;
  // One matching entry is enough. With a menu at 2 anchored to a button at 1, the route 0, 1 keeps
  // it through entry 1, while 0, 5 does not: climbing from 0 or 5 meets neither 1 nor 2.
  for (const WidgetRouteEntry& entry : route) {
    // Route indexes are bounded against the current tree before they are narrowed and used to read
    // it.
    if (entry.node_index >= tree.size()) continue;
    const auto node = static_cast<std::size_t>(entry.node_index);
    if (nodeInSubtree(tree, node, surface)) return true;
    if (trigger && nodeInSubtree(tree, node, *trigger)) return true;
  }
  return false;
}

// The repairs after any trigger closed a surface.
Status finishDismissal(Runtime& runtime, std::uint32_t view_index, std::uint8_t cursor_before,
                       const CanvasWidgetDismissal& dismissal) {
  if (dismissal.dismissed == 0) return {};
  // The cursor is pushed only if the dismissal changed it, which happens when the hovered widget
  // was inside the surface.
  if (runtime.views[view_index].canvas.cursor != cursor_before) TRY(syncCanvasWidgetCursorForView(runtime, view_index));
  return invalidateForCanvasWidgetDirty(runtime, view_index, dismissal.dirty);
}

}  // namespace

bool isOpenCanvasWidgetSurface(const WidgetNode& node) { return isSurfaceKind(node.kind) && node.hidden == 0; }

std::optional<std::size_t> canvasWidgetAnchoredSurfaceChildIndex(WidgetLayoutTree tree, std::size_t node_index) {
  std::optional<std::size_t> last;
  // Descendants follow their ancestor directly and are deeper than it, so the first node at the
  // same or a lesser depth ends the subtree. Deeper descendants are visited too, and the parent
  // test drops them.
  for (std::size_t i = node_index + 1; i < tree.size() && tree[i].depth > tree[node_index].depth; ++i) {
    if (widgetParentIndex(tree, i) != node_index) continue;
    if (tree[i].node.floating != 0 && isOpenCanvasWidgetSurface(tree[i].node)) last = i;
  }
  return last;
}

std::optional<std::size_t> canvasWidgetDismissibleSurfaceIndexForTarget(WidgetLayoutTree tree,
                                                                        std::size_t node_index) {
  if (node_index >= tree.size()) return std::nullopt;
  // At each level the node itself is tried before its anchored child, so the closest surface wins.
  // A menu item climbs to its menu, and a button finds the menu anchored below it. A sibling of an
  // anchored surface resolves to that surface as well, through their shared parent.
  for (std::optional<std::size_t> i = node_index; i; i = widgetParentIndex(tree, *i)) {
    if (isOpenCanvasWidgetSurface(tree[*i].node)) return i;
    if (const auto anchored = canvasWidgetAnchoredSurfaceChildIndex(tree, *i)) return anchored;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> canvasWidgetAnchorTriggerFocusId(WidgetLayoutTree tree, Rect bounds,
                                                              std::size_t surface_index) {
  if (surface_index >= tree.size() || tree[surface_index].node.floating == 0) return std::nullopt;
  const std::optional<std::size_t> parent = widgetParentIndex(tree, surface_index);
  if (!parent) return std::nullopt;
  const std::uint64_t trigger_id = tree[*parent].node.widget_id;
  // A trigger without an id can't be named as focus, so it is passed over like one that can't take
  // focus.
  if (trigger_id != 0 && hasFocusTarget(tree, bounds, trigger_id)) return trigger_id;
  // Only direct children of the trigger qualify; widgets inside the closing surface have another
  // parent and are skipped.
  for (std::size_t i = *parent + 1; i < tree.size() && tree[i].depth > tree[*parent].depth; ++i) {
    if (i == surface_index || widgetParentIndex(tree, i) != *parent) continue;
    const std::uint64_t id = tree[i].node.widget_id;
    if (id != 0 && hasFocusTarget(tree, bounds, id)) return id;
  }
  return std::nullopt;
}

bool canvasWidgetIdInSubtree(WidgetLayoutTree tree, std::uint64_t widget_id, std::size_t root) {
  const std::optional<std::size_t> index = widgetNodeIndexById(tree, widget_id);
  return index && nodeInSubtree(tree, *index, root);
}

Result<CanvasWidgetDismissal> dismissCanvasWidgetSurfaceAtIndex(RuntimeView& view, std::size_t surface_index) {
  ViewCanvasState& canvas = view.canvas;
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  if (surface_index >= tree.size() || tree[surface_index].node.hidden != 0) return CanvasWidgetDismissal{};
  WidgetNode& surface = canvas.layout_nodes[surface_index].node;
  // Measured while the surface still counts as visible. If no dirty bounds come back, the
  // surface's own frame is used.
  const Rect dirty = canvasWidgetDirtyBounds(view, surface_index, surface.frame).value_or(surface.frame);
  surface.hidden = 1;
  if (idInSubtreeOf(tree, canvas.focused_widget_id, surface_index)) {
    // Falls to 0 when the surface is not anchored or nothing around it can take focus, which
    // clears focus. Closing menu 20 with item 21 focused moves both ids to its button 10; closing
    // an unanchored dialog leaves both at 0.
    const std::uint64_t trigger =
        canvasWidgetAnchorTriggerFocusId(tree, canvasWidgetViewBounds(view), surface_index).value_or(0);
    canvas.focused_widget_id = trigger;
    canvas.focus_visible_widget_id = trigger;
  }
  // Catches a focus ring left inside the surface while focus itself was elsewhere.
  if (idInSubtreeOf(tree, canvas.focus_visible_widget_id, surface_index)) canvas.focus_visible_widget_id = 0;
  // The cursor is reset together with hover; when the pointer is over a widget outside the
  // surface, both stay as they are.
  if (idInSubtreeOf(tree, canvas.hovered_widget_id, surface_index)) {
    canvas.hovered_widget_id = 0;
    canvas.cursor = static_cast<std::uint8_t>(ViewCursor::arrow);
  }
  if (idInSubtreeOf(tree, canvas.pressed_widget_id, surface_index)) canvas.pressed_widget_id = 0;
  // Must follow the writes above, so that semantics are collected from the hidden flag and the new
  // ids.
  TRY(refreshCanvasWidgetSemantics(view));
  return CanvasWidgetDismissal{.widget_id = surface.widget_id, .dirty = dirty, .dismissed = 1};
}

Result<CanvasWidgetDismissal> dismissCanvasWidgetSurfaceFromEscape(RuntimeView& view, std::uint64_t focused_id) {
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  // An id that is 0 or no longer in the tree may find no node; the search then goes on to the last
  // open anchored surface.
  if (const std::optional<std::size_t> focused = widgetNodeIndexById(tree, focused_id)) {
    const WidgetNode& node = tree[*focused].node;
    if (isEditableTextKind(node.kind) && node.composition_range.set) return CanvasWidgetDismissal{};
    if (const auto surface = canvasWidgetDismissibleSurfaceIndexForTarget(tree, *focused)) {
      const CanvasWidgetDismissal dismissal = TRY(dismissCanvasWidgetSurfaceAtIndex(view, *surface));
      if (dismissal.dismissed != 0) return dismissal;
    }
  }
  // This fallback looks at anchored surfaces alone, so an unanchored dialog closes on Escape only
  // when it owns the focused node.
  const std::optional<std::size_t> last = lastOpenAnchoredSurface(tree);
  if (!last) return CanvasWidgetDismissal{};
  return dismissCanvasWidgetSurfaceAtIndex(view, *last);
}

Result<CanvasWidgetDismissal> dismissCanvasWidgetMenuSurfaceForFocusDeparture(RuntimeView& view,
                                                                             std::uint64_t focused_id) {
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  const std::optional<std::size_t> focused = widgetNodeIndexById(tree, focused_id);
  if (!focused) return CanvasWidgetDismissal{};
  const std::optional<std::size_t> surface = canvasWidgetDismissibleSurfaceIndexForTarget(tree, *focused);
  // Only the nearest owner is judged: a dialog inside a menu stops Tab from closing the menu. A
  // focused trigger counts as owned by its open menu, so Tab on it closes the menu too.
  if (!surface || !isMenuSurfaceKind(tree[*surface].node.kind)) return CanvasWidgetDismissal{};
  return dismissCanvasWidgetSurfaceAtIndex(view, *surface);
}

Result<CanvasWidgetDismissal> dismissCanvasWidgetSurfaceForKey(Runtime& runtime, std::uint32_t view_index,
                                                               const CanvasWidgetKeyboardInput& input) {
  if (input.phase != CanvasWidgetKeyboardPhase::key_down || !isGpuViewWithKeyboardFocus(runtime, view_index))
    return CanvasWidgetDismissal{};
  RuntimeView& view = runtime.views[view_index];
  // Saved before the dismissal can overwrite it with the arrow, because finishDismissal needs the
  // old value to see a change.
  const std::uint8_t cursor_before = view.canvas.cursor;
  // Shift is left out because the two keys differ: Escape rejects it below, while Tab accepts it
  // for moving backwards.
  const bool no_command_modifier = input.primary_or_command == 0 && input.control == 0 && input.option == 0;
  CanvasWidgetDismissal dismissal;
  if ((equalsIgnoringCase(input.key, "escape") || equalsIgnoringCase(input.key, "esc")) && no_command_modifier &&
      input.shift == 0) {
    dismissal = TRY(dismissCanvasWidgetSurfaceFromEscape(view, view.canvas.focused_widget_id));
  } else if (equalsIgnoringCase(input.key, "tab") && no_command_modifier && view.canvas.focused_widget_id != 0) {
    // Unlike Escape, Tab has no tree-wide fallback: with nothing focused the record stays empty.
    dismissal = TRY(dismissCanvasWidgetMenuSurfaceForFocusDeparture(view, view.canvas.focused_widget_id));
  }
  TRY(finishDismissal(runtime, view_index, cursor_before, dismissal));
  return dismissal;
}

Result<CanvasWidgetDismissal> dismissCanvasWidgetSurfaceForPress(Runtime& runtime, std::uint32_t view_index,
                                                                 const RoutedPointerInput& input) {
  if (input.kind != WidgetPointerKind::down || !isGpuViewWithKeyboardFocus(runtime, view_index))
    return CanvasWidgetDismissal{};
  RuntimeView& view = runtime.views[view_index];
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  const std::optional<std::size_t> focused = widgetNodeIndexById(tree, view.canvas.focused_widget_id);
  // A press closes only the surface that owns the focused widget, so without a focused node in the
  // tree an open menu stays open.
  if (!focused) return CanvasWidgetDismissal{};
  const std::optional<std::size_t> surface = canvasWidgetDismissibleSurfaceIndexForTarget(tree, *focused);
  if (!surface || pressKeepsSurface(tree, *surface, input.route)) return CanvasWidgetDismissal{};
  const std::uint8_t cursor_before = view.canvas.cursor;
  const CanvasWidgetDismissal dismissal = TRY(dismissCanvasWidgetSurfaceAtIndex(view, *surface));
  TRY(finishDismissal(runtime, view_index, cursor_before, dismissal));
  return dismissal;
}

Status dispatchCanvasWidgetDismissEvent(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                        std::uint64_t widget_id) {
  // Both cases count as success, so a surface whose id is 0 closes without an event.
  if (widget_id == 0 || view_index >= runtime.view_count) return {};
  const RuntimeView& view = runtime.views[view_index];
  const CanvasWidgetTarget target{.window_id = view.window_id, .view_label = view.label.view(), .widget_id = widget_id};
  return dispatchEvent(runtime, app, Event::canvasWidgetDismiss(target));
}

}  // namespace teskar
