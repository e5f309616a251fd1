#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/event_handlers.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/runtime/shell_views.hpp"
#include "teskar/runtime/view_registry.hpp"

namespace teskar {
namespace {

RuntimeWindow* findWindow(Runtime& runtime, std::uint64_t window_id) {
  const auto index = findWindowIndex(runtime, window_id);
  return index ? &runtime.windows[*index] : nullptr;
}

RuntimeView* findOpenView(Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  const auto index = findViewIndex(runtime, window_id, label);
  return index ? &runtime.views[*index] : nullptr;
}

void focusOnly(Runtime& runtime, std::uint64_t window_id) {
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
    runtime.windows[i].focused = runtime.windows[i].id == window_id;
  }
}

// Stores the resize in the view; answers whether the frame or the surface
// size changed.
bool applyGpuSurfaceResize(RuntimeView& view, const GpuSurfaceResized& resized) {
  const Rect frame{resized.x, resized.y, resized.width, resized.height};
  const bool frame_changed = !(view.frame == frame);
  const bool size_changed =
      view.gpu_width != resized.width || view.gpu_height != resized.height || view.gpu_scale != resized.scale;
  view.frame = frame;
  view.gpu_width = resized.width;
  view.gpu_height = resized.height;
  view.gpu_scale = resized.scale;
  if (size_changed) view.canvas.frame_size_valid = false;
  if (view.gpu_status == GpuSurfaceStatus::unavailable) view.gpu_status = GpuSurfaceStatus::ready;
  return frame_changed || size_changed;
}

// Lays the window's declared shell out again; a failure is only logged.
void relayoutShell(Runtime& runtime, std::uint64_t window_id) {
  const Status status = relayoutShellViews(runtime, window_id);
  if (status) return;
  logAt(runtime, TraceLevel::info, "shell.relayout_failed", errorName(status.error()),
        {TraceField::ofU64("window_id", window_id)});
}

}  // namespace

void handleWindowFocused(Runtime& runtime, const WindowFocused& focused) {
  if (findWindow(runtime, focused.window_id) != nullptr) focusOnly(runtime, focused.window_id);
  runtime.frame_needed = true;
}

// The surface is recorded and the window takes its new size; shell relayout
// and the page's "resize" event join with the window table.
Status handleSurfaceResized(Runtime& runtime, const AppHandle&, const PlatformSurface& surface) {
  runtime.last_main_surface = surface;
  if (RuntimeWindow* window = findWindow(runtime, surface.surface_id)) {
    window->width = surface.width;
    window->height = surface.height;
    window->scale = surface.scale;
  }
  relayoutShell(runtime, surface.surface_id);
  runtime.frame_needed = true;
  addDirtyRect(runtime, {0, 0, surface.width, surface.height});
  logAt(runtime, TraceLevel::info, "surface.resize", "surface updated",
        {TraceField::ofF64("width", surface.width), TraceField::ofF64("height", surface.height),
         TraceField::ofF64("scale", surface.scale)});
  return {};
}

// The window record takes the reported frame and flags; the window-state
// file and window_closed join with the window table.
Status handleWindowFrameChanged(Runtime& runtime, const AppHandle&, const WindowStateRecord& state) {
  if (RuntimeWindow* window = findWindow(runtime, state.id)) {
    window->x = state.x;
    window->y = state.y;
    window->width = state.width;
    window->height = state.height;
    window->scale = state.scale;
    window->open = state.open;
    window->focused = state.focused;
    if (!window->main_web_view_frame_explicit) window->main_web_view_frame = {0, 0, state.width, state.height};
    if (state.focused) focusOnly(runtime, state.id);
  }
  // A closed window keeps its record but nothing of what it showed.
  if (!state.open) removeWindowRuntimeViews(runtime, state.id);
  relayoutShell(runtime, state.id);
  logAt(runtime, TraceLevel::info, "window.frame", "window frame updated",
        {TraceField::ofText("label", state.label), TraceField::ofF64("x", state.x), TraceField::ofF64("y", state.y),
         TraceField::ofF64("width", state.width), TraceField::ofF64("height", state.height)});
  return {};
}

Status handleGpuSurfaceResized(Runtime& runtime, const AppHandle& app, const GpuSurfaceResized& resized) {
  if (RuntimeView* view = findOpenView(runtime, resized.window_id, resized.view_label)) {
    if (applyGpuSurfaceResize(*view, resized)) {
      runtime.frame_needed = true;
      addDirtyRect(runtime, {resized.x, resized.y, resized.width, resized.height});
    }
  }
  // A failing application handler is recorded by the delivery itself.
  TRY(dispatchEvent(runtime, app, Event::gpuSurfaceResized(resized)));
  logAt(runtime, TraceLevel::info, "gpu_surface.resize", "gpu surface resized",
        {TraceField::ofText("label", resized.view_label), TraceField::ofF64("width", resized.width),
         TraceField::ofF64("height", resized.height), TraceField::ofF64("scale", resized.scale)});
  return {};
}

}  // namespace teskar
