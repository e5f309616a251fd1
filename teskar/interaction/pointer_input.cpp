// The pointer stage of the input dispatch: what a routed pointer input does
// to the view's click count, window, controls, hover, press, cursor, text
// selection, scroll containers and focus, the drag record, and the command
// a completed click raises.
#include <algorithm>
#include <cmath>

#include "teskar/canvas/model/frame_clock.hpp"
#include "teskar/interaction/gpu_surface_dispatch.hpp"
#include "teskar/interaction/text_selection.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/interaction/widget_focus.hpp"
#include "teskar/interaction/widget_scroll.hpp"
#include "teskar/interaction/widget_surfaces.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/window_table.hpp"
#include "teskar/widgets/drawn_place.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_hit_targets.hpp"
#include "teskar/widgets/text_input_geometry.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {

namespace {

// Half a second, measured between neighbouring presses rather than from the first, so a triple
// click may take longer than this in all.
constexpr std::uint64_t kMultiClickIntervalNs = 500'000'000;
// Compared per axis with the previous press: a step from x 100 to 104 still continues the series,
// one to 105 starts a new one.
constexpr float kMultiClickDistance = 4;
constexpr std::uint8_t kMaxClickCount = 3;

bool isSelectLike(std::uint8_t kind) {
  return kind == static_cast<std::uint8_t>(WidgetKind::select) ||
         kind == static_cast<std::uint8_t>(WidgetKind::search_input);
}

// ------------------------------------------------------------ surfaces, controls, wheel

// A press outside the open surface that holds the focus closes it.
Status dismissOnPress(GpuSurfaceDispatch& d) {
  const std::optional<std::uint32_t> view = d.view();
  if (!view) return {};
  const CanvasWidgetDismissal dismissal = TRY(dismissCanvasWidgetSurfaceForPress(d.runtime, *view, d.routed));
  if (dismissal.dismissed == 0) return {};
  d.dismissed = true;
  d.dismissed_id = dismissal.widget_id;
  return {};
}

// Hands a control's changed rectangle to the invalidation.
Status invalidateChange(Runtime& runtime, std::uint32_t view_index, const CanvasWidgetControlChange& change) {
  if (change.changed == 0) return {};
  return invalidateForCanvasWidgetDirty(runtime, view_index, change.dirty);
}

// A release inside the pressed control flips it (with the knob animation of
// a toggle) or, when it is no boolean control, selects it.
Status releaseOnControl(GpuSurfaceDispatch& d, std::uint32_t view_index, const WidgetHit& hover) {
  RuntimeView& view = d.runtime.views[view_index];
  CanvasWidgetToggleTravel travel;
  // The travel is asked for while the control still holds its old value, since the toggle on the
  // next line changes it; it is scheduled only if the flip really happened.
  if (hover.kind == static_cast<std::uint8_t>(WidgetKind::toggle)) travel = canvasWidgetToggleAnimation(view, hover.widget_id);
  const CanvasWidgetControlChange toggled = TRY(toggleCanvasWidgetBooleanControl(view, hover.widget_id));
  if (toggled.changed != 0) {
    if (travel.present != 0) scheduleCanvasWidgetToggleAnimation(d.runtime, view_index, travel);
    return invalidateChange(d.runtime, view_index, toggled);
  }
  return invalidateChange(d.runtime, view_index, TRY(setCanvasWidgetSelected(view, hover.widget_id)));
}

// The pointer's x where the first node with the id (or, with `parent`, its
// parent) draws its frame, through the transforms it is drawn under; not a
// number when there is no such node or a transform cannot be undone.
float pointerXIn(const RuntimeView& view, std::uint64_t id, Point p, bool parent) {
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  std::optional<std::size_t> index = widgetNodeIndexById(tree, id);
  if (index && parent) index = widgetParentIndex(tree, *index);
  const std::optional<Point> local = index ? widgetPointInNode(tree, *index, p) : std::nullopt;
  return local ? local->x : std::nanf("");
}

// Sliders, split dividers and resizable panels follow the pointer where
// they are drawn; a release inside the pressed control flips or selects it.
// A position that is not a pair of finite numbers moves no control.
Status moveControlsByPointer(GpuSurfaceDispatch& d) {
  const std::optional<std::uint32_t> view_index = d.view();
  if (!view_index || !isFinitePoint({d.routed.x, d.routed.y})) return {};
  RuntimeView& view = d.runtime.views[*view_index];
  const RoutedPointerInput& routed = d.routed;
  const Point at{routed.x, routed.y};
  const WidgetHit& hover = routed.hover_target;
  // The press stored by the earlier down. This runs before updateHoverPressAndCursor, which zeroes
  // the stored press on a release; in the other order no release would find its control.
  const OptionalWidgetId pressed = canvasWidgetRenderState(view).pressed;
  const auto slide = [&](std::uint64_t id) {
    return applyCanvasWidgetSliderValue(view, id, pointerXIn(view, id, at, false));
  };
  switch (routed.kind) {
    case WidgetPointerKind::down:
      // A down goes by the hovered widget, because the stored press does not name the new one
      // until the hover and press update.
      if (hover.present == 0) return {};
      return invalidateChange(d.runtime, *view_index, TRY(slide(hover.widget_id)));
    case WidgetPointerKind::drag: {
      if (!pressed.present) return {};
      // One drag is tried as a slider, then as a split divider, then as a panel resize, and the
      // first that reports a change ends the search. No change means no more than that, so a
      // slider that keeps its value also falls through to the later attempts.
      const CanvasWidgetControlChange slid = TRY(slide(pressed.id));
      if (slid.changed != 0) return invalidateChange(d.runtime, *view_index, slid);
      const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, pressed.id);
      if (index && view.canvas.layout_nodes[*index].node.disabled == 0) {
        const CanvasWidgetControlChange split =
            TRY(applyCanvasWidgetSplitDividerPointer(view, pressed.id, pointerXIn(view, pressed.id, at, true)));
        if (split.changed != 0) return invalidateChange(d.runtime, *view_index, split);
      }
      return invalidateChange(d.runtime, *view_index,
                              TRY(applyCanvasWidgetResizableDelta(view, pressed.id, routed.delta_x)));
    }
    case WidgetPointerKind::up: {
      if (!pressed.present) return {};
      const CanvasWidgetControlChange slid = TRY(slide(pressed.id));
      if (slid.changed != 0) return invalidateChange(d.runtime, *view_index, slid);
      if (hover.present == 0 || pressed.id != hover.widget_id ||
          !canvasWidgetHitHoldsPoint(canvasWidgetTree(view), hover, {routed.x, routed.y})) {
        return {};
      }
      return releaseOnControl(d, *view_index, hover);
    }
    default:
      return {};
  }
}

