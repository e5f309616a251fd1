#include "teskar/interaction/widget_install.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "teskar/base/hash.hpp"
#include "teskar/base/lazy_tls.hpp"
#include "teskar/interaction/model/canvas_widget_reconcile_scratch.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/text_input_geometry.hpp"

namespace teskar {

namespace {

// The tree being built, kept apart from the view until it is complete so a
// refused tree leaves the view as it was.
struct InstallScratch {
  WidgetLayoutNode nodes[kWidgetNodeCapacity];
  std::uint64_t supplied_length[kWidgetNodeCapacity];
  std::uint64_t supplied_hash[kWidgetNodeCapacity];
  char store[kViewTextStoreBytes];
  std::size_t store_length = 0;
  WidgetMenuItem menu_items[kWidgetMenuItemCapacity];
  std::uint64_t menu_item_count = 0;
  CanvasTreeArenas arenas;
  RetainedTextRecord retained[kWidgetNodeCapacity];
  CanvasWidgetReconcileIndexScratch index;
};

bool finite(float v) { return std::isfinite(v); }

Status validateNode(std::span<const WidgetLayoutNode> nodes, std::size_t i) {
  const WidgetLayoutNode& layout = nodes[i];
  if (!isValidWidgetKind(layout.node.kind)) return fail(Error::InvalidViewOptions);
  if (layout.depth >= kWidgetDepthLimit) return fail(Error::WidgetDepthExceeded);
  if (layout.parent_index.set) {
    const std::uint64_t parent = layout.parent_index.value;
    if (parent >= i || nodes[parent].depth + 1 != layout.depth) return fail(Error::InvalidViewOptions);
  }
  const Rect& f = layout.frame;
  if (!finite(f.x) || !finite(f.y) || !finite(f.width) || !finite(f.height)) return fail(Error::InvalidViewOptions);
  if (f.width < 0 || f.height < 0) return fail(Error::InvalidViewOptions);
  if (layout.node.context_menu.size() > kWidgetMenuItemCapacity) return fail(Error::WidgetNodeLimitReached);
  return {};
}

Result<std::string_view> pack(InstallScratch& scratch, std::string_view text) {
  if (text.empty()) return std::string_view{};
  if (text.size() > kViewTextStoreBytes - scratch.store_length) return fail(Error::WidgetTextTooLarge);
  char* at = scratch.store + scratch.store_length;
  std::memcpy(at, text.data(), text.size());
  scratch.store_length += text.size();
  return std::string_view(at, text.size());
}

// Copies `items` into the next free places of an arena holding `used` of
// `capacity`, packing each copy's own slices with `pack_item`.
template <class T, class PackItem>
Result<std::span<const T>> packList(InstallScratch& scratch, T* arena, std::uint64_t& used, std::size_t capacity,
                                    std::span<const T> items, PackItem pack_item) {
  if (items.empty()) return std::span<const T>{};
  if (items.size() > capacity - used) return fail(Error::WidgetNodeLimitReached);
  T* first = arena + used;
  used += items.size();
  for (std::size_t k = 0; k < items.size(); ++k) {
    first[k] = items[k];
    TRY(pack_item(scratch, first[k]));
  }
  return std::span<const T>(first, items.size());
}

Status packMenuItem(InstallScratch& scratch, WidgetMenuItem& item) {
  item.label = TRY(pack(scratch, item.label));
  return {};
}

Status packLabel(InstallScratch& scratch, std::string_view& label) {
  label = TRY(pack(scratch, label));
  return {};
}

Status packValue(InstallScratch&, float&) { return {}; }

Status packSeries(InstallScratch& scratch, ChartSeries& series) {
  CanvasTreeArenas& arenas = scratch.arenas;
  series.label = TRY(pack(scratch, series.label));
  series.values = TRY(packList(scratch, arenas.chart_values, arenas.chart_value_count, kViewChartValueCapacity,
                               series.values, packValue));
  series.second_values = TRY(packList(scratch, arenas.chart_values, arenas.chart_value_count,
                                      kViewChartValueCapacity, series.second_values, packValue));
  return {};
}

Status packSpan(InstallScratch& scratch, TextSpan& span) {
  span.text = TRY(pack(scratch, span.text));
  span.link = TRY(pack(scratch, span.link));
  return {};
}

// The slices of one node, in store order: text, accessibility label, command,
// then placeholder, icon, the labels of its menu items, of its chart series
// and categories, and its rich-text spans' texts and links.
Status packNode(InstallScratch& scratch, WidgetNode& node) {
  node.text = TRY(pack(scratch, node.text));
  node.accessibility_label = TRY(pack(scratch, node.accessibility_label));
  node.command = TRY(pack(scratch, node.command));
  node.placeholder = TRY(pack(scratch, node.placeholder));
  node.icon = TRY(pack(scratch, node.icon));
  node.context_menu = TRY(packList(scratch, scratch.menu_items, scratch.menu_item_count, kWidgetMenuItemCapacity,
                                   node.context_menu, packMenuItem));
  CanvasTreeArenas& arenas = scratch.arenas;
  node.chart_series = TRY(packList(scratch, arenas.chart_series, arenas.chart_series_count, kViewChartSeriesCapacity,
                                   node.chart_series, packSeries));
  node.chart_category_labels = TRY(packList(scratch, arenas.chart_category_labels, arenas.chart_category_label_count,
                                            kViewChartCategoryLabelCapacity, node.chart_category_labels, packLabel));
  node.spans = TRY(packList(scratch, arenas.text_spans, arenas.text_span_count, kViewTextSpanCapacity, node.spans,
                            packSpan));
  // The tree is flat: nested children are not the view's.
  node.children = {};
  return {};
}

// The text state of the view's current text widgets, read before the store
// is replaced; the records view the old store, which stays intact until the
// new tree is complete.
std::size_t collectRetained(const ViewCanvasState& canvas, InstallScratch& scratch) {
  std::size_t count = 0;
  const std::size_t nodes = std::min<std::size_t>(canvas.layout_node_count, kWidgetNodeCapacity);
  for (std::size_t i = 0; i < nodes; ++i) {
    const WidgetNode& node = canvas.layout_nodes[i].node;
    if (node.widget_id == 0 || !(node.kind == WidgetKind::text || isEditableTextKind(node.kind))) continue;
    scratch.retained[count++] = RetainedTextRecord{.widget_id = node.widget_id,
                                                   .kind = node.kind,
                                                   .text = node.text,
                                                   .supplied_length = canvas.supplied_text_length[i],
                                                   .supplied_hash = canvas.supplied_text_hash[i],
                                                   .selection = node.selection_range,
                                                   .composition = node.composition_range,
                                                   .value = node.value};
  }
  return count;
}

// Copies the used part of each arena; the counts lead the arenas.
void copyArenas(const CanvasTreeArenas& from, CanvasTreeArenas& to) {
  to.text_span_count = from.text_span_count;
  to.chart_series_count = from.chart_series_count;
  to.chart_value_count = from.chart_value_count;
  to.chart_category_label_count = from.chart_category_label_count;
  std::copy_n(from.text_spans, from.text_span_count, to.text_spans);
  std::copy_n(from.chart_series, from.chart_series_count, to.chart_series);
  std::copy_n(from.chart_values, from.chart_value_count, to.chart_values);
  std::copy_n(from.chart_category_labels, from.chart_category_label_count, to.chart_category_labels);
}

void moveIntoView(const InstallScratch& scratch, std::size_t count, ViewCanvasState& canvas) {
  std::copy_n(scratch.nodes, count, canvas.layout_nodes);
  std::copy_n(scratch.supplied_length, count, canvas.supplied_text_length);
  std::copy_n(scratch.supplied_hash, count, canvas.supplied_text_hash);
  std::copy_n(scratch.store, scratch.store_length, canvas.text_store);
  std::copy_n(scratch.menu_items, scratch.menu_item_count, canvas.context_menu_items);
  copyArenas(scratch.arenas, canvas.tree_arenas);
  canvas.layout_node_count = static_cast<std::uint32_t>(count);
  canvas.text_store_length = scratch.store_length;
  canvas.context_menu_item_count = scratch.menu_item_count;
  // The old semantics view the old store; they are collected again next.
  canvas.semantics_count = 0;
  // Everything is in place: now the slices follow, store by store.
  moveViewCanvasSlices(canvas, scratch.store, sizeof(scratch.store), canvas.text_store);
  moveViewCanvasSlices(canvas, scratch.menu_items, sizeof(scratch.menu_items), canvas.context_menu_items);
  moveViewCanvasSlices(canvas, &scratch.arenas, sizeof(scratch.arenas), &canvas.tree_arenas);
}

}  // namespace

Status installCanvasWidgetTree(Runtime& runtime, std::uint32_t view_index, std::span<const WidgetLayoutNode> nodes) {
  if (view_index >= runtime.view_count) return fail(Error::ViewNotFound);
  RuntimeView& view = runtime.views[view_index];
  if (view.kind != ViewKind::gpu_surface) return fail(Error::InvalidViewOptions);
  if (nodes.size() > kWidgetNodeCapacity) return fail(Error::WidgetNodeLimitReached);
  for (std::size_t i = 0; i < nodes.size(); ++i) TRY(validateNode(nodes, i));

  InstallScratch& scratch = LazyTls<InstallScratch>::get();
  scratch.store_length = 0;
  scratch.menu_item_count = 0;
  scratch.arenas.text_span_count = 0;
  scratch.arenas.chart_series_count = 0;
  scratch.arenas.chart_value_count = 0;
  scratch.arenas.chart_category_label_count = 0;
  const std::size_t retained_count = collectRetained(view.canvas, scratch);
  const std::span<const RetainedTextRecord> retained(scratch.retained, retained_count);
  buildCanvasWidgetReconcileIndex(retained, scratch.index);
  const WidgetLayoutTree incoming(nodes.data(), nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    scratch.supplied_length[i] = nodes[i].node.text.size();
    scratch.supplied_hash[i] = wyhash(nodes[i].node.text, 0);
    WidgetLayoutNode layout =
        canvasWidgetLayoutNodeWithTextReconcileState(nodes[i], incoming, i, retained, &scratch.index);
    // Drawing and geometry read the laid-out frame from the node itself.
    layout.node.frame = layout.frame;
    clampTextInputScrollOffset(layout, view.canvas.theme);
    TRY(packNode(scratch, layout.node));
    scratch.nodes[i] = layout;
  }

  moveIntoView(scratch, nodes.size(), view.canvas);
  TRY(refreshCanvasWidgetSemantics(view));
  view.canvas.widget_display = true;
  return invalidateForCanvasWidgetDirty(runtime, view_index, Rect{0, 0, std::fabs(view.frame.width),
                                                                  std::fabs(view.frame.height)});
}

}  // namespace teskar
