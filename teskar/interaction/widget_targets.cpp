/*
 * Finds the laid-out widget under a point, builds the event path to it, and answers the questions
 * input handling then asks about that result. Pointer input enters through
 * routeCanvasWidgetPointerInput, which picks a target by hit test or by the pressed widget's id,
 * writes the path into runtime.widget_route and returns a record whose span points at that
 * storage, so a later routed input that reaches a target overwrites it. The hit test descends
 * through hitNode and hitChildren, which call each other and carry the point in both view and
 * local coordinates. A node index holds only for the tree it came from, so what must outlast a
 * layout goes by widget id.
 */
#include "teskar/interaction/widget_targets.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/base/ascii_text.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/event.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/chart_emitters.hpp"
#include "teskar/widgets/drawn_place.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_hit_targets.hpp"

namespace teskar {

namespace {

// The limit is inclusive: a label of 64 bytes is looked up, one of 65 is refused before the search
// for the view.
constexpr std::size_t kMaxLabelBytes = 64;
constexpr std::string_view kRefusedCursorEventName = "view_cursor_update";

// Only bit 0 counts: a detail value of 3 makes the chart interactive, 2 does not. Pointer
// acceptance and the hover index share this test, so they agree on which charts react.
bool isInteractiveChart(const WidgetNode& node) {
  return node.kind == WidgetKind::chart && (node.chart_hover_detail & 1) != 0;
}

WidgetHit hitRecord(WidgetLayoutTree tree, std::size_t i) { return widgetHitRecord(tree, i); }

// The hit-test recursion goes one level per tree level; trees deeper than the
// widget depth limit are never installed, and a deeper one answers no hit
// below the limit. `p` is the view point, `at` the point where the parent
// draws its children and `place` where the painter places them: a node is
// hit where it is drawn, within the clips in force on it.
WidgetHit hitNode(WidgetLayoutTree tree, std::size_t index, Point p, Point at, const WidgetDrawnPlace& place,
                  const WidgetRenderTheme& theme, std::size_t level);

WidgetHit hitChildren(WidgetLayoutTree tree, std::optional<std::size_t> parent, Point p, Point at,
                      const WidgetDrawnPlace& place, const WidgetRenderTheme& theme, std::size_t level) {
  // The level grows by one on the way into a child and stays the same from a node to its own list
  // of children, so this check bounds the whole recursion.
  if (level > kWidgetDepthLimit) return {};
  // Each active level keeps its own array on the stack, so stack use grows with depth. Indices are
  // stored in 16 bits, which holds only while kWidgetNodeCapacity is at most 65536.
  std::uint16_t order[kWidgetNodeCapacity];
  std::size_t count = 0;
  // The scan starts just after the parent, so it relies on parents standing before their children
  // in the tree; a child stored earlier would not be found.
  const std::size_t first = parent ? *parent + 1 : 0;
  // Nodes past the capacity are left out, which also keeps `count` within `order`.
  const std::size_t end = std::min(tree.size(), kWidgetNodeCapacity);
  for (std::size_t i = first; i < end; ++i) {
    const OptionalValue<std::uint64_t>& link = tree[i].parent_index;
    const bool child = parent ? (link.set && link.value == *parent) : !link.set;
    if (child) order[count++] = static_cast<std::uint16_t>(i);
  }
  // Reverse painting order: descending z, later siblings first within one z.
  std::sort(order, order + count, [&](std::uint16_t a, std::uint16_t b) {
    const std::int32_t za = widgetZOrder(tree[a].node, theme);
    const std::int32_t zb = widgetZOrder(tree[b].node, theme);
    // Siblings 3, 5 and 8 with z 0, 2 and 0 are tried as 5, 8, 3. Breaking ties by index gives a
    // total order, so the unstable std::sort still has one possible result.
    return za != zb ? za > zb : a > b;
  });
  for (std::size_t k = 0; k < count; ++k) {
    // Floating nodes do not follow their parent's transform or clips. hitTestWidgetLayout tries
    // them by itself, from view coordinates, before it comes here.
    if (tree[order[k]].node.floating != 0) continue;
    const WidgetHit hit = hitNode(tree, order[k], p, at, place, theme, level + 1);
    if (hit.present != 0) return hit;
  }
  return {};
}

// Goes from the outside in: the node's place, the clip, the children, and the node itself last, so
// a child wins over its parent. Clips are tested with the view point `p`, the frame with the
// node's local point.
WidgetHit hitNode(WidgetLayoutTree tree, std::size_t index, Point p, Point at, const WidgetDrawnPlace& place,
                  const WidgetRenderTheme& theme, std::size_t level) {
  if (index >= tree.size()) return {};
  const WidgetLayoutNode& layout = tree[index];
  const WidgetNode& node = layout.node;
  const std::optional<WidgetDrawnPlace> own = widgetEnteredPlace(layout, place);
  const std::optional<Point> local = own ? widgetLocalPoint(node, at) : std::nullopt;
  // Without a place or a local point the whole subtree is passed over, not just this node.
  if (!local) return {};
  const WidgetDrawnPlace inner = widgetChildrenPlace(layout, *own);
  // This ends the search for the node itself as well as for its children.
  if (inner.clip && !containsHalfOpen(*inner.clip, p)) return {};
  // Only the children of a closed accordion are skipped; the accordion itself can still be hit
  // below.
  if (!(node.kind == WidgetKind::accordion && widgetAccordionConcealsContent(tree, index))) {
    const WidgetHit child = hitChildren(tree, index, p, *local, inner, theme, level);
    if (child.present != 0) return child;
  }
  // The frame is tested only after the children, so a child that sticks out of a parent that does
  // not clip can still be hit. A node that refuses the pointer gives no hit, and the callers go on
  // to siblings painted beneath it and then to its ancestors.
  if (!widgetAcceptsPointer(node) || !containsHalfOpen(layout.frame, *local)) return {};
  return hitRecord(tree, index);
}

// The capture target: the pressed widget's first node while it is still an
// enabled, visible node the pointer can land on.
WidgetHit captureTarget(WidgetLayoutTree tree, Rect view, std::uint64_t capture_id) {
  // The pointer's position plays no part, so a drag keeps its target after leaving the widget's
  // frame.
  const std::optional<std::size_t> index = widgetNodeIndexById(tree, capture_id);
  if (!index || !widgetAcceptsPointer(tree[*index].node)) return {};
  if (widgetLayoutNodeHiddenOrInHidden(tree, *index) || isWidgetConcealedByDisclosure(tree, *index)) return {};
  if (!canvasWidgetLayoutNodeFrameVisible(tree, view, *index)) return {};
  return hitRecord(tree, *index);
}

// Climbs from the target, itself included, to the nearest node that takes hover, so pointing at a
// plain child can highlight the row around it.
WidgetHit routeHoverTarget(WidgetLayoutTree tree, std::size_t target) {
  for (std::optional<std::size_t> i = target; i; i = widgetParentIndex(tree, *i)) {
    if (widgetTakesHover(tree[*i].node)) return hitRecord(tree, *i);
  }
  return {};
}

std::optional<WidgetPointerKind> pointerKind(InputKind kind) {
  switch (kind) {
    case InputKind::down: return WidgetPointerKind::down;
    case InputKind::up: return WidgetPointerKind::up;
    case InputKind::leave: return WidgetPointerKind::leave;
    case InputKind::move: return WidgetPointerKind::move;
    case InputKind::drag: return WidgetPointerKind::drag;
    case InputKind::wheel: return WidgetPointerKind::wheel;
    default: return std::nullopt;
  }
}

// The error travels inside the record, and `valid` keeps its default as it does for ignored input,
// so the two are told apart by `error`.
RoutedPointerInput routingFailure(Error error) {
  RoutedPointerInput record;
  record.error = static_cast<std::uint16_t>(error);
  return record;
}

// A release on a text node that owns a non-empty selection activates nothing.
bool releaseEndsTextSelection(const RuntimeView& view, WidgetLayoutTree tree, const WidgetHit& target) {
  // The index is used unchecked: `target` must be a present hit taken from this same tree.
  const WidgetNode& node = tree[target.node_index].node;
  if (node.kind != WidgetKind::text || target.widget_id != view.canvas.text_selection_owner_id) return false;
  if (!node.selection_range.set) return false;
  const std::uint64_t length = node.text.size();
  // Both ends are clamped before they are compared, so a range left over from a longer text counts
  // as empty: 7 to 9 over 5 bytes becomes 5 to 5.
  return std::min(node.selection_range.value.start, length) != std::min(node.selection_range.value.end, length);
}

}  // namespace

bool widgetAcceptsPointer(const WidgetNode& node) {
  // Id 0 stands for no id, as in widgetNodeIndexById and in the capture id, so such a node could
  // not be captured or looked up later.
  if (node.widget_id == 0 || node.disabled != 0) return false;
  return widgetHasPointerTargetFlag(node) || node.window_drag != 0 || isInteractionTargetKind(node.kind) ||
         isInteractiveChart(node);
}

std::int32_t widgetZOrder(const WidgetNode& node, const WidgetRenderTheme& theme) {
  // An explicit z-index wins even when it is 0 or below the kind's default. The hit test compares
  // orders among siblings only, so a high value does not lift a node out of a parent that lies
  // lower.
  if (node.z_index.set) return node.z_index.value;
  switch (node.kind) {
    case WidgetKind::popover:
    case WidgetKind::menu:
    case WidgetKind::popup_menu: return theme.z_orders[2];
    case WidgetKind::tooltip: return theme.z_orders[1];
    default: return theme.z_orders[0];
  }
}

WidgetHit hitTestWidgetLayoutNode(WidgetLayoutTree tree, Rect view, std::size_t node_index, Point point,
                                  const WidgetRenderTheme& theme) {
  if (!containsHalfOpen(view, point)) return {};
  // Inside its parent, the node is drawn where its parent draws it.
  const std::optional<std::size_t> parent = node_index < tree.size() && tree[node_index].node.floating == 0
                                                ? widgetParentIndex(tree, node_index)
                                                : std::nullopt;
  // These starting values serve roots and floating nodes, whose parent coordinates are the view's
  // own. An index past the tree also comes through here, and hitNode answers it with no hit.
  std::optional<WidgetDrawnPlace> place = WidgetDrawnPlace{};
  std::optional<Point> at = point;
  if (parent) {
    place = widgetDrawnPlace(tree, *parent);
    at = widgetPointInNode(tree, *parent, point);
    // Rebuilds what the recursion would have carried down from the root: first the parent's own
    // place, then the place it gives its children.
    if (place) place = widgetChildrenPlace(tree[*parent], *place);
  }
  if (!place || !at || (place->clip && !containsHalfOpen(*place->clip, point))) return {};
  return hitNode(tree, node_index, point, *at, *place, theme, 0);
}

WidgetHit hitTestWidgetLayoutChildren(WidgetLayoutTree tree, Rect view, std::optional<std::size_t> parent, Point point,
                                      const WidgetRenderTheme& theme) {
  if (!containsHalfOpen(view, point)) return {};
  std::optional<WidgetDrawnPlace> place = WidgetDrawnPlace{};
  std::optional<Point> at = point;
  if (parent) {
    // Checked here because the parent is read directly below, whereas hitNode checks its own
    // index.
    if (*parent >= tree.size()) return {};
    place = widgetDrawnPlace(tree, *parent);
    at = widgetPointInNode(tree, *parent, point);
    if (place) place = widgetChildrenPlace(tree[*parent], *place);
  }
  // hitChildren passes its place on without testing the clip, so the clip must be tested before
  // the call.
  if (!place || !at || (place->clip && !containsHalfOpen(*place->clip, point))) return {};
  return hitChildren(tree, parent, point, *at, *place, theme, 0);
}

WidgetHit hitTestWidgetLayout(WidgetLayoutTree tree, Rect view, Point point, const WidgetRenderTheme& theme) {
  if (!isFinitePoint(point) || !containsHalfOpen(view, point)) return {};
  // Among floating nodes the later index wins and z-index is not consulted. Each starts from the
  // view point with a fresh place, since its ancestors' transforms and clips do not apply to it.
  for (std::size_t i = tree.size(); i > 0; --i) {
    const std::size_t index = i - 1;
    if (tree[index].node.floating == 0) continue;
    // The search jumps straight to the floating node without passing its ancestors, so a hidden or
    // closed ancestor has to be asked for explicitly.
    if (widgetLayoutNodeHiddenOrInHidden(tree, index) || isWidgetConcealedByDisclosure(tree, index)) continue;
    const WidgetHit hit = hitNode(tree, index, point, point, WidgetDrawnPlace{}, theme, 0);
    if (hit.present != 0) return hit;
  }
  return hitChildren(tree, std::nullopt, point, point, WidgetDrawnPlace{}, theme, 0);
}

Status routeWidgetEventPath(const WidgetLayoutNode* nodes, std::size_t count, std::size_t target_index,
                            WidgetRoute& route) {
  route.clear();
  // A target outside the tree is no error: the result is success with an empty route.
  if (nodes == nullptr || target_index >= count) return {};
  std::size_t path[kWidgetDepthLimit];
  std::size_t n = 0;
  for (std::optional<std::size_t> i = target_index; i; i = widgetParentIndex(nodes, count, *i)) {
    // Tested before the write, so `path` cannot overflow, and a parent chain that loops ends here
    // too.
    if (n == kWidgetDepthLimit) return fail(Error::WidgetDepthExceeded);
    path[n++] = *i;
  }
  const auto push = [&](std::size_t index, WidgetRoutePhase phase) -> Status {
    const WidgetLayoutNode& layout = nodes[index];
    return route.push(WidgetRouteEntry{.node_index = index,
                                       .widget_id = layout.node.widget_id,
                                       .frame = layout.frame,
                                       .phase = phase,
                                       .kind = static_cast<std::uint8_t>(layout.node.kind)},
                      Error::WidgetEventRouteListFull);
  };
  Status status;
  // `path` runs from target to root, so capture walks it backwards and bubble forwards. With root
  // 0, child 3 and target 7 the path is 7, 3, 0 and the route is 0, 3, 7, 3, 0: 2n - 1 entries.
  // The status in each loop condition stops at the first failed push.
  for (std::size_t k = n; k > 1 && status; --k) status = push(path[k - 1], WidgetRoutePhase::capture);
  if (status) status = push(path[0], WidgetRoutePhase::target);
  for (std::size_t k = 1; k < n && status; ++k) status = push(path[k], WidgetRoutePhase::bubble);
  // All or nothing: a route that did not fit is emptied so that no event follows half a path.
  if (!status) route.clear();
  return status;
}

bool canvasWidgetHitHoldsPoint(WidgetLayoutTree tree, const WidgetHit& hit, Point p) {
  const auto index = static_cast<std::size_t>(hit.node_index);
  // Index and id must both match, since the layout may have been replaced after the hit was taken
  // and the index may now name another widget.
  if (index >= tree.size() || tree[index].node.widget_id != hit.widget_id) return containsHalfOpen(hit.frame, p);
  const std::optional<Point> local = widgetPointInNode(tree, index, p);
  return local && containsHalfOpen(tree[index].frame, *local);
}

bool canvasWidgetPressReleaseInBounds(WidgetLayoutTree tree, const WidgetHit& hover_target, const WidgetHit& target,
                                      float x, float y) {
  const Point p{x, y};
  if (canvasWidgetHitHoldsPoint(tree, hover_target, p)) return true;
  // With equal ids the second test would only repeat the first. With different ids it matters,
  // because a target may stick out of the frame of the ancestor that takes its hover.
  if (hover_target.widget_id == target.widget_id) return false;
  return canvasWidgetHitHoldsPoint(tree, target, p);
}

bool isWidgetActivationKey(std::string_view key) {
  return equalsIgnoringCase(key, "space") || equalsIgnoringCase(key, "enter");
}

bool isWidgetMenuOpenArrowKey(std::string_view key) {
  return equalsIgnoringCase(key, "arrowup") || equalsIgnoringCase(key, "arrowdown");
}

std::optional<ByteRange> widgetTextSelectionRange(const WidgetNode& node) {
  const bool text_kind = node.kind == WidgetKind::text || isEditableTextKind(node.kind);
  // A set but empty selection still returns a range, with equal ends; only a missing range or
  // another kind of node gives none.
  if (!text_kind || !node.selection_range.set) return std::nullopt;
  const std::uint64_t length = node.text.size();
  const std::uint64_t a = std::min(node.selection_range.value.start, length);
  const std::uint64_t b = std::min(node.selection_range.value.end, length);
  // The stored range may run backwards. For ASCII text of 5 bytes, 7 to 2 is clamped to 5 and 2,
  // then ordered as 2 to 5.
  const std::uint64_t start = textCharacterStart(node.text, std::min(a, b));
  const std::uint64_t end = textCharacterStart(node.text, std::max(a, b));
  return ByteRange{std::min(start, end), std::max(start, end)};
}

std::optional<std::size_t> widgetNodeIndexById(WidgetLayoutTree tree, std::uint64_t widget_id) {
  // Without this, 0 would match the first node that has no id.
  if (widget_id == 0) return std::nullopt;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (tree[i].node.widget_id == widget_id) return i;
  }
  return std::nullopt;
}

