/*
 * Defines the tagged record in which a native event travels to the handler, with one plain struct
 * for each kind that carries data. A producer fills such a struct and passes it to the maker for
 * its kind, which copies it into a fixed-size union and sets the tag; kinds without data go
 * through PlatformEvent::of. The receiver switches on the tag and reads the matching union member.
 * Copying an event copies its views and spans, not the text they refer to. The assertions at the
 * end pin the size and layout.
 */
#pragma once

// PlatformEvent: one native happening handed by a platform to the runtime.
// Texts and lists point into the producer's memory and stay valid only for
// the handler call; the runtime copies what it keeps.
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>

#include "teskar/canvas/model/gpu_surface_frame.hpp"
#include "teskar/platform/platform_records.hpp"

namespace teskar {

// The numbers index the name table behind platformEventKindName, and for kinds with data the
// enumerator must share its name with the union member, since the maker macro uses one token for
// both.
enum class PlatformEventKind : std::uint8_t {
  app_start = 0,
  app_activated = 1,
  app_deactivated = 2,
  appearance_changed = 3,
  frame_requested = 4,
  app_shutdown = 5,
  surface_resized = 6,
  window_frame_changed = 7,
  window_focused = 8,
  bridge_message = 9,
  tray_action = 10,
  shortcut = 11,
  native_command = 12,
  menu_command = 13,
  timer = 14,
  wake = 15,
  files_dropped = 16,
  gpu_surface_frame = 17,
  gpu_surface_resized = 18,
  gpu_surface_input = 19,
  gpu_surface_scroll_driver = 20,
  context_menu_action = 21,
  widget_accessibility_action = 22,
  audio = 23,
};
// Sizes the name table and bounds its lookup: with 24, the last usable number is 23, audio. Raise
// it together with a new enumerator and name.
inline constexpr std::size_t kPlatformEventKindCount = 24;

// "app_start" ... "audio": the text of logs and diagnostics.
std::string_view platformEventKindName(PlatformEventKind kind);

// Input kind of a gpu_surface_input event.
enum class InputKind : std::uint8_t {
  down = 0,
  up = 1,
  leave = 2,
  move = 3,
  drag = 4,
  wheel = 5,
  key_down = 6,
  key_up = 7,
  text = 8,
  composition_update = 9,
  composition_commit = 10,
  composition_cancel = 11,
};

inline constexpr std::size_t kDroppedPathCapacity = 4097;

// Each flag is a complete value: one left unset reads as false, not as unchanged.
struct AppearanceChanged {
  bool dark = false;
  bool reduce_motion = false;
  bool increase_contrast = false;
};

struct WindowFocused {
  std::uint64_t window_id = 0;
};

struct BridgeMessage {
  std::string_view message;
  std::string_view origin;
  std::uint64_t window_id = 0;
  std::string_view label;
};

struct TrayAction {
  std::uint32_t item_id = 0;
};

struct ShortcutEvent {
  std::string_view id;
  std::string_view key;
  std::uint64_t window_id = 0;
  KeyModifiers modifiers;
};

struct NativeCommand {
  std::string_view command;
  std::uint64_t window_id = 0;
  std::string_view view_label;
};

struct MenuCommand {
  std::string_view command;
  std::uint64_t window_id = 0;
};

struct TimerEvent {
  std::uint64_t timer_id = 0;
  std::uint64_t timestamp_ns = 0;
};

struct FilesDropped {
  std::uint64_t window_id = 0;
  std::string_view view_label;  // empty when dropped on the window
  // Borrowed at two levels: the array of views and the characters behind each view. Keeping a path
  // means copying its characters.
  std::span<const std::string_view> paths;
  float x = 0;
  float y = 0;
  // Tells a drop at 0,0 from one without a position, since x and y default to 0.
  bool has_position = false;
};

struct GpuSurfaceResized {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float scale = 0;
  std::uint32_t trailing = 0;  // passed on unread
};

// Pointer, wheel, key, text and composition input on a GPU-surface view.
struct GpuSurfaceInput {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::uint64_t timestamp_ns = 0;  // 0 = none
  std::uint64_t reserved = 0;
  std::string_view text;  // committed or composed text
  std::string_view key;   // key name, e.g. "arrowup"
  std::uint64_t composition_cursor = 0;
  // Needed because 0 is both the default and a possible cursor value.
  bool has_composition_cursor = false;
  float x = 0;
  float y = 0;
  std::int32_t button = 0;  // 0 primary, 1 secondary, others further buttons
  float reserved_value = 0;
  float delta_x = 0;
  float delta_y = 0;
  InputKind kind = InputKind::move;
  KeyModifiers modifiers;
};

struct GpuSurfaceScrollDriverMoved {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::uint64_t widget_id = 0;
  std::uint64_t timestamp_ns = 0;  // 0 = none
  float offset_y = 0;
};

struct ContextMenuAction {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::uint64_t token = 0;
  std::uint32_t item_id = 0;
};

// Action numbers in capability-bit order: 0 focus, 1 press, 2 toggle,
// 3 increment, 4 decrement, 5 set_text, 6 set_selection, 7 select, 8 drag,
// 9 drop_files, 10 dismiss.
struct WidgetAccessibilityAction {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::uint64_t widget_id = 0;
  std::string_view text;
  std::uint64_t selection_start = 0;
  std::uint64_t selection_end = 0;
  // Separates an empty selection at 0 from no selection at all.
  bool has_selection = false;
  std::uint32_t action = 0;
};

// Audio event kinds: 0 loaded, 1 update, 2 ended, 3 failed, 4 spectrum.
struct AudioEvent {
  std::uint64_t position_ms = 0;
  std::uint64_t duration_ms = 0;
  // A plain byte, not an enum, so the compiler does not check it against the listed kinds.
  std::uint8_t kind = 0;
  bool playing = false;
  bool buffering = false;
  // Stored inline, so these bytes are copied with the event and do not depend on the producer's
  // memory.
  std::uint8_t spectrum[32] = {};
};

// Fixes the event's size whatever its kind. A payload struct that outgrows it fails the size
// assertion below.
inline constexpr std::size_t kPlatformEventPayloadBytes = 640;

// A payload area interpreted by the kind tag. Build events with the make
// functions below; read the member that the kind names.
struct PlatformEvent {
  // All members share the same bytes, and nothing checks a read against the tag, so test kind
  // first.
  union Payload {
    // Written out because members with default initializers leave the union without a usable
    // default constructor. It also zeroes the whole area.
    Payload() : raw{} {}
    unsigned char raw[kPlatformEventPayloadBytes];
    AppearanceChanged appearance_changed;
    PlatformSurface surface_resized;
    WindowStateRecord window_frame_changed;
    WindowFocused window_focused;
    BridgeMessage bridge_message;
    TrayAction tray_action;
    ShortcutEvent shortcut;
    NativeCommand native_command;
    MenuCommand menu_command;
    TimerEvent timer;
    FilesDropped files_dropped;
    GpuSurfaceFrame gpu_surface_frame;
    GpuSurfaceResized gpu_surface_resized;
    GpuSurfaceInput gpu_surface_input;
    GpuSurfaceScrollDriverMoved gpu_surface_scroll_driver;
    ContextMenuAction context_menu_action;
    WidgetAccessibilityAction widget_accessibility_action;
    AudioEvent audio;
  } payload;
  // A default-built event is therefore a valid app_start with a zeroed payload.
  PlatformEventKind kind = PlatformEventKind::app_start;

