// Conversion of host event records into platform events. Each record gives
// at most one event; strings are passed on as the same bytes, valid only for
// the handler call.
#include <array>
#include <optional>

#include "teskar/platform/macos/host_values.hpp"
#include "teskar/platform/macos/mac_platform.hpp"

namespace teskar {
namespace {

using HostKind = TeskarAppKitEventKind;

// A null pointer or a zero length both give an empty view, so callers only need to test empty().
// The view borrows the host's bytes and goes by the given length, not by a terminator.
std::string_view text(const char* bytes, std::uint64_t length) {
  if (bytes == nullptr || length == 0) return {};
  return {bytes, static_cast<std::size_t>(length)};
}

// The explicit cast is also what lets host doubles stand in the braced initializers below, where
// an implicit double to float conversion would not compile. Whole numbers stay exact up to 2^24:
// 16777217.0 becomes 16777216.0f.
float f32(double value) { return static_cast<float>(value); }

// An empty result means that the kind is not one of these, not that the record is dropped: convert
// then goes on to its own switch.
std::optional<PlatformEventKind> dataless(HostKind kind) {
  switch (kind) {
    case HostKind::app_start:
      return PlatformEventKind::app_start;
    case HostKind::frame_requested:
      return PlatformEventKind::frame_requested;
    case HostKind::app_shutdown:
      return PlatformEventKind::app_shutdown;
    case HostKind::app_activated:
      return PlatformEventKind::app_activated;
    case HostKind::app_deactivated:
      return PlatformEventKind::app_deactivated;
    case HostKind::wake:
      return PlatformEventKind::wake;
    default:
      return std::nullopt;
  }
}

PlatformSurface surfaceOf(const TeskarAppKitEvent& r) {
  return PlatformSurface{
      .surface_id = r.window_id, .reserved = 0, .width = f32(r.width), .height = f32(r.height), .scale = f32(r.scale)};
}

// Geometry and flags come from the record in every case. The label and title have two sources,
// chosen by whether the record carries a label, so the shared fields are filled before the branch.
WindowStateRecord windowFrame(const MacPlatform& p, const TeskarAppKitEvent& r) {
  WindowStateRecord frame;
  frame.id = r.window_id;
  frame.x = f32(r.x);
  frame.y = f32(r.y);
  frame.width = f32(r.width);
  frame.height = f32(r.height);
  frame.scale = f32(r.scale);
  frame.open = r.open != 0;
  frame.focused = r.focused != 0;
  // A label in the record wins and skips the lookup by id; the title is then the platform's
  // default one, since only the lookup supplies a window's own title.
  std::string_view label = text(r.window_label, r.window_label_len);
  if (!label.empty()) {
    frame.label = label;
    frame.title = macDefaultTitle(p);
    return frame;
  }
  MacWindowInfo window = windowById(p, r.window_id);
  frame.label = window.label;
  // An untitled window shows the application name from the options instead of an empty title.
  frame.title = window.title.empty() ? p.options.name.view() : window.title;
  return frame;
}

// Sizes, times and the sample color are taken from the record, while the two latency budgets are
// constants. In the status, only nonblank and occluded depend on the record.
GpuSurfaceFrame surfaceFrame(const TeskarAppKitEvent& r) {
  GpuSurfaceFrame frame;
  frame.window_id = r.window_id;
  frame.view_label = text(r.view_label, r.view_label_len);
  frame.frame_index = r.frame_index;
  frame.timestamp_ns = r.timestamp_ns;
  frame.frame_interval_ns = r.frame_interval_ns;
  frame.host_decode_ns = r.decode_ns;
  frame.host_draw_ns = r.draw_ns;
  frame.input_latency_budget_ns = kDefaultFrameIntervalNs;
  frame.first_frame_latency_budget_ns = kFirstFrameLatencyBudgetNs;
  frame.width = f32(r.width);
  frame.height = f32(r.height);
  frame.scale = f32(r.scale);
  frame.sample_color = r.sample_color;
  // A ready Metal surface presenting on its timer, with every budget met.
  frame.status = GpuSurfaceFrameStatus{
      .nonblank = r.nonblank != 0,
      .occluded = r.occluded != 0,
      .backend = 1,       // metal
      .pixel_format = 1,  // bgra8_unorm
      .present_mode = 1,  // timer
      .alpha_mode = 1,    // opaque
      .color_space = 1,   // srgb
      .vsync = 1,
      .status = static_cast<std::uint8_t>(GpuSurfaceStatus::ready),
      .input_latency_budget_ok = 1,
      .first_frame_latency_budget_ok = 1,
      .gpu_packet_representable = 1,
      .budget_ok = 1,
      .requires_render = 0,
      .full_repaint = 0,
      .has_dirty_bounds = 0,
  };
  return frame;
}

GpuSurfaceInput surfaceInput(const TeskarAppKitEvent& r) {
  // Without the flag the cursor is forced to 0, whatever the record holds. As 0 may also be a real
  // position, readers have to check has_composition_cursor first.
  bool has_cursor = r.has_composition_cursor != 0;
  return GpuSurfaceInput{
      .window_id = r.window_id,
      .view_label = text(r.view_label, r.view_label_len),
      .timestamp_ns = r.timestamp_ns,
      .text = text(r.input_text, r.input_text_len),
      .key = text(r.key_text, r.key_text_len),
      .composition_cursor = has_cursor ? r.composition_cursor : 0,
      .has_composition_cursor = has_cursor,
      .x = f32(r.x),
      .y = f32(r.y),
      .button = r.button,
      .delta_x = f32(r.delta_x),
      .delta_y = f32(r.delta_y),
      .kind = inputKindFromHost(static_cast<HostInputKind>(r.input_kind)),
      .modifiers = keyModifiersFromHost(HostEventModifiers{r.modifiers}),
  };
}

// An action number with no platform counterpart gives no event at all, so handlers see only
// actions that were mapped.
std::optional<PlatformEvent> accessibilityAction(const TeskarAppKitEvent& r) {
  std::optional<std::uint32_t> action = accessibilityActionFromHost(r.action);
  if (!action) return std::nullopt;
  // Both ends become 0 when the flag is off, which looks the same as an empty selection at the
  // start; has_selection tells the two apart.
  bool has_selection = r.has_selection != 0;
  return PlatformEvent::widgetAccessibilityAction(WidgetAccessibilityAction{
      .window_id = r.window_id,
      .view_label = text(r.view_label, r.view_label_len),
      .widget_id = r.target_id,
      .text = text(r.action_text, r.action_text_len),
      .selection_start = has_selection ? r.selection_start : 0,
      .selection_end = has_selection ? r.selection_end : 0,
      .has_selection = has_selection,
      .action = *action,
  });
}

AudioEvent audio(const TeskarAppKitEvent& r) {
  AudioEvent event{
      .position_ms = r.audio_position_ms,
      .duration_ms = r.audio_duration_ms,
      .kind = audioKindFromHost(r.audio_kind),
      .playing = r.audio_playing != 0,
      .buffering = r.audio_buffering != 0,
  };
  // The loop below uses sizeof, a byte count, as its index bound, so both arrays must keep
  // one-byte elements. The assert stops the build if their sizes drift apart.
  static_assert(sizeof(event.spectrum) == sizeof(r.spectrum));
  for (std::size_t i = 0; i < sizeof(event.spectrum); ++i) event.spectrum[i] = r.spectrum[i];
  return event;
}

// Every kind but files_dropped (which needs room for its path list).
std::optional<PlatformEvent> convert(MacPlatform* p, const TeskarAppKitEvent& r) {
  auto kind = static_cast<HostKind>(r.kind);
  // Kinds without a payload leave here, so the switch below lists only those that read further
  // fields.
  if (auto plain = dataless(kind)) return PlatformEvent::of(*plain);
  switch (kind) {
    case HostKind::surface_resized: {
      PlatformSurface surface = surfaceOf(r);
      // Stored before the event is returned, and so before it is emitted: a handler that reads the
      // platform's surface already finds the new size. Without a platform the event still goes
      // out.
      if (p != nullptr) p->surface = surface;
      return PlatformEvent::surfaceResized(surface);
    }
    case HostKind::window_frame_changed:
      // Unlike a surface resize, this needs the platform for the title and the window lookup, so
      // without one the record is dropped.
      if (p == nullptr) return std::nullopt;
      return PlatformEvent::windowFrameChanged(windowFrame(*p, r));
    case HostKind::shortcut:
      return PlatformEvent::shortcut(ShortcutEvent{
          .id = text(r.shortcut_id, r.shortcut_id_len),
          .key = text(r.shortcut_key, r.shortcut_key_len),
          .window_id = r.window_id,
          .modifiers = keyModifiersFromHost(HostEventModifiers{r.modifiers}),
      });
    case HostKind::native_command:
      return PlatformEvent::nativeCommand(NativeCommand{
          .command = text(r.command, r.command_len),
          .window_id = r.window_id,
          .view_label = text(r.view_label, r.view_label_len),
      });
    case HostKind::menu_command:
      return PlatformEvent::menuCommand(
          MenuCommand{.command = text(r.command, r.command_len), .window_id = r.window_id});
    case HostKind::gpu_surface_frame:
      return PlatformEvent::gpuSurfaceFrame(surfaceFrame(r));
    case HostKind::gpu_surface_resized:
      return PlatformEvent::gpuSurfaceResized(GpuSurfaceResized{
          .window_id = r.window_id,
          .view_label = text(r.view_label, r.view_label_len),
          .x = f32(r.x),
          .y = f32(r.y),
          .width = f32(r.width),
          .height = f32(r.height),
          .scale = f32(r.scale),
      });
    case HostKind::gpu_surface_input:
      return PlatformEvent::gpuSurfaceInput(surfaceInput(r));
    case HostKind::widget_accessibility_action:
      return accessibilityAction(r);
    case HostKind::appearance_changed:
      // Only exactly 1 counts as dark, so a value of 2 reads as not dark, whereas the other two
      // flags accept anything nonzero.
      return PlatformEvent::appearanceChanged(AppearanceChanged{
          .dark = r.dark == 1, .reduce_motion = r.reduce_motion != 0, .increase_contrast = r.increase_contrast != 0});
    case HostKind::timer:
      return PlatformEvent::timer(TimerEvent{.timer_id = r.timer_id, .timestamp_ns = r.timestamp_ns});
    case HostKind::gpu_surface_scroll_driver:
      return PlatformEvent::gpuSurfaceScrollDriver(GpuSurfaceScrollDriverMoved{
          .window_id = r.window_id,
          .view_label = text(r.view_label, r.view_label_len),
          .widget_id = r.target_id,
          .timestamp_ns = r.timestamp_ns,
          .offset_y = f32(r.scroll_offset_y),
      });
    case HostKind::context_menu_action:
      // The meaning of target_id depends on the kind: a menu token here, a widget id for scroll
      // driver and accessibility records.
      return PlatformEvent::contextMenuAction(ContextMenuAction{
          .window_id = r.window_id,
          .view_label = text(r.view_label, r.view_label_len),
          .token = r.target_id,
          .item_id = r.menu_item_id,
      });
    case HostKind::audio:
      return PlatformEvent::audio(audio(r));
    default:
      return std::nullopt;
  }
}

// Splits the dropped bytes at every 0 byte; empty pieces carry no path.
std::size_t splitPaths(std::string_view bytes, std::span<std::string_view> out) {
  std::size_t count = 0;
  std::size_t start = 0;
  // With "a\0\0bc" (5 bytes), start goes 0, 2, 3, 6 and the result is "a" and "bc". Equality with
  // the size is allowed for empty input or a trailing 0 byte; that pass finds an empty piece and
  // ends the loop. Paths beyond the capacity of out are left out.
  while (start <= bytes.size() && count < out.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    if (end > start) out[count++] = bytes.substr(start, end - start);
    start = end + 1;
  }
  return count;
}

void emitFilesDropped(RunState& state, const TeskarAppKitEvent& r) {
  // Lives for the handler call only; the event points into it.
  std::array<std::string_view, kDroppedPathCapacity> paths;
  // A drop without any path still emits an event, with an empty list.
  std::size_t count = splitPaths(text(r.paths, r.paths_len), paths);
  state.emit(PlatformEvent::filesDropped(FilesDropped{
      .window_id = r.window_id,
      .view_label = {},
      .paths = std::span<const std::string_view>(paths.data(), count),
  }));
}

}  // namespace

// The context must point to the RunState of the run, as the cast cannot check it. A record leads
// to at most one emit, made before this returns, while the host's strings are still valid.
void appkitCallback(void* context, const TeskarAppKitEvent* record) {
  if (context == nullptr || record == nullptr) return;
  auto& state = *static_cast<RunState*>(context);
  // Handled apart from convert because the event holds a span over a local array, which would
  // dangle once convert had returned.
  if (static_cast<HostKind>(record->kind) == HostKind::files_dropped) {
    emitFilesDropped(state, *record);
    return;
  }
  std::optional<PlatformEvent> event = convert(state.platform, *record);
  if (event) state.emit(*event);
}

}  // namespace teskar