bool canvasWidgetInteractionTargetExists(WidgetLayoutTree tree, Rect view, std::uint64_t widget_id) {
  // Only the first node with the id is judged; if it is hidden, a later duplicate is not tried.
  const std::optional<std::size_t> index = widgetNodeIndexById(tree, widget_id);
  if (!index) return false;
  if (widgetLayoutNodeHiddenOrInHidden(tree, *index) || !canvasWidgetLayoutNodeFrameVisible(tree, view, *index)) {
    return false;
  }
  return widgetAcceptsPointer(tree[*index].node);
}

ViewCursor canvasWidgetCursorForHover(const WidgetHit& hover) {
  if (hover.present == 0) return ViewCursor::arrow;
  const bool disabled = hover.state.disabled != 0;
  // The role is asked before the kind, so a link gets the hand whatever widget kind carries it.
  if (hover.role == static_cast<std::uint8_t>(SemanticRole::link)) {
    return disabled ? ViewCursor::arrow : ViewCursor::pointing_hand;
  }
  if (disabled) return ViewCursor::arrow;
  const auto kind = static_cast<WidgetKind>(hover.kind);
  if (kind == WidgetKind::resizable_panel || kind == WidgetKind::split_divider) return ViewCursor::resize_horizontal;
  if (isEditableTextKind(kind)) return ViewCursor::text;
  return ViewCursor::arrow;
}

