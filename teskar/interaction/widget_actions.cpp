/*
 * Carries out widget actions asked for by automation or by the platform's accessibility service.
 * Press, toggle, step, text and drag become input events sent through the platform event dispatch;
 * focus, selection, text edits and dismissal change the view's state and then invalidate what
 * changed. runCanvasWidgetAction checks the needed hook, opens a refresh batch, lets one function
 * per action do the work and closes the batch. Dispatching and focusing can move or close views,
 * so the functions remember a view by window and label and look its index up again before going
 * on. An accessibility request is first checked against the view's semantics and then takes the
 * same path.
 */
#include "teskar/interaction/widget_actions.hpp"

#include <cmath>

#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/interaction/input_support.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/interaction/model/action_arguments.hpp"
#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_focus.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/interaction/widget_surfaces.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/runtime/window_table.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/control_geometry.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_drawing.hpp"
#include "teskar/widgets/widget_semantics.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {

namespace {

// Used when a drag action has an empty argument: 16 to the right, with no vertical part.
constexpr Point kDefaultDragDelta{16, 0};

// Must come before an access to runtime.views by an index that the caller supplied.
Status staleViewCheck(const Runtime& runtime, std::uint32_t view_index) {
  if (view_index >= runtime.view_count) return fail(Error::ViewNotFound);
  return {};
}

// The widget's node when it is an interaction target with an id and an area.
Result<std::size_t> targetWithArea(const RuntimeView& view, std::uint64_t widget_id) {
  // Id 0 is refused before the lookup because it marks widgets without an id. The index answered
  // is a position in the layout nodes, so it holds just as long as that layout does.
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  if (widget_id == 0 || !canvasWidgetInteractionTargetExists(tree, canvasWidgetViewBounds(view), widget_id)) {
    return fail(Error::InvalidCommand);
  }
  const std::optional<std::size_t> node = widgetNodeIndexById(tree, widget_id);
  if (!node || !hasArea(tree[*node].frame)) return fail(Error::InvalidCommand);
  return *node;
}

// Sets the view's pending-input and last-input times when the clock reads
// a positive value.
void markViewInput(Runtime& runtime, RuntimeView& view) {
  // A reading of 0 means there is no usable time, and both earlier times then stay as they were.
  const std::uint64_t now_ns = automationInputTimestampNs(runtime);
  if (now_ns == 0) return;
  view.canvas.pending_input_ns = now_ns;
  view.canvas.last_input_ns = now_ns;
}

// Ends a control change. If nothing changed, neither the input times nor the display are touched.
Status invalidateChange(Runtime& runtime, std::uint32_t view_index, const CanvasWidgetControlChange& change) {
  if (change.changed == 0) return {};
  markViewInput(runtime, runtime.views[view_index]);
  return invalidateForCanvasWidgetDirty(runtime, view_index, change.dirty);
}

// Writes the pressed id between two render-state snapshots.
Status setPressedId(Runtime& runtime, std::uint32_t view_index, std::uint64_t pressed_id) {
  // An equal id is answered at once, with no invalidation.
  RuntimeView& view = runtime.views[view_index];
  if (view.canvas.pressed_widget_id == pressed_id) return {};
  // Must be taken before the id is written: the invalidation compares the two states, and a later
  // snapshot would show no difference.
  const CanvasWidgetRenderState before = canvasWidgetRenderState(view);
  view.canvas.pressed_widget_id = pressed_id;
  return invalidateForCanvasWidgetRenderStateChange(runtime, view_index, before, canvasWidgetRenderState(view));
}

// Starts at the parent, so a node's own scrolling or clipping does not count.
bool hasScrollingOrClippingAncestor(WidgetLayoutTree tree, std::size_t index) {
  for (auto a = widgetParentIndex(tree, index); a; a = widgetParentIndex(tree, *a)) {
    const WidgetNode& node = tree[*a].node;
    if (node.kind == WidgetKind::scroll_view || node.clips_children != 0) return true;
  }
  return false;
}

// Starts at the node itself, unlike the search for clipping ancestors: one hidden node on the way
// up to the root is enough.
bool hiddenWithAncestors(WidgetLayoutTree tree, std::size_t index) {
  for (std::optional<std::size_t> i = index; i; i = widgetParentIndex(tree, *i)) {
    if (tree[*i].node.hidden != 0) return true;
  }
  return false;
}

// Kinds outside this list are refused by the select action, whatever their semantics say.
bool isSelectableKind(WidgetKind kind) {
  using enum WidgetKind;
  return kind == menu_item || kind == list_item || kind == data_cell || kind == segmented_item || kind == radio;
}

// A node must be shown, enabled and of a selectable kind before its frame is looked at.
bool selectable(WidgetLayoutTree tree, Rect view, std::size_t index) {
  const WidgetLayoutNode& layout = tree[index];
  if (hiddenWithAncestors(tree, index) || layout.node.disabled != 0 || !isSelectableKind(layout.node.kind)) {
    return false;
  }
  // A frame without width or height has no visible part to test, so its ancestors decide. A list
  // item 0 wide and 20 high is refused below a scroll view, but accepted when no ancestor scrolls
  // or clips.
  if (layout.frame.width == 0 || layout.frame.height == 0) return !hasScrollingOrClippingAncestor(tree, index);
  return canvasWidgetLayoutNodeFrameVisible(tree, view, index);
}

// The initializer makes an untouched value the default drag, which is how an empty argument gets
// its meaning.
struct DragDelta {
  Point delta = kDefaultDragDelta;
};

// Accepts nothing at all or exactly two numbers: "24 8" gives (24, 8), an empty text gives (16,
// 0), and "24" or "24 8 1" is InvalidCommand.
Result<DragDelta> parseDragDelta(std::string_view argument) {
  const std::string_view text = trimAutomationSpace(argument);
  if (text.empty()) return DragDelta{};
  const auto first = takeAutomationToken(text);
  const auto second = first ? takeAutomationToken(first->rest) : std::nullopt;
  if (!second || !second->rest.empty()) return fail(Error::InvalidCommand);
  const auto dx = parseAutomationNumber(first->token);
  const auto dy = parseAutomationNumber(second->token);
  if (!dx || !dy) return fail(Error::InvalidCommand);
  return DragDelta{{*dx, *dy}};
}

// Reads "2 5" as start 2 and end 5. There is no default here: an empty argument is refused, as is
// a third token.
Result<ByteRange> parseSelectionRange(std::string_view argument) {
  const auto first = takeAutomationToken(argument);
  const auto second = first ? takeAutomationToken(first->rest) : std::nullopt;
  if (!second || !second->rest.empty()) return fail(Error::InvalidCommand);
  const auto start = parseAutomationDecimal(first->token, UINT64_MAX);
  const auto end = parseAutomationDecimal(second->token, UINT64_MAX);
  if (!start || !end) return fail(Error::InvalidCommand);
  return ByteRange{*start, *end};
}

// The input is built from the record at view_index, so a caller that dispatched or focused in
// between must find the index again first.
Status dispatchKeyDown(Runtime& runtime, const AppHandle& app, std::uint32_t view_index, std::string_view key,
                       KeyModifiers modifiers, std::uint64_t timestamp_ns) {
  GpuSurfaceInput input = automationViewInput(runtime.views[view_index], InputKind::key_down, timestamp_ns);
  input.key = key;
  input.modifiers = modifiers;
  return dispatchAutomationInput(runtime, app, input);
}

// Names a view by what stays the same when records move. The label is an own copy, since one
// pointing into the record would go stale together with the index.
struct ViewAddress {
  std::uint64_t window_id = 0;
  FixedString<kViewLabelBytes> label;
};

// Has to be called before the dispatch or focus change it is meant to outlive.
ViewAddress addressOf(const RuntimeView& view) {
  ViewAddress address{view.window_id, {}};
  (void)address.label.assign(view.label.view(), Error::ViewLabelTooLarge);
  return address;
}

// Gives ViewNotFound when the view was closed in the meantime, which ends the action there.
Result<std::uint32_t> findAgain(const Runtime& runtime, const ViewAddress& address) {
  const std::optional<std::uint32_t> index = findAutomationView(runtime, address.window_id, address.label.view());
  if (!index) return fail(Error::ViewNotFound);
  return *index;
}

}  // namespace

