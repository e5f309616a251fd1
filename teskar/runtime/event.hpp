#pragma once

// Event: what the runtime tells the application and its extension modules.
// A payload area followed by a one-byte kind tag, like PlatformEvent; texts,
// lists and routes are spans valid only during the dispatch call.
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/gpu_surface_frame.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/platform/platform_event.hpp"

namespace teskar {

enum class EventKind : std::uint8_t {
  lifecycle = 0,
  appearance_changed = 1,
  command = 2,
  shortcut = 3,
  timer = 4,
  effects_wake = 5,
  audio = 6,
  files_dropped = 7,
  gpu_surface_frame = 8,
  gpu_surface_resized = 9,
  gpu_surface_input = 10,
  canvas_widget_pointer = 11,
  canvas_widget_keyboard = 12,
  canvas_widget_scroll = 13,
  canvas_widget_file_drop = 14,
  canvas_widget_drag = 15,
  canvas_widget_context_menu = 16,
  canvas_widget_context_menu_request = 17,
  canvas_widget_dismiss = 18,
  canvas_widget_context_press = 19,
  canvas_widget_resize = 20,
  canvas_widget_change = 21,
  window_closed = 22,
  automation_provenance = 23,
};
inline constexpr std::size_t kEventKindCount = 24;

enum class LifecyclePhase : std::uint8_t { start = 0, activate = 1, deactivate = 2, frame = 3, stop = 4 };

enum class CommandSource : std::uint8_t {
  runtime = 0,
  menu = 1,
  shortcut = 2,
  toolbar = 3,
  tray = 4,
  native_view = 5,
  bridge = 6,
};

// "lifecycle" ... "automation_provenance". An out-of-range kind panics.
std::string_view eventKindName(EventKind kind);
// "start", "activate", "deactivate", "frame", "stop".
std::string_view lifecyclePhaseName(LifecyclePhase phase);
// "runtime", "menu", "shortcut", "toolbar", "tray", "native_view", "bridge".
std::string_view commandSourceName(CommandSource source);

inline constexpr std::size_t kCommandNameMaxBytes = 128;

// A command name from outside input: 1 to 128 bytes, not "." or "..", none of
// the bytes 0, 9, 10, 13, '/' or '\'. Fails with InvalidCommand.
Status validateCommandName(std::string_view name);

struct LifecycleEvent {
  LifecyclePhase phase = LifecyclePhase::start;
};

struct CommandEvent {
  std::string_view name;
  std::uint64_t window_id = 0;  // 0 when none
  std::string_view view_label;  // empty when none
  std::uint32_t tray_item_id = 0;
  CommandSource source = CommandSource::runtime;
};

struct CanvasWidgetScroll {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::uint64_t widget_id = 0;  // the scroll_view
  float offset = 0;             // the node's value, also its scroll state's offset
  float velocity = 0;
  float viewport_height = 0;  // inside its padding
  float content_extent = 0;
};

struct CanvasWidgetFileDrop {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::span<const std::string_view> paths;
  float x = 0;
  float y = 0;
  WidgetHit target;
  std::span<const WidgetRouteEntry> route;
};

// A widget of a view: context_menu_request, dismiss and automation_provenance.
struct CanvasWidgetTarget {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::uint64_t widget_id = 0;
};

struct CanvasWidgetContextMenu {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::uint64_t widget_id = 0;  // the menu token
  std::uint32_t item_index = 0;  // counted from 0
};

// A secondary press for which no context menu was shown.
struct CanvasWidgetContextPress {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  WidgetHit hover_target;  // present flag inside
};

struct CanvasWidgetResize {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::uint64_t widget_id = 0;  // the split_view
  float fraction = 0;
};

struct CanvasWidgetChange {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::uint64_t widget_id = 0;  // the slider
  float value = 0;
};

struct WindowClosed {
  std::uint64_t window_id = 0;
  std::string_view label;
};

inline constexpr std::size_t kEventPayloadBytes = 640;

struct Event {
  union Payload {
    Payload() : raw{} {}
    unsigned char raw[kEventPayloadBytes];
    LifecycleEvent lifecycle;
    AppearanceChanged appearance_changed;
    CommandEvent command;
    ShortcutEvent shortcut;
    TimerEvent timer;
    AudioEvent audio;
    FilesDropped files_dropped;
    GpuSurfaceFrame gpu_surface_frame;
    GpuSurfaceResized gpu_surface_resized;
    GpuSurfaceInput gpu_surface_input;
    RoutedPointerInput canvas_widget_pointer;
    CanvasWidgetKeyboardInput canvas_widget_keyboard;
    CanvasWidgetScroll canvas_widget_scroll;
    CanvasWidgetFileDrop canvas_widget_file_drop;
    CanvasWidgetDragInput canvas_widget_drag;
    CanvasWidgetContextMenu canvas_widget_context_menu;
    CanvasWidgetTarget canvas_widget_context_menu_request;
    CanvasWidgetTarget canvas_widget_dismiss;
    CanvasWidgetContextPress canvas_widget_context_press;
    CanvasWidgetResize canvas_widget_resize;
    CanvasWidgetChange canvas_widget_change;
    WindowClosed window_closed;
    CanvasWidgetTarget automation_provenance;
  } payload;
  EventKind kind = EventKind::lifecycle;

