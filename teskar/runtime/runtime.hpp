#pragma once

// The runtime block: the whole mutable state of the framework in one
// fixed-size record, allocated once, touched on the main thread only.
// Tables hold records by value at fixed capacities; records are found by
// window id and label, never by a kept pointer or slot index.
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"
#include "teskar/bridge/model/bridge_model.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/canvas/model/frame_profile.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/platform/platform.hpp"
#include "teskar/runtime/app_config.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/known_folders.hpp"

#include "teskar/runtime/runtime_view.hpp"
#include "teskar/runtime/runtime_window.hpp"
#include "teskar/runtime/trace.hpp"
#include "teskar/runtime/window_state.hpp"
#include "teskar/runtime/window_shell.hpp"

namespace teskar {

struct SessionRecorder;
class FileSystem;

inline constexpr std::size_t kDirtyRectCapacity = 8;
inline constexpr std::size_t kDispatchErrorCapacity = 16;
inline constexpr std::size_t kDispatchErrorNameBytes = 64;
inline constexpr std::size_t kDispatchErrorDetailBytes = 48;
inline constexpr std::size_t kTrayItemCapacity = 32;
inline constexpr std::size_t kTrayTextBytes = 128;
inline constexpr std::size_t kCommandListCapacity = 256;
inline constexpr std::size_t kCommandIdBytes = 128;
inline constexpr std::size_t kCommandTitleBytes = 128;
inline constexpr std::size_t kRuntimePathBytes = 1024;
inline constexpr std::size_t kAudioBandCount = 32;
inline constexpr std::size_t kCanvasImageCapacity = 16;
inline constexpr std::size_t kCanvasImageBytes = 1048576;
inline constexpr std::size_t kCanvasPassThroughCapacity = 8;

// Upper libraries (bridge, canvas, interaction, automation) sit above the
// runtime; the dispatcher reaches them through these hooks, which they
// install at start-up. An absent hook leaves the event logged only. Event
// hooks answer their failure as is: the dispatcher files it as a dispatch
// error (all but bridge_message, whose error is returned).
using PlatformEventHook = Status (*)(Runtime& runtime, const AppHandle& app, const PlatformEvent& event);

struct RuntimeHooks {
  PlatformEventHook bridge_message = nullptr;
  PlatformEventHook gpu_surface_frame = nullptr;
  PlatformEventHook gpu_surface_input = nullptr;
  // Called when the keyboard focus of a GPU-surface view changed, with its
  // slot and its focused flag before the change; the canvas layer compares
  // the view's render state and redraws what changed (the focus ring).
  Status (*view_focus_changed)(Runtime& runtime, std::uint32_t view_index, bool was_focused) = nullptr;
  // Hands a drop on an open GPU-surface view (with a position and at least
  // one path) to the canvas layer, which delivers it to the widget under the
  // point, if any accepts files there.
  Status (*canvas_file_drop)(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                             const FilesDropped& drop) = nullptr;
  PlatformEventHook gpu_surface_scroll_driver = nullptr;
  // Called when the frame, size or scale of a GPU-surface view changed, with
  // its slot; the canvas layer builds again a display list drawn for what
  // could be seen of the surface before.
  Status (*gpu_surface_resized)(Runtime& runtime, std::uint32_t view_index) = nullptr;
  PlatformEventHook context_menu_action = nullptr;
  PlatformEventHook widget_accessibility_action = nullptr;
  // Takes and runs at most one automation command file (frame requests).
  Status (*automation_commands)(Runtime& runtime, const AppHandle& app) = nullptr;
  // Rewrites the automation output files before a frame is published; it
  // logs its own failures, and the frame is published whatever it answers.
  Status (*automation_outputs)(Runtime& runtime) = nullptr;
  // Fingerprint of the observable state for journal checkpoints (0 without).
  std::uint64_t (*session_fingerprint)(Runtime& runtime) = nullptr;
};

// Wall clock: signed nanoseconds since the Unix epoch, 0 when it cannot be
// read. Replaceable so tests and the probe get reproducible times.
struct WallClock {
  void* context = nullptr;
  __int128 (*read)(void* context) = nullptr;
};

__int128 systemWallClockNanoseconds(void* context);

// Window-state persistence ("windows.zon").
struct WindowStateSettings {
  FileSystem* file_system = nullptr;
  FixedString<kRuntimePathBytes> directory;
  FixedString<kRuntimePathBytes> path;
  bool enabled = false;
  // Set once the log has said that the file could not be read.
  bool unreadable_reported = false;
  // Set once the log has said that the state folder was not used.
  bool folder_refusal_said = false;
  // Records of saves that failed, written by the next save that succeeds.
  WindowStateList pending{};
  // How many records were held in `pending` so far: the order in which they
  // were held (StoredWindowState::held).
  std::uint64_t held_count = 0;
  // The labels this run wrote, and the one it last wrote each window under.
  SavedWindowLabels saved_labels{};
  // Set when a wait for the file's lock ran out; cleared when a save takes
  // the lock again.
  bool lock_wait_ran_out = false;
  // The failures of saves the log has said.
  WindowSaveFailures said_failures{};
};

// The record of the last frame publication.
struct FrameRecord {
  std::uint64_t frame_number = 0;
  std::uint64_t pending_change_count = 0;
  std::uint64_t dirty_region_count = 0;
  std::uint64_t reserved = 0;
  std::uint64_t elapsed_ns = 0;  // from the frame request to the publication, on the monotonic clock
};

struct DispatchErrorRecord {
  std::uint64_t timestamp_ns = 0;
  FixedString<kDispatchErrorNameBytes> event_name;
  FixedString<kDispatchErrorNameBytes> error_name;
  std::uint8_t detail_length = 0;
  char detail[kDispatchErrorDetailBytes] = {};

