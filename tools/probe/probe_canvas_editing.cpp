/*
 * Scrolls and edits the widgets of one canvas view and answers in JSON with the nodes that came
 * out different. An operation is looked up by name, reads its members, resolves the view, and, for
 * scroll and textEdit, copies the node states before acting and compares them afterwards. A scroll
 * leaves its events pending in the view, and they reach the application only through a later
 * flushScroll. A faulty line gives an error line and a failed runtime call a "failed" line, except
 * that scroll reports its error beside the changes it made.
 */
#include "tools/probe/probe_canvas_editing.hpp"

#include <array>
#include <limits>
#include <vector>

#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_scroll.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "tools/probe/probe_canvas_json.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {
namespace {

// The position of a name is the operation code put into the request, so the order is part of the
// meaning: "insert" is 0 and "move_caret" is 6. The array size comes from the runtime's count, so
// a surplus name does not compile.
constexpr std::array<std::string_view, kCanvasWidgetTextEditOperationCount> kOperationNames = {
    "insert", "delete_backward", "delete_forward", "delete_word_backward", "delete_word_forward", "clear",
    "move_caret", "set_selection", "set_composition", "commit_composition", "cancel_composition"};
// Here too the position is the code: "word_left" is sent as 2.
constexpr std::string_view kMovementNames[] = {"left", "right", "word_left", "word_right", "start", "end"};

std::string failed(Error error) { return JsonLine().raw("{").key("failed").str(errorName(error)).raw("}").take(); }

// Gives nothing both for an unknown view and for a view that is not a GPU surface, and the callers
// answer ViewNotFound for either. Bad members are only noted in m, so callers check m.problem()
// before they look at the result.
std::optional<std::uint32_t> addressedView(Runtime& runtime, Members& m) {
  const std::uint64_t window_id = m.u64("windowId");
  const std::string_view label = m.text("label");
  const std::optional<std::uint32_t> index = findViewIndex(runtime, window_id, label);
  if (!index || runtime.views[*index].kind != ViewKind::gpu_surface) return std::nullopt;
  return index;
}

// What an operation may change of a node, kept to report the nodes it did.
struct NodeState {
  Rect frame;
  float value = 0;
  // An owned copy, so that the old text can still be compared after an edit has rewritten the
  // view's text.
  std::string text;
  OptionalValue<ByteRange> selection;
  OptionalValue<ByteRange> composition;

