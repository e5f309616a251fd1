/*
 * Carries out the probe operations that work on a view's widget tree. runCanvasWidgetOperation
 * looks the name up in kOperations and passes names it does not find on to
 * runCanvasControlOperation. The operations read their JSON members, find the view by window id
 * and label, act on the shared Runtime and answer with JSON. installTree puts a tree into the
 * view; hitTest, widgets and collectSemantics then report on the tree that is there, so they
 * depend on what was installed before.
 */
#include "tools/probe/probe_canvas_widgets.hpp"

#include <deque>
#include <memory>
#include <vector>

#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_semantics.hpp"
#include "tools/probe/probe_canvas_json.hpp"
#include "tools/probe/probe_json.hpp"
#include "tools/probe/probe_widgets_json.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar::probe {

// Answers {"failed": name} for errors the runtime reports; input that cannot be read is answered
// through errorLine instead, so a caller can tell the two apart.
std::string canvasOperationFailed(Error error) { return JsonLine().raw("{").key("failed").str(errorName(error)).raw("}").take(); }

// A member that cannot be read is noted in `m`, not in the result. Callers therefore test
// m.problem() before the empty optional, or a malformed windowId would be reported as
// ViewNotFound.
std::optional<std::uint32_t> addressedView(Runtime& runtime, Members& m) {
  const std::uint64_t window_id = m.u64("windowId");
  const std::string_view label = m.text("label");
  return findViewIndex(runtime, window_id, label);
}