std::uint64_t automationInputTimestampNs(const Runtime& runtime) { return wallClockU64(runtime); }

// The label still points into the view's record. dispatchAutomationInput replaces it with a copy
// before events go out.
GpuSurfaceInput automationViewInput(const RuntimeView& view, InputKind kind, std::uint64_t timestamp_ns) {
  GpuSurfaceInput input;
  input.window_id = view.window_id;
  input.view_label = view.label.view();
  input.timestamp_ns = timestamp_ns;
  input.kind = kind;
  return input;
}

Status checkCanvasInputHook(const Runtime& runtime) {
  if (runtime.hooks.gpu_surface_input == nullptr) return fail(Error::UnsupportedService);
  return {};
}

// Lets an action be refused before it has moved focus or changed anything. The actions that end in
// an input event need the input hook, a file drop needs its own, and the rest work on the view's
// state and need neither.
Status checkCanvasWidgetActionHooks(const Runtime& runtime, WidgetAction action) {
  switch (action) {
    case WidgetAction::press:
    case WidgetAction::toggle:
    case WidgetAction::increment:
    case WidgetAction::decrement:
    case WidgetAction::set_text:
    case WidgetAction::drag: return checkCanvasInputHook(runtime);
    case WidgetAction::drop_files:
      if (runtime.hooks.canvas_file_drop == nullptr) return fail(Error::UnsupportedService);
      return {};
    default: return {};
  }
}

