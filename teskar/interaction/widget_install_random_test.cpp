// An install against its plain twin on seeded random trees: two views of one
// window take the same trees, one through installCanvasWidgetTree, the other
// through the install written the plain way (each node reconciled into a
// copy of its own, the packed nodes copied into the view whole and their
// slices moved afterwards, one region at a time; retained texts always found
// through the index). Between installs both views take the same edits and
// selections. After every step the two views hold the same nodes, texts,
// menus, arenas, semantics, display list and accessibility, and the runtime
// got the same dirty rectangles and platform calls from each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "teskar/base/hash.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/interaction/canvas_tree_packing.hpp"
#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/model/canvas_widget_reconcile_scratch.hpp"
#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_refresh.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

// ------------------------------------------------------------------ the plain install

struct PlainInstall {
  // Filled from the view before the new tree replaces its nodes. The reconcile step reads these
  // records through a span and through `index`, so they have to stay unchanged until the last node
  // is reconciled.
  RetainedTextRecord retained[kWidgetNodeCapacity];
  CanvasWidgetReconcileIndexScratch index;
  // Length and hash of each text as the caller supplied it, at the node's own position. Both are
  // taken before reconciling, which may put the view's kept text in place of the supplied one, and
  // reach the view only in `commit`.
  std::uint64_t supplied_length[kWidgetNodeCapacity];
  std::uint64_t supplied_hash[kWidgetNodeCapacity];
  PackedCanvasTree* packed = nullptr;
  std::size_t count = 0;

  // Called back by the display refresh with the PlainInstall passed as `context`. The semantics
  // handed over are ignored and computed again from the view, so the nodes and their storage have
  // to be in the view before that step. If it fails, the function returns before the
  // widget-display flag is set.
  static Status commit(void* context, RuntimeView& view, CollectedWidgetSemantics) {
    const PlainInstall& p = *static_cast<const PlainInstall*>(context);
    ViewCanvasState& canvas = view.canvas;
    std::copy_n(p.packed->nodes, p.count, canvas.layout_nodes);
    canvas.layout_node_count = static_cast<std::uint32_t>(p.count);
    // Comes after the node copy: until this move the copied nodes still hold slices into the
    // packed tree's storage, not into the view's own text store and arenas.
    movePackedStorageIntoView(*p.packed, canvas);
    std::copy_n(p.supplied_length, p.count, canvas.supplied_text_length);
    std::copy_n(p.supplied_hash, p.count, canvas.supplied_text_hash);
    TRY(refreshCanvasWidgetSemantics(view));
    canvas.widget_display = true;
    return {};
  }
};

// The trees given here are valid: the checks an install makes first are left
// out.
Status plainInstall(Runtime& runtime, std::uint32_t view_index, std::span<const WidgetLayoutNode> nodes) {
  // Static because the arrays hold an entry for every possible node, a lot for a stack frame.
  // Contents survive from call to call, so only the first `count` entries belong to the current
  // tree, and two installs cannot run at once.
  static PlainInstall plain;
  PlainInstall* const p = &plain;
  RuntimeView& view = runtime.views[view_index];
  const ViewCanvasState& canvas = view.canvas;
  // Reads the text state of the tree now in the view. The index is built over the same span that
  // is passed to the reconcile step below, so both describe the same records.
  const std::size_t retained_count = collectRetainedTextRecords(view, p->retained);
  const std::span<const RetainedTextRecord> retained(p->retained, retained_count);
  buildCanvasWidgetReconcileIndex(retained, p->index);
  PackedCanvasTree& packed = startPackedCanvasTree();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Hashes the caller's text, not the reconciled one. With "OK" supplied and a longer typed text
    // kept by the view, the recorded length is still 2.
    p->supplied_length[i] = nodes[i].node.text.size();
    p->supplied_hash[i] = wyhash(nodes[i].node.text, 0);
    WidgetLayoutNode& layout = packed.nodes[i];
    layout = canvasWidgetLayoutNodeWithTextReconcileState(nodes[i], nodes, i, retained, &p->index);
    // The packed node takes the laid-out frame, whatever frame it came with. This has an effect in
    // the test: `tree` gives about 30 in 100 nodes a different frame of their own, and `next`
    // changes only the laid-out width.
    layout.node.frame = layout.frame;
    clampTextInputScrollOffset(layout, canvas.theme);
    // An error here returns while the view is still untouched, since nothing is written to it
    // before `commit` runs.
    TRY(packCanvasWidgetNode(packed, layout.node));
  }
  p->packed = &packed;
  p->count = nodes.size();
  // The change covers the whole view in the view's own coordinates: a frame of 800 by 600 gives
  // {0, 0, 800, 600} wherever the view lies in its window. The tree is a view of the packed nodes,
  // which therefore must not be restarted before the refresh returns.
  const CanvasWidgetDrawnChange change{.tree = WidgetLayoutTree(packed.nodes, nodes.size()),
                                       .commit = &PlainInstall::commit,
                                       .context = p,
                                       .dirty = Rect{0, 0, std::fabs(view.frame.width), std::fabs(view.frame.height)},
                                       .display = true};
  // Filled in by the refresh and not read here; the returned status alone tells the caller how the
  // install went.
  bool committed = false;
  TRY(refreshCanvasWidgetDisplayListForChange(runtime, view_index, change, committed));
  return {};
}

