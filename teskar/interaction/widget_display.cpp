#include "teskar/interaction/widget_display.hpp"

#include <algorithm>

#include "teskar/runtime/runtime.hpp"

namespace teskar {

namespace {

OptionalWidgetId optionalId(std::uint64_t id) { return {id, id != 0}; }

Rect clipToSize(Rect rect, float width, float height) {
  const float left = std::max(rect.x, 0.0f);
  const float top = std::max(rect.y, 0.0f);
  const float right = std::min(rect.x + rect.width, width);
  const float bottom = std::min(rect.y + rect.height, height);
  return {left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

}  // namespace

CanvasWidgetRenderState canvasWidgetRenderState(const RuntimeView& view) {
  const ViewCanvasState& canvas = view.canvas;
  CanvasWidgetRenderState state;
  if (view.focused) state.focused = optionalId(canvas.focused_widget_id);
  if (state.focused.present && canvas.focus_visible_widget_id == canvas.focused_widget_id)
    state.focus_visible = state.focused;
  state.hovered = optionalId(canvas.hovered_widget_id);
  state.pressed = optionalId(canvas.pressed_widget_id);
  state.pointer_x = canvas.pointer_x;
  state.pointer_y = canvas.pointer_y;
  state.pointer_position_present = canvas.pointer_present;
  for (std::uint64_t id : canvas.expanded_disclosure_ids) (void)state.expanded_disclosure_ids.push(id, Error::NoSpaceLeft);
  return state;
}

// Until the widget tree joins the view there is nothing whose look depends on
// the render state.
Status invalidateForCanvasWidgetRenderStateChange(Runtime&, std::uint32_t, const CanvasWidgetRenderState&,
                                                  const CanvasWidgetRenderState&) {
  return {};
}

Status refreshCanvasWidgetDisplayList(Runtime&, std::uint32_t) { return {}; }

Status invalidateForCanvasWidgetDirty(Runtime& runtime, std::uint32_t view_index, Rect rect) {
  if (view_index >= runtime.view_count) return {};
  const RuntimeView& view = runtime.views[view_index];
  runtime.frame_needed = true;
  addDirtyRect(runtime, clipToSize(rect, view.frame.width, view.frame.height));
  if (runtime.refresh_batch_depth > 0) {
    runtime.refresh_pending[view_index] = true;
    return {};
  }
  return refreshCanvasWidgetDisplayList(runtime, view_index);
}

std::optional<Rect> canvasWidgetDirtyBounds(const RuntimeView&, std::size_t, Rect) { return std::nullopt; }

Status flushDeferredCanvasWidgetAccessibility(Runtime&) { return {}; }

float canvasWidgetScrollContentExtent(const RuntimeView&, std::size_t, Rect) { return 0; }

void reconcileCanvasWidgetRenderStateAfterScroll(RuntimeView&, bool) {}

Status dispatchPendingCanvasWidgetScrollEvents(Runtime& runtime, void*, std::uint32_t view_index) {
  if (view_index < runtime.view_count) runtime.views[view_index].canvas.pending_scroll_ids.clear();
  return {};
}

std::optional<std::string_view> editableSelectionText(Runtime&, std::uint32_t, std::uint64_t) { return std::nullopt; }

std::optional<std::string_view> canvasWidgetSelectionSliceById(const RuntimeView&, std::uint64_t, std::uint8_t) {
  return std::nullopt;
}

Status updateCanvasWidgetTextFromKeyboard(Runtime&, CanvasWidgetKeyboardInput&) { return {}; }

Status applyEditKeyboardEvent(Runtime&, void*, CanvasWidgetKeyboardInput&) { return {}; }

std::string_view clampCanvasWidgetPasteText(std::string_view text, std::size_t current_length) {
  const std::size_t room = current_length >= kEditableTextLimitBytes ? 0 : kEditableTextLimitBytes - current_length;
  if (text.size() <= room) return text;
  std::size_t end = room;
  // Step back over continuation bytes to the first byte of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

WidgetLayoutNode canvasWidgetLayoutNodeWithTextReconcileState(Runtime&, const RuntimeView&,
                                                              const WidgetLayoutNode& node, std::size_t) {
  return node;
}

}  // namespace teskar