// Whether an inner scroll container can still move in the wheel's direction.
bool canScrollFurther(const RuntimeView& view, std::size_t index, float dy) {
  if (dy == 0) return false;
  const WidgetLayoutNode& layout = view.canvas.layout_nodes[index];
  const WidgetNode& node = layout.node;
  float max_offset = 0;
  if (node.kind == WidgetKind::text_area) {
    max_offset = std::max(textInputMaxScrollOffsetForWidget(node, view.canvas.theme), 0.0f);
  } else {
    // With content 400 high in a viewport of 80 the offset can reach 320. At 320 a positive dy has
    // nowhere to go and a negative one still does.
    const Rect viewport = canvasWidgetScrollViewport(layout);
    max_offset = std::max(canvasWidgetScrollContentExtent(view, index, viewport) - viewport.height, 0.0f);
  }
  // An offset beyond either end counts as being at that end: a value of -15 becomes 0, so a
  // negative dy is answered with false and the wheel can pass outward.
  const float offset = std::clamp(node.value, 0.0f, max_offset);
  return dy > 0 ? offset < max_offset : offset > 0;
}

// The deepest scroll candidate of the route shallower than `below` (the
// earlier entry among equal depths).
std::optional<std::size_t> deepestScrollCandidate(WidgetLayoutTree tree, std::span<const WidgetRouteEntry> route,
                                                  std::uint64_t below) {
  std::optional<std::size_t> best;
  for (const WidgetRouteEntry& entry : route) {
    if (entry.node_index >= tree.size()) continue;
    const WidgetKind kind = tree[entry.node_index].node.kind;
    if (kind != WidgetKind::text_area && kind != WidgetKind::scroll_view) continue;
    const std::uint64_t depth = tree[entry.node_index].depth;
    if (depth >= below) continue;
    if (!best || depth > tree[*best].depth) best = entry.node_index;
  }
  return best;
}

