#pragma once

// Floating surfaces of a canvas widget tree (dialogs, drawers, sheets,
// popovers, menus, popup menus, tooltips): which open surface owns a node,
// where focus returns when one closes, and closing one with Escape, with Tab
// leaving a menu, or with a press outside it.
#include <cstdint>
#include <optional>

#include "teskar/base/result.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct Runtime;
struct RuntimeView;

// What a dismissal closed. The record with every field 0 means nothing was.
struct CanvasWidgetDismissal {
  std::uint64_t widget_id = 0;  // the surface node's id (may be 0)
  Rect dirty;
  std::uint8_t dismissed = 0;

  bool operator==(const CanvasWidgetDismissal&) const = default;
};

// A surface kind whose hidden flag is clear.
bool isOpenCanvasWidgetSurface(const WidgetNode& node);

// The last child of `node_index`, in tree order, that is an anchored surface
// and not hidden.
std::optional<std::size_t> canvasWidgetAnchoredSurfaceChildIndex(WidgetLayoutTree tree, std::size_t node_index);

// The open surface that owns a node: the node or its nearest ancestor that is
// an open surface, or whose anchored open surface child is (a trigger owns
// the surface anchored to it).
std::optional<std::size_t> canvasWidgetDismissibleSurfaceIndexForTarget(WidgetLayoutTree tree,
                                                                        std::size_t node_index);

// Where focus goes when an anchored surface closes: its trigger when that can
// take focus in a view whose bounds are `bounds`, else the trigger's first
// other focusable child. None for a surface that is not anchored.
std::optional<std::uint64_t> canvasWidgetAnchorTriggerFocusId(WidgetLayoutTree tree, Rect bounds,
                                                              std::size_t surface_index);

// Whether the first node carrying the id is the node at `root` or lies below it.
bool canvasWidgetIdInSubtree(WidgetLayoutTree tree, std::uint64_t widget_id, std::size_t root);

// Hides the surface and takes focus, focus-visible, hover (with the arrow
// cursor) and press off everything inside it; focus goes to the anchor
// trigger. Re-collects semantics. An index out of range or a surface already
// hidden answers the empty record without touching the view. Errors of the
// semantics collection come after the flag and ids were written.
Result<CanvasWidgetDismissal> dismissCanvasWidgetSurfaceAtIndex(RuntimeView& view, std::size_t surface_index);

// Escape with `focused_id` focused: nothing while that text input composes;
// else the surface owning the focused node, else the last open anchored
// surface of the tree.
Result<CanvasWidgetDismissal> dismissCanvasWidgetSurfaceFromEscape(RuntimeView& view, std::uint64_t focused_id);

// Tab out of a menu: the menu or popup menu owning the focused node.
Result<CanvasWidgetDismissal> dismissCanvasWidgetMenuSurfaceForFocusDeparture(RuntimeView& view,
                                                                             std::uint64_t focused_id);

// The dismissal triggers of the input path, for the view at `view_index`:
// Escape (no modifier) and Tab (Shift allowed) on a key down, and a routed
// press outside the surface owning the focused widget (a press on an anchored
// surface's trigger keeps it open). After a dismissal the view's cursor is
// pushed again when it changed and the dirty rectangle is invalidated; the
// caller sends the dismiss event for the record answered.
Result<CanvasWidgetDismissal> dismissCanvasWidgetSurfaceForKey(Runtime& runtime, std::uint32_t view_index,
                                                               const CanvasWidgetKeyboardInput& input);
Result<CanvasWidgetDismissal> dismissCanvasWidgetSurfaceForPress(Runtime& runtime, std::uint32_t view_index,
                                                                 const RoutedPointerInput& input);

// Sends canvas_widget_dismiss for a closed surface of the view; nothing for id 0.
Status dispatchCanvasWidgetDismissEvent(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                        std::uint64_t widget_id);

}  // namespace teskar