Status dispatchAutomationInput(Runtime& runtime, const AppHandle& app, const GpuSurfaceInput& input) {
  TRY(checkCanvasInputHook(runtime));
  // The label may point into the view's record, which the nested dispatch
  // can move: the event carries its own copy.
  FixedString<kViewLabelBytes> label;
  (void)label.assign(input.view_label, Error::ViewLabelTooLarge);
  // The copy's label points to the local string above, which lives until the nested dispatch has
  // returned.
  GpuSurfaceInput copy = input;
  copy.view_label = label.view();
  return dispatchPlatformEvent(runtime, app, PlatformEvent::gpuSurfaceInput(copy));
}

// Returns the first open view with this window and label. The loop stops at the capacity as well
// as at the count, so it stays inside the array.
std::optional<std::uint32_t> findAutomationView(const Runtime& runtime, std::uint64_t window_id,
                                                std::string_view label) {
  for (std::uint32_t i = 0; i < runtime.view_count && i < kViewCapacity; ++i) {
    const RuntimeView& view = runtime.views[i];
    if (view.open && view.window_id == window_id && view.label.view() == label) return i;
  }
  return std::nullopt;
}

// Finds the point to aim a pointer at, in drawn coordinates. A node at (10, 20), 100 wide and 40
// high, gives (60, 40) before transforms.
Result<Point> automationWidgetAimPoint(const Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id) {
  TRY(staleViewCheck(runtime, view_index));
  const RuntimeView& view = runtime.views[view_index];
  const std::size_t index = TRY(targetWithArea(view, widget_id));
  const WidgetLayoutNode& layout = view.canvas.layout_nodes[index];
  // A copy, because the geometry helpers read node.frame and need the laid-out frame there. The
  // tree keeps its own value.
  WidgetNode node = layout.node;
  node.frame = standardizedRect(layout.frame);
  Point aim = centre(node.frame);
  // These kinds draw their control in just a part of the frame, so the middle of that part is
  // taken instead of the middle of the whole widget.
  switch (node.kind) {
    case WidgetKind::checkbox:
    case WidgetKind::radio: aim = centre(checkboxWidgetBoxRect(node, view.canvas.theme)); break;
    case WidgetKind::toggle: aim = centre(toggleWidgetTrackRect(node, view.canvas.theme)); break;
    default: break;
  }
  // Where that point is drawn, through the node's and its ancestors' transforms.
  return transformedPoint(widgetDrawnTransform(canvasWidgetTree(view), index), aim);
}

