/*
 * Redirects the pointers inside a canvas state after the bytes they refer to have moved. A move is
 * an old address range plus a signed distance, and a slice whose start lies in the range is
 * shifted by that distance while its length stays. Nodes, semantics and the arenas each have a
 * helper that applies one move. The public functions run these helpers over a state in place, or
 * while copying a new tree into it. Rebasing a copied state moves the slices first, then stores
 * the display list again and clamps the scroll offsets.
 */
#include "teskar/runtime/view_canvas_state.hpp"

#include <algorithm>
#include <cstdint>

#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/text_input_geometry.hpp"

namespace teskar {

namespace {

// One address range moved by a fixed distance.
struct SliceMove {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  std::intptr_t delta = 0;

  template <class T>
  T* operator()(T* data) const {
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    // The range is half-open and only the start of a slice is tested, so even an empty slice
    // starting exactly at `end` stays where it is.
    if (data == nullptr || address < begin || address >= end) return data;
    // Unsigned addition wraps, so a negative distance works too: with begin 1000, end 1100 and
    // delta -200, address 1040 becomes 840.
    return reinterpret_cast<T*>(address + static_cast<std::uintptr_t>(delta));
  }

  std::string_view operator()(std::string_view text) const { return {(*this)(text.data()), text.size()}; }

  template <class T>
  std::span<const T> operator()(std::span<const T> items) const {
    return {(*this)(items.data()), items.size()};
  }
};

// Keeps a loop inside its array even if the stored count is too large: 70 chart series with a
// capacity of 64 gives 64. The minimum is taken in 64 bits, before the narrowing cast.
std::size_t bounded(std::uint64_t count, std::size_t capacity) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, capacity));
}

void moveNodeSlices(WidgetNode& node, const SliceMove& move) {
  node.text = move(node.text);
  node.accessibility_label = move(node.accessibility_label);
  node.command = move(node.command);
  node.placeholder = move(node.placeholder);
  node.icon = move(node.icon);
  node.context_menu = move(node.context_menu);
  // Only the span's own pointer changes here; the texts inside its elements are moved by
  // moveArenaSlices.
  node.spans = move(node.spans);
  node.chart_series = move(node.chart_series);
  node.chart_category_labels = move(node.chart_category_labels);
}

// Reaches the entries through the state's own arrays, not through the nodes' spans, so it does not
// matter whether the nodes were moved before. The chart values are plain floats and need no move.
void moveArenaSlices(ViewCanvasState& state, const SliceMove& move) {
  for (std::size_t k = 0; k < bounded(state.context_menu_item_count, kWidgetMenuItemCapacity); ++k) {
    state.context_menu_items[k].label = move(state.context_menu_items[k].label);
  }
  CanvasTreeArenas& arenas = state.tree_arenas;
  for (std::size_t k = 0; k < bounded(arenas.text_span_count, kViewTextSpanCapacity); ++k) {
    arenas.text_spans[k].text = move(arenas.text_spans[k].text);
    arenas.text_spans[k].link = move(arenas.text_spans[k].link);
  }
  for (std::size_t k = 0; k < bounded(arenas.chart_series_count, kViewChartSeriesCapacity); ++k) {
    ChartSeries& series = arenas.chart_series[k];
    series.values = move(series.values);
    series.second_values = move(series.second_values);
    series.label = move(series.label);
  }
  for (std::size_t k = 0; k < bounded(arenas.chart_category_label_count, kViewChartCategoryLabelCapacity); ++k) {
    arenas.chart_category_labels[k] = move(arenas.chart_category_labels[k]);
  }
}

SliceMove sliceMoveOf(const ViewCanvasSliceMove& range) {
  const auto begin = reinterpret_cast<std::uintptr_t>(range.old_begin);
  return {begin, begin + range.bytes,
          static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(range.new_begin) - begin)};
}

void moveSemanticsSlices(WidgetSemantics& record, const SliceMove& move) {
  record.label = move(record.label);
  record.value = move(record.value);
  record.placeholder = move(record.placeholder);
}

// The slices of the arenas and the semantics that lie in `move`.
void moveStateSlices(ViewCanvasState& state, const SliceMove& move) {
  moveArenaSlices(state, move);
  for (std::size_t i = 0; i < bounded(state.semantics_count, kWidgetSemanticsCapacity); ++i) {
    moveSemanticsSlices(state.semantics[i], move);
  }
}

}  // namespace

// Where the old and new ranges overlap, a second call with the same arguments could shift a slice
// again, so each move is applied once.
void moveViewCanvasSlices(ViewCanvasState& state, const void* old_begin, std::size_t bytes, const void* new_begin) {
  const SliceMove move = sliceMoveOf({old_begin, bytes, new_begin});
  if (move.delta == 0) return;
  moveStateSlices(state, move);
  for (std::size_t i = 0; i < bounded(state.layout_node_count, kWidgetNodeCapacity); ++i) {
    moveNodeSlices(state.layout_nodes[i].node, move);
  }
}

void copyViewCanvasNodes(ViewCanvasState& state, std::span<const WidgetLayoutNode> nodes,
                         std::span<const WidgetSemantics> semantics, std::span<const ViewCanvasSliceMove> moves) {
  const std::size_t count = std::min(nodes.size(), kWidgetNodeCapacity);
  state.layout_node_count = static_cast<std::uint32_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    WidgetNode& node = state.layout_nodes[i].node;
    state.layout_nodes[i] = nodes[i];
    // The ranges apply in order, so a slice that one range moves into a later range is moved again
    // by that one.
    for (const ViewCanvasSliceMove& range : moves) moveNodeSlices(node, sliceMoveOf(range));
  }
  for (const ViewCanvasSliceMove& range : moves) {
    const SliceMove move = sliceMoveOf(range);
    if (move.delta != 0) moveArenaSlices(state, move);
  }
  const std::size_t kept = std::min(semantics.size(), kWidgetSemanticsCapacity);
  state.semantics_count = static_cast<std::uint32_t>(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    WidgetSemantics& record = state.semantics[i];
    record = semantics[i];
    for (const ViewCanvasSliceMove& range : moves) moveSemanticsSlices(record, sliceMoveOf(range));
  }
}

void clampTextInputScrollOffset(WidgetLayoutNode& layout, const WidgetRenderTheme& theme) {
  if (!isEditableTextKind(layout.node.kind)) return;
  // The geometry call gets a copy carrying the laid-out frame, so the stored node keeps its own
  // frame and only its value changes.
  WidgetNode node = layout.node;
  node.frame = layout.frame;
  layout.node.value = textInputInstalledScrollOffset(node, theme);
}

void rebaseViewCanvasSlices(ViewCanvasState& moved, const ViewCanvasState& from) {
  // Comes before the clamping below, which depends on the nodes' text and must find it in the new
  // slot.
  moveViewCanvasSlices(moved, &from, sizeof(ViewCanvasState), &moved);
  // The list is stored again in its new place, which raises its revision.
  // It held these commands before, so its budget cannot refuse them now.
  RetainedDisplayList& list = moved.display_list;
  (void)copyCanvasDisplayList(list, {list.commands, static_cast<std::size_t>(list.count)});
  for (std::size_t i = 0; i < bounded(moved.layout_node_count, kWidgetNodeCapacity); ++i) {
    clampTextInputScrollOffset(moved.layout_nodes[i], moved.theme);
  }
}

}  // namespace teskar
