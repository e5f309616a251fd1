#include "teskar/base/byte_writer.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/event_handlers.hpp"
#include "teskar/runtime/file_set_aside.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/runtime/page_events.hpp"
#include "teskar/runtime/shell_views.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/window_table.hpp"
#include "teskar/runtime/window_state.hpp"

namespace teskar {
namespace {

inline constexpr std::size_t kResizeDetailBytes = 512;

RuntimeWindow* findWindow(Runtime& runtime, std::uint64_t window_id) {
  const auto index = findWindowIndex(runtime, window_id);
  return index ? &runtime.windows[*index] : nullptr;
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
  if (size_changed) view.canvas.retained_frame = false;
  if (view.gpu_status == GpuSurfaceStatus::unavailable) view.gpu_status = GpuSurfaceStatus::ready;
  return frame_changed || size_changed;
}

// {"width":W,"height":H,"scale":S,"safeAreaInsets":{...},"keyboardInsets":{...}}
Status writeInsets(ByteWriter& writer, float top, float right, float bottom, float left) {
  TRY(writer.write("{\"top\":"));
  TRY(writeF32(writer, top));
  TRY(writer.write(",\"right\":"));
  TRY(writeF32(writer, right));
  TRY(writer.write(",\"bottom\":"));
  TRY(writeF32(writer, bottom));
  TRY(writer.write(",\"left\":"));
  TRY(writeF32(writer, left));
  return writer.writeByte('}');
}

Status writeResizeDetail(ByteWriter& writer, const PlatformSurface& s) {
  TRY(writer.write("{\"width\":"));
  TRY(writeF32(writer, s.width));
  TRY(writer.write(",\"height\":"));
  TRY(writeF32(writer, s.height));
  TRY(writer.write(",\"scale\":"));
  TRY(writeF32(writer, s.scale));
  TRY(writer.write(",\"safeAreaInsets\":"));
  TRY(writeInsets(writer, s.safe_area_top, s.safe_area_right, s.safe_area_bottom, s.safe_area_left));
  TRY(writer.write(",\"keyboardInsets\":"));
  TRY(writeInsets(writer, s.keyboard_top, s.keyboard_right, s.keyboard_bottom, s.keyboard_left));
  return writer.writeByte('}');
}

// The window takes the reported frame's origin, scale and flags; its label
// and title stay. The frame's size holds the title bar: the window keeps the
// content size its surface reported, and takes the frame's size only when
// the report made its record (no content size is known for it yet).
void applyFrame(Runtime& runtime, RuntimeWindow& window, const WindowStateRecord& state, bool takes_size) {
  window.x = state.x;
  window.y = state.y;
  if (takes_size) window.setContentSize(state.width, state.height);
  window.scale = state.scale;
  window.open = state.open;
  // A window reported closed keeps no focus, whatever else the report says
  // (a window closing while it is the key window is reported focused).
  window.focused = state.open && state.focused;
  if (window.focused) focusOnly(runtime, state.id);
}

// The window table's label and title of a window, copied out of the table.
struct TableWindowNames {
  bool present = false;
  FixedString<kWindowLabelBytes> label;
  FixedString<kWindowTitleBytes> title;
};

TableWindowNames tableWindowNames(Runtime& runtime, std::uint64_t window_id) {
  TableWindowNames names;
  if (const RuntimeWindow* window = findWindow(runtime, window_id)) {
    names.present = true;
    names.label = window->label;
    names.title = window->title;
  }
  return names;
}

// Lays the window's declared shell out again; a failure is only logged.
void relayoutShell(Runtime& runtime, std::uint64_t window_id) {
  const Status status = relayoutShellViews(runtime, window_id);
  if (status) return;
  logAt(runtime, TraceLevel::info, "shell.relayout_failed", errorName(status.error()),
        {TraceField::ofU64("window_id", window_id)});
}

// A window the table does not hold gets a record that follows the
// application's content source; a refusal is only logged.
void reserveReportedWindow(Runtime& runtime, const WindowStateRecord& state) {
  const auto reserved = reserveWindow(runtime, state.id, state.label, state.title, nullptr, true);
  if (reserved) return;
  logAt(runtime, TraceLevel::info, "window.state.update_failed", errorName(reserved.error()),
        {TraceField::ofText("label", state.label)});
}

}  // namespace

// A window-state file that cannot be read (a folder, a pipe or a device in
// its place), or is not the user's lone file, is said once per run; each
// save then starts from no records. A state folder that is refused is said
// once per run too.
void sayWindowStateReport(Runtime& runtime, const WindowStateSaveReport& report) {
  WindowStateSettings& settings = runtime.window_state;
  if (report.folder_refused != FolderRefusal::none && !settings.folder_refusal_said) {
    settings.folder_refusal_said = true;
    logAt(runtime, TraceLevel::warn, "file.folder_refused", folderRefusalText(report.folder_refused),
          {TraceField::ofText("path", settings.directory.view())});
  }
  if (!report.unreadable || settings.unreadable_reported) return;
  settings.unreadable_reported = true;
  const TraceField fields[] = {TraceField::ofText("path", settings.path.view()),
                               TraceField::ofText("why", loneFileCheckText(report.passed_over))};
  const bool passed_over = report.passed_over != LoneFileCheck::lone;
  logAt(runtime, TraceLevel::warn, "window.state.read_failed", errorName(*report.unreadable),
        std::span<const TraceField>(fields, passed_over ? 2 : 1));
}

namespace {

// Saves the window's state; a failure is logged once for as long as the
// window's saves fail the same way (a window dragged over a folder that
// cannot be made logs one line, not one a frame), again after a save goes
// through.
void saveReportedWindowState(Runtime& runtime, const WindowStateRecord& saved) {
  WindowStateSaveReport report;
  const Status status = saveWindowState(runtime.window_state, saved, &report);
  WindowStateSettings& settings = runtime.window_state;
  if (status) {
    settings.said_failures.ends();
  } else if (settings.said_failures.starts(saved.label, status.error())) {
    logAt(runtime, TraceLevel::info, "window.state.save_failed", errorName(status.error()),
          {TraceField::ofText("label", saved.label)});
  }
  sayWindowStateReport(runtime, report);
  // Each said once per run, by whichever of the log and the saves meets it
  // first.
  if (settings.file_system != nullptr && settings.file_system->devicesWithoutModes().takeNotice()) {
    logAt(runtime, TraceLevel::warn, kModesNotKeptName, kModesNotKeptMessage,
          {TraceField::ofText("path", settings.path.view())});
  }
  if (settings.file_system != nullptr && settings.file_system->setAsideNamesTaken().take()) {
    logAt(runtime, TraceLevel::warn, kSetAsideNamesTakenName, kSetAsideNamesTakenMessage,
          {TraceField::ofText("path", settings.path.view())});
  }
}

}  // namespace

// Only an open window takes the focus: a report about a closed one (late,
// or of a window closing) changes no window's focus.
void handleWindowFocused(Runtime& runtime, const WindowFocused& focused) {
  if (const RuntimeWindow* window = findWindow(runtime, focused.window_id); window != nullptr && window->open) {
    focusOnly(runtime, focused.window_id);
  }
  runtime.frame_needed = true;
}

Status handleSurfaceResized(Runtime& runtime, const AppHandle&, const PlatformSurface& surface) {
  runtime.last_main_surface = surface;
  if (RuntimeWindow* window = findWindow(runtime, surface.surface_id)) {
    window->setContentSize(surface.width, surface.height);
    window->scale = surface.scale;
  }
  relayoutShell(runtime, surface.surface_id);
  char buffer[kResizeDetailBytes];
  ByteWriter writer(buffer, sizeof buffer);
  TRY(writeResizeDetail(writer, surface));
  if (auto emitted = emitPageEvent(runtime, surface.surface_id, "resize", writer.view()); !emitted) {
    logAt(runtime, TraceLevel::info, "window.resize.emit_failed", errorName(emitted.error()));
  }
  runtime.frame_needed = true;
  addDirtyRect(runtime, {0, 0, surface.width, surface.height});
  logAt(runtime, TraceLevel::info, "surface.resize", "surface updated",
        {TraceField::ofF64("width", surface.width), TraceField::ofF64("height", surface.height),
         TraceField::ofF64("scale", surface.scale)});
  return {};
}

Status handleWindowFrameChanged(Runtime& runtime, const AppHandle& app, const WindowStateRecord& state) {
  const RuntimeWindow* before = findWindow(runtime, state.id);
  const bool closing = before != nullptr && before->open && !state.open;
  if (before == nullptr) reserveReportedWindow(runtime, state);
  if (RuntimeWindow* window = findWindow(runtime, state.id)) {
    applyFrame(runtime, *window, state, before == nullptr);
    // A closed window keeps its record but nothing of what it showed.
    if (!state.open) removeWindowRuntimeViews(runtime, state.id);
  }
  relayoutShell(runtime, state.id);
  // The file keeps the window table's label and title (the event's for a
  // window the table does not hold), copied before anything below can change
  // the table.
  const TableWindowNames names = tableWindowNames(runtime, state.id);
  WindowStateRecord saved = state;
  saved.focused = state.open && state.focused;
  if (names.present) {
    saved.label = names.label.view();
    saved.title = names.title.view();
  }
  saveReportedWindowState(runtime, saved);
  logAt(runtime, TraceLevel::info, "window.frame", "window frame updated",
        {TraceField::ofText("label", state.label), TraceField::ofF64("x", state.x), TraceField::ofF64("y", state.y),
         TraceField::ofF64("width", state.width), TraceField::ofF64("height", state.height)});
  if (!closing) return {};
  return dispatchEvent(runtime, app, Event::windowClosed({state.id, names.label.view()}));
}

Status handleGpuSurfaceResized(Runtime& runtime, const AppHandle& app, const GpuSurfaceResized& resized) {
  if (const auto index = findViewIndex(runtime, resized.window_id, resized.view_label)) {
    if (applyGpuSurfaceResize(runtime.views[*index], resized)) {
      runtime.frame_needed = true;
      addDirtyRect(runtime, {resized.x, resized.y, resized.width, resized.height});
      // What the view's list draws may have been cut to the old surface.
      if (runtime.hooks.gpu_surface_resized != nullptr) {
        TRY(recordHandlerFailure(runtime, "gpu_surface_resized", runtime.hooks.gpu_surface_resized(runtime, *index)));
      }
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