  std::string_view detailText() const { return {detail, detail_length}; }
};

// The 16 most recent dispatch errors, oldest first.
struct DispatchErrorRing {
  std::uint32_t count = 0;
  DispatchErrorRecord records[kDispatchErrorCapacity];
  std::uint64_t total = 0;

  void push(const DispatchErrorRecord& record);
  std::span<const DispatchErrorRecord> recent() const { return {records, count}; }
};

struct CommandListEntry {
  FixedString<kCommandIdBytes> id;
  FixedString<kCommandTitleBytes> title;
  bool enabled = true;
  bool checked = false;
};

struct TrayItem {
  std::uint32_t id = 0;
  FixedString<kTrayTextBytes> label;
  FixedString<kTrayTextBytes> command;
  bool separator = false;
  bool enabled = true;
};

struct TrayState {
  bool present = false;
  FixedString<kTrayTextBytes> title;
  BoundedList<TrayItem, kTrayItemCapacity> items;
};

struct AudioState {
  bool present = false;
  std::uint64_t key = 0;
  std::uint8_t source_kind = 0;  // 0 local, 1 cache, 2 stream
  bool playing = false;
  bool buffering = false;
  std::uint64_t position_ms = 0;
  std::uint64_t duration_ms = 0;
  std::uint64_t spectrum_event_count = 0;
  std::uint8_t bands[kAudioBandCount] = {};
};

struct AppearanceState {
  bool dark = false;
  bool reduce_motion = false;
  bool increase_contrast = false;
};

// Written when a context menu is shown; taken by the menu's answer.
struct PendingContextMenu {
  bool present = false;
  std::uint64_t window_id = 0;
  std::uint64_t token = 0;
  std::uint8_t kind = 0;  // 0 declared menu, 1 edit menu, 2 read-only text menu
};

// The default canvas-font measurer, used while no platform measurement is
// bound.
struct CanvasFontMeasurer {
  void* context = nullptr;
  float (*measure)(void* context, std::uint64_t font_id, std::string_view text, float size) = nullptr;
};

// Canvas images registered with the runtime, and pass-through entries the
// frame planner uses when its inputs give none.
struct RegisteredCanvasImage {
  std::uint64_t id = 0;
  std::uint8_t description[16] = {};
  std::uint8_t extra[8] = {};
  std::uint64_t byte_count = 0;
  // The fingerprint of id, description and pixels, folded on the first
  // frame that draws the image; whoever changes the record clears the flag.
  std::uint64_t pixel_fingerprint = 0;
  std::uint8_t pixel_fingerprint_present = 0;
  std::uint8_t pixels[kCanvasImageBytes];
};

struct Runtime {
  // Most recent log record.
  __int128 last_log_timestamp_ns = 0;

  // Automation.
  Server automation;
  bool automation_enabled = false;
  AutomationIntake automation_intake;

  Platform platform;
  AppConfig config;

  // Tracing.
  TraceSink trace_sink;
  bool tracing_enabled = false;
  FixedString<kRuntimePathBytes> log_file_path;

  ModuleRegistry modules;

  // Bridge configuration.
  BridgeCommandConfig bridge_commands;
  Policy builtin_policy;
  BridgeSecurityConfig bridge_security;
  // Advanced once per bridge message.
  std::uint64_t bridge_request_count = 0;
  BoundedList<CommandListEntry, kCommandListCapacity> command_list;
  // The application's policy, menus and shortcuts: spans of its configuration,
  // which lives for the whole process.
  SecurityPolicy security_policy;
  std::span<const Menu> menus;
  std::span<const Shortcut> shortcuts;
  // The process environment the entry point read (spans of the process's
  // own environment block).
  std::span<const EnvironmentEntry> environment;

  WindowStateSettings window_state;
  SessionRecorder* session_recorder = nullptr;

  // View registry.
  std::uint32_t view_count = 0;
  RuntimeView views[kViewCapacity];
  std::uint32_t web_view_count = 0;
  RuntimeWebView web_views[kWebViewCapacity];

  TrayState tray;

  // Text measurement.
  TextMeasureProvider text_measure;
  CanvasFontMeasurer canvas_font_measurer;

