// Operation lines of `teskar-probe runtime` that move keyboard focus, close
// surfaces and change controls on a canvas view's widget tree. Each answers
// what changed: the nodes, the focus ids, the dismissal or change record, and
// the widget events the operation sent.
#include <optional>
#include <string>
#include <vector>

#include "teskar/interaction/widget_controls.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_focus.hpp"
#include "teskar/interaction/widget_surfaces.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "tests/support/event_json.hpp"
#include "tools/probe/probe_canvas_json.hpp"
#include "tools/probe/probe_canvas_widgets.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {
namespace {

// The application of these lines: it keeps every event it is sent as JSON.
struct EventLog {
  // One JSON text for each event, in the order the runtime delivered them, which is also the order
  // writeEvents prints.
  std::vector<std::string> lines;

  // The context is the EventLog that handle() put into the AppHandle, so the cast holds only for
  // handles made there. The event becomes text at once and nothing of it is kept past the call.
  // The default Status counts as success, so the dispatch carries on.
  static Status record(void* context, Runtime&, const Event& event) {
    static_cast<EventLog*>(context)->lines.push_back(testing::eventToJson(event));
    return {};
  }
  // The handle carries a bare pointer to this log. The log must therefore stay in place and
  // outlive each dispatch that gets the handle, which is why the operations keep it as a local
  // until the answer is written.
  AppHandle handle() {
    AppHandle app;
    app.context = this;
    app.name = "Orvalis Duvuduz";
    app.event = &EventLog::record;
    return app;
  }
};

// Decides which nodes an answer lists. The layout frame and the node's own frame both count,
// though writeChanged prints only the first. Text and focus are not compared, so a pure focus move
// answers with an empty "changed" list.
bool sameNodeState(const WidgetLayoutNode& a, const WidgetLayoutNode& b) {
  return a.frame == b.frame && a.node.frame == b.node.frame && a.node.value == b.node.value &&
         a.node.selected == b.node.selected && a.node.hidden == b.node.hidden && a.node.expanded == b.node.expanded &&
         a.node.selection_range.set == b.node.selection_range.set &&
         a.node.selection_range.value.start == b.node.selection_range.value.start &&
         a.node.selection_range.value.end == b.node.selection_range.value.end;
}

// The view state an answer reports, and a copy of the nodes to compare with.
struct Snapshot {
  std::vector<WidgetLayoutNode> nodes;

  // Must be built before the operation runs. The nodes are copied one by one, so what the
  // operation later writes into the view does not reach this side of the comparison.
  explicit Snapshot(const RuntimeView& view) {
    const WidgetLayoutTree tree = canvasWidgetTree(view);
    nodes.assign(tree.begin(), tree.end());
  }