WidgetLayoutTree canvasWidgetTree(const RuntimeView& view) {
  // The span points into the view's own node storage, so it must not be kept across a change of
  // layout.
  return WidgetLayoutTree(view.canvas.layout_nodes,
                          std::min<std::size_t>(view.canvas.layout_node_count, kWidgetNodeCapacity));
}

Rect canvasWidgetViewBounds(const RuntimeView& view) {
  // The frame's position is dropped because input points are local to the view. A width of -300
  // gives bounds 300 wide.
  return {0, 0, std::fabs(view.frame.width), std::fabs(view.frame.height)};
}

RoutedPointerInput routeCanvasWidgetPointerInput(Runtime& runtime, const GpuSurfaceInput& input) {
  const std::optional<std::uint32_t> window = findWindowIndex(runtime, input.window_id);
  if (!window || !runtime.windows[*window].open) return routingFailure(Error::WindowNotFound);
  if (input.view_label.empty()) return routingFailure(Error::InvalidViewOptions);
  if (input.view_label.size() > kMaxLabelBytes) return routingFailure(Error::ViewLabelTooLarge);
  const std::optional<WidgetPointerKind> kind = pointerKind(input.kind);
  // Input that is no pointer input is ignored rather than refused. The window and label checks
  // above still apply to it; the view look-up below does not.
  if (!kind) return {};
  const std::optional<std::uint32_t> view_index = findViewIndex(runtime, input.window_id, input.view_label);
  if (!view_index) return routingFailure(Error::ViewNotFound);
  const RuntimeView& view = runtime.views[*view_index];
  if (view.kind != ViewKind::gpu_surface) return routingFailure(Error::InvalidViewOptions);

  RoutedPointerInput record;
  record.window_id = input.window_id;
  // Taken from the view's copy, so the record does not depend on how long the input's text lives.
  record.view_label = view.label.view();
  const bool captures = *kind == WidgetPointerKind::drag || *kind == WidgetPointerKind::up ||
                        *kind == WidgetPointerKind::leave;
  // Drag, up and leave stay with the pressed widget; down, move and wheel look afresh at what lies
  // under the point. With nothing pressed the id is 0 and a drag is hit-tested as well.
  record.capture_id = captures ? view.canvas.pressed_widget_id : 0;
  record.capture_present = record.capture_id != 0;
  record.x = input.x;
  record.y = input.y;
  record.delta_x = input.delta_x;
  record.delta_y = input.delta_y;
  record.kind = *kind;
  record.click_count = 1;
  // Starts as an empty span, so a miss does not expose the entries of the previous route, which
  // stay in the runtime's storage.
  record.route = std::span<const WidgetRouteEntry>(runtime.widget_route.items, 0);
  record.valid = 1;

  const WidgetLayoutTree tree = canvasWidgetTree(view);
  const Rect bounds = canvasWidgetViewBounds(view);
  // A captured widget that is gone, disabled or hidden gives no target. There is no fall-back to
  // the hit test, so its release does not land on whatever lies under the pointer.
  const WidgetHit target = record.capture_present != 0
                               ? captureTarget(tree, bounds, record.capture_id)
                               : hitTestWidgetLayout(tree, bounds, {input.x, input.y}, view.canvas.theme);
  // A miss is still a valid record, with the capture id kept, no target and an empty route.
  if (target.present == 0) return record;
  const Status routed = routeWidgetEventPath(tree.data(), tree.size(), target.node_index, runtime.widget_route);
  if (!routed) {
    // `valid` is already 1 at this point, so a caller has to look at `error` separately.
    record.error = static_cast<std::uint16_t>(routed.error());
    return record;
  }
  record.route = std::span<const WidgetRouteEntry>(runtime.widget_route.items, runtime.widget_route.size());
  record.target = target;
  record.hover_target = routeHoverTarget(tree, target.node_index);
  // The release keeps its target and route; only the hover target is taken away.
  if (*kind == WidgetPointerKind::up && releaseEndsTextSelection(view, tree, target)) record.hover_target = {};
  return record;
}