  // Declared shells.
  std::uint32_t shell_count = 0;
  WindowShellRecord shells[kShellRecordCapacity];

  // Window table.
  std::uint32_t window_count = 0;
  RuntimeWindow windows[kWindowCapacity];
  std::uint64_t next_window_id = 2;
  std::uint64_t next_object_id = 1;
  PlatformSurface last_main_surface;
  // The application's main-window source, copied when it is asked for.
  StoredWindowSource default_source;

  // Frame bookkeeping. The frame number is the state revision.
  std::uint64_t frame_number = 0;
  std::uint64_t pending_change_count = 0;
  FrameRecord last_frame;
  std::uint64_t dirty_count = 0;
  Rect dirty_rects[kDirtyRectCapacity];

  // Dispatch errors and refused trace records.
  DispatchErrorRing dispatch_errors;
  std::uint64_t dropped_trace_records = 0;

  // Frame-phase durations; its own switch is the profiling flag.
  FrameProfile frame_profile;

  PendingBridgeResponses pending_bridge_responses;

  // Event-flow flags.
  bool frame_needed = false;
  bool propagate_dispatch_errors = false;
  bool markup_watch = false;
  std::uint8_t change_marker = 0;
  bool provenance_answered = false;
  bool stopped = false;

  AppearanceState appearance;

  // Display refresh batches and accessibility deferral.
  std::uint64_t refresh_batch_depth = 0;
  std::uint64_t accessibility_deferral_count = 0;
  bool refresh_pending[kViewCapacity];
  bool accessibility_pending[kViewCapacity];
  PendingContextMenu context_menu;
  // Every widget event route is built here and handed out as a span that
  // stays valid until the next route is built.
  WidgetRoute widget_route;

  AudioState audio;

  BoundedList<CanvasPassThroughEntry, kCanvasPassThroughCapacity> canvas_pass_through;
  std::uint32_t canvas_image_count = 0;
  RegisteredCanvasImage canvas_images[kCanvasImageCapacity];

  // The output lists of canvas frame planning, and, taken on first use by
  // the step that records what a surface holds after a frame, those records.
  CanvasFrameStorage canvas_frame_storage;
  CanvasRetainedFrames* canvas_retained_frames = nullptr;

  std::uint64_t start_time_ns = 0;
  // Nesting depth of platform-event dispatch.
  std::uint32_t dispatch_depth = 0;

  RuntimeHooks hooks;
  WallClock clock;

  // Pages of the automation snapshot's storage, taken on first use by the
  // layer that fills them and released with the block.
  void* automation_snapshot_pages = nullptr;
  std::size_t automation_snapshot_bytes = 0;
};

static_assert(std::is_trivially_copyable_v<DispatchErrorRecord>);
static_assert(sizeof(DispatchErrorRecord) == 200);
static_assert(std::is_trivially_copyable_v<FrameRecord>);
static_assert(sizeof(FrameRecord) == 40);
static_assert(std::is_trivially_copyable_v<TrayItem>);
static_assert(std::is_trivially_copyable_v<CommandListEntry>);
static_assert(std::is_trivially_copyable_v<PendingContextMenu>);
static_assert(std::is_trivially_copyable_v<RegisteredCanvasImage>);

// How the block's fresh pages are prepared before initialisation: filled
// with 0xAA, a debugging aid that shows reads of slots never written but
// makes every page resident, or left as the zeroed pages the allocator gives,
// so that untouched table slots cost no memory.
enum class RuntimeFill : std::uint8_t { pattern, none };

// Debug and sanitizer builds fill; optimised builds do not.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
inline constexpr RuntimeFill kDefaultRuntimeFill = RuntimeFill::pattern;
#else
inline constexpr RuntimeFill kDefaultRuntimeFill = RuntimeFill::none;
#endif

// Allocates the block from the page allocator, prepares it as `fill` says
// and gives every member its initial value (`initRuntime`). OutOfMemory when
// the pages cannot be had.
Result<Runtime*> createRuntime(RuntimeFill fill = kDefaultRuntimeFill);
void destroyRuntime(Runtime* runtime);

// Initial values: tracing off, empty tables, next window id 2, next object
// id 1, a cleared platform record, the system wall clock, no hooks. Table
// slots beyond their counts are left as they are.
void initRuntime(Runtime& runtime);

// Wall clock as a u64 (0 when unreadable or negative, saturated).
std::uint64_t wallClockU64(const Runtime& runtime);
__int128 wallClockNanoseconds(const Runtime& runtime);

inline bool profilingEnabled(const Runtime& runtime) { return (runtime.frame_profile.enabled & 1u) != 0; }

// The default canvas-font measurer's function while no platform measurement
// is bound: the built-in advance estimate, one UTF-8 sequence at a time.
float unboundCanvasFontMeasure(void* context, std::uint64_t font_id, std::string_view text, float size);

// Appends a dirty rectangle when fewer than 8 are recorded.
void addDirtyRect(Runtime& runtime, Rect rect);

}  // namespace teskar
