/*
 * Takes one input of a GPU-surface view through focus, routing, widget handling and delivery to
 * the application. Presses, moves and releases of button 1 take a short path that may open a
 * context menu; other input takes the main path, whose phases fill a shared GpuSurfaceDispatch
 * that deliverTail turns into events. Both paths end with the raw input unless an earlier step
 * fails. Handlers run between steps, so the view is looked up again by window and label instead of
 * keeping its index. View focus within a window is also switched here, with a redraw where the
 * focused widget's look changes.
 */
#include "teskar/interaction/gpu_surface_dispatch.hpp"

#include <algorithm>

#include "teskar/interaction/context_menu.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/window_table.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"

namespace teskar {

namespace {

// Depends on the order of InputKind: the pointer kinds come first and wheel is the last of them. A
// kind added before wheel counts as pointer input, one added after it does not.
bool isPointerKind(InputKind kind) { return static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(InputKind::wheel); }

// Routing errors that only mean no GPU-surface view is addressed.
bool addressesNoCanvas(Error error) {
  return error == Error::WindowNotFound || error == Error::ViewNotFound || error == Error::InvalidViewOptions;
}

// Turns the record's numeric code into an optional, with 0 standing for no error.
std::optional<Error> routingError(const RoutedPointerInput& routed) {
  if (routed.error == 0) return std::nullopt;
  return static_cast<Error>(routed.error);
}

void noteInput(const GpuSurfaceDispatch& d) {
  const PlatformServices& services = d.runtime.platform.services;
  if (!d.label.addressable() || services.noteGpuSurfaceInput == nullptr) return;
  (void)services.noteGpuSurfaceInput(services.context, d.input.window_id, d.label.view());
}

// The pending-input and last-input times of the addressed view.
void stampInputTime(GpuSurfaceDispatch& d) {
  // A zero timestamp counts as absent and leaves the earlier times in place.
  if (d.input.timestamp_ns == 0) return;
  const std::optional<std::uint32_t> view = d.view();
  if (!view) return;
  ViewCanvasState& canvas = d.runtime.views[*view].canvas;
  canvas.pending_input_ns = d.input.timestamp_ns;
  canvas.last_input_ns = d.input.timestamp_ns;
}

Status focusAddressedView(GpuSurfaceDispatch& d) {
  TRY(setFocusedView(d.runtime, d.input.window_id, d.label.view()));
  // A frame is asked for even when the view already had the focus and setFocusedView changed
  // nothing.
  d.runtime.frame_needed = true;
  return {};
}

// Routes the input; the record's label is the dispatch's own copy.
void route(GpuSurfaceDispatch& d) {
  d.routed = routeCanvasWidgetPointerInput(d.runtime, d.input);
  if (d.routed.valid != 0) d.routed.view_label = d.label.view();
}

Status raise(GpuSurfaceDispatch& d, const Event& event) { return dispatchEvent(d.runtime, d.app, event); }

// ------------------------------------------------------------ secondary press

// The deepest entry of the route whose node declares menu items and is
// enabled (the later entry among equal depths).
std::optional<std::size_t> deepestMenuNode(const RuntimeView& view, std::span<const WidgetRouteEntry> route) {
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  std::optional<std::size_t> best;
  for (const WidgetRouteEntry& entry : route) {
    // A route entry may carry an index beyond the tree, so it is checked before it is used to read
    // a node.
    if (entry.node_index >= tree.size()) continue;
    const WidgetLayoutNode& layout = tree[entry.node_index];
    if (layout.node.context_menu.empty() || layout.node.disabled != 0) continue;
    // With depths 1, 3, 3 the third entry wins: the second replaces the first as deeper, and the
    // third replaces the second because equality is accepted.
    if (!best || layout.depth >= tree[*best].depth) best = entry.node_index;
  }
  return best;
}

// The widget's declared menu; false when the platform did not show it.
bool showDeclaredMenu(GpuSurfaceDispatch& d, std::uint32_t view_index, std::size_t node_index) {
  const WidgetNode& node = d.runtime.views[view_index].canvas.layout_nodes[node_index].node;
  // The array lives in this call's frame, so the span handed to showMenu is good only until this
  // function returns.
  ContextMenuItem items[kContextMenuItemCapacity];
  const std::size_t count = std::min(node.context_menu.size(), kContextMenuItemCapacity);
  for (std::size_t i = 0; i < count; ++i) {
    const WidgetMenuItem& item = node.context_menu[i];
    // Ids start at 1 because an answer with id 0 means that nothing was chosen.
    // handleContextMenuAction subtracts the 1 again to get back the index in context_menu.
    items[i] = ContextMenuItem{.label = item.label,
                               .id = static_cast<std::uint32_t>(i + 1),
                               .enabled = item.enabled,
                               .separator = item.separator};
  }
  // The kind is left at its default, declared, which makes the answer come back as an application
  // event.
  const CanvasContextMenuRequest request{.window_id = d.input.window_id, .widget_id = node.widget_id};
  return showMenu(d.runtime, view_index, request, {d.input.x, d.input.y}, std::span(items, count));
}

// The Cut, Copy, Paste, Select All menu of a text input. A read-only input
// offers only Copy and Select All.
void showEditMenu(GpuSurfaceDispatch& d, std::uint32_t view_index, std::uint64_t widget_id) {
  const RuntimeView& view = d.runtime.views[view_index];
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, widget_id);
  if (!index) return;
  const WidgetNode& node = view.canvas.layout_nodes[*index].node;
  const std::optional<ByteRange> selection = widgetTextSelectionRange(node);
  // A range with equal ends is a bare caret and leaves Cut and Copy disabled.
  const std::uint8_t selected = selection && selection->start != selection->end;
  const std::uint8_t writable = node.read_only == 0;
  // For a read-only input with selected text this gives Cut off, Copy on, Paste off and Select All
  // on. The separator has id 0, which the answer handler treats as no choice.
  const ContextMenuItem items[] = {
      {.label = "Cut", .id = kEditMenuCutId, .enabled = static_cast<std::uint8_t>(selected && writable)},
      {.label = "Copy", .id = kEditMenuCopyId, .enabled = selected},
      {.label = "Paste", .id = kEditMenuPasteId, .enabled = writable},
      {.label = "", .id = 0, .enabled = 1, .separator = 1},
      {.label = "Select All", .id = kEditMenuSelectAllId, .enabled = !node.text.empty()},
  };
  const CanvasContextMenuRequest request{
      .window_id = d.input.window_id, .widget_id = widget_id, .kind = CanvasContextMenuKind::edit};
  (void)showMenu(d.runtime, view_index, request, {d.input.x, d.input.y}, items);
}

// Read-only inputs pass this test on purpose, since they still get the menu with Copy and Select
// All.
bool isEnabledTextInput(const RuntimeView& view, const WidgetHit& hover) {
  if (hover.present == 0) return false;
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, hover.widget_id);
  if (!index) return false;
  const WidgetNode& node = view.canvas.layout_nodes[*index].node;
  return isEditableTextKind(node.kind) && node.disabled == 0;
}