// The wheel scrolls the innermost text area or scroll view that can move,
// the outermost one last (with its own edge behaviour).
Status scrollByWheel(GpuSurfaceDispatch& d) {
  const std::optional<std::uint32_t> view_index = d.view();
  if (!view_index) return {};
  RuntimeView& view = d.runtime.views[*view_index];
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  const float dy = d.routed.delta_y;
  CanvasWidgetControlChange change;
  // The limit starts at the largest value and drops to the depth just tried, so the loop climbs
  // outward. With candidates at depths 5 and 2, the one at 5 is asked first; if it cannot move,
  // the limit becomes 5 and the one at 2, with nothing shallower left, takes the wheel.
  std::uint64_t below = UINT64_MAX;
  for (std::optional<std::size_t> c = deepestScrollCandidate(tree, d.routed.route, below); c;
       c = deepestScrollCandidate(tree, d.routed.route, below)) {
    const WidgetNode& node = tree[*c].node;
    // A virtualised node other than a scroll view with items stops the wheel altogether; outer
    // containers are not tried.
    if (node.virtualised != 0 && (node.kind != WidgetKind::scroll_view || node.virtual_item_count == 0)) return {};
    below = tree[*c].depth;
    // Uses the limit lowered just above, so it asks whether anything shallower remains. The
    // outermost candidate gets the wheel even at its end, and the flag is passed on to the scroll
    // call.
    const bool outermost = !deepestScrollCandidate(tree, d.routed.route, below);
    if (outermost || canScrollFurther(view, *c, dy)) {
      change = TRY(applyCanvasWidgetScroll(view, *c, dy, true, outermost));
      break;
    }
  }
  if (change.changed == 0) return {};
  const std::uint8_t cursor = view.canvas.cursor;
  reconcileCanvasWidgetRenderStateAfterScroll(view, {d.routed.x, d.routed.y}, true);
  if (view.canvas.cursor != cursor) TRY(syncCanvasWidgetCursorForView(d.runtime, *view_index));
  const std::optional<std::uint32_t> again = d.view();
  return again ? invalidateChange(d.runtime, *again, change) : Status{};
}

// ------------------------------------------------------------ click count

void countClicks(GpuSurfaceDispatch& d, ViewCanvasState& canvas) {
  RoutedPointerInput& routed = d.routed;
  const std::uint64_t t = d.input.timestamp_ns;
  switch (routed.kind) {
    case WidgetPointerKind::down: {
      if (d.input.button != 0) {
        canvas.click_count = 0;
        canvas.last_primary_press_ns = 0;
        return;
      }
      std::uint8_t count = 1;
      const std::uint64_t last = canvas.last_primary_press_ns;
      if (canvas.click_count != 0 && last != 0 && stampSpan(last, t, kMultiClickIntervalNs).trusted &&
          std::fabs(routed.x - canvas.last_primary_press_x) <= kMultiClickDistance &&
          std::fabs(routed.y - canvas.last_primary_press_y) <= kMultiClickDistance) {
        // Quick presses on one spot count 1, 2, 3 and then stay at 3. The cap also keeps the byte
        // from wrapping.
        count = std::min<std::uint8_t>(canvas.click_count + 1, kMaxClickCount);
      }
      canvas.click_count = count;
      canvas.last_primary_press_ns = t;
      canvas.last_primary_press_x = routed.x;
      canvas.last_primary_press_y = routed.y;
      routed.click_count = count;
      return;
    }
    case WidgetPointerKind::drag:
    case WidgetPointerKind::up:
      // After a press with another button the stored count is 0, and drags and releases then
      // report 1.
      routed.click_count = std::max<std::uint8_t>(canvas.click_count, 1);
      return;
    default:
      return;
  }
}