  // Pairs old and new nodes by position, not by id, and stops at the shorter list. In the test's
  // tree, dismissing the menu lists index 2 with id 3, because the index counts from 0 and the id
  // is whatever the tree gave the node.
  void writeChanged(JsonLine& j, const RuntimeView& view) const {
    const WidgetLayoutTree tree = canvasWidgetTree(view);
    j.key("changed").raw("[");
    bool first = true;
    for (std::size_t i = 0; i < tree.size() && i < nodes.size(); ++i) {
      if (sameNodeState(nodes[i], tree[i])) continue;
      const WidgetNode& node = tree[i].node;
      if (!first) j.raw(",");
      first = false;
      j.raw("{").key("index").u64(i).key("id").u64(node.widget_id).key("kind").str(widgetKindName(node.kind));
      j.key("frame");
      writeRect(j, tree[i].frame);
      j.key("value").f32(node.value).key("selected").boolean(node.selected != 0);
      j.key("hidden").boolean(node.hidden != 0).key("expanded");
      // Expanded has three states. An unset value is written as null, so that a reader can tell a
      // node that does not expand from one that is collapsed.
      if (node.expanded.set) {
        j.boolean(node.expanded.value);
      } else {
        j.raw("null");
      }
      j.raw("}");
    }
    j.raw("]");
  }
};

// Both ids come from the view as it is now, so call this after the operation. They read 0 when no
// widget has focus, as after the test's press on pointer 0.
void writeFocus(JsonLine& j, const RuntimeView& view) {
  j.key("focused").u64(view.canvas.focused_widget_id).key("focusVisible").u64(view.canvas.focus_visible_widget_id);
}

void writeEvents(JsonLine& j, const EventLog& log) {
  j.key("events").raw("[");
  for (std::size_t i = 0; i < log.lines.size(); ++i) {
    if (i > 0) j.raw(",");
    // The lines are finished JSON objects, so they go in raw. Writing them as strings would quote
    // and escape each one a second time.
    j.raw(log.lines[i]);
  }
  j.raw("]");
}

// The key a focus move stands for.
std::optional<CanvasWidgetKeyboardInput> focusKey(std::string_view move) {
  // Tab and the shift flag together give the direction: "next" and "previous" send the same key
  // and differ only in shift. The names are literals, so the returned input may still refer to one
  // after this table is gone.
  const struct {
    std::string_view move;
    std::string_view key;
    bool shift;
  } table[] = {{"next", "tab", false},       {"previous", "tab", true},   {"left", "arrowleft", false},
               {"right", "arrowright", false}, {"up", "arrowup", false},   {"down", "arrowdown", false},
               {"first", "home", false},       {"last", "end", false}};
  for (const auto& row : table) {
    if (row.move != move) continue;
    CanvasWidgetKeyboardInput input;
    input.key = row.key;
    input.shift = row.shift ? 1 : 0;
    return input;
  }
  // An unknown word gives no key. focusOp turns that into an error line instead of moving
  // anything.
  return std::nullopt;
}

// Builds the press as if it had already been routed to the widget, so no coordinates are involved.
// When no node carries the id, the target keeps its default and the press counts as one that hit
// no widget. That is how pointer 0 clears the focus.
RoutedPointerInput pressOn(const RuntimeView& view, std::uint64_t widget_id) {
  RoutedPointerInput input;
  input.window_id = view.window_id;
  input.view_label = view.label.view();
  input.kind = WidgetPointerKind::down;
  if (const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, widget_id)) {
    // The index found by id is a position in layout_nodes, and the hit has to carry the id, the
    // index and the frame of that same node.
    const WidgetLayoutNode& layout = view.canvas.layout_nodes[*index];
    input.target = WidgetHit{.widget_id = widget_id,
                             .depth = layout.depth,
                             .node_index = *index,
                             .frame = layout.frame,
                             .kind = static_cast<std::uint8_t>(layout.node.kind),
                             .state = {},
                             .role = layout.node.role_override,
                             .present = 1};
  }
  return input;
}

// Reads all members first and checks the problem once, so a malformed line is reported before a
// missing choice, an unknown move or an unknown view. If a line gives both move and pointer, the
// move is used and the pointer is ignored.
std::string focusOp(Runtime& runtime, Members& m) {
  const std::optional<std::string_view> move = m.optionalText("move");
  const std::optional<std::uint64_t> pointer = m.optionalU64("pointer");
  const auto index = addressedView(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!move && !pointer) return errorLine("focus needs move or pointer");
  const std::optional<CanvasWidgetKeyboardInput> input = move ? focusKey(*move) : std::nullopt;
  // Past this check, a missing input can only mean that no move was given. The branch below relies
  // on that when it dereferences the pointer.
  if (move && !input) return errorLine("move must be next, previous, left, right, up, down, first or last");
  if (!index) return canvasOperationFailed(Error::ViewNotFound);
  const Snapshot before(runtime.views[*index]);
  JsonLine j;
  j.raw("{");
  if (input) {
    const Result<CanvasWidgetFocusKeyResult> result = moveCanvasWidgetFocusForKey(runtime, *index, *input);
    // Leaving here drops the half-written answer in j, so a failed move yields only the failure
    // line.
    if (!result) return canvasOperationFailed(result.error());
    j.key("used").boolean(result->used).key("moved").boolean(result->moved);
  } else {
    const Status status = updateCanvasWidgetFocusFromPointer(runtime, pressOn(runtime.views[*index], *pointer));
    if (!status) return canvasOperationFailed(status.error());
  }
  writeFocus(j, runtime.views[*index]);
  before.writeChanged(j, runtime.views[*index]);
  return j.raw("}").take();
}