  // Compares every field, floats included, without tolerance. The smallest shift of a frame counts
  // as a change.
  bool operator==(const NodeState&) const = default;
};

// States keep the order of the layout, so a position here is also the node's position in
// layout_nodes. writeChangedNodes depends on that.
std::vector<NodeState> nodeStates(const RuntimeView& view) {
  std::vector<NodeState> states;
  for (const WidgetLayoutNode& layout : canvasWidgetTree(view)) {
    states.push_back({layout.frame, layout.node.value, std::string(layout.node.text), layout.node.selection_range,
                      layout.node.composition_range});
  }
  return states;
}

// Written as start and end, not start and length. An unset range is null, which keeps it apart
// from an empty one such as [3,3].
void writeRange(JsonLine& j, const OptionalValue<ByteRange>& range) {
  if (!range.set) {
    j.raw("null");
    return;
  }
  j.raw("[").u64(range.value.start).raw(",").u64(range.value.end).raw("]");
}

// "nodes": the nodes whose frame, value, text, selection or composition
// differ from `before`.
void writeChangedNodes(JsonLine& j, const RuntimeView& view, const std::vector<NodeState>& before) {
  const std::vector<NodeState> after = nodeStates(view);
  j.key("nodes").raw("[");
  bool first = true;
  for (std::size_t i = 0; i < after.size(); ++i) {
    // A node past the end of the old list has nothing to compare with and is listed as changed.
    if (i < before.size() && before[i] == after[i]) continue;
    // The id and kind are not part of NodeState, so they are taken from the live view at the same
    // position.
    const WidgetNode& node = view.canvas.layout_nodes[i].node;
    if (!first) j.raw(",");
    first = false;
    j.raw("{").key("index").u64(i).key("id").u64(node.widget_id).key("kind").str(widgetKindName(node.kind));
    j.key("frame");
    writeRect(j, after[i].frame);
    j.key("value").f32(after[i].value).key("text").str(after[i].text).key("selection");
    writeRange(j, after[i].selection);
    j.key("composition");
    writeRange(j, after[i].composition);
    j.raw("}");
  }
  j.raw("]");
}

// The result is narrowed to eight bits, so a name list must stay below 257 entries.
std::optional<std::uint8_t> indexOfName(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// Takes one of three inputs: a wheel amount, a key amount, or a jump to the start or end. Wheel
// and key share one runtime call and differ in the flags they pass.
std::string scrollOp(Runtime& runtime, const AppHandle&, Members& m) {
  const std::uint64_t id = m.u64("id");
  const std::optional<float> wheel = m.optionalFloat("wheel");
  const std::optional<float> key = m.optionalFloat("key");
  const std::string_view to = m.text("to");
  const auto index = addressedView(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  // Counts which members are present, not their values: a wheel of 0 is a valid request, while an
  // empty "to" counts as not given.
  if (static_cast<int>(wheel.has_value()) + static_cast<int>(key.has_value()) + static_cast<int>(!to.empty()) != 1) {
    return errorLine("give one of wheel, key and to");
  }
  if (!to.empty() && to != "start" && to != "end") return errorLine("to must be start or end");
  if (!index) return failed(Error::ViewNotFound);
  RuntimeView& view = runtime.views[*index];
  // An id no node carries scrolls nothing.
  const std::size_t node = canvasWidgetNodeIndexById(view, id).value_or(kScrollStateCapacity);
  const std::vector<NodeState> before = nodeStates(view);
  Result<CanvasWidgetControlChange> change = CanvasWidgetControlChange{};
  if (wheel) change = applyCanvasWidgetScroll(view, node, *wheel, true, true);
  if (key) change = applyCanvasWidgetScroll(view, node, *key, false, false);
  if (!to.empty()) change = applyCanvasWidgetScrollKeyboardTarget(view, node, to == "end");
  // As input does: a change is invalidated, which refreshes the display list.
  Status invalidated;
  if (change && change->changed != 0) invalidated = invalidateForCanvasWidgetDirty(runtime, *index, change->dirty);
  // An error of collecting semantics or of the refresh comes after the
  // change was written.
  JsonLine j;
  // A failed call is written as changed with an empty dirty rect, and the "error" member tells it
  // apart from a plain success.
  j.raw("{").key("changed").boolean(!change || change->changed != 0).key("dirty");
  writeRect(j, change ? change->dirty : Rect{});
  j.key("error");
  if (!change) {
    j.str(errorName(change.error()));
  } else if (!invalidated) {
    j.str(errorName(invalidated.error()));
  } else {
    j.raw("null");
  }
  // The node may be the capacity value chosen above for an unknown id, which is one past the last
  // scroll state, so it must not be used as an index.
  const float velocity = node < kScrollStateCapacity ? view.canvas.scroll_states[node].velocity : 0.0f;
  j.key("velocity").f32(velocity).key("pending").raw("[");
  for (std::size_t k = 0; k < view.canvas.pending_scroll_ids.size(); ++k) {
    if (k > 0) j.raw(",");
    j.u64(view.canvas.pending_scroll_ids[k]);
  }
  j.raw("]");
  writeChangedNodes(j, view, before);
  return j.raw("}").take();
}

// The only operation here that uses the application handle. It sends what earlier scrolls left
// pending and answers ok without listing nodes.
std::string flushScrollOp(Runtime& runtime, const AppHandle& app, Members& m) {
  const auto index = addressedView(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!index) return failed(Error::ViewNotFound);
  const Status status = dispatchPendingCanvasWidgetScrollEvents(runtime, app, *index);
  return status ? "{\"ok\":true}" : failed(status.error());
}

// Fills the request from the line. On failure the reason is stored in m, so the caller can return
// m.problem() whatever went wrong.
bool readEditRequest(Members& m, CanvasWidgetTextEditRequest& request) {
  const std::optional<std::uint8_t> operation = indexOfName(kOperationNames, m.text("operation"));
  // The comma expression notes the problem and then returns false.
  if (!operation) return m.problem("unknown operation"), false;
  request.operation = *operation;
  request.present = 1;
  request.text = m.text("text");
  if (m.has("cursor")) {
    request.composition_cursor = m.u64("cursor");
    // A separate flag is needed because 0 is a cursor position like any other.
    request.has_composition_cursor = 1;
  }
  if (m.has("movement")) {
    const std::optional<std::uint8_t> movement = indexOfName(kMovementNames, m.text("movement"));
    if (!movement) return m.problem("unknown movement"), false;
    request.movement = *movement;
  }
  request.extend = m.boolean("extend") ? 1 : 0;
  request.selection_start = m.u64("start");
  // A missing end is sent as the largest 64-bit value, so it cannot be mistaken for an end given
  // as 0.
  request.selection_end = m.u64("end", std::numeric_limits<std::uint64_t>::max());
  return m.problem().empty();
}

std::string textEditOp(Runtime& runtime, const AppHandle&, Members& m) {
  const std::uint64_t id = m.u64("id");
  CanvasWidgetTextEditRequest request;
  const bool read = readEditRequest(m, request);
  const auto index = addressedView(runtime, m);
  // The view has been looked up by now, so this single check covers the request members and the
  // address alike.
  if (!read || !m.problem().empty()) return errorLine(m.problem());
  if (!index) return failed(Error::ViewNotFound);
  const std::vector<NodeState> before = nodeStates(runtime.views[*index]);
  // As input does: an edit is kept only when the view can draw it, and
  // invalidated, which refreshes the display list.
  const Result<std::optional<Rect>> dirty = editCanvasWidgetText(runtime, *index, id, request);
  if (!dirty) return failed(dirty.error());
  const RuntimeView& view = runtime.views[*index];
  JsonLine j;
  j.raw("{").key("dirty");
  // There are two layers: the Result has already been checked, and the optional inside may still
  // hold no rect for an edit that went through.
  writeOptionalRect(j, *dirty);
  j.key("storeLength").u64(view.canvas.text_store_length);
  writeChangedNodes(j, view, before);
  return j.raw("}").take();
}

struct Operation {
  std::string_view name;
  std::string (*run)(Runtime& runtime, const AppHandle& app, Members& members);
};

// The operations share one signature so that they fit one table, which is why scroll and textEdit
// take an application they leave unnamed.
constexpr Operation kOperations[] = {{"scroll", &scrollOp}, {"flushScroll", &flushScrollOp}, {"textEdit", &textEditOp}};

}  // namespace

// Returns nothing for a name not in the table. That is different from a failure, which is a line
// of its own.
std::optional<std::string> runCanvasEditingOperation(Runtime& runtime, const AppHandle& app, std::string_view name,
                                                     Members& members) {
  for (const Operation& operation : kOperations) {
    if (operation.name == name) return operation.run(runtime, app, members);
  }
  return std::nullopt;
}

}  // namespace teskar::probe