// ------------------------------------------------------------------ random trees

constexpr std::string_view kTexts[] = {
    "",
    "OK",
    "Save file",
    "\xE2\x82\xAC" "uro \xC3\xBC" "ber",             // € and ü
    "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97",           // three wide characters
    "a\xCC\x81" "e\xCC\x81" "o\xCC\x88",              // combining marks
    "line one\nline two\nline three",
    "lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore",
};
constexpr std::string_view kIcons[] = {"", "plus", "search", "close", "chevron-down"};
const float kValues[] = {1, 4, 2.5f, 8, 3, 6, 0.5f, 7};
// Lower edges for the band series, which pairs the first four entries with the first four of
// `kValues`: 0 to 1, 1 to 4, 1 to 2.5 and 2 to 8. Each edge stays at or below its value.
const float kLower[] = {0, 1, 1, 2, 1, 2, 0, 3};
constexpr std::string_view kCategories[] = {"Q1", "Q2", "Q3", "Q4"};

// Menus, series and spans the random nodes view; they live as long as the
// test.
struct Pools {
  // An enabled item, a separator with an empty label and a disabled item. Nodes take a run from
  // the front, so the separator appears from length 2 and the disabled item only at length 3.
  WidgetMenuItem menu[3] = {{"Cut", 1, 0}, {"", 1, 1}, {"Paste", 0, 0}};
  // The first series has values only; the second also has lower edges. A chart with both puts 8 +
  // 4 + 4 = 16 floats into the value arena.
  ChartSeries series[2] = {ChartSeries{.values = kValues, .label = "sales"},
                           ChartSeries{.values = std::span(kValues, 4), .second_values = std::span(kLower, 4),
                                       .label = "band"}};
  TextSpan spans[3] = {TextSpan{.text = "see "}, TextSpan{.text = "the docs", .link = "docs"},
                       TextSpan{.text = " \xE4\xB8\xAD", .italic = 1}};
};

// Source of all random choices of one seed. Every draw advances the same generator, so adding,
// removing or reordering a draw changes each tree and edit after it. The nodes handed out hold
// slices into `pools_`, so the object has to outlive them and stay in place while they are used.
class RandomTrees {
 public:
  explicit RandomTrees(unsigned seed) : random_(seed) {}

  // A number from 0 to n - 1; `n` must not be 0. Taking the remainder of the generator's output,
  // instead of using a standard distribution, gives the same sequence with every standard library.
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  // True for draws below `percent`: chance(20) holds for 0 to 19, chance(0) never and chance(100)
  // always.
  bool chance(std::size_t percent) { return pick(100) < percent; }
  // Steps of one ten-thousandth of the range, both ends included: between(-20, 80) with a draw of
  // 5000 gives -20 + 100 * 0.5 = 30.
  float between(float a, float b) { return a + (b - a) * static_cast<float>(pick(10001)) / 10000.0f; }