// Closes a surface in one of three ways: the node with the given id, the escape key or focus
// leaving a menu. A widgetId takes precedence, and "by" is then not checked.
std::string dismissOp(Runtime& runtime, Members& m) {
  const std::string_view by = m.text("by");
  const std::optional<std::uint64_t> widget_id = m.optionalU64("widgetId");
  const auto index = addressedView(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!widget_id && by != "escape" && by != "focusDeparture") {
    return errorLine("dismiss needs by (escape or focusDeparture) or widgetId");
  }
  if (!index) return canvasOperationFailed(Error::ViewNotFound);
  RuntimeView& view = runtime.views[*index];
  const Snapshot before(view);
  // The dismissal works on the view directly and may change its cursor. The old value is kept so
  // that the cursor is synced only when it really differs.
  const std::uint8_t cursor_before = view.canvas.cursor;
  // A widgetId that no node carries leaves this default in place, so the line is answered with an
  // ordinary dismissal record and not with a failure.
  Result<CanvasWidgetDismissal> result = CanvasWidgetDismissal{};
  if (widget_id) {
    const std::optional<std::size_t> node = canvasWidgetNodeIndexById(view, *widget_id);
    if (node) result = dismissCanvasWidgetSurfaceAtIndex(view, *node);
  } else if (by == "escape") {
    result = dismissCanvasWidgetSurfaceFromEscape(view, view.canvas.focused_widget_id);
  } else {
    result = dismissCanvasWidgetMenuSurfaceForFocusDeparture(view, view.canvas.focused_widget_id);
  }
  if (!result) return canvasOperationFailed(result.error());
  EventLog log;
  if (result->dismissed != 0) {
    // Each step runs only if the one before succeeded: cursor, then invalidation of the dirty
    // rect, then the event. The application therefore hears of the dismissal last, and the first
    // error ends the operation.
    Status status = {};
    if (view.canvas.cursor != cursor_before) status = syncCanvasWidgetCursorForView(runtime, *index);
    if (status) status = invalidateForCanvasWidgetDirty(runtime, *index, result->dirty);
    if (status) status = dispatchCanvasWidgetDismissEvent(runtime, log.handle(), *index, result->widget_id);
    if (!status) return canvasOperationFailed(status.error());
  }
  const RuntimeView& after = runtime.views[*index];
  JsonLine j;
  j.raw("{").key("dismissal").raw("{").key("widgetId").u64(result->widget_id).key("dirty");
  writeRect(j, result->dirty);
  j.key("dismissed").boolean(result->dismissed != 0).raw("}");
  writeFocus(j, after);
  j.key("hovered").u64(after.canvas.hovered_widget_id).key("pressed").u64(after.canvas.pressed_widget_id);
  j.key("cursor").u64(after.canvas.cursor);
  before.writeChanged(j, after);
  writeEvents(j, log);
  return j.raw("}").take();
}

// Runs one control operation; none when `action` names none.
std::optional<Result<CanvasWidgetControlChange>> runControl(RuntimeView& view, std::string_view action, Members& m) {
  const std::uint64_t id = m.u64("widgetId");
  // Two of the controls below take the node's index and the others take the id, so both are at
  // hand.
  const std::optional<std::size_t> node = canvasWidgetNodeIndexById(view, id);
  // Stands for "nothing changed" when setValue or split names an id that no node carries. It
  // differs from the empty optional at the end, which means the action itself is unknown.
  const CanvasWidgetControlChange none{};
  if (action == "setValue") {
    return node ? setCanvasWidgetValue(view, *node, static_cast<float>(m.number("value"))) : none;
  }
  if (action == "toggle") return toggleCanvasWidgetBooleanControl(view, id);
  if (action == "select") return setCanvasWidgetSelected(view, id);
  if (action == "slider") return applyCanvasWidgetSliderValue(view, id, static_cast<float>(m.number("x")));
  if (action == "divider") return applyCanvasWidgetSplitDividerPointer(view, id, static_cast<float>(m.number("x")));
  if (action == "split") {
    // True unless the line says otherwise. With the default, the test's split to 0.5 is followed
    // by a canvas_widget_resize event.
    const bool note = m.boolean("noteEvent", true);
    return node ? applyCanvasWidgetSplitFractionMoved(view, *node, static_cast<float>(m.number("fraction")), note)
                : none;
  }
  if (action == "resize") return applyCanvasWidgetResizableDelta(view, id, static_cast<float>(m.number("dx")));
  return std::nullopt;
}