// Answers from the semantics list rather than the widget tree, so a widget without a record there
// offers no actions. Id 0 would match anonymous records and is turned away first.
std::optional<WidgetSemanticActions> canvasWidgetActionsForId(const Runtime& runtime, std::uint32_t view_index,
                                                              std::uint64_t widget_id) {
  if (view_index >= runtime.view_count || widget_id == 0) return std::nullopt;
  const ViewCanvasState& canvas = runtime.views[view_index].canvas;
  // Keeps the loop within the array even if the stored count were larger.
  const std::uint32_t count = std::min<std::uint32_t>(canvas.semantics_count, kWidgetSemanticsCapacity);
  for (std::uint32_t i = 0; i < count; ++i) {
    const WidgetSemantics& record = canvas.semantics[i];
    if (record.widget_id != widget_id) continue;
    const WidgetActionFlags& a = record.actions;
    // The values are given by position, so their order must follow the fields of
    // WidgetSemanticActions. A swapped pair would compile and offer the wrong action.
    return WidgetSemanticActions{a.focus != 0,         a.press != 0,         a.toggle != 0, a.increment != 0,
                                 a.decrement != 0,     a.set_text != 0,      a.set_selection != 0,
                                 a.select != 0,        a.drag != 0,          a.drop_files != 0,
                                 a.dismiss != 0};
  }
  return std::nullopt;
}

// Focuses the view first and then the widget within it. The target is worked out before the view
// is focused, so a widget that cannot take focus leaves the view's focus alone.
Status focusAutomationCanvasWidget(Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id) {
  TRY(staleViewCheck(runtime, view_index));
  const WidgetLayoutTree tree = canvasWidgetTree(runtime.views[view_index]);
  const std::optional<std::size_t> node = widgetNodeIndexById(tree, widget_id);
  if (!node) return fail(Error::InvalidCommand);
  const std::optional<WidgetFocusTarget> target =
      focusTargetFromLayoutNode(tree, canvasWidgetViewBounds(runtime.views[view_index]), *node);
  if (!target) return fail(Error::InvalidCommand);
  const ViewAddress address = addressOf(runtime.views[view_index]);
  TRY(focusView(runtime, address.window_id, address.label.view()));
  // Focusing the view may have changed the positions of records. The target is a value of its own
  // and can still be used, while the tree from before is not read again.
  view_index = TRY(findAgain(runtime, address));
  RuntimeView& view = runtime.views[view_index];
  const std::uint64_t focused = target->widget_id;
  // An editable text widget 7 gets 7 as both ids; a button 7 gets focus 7 and visible focus 0.
  const std::uint64_t visible = isEditableTextKind(static_cast<WidgetKind>(target->kind)) ? focused : 0;
  // Both ids must match. If just the visible one differs, the state still has to be written and
  // drawn.
  if (view.canvas.focused_widget_id == focused && view.canvas.focus_visible_widget_id == visible) return {};
  const CanvasWidgetRenderState before = canvasWidgetRenderState(view);
  view.canvas.focused_widget_id = focused;
  view.canvas.focus_visible_widget_id = visible;
  markViewInput(runtime, view);
  return invalidateForCanvasWidgetRenderStateChange(runtime, view_index, before, canvasWidgetRenderState(view));
}

// Focuses the widget, then sends the key to its view, so the normal key handling decides what the
// key does.
Status dispatchAutomationWidgetKey(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                   std::uint64_t widget_id, std::string_view key_name) {
  TRY(staleViewCheck(runtime, view_index));
  const ViewAddress address = addressOf(runtime.views[view_index]);
  TRY(focusAutomationCanvasWidget(runtime, view_index, widget_id));
  view_index = TRY(findAgain(runtime, address));
  RuntimeView& view = runtime.views[view_index];
  const std::optional<std::size_t> node = canvasWidgetNodeIndexById(view, widget_id);
  if (node) {
    const WidgetNode& n = view.canvas.layout_nodes[*node].node;
    // Focusing clears the visible focus of widgets that are not text fields. List rows get it back
    // before the key is sent; rows with the treeitem role are left out.
    const bool list_row = n.kind == WidgetKind::list_item &&
                          n.role_override != static_cast<std::uint8_t>(SemanticRole::treeitem);
    if (list_row && view.canvas.focus_visible_widget_id != widget_id) {
      const CanvasWidgetRenderState before = canvasWidgetRenderState(view);
      view.canvas.focus_visible_widget_id = widget_id;
      TRY(invalidateForCanvasWidgetRenderStateChange(runtime, view_index, before, canvasWidgetRenderState(view)));
    }
  }
  return dispatchKeyDown(runtime, app, view_index, key_name, {}, 0);
}