  // Events without data.
  static PlatformEvent of(PlatformEventKind kind) {
    // The payload stays zeroed. Six kinds have no maker and belong here: app_start, app_activated,
    // app_deactivated, frame_requested, app_shutdown and wake.
    PlatformEvent event;
    event.kind = kind;
    return event;
  }

// One maker per kind with data. The token member selects both the tag and the union member, so the
// two always agree. Placement new starts the lifetime of the chosen struct in the payload area; no
// heap memory is involved.
#define TESKAR_PLATFORM_EVENT_MAKER(member, maker, Type)    \
  static PlatformEvent maker(const Type& value) { \
    PlatformEvent event;                              \
    event.kind = PlatformEventKind::member;           \
    ::new (&event.payload.member) Type(value);        \
    return event;                                     \
  }
  // For example, timer sets kind 14 and writes a 16-byte TimerEvent at the start of the payload;
  // the other 624 bytes keep their zeros.
  TESKAR_PLATFORM_EVENT_MAKER(appearance_changed, appearanceChanged, AppearanceChanged)
  TESKAR_PLATFORM_EVENT_MAKER(surface_resized, surfaceResized, PlatformSurface)
  TESKAR_PLATFORM_EVENT_MAKER(window_frame_changed, windowFrameChanged, WindowStateRecord)
  TESKAR_PLATFORM_EVENT_MAKER(window_focused, windowFocused, WindowFocused)
  TESKAR_PLATFORM_EVENT_MAKER(bridge_message, bridgeMessage, BridgeMessage)
  TESKAR_PLATFORM_EVENT_MAKER(tray_action, trayAction, TrayAction)
  TESKAR_PLATFORM_EVENT_MAKER(shortcut, shortcut, ShortcutEvent)
  TESKAR_PLATFORM_EVENT_MAKER(native_command, nativeCommand, NativeCommand)
  TESKAR_PLATFORM_EVENT_MAKER(menu_command, menuCommand, MenuCommand)
  TESKAR_PLATFORM_EVENT_MAKER(timer, timer, TimerEvent)
  TESKAR_PLATFORM_EVENT_MAKER(files_dropped, filesDropped, FilesDropped)
  TESKAR_PLATFORM_EVENT_MAKER(gpu_surface_frame, gpuSurfaceFrame, GpuSurfaceFrame)
  TESKAR_PLATFORM_EVENT_MAKER(gpu_surface_resized, gpuSurfaceResized, GpuSurfaceResized)
  TESKAR_PLATFORM_EVENT_MAKER(gpu_surface_input, gpuSurfaceInput, GpuSurfaceInput)
  TESKAR_PLATFORM_EVENT_MAKER(gpu_surface_scroll_driver, gpuSurfaceScrollDriver, GpuSurfaceScrollDriverMoved)
  TESKAR_PLATFORM_EVENT_MAKER(context_menu_action, contextMenuAction, ContextMenuAction)
  TESKAR_PLATFORM_EVENT_MAKER(widget_accessibility_action, widgetAccessibilityAction, WidgetAccessibilityAction)
  TESKAR_PLATFORM_EVENT_MAKER(audio, audio, AudioEvent)
#undef TESKAR_PLATFORM_EVENT_MAKER
};

// Fails if a member is larger than raw, or if alignment would round the union up.
static_assert(sizeof(PlatformEvent::Payload) == kPlatformEventPayloadBytes);
// The one-byte tag follows the payload and is padded to the 8-byte alignment: 640 + 1 rounds up to
// 648.
static_assert(sizeof(PlatformEvent) == kPlatformEventPayloadBytes + 8);
static_assert(offsetof(PlatformEvent, kind) == kPlatformEventPayloadBytes);
// Allows events to be copied as raw bytes. Giving a payload struct an owning member such as
// std::string would break this.
static_assert(std::is_trivially_copyable_v<PlatformEvent>);

}  // namespace teskar