// Chooses and shows the menu of a routed secondary press, or tells the
// application about the press.
Status contextMenuForPress(GpuSurfaceDispatch& d) {
  // The first match decides: a declared menu on the route, then an enabled text input under the
  // pointer, then the selected static text under it, and finally the plain press event. A card
  // with its own menu therefore wins over a text field inside it that declares none.
  const std::optional<std::uint32_t> view_index = d.view();
  if (!view_index) return {};
  const bool platform_menus = d.runtime.platform.services.showContextMenu != nullptr;
  const RuntimeView& view = d.runtime.views[*view_index];
  if (const std::optional<std::size_t> node = deepestMenuNode(view, d.routed.route)) {
    // The id is read before the menu is shown, so the event below does not have to go back to the
    // node.
    const std::uint64_t widget_id = view.canvas.layout_nodes[*node].node.widget_id;
    // If the platform has no menus or did not show this one, the application is told of the
    // request instead, so the press on a declared menu is not lost.
    if (platform_menus && showDeclaredMenu(d, *view_index, *node)) return {};
    return raise(d, Event::canvasWidgetContextMenuRequest(
                        {.window_id = d.input.window_id, .view_label = d.label.view(), .widget_id = widget_id}));
  }
  // This is a copy, so the target stays the same when focusFromPointer works on the dispatch
  // below.
  const WidgetHit hover = d.routed.hover_target;
  if (isEnabledTextInput(view, hover)) {
    // Without platform menus nothing is shown and no press event is raised, but the raw input
    // still follows from dispatchSecondary.
    if (!platform_menus) return {};
    // The input is focused before its menu appears, because the menu's edits are applied to the
    // focused text input. The view is then looked up again, since the focus change may have
    // invalidated the index.
    TRY(focusFromPointer(d));
    const std::optional<std::uint32_t> again = d.view();
    if (again) showEditMenu(d, *again, hover.widget_id);
    return {};
  }
  const std::uint64_t owner = view.canvas.text_selection_owner_id;
  // Id 0 means that no widget owns a selection, so it is ruled out before the comparison. A press
  // on any other widget falls through to the press event.
  if (owner != 0 && hover.present != 0 && owner == hover.widget_id) {
    if (!platform_menus) return {};
    const ContextMenuItem copy[] = {{.label = "Copy", .id = kEditMenuCopyId, .enabled = 1}};
    const CanvasContextMenuRequest request{
        .window_id = d.input.window_id, .widget_id = owner, .kind = CanvasContextMenuKind::copy};
    (void)showMenu(d.runtime, *view_index, request, {d.input.x, d.input.y}, copy);
    return {};
  }
  return raise(d, Event::canvasWidgetContextPress(
                      {.window_id = d.input.window_id, .view_label = d.label.view(), .hover_target = hover}));
}

