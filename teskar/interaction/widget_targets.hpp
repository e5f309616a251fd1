#pragma once

// Hit testing, event routes and pointer routing on the laid-out widget tree
// of a canvas view, and the small decisions taken on routed input: whether a
// release still counts as a click, which command a click raises, which keys
// activate a widget, the selected range of a text node, id look-ups, the
// cursor push and the chart point under the pointer.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/platform/platform_event.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"
#include "teskar/widgets/widget_hit_targets.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {

struct Runtime;
struct RuntimeView;

// ---------------------------------------------------------------- pure tree questions

// Whether the pointer can land on the node itself: an enabled node with an id
// that has a pointer-target or window-drag flag, an interaction-target kind,
// or is an interactive chart.
bool widgetAcceptsPointer(const WidgetNode& node);
// The z order of a node: its own z-index, else the theme's default for its kind.
std::int32_t widgetZOrder(const WidgetNode& node, const WidgetRenderTheme& theme);

// The topmost node under a view-local point of a view whose bounds are
// `view`, where it is drawn (drawn_place.hpp): through its transforms,
// within the clips the painter pushes for its ancestors and the view's
// bounds, nothing inside a node that draws nothing; anchored surfaces
// first. No hit is the record with every field 0; a point that is not
// finite, or past the view's bounds, hits nothing.
WidgetHit hitTestWidgetLayout(WidgetLayoutTree tree, Rect view, Point point, const WidgetRenderTheme& theme);
// The first hit among the children of `parent` (the roots when absent), in
// descending z, later siblings first within one z, each where it is drawn.
WidgetHit hitTestWidgetLayoutChildren(WidgetLayoutTree tree, Rect view, std::optional<std::size_t> parent, Point point,
                                      const WidgetRenderTheme& theme);
// The hit inside one node's subtree, the node itself included, where it is
// drawn.
WidgetHit hitTestWidgetLayoutNode(WidgetLayoutTree tree, Rect view, std::size_t node_index, Point point,
                                  const WidgetRenderTheme& theme);

// Replaces `route` with the capture entries (root down to the target's
// parent), the target and the bubble entries (parent up to the root).
// WidgetDepthExceeded, with an empty route, for a path of more than 32 nodes.
Status routeWidgetEventPath(const WidgetLayoutNode* nodes, std::size_t count, std::size_t target_index,
                            WidgetRoute& route);

// Whether a view point lies in the frame of the hit's node as it is drawn,
// through its own and its ancestors' transforms (clips play no part). A
// record whose node is no longer at its index is taken by its frame alone.
bool canvasWidgetHitHoldsPoint(WidgetLayoutTree tree, const WidgetHit& hit, Point p);

// Whether a release at (x, y) still counts as a click of the hover target:
// it lies in the hover target's frame as drawn, or in the target's when
// that is another node.
bool canvasWidgetPressReleaseInBounds(WidgetLayoutTree tree, const WidgetHit& hover_target, const WidgetHit& target,
                                      float x, float y);

// "space" or "enter", in any ASCII case.
bool isWidgetActivationKey(std::string_view key);
// "arrowup" or "arrowdown", in any ASCII case.
bool isWidgetMenuOpenArrowKey(std::string_view key);

// The selected byte range of a text or text-input node, ends on scalar
// starts, smaller first.
std::optional<ByteRange> widgetTextSelectionRange(const WidgetNode& node);

// The first node carrying the id; none for 0.
std::optional<std::size_t> widgetNodeIndexById(WidgetLayoutTree tree, std::uint64_t widget_id);
// Whether the id names an enabled node the pointer can land on, with
// something on the surface of a view whose bounds are `view`.
bool canvasWidgetInteractionTargetExists(WidgetLayoutTree tree, Rect view, std::uint64_t widget_id);

// The cursor a view shows over a hover target (absent: arrow).
ViewCursor canvasWidgetCursorForHover(const WidgetHit& hover);

// ---------------------------------------------------------------- runtime

// The view's laid-out tree as a span.
WidgetLayoutTree canvasWidgetTree(const RuntimeView& view);
// The view's bounds in its own coordinates, (0, 0, width, height): what
// lies past them is not on its surface.
Rect canvasWidgetViewBounds(const RuntimeView& view);

// Routes one pointer input of a canvas view into `runtime.widget_route`.
// Key, text and composition input give a record with valid clear.
RoutedPointerInput routeCanvasWidgetPointerInput(Runtime& runtime, const GpuSurfaceInput& input);

// Raises the command of the widget's first node when it is a commandable
// kind with a command name. ViewNotFound, InvalidCommand or the delivery's
// error.
Status dispatchCanvasWidgetCommandForId(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                        std::uint64_t widget_id);

std::optional<std::size_t> canvasWidgetNodeIndexById(const RuntimeView& view, std::uint64_t widget_id);

// Pushes the view's cursor to the platform when it can take it. A refusal
// is no error of the input that moved the cursor: the cursor stays owed
// (`cursor_refused`) and the first refusal in a row is recorded under
// "view_cursor_update".
Status syncCanvasWidgetCursorForView(Runtime& runtime, std::uint32_t view_index);

// The chart point under view x `x` for an interactive chart.
std::optional<std::uint64_t> canvasChartHoverIndexForId(const Runtime& runtime, std::uint32_t view_index,
                                                        std::uint64_t widget_id, float x);

// The key an accessibility increment or decrement of a widget stands for:
// "pagedown" or "pageup" for a grid, table, data_grid, scroll_view or list,
// else (an unknown id or 0 too) "arrowright" or "arrowleft".
std::string_view canvasWidgetStepKey(const RuntimeView& view, std::uint64_t widget_id, bool decrement);

}  // namespace teskar