  // A tree of up to `most` nodes in pre-order, depths at most 5; ids 1 on,
  // now and then 0.
  std::vector<WidgetLayoutNode> tree(std::size_t most, Rect view) {
    std::vector<WidgetLayoutNode> nodes(1 + pick(most));
    // The latest node seen at each depth, which is the parent of the next node one level deeper.
    // For depths 0, 1, 2, 1, 2 the last node finds index 3 under depth 1, not index 1.
    std::size_t last_at_depth[6] = {};
    std::size_t floating = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      WidgetLayoutNode& layout = nodes[i];
      // At most one level deeper than the node before, and never past 5: after depth 2 the draw is
      // from 0 to 3, after depth 5 from 0 to 5. This guarantees that the parent's entry in
      // `last_at_depth` is already filled. Later nodes may be at depth 0 too, so a tree can have
      // several roots.
      layout.depth = i == 0 ? 0 : pick(std::min<std::size_t>(nodes[i - 1].depth + 2, 6));
      if (layout.depth > 0) layout.parent_index = {last_at_depth[layout.depth - 1], true};
      last_at_depth[layout.depth] = i;
      // Frames are drawn from the view's size without regard to the parent, and may begin left of
      // or above the view or reach past its far edges. Sizes are never negative, which an install
      // would refuse.
      layout.frame = {between(-20, view.width), between(-20, view.height), between(0, 300), between(0, 120)};
      WidgetNode& node = layout.node;
      node.frame = chance(70) ? layout.frame : Rect{between(0, 50), between(0, 50), between(0, 80), between(0, 40)};
      node.widget_id = chance(5) ? 0 : i + 1;
      fill(node, floating);
    }
    return nodes;
  }

  // A node of a random kind (text kinds more often) with random content.
  void fill(WidgetNode& node, std::size_t& floating) {
    static constexpr WidgetKind kTextKinds[] = {text, text_field, input_field, search_field, search_input, text_area};
    // The other 65 in 100 draws go over all kinds, text kinds included, so text kinds come up more
    // often than the 35 alone.
    node.kind = chance(35) ? kTextKinds[pick(std::size(kTextKinds))] : static_cast<WidgetKind>(pick(kWidgetKindCount));
    // Set before the selection and composition below, whose ranges are drawn from the length of
    // this text.
    node.text = kTexts[pick(std::size(kTexts))];
    if (chance(20)) node.accessibility_label = kTexts[pick(std::size(kTexts))];
    if (chance(20)) node.placeholder = kTexts[pick(std::size(kTexts))];
    if (chance(10)) node.command = "app.do";
    if (chance(15)) node.icon = kIcons[pick(std::size(kIcons))];
    if (chance(8)) node.context_menu = std::span(pools_.menu, 1 + pick(3));
    if (node.kind == chart && chance(70)) {
      node.chart_series = std::span(pools_.series, 1 + pick(2));
      if (chance(50)) node.chart_category_labels = std::span(kCategories, 1 + pick(4));
    }
    if (node.kind == text && chance(25)) node.spans = std::span(pools_.spans, 1 + pick(3));
    if (chance(30)) node.selection_range = {randomRange(node.text), true};
    if (chance(10)) node.composition_range = {randomRange(node.text), true};
    node.value = chance(50) ? 0 : between(-10, 400);
    node.hidden = chance(6) ? 1 : 0;
    node.disabled = chance(8) ? 1 : 0;
    node.read_only = chance(8) ? 1 : 0;
    node.selected = chance(10) ? 1 : 0;
    node.focusable = chance(10) ? 1 : 0;
    node.clips_children = chance(20) ? 1 : 0;
    if (chance(10)) node.expanded = {chance(50), true};
    if (chance(5)) node.role_override = static_cast<std::uint8_t>(pick(kSemanticRoleCount));
    if (chance(10)) {
      // The index is 0 to 4 and the count 5 to 9, so the index always lies inside the set.
      node.index = {static_cast<std::uint32_t>(pick(5)), true};
      node.count = {static_cast<std::uint32_t>(5 + pick(5)), true};
    }
    if (chance(5)) node.virtualised = 1;
    if (chance(20)) node.padding[0] = node.padding[2] = between(0, 12);
    // `floating` runs through the whole tree and stops at 16, the most anchored surfaces an
    // install accepts. The flag is only ever raised here, so a caller that fills a copied node has
    // to clear it first.
    if (floating < 16 && chance(4)) {
      node.floating = 1;
      ++floating;
    }
  }

  // The next tree of the producer: most nodes supplied again as they were,
  // some with another text, selection, visibility or state, and now and
  // then a node more or less at the end.
  std::vector<WidgetLayoutNode> next(std::vector<WidgetLayoutNode> nodes) {
    // Counts the anchored surfaces the tree already has, so that a node added at the end cannot
    // take it over the limit of 16.
    std::size_t floating = 0;
    for (const WidgetLayoutNode& layout : nodes) floating += layout.node.floating;
    for (WidgetLayoutNode& layout : nodes) {
      WidgetNode& node = layout.node;
      if (chance(15)) node.text = kTexts[pick(std::size(kTexts))];
      // Both draws are made for each node, and the second wins when both hit. A selection that
      // neither touches stays, even if the text above was just replaced by a shorter one.
      if (chance(15)) node.selection_range = {};
      if (chance(10)) node.selection_range = {randomRange(node.text), true};
      if (chance(5)) node.hidden ^= 1;
      if (chance(5)) node.disabled ^= 1;
      if (chance(10)) layout.frame.width = between(0, 300);
      if (chance(10)) node.value = between(-10, 400);
    }
    // Now and then one id on two nodes, which the list may refuse.
    if (nodes.size() > 2 && chance(4)) nodes[1 + pick(nodes.size() - 1)].node.widget_id = nodes[1].node.widget_id;
    // In pre-order the last node has no children, so dropping it leaves all parent links valid. At
    // least one node remains, which the `back` call below needs.
    if (nodes.size() > 1 && chance(20)) nodes.pop_back();
    if (chance(20)) {
      // The copy keeps the depth and parent of the last node and becomes its sibling, so its
      // parent link still points backwards. Its id follows from its position: when 10 nodes lose
      // the last and gain this one, id 10 returns, often with another kind and text. What `fill`
      // sets only by chance is otherwise carried over from the copied node.
      WidgetLayoutNode extra = nodes.back();
      extra.node.widget_id = nodes.size() + 1;
      extra.node.floating = 0;
      fill(extra.node, floating);
      nodes.push_back(extra);
    }
    return nodes;
  }

  // A random edit of a text input.
  CanvasWidgetTextEditRequest edit() {
    using Op = CanvasWidgetTextEditOperation;
    // Characters of one, two and three bytes, a word with a leading space, and a line break, so
    // that edits move byte positions by different amounts.
    static constexpr std::string_view kTyped[] = {"x", "\xC3\xA9", "\xE4\xB8\xAD", " word", "\n"};
    CanvasWidgetTextEditRequest request;
    request.present = 1;
    // Two of the five cases insert, so typing comes up twice as often as each other operation.
    switch (pick(5)) {
      case 0:
      case 1:
        request.operation = static_cast<std::uint8_t>(Op::insert);
        request.text = kTyped[pick(std::size(kTyped))];
        break;
      case 2:
        request.operation = static_cast<std::uint8_t>(Op::delete_backward);
        break;
      case 3:
        request.operation = static_cast<std::uint8_t>(Op::set_selection);
        // Offsets 0 to 11 are drawn without looking at the text, so they can lie past its end,
        // inside a character or in reverse order. The two views get the same request and have to
        // settle it alike.
        request.selection_start = pick(12);
        request.selection_end = pick(12);
        break;
      default:
        request.operation = static_cast<std::uint8_t>(Op::set_composition);
        request.text = kTyped[pick(std::size(kTyped))];
        break;
    }
    return request;
  }

 private:
  ByteRange randomRange(std::string_view text) {
    // Each end runs from 0 to two bytes past the end, and the start may be above the end. For "OK"
    // the ends are drawn from 0 to 4, so {4, 1} is possible. Separate statements fix the order of
    // the two draws.
    const std::uint64_t a = pick(text.size() + 3);
    const std::uint64_t b = pick(text.size() + 3);
    return {a, b};
  }

  std::mt19937 random_;
  Pools pools_;
};