// A secondary pointer input: only a press does anything before the raw
// input reaches the application; no refresh batch is opened.
Status dispatchSecondary(GpuSurfaceDispatch& d) {
  stampInputTime(d);
  // Moves, drags and releases of the secondary button neither change the focus nor get routed;
  // they are only stamped and passed on.
  if (d.input.kind == InputKind::down) {
    TRY(focusAddressedView(d));
    route(d);
    const std::optional<Error> error = routingError(d.routed);
    // An input that addresses no canvas still reaches the application as raw input. Any other
    // routing error stops here, before that event.
    if (error && !addressesNoCanvas(*error)) return fail(*error);
    if (!error && d.routed.valid != 0) TRY(contextMenuForPress(d));
  }
  return raise(d, Event::gpuSurfaceInput(d.input));
}

// ------------------------------------------------------------ main path

// The events of the tail up to the raw input, in their fixed order.
Status deliverTail(GpuSurfaceDispatch& d) {
  // Each TRY ends the tail at the first failure, so the later events, including the raw input, are
  // then not delivered.
  if (d.dismissed && d.dismissed_id != 0) {
    TRY(raise(d, Event::canvasWidgetDismiss(
                     {.window_id = d.input.window_id, .view_label = d.label.view(), .widget_id = d.dismissed_id})));
  }
  if (d.routed.valid != 0 && d.pointer_done) {
    // Activation comes before the pointer event, so the application is told of the pointer only
    // after the click has taken effect.
    TRY(runClickActivation(d));
    TRY(raise(d, Event::canvasWidgetPointer(d.routed)));
  }
  if (d.drag.present != 0) TRY(raise(d, Event::canvasWidgetDrag(d.drag)));
  TRY(deliverKeyboardEvents(d));
  // The view is looked up anew before each of the three flushes, because the handlers run by the
  // previous one may close or move views. An index kept from before could then name a different
  // view, and a view that is gone merely skips its flush.
  if (const std::optional<std::uint32_t> view = d.view()) {
    TRY(dispatchPendingCanvasWidgetScrollEvents(d.runtime, d.app, *view));
  }
  if (const std::optional<std::uint32_t> view = d.view()) {
    TRY(dispatchPendingCanvasWidgetResizeEvents(d.runtime, d.app, *view));
  }
  if (const std::optional<std::uint32_t> view = d.view()) {
    TRY(dispatchPendingCanvasWidgetChangeEvents(d.runtime, d.app, *view));
  }
  return raise(d, Event::gpuSurfaceInput(d.input));
}

Status runMainPath(GpuSurfaceDispatch& d) {
  stampInputTime(d);
  // Only a press or a key-down moves the focus, so hovering, releasing or scrolling over another
  // view leaves it where it was. This happens before routing, so that the input is routed with the
  // new focus in place.
  if (d.input.kind == InputKind::down || d.input.kind == InputKind::key_down) TRY(focusAddressedView(d));
  route(d);
  const std::optional<Error> error = routingError(d.routed);
  if (error && !addressesNoCanvas(*error)) return fail(*error);
  // When no canvas is addressed, the widget phases are skipped but the tail still runs and
  // delivers the raw input.
  if (!error) {
    if (d.routed.valid != 0) TRY(runPointerPhases(d));
    if (d.input.kind == InputKind::drag) TRY(buildDragRecord(d));
    TRY(runKeyboardPhases(d));
  }
  return deliverTail(d);
}

}  // namespace

