/*
 * Decides whether a scroll view scrolls and whether it is elastic, and repaints a view after a
 * scroll: the render state is reconciled first, then a changed cursor is pushed, then the dirty
 * rectangle is invalidated.
 */
#include "teskar/interaction/scroll_views.hpp"

#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar {

bool canvasScrollViewScrolls(const WidgetNode& node) {
  return node.kind == WidgetKind::scroll_view && !(node.virtualised != 0 && node.virtual_item_count == 0);
}

bool canvasScrollViewElastic(const WidgetNode& node, bool theme_elastic) {
  // Only the low two bits count, so a stored 5 reads as 1 and turns elasticity off.
  switch (node.elastic_override & 3u) {
    case 1:
      return false;
    case 2:
      return true;
    default:
      return theme_elastic;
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