Status dispatchCanvasWidgetCommandForId(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                        std::uint64_t widget_id) {
  if (view_index >= runtime.view_count) return fail(Error::ViewNotFound);
  const RuntimeView& view = runtime.views[view_index];
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, widget_id);
  if (!index) return {};
  const WidgetNode& node = view.canvas.layout_nodes[*index].node;
  // An unknown widget, a kind that raises no command and an empty command name all end in success
  // without an event.
  if (!isCommandableKind(node.kind) || node.command.empty()) return {};
  TRY(validateCommandName(node.command));
  // The event carries views of the view's own copies; the handler must copy
  // what it keeps.
  const CommandEvent command{.name = node.command,
                             .window_id = view.window_id,
                             .view_label = view.label.view(),
                             .tray_item_id = 0,
                             .source = CommandSource::native_view};
  return dispatchEvent(runtime, app, Event::command(command));
}

std::optional<std::size_t> canvasWidgetNodeIndexById(const RuntimeView& view, std::uint64_t widget_id) {
  return widgetNodeIndexById(canvasWidgetTree(view), widget_id);
}

Status syncCanvasWidgetCursorForView(Runtime& runtime, std::uint32_t view_index) {
  if (view_index >= runtime.view_count) return {};
  const RuntimeView& view = runtime.views[view_index];
  const PlatformServices& services = runtime.platform.services;
  // A view that is no canvas, or a platform without the call, counts as success and leaves
  // `cursor_refused` as it was.
  if (view.kind != ViewKind::gpu_surface || services.setViewCursor == nullptr) return {};
  // Kept by value: after the platform call `view` may refer to a different view in the same slot,
  // which the index alone would not reveal.
  const std::uint64_t view_id = view.id;
  const Status pushed = services.setViewCursor(services.context, view.window_id, view.label.view(),
                                               static_cast<ViewCursor>(view.canvas.cursor));
  // The platform call may have changed the table; find the view again.
  if (view_index >= runtime.view_count || runtime.views[view_index].id != view_id) return {};
  RuntimeView& again = runtime.views[view_index];
  const bool refused_before = again.canvas.cursor_refused;
  again.canvas.cursor_refused = !pushed;
  // An accepted push clears the flag, so the sequence refused, refused, accepted, refused leaves
  // two records, not three.
  if (!pushed && !refused_before) {
    recordDispatchErrorDetail(runtime, kRefusedCursorEventName, pushed.error(), again.label.view());
  }
  return {};
}