// Replaces the text by way of input events, so the app sees it as it would see typing: the
// select-all key first, then the new text.
Status setAutomationCanvasWidgetText(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                     std::uint64_t widget_id, std::string_view text) {
  TRY(staleViewCheck(runtime, view_index));
  const ViewAddress address = addressOf(runtime.views[view_index]);
  TRY(focusAutomationCanvasWidget(runtime, view_index, widget_id));
  view_index = TRY(findAgain(runtime, address));
  // Checked after focusing and before the first key, so a widget that cannot be edited gets no
  // input.
  if (!canEditCanvasWidgetText(runtime.views[view_index], widget_id)) return fail(Error::InvalidCommand);
  KeyModifiers primary;
  primary.primary = true;
  TRY(dispatchKeyDown(runtime, app, view_index, "a", primary, 0));
  // The key was dispatched to the app, which may have changed the views, so the old index must not
  // be used for the next event.
  view_index = TRY(findAgain(runtime, address));
  // An empty text is sent as backspace, to delete what the key before selected.
  if (text.empty()) return dispatchKeyDown(runtime, app, view_index, "backspace", {}, 0);
  GpuSurfaceInput input = automationViewInput(runtime.views[view_index], InputKind::text, 0);
  input.text = text;
  return dispatchAutomationInput(runtime, app, input);
}

// Applies the edit to the widget's text directly instead of sending input events, which is why it
// takes no app handle and needs no input hook.
Status editAutomationCanvasWidgetText(Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id,
                                      const CanvasWidgetTextEditRequest& request) {
  TRY(staleViewCheck(runtime, view_index));
  const ViewAddress address = addressOf(runtime.views[view_index]);
  TRY(focusAutomationCanvasWidget(runtime, view_index, widget_id));
  view_index = TRY(findAgain(runtime, address));
  if (!canEditCanvasWidgetText(runtime.views[view_index], widget_id)) return fail(Error::InvalidCommand);
  TRY(editCanvasWidgetText(runtime, view_index, widget_id, request, automationInputTimestampNs(runtime)));
  return {};
}

// Checks the widget, focuses it if it can take focus, and then selects it. A selectable widget
// that is not a focus target is selected without moving the focus.
Status selectAutomationCanvasWidget(Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id) {
  TRY(staleViewCheck(runtime, view_index));
  const WidgetLayoutTree tree = canvasWidgetTree(runtime.views[view_index]);
  const Rect bounds = canvasWidgetViewBounds(runtime.views[view_index]);
  const std::optional<std::size_t> node = widgetNodeIndexById(tree, widget_id);
  if (!node || !selectable(tree, bounds, *node)) return fail(Error::InvalidCommand);
  const ViewAddress address = addressOf(runtime.views[view_index]);
  if (focusTargetFromLayoutNode(tree, bounds, *node)) {
    TRY(focusAutomationCanvasWidget(runtime, view_index, widget_id));
    // The selection below writes to the view, so the index must be the one valid after focusing.
    view_index = TRY(findAgain(runtime, address));
  }
  const CanvasWidgetControlChange change = TRY(setCanvasWidgetSelected(runtime.views[view_index], widget_id));
  return invalidateChange(runtime, view_index, change);
}