// Applies a control and then sends the events it left pending, so that one answer holds both. The
// action "knob" is the exception: it only reads the toggle's animation and returns its own answer
// with no change record.
std::string controlOp(Runtime& runtime, Members& m) {
  const std::string_view action = m.text("do");
  const auto index = addressedView(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!index) return canvasOperationFailed(Error::ViewNotFound);
  RuntimeView& view = runtime.views[*index];
  const Snapshot before(view);
  JsonLine j;
  j.raw("{");
  if (action == "knob") {
    const CanvasWidgetToggleTravel travel = canvasWidgetToggleAnimation(view, m.u64("widgetId"));
    // The widgetId was read just now, after the first check, so the problem has to be looked at
    // again.
    if (!m.problem().empty()) return errorLine(m.problem());
    j.key("travel").raw("{").key("widgetId").u64(travel.widget_id).key("travel").f32(travel.travel).key("dirty");
    writeRect(j, travel.dirty);
    j.key("on").boolean(travel.on != 0).key("present").boolean(travel.present != 0).raw("}");
    return j.raw("}").take();
  }
  const std::optional<Result<CanvasWidgetControlChange>> result = runControl(view, action, m);
  // Which members are needed depends on the action, and runControl reads them. A problem found
  // there shows up only now, and it is reported ahead of an unknown action.
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!result) return errorLine("do must be setValue, toggle, select, slider, divider, split, resize or knob");
  if (!*result) return canvasOperationFailed(result->error());
  EventLog log;
  // The first star opens the optional (the action is known), the second the Result (it did not
  // fail). Both were checked above.
  const CanvasWidgetControlChange change = **result;
  if (change.changed != 0) {
    // The control only queues its events in the view. Invalidation comes first, then pending
    // change events, then pending resize events, and a failure skips the steps after it.
    Status status = invalidateForCanvasWidgetDirty(runtime, *index, change.dirty);
    if (status) status = dispatchPendingCanvasWidgetChangeEvents(runtime, log.handle(), *index);
    if (status) status = dispatchPendingCanvasWidgetResizeEvents(runtime, log.handle(), *index);
    if (!status) return canvasOperationFailed(status.error());
  }
  j.key("change").raw("{").key("dirty");
  writeRect(j, change.dirty);
  j.key("changed").boolean(change.changed != 0).raw("}");
  // Compares after the events were dispatched, so the list covers the control and whatever the
  // dispatch did to the nodes.
  before.writeChanged(j, runtime.views[*index]);
  writeEvents(j, log);
  return j.raw("}").take();
}

struct Operation {
  std::string_view name;
  std::string (*run)(Runtime& runtime, Members& members);
};

// Names are matched exactly. A new operation needs the shared signature and an entry here.
constexpr Operation kOperations[] = {{"focus", &focusOp}, {"dismiss", &dismissOp}, {"control", &controlOp}};

}  // namespace

// An empty result means the name is not one of these, which leaves the caller free to look
// elsewhere. A known operation that fails still returns a line.
std::optional<std::string> runCanvasControlOperation(Runtime& runtime, std::string_view name, Members& members) {
  for (const Operation& operation : kOperations) {
    if (operation.name == name) return operation.run(runtime, members);
  }
  return std::nullopt;
}

}  // namespace teskar::probe