// ------------------------------------------------------------------ comparing two views

// A slice inside the view's canvas state as its offset from the state;
// anything else as it is.
template <class T>
std::uintptr_t relative(const ViewCanvasState& canvas, const T* data) {
  // Compared as integers, because ordering pointers into unrelated objects has no specified
  // result. A slice 64 bytes into either state becomes 64 for both, while a pointer to a constant
  // outside them keeps its address, which is also equal for both.
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  const auto begin = reinterpret_cast<std::uintptr_t>(&canvas);
  if (data == nullptr || address < begin || address >= begin + sizeof(ViewCanvasState)) return address;
  return address - begin;
}

template <class T>
std::span<const T> relativeSpan(const ViewCanvasState& canvas, std::span<const T> items) {
  // The result carries an offset in place of a pointer and must never be read through; only its
  // start and length may be compared.
  return {reinterpret_cast<const T*>(relative(canvas, items.data())), items.size()};
}

std::string_view relativeText(const ViewCanvasState& canvas, std::string_view text) {
  return {reinterpret_cast<const char*>(relative(canvas, text.data())), text.size()};
}

// Two values with the same bits, member by member: a float by its bit
// pattern, a slice by its start and length, never the padding between
// members, which no copy or store is bound to keep.
template <class T>
  requires(std::has_unique_object_representations_v<T> || std::is_floating_point_v<T>)
bool sameBits(const T& a, const T& b) {
  // Stricter than ==: 0.0f and -0.0f count as different, and a NaN equals another with the same
  // bits. Records with padding or float members do not meet the constraint and need an overload of
  // their own.
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool sameBits(const Rect& a, const Rect& b) {
  return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.width, b.width) && sameBits(a.height, b.height);
}

bool sameBits(const Color& a, const Color& b) {
  return sameBits(a.r, b.r) && sameBits(a.g, b.g) && sameBits(a.b, b.b) && sameBits(a.a, b.a);
}

