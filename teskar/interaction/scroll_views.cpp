#include "teskar/interaction/scroll_views.hpp"

#include <algorithm>

#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar {

Rect canvasScrollViewViewport(const WidgetLayoutNode& node) {
  const Rect& f = node.frame;
  const float w = std::max(f.width, 0.0f);
  const float h = std::max(f.height, 0.0f);
  const float top = node.node.padding[0];
  const float right = node.node.padding[1];
  const float bottom = node.node.padding[2];
  const float left = node.node.padding[3];
  return Rect{f.x + std::min(left, w), f.y + std::min(top, h), std::max(w - left - right, 0.0f),
              std::max(h - top - bottom, 0.0f)};
}

bool canvasScrollViewScrolls(const WidgetNode& node) {
  return node.kind == WidgetKind::scroll_view && !(node.virtualised != 0 && node.virtual_item_count == 0);
}

bool canvasScrollViewElastic(const WidgetNode& node, bool theme_elastic) {
  switch (node.elastic_override & 3u) {
    case 1:
      return false;
    case 2:
      return true;
    default:
      return theme_elastic;
  }
}

void moveCanvasScrollViewDescendants(ViewCanvasState& canvas, std::size_t index, float delta_y) {
  const std::size_t count = std::min<std::size_t>(canvas.layout_node_count, kWidgetNodeCapacity);
  if (index >= count) return;
  const std::uint64_t depth = canvas.layout_nodes[index].depth;
  for (std::size_t i = index + 1; i < count && canvas.layout_nodes[i].depth > depth; ++i) {
    WidgetLayoutNode& moved = canvas.layout_nodes[i];
    moved.frame.y -= delta_y;
    moved.node.frame = moved.frame;
  }
}

Status repaintAfterCanvasScroll(Runtime& runtime, std::uint32_t view_index, Rect dirty) {
  if (view_index >= runtime.view_count) return fail(Error::ViewNotFound);
  RuntimeView& view = runtime.views[view_index];
  ViewCanvasState& canvas = view.canvas;
  const std::uint8_t cursor = canvas.cursor;
  reconcileCanvasWidgetRenderStateAfterScroll(view, Point{canvas.pointer_x, canvas.pointer_y}, canvas.pointer_present);
  if (canvas.cursor != cursor) TRY(syncCanvasWidgetCursorForView(runtime, view_index));
  return invalidateForCanvasWidgetDirty(runtime, view_index, dirty);
}

}  // namespace teskar
