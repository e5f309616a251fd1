// A host scroller of a canvas scroll view moved: the view takes the new
// offset as if the user had scrolled the canvas itself.
#include <cmath>

#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/interaction/scroll_views.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_scroll.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/widget_semantics.hpp"

namespace teskar {

namespace {

// The host's offset becomes the published offset of the driver, so the
// next frame tick does not push the old one back.
void keepDriverOffset(ViewCanvasState& canvas, std::uint64_t widget_id, float offset) {
  for (PublishedScrollDriver& pair : canvas.published_scroll_drivers) {
    if (pair.widget_id != widget_id) continue;
    pair.offset = offset;
    return;
  }
  (void)canvas.published_scroll_drivers.push({widget_id, offset}, Error::NoSpaceLeft);
}

// Moves the scroll view at `index` to `offset`; answers whether it moved.
bool applyDriverOffset(RuntimeView& view, std::size_t index, float offset) {
  ViewCanvasState& canvas = view.canvas;
  WidgetLayoutNode& node = canvas.layout_nodes[index];
  const Rect viewport = canvasWidgetScrollViewport(node);
  if (!(viewport.width > 0 && viewport.height > 0)) return false;
  ScrollState& state = canvas.scroll_states[index];
  state.offset = offset;
  state.viewport_extent = viewport.height;
  state.content_extent = canvasWidgetScrollContentExtent(view, index, viewport);
  if (offset == node.node.value) return false;
  const float delta = offset - node.node.value;
  node.node.value = offset;
  translateCanvasWidgetScrollDescendants(view, index, -delta);
  return true;
}

}  // namespace

Status handleGpuSurfaceScrollDriver(Runtime& runtime, const AppHandle& app, const GpuSurfaceScrollDriverMoved& moved) {
  // A NaN or infinite offset would spread into every moved descendant.
  if (!std::isfinite(moved.offset_y)) return {};
  const std::optional<std::uint32_t> found = findViewIndex(runtime, moved.window_id, moved.view_label);
  if (!found || !isGpuSurface(runtime, *found)) return {};
  const std::uint32_t view_index = *found;
  RuntimeView& view = runtime.views[view_index];
  ViewCanvasState& canvas = view.canvas;
  if (moved.timestamp_ns != 0) {
    canvas.last_input_ns = moved.timestamp_ns;
    canvas.pending_input_ns = moved.timestamp_ns;
  }
  keepDriverOffset(canvas, moved.widget_id, moved.offset_y);
  if (moved.widget_id == 0) return {};
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, moved.widget_id);
  if (!index || !canvasScrollViewScrolls(canvas.layout_nodes[*index].node)) return {};
  if (!applyDriverOffset(view, *index, moved.offset_y)) return {};

  noteCanvasWidgetScrollEvent(view, moved.widget_id);
  const std::size_t count = TRY(collectSemantics(canvasWidgetTree(view), canvas.semantics));
  canvas.semantics_count = static_cast<std::uint32_t>(count);
  ++canvas.widget_revision;
  const WidgetLayoutNode& node = canvas.layout_nodes[*index];
  const std::optional<Rect> bounds = canvasWidgetDirtyBounds(view, *index, node.frame);
  TRY(repaintAfterCanvasScroll(runtime, view_index, bounds.value_or(Rect{})));
  const std::optional<std::uint32_t> again = findViewIndex(runtime, moved.window_id, moved.view_label);
  if (!again) return {};
  return dispatchPendingCanvasWidgetScrollEvents(runtime, app, *again);
}

}  // namespace teskar