bool sameBits(const SemanticScroll& a, const SemanticScroll& b) {
  return sameBits(a.offset, b.offset) && sameBits(a.viewport, b.viewport) && sameBits(a.content, b.content) &&
         a.present == b.present;
}

// Compares where the text lies, not its characters. After `relativeText`, equal texts packed at
// different offsets count as different, so the packing order is checked as well; the bytes
// themselves are compared once in `expectSameViews`.
bool sameBits(std::string_view a, std::string_view b) { return a.data() == b.data() && a.size() == b.size(); }

template <class T>
bool sameBits(std::span<const T> a, std::span<const T> b) {
  return a.data() == b.data() && a.size() == b.size();
}

template <class T, std::size_t N>
bool sameBits(const T (&a)[N], const T (&b)[N]) {
  return std::equal(a, a + N, b, [](const T& x, const T& y) { return sameBits(x, y); });
}

template <class T>
bool sameBits(const OptionalValue<T>& a, const OptionalValue<T>& b) {
  // The value is compared even when neither side is set, so what is left in an unset optional has
  // to match too.
  return sameBits(a.value, b.value) && a.set == b.set;
}

// The members of each record compared here, in declaration order. A member
// added to one of them changes its size and stops the build until it is
// listed.
static_assert(sizeof(WidgetLayoutNode) == 680 && sizeof(WidgetMenuItem) == 24 && sizeof(TextSpan) == 48 &&
              sizeof(ChartSeries) == 56 && sizeof(WidgetSemantics) == 264);

// Needs parameters named `a`, `b` and `visit` in the function around it. The member's name goes
// along as text, so that a failure can say which member differs.
#define MEMBER(name) visit(#name, a.name, b.name);

template <class Visit>
void visitMembers(const WidgetNode& a, const WidgetNode& b, Visit& visit) {
  MEMBER(accessibility_label) MEMBER(numeric_value) MEMBER(index) MEMBER(count) MEMBER(role_override)
  MEMBER(actions) MEMBER(hidden) MEMBER(focusable) MEMBER(children) MEMBER(composition_range)
  MEMBER(selection_range) MEMBER(widget_id) MEMBER(column_count) MEMBER(virtual_item_count)
  MEMBER(virtual_first_index) MEMBER(overscan_count) MEMBER(padding) MEMBER(gap) MEMBER(virtual_item_extent)
  MEMBER(virtual_content_extent) MEMBER(floating) MEMBER(min_size) MEMBER(max_size) MEMBER(clips_children)
  MEMBER(virtualised) MEMBER(chart_series) MEMBER(chart_category_labels) MEMBER(chart_domain_min)
  MEMBER(chart_domain_max) MEMBER(chart_tick_count) MEMBER(chart_base_line) MEMBER(chart_value_axis)
  MEMBER(chart_hover_detail) MEMBER(text) MEMBER(spans) MEMBER(placeholder) MEMBER(icon) MEMBER(image_id)
  MEMBER(command) MEMBER(context_menu) MEMBER(fill_color) MEMBER(text_color) MEMBER(accent_fill_color)
  MEMBER(accent_text_color) MEMBER(border_color) MEMBER(focus_ring_color) MEMBER(corner_radius)
  MEMBER(stroke_width) MEMBER(hover_fill_suppressed) MEMBER(z_index) MEMBER(image_source)
  MEMBER(backdrop_blur_radius) MEMBER(transform) MEMBER(image_opacity) MEMBER(opacity) MEMBER(frame)
  MEMBER(value) MEMBER(image_sampling) MEMBER(modal) MEMBER(hovered) MEMBER(pressed) MEMBER(focused)
  MEMBER(disabled) MEMBER(selected) MEMBER(expanded) MEMBER(required) MEMBER(read_only) MEMBER(invalid)
  MEMBER(image_fit) MEMBER(variant) MEMBER(size) MEMBER(text_overflow) MEMBER(scroll_bar_hidden)
  MEMBER(text_alignment) MEMBER(icon_trailing) MEMBER(pointer_target) MEMBER(window_drag) MEMBER(draggable)
  MEMBER(non_elastic) MEMBER(elastic_override) MEMBER(chart_line_width) MEMBER(backdrop_blur_preset)
  MEMBER(group_position) MEMBER(kind)
}

template <class Visit>
void visitMembers(const WidgetLayoutNode& a, const WidgetLayoutNode& b, Visit& visit) {
  visitMembers(a.node, b.node, visit);
  MEMBER(depth) MEMBER(parent_index) MEMBER(frame)
}

template <class Visit>
void visitMembers(const WidgetMenuItem& a, const WidgetMenuItem& b, Visit& visit) {
  MEMBER(label) MEMBER(enabled) MEMBER(separator)
}