// ------------------------------------------------------------ window drag

// Whether a primary press started moving the window: the press landed in a
// window-drag region with no hoverable or pressable widget on the way up.
Result<bool> startWindowDragForPress(GpuSurfaceDispatch& d, std::uint32_t view_index) {
  const RoutedPointerInput& routed = d.routed;
  if (routed.kind != WidgetPointerKind::down || d.input.button != 0 || routed.target.present == 0) return false;
  const WidgetLayoutTree tree = canvasWidgetTree(d.runtime.views[view_index]);
  bool region = false;
  // Climbs from the hit node towards the root until a node decides. A node that is neither
  // interactive nor a drag region is passed over, so a region around it is still found; a
  // hoverable widget between the two ends the climb and the window stays.
  for (std::optional<std::size_t> i = routed.target.node_index; i && *i < tree.size(); i = widgetParentIndex(tree, *i)) {
    const WidgetNode& node = tree[*i].node;
    if (node.widget_id == 0 || node.disabled != 0) continue;
    // Tested before window_drag, so a node that is both interactive and a drag region keeps the
    // press for itself.
    if (widgetHasPointerTargetFlag(node) || isHoverableKind(node.kind)) return false;
    if (node.window_drag != 0) {
      region = true;
      break;
    }
  }
  const PlatformServices& services = d.runtime.platform.services;
  if (!region || services.startWindowDrag == nullptr) return false;
  const Status started = services.startWindowDrag(services.context, d.input.window_id);
  if (started) return true;
  // A platform that lacks the service is treated like one with no callback: the press goes on as
  // an ordinary one. Other errors are passed up and end the pointer phases.
  if (started.error() == Error::UnsupportedService) return false;
  return fail(started.error());
}

// ------------------------------------------------------------ hover, press, cursor

struct PointerState {
  // Widget id 0 means none. The defaults are the state after the pointer has left, which
  // nextPointerState relies on.
  std::uint64_t hovered = 0;
  std::uint64_t pressed = 0;
  ViewCursor cursor = ViewCursor::arrow;
  std::optional<std::uint64_t> chart_index;
};

std::uint64_t hoverId(const WidgetHit& hover) { return hover.present != 0 ? hover.widget_id : 0; }

// The view's hover, press and cursor after the input, before the chart.
PointerState nextPointerState(GpuSurfaceDispatch& d, const RuntimeView& view) {
  const RoutedPointerInput& routed = d.routed;
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  const ViewCanvasState& canvas = view.canvas;
  // Starts from the stored state, so whatever a case leaves alone is kept: a drag keeps the press,
  // and a wheel keeps everything.
  PointerState next{canvas.hovered_widget_id, canvas.pressed_widget_id, static_cast<ViewCursor>(canvas.cursor), {}};
  // Hit-tests the view as it is now. moveControlsByPointer has run by this point and may have
  // moved widgets, so the hit that came with the input could be out of date.
  const auto current = [&] {
    return hoverTargetForHit(
        tree, hitTestWidgetLayout(tree, canvasWidgetViewBounds(view), {routed.x, routed.y}, canvas.theme));
  };
  switch (routed.kind) {
    case WidgetPointerKind::move:
    case WidgetPointerKind::drag: {
      const WidgetHit hover = current();
      next.hovered = hoverId(hover);
      next.cursor = canvasWidgetCursorForHover(hover);
      break;
    }
    case WidgetPointerKind::down: {
      const WidgetHit hover = hoverTargetForHit(tree, routed.target);
      next.hovered = hoverId(hover);
      next.pressed = routed.target.present != 0 ? routed.target.widget_id : 0;
      next.cursor = canvasWidgetCursorForHover(hover);
      break;
    }
    case WidgetPointerKind::up: {
      const WidgetHit hover = current();
      next.hovered = hoverId(hover);
      next.pressed = 0;
      next.cursor = canvasWidgetCursorForHover(hover);
      break;
    }
    case WidgetPointerKind::leave:
      next = PointerState{};
      break;
    case WidgetPointerKind::wheel:
      break;
  }
  return next;
}