// Sends a single drag input as if the widget were held: it is made the pressed widget for the
// length of the dispatch and released afterwards.
Status dispatchAutomationCanvasWidgetDrag(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                          std::uint64_t widget_id, std::string_view argument) {
  TRY(staleViewCheck(runtime, view_index));
  // Parsed before the pressed id is written, so a malformed argument leaves the view as it was.
  const DragDelta drag = TRY(parseDragDelta(argument));
  const std::size_t node = TRY(targetWithArea(runtime.views[view_index], widget_id));
  const Point c = centre(standardizedRect(runtime.views[view_index].canvas.layout_nodes[node].frame));
  const ViewAddress address = addressOf(runtime.views[view_index]);
  // Kept so that a failed drag can put back the widget pressed before it.
  const std::uint64_t remembered = runtime.views[view_index].canvas.pressed_widget_id;
  TRY(setPressedId(runtime, view_index, widget_id));
  GpuSurfaceInput input = automationViewInput(runtime.views[view_index], InputKind::drag, 0);
  // The position is where the drag ends. From a centre of (60, 40) the default drag gives (76,
  // 40), with deltas 16 and 0.
  input.x = c.x + drag.delta.x;
  input.y = c.y + drag.delta.y;
  input.delta_x = drag.delta.x;
  input.delta_y = drag.delta.y;
  // The status is held rather than returned at once, because the pressed id has to be dealt with
  // first on failure too.
  const Status sent = dispatchAutomationInput(runtime, app, input);
  const std::optional<std::uint32_t> again = findAutomationView(runtime, address.window_id, address.label.view());
  if (!sent) {
    // Restores the earlier id just while this widget is still the pressed one. If a handler has
    // pressed something else, its choice stays.
    if (again && runtime.views[*again].canvas.pressed_widget_id == widget_id) {
      (void)setPressedId(runtime, *again, remembered);
    }
    return sent;
  }
  if (!again || runtime.views[*again].canvas.pressed_widget_id != widget_id) return {};
  // After a drag that went through nothing is pressed any more, so the id becomes 0 and not the
  // remembered one.
  const Status cleared = setPressedId(runtime, *again, 0);
  if (!cleared) {
    // Clearing has failed, so the earlier id is written directly, without another invalidation
    // that could fail as well.
    runtime.views[*again].canvas.pressed_widget_id = remembered;
    return cleared;
  }
  return {};
}

// Turns the argument into a list of paths and sends them as a drop at the widget's centre. The
// paths are views into the argument, which must stay alive until the dispatch returns.
Status dispatchAutomationCanvasWidgetFileDrop(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                              std::uint64_t widget_id, std::string_view argument) {
  TRY(staleViewCheck(runtime, view_index));
  const RuntimeView& view = runtime.views[view_index];
  if (widget_id == 0 ||
      !canvasWidgetInteractionTargetExists(canvasWidgetTree(view), canvasWidgetViewBounds(view), widget_id)) {
    return fail(Error::InvalidCommand);
  }
  std::string_view paths[kDroppedPathCapacity];
  std::size_t count = 0;
  for (auto token = takeAutomationToken(argument); token; token = takeAutomationToken(token->rest)) {
    // One path too many refuses the whole drop; no shortened list is sent.
    if (count == kDroppedPathCapacity) return fail(Error::InvalidCommand);
    paths[count++] = token->token;
  }
  if (count == 0) return fail(Error::InvalidCommand);
  const std::size_t node = TRY(targetWithArea(view, widget_id));
  const Point c = centre(standardizedRect(view.canvas.layout_nodes[node].frame));
  // The event takes its label from this copy, so the label survives a move of the view's record
  // during the dispatch.
  const ViewAddress address = addressOf(view);
  FilesDropped drop{address.window_id, address.label.view(), std::span<const std::string_view>(paths, count),
                    c.x, c.y, true};
  return dispatchPlatformEvent(runtime, app, PlatformEvent::filesDropped(drop));
}