template <class Visit>
void visitMembers(const TextSpan& a, const TextSpan& b, Visit& visit) {
  MEMBER(text) MEMBER(link) MEMBER(scale) MEMBER(weight) MEMBER(italic) MEMBER(mono) MEMBER(color)
  MEMBER(has_color) MEMBER(background) MEMBER(has_background) MEMBER(underline) MEMBER(strikethrough)
}

template <class Visit>
void visitMembers(const ChartSeries& a, const ChartSeries& b, Visit& visit) {
  MEMBER(values) MEMBER(second_values) MEMBER(label) MEMBER(kind) MEMBER(color) MEMBER(area)
}

template <class Visit>
void visitMembers(const WidgetSemantics& a, const WidgetSemantics& b, Visit& visit) {
  MEMBER(widget_id) MEMBER(label) MEMBER(value) MEMBER(placeholder) MEMBER(row_index) MEMBER(column_index)
  MEMBER(row_count) MEMBER(column_count) MEMBER(selection) MEMBER(composition) MEMBER(parent)
  MEMBER(numeric_value) MEMBER(position_in_set) MEMBER(scroll) MEMBER(frame) MEMBER(role) MEMBER(states)
  MEMBER(focusable) MEMBER(actions)
}

#undef MEMBER

// Lets a plain text pass through `firstDifferentMember` like a record with one member, which the
// category labels need.
template <class Visit>
void visitMembers(std::string_view a, std::string_view b, Visit& visit) {
  visit("text", a, b);
}

// The first member in which two records differ; nullptr when none does.
template <class T>
const char* firstDifferentMember(const T& a, const T& b) {
  const char* different = nullptr;
  // All members are still visited after a difference is found; only the first name is kept.
  auto visit = [&different](const char* name, const auto& x, const auto& y) {
    if (different == nullptr && !sameBits(x, y)) different = name;
  };
  visitMembers(a, b, visit);
  return different;
}

// Compares `count` records of two states member by member once `normalise`
// has turned the slices of each into offsets in its own state.
template <class T, class Normalise>
void expectSameRecords(const ViewCanvasState& a, const ViewCanvasState& b, const T* from_a, const T* from_b,
                       std::size_t count, Normalise normalise, const char* what) {
  for (std::size_t i = 0; i < count; ++i) {
    // Works on copies, since `normalise` overwrites the slices with offsets and the views have to
    // stay usable.
    T x = from_a[i];
    T y = from_b[i];
    normalise(x, a);
    normalise(y, b);
    // Two null pointers count as equal here, so the check passes when no member differs and
    // otherwise prints the member's name. It does not end the loop: further differing records are
    // reported too.
    EXPECT_STREQ(firstDifferentMember(x, y), nullptr) << what << " " << i;
  }
}

void relativeNode(WidgetLayoutNode& layout, const ViewCanvasState& canvas) {
  WidgetNode& node = layout.node;
  // Every slice of a node that points into the view has to be turned into an offset here. One left
  // as it is would compare unequal, because the two states lie at different addresses.
  for (std::string_view* text : {&node.text, &node.accessibility_label, &node.command, &node.placeholder, &node.icon}) {
    *text = relativeText(canvas, *text);
  }
  node.context_menu = relativeSpan(canvas, node.context_menu);
  node.spans = relativeSpan(canvas, node.spans);
  node.chart_series = relativeSpan(canvas, node.chart_series);
  node.chart_category_labels = relativeSpan(canvas, node.chart_category_labels);
}

void relativeSpanTexts(TextSpan& span, const ViewCanvasState& canvas) {
  span.text = relativeText(canvas, span.text);
  span.link = relativeText(canvas, span.link);
}

void relativeSeries(ChartSeries& series, const ViewCanvasState& canvas) {
  series.label = relativeText(canvas, series.label);
  series.values = relativeSpan(canvas, series.values);
  series.second_values = relativeSpan(canvas, series.second_values);
}

void relativeSemantics(WidgetSemantics& s, const ViewCanvasState& canvas) {
  for (std::string_view* text : {&s.label, &s.value, &s.placeholder}) *text = relativeText(canvas, *text);
}

