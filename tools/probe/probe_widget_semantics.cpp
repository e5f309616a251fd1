// teskar-probe widgets: intrinsic sizes, semantics collection, scroll
// semantics, hover targets and focus moves on laid-out trees.
#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_drawing.hpp"
#include "teskar/widgets/widget_hit_targets.hpp"
#include "teskar/widgets/widget_metrics.hpp"
#include "teskar/widgets/widget_semantics.hpp"
#include "teskar/widgets/widget_targets.hpp"
#include "tools/probe/probe_json.hpp"
#include "tools/probe/probe_widgets.hpp"
#include "tools/probe/probe_widgets_json.hpp"

namespace teskar::probe {

// Member "tree": an array of laid-out node objects (at most 1024).
const std::vector<WidgetLayoutNode>* treeMember(Members& m, WidgetsInput& in) {
  // A missing member is noted in `m` and answered with a null pointer, so callers test the pointer
  // and then print m.problem().
  const auto raw = m.raw("tree");
  if (!raw) return m.problem("tree is missing"), nullptr;
  // The tree is stored in `in` rather than in this frame, because the caller goes on using the
  // returned pointer for the rest of the operation.
  std::vector<WidgetLayoutNode>& tree = in.trees.emplace_back();
  std::string problem;
  // The callback returns nothing and so cannot stop the walk. The check on `problem` skips the
  // elements after a bad one and keeps the first message.
  const bool shaped = forEachElement(*raw, [&](std::string_view element) {
    WidgetLayoutNode node;
    if (problem.empty() && readLayoutNode(element, in, node, problem)) tree.push_back(node);
  });
  // A badly shaped array replaces whatever message an element left before it.
  if (!shaped) problem = "tree is not an array";
  // Counted after reading, so 1024 nodes pass and 1025 are refused.
  if (problem.empty() && tree.size() > kWidgetNodeCapacity) problem = "tree has more than 1024 nodes";
  if (!problem.empty()) return m.problem(problem), nullptr;
  return &tree;
}

// Member "index": a node index inside the tree.
std::optional<std::size_t> indexMember(Members& m, const std::vector<WidgetLayoutNode>& tree, std::string_view key) {
  // The fallback is the tree's size, one past the last node, so an absent member fails the range
  // check below. With three nodes it reads as 3, and 3 >= 3 is refused. An empty tree has no valid
  // index.
  const std::uint64_t index = m.u64(key, tree.size());
  // Comes before the range check, so that an unreadable number keeps its own message.
  if (!m.problem().empty()) return std::nullopt;
  if (index >= tree.size()) return m.problem(std::string(key) + " is outside the tree"), std::nullopt;
  return static_cast<std::size_t>(index);
}

namespace {

// The position of a name is cast to FocusDirection, so the order here has to match that enum:
// "left" is sent as 2 and "down" as 5.
constexpr std::string_view kFocusDirectionNames[] = {"next", "previous", "left", "right", "up", "down"};

// ---------------------------------------------------------------- reading

// Storage of the children slices of nested nodes for one operation.
using ChildStore = std::deque<std::vector<WidgetNode>>;

// A node object whose member "children" holds nested node objects, each
// read the same way, at most 32 levels deep.
bool readNestedNode(std::string_view object, WidgetsInput& in, ChildStore& store, std::uint64_t level,
                    WidgetNode& out, std::string& problem) {
  // Reads the same record as a tree element but keeps only its node; nesting comes from
  // `children`, not from depth or parent members.
  WidgetLayoutNode laid_out;
  if (!readLayoutNode(object, in, laid_out, problem)) return false;
  out = laid_out.node;
  const auto children = fieldValue(object, "children");
  if (!children) return true;
  // The root is level 0. A node at level 31 may still hold children, while one at level 32 is
  // refused as soon as it has the member, even as an empty array.
  if (level >= kWidgetDepthLimit) return problem = "children are nested more than 32 levels deep", false;
  // The recursion below appends further slices to `store` while this reference is in use. A deque
  // keeps references to its elements valid when it grows at the end; a vector would not.
  std::vector<WidgetNode>& slice = store.emplace_back();
  const bool shaped = forEachElement(*children, [&](std::string_view element) {
    WidgetNode child;
    if (problem.empty() && readNestedNode(element, in, store, level + 1, child, problem)) slice.push_back(child);
  });
  if (!shaped) return problem = "children is not an array", false;
  // Set after the last push_back, since a growing vector may move its elements.
  out.children = slice;
  return problem.empty();
}

// ---------------------------------------------------------------- writing

template <class T>
void writeOptionalU64(JsonLine& j, std::string_view key, const OptionalValue<T>& v) {
  // The key is written even when the value is unset, so a record has the same members each time.
  // The void casts give both arms of the conditional one type.
  j.key(key);
  v.set ? void(j.u64(v.value)) : void(j.raw("null"));
}

void writeOptionalF32(JsonLine& j, std::string_view key, const OptionalValue<float>& v) {
  j.key(key);
  v.set ? void(j.f32(v.value)) : void(j.raw("null"));
}

// Prints the range as a two-element array, start before end, or null when unset.
void writeOptionalRange(JsonLine& j, std::string_view key, const OptionalValue<ByteRange>& v) {
  j.key(key);
  if (!v.set) return void(j.raw("null"));
  j.raw("[").u64(v.value.start).raw(",").u64(v.value.end).raw("]");
}

void writeStates(JsonLine& j, const WidgetStateFlags& s) {
  j.key("states").raw("{");
  j.key("hovered").boolean(s.hovered).key("pressed").boolean(s.pressed).key("focused").boolean(s.focused);
  j.key("disabled").boolean(s.disabled).key("selected").boolean(s.selected).key("expanded").boolean(s.expanded);
  j.key("expandedPresent").boolean(s.expanded_present).key("required").boolean(s.required);
  j.key("readOnly").boolean(s.read_only).key("invalid").boolean(s.invalid).raw("}");
}

void writeActions(JsonLine& j, const WidgetActionFlags& a) {
  j.key("actions").raw("{");
  j.key("focus").boolean(a.focus).key("press").boolean(a.press).key("toggle").boolean(a.toggle);
  j.key("increment").boolean(a.increment).key("decrement").boolean(a.decrement);
  j.key("setText").boolean(a.set_text).key("setSelection").boolean(a.set_selection);
  j.key("select").boolean(a.select).key("drag").boolean(a.drag).key("dropFiles").boolean(a.drop_files);
  j.key("dismiss").boolean(a.dismiss).raw("}");
}

}  // namespace

// Returns one line without a newline; collectSemanticsOp adds it. Unlike the writers above it is
// outside the unnamed namespace, so other files can link to it.
std::string semanticsLine(const WidgetSemantics& s) {
  JsonLine j;
  j.raw("{").key("semantics").raw("{");
  j.key("widgetId").u64(s.widget_id).key("label").str(s.label).key("value").str(s.value);
  j.key("placeholder").str(s.placeholder);
  writeOptionalU64(j, "rowIndex", s.row_index);
  writeOptionalU64(j, "columnIndex", s.column_index);
  writeOptionalU64(j, "rowCount", s.row_count);
  writeOptionalU64(j, "columnCount", s.column_count);
  writeOptionalRange(j, "selection", s.selection);
  writeOptionalRange(j, "composition", s.composition);
  writeOptionalU64(j, "parent", s.parent);
  writeOptionalF32(j, "numericValue", s.numeric_value);
  j.key("positionInSet");
  // The index counts from zero: the second of two items prints as [1,2].
  if (s.position_in_set.set) {
    j.raw("[").u64(s.position_in_set.value.index).raw(",").u64(s.position_in_set.value.count).raw("]");
  } else {
    j.raw("null");
  }
  j.key("scroll").raw("{").key("offset").f32(s.scroll.offset).key("viewport").f32(s.scroll.viewport);
  j.key("content").f32(s.scroll.content).key("present").boolean(s.scroll.present).raw("}");
  j.key("frame");
  writeRect(j, s.frame);
  j.key("role").str(semanticRoleName(s.role));
  writeStates(j, s.states);
  j.key("focusable").boolean(s.focusable);
  writeActions(j, s.actions);
  return j.raw("}}").take();
}

namespace {

// A record whose `present` is 0 prints as a null target and its other fields are ignored. Kind and
// role are cast back to their enums to be named.
std::string hitAnswer(const WidgetHit& hit) {
  JsonLine j;
  j.raw("{").key("target");
  if (hit.present == 0) return j.raw("null}").take();
  j.raw("{").key("widgetId").u64(hit.widget_id).key("depth").u64(hit.depth).key("nodeIndex").u64(hit.node_index);
  j.key("frame");
  writeRect(j, hit.frame);
  j.key("kind").str(widgetKindName(static_cast<WidgetKind>(hit.kind)));
  writeStates(j, hit.state);
  j.key("role").str(semanticRoleName(static_cast<SemanticRole>(hit.role)));
  return j.raw("}}").take();
}

// Differs from hitAnswer in that absence is an empty optional, and a focus target prints no depth
// or role.
std::string focusAnswer(const std::optional<WidgetFocusTarget>& target) {
  JsonLine j;
  j.raw("{").key("target");
  if (!target) return j.raw("null}").take();
  j.raw("{").key("widgetId").u64(target->widget_id).key("nodeIndex").u64(target->node_index);
  j.key("frame");
  writeRect(j, target->frame);
  j.key("kind").str(widgetKindName(static_cast<WidgetKind>(target->kind)));
  writeStates(j, target->state);
  return j.raw("}}").take();
}

// ---------------------------------------------------------------- operations

// {"node": {... "children": [...]}, "theme": {...}, "depth": N} → {"size": [w, h]}
std::string intrinsicSizeOp(Members& m, WidgetsInput& in) {
  // Owns the child slices that `node` refers to, so it has to live until the size has been
  // computed.
  ChildStore store;
  WidgetNode node;
  std::string problem;
  const auto raw = m.raw("node");
  // The member may be absent; a default WidgetNode is then measured. When it is present, reading
  // starts at level 0.
  if (raw && !readNestedNode(*raw, in, store, 0, node, problem)) return errorLine(problem);
  auto theme = std::make_unique<WidgetRenderTheme>();
  if (!themeMember(m, "theme", in, *theme)) return errorLine(m.problem());
  const std::uint64_t depth = m.u64("depth", 0);
  if (!m.problem().empty()) return errorLine(m.problem());
  const WidgetSizeF size = intrinsicWidgetSizeDepth(node, *theme, depth);
  JsonLine j;
  j.raw("{").key("size").raw("[").f32(size.width).raw(",").f32(size.height).raw("]");
  return j.raw("}").take();
}

// {"tree": [...], "capacity": N} → one {"semantics": {...}} line per record,
// then {"count": N}; a refusal ends with {"failed": "<Error>"}.
std::string collectSemanticsOp(Members& m, WidgetsInput& in) {
  const auto* tree = treeMember(m, in);
  if (!tree) return errorLine(m.problem());
  const std::uint64_t capacity = m.u64("capacity", kWidgetSemanticsCapacity);
  if (!m.problem().empty()) return errorLine(m.problem());
  // The clamp keeps a huge capacity in the input from driving the allocation. The records start
  // out with default values, which the loop below uses to find the end.
  std::vector<WidgetSemantics> list(std::min<std::uint64_t>(capacity, kWidgetSemanticsCapacity));
  const Result<std::size_t> count = collectSemantics(*tree, list);
  std::string out;
  // Walks the list rather than the count, because a refusal carries no count and the records
  // gathered before it are still printed. With capacity 1 and four widgets, the answer is one
  // record followed by the failure.
  for (const WidgetSemantics& s : list) {
    if (s.widget_id == 0) break;  // records are appended in order; ids are never 0
    out += semanticsLine(s) + "\n";
  }
  if (!count) return out + failedLine(count.error());
  JsonLine j;
  return out + j.raw("{").key("count").u64(*count).raw("}").take();
}

// {"tree": [...], "index": N} → the node's scroll semantics.
std::string scrollSemanticsOp(Members& m, WidgetsInput& in) {
  const auto* tree = treeMember(m, in);
  if (!tree) return errorLine(m.problem());
  // Checked here so that widgetScrollSemantics is given an index inside the tree.
  const auto index = indexMember(m, *tree, "index");
  if (!index) return errorLine(m.problem());
  const WidgetScrollSemantics s = widgetScrollSemantics(*tree, *index);
  JsonLine j;
  j.raw("{").key("offset").f32(s.offset).key("viewport").f32(s.viewport).key("content").f32(s.content);
  j.key("present").boolean(s.present);
  writeOptionalF32(j, "fraction", s.fraction);
  j.key("scrollable").boolean(s.scrollable);
  return j.raw("}").take();
}

// {"tree": [...], "hit": N or null} → {"target": {...} or null}; the hit is
// the hit record of node N.
std::string hoverTargetOp(Members& m, WidgetsInput& in) {
  const auto* tree = treeMember(m, in);
  if (!tree) return errorLine(m.problem());
  // Stays at its default when "hit" is absent or null, and hoverTargetForHit is asked all the
  // same.
  WidgetHit hit;
  if (m.raw("hit") && *m.raw("hit") != "null") {
    const auto index = indexMember(m, *tree, "hit");
    if (!index) return errorLine(m.problem());
    const WidgetLayoutNode& node = (*tree)[*index];
    // Built straight from the node, with no point tested against its frame. The role is the node's
    // override as it stands, not one derived from its kind.
    hit = {.widget_id = node.node.widget_id,
           .depth = node.depth,
           .node_index = *index,
           .frame = node.frame,
           .kind = static_cast<std::uint8_t>(node.node.kind),
           .state = widgetStateBytes(node.node),
           .role = node.node.role_override,
           .present = 1};
  }
  return hitAnswer(hoverTargetForHit(*tree, hit));
}

// {"tree": [...], "current": id or null, "direction": "next" ... "down" or
// 0 ... 7} → {"target": {...} or null}.
std::string focusTargetOp(Members& m, WidgetsInput& in) {
  const auto* tree = treeMember(m, in);
  if (!tree) return errorLine(m.problem());
  // A widget id, not a node index. Absent and null both leave it empty, and an id that the tree
  // lacks is not refused here.
  std::optional<std::uint64_t> current;
  if (m.raw("current") && *m.raw("current") != "null") current = m.u64("current");
  std::uint64_t direction = 0;
  const auto raw_direction = m.raw("direction");
  // The raw text of a JSON string begins with its quote, which tells a name from a number.
  if (raw_direction && !raw_direction->empty() && raw_direction->front() == '"') {
    const std::string_view name = m.text("direction");
    // Starts one past the last name as a "not found" mark. "sideways" matches nothing, leaves it
    // at 6 and is refused.
    direction = std::size(kFocusDirectionNames);
    for (std::size_t d = 0; d < std::size(kFocusDirectionNames); ++d) {
      if (kFocusDirectionNames[d] == name) direction = d;
    }
    if (direction == std::size(kFocusDirectionNames)) return errorLine("direction is not a focus direction");
  } else {
    direction = m.u64("direction", 0);
    // Numbers reach further than names: 6 and 7 have no name in the table but are passed on, while
    // 8 is refused.
    if (direction > 7) return errorLine("direction is above 7");
  }
  if (!m.problem().empty()) return errorLine(m.problem());
  // The view the tree is drawn in reaches from (0, 0) to the far corner of
  // its roots.
  const Rect roots = widgetLayoutRootBounds(*tree).value_or(Rect{});
  // Starts at the origin whatever the roots' own position: roots at x 10 with width 90 give a view
  // 100 wide. Roots that end left of or above the origin would give a negative size, which the
  // maximum turns into 0.
  const Rect view{0, 0, std::max(roots.x + roots.width, 0.0f), std::max(roots.y + roots.height, 0.0f)};
  return focusAnswer(focusTarget(*tree, view, current, static_cast<FocusDirection>(direction)));
}

// Constructing this object enters the names into the registry that runLine searches; nothing else
// here refers to the functions.
const WidgetsOperations kSemanticsOperations({
    {"intrinsicWidgetSize", &intrinsicSizeOp},
    {"collectSemantics", &collectSemanticsOp},
    {"widgetScrollSemantics", &scrollSemanticsOp},
    {"hoverTargetForHit", &hoverTargetOp},
    {"focusTarget", &focusTargetOp},
});

}  // namespace
}  // namespace teskar::probe