// Closes the surface the widget belongs to and then tells the app. The state is changed and
// invalidated before the event, so a handler already finds the surface dismissed.
Status dismissAutomationCanvasWidget(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                     std::uint64_t widget_id) {
  TRY(staleViewCheck(runtime, view_index));
  RuntimeView& view = runtime.views[view_index];
  // Comes before the checks, so the input times are set even when the dismissal is then refused.
  markViewInput(runtime, view);
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  const std::optional<std::size_t> node = widgetNodeIndexById(tree, widget_id);
  if (!node) return fail(Error::InvalidCommand);
  // The target may be a widget inside the surface, so the surface's index can differ from the
  // node's.
  const std::optional<std::size_t> surface = canvasWidgetDismissibleSurfaceIndexForTarget(tree, *node);
  if (!surface) return fail(Error::InvalidCommand);
  const CanvasWidgetDismissal dismissal = TRY(dismissCanvasWidgetSurfaceAtIndex(view, *surface));
  if (dismissal.dismissed == 0) return fail(Error::InvalidCommand);
  TRY(invalidateForCanvasWidgetDirty(runtime, view_index, dismissal.dirty));
  // Reports the id of the dismissed surface, which need not be the id the action was asked for.
  return dispatchCanvasWidgetDismissEvent(runtime, app, view_index, dismissal.widget_id);
}

namespace {

constexpr std::string_view kAccessibilityActionEventName = "widget_accessibility_action";

// The checks of an accessibility action, in order, then the action and the
// flush of the deferred accessibility publication (a refused one stays owed).
Status performAccessibilityAction(Runtime& runtime, const AppHandle& app, const WidgetAccessibilityAction& event) {
  // The action arrives as a plain number, and one that maps to no action is refused before
  // anything is looked up.
  const std::optional<WidgetAction> action = widgetActionFromAccessibilityNumber(event.action);
  if (!action) return fail(Error::InvalidCommand);
  const RuntimeWindow* window = findWindowById(runtime, event.window_id);
  if (window == nullptr || !window->open) return fail(Error::WindowNotFound);
  if (event.view_label.empty()) return fail(Error::InvalidViewOptions);
  if (event.view_label.size() > kViewLabelBytes) return fail(Error::ViewLabelTooLarge);
  if (event.widget_id == 0) return fail(Error::InvalidCommand);
  const std::optional<std::uint32_t> view_index = findAutomationView(runtime, event.window_id, event.view_label);
  if (!view_index) return fail(Error::ViewNotFound);
  if (runtime.views[*view_index].kind != ViewKind::gpu_surface) return fail(Error::InvalidViewOptions);
  // The semantics decide what may be done: an action the widget's record does not offer is refused
  // here, before a hook or handler is reached.
  const std::optional<WidgetSemanticActions> actions = canvasWidgetActionsForId(runtime, *view_index, event.widget_id);
  if (!actions || !canvasWidgetAccessibilityActionSupported(*actions, static_cast<std::uint8_t>(*action))) {
    return fail(Error::InvalidCommand);
  }
  CanvasWidgetActionInput input{.text = event.text, .selection = std::nullopt, .selection_from_text = false};
  // The selection comes as two numbers in the event, so the text is not parsed for it.
  if (event.has_selection) input.selection = ByteRange{event.selection_start, event.selection_end};
  TRY(runCanvasWidgetAction(runtime, app, *view_index, event.widget_id, *action, input));
  // Reached when the action succeeded, so its changes are published now where the runtime allows
  // it.
  return flushDeferredCanvasWidgetAccessibility(runtime);
}

}  // namespace

// Records a failed action in the dispatch error log in each case, but returns the error just when
// the runtime is set to propagate. Otherwise the caller gets success.
Status handleWidgetAccessibilityAction(Runtime& runtime, const AppHandle& app,
                                       const WidgetAccessibilityAction& action) {
  const Status result = performAccessibilityAction(runtime, app, action);
  if (result) return {};
  recordDispatchErrorDetail(runtime, kAccessibilityActionEventName, result.error());
  if (runtime.propagate_dispatch_errors) return result;
  return {};
}