// Works out the next state, compares it with the stored one and does only what differs: store,
// push the cursor, invalidate. The comparison has three parts because a changed cursor alone needs
// no repaint, while a changed chart index needs one even when the hovered widget is the same.
Status updateHoverPressAndCursor(GpuSurfaceDispatch& d, std::uint32_t view_index) {
  RuntimeView& view = d.runtime.views[view_index];
  ViewCanvasState& canvas = view.canvas;
  PointerState next = nextPointerState(d, view);
  const bool leave = d.routed.kind == WidgetPointerKind::leave;
  if (!leave) next.chart_index = canvasChartHoverIndexForId(d.runtime, view_index, next.hovered, d.routed.x);
  std::optional<std::uint64_t> old_index;
  // pointer_present is set below only when a chart index was found, so here it says that the
  // stored x belongs to a chart, and the old index can be worked out from it again.
  if (canvas.pointer_present) {
    old_index = canvasChartHoverIndexForId(d.runtime, view_index, canvas.hovered_widget_id, canvas.pointer_x);
  }
  // Moving inside one chart from index 3 to 4 makes this false though the hovered id is unchanged;
  // moving between two charts at index 3 makes it false through the id.
  const bool chart_same = (!old_index && !next.chart_index) ||
                          (old_index && next.chart_index && *old_index == *next.chart_index &&
                           next.hovered == canvas.hovered_widget_id);
  const bool hover_same = next.hovered == canvas.hovered_widget_id && next.pressed == canvas.pressed_widget_id;
  // A refused cursor is owed: it is pushed again with the next input.
  const bool cursor_same = static_cast<std::uint8_t>(next.cursor) == canvas.cursor && !canvas.cursor_refused;
  if (hover_same && chart_same && cursor_same) return {};
  // Has to be taken before the fields are overwritten, as the invalidation compares it with the
  // state after them.
  const CanvasWidgetRenderState before = canvasWidgetRenderState(view);
  canvas.hovered_widget_id = next.hovered;
  canvas.pressed_widget_id = next.pressed;
  canvas.pointer_present = next.chart_index.has_value();
  canvas.pointer_x = next.chart_index ? d.routed.x : 0;
  canvas.pointer_y = next.chart_index ? d.routed.y : 0;
  canvas.cursor = static_cast<std::uint8_t>(next.cursor);
  if (!cursor_same) TRY(syncCanvasWidgetCursorForView(d.runtime, view_index));
  if (hover_same && chart_same) return {};
  const std::optional<std::uint32_t> again = d.view();
  if (!again) return {};
  return invalidateForCanvasWidgetRenderStateChange(d.runtime, *again, before,
                                                    canvasWidgetRenderState(d.runtime.views[*again]));
}

// ------------------------------------------------------------ drag record

bool draggableNode(WidgetLayoutTree tree, Rect bounds, std::size_t index) {
  const WidgetNode& node = tree[index].node;
  if (node.widget_id == 0 || node.disabled != 0) return false;
  // A widget that cannot be seen, being hidden, folded away or outside the view, must not start a
  // drag even if its id is still stored as pressed.
  if (widgetLayoutNodeHiddenOrInHidden(tree, index) || isWidgetConcealedByDisclosure(tree, index)) return false;
  if (!canvasWidgetLayoutNodeFrameVisible(tree, bounds, index)) return false;
  return node.draggable != 0 || node.actions.drag != 0 || defaultSemanticActions(node).drag;
}

}  // namespace

