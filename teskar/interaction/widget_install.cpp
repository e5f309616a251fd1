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
  std::size_t menu_item_count = 0;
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

// The slices of one node, in store order: text, accessibility label, command,
// then placeholder, icon and the labels of its menu items.
Status packNode(InstallScratch& scratch, WidgetNode& node) {
  node.text = TRY(pack(scratch, node.text));
  node.accessibility_label = TRY(pack(scratch, node.accessibility_label));
  node.command = TRY(pack(scratch, node.command));
  node.placeholder = TRY(pack(scratch, node.placeholder));
  node.icon = TRY(pack(scratch, node.icon));
  const std::span<const WidgetMenuItem> items = node.context_menu;
  if (items.size() > kWidgetMenuItemCapacity - scratch.menu_item_count) return fail(Error::WidgetNodeLimitReached);
  WidgetMenuItem* first = scratch.menu_items + scratch.menu_item_count;
  for (std::size_t k = 0; k < items.size(); ++k) {
    first[k] = items[k];
    first[k].label = TRY(pack(scratch, items[k].label));
  }
  scratch.menu_item_count += items.size();
  node.context_menu = std::span<const WidgetMenuItem>(first, items.size());
  // The view keeps no copies of nested children, spans or chart data.
  node.children = {};
  node.spans = {};
  node.chart_series = {};
  node.chart_category_labels = {};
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

// A text input's stored scroll offset, clamped as a moved view's are.
void clampTextInputOffset(WidgetNode& node, const WidgetRenderTheme& theme) {
  if (!isEditableTextKind(node.kind)) return;
  if (node.kind == WidgetKind::text_area) {
    node.value = std::clamp(node.value, 0.0f, std::max(textInputMaxScrollOffsetForWidget(node, theme), 0.0f));
  } else if (node.selection_range.set) {
    node.value = textInputCaretVisibleScrollOffsetForWidget(node, theme, node.value);
  } else {
    node.value = clampedTextInputHorizontalScrollOffsetForWidget(node, theme, node.value);
  }
}

std::string_view moved(std::string_view text, const char* from, char* to) {
  if (text.empty()) return {};
  return std::string_view(to + (text.data() - from), text.size());
}

void moveIntoView(const InstallScratch& scratch, std::size_t count, ViewCanvasState& canvas) {
  std::memcpy(canvas.text_store, scratch.store, scratch.store_length);
  canvas.text_store_length = scratch.store_length;
  for (std::size_t k = 0; k < scratch.menu_item_count; ++k) {
    canvas.context_menu_items[k] = scratch.menu_items[k];
    canvas.context_menu_items[k].label = moved(scratch.menu_items[k].label, scratch.store, canvas.text_store);
  }
  canvas.context_menu_item_count = scratch.menu_item_count;
  for (std::size_t i = 0; i < count; ++i) {
    WidgetLayoutNode layout = scratch.nodes[i];
    WidgetNode& node = layout.node;
    node.text = moved(node.text, scratch.store, canvas.text_store);
    node.accessibility_label = moved(node.accessibility_label, scratch.store, canvas.text_store);
    node.command = moved(node.command, scratch.store, canvas.text_store);
    node.placeholder = moved(node.placeholder, scratch.store, canvas.text_store);
    node.icon = moved(node.icon, scratch.store, canvas.text_store);
    const WidgetMenuItem* items = node.context_menu.data();
    node.context_menu = node.context_menu.empty()
                            ? std::span<const WidgetMenuItem>{}
                            : std::span<const WidgetMenuItem>(canvas.context_menu_items + (items - scratch.menu_items),
                                                              node.context_menu.size());
    canvas.layout_nodes[i] = layout;
    canvas.supplied_text_length[i] = scratch.supplied_length[i];
    canvas.supplied_text_hash[i] = scratch.supplied_hash[i];
  }
  canvas.layout_node_count = static_cast<std::uint32_t>(count);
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
    clampTextInputOffset(layout.node, view.canvas.theme);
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