namespace {

// Maps each action to the function that does it. It opens no batch and checks no hooks, so it is
// meant to be called through runCanvasWidgetAction.
Status performCanvasWidgetAction(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                 std::uint64_t widget_id, WidgetAction action, const CanvasWidgetActionInput& input) {
  const auto edit = [&](std::uint8_t operation) {
    CanvasWidgetTextEditRequest request;
    request.operation = operation;
    request.present = 1;
    return request;
  };
  // Which key steps a widget depends on the widget. The fixed key for an index out of range is
  // never sent, because the key dispatch refuses that index with ViewNotFound.
  const auto step = [&](bool decrement) {
    if (view_index >= runtime.view_count) return std::string_view("arrowright");
    return canvasWidgetStepKey(runtime.views[view_index], widget_id, decrement);
  };
  using Op = CanvasWidgetTextEditOperation;
  switch (action) {
    case WidgetAction::focus: return focusAutomationCanvasWidget(runtime, view_index, widget_id);
    case WidgetAction::press: return dispatchAutomationWidgetKey(runtime, app, view_index, widget_id, "enter");
    case WidgetAction::toggle: return dispatchAutomationWidgetKey(runtime, app, view_index, widget_id, "space");
    case WidgetAction::increment:
      return dispatchAutomationWidgetKey(runtime, app, view_index, widget_id, step(false));
    case WidgetAction::decrement: return dispatchAutomationWidgetKey(runtime, app, view_index, widget_id, step(true));
    case WidgetAction::set_text: return setAutomationCanvasWidgetText(runtime, app, view_index, widget_id, input.text);
    case WidgetAction::set_selection: {
      ByteRange range;
      // The text wins when the flag is set, even if a range is given too. With neither source the
      // action is refused before the focus moves.
      if (input.selection_from_text) {
        range = TRY(parseSelectionRange(input.text));
      } else if (input.selection) {
        range = *input.selection;
      } else {
        return fail(Error::InvalidCommand);
      }
      CanvasWidgetTextEditRequest request = edit(static_cast<std::uint8_t>(Op::set_selection));
      request.selection_start = range.start;
      request.selection_end = range.end;
      return editAutomationCanvasWidgetText(runtime, view_index, widget_id, request);
    }
    case WidgetAction::set_composition: {
      CanvasWidgetTextEditRequest request = edit(static_cast<std::uint8_t>(Op::set_composition));
      request.text = input.text;
      return editAutomationCanvasWidgetText(runtime, view_index, widget_id, request);
    }
    case WidgetAction::commit_composition:
      return editAutomationCanvasWidgetText(runtime, view_index, widget_id,
                                            edit(static_cast<std::uint8_t>(Op::commit_composition)));
    case WidgetAction::cancel_composition:
      return editAutomationCanvasWidgetText(runtime, view_index, widget_id,
                                            edit(static_cast<std::uint8_t>(Op::cancel_composition)));
    case WidgetAction::select: return selectAutomationCanvasWidget(runtime, view_index, widget_id);
    case WidgetAction::drag:
      return dispatchAutomationCanvasWidgetDrag(runtime, app, view_index, widget_id, input.text);
    case WidgetAction::drop_files:
      return dispatchAutomationCanvasWidgetFileDrop(runtime, app, view_index, widget_id, input.text);
    case WidgetAction::dismiss: return dismissAutomationCanvasWidget(runtime, app, view_index, widget_id);
  }
  // Reached when the value is none of the listed actions, for example one cast from a number.
  return fail(Error::InvalidCommand);
}

}  // namespace

Status runCanvasWidgetAction(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                             std::uint64_t widget_id, WidgetAction action, const CanvasWidgetActionInput& input) {
  // Must stay before the batch is opened: returning from here later would leave the batch open.
  TRY(checkCanvasWidgetActionHooks(runtime, action));
  // One batch over the whole action: whatever it changed (a focus moved
  // before a refusal too) is drawn when it ends, and its accessibility is
  // published then or at the frame that shows it; a publication the
  // platform refuses stays owed and does not fail the action.
  beginCanvasWidgetDisplayListRefreshBatch(runtime);
  // The result is kept instead of returned, since the batch has to be finished after a failed
  // action as well.
  const Status acted = performCanvasWidgetAction(runtime, app, view_index, widget_id, action, input);
  const Status ended = finishCanvasWidgetDisplayListRefreshBatch(runtime);
  // The action's own error comes first, and an error from closing the batch is answered just when
  // the action succeeded.
  return acted ? ended : acted;
}

}  // namespace teskar