// Runs the pointer steps in a fixed order: click count, dismissal, window drag, controls, hover
// and press, text selection, wheel, focus. The count comes first because the routed input that
// carries it is handed to the text selection. The view is looked up again between steps, so that
// none relies on an index taken before an earlier step changed things. A failing step returns at
// once and the later ones do not run.
Status runPointerPhases(GpuSurfaceDispatch& d) {
  std::optional<std::uint32_t> view = d.view();
  if (!view) return {};
  countClicks(d, d.runtime.views[*view].canvas);
  if (d.routed.kind == WidgetPointerKind::down) TRY(dismissOnPress(d));
  view = d.view();
  if (!view) return {};
  // Once the platform moves the window the press is used up: no control, hover, selection or focus
  // changes follow, and pointer_done stays as it was.
  if (TRY(startWindowDragForPress(d, *view))) return {};
  TRY(moveControlsByPointer(d));
  if ((view = d.view())) TRY(updateHoverPressAndCursor(d, *view));
  const bool selects = d.routed.kind == WidgetPointerKind::down || d.routed.kind == WidgetPointerKind::drag;
  if ((view = d.view()) && selects && isFinitePoint({d.routed.x, d.routed.y})) {
    TRY(applyPointerTextSelection(d.runtime, *view, d.routed));
  }
  if (d.routed.kind == WidgetPointerKind::wheel) TRY(scrollByWheel(d));
  TRY(focusFromPointer(d));
  // Set only when the phases ran to the end; a view lost early on, a window drag or a failed step
  // leaves it untouched.
  d.pointer_done = true;
  return {};
}

Status focusFromPointer(GpuSurfaceDispatch& d) { return updateCanvasWidgetFocusFromPointer(d.runtime, d.routed); }

// Fills d.drag from the stored press, not from what lies under the pointer now. The refusals below
// return success and leave d.drag as it was, so a caller has to look at the record, not the
// status.
Status buildDragRecord(GpuSurfaceDispatch& d) {
  const RuntimeWindow* window = findOpenWindow(d.runtime, d.input.window_id);
  if (window == nullptr || !d.label.addressable()) return {};
  // A drag to a position that is not a number is no drag.
  if (!isFinitePoint({d.input.x, d.input.y})) return {};
  const std::optional<std::uint32_t> view = d.view();
  if (!view) return {};
  const RuntimeView& v = d.runtime.views[*view];
  const std::uint64_t pressed = v.canvas.pressed_widget_id;
  const WidgetLayoutTree tree = canvasWidgetTree(v);
  const std::optional<std::size_t> index = widgetNodeIndexById(tree, pressed);
  if (!index || !draggableNode(tree, canvasWidgetViewBounds(v), *index)) return {};
  // The path is written into the runtime's shared widget_route, and the record's route span points
  // into it. The span therefore holds this path only until the buffer is written again.
  TRY(routeWidgetEventPath(tree.data(), tree.size(), *index, d.runtime.widget_route));
  d.drag = CanvasWidgetDragInput{
      .window_id = d.input.window_id,
      .view_label = d.label.view(),
      .pressed_widget_id = pressed,
      .x = d.input.x,
      .y = d.input.y,
      .delta_x = d.input.delta_x,
      .delta_y = d.input.delta_y,
      .pressed = widgetHitRecord(tree, *index),
      .route = std::span<const WidgetRouteEntry>(d.runtime.widget_route.items, d.runtime.widget_route.size()),
      .present = 1};
  return {};
}

// Select-like widgets raise their command on the press, all others on the release, and the two
// branches exclude each other so that one click raises it once. A release also needs the capture
// to belong to the hovered widget: press on 10, release on 20, and nothing is raised.
Status runClickActivation(GpuSurfaceDispatch& d) {
  const RoutedPointerInput& routed = d.routed;
  const WidgetHit& hover = routed.hover_target;
  if (routed.target.present == 0 || hover.present == 0) return {};
  const std::optional<std::uint32_t> view = d.view();
  if (!view) return {};
  bool activates = false;
  const WidgetLayoutTree tree = canvasWidgetTree(d.runtime.views[*view]);
  if (routed.kind == WidgetPointerKind::down && isSelectLike(hover.kind)) {
    activates = canvasWidgetPressReleaseInBounds(tree, hover, routed.target, routed.x, routed.y);
  } else if (routed.kind == WidgetPointerKind::up && !isSelectLike(hover.kind)) {
    activates = routed.capture_present != 0 && routed.capture_id == hover.widget_id &&
                canvasWidgetPressReleaseInBounds(tree, hover, routed.target, routed.x, routed.y);
  }
  if (!activates) return {};
  return dispatchCanvasWidgetCommandForId(d.runtime, d.app, *view, hover.widget_id);
}

}  // namespace teskar