std::optional<std::uint64_t> canvasChartHoverIndexForId(const Runtime& runtime, std::uint32_t view_index,
                                                        std::uint64_t widget_id, float x) {
  if (view_index >= runtime.view_count) return std::nullopt;
  const RuntimeView& view = runtime.views[view_index];
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, widget_id);
  if (!index) return std::nullopt;
  const WidgetNode& node = view.canvas.layout_nodes[*index].node;
  if (!isInteractiveChart(node)) return std::nullopt;
  const Rect plot = chartWidgetPlotRect(node, view.canvas.theme);
  // Written as a negated test so that a NaN size is turned away along with zero and negative ones,
  // before the division by the width.
  if (!(plot.width > 0 && plot.height > 0)) return std::nullopt;
  // The position is passed as a fraction of the plot's width: x 150 in a plot from 50 with width
  // 200 gives 0.5. It is not clamped here, so a point left of the plot gives a negative fraction.
  return chartHoverIndex(node.chart_series, (x - plot.x) / plot.width);
}

std::string_view canvasWidgetStepKey(const RuntimeView& view, std::uint64_t widget_id, bool decrement) {
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, widget_id);
  // An unknown id is treated as a stack, a kind that does not page, and so falls through to the
  // arrow keys.
  const WidgetKind kind = index ? view.canvas.layout_nodes[*index].node.kind : WidgetKind::stack;
  const bool pages = kind == WidgetKind::grid || kind == WidgetKind::table || kind == WidgetKind::data_grid ||
                     kind == WidgetKind::scroll_view || kind == WidgetKind::list;
  if (pages) return decrement ? "pageup" : "pagedown";
  return decrement ? "arrowleft" : "arrowright";
}

}  // namespace teskar