void expectSameViews(const ViewCanvasState& a, const ViewCanvasState& b) {
  // Counts are asserted before the records they bound are compared, here and for each arena below.
  // A failed assertion leaves only this function, so callers look for a fatal failure themselves.
  ASSERT_EQ(a.layout_node_count, b.layout_node_count);
  const std::size_t count = a.layout_node_count;
  expectSameRecords(a, b, a.layout_nodes, b.layout_nodes, count, relativeNode, "node");

  ASSERT_EQ(a.text_store_length, b.text_store_length);
  // With the offsets of all slices found equal, equal bytes here mean equal texts. Only the used
  // part is compared; bytes past the length may be left from earlier trees.
  EXPECT_EQ(std::memcmp(a.text_store, b.text_store, a.text_store_length), 0);
  ASSERT_EQ(a.context_menu_item_count, b.context_menu_item_count);
  expectSameRecords(
      a, b, a.context_menu_items, b.context_menu_items, a.context_menu_item_count,
      [](WidgetMenuItem& item, const ViewCanvasState& canvas) { item.label = relativeText(canvas, item.label); },
      "menu item");
  const CanvasTreeArenas& aa = a.tree_arenas;
  const CanvasTreeArenas& ba = b.tree_arenas;
  ASSERT_EQ(aa.text_span_count, ba.text_span_count);
  expectSameRecords(a, b, aa.text_spans, ba.text_spans, aa.text_span_count, relativeSpanTexts, "span");
  ASSERT_EQ(aa.chart_series_count, ba.chart_series_count);
  expectSameRecords(a, b, aa.chart_series, ba.chart_series, aa.chart_series_count, relativeSeries, "series");
  ASSERT_EQ(aa.chart_value_count, ba.chart_value_count);
  EXPECT_EQ(std::memcmp(aa.chart_values, ba.chart_values, aa.chart_value_count * sizeof(float)), 0);
  ASSERT_EQ(aa.chart_category_label_count, ba.chart_category_label_count);
  expectSameRecords(
      a, b, aa.chart_category_labels, ba.chart_category_labels, aa.chart_category_label_count,
      [](std::string_view& label, const ViewCanvasState& canvas) { label = relativeText(canvas, label); },
      "category");

  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(a.supplied_text_length[i], b.supplied_text_length[i]) << i;
    // Only the kinds whose text state installs keep read the hash back.
    if (keepsTextStateAcrossInstalls(a.layout_nodes[i].node.kind)) {
      EXPECT_EQ(a.supplied_text_hash[i], b.supplied_text_hash[i]) << i;
    }
  }

  ASSERT_EQ(a.semantics_count, b.semantics_count);
  expectSameRecords(a, b, a.semantics, b.semantics, a.semantics_count, relativeSemantics, "semantics");
  // Equal only as long as both views have taken the same number of installs and edits, so a step
  // applied to one view alone would show up here.
  EXPECT_EQ(a.widget_revision, b.widget_revision);
  EXPECT_EQ(a.widget_display, b.widget_display);

  const RetainedDisplayList& la = a.display_list;
  const RetainedDisplayList& lb = b.display_list;
  ASSERT_EQ(la.count, lb.count);
  EXPECT_EQ(la.revision, lb.revision);
  for (std::size_t i = 0; i < la.count; ++i) {
    EXPECT_TRUE(commandsEqual(displayListCommand(la, i), displayListCommand(lb, i))) << "command " << i;
  }
  EXPECT_EQ(a.accessibility_published, b.accessibility_published);
  EXPECT_EQ(a.accessibility_hash, b.accessibility_hash);
  EXPECT_EQ(a.accessibility_deferred, b.accessibility_deferred);
  EXPECT_EQ(a.caret_animation_key, b.caret_animation_key);
  EXPECT_EQ(a.render_animations.count, b.render_animations.count);
  EXPECT_EQ(a.further_frame_requested, b.further_frame_requested);
}

// ------------------------------------------------------------------ the test

class InstallTwin : public CanvasViewTest {
 protected:
  // Index of the view that takes the plain install; `SetUp` adds the view under the same number.
  // View 0 takes `installCanvasWidgetTree`.
  static constexpr std::uint32_t kTwin = 1;

  void SetUp() override {
    CanvasViewTest::SetUp();
    harness().addView(1, "twin", ViewKind::gpu_surface);
    harness().platform().clearCalls();
  }

  // What one install left outside its view: the result, the dirty
  // rectangles and the elements published.
  struct Outcome {
    Status status;
    std::vector<Rect> dirty;
    std::vector<std::string> published;
    std::size_t frame_requests = 0;
  };