// The input is copied and its label is pointed at the dispatch's own label, so later steps do not
// depend on the caller's string.
GpuSurfaceDispatch::GpuSurfaceDispatch(Runtime& runtime_, const AppHandle& app_, const GpuSurfaceInput& input_)
    : runtime(runtime_), app(app_), label(input_.view_label), input(input_) {
  input.view_label = label.view();
}

// Searches on every call instead of caching the index, since views may come and go while the input
// is handled. Callers must expect an empty result.
std::optional<std::uint32_t> GpuSurfaceDispatch::view() const {
  return findGpuSurfaceView(runtime, input.window_id, label.view());
}

namespace {

// Redraws what the view's focused widget shows when the view's own focus flag
// changed it (taken in `before`).
Status invalidateForViewFocus(Runtime& runtime, std::uint32_t view_index, const CanvasWidgetRenderState& before) {
  const CanvasWidgetRenderState after = canvasWidgetRenderState(runtime.views[view_index]);
  if (before.focused == after.focused && before.focus_visible == after.focus_visible) return {};
  return invalidateForCanvasWidgetRenderStateChange(runtime, view_index, before, after);
}

}  // namespace

// Serves callers that have already switched view.focused and only need the redraw. An index out of
// range or a view of another kind is ignored.
Status redrawCanvasViewFocus(Runtime& runtime, std::uint32_t view_index, bool was_focused) {
  if (view_index >= runtime.view_count) return {};
  RuntimeView& view = runtime.views[view_index];
  if (view.kind != ViewKind::gpu_surface) return {};
  const bool focused = view.focused;
  // The render state is computed from the flag, so the old value is put back just long enough to
  // capture the earlier look and is then replaced by the current one.
  view.focused = was_focused;
  const CanvasWidgetRenderState before = canvasWidgetRenderState(view);
  view.focused = focused;
  return invalidateForViewFocus(runtime, view_index, before);
}

// Leaves the focus flag set only on those views and web views of the window whose label matches,
// and clears it on the window's others. A label that matches none clears them all; an unknown
// window changes nothing and still succeeds.
Status setFocusedView(Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  RuntimeWindow* window = findWindowById(runtime, window_id);
  if (window == nullptr) return {};
  window->main_web_view_focused = label == "main";
  for (std::uint32_t i = 0; i < runtime.view_count && i < kViewCapacity; ++i) {
    RuntimeView& view = runtime.views[i];
    if (view.window_id != window_id) continue;
    const bool focused = view.label == label;
    if (view.focused == focused) continue;
    // The earlier look has to be captured before the flag changes, or both states would be equal
    // and no redraw would follow.
    const CanvasWidgetRenderState before = canvasWidgetRenderState(view);
    view.focused = focused;
    // Views of other kinds only need their flag updated, as they have no canvas widgets to redraw.
    if (view.kind != ViewKind::gpu_surface) continue;
    TRY(invalidateForViewFocus(runtime, i, before));
  }
  for (std::uint32_t i = 0; i < runtime.web_view_count && i < kWebViewCapacity; ++i) {
    RuntimeWebView& web_view = runtime.web_views[i];
    if (web_view.window_id == window_id) web_view.focused = web_view.label == label;
  }
  return {};
}

Status dispatchGpuSurfaceInput(Runtime& runtime, const AppHandle& app, const GpuSurfaceInput& input) {
  GpuSurfaceDispatch d(runtime, app, input);
  noteInput(d);
  // A wheel input takes the main path even with button 1 set, so it still scrolls.
  if (d.input.button == 1 && isPointerKind(d.input.kind) && d.input.kind != InputKind::wheel) {
    return dispatchSecondary(d);
  }
  // A count instead of a flag lets an input dispatched from within a handler nest: the deferral
  // ends only when the outermost dispatch lowers it to zero.
  ++runtime.accessibility_deferral_count;
  beginCanvasWidgetDisplayListRefreshBatch(runtime);
  // The result is stored and not passed through TRY, so the batch is finished and the count
  // lowered even when the main path fails.
  const Status result = runMainPath(d);
  const Status closed = finishCanvasWidgetDisplayListRefreshBatch(runtime);
  --runtime.accessibility_deferral_count;
  // If both fail, the error of the main path is the one reported; an error from closing the batch
  // shows only when the input itself succeeded.
  if (!result) return result;
  return closed;
}

}  // namespace teskar