namespace {

// Indexed by the view's cursor value, so the order matters; widgetsOp answers "arrow" for values
// past the end.
constexpr std::string_view kCursorNames[] = {"arrow", "pointing_hand", "text", "resize_horizontal"};


// Up to `count` numbers of a JSON array member; false when it is not one.
bool readNumbers(Members& m, std::string_view key, float* out, std::size_t count) {
  // Succeeds only with exactly `count` elements. On failure `out` may be partly written: three
  // elements for a count of 4 fill three slots and then return false.
  const auto raw = m.raw(key);
  if (!raw) return false;
  std::size_t n = 0;
  bool ok = forEachElement(*raw, [&](std::string_view element) {
    std::deque<std::string> texts;
    // Wraps the bare element in an object so that Members can read it by the same number rules as
    // a named member.
    const std::string object = "{\"v\":" + std::string(element) + "}";
    Members value(object, texts);
    if (n < count) out[n] = static_cast<float>(value.number("v"));
    // Pushes n past `count` for good: with a count of 4, a bad element makes n 5 and the increment
    // 6, so no later element is stored and the final comparison fails.
    if (!value.problem().empty()) n = count + 1;
    ++n;
  });
  return ok && n == count;
}

bool readRect(Members& m, std::string_view key, Rect& rect) {
  // Reads into a local array first, so `rect` keeps its old value on failure.
  float v[4];
  if (!readNumbers(m, key, v, 4)) return false;
  rect = {v[0], v[1], v[2], v[3]};
  return true;
}


std::uint8_t flag(Members& m, std::string_view key) { return m.boolean(key) ? 1 : 0; }

// The declared context menu: an array of {label, disabled, separator}.
bool readContextMenu(Members& m, std::deque<std::string>& texts, std::vector<WidgetMenuItem>& items) {
  const auto raw = m.raw("contextMenu");
  // A node without a menu is fine and leaves `items` empty; only a member that is not an array
  // fails.
  if (!raw) return true;
  return forEachElement(*raw, [&](std::string_view element) {
    // The element is copied into a deque because adding to a deque's end does not move its
    // existing strings, so references to earlier ones stay valid while more items are read.
    Members item(texts.emplace_back(element), texts);
    items.push_back(WidgetMenuItem{.label = item.text("label"),
                                   .enabled = static_cast<std::uint8_t>(item.boolean("disabled") ? 0 : 1),
                                   .separator = flag(item, "separator")});
  });
}

// What the nodes of one tree view besides their own texts: menus, chart
// series and labels, spans, and their texts.
struct TreeData {
  // Deques, so that the entries already handed to earlier nodes stay in place as later nodes add
  // theirs; a growing vector could move them.
  std::deque<std::vector<WidgetMenuItem>> menus;
  std::deque<NodeData> content;
  WidgetsInput input;
};

bool readNode(Members& m, const std::vector<WidgetLayoutNode>& earlier, WidgetLayoutNode& layout,
              std::deque<std::string>& texts, TreeData& data) {
  std::deque<std::vector<WidgetMenuItem>>& menus = data.menus;
  WidgetNode& node = layout.node;
  const auto kind = widgetKindFromName(m.text("kind", "stack"));
  // The comma expression records the message in `m` and makes the return value false. The caller
  // takes the message from there, and `layout` may be half filled by then.
  if (!kind) return m.problem("unknown widget kind"), false;
  node.kind = *kind;
  node.widget_id = m.u64("id");
  if (!readRect(m, "frame", layout.frame)) return m.problem("frame must be [x, y, width, height]"), false;
  node.frame = layout.frame;
  if (m.has("parent")) {
    const std::uint64_t parent = m.u64("parent");
    layout.parent_index = {parent, true};
    // The parent is a position in the node list and has to come earlier for its depth to be known:
    // a child of a depth 1 node gets 2. With two nodes read so far, parent 5 gives depth 0, yet
    // the index is still passed on to the install.
    layout.depth = parent < earlier.size() ? earlier[parent].depth + 1 : 0;
  }
  node.text = m.text("text");
  node.accessibility_label = m.text("accessibilityLabel");
  node.command = m.text("command");
  node.placeholder = m.text("placeholder");
  node.value = static_cast<float>(m.number("value"));
  node.disabled = flag(m, "disabled");
  node.hidden = flag(m, "hidden");
  node.selected = flag(m, "selected");
  // The JSON name differs from the field; writeFlags prints the same "anchored", so the two must
  // change together.
  node.floating = flag(m, "anchored");
  node.clips_children = flag(m, "clipsChildren");
  node.pointer_target = flag(m, "pointerTarget");
  node.window_drag = flag(m, "windowDrag");
  node.draggable = flag(m, "draggable");
  node.actions.drop_files = flag(m, "dropFiles");
  if (!readContextMenu(m, texts, menus.emplace_back())) return m.problem("contextMenu must be an array of items"), false;
  node.context_menu = menus.back();
  node.chart_hover_detail = flag(m, "chartInteractive");
  node.read_only = flag(m, "readOnly");
  node.virtualised = flag(m, "virtual");
  node.non_elastic = flag(m, "nonElastic");
  // Keeps the low two bits, so the result is 0 to 3: an input of 5 becomes 1.
  node.elastic_override = static_cast<std::uint8_t>(m.u64("elastic") & 3);
  node.virtual_item_count = m.u64("itemCount");
  node.virtual_item_extent = static_cast<float>(m.number("itemExtent"));
  if (m.has("role")) {
    const auto role = semanticRoleByName(m.text("role"));
    if (!role) return m.problem("unknown role"), false;
    node.role_override = static_cast<std::uint8_t>(*role);
  }
  node.focusable = flag(m, "focusable");
  // Has three states: an absent member leaves the field unset, while false is stored as a value
  // that was given.
  if (const auto expanded = m.optionalBool("expanded")) node.expanded = {*expanded, true};
  node.min_size[0] = static_cast<float>(m.number("minWidth"));
  if (m.has("padding") && !readNumbers(m, "padding", node.padding, 4)) {
    return m.problem("padding must be [top, right, bottom, left]"), false;
  }
  // Marks the whole text, so "abc" gives 0 to 3, and needs node.text to be read already. An
  // explicit composition member further down replaces this range.
  if (m.boolean("composing")) node.composition_range = {{0, node.text.size()}, true};
  if (m.has("zIndex")) node.z_index = {static_cast<std::int32_t>(m.number("zIndex")), true};
  if (m.has("transform") && !readNumbers(m, "transform", node.transform, 6)) {
    return m.problem("transform must be six numbers"), false;
  }
  float selection[2];
  if (m.has("selection")) {
    if (!readNumbers(m, "selection", selection, 2)) return m.problem("selection must be [anchor, focus]"), false;
    // Anchor and focus are stored in the order given, without sorting: a backward selection [5, 2]
    // stays 5, then 2.
    node.selection_range = {{static_cast<std::uint64_t>(selection[0]), static_cast<std::uint64_t>(selection[1])}, true};
  }
  if (m.has("composition")) {
    if (!readNumbers(m, "composition", selection, 2)) return m.problem("composition must be [start, end]"), false;
    node.composition_range = {{static_cast<std::uint64_t>(selection[0]), static_cast<std::uint64_t>(selection[1])}, true};
  }
  NodeData& content = data.content.emplace_back();
  if (!readNodeData(m, data.input, content)) return false;
  node.chart_series = content.series;
  node.chart_category_labels = content.labels;
  node.spans = content.spans;
  // Catches members that were noted as unreadable along the way without an early return.
  return m.problem().empty();
}

std::string installTreeOp(Runtime& runtime, Members& m) {
  const auto raw = m.raw("nodes");
  // The strings and arrays behind the nodes are locals of this function, so they last until the
  // install call has returned.
  std::deque<std::string> texts;
  auto data = std::make_unique<TreeData>();
  std::vector<WidgetLayoutNode> nodes;
  std::string problem;
  const bool listed = raw && forEachElement(*raw, [&](std::string_view element) {
    // The callback cannot end the walk, so once a node has failed the rest are skipped, which
    // keeps the first problem as the one reported.
    if (!problem.empty()) return;
    Members node(texts.emplace_back(element), texts);
    WidgetLayoutNode layout;
    if (!readNode(node, nodes, layout, texts, *data)) problem = node.problem();
    nodes.push_back(layout);
  });
  if (!listed) return errorLine("nodes must be an array of node objects");
  if (!problem.empty()) return errorLine(problem);
  // The view's theme: the default one with the fields given overridden.
  auto theme = std::make_unique<WidgetRenderTheme>();
  // Without a theme member the view keeps its present theme; `theme` would otherwise reset it to
  // the defaults.
  const bool themed = m.has("theme");
  if (!themeMember(m, "theme", data->input, *theme)) return errorLine(m.problem());
  const auto view = addressedView(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!view) return canvasOperationFailed(Error::ViewNotFound);
  ViewCanvasState& canvas = runtime.views[*view].canvas;
  const auto before = std::make_unique<WidgetRenderTheme>(canvas.theme);
  const std::uint64_t revision = canvas.widget_revision;
  // Nothing in the runtime is changed before this point, so unreadable input leaves the view
  // untouched. The theme goes in ahead of the tree, which is why the old one and the revision are
  // saved first.
  if (themed && runtime.views[*view].kind == ViewKind::gpu_surface) canvas.theme = *theme;
  const Status status = installCanvasWidgetTree(runtime, *view, nodes);
  // A refused tree leaves the view as it was, its theme too.
  if (!status && canvas.widget_revision == revision) canvas.theme = *before;
  return status ? "{\"ok\":true}" : canvasOperationFailed(status.error());
}


std::string hitTestOp(Runtime& runtime, Members& m) {
  const float x = static_cast<float>(m.number("x"));
  const float y = static_cast<float>(m.number("y"));
  const auto view = addressedView(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!view) return canvasOperationFailed(Error::ViewNotFound);
  const RuntimeView& v = runtime.views[*view];
  // Tests against the installed tree with the view's own theme, so a theme set by installTree can
  // affect the answer.
  const WidgetHit hit = hitTestWidgetLayout(canvasWidgetTree(v), canvasWidgetViewBounds(v), {x, y}, v.canvas.theme);
  JsonLine j;
  j.raw("{").key("hit").raw("{").key("present").boolean(hit.present != 0);
  if (hit.present != 0) {
    j.key("widgetId").u64(hit.widget_id).key("depth").u64(hit.depth).key("nodeIndex").u64(hit.node_index);
    j.key("frame");
    writeRect(j, hit.frame);
    j.key("kind").str(widgetKindName(static_cast<WidgetKind>(hit.kind))).key("role").u64(hit.role);
    j.key("hitDetail").u64(0);
  }
  return j.raw("}}").take();
}

std::string invalidateOp(Runtime& runtime, Members& m) {
  Rect rect;
  // Checked before the view, so a missing or malformed rectangle is the error reported even when
  // the view does not exist either.
  if (!readRect(m, "rect", rect)) return errorLine("rect must be [x, y, width, height]");
  const auto view = addressedView(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!view) return canvasOperationFailed(Error::ViewNotFound);
  const Status status = invalidateForCanvasWidgetDirty(runtime, *view, rect);
  return status ? "{\"ok\":true}" : canvasOperationFailed(status.error());
}

void writeFlags(JsonLine& j, const WidgetNode& node) {
  const std::pair<std::string_view, std::uint8_t> flags[] = {
      {"hidden", node.hidden},     {"disabled", node.disabled},           {"selected", node.selected},
      {"anchored", node.floating}, {"clipsChildren", node.clips_children}, {"pointerTarget", node.pointer_target},
      {"windowDrag", node.window_drag}, {"draggable", node.draggable}, {"readOnly", node.read_only}};
  j.raw("[");
  // The table index cannot decide on the comma because clear flags are skipped: with only disabled
  // and selected set, the result is ["disabled","selected"], and with none it is [].
  bool first = true;
  for (const auto& [name, set] : flags) {
    if (set == 0) continue;
    if (!first) j.raw(",");
    j.str(name);
    first = false;
  }
  j.raw("]");
}

// A node's chart series, category labels and spans, each only when it has
// some.
void writeNodeContent(JsonLine& j, const WidgetNode& node) {
  if (!node.chart_series.empty()) {
    j.key("series").raw("[");
    for (std::size_t k = 0; k < node.chart_series.size(); ++k) {
      const ChartSeries& series = node.chart_series[k];
      j.raw(k > 0 ? ",{" : "{").key("label").str(series.label).key("values").raw("[");
      // Both branches yield the same `j`, the first after writing a comma, so the number always
      // goes to one line.
      for (std::size_t v = 0; v < series.values.size(); ++v) (v > 0 ? j.raw(",") : j).f32(series.values[v]);
      j.raw("]}");
    }
    j.raw("]");
  }
  if (!node.chart_category_labels.empty()) {
    j.key("categoryLabels").raw("[");
    for (std::size_t k = 0; k < node.chart_category_labels.size(); ++k) {
      (k > 0 ? j.raw(",") : j).str(node.chart_category_labels[k]);
    }
    j.raw("]");
  }
  if (!node.spans.empty()) {
    j.key("spans").raw("[");
    for (std::size_t k = 0; k < node.spans.size(); ++k) {
      j.raw(k > 0 ? ",{" : "{").key("text").str(node.spans[k].text).key("link").str(node.spans[k].link).raw("}");
    }
    j.raw("]");
  }
}

// The semantics of the view's tree collected afresh: one line per record,
// then the count.
std::string collectSemanticsOp(Runtime& runtime, Members& m) {
  const auto view = addressedView(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!view) return canvasOperationFailed(Error::ViewNotFound);
  // The collector fills a buffer of full capacity, and just the first *count records are printed.
  // Unlike the other operations here, this one can answer several lines; the closing count line
  // marks the end, and it stands alone when there are no records.
  std::vector<WidgetSemantics> list(kWidgetSemanticsCapacity);
  const Result<std::size_t> count = collectSemantics(canvasWidgetTree(runtime.views[*view]), list);
  if (!count) return canvasOperationFailed(count.error());
  std::string out;
  for (std::size_t i = 0; i < *count; ++i) out += semanticsLine(list[i]) + "\n";
  return out + JsonLine().raw("{").key("count").u64(*count).raw("}").take();
}

std::string widgetsOp(Runtime& runtime, Members& m) {
  const auto view = addressedView(runtime, m);
  if (!m.problem().empty()) return errorLine(m.problem());
  if (!view) return canvasOperationFailed(Error::ViewNotFound);
  const RuntimeView& v = runtime.views[*view];
  const ViewCanvasState& canvas = v.canvas;
  JsonLine j;
  j.raw("{").key("nodes").raw("[");
  for (std::size_t i = 0; i < canvas.layout_node_count; ++i) {
    const WidgetLayoutNode& layout = canvas.layout_nodes[i];
    if (i > 0) j.raw(",");
    j.raw("{").key("id").u64(layout.node.widget_id).key("kind").str(widgetKindName(layout.node.kind)).key("frame");
    writeRect(j, layout.frame);
    j.key("value").f32(layout.node.value).key("flags");
    writeFlags(j, layout.node);
    j.key("text").str(layout.node.text).key("selection");
    // An unset selection is written as null, which keeps it distinct from an empty one at [0,0].
    if (layout.node.selection_range.set) {
      j.raw("[").u64(layout.node.selection_range.value.start).raw(",").u64(layout.node.selection_range.value.end).raw("]");
    } else {
      j.raw("null");
    }
    writeNodeContent(j, layout.node);
    j.raw("}");
  }
  j.raw("]").key("focused").u64(canvas.focused_widget_id).key("focusVisible").u64(canvas.focus_visible_widget_id);
  j.key("hovered").u64(canvas.hovered_widget_id).key("pressed").u64(canvas.pressed_widget_id);
  j.key("cursor").str(canvas.cursor < 4 ? kCursorNames[canvas.cursor] : "arrow");
  j.key("widgetRevision").u64(canvas.widget_revision).key("dirty").raw("[");
  // The dirty rectangles and frameNeeded belong to the whole runtime, not just to the addressed
  // view, and reading them here does not clear them.
  for (std::size_t k = 0; k < runtime.dirty_count; ++k) {
    if (k > 0) j.raw(",");
    writeRect(j, runtime.dirty_rects[k]);
  }
  j.raw("]").key("frameNeeded").boolean(runtime.frame_needed);
  return j.raw("}").take();
}

struct Operation {
  std::string_view name;
  std::string (*run)(Runtime& runtime, Members& members);
};

// The first entry with a matching name wins, so names must be unique; a name listed here never
// reaches runCanvasControlOperation.
constexpr Operation kOperations[] = {
    {"installTree", &installTreeOp}, {"hitTest", &hitTestOp}, {"invalidate", &invalidateOp}, {"widgets", &widgetsOp}, {"collectSemantics", &collectSemanticsOp}};

}  // namespace

// Installs the fixed tree from widgetFixtureTree through the same call as installTree, but takes
// the view's index directly and leaves its theme alone.
Status installWidgetFixture(Runtime& runtime, std::uint32_t view_index) {
  const std::vector<WidgetLayoutNode> nodes = widgetFixtureTree();
  return installCanvasWidgetTree(runtime, view_index, nodes);
}

std::optional<std::string> runCanvasWidgetOperation(Runtime& runtime, std::string_view name, Members& members) {
  for (const Operation& operation : kOperations) {
    if (operation.name == name) return operation.run(runtime, members);
  }
  // A listed operation always gives a string, so an empty result can come only from this call.
  return runCanvasControlOperation(runtime, name, members);
}

}  // namespace teskar::probe