  // One install, alone (its semantics published before the view takes it)
  // or inside a refresh batch (published at the batch's end).
  Outcome run(std::uint32_t view_index, std::span<const WidgetLayoutNode> nodes, bool batched) {
    // The dirty rectangles and recorded calls belong to the runtime and platform both views share.
    // They are cleared before each install so that the second outcome does not include the first.
    runtime().dirty_count = 0;
    harness().platform().clearCalls();
    Outcome outcome;
    if (batched) beginCanvasWidgetDisplayListRefreshBatch(runtime());
    outcome.status = view_index == 0 ? installCanvasWidgetTree(runtime(), 0, nodes)
                                     : plainInstall(runtime(), view_index, nodes);
    // The batch is ended even when the install was refused, so it never stays open for the next
    // run. An error of the install takes precedence; the status of the ending counts only after a
    // successful install.
    if (batched) {
      const Status ended = finishCanvasWidgetDisplayListRefreshBatch(runtime());
      if (outcome.status) outcome.status = ended;
    }
    // Copied out, because the run on the other view resets the count and writes over the same
    // array.
    outcome.dirty.assign(runtime().dirty_rects, runtime().dirty_rects + runtime().dirty_count);
    for (const auto& call : harness().platform().callsOf(PlatformSlot::updateWidgetAccessibility)) {
      outcome.published.push_back(call.args.at(2));
    }
    outcome.frame_requests = harness().platform().callsOf(PlatformSlot::requestGpuSurfaceFrame).size();
    return outcome;
  }

  void installBoth(std::span<const WidgetLayoutNode> nodes, bool batched) {
    const Outcome fast = run(0, nodes, batched);
    const Outcome plain = run(kTwin, nodes, batched);
    // A refusal has to come from both installs with the same error. The comparison then goes on,
    // so the views must also agree after a refused tree.
    ASSERT_EQ(fast.status.has_value(), plain.status.has_value());
    if (!fast.status) {
      EXPECT_EQ(fast.status.error(), plain.status.error());
      ++refused_;
    }
    EXPECT_EQ(fast.dirty, plain.dirty);
    EXPECT_EQ(fast.published, plain.published);
    EXPECT_EQ(fast.frame_requests, plain.frame_requests);
    expectSameViews(view(0).canvas, view(kTwin).canvas);
  }

  // The same edits on both views: text inputs typed into, static texts
  // selected.
  void editBoth(RandomTrees& random) {
    const ViewCanvasState& canvas = view(0).canvas;
    for (std::size_t i = 0; i < canvas.layout_node_count; ++i) {
      const WidgetNode& node = canvas.layout_nodes[i].node;
      if (node.kind == text && random.chance(30)) {
        // Both ends lie within the text, 0 to its length, but may be in reverse order. The range
        // is written straight into the nodes without a refresh, so it first takes effect when the
        // next install picks up the view's text state.
        const OptionalValue<ByteRange> range{{random.pick(node.text.size() + 1), random.pick(node.text.size() + 1)},
                                             true};
        view(0).canvas.layout_nodes[i].node.selection_range = range;
        view(kTwin).canvas.layout_nodes[i].node.selection_range = range;
      }
      // Edits find their widget by id, so nodes with id 0 are passed over. The chance is drawn
      // last and only for nodes that can be edited.
      if (!isEditableTextKind(node.kind) || node.widget_id == 0 || !random.chance(50)) continue;
      // Drawn once and given to both views; a draw for each would give them different edits.
      const CanvasWidgetTextEditRequest request = random.edit();
      const auto a = applyCanvasWidgetTextEdit(view(0), node.widget_id, request);
      const auto b = applyCanvasWidgetTextEdit(view(kTwin), node.widget_id, request);
      ASSERT_EQ(a.has_value(), b.has_value());
    }
    expectSameViews(view(0).canvas, view(kTwin).canvas);
  }

  std::size_t refused_ = 0;
};

// Makes 120 * 4 = 480 steps on the same two views. The views are not reset between seeds, so the
// first tree of a seed meets the text state left by the last tree of the seed before, under many
// of the same ids.
TEST_F(InstallTwin, SeededRandomTreesInstallAsThePlainInstallDoes) {
  std::size_t steps = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    RandomTrees random(seed);
    const Rect frame{0, 0, random.between(200, 1400), random.between(150, 900)};
    // Both views need the same frame, since the dirty rectangles compared after each install come
    // from its size.
    view(0).frame = frame;
    view(kTwin).frame = frame;
    // Large trees now and then, past the eight retained texts that are
    // looked up without the index.
    std::vector<WidgetLayoutNode> nodes = random.tree(random.chance(20) ? 300 : 60, frame);
    for (int step = 0; step < 4; ++step) {
      installBoth(nodes, random.chance(25));
      // An assertion in a helper returns from that helper only. Without this check the loop would
      // go on with views already known to differ.
      if (::testing::Test::HasFatalFailure()) return;
      editBoth(random);
      if (::testing::Test::HasFatalFailure()) return;
      nodes = random.next(std::move(nodes));
      ++steps;
    }
  }
  // Most trees are drawn and kept; the refused ones are compared too.
  EXPECT_LT(refused_, steps / 4);
}

}  // namespace
}  // namespace teskar