  static Event lifecycle(LifecyclePhase phase) {
    Event event;
    event.kind = EventKind::lifecycle;
    ::new (&event.payload.lifecycle) LifecycleEvent{phase};
    return event;
  }
  static Event effectsWake() {
    Event event;
    event.kind = EventKind::effects_wake;
    return event;
  }

#define TESKAR_EVENT_MAKER(member, maker, Type)                  \
  static Event maker(const Type& value) {         \
    Event event;                                          \
    event.kind = EventKind::member;                       \
    ::new (&event.payload.member) Type(value);            \
    return event;                                         \
  }
  TESKAR_EVENT_MAKER(appearance_changed, appearanceChanged, AppearanceChanged)
  TESKAR_EVENT_MAKER(command, command, CommandEvent)
  TESKAR_EVENT_MAKER(shortcut, shortcut, ShortcutEvent)
  TESKAR_EVENT_MAKER(timer, timer, TimerEvent)
  TESKAR_EVENT_MAKER(audio, audio, AudioEvent)
  TESKAR_EVENT_MAKER(files_dropped, filesDropped, FilesDropped)
  TESKAR_EVENT_MAKER(gpu_surface_frame, gpuSurfaceFrame, GpuSurfaceFrame)
  TESKAR_EVENT_MAKER(gpu_surface_resized, gpuSurfaceResized, GpuSurfaceResized)
  TESKAR_EVENT_MAKER(gpu_surface_input, gpuSurfaceInput, GpuSurfaceInput)
  TESKAR_EVENT_MAKER(canvas_widget_pointer, canvasWidgetPointer, RoutedPointerInput)
  TESKAR_EVENT_MAKER(canvas_widget_keyboard, canvasWidgetKeyboard, CanvasWidgetKeyboardInput)
  TESKAR_EVENT_MAKER(canvas_widget_scroll, canvasWidgetScroll, CanvasWidgetScroll)
  TESKAR_EVENT_MAKER(canvas_widget_file_drop, canvasWidgetFileDrop, CanvasWidgetFileDrop)
  TESKAR_EVENT_MAKER(canvas_widget_drag, canvasWidgetDrag, CanvasWidgetDragInput)
  TESKAR_EVENT_MAKER(canvas_widget_context_menu, canvasWidgetContextMenu, CanvasWidgetContextMenu)
  TESKAR_EVENT_MAKER(canvas_widget_context_menu_request, canvasWidgetContextMenuRequest, CanvasWidgetTarget)
  TESKAR_EVENT_MAKER(canvas_widget_dismiss, canvasWidgetDismiss, CanvasWidgetTarget)
  TESKAR_EVENT_MAKER(canvas_widget_context_press, canvasWidgetContextPress, CanvasWidgetContextPress)
  TESKAR_EVENT_MAKER(canvas_widget_resize, canvasWidgetResize, CanvasWidgetResize)
  TESKAR_EVENT_MAKER(canvas_widget_change, canvasWidgetChange, CanvasWidgetChange)
  TESKAR_EVENT_MAKER(window_closed, windowClosed, WindowClosed)
  TESKAR_EVENT_MAKER(automation_provenance, automationProvenance, CanvasWidgetTarget)
#undef TESKAR_EVENT_MAKER
};

static_assert(sizeof(Event::Payload) == kEventPayloadBytes);
static_assert(offsetof(Event, kind) == kEventPayloadBytes);
static_assert(std::is_trivially_copyable_v<Event>);

// The "event" field of runtime.event logs: the phase text for lifecycle, the
// command's name for command, else the kind name.
std::string_view eventDisplayName(const Event& event);

}  // namespace teskar
