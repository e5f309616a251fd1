#pragma once

// The boundary between the macOS platform layer and the AppKit host: the host
// event record, the records the platform layer passes to the host, and one
// table of pointers to the flat `teskar_appkit_*` functions. The platform
// layer calls the host only through a table, so tests can hand it a recorder.
//
// Conventions of every function in the table:
// - the host handle comes first (except `create` and the four text and image
//   functions);
// - a string is a pointer to UTF-8 bytes plus a 64-bit byte length, not
//   terminated, read only during the call; a null pointer or invalid UTF-8
//   gives the parameter's default (the empty string unless noted);
// - ids, counts, lengths and nanosecond intervals are u64; kinds, layers,
//   cursors, styles, policies, actions and flags are i32 (a flag is true when
//   not 0); geometry, scales, zoom, volume and text sizes are f64;
// - a caller buffer is filled only when the whole result fits; the function
//   answers the length it needs.
//
// This header includes nothing of the host or its platform stand-in.
#include <cstddef>
#include <cstdint>

namespace teskar {

// ---------------------------------------------------------------------------
// Host event record

enum class TeskarAppKitEventKind : std::uint32_t {
  app_start = 0,
  frame_requested = 1,
  app_shutdown = 2,
  surface_resized = 3,
  window_frame_changed = 4,
  shortcut = 5,
  native_command = 6,
  menu_command = 7,
  app_activated = 8,
  app_deactivated = 9,
  files_dropped = 10,
  gpu_surface_frame = 11,
  gpu_surface_resized = 12,
  gpu_surface_input = 13,
  widget_accessibility_action = 14,
  appearance_changed = 15,
  timer = 16,
  wake = 17,
  gpu_surface_scroll_driver = 18,
  context_menu_action = 19,
  audio = 20,
};

inline constexpr std::uint32_t kTeskarAppKitEventKindCount = 21;

// Modifier bits of host events and of menu items and shortcuts. The Command
// key sets both primary and command.
inline constexpr std::uint32_t kTeskarModifierPrimary = 0x01;
inline constexpr std::uint32_t kTeskarModifierCommand = 0x02;
inline constexpr std::uint32_t kTeskarModifierControl = 0x04;
inline constexpr std::uint32_t kTeskarModifierOption = 0x08;
inline constexpr std::uint32_t kTeskarModifierShift = 0x10;

// One native happening, filled cleared (every byte 0) on the main thread and
// valid only during the event callback, strings included. Fields a kind does
// not use stay 0. Timestamps are wall-clock nanoseconds since 1970; geometry
// is in points.
struct TeskarAppKitEvent {
  std::uint32_t kind;
  std::uint64_t window_id;
  double width;
  double height;
  double scale;
  double x;
  double y;
  std::int32_t open;
  std::int32_t focused;
  const char* window_label;
  std::uint64_t window_label_len;
  const char* shortcut_id;
  std::uint64_t shortcut_id_len;
  const char* shortcut_key;
  std::uint64_t shortcut_key_len;
  std::uint32_t modifiers;
  const char* command;
  std::uint64_t command_len;
  const char* view_label;
  std::uint64_t view_label_len;
  const char* key_text;
  std::uint64_t key_text_len;
  const char* input_text;
  std::uint64_t input_text_len;
  // Dropped paths, each followed by one 0 byte except the last.
  const char* paths;
  std::uint64_t paths_len;
  std::uint64_t frame_index;
  std::uint64_t timestamp_ns;
  std::uint64_t frame_interval_ns;
  std::int32_t nonblank;
  std::uint32_t sample_color;
  std::int32_t input_kind;
  std::int32_t button;
  double delta_x;
  double delta_y;
  // Widget id (kind 14), scroll-driver id (kind 18) or context-menu token (kind 19).
  std::uint64_t target_id;
  std::int32_t action;
  const char* action_text;
  std::uint64_t action_text_len;
  std::int32_t has_selection;
  std::uint64_t selection_start;
  std::uint64_t selection_end;
  std::int32_t has_composition_cursor;
  std::uint64_t composition_cursor;
  std::int32_t dark;
  std::int32_t reduce_motion;
  std::int32_t increase_contrast;
  std::uint64_t timer_id;
  double scroll_offset_y;
  std::uint32_t menu_item_id;
  std::uint64_t decode_ns;
  std::uint64_t draw_ns;
  std::int32_t occluded;
  std::int32_t audio_kind;
  std::uint64_t audio_position_ms;
  std::uint64_t audio_duration_ms;
  std::int32_t audio_playing;
  std::int32_t audio_buffering;
  std::uint8_t spectrum[32];
};

static_assert(sizeof(TeskarAppKitEvent) == 448);
static_assert(offsetof(TeskarAppKitEvent, modifiers) == 112);
static_assert(offsetof(TeskarAppKitEvent, target_id) == 256);
static_assert(offsetof(TeskarAppKitEvent, timer_id) == 344);
static_assert(offsetof(TeskarAppKitEvent, spectrum) == 416);

// ---------------------------------------------------------------------------
// Records the platform layer passes to the host (owned by the caller, read
// only during the call)

struct TeskarContextMenuItem {
  std::uint32_t id;
  const char* label;
  std::uint64_t label_len;
  std::int32_t enabled;
  std::int32_t separator;  // not 0: a separator line; id, label and enabled are ignored
};
static_assert(sizeof(TeskarContextMenuItem) == 32);

struct TeskarScrollDriverRecord {
  std::uint64_t id;
  double x;
  double y;
  double width;
  double height;
  double content_width;
  double content_height;
  double offset_y;
  std::int32_t apply_offset;
  std::int32_t vertical_elastic;
};
static_assert(sizeof(TeskarScrollDriverRecord) == 72);

// Every has_* field is 0 or 1; the value behind a clear flag is 0.
struct WidgetAccessibilityNode {
  std::uint64_t widget_id;
  std::int32_t element_code;
  const char* label;
  std::uint64_t label_len;
  const char* value_text;
  std::uint64_t value_text_len;
  const char* placeholder;
  std::uint64_t placeholder_len;
  std::int32_t has_selection;
  std::uint64_t selection_start;
  std::uint64_t selection_end;
  std::int32_t has_second_range;
  std::uint64_t second_range_start;
  std::uint64_t second_range_end;
  std::int32_t has_number;
  double number;
  std::int32_t has_row_index;
  std::uint64_t row_index;
  std::int32_t has_column_index;
  std::uint64_t column_index;
  std::int32_t has_row_count;
  std::uint64_t row_count;
  std::int32_t has_column_count;
  std::uint64_t column_count;
  std::int32_t has_index_in_set;
  std::uint32_t index_in_set;
  std::int32_t has_set_size;
  std::uint32_t set_size;
  std::int32_t has_range;
  double range_value;
  std::int32_t has_range_minimum;
  double range_minimum;
  std::int32_t has_range_maximum;
  double range_maximum;
  double x;
  double y;
  double width;
  double height;
  std::uint32_t state_bits;
  std::uint32_t action_bits;
};
static_assert(sizeof(WidgetAccessibilityNode) == 296);

struct TeskarOpenDialogOptions {
  const char* title;
  std::uint64_t title_len;
  const char* default_path;
  std::uint64_t default_path_len;
  const char* extensions;  // ";"-separated
  std::uint64_t extensions_len;
  std::int32_t allow_directories;
  std::int32_t allow_multiple;
};
static_assert(sizeof(TeskarOpenDialogOptions) == 56);
static_assert(offsetof(TeskarOpenDialogOptions, default_path) == 16);
static_assert(offsetof(TeskarOpenDialogOptions, extensions) == 32);
static_assert(offsetof(TeskarOpenDialogOptions, allow_directories) == 48);
static_assert(offsetof(TeskarOpenDialogOptions, allow_multiple) == 52);

struct TeskarSaveDialogOptions {
  const char* title;
  std::uint64_t title_len;
  const char* default_directory;
  std::uint64_t default_directory_len;
  const char* default_name;
  std::uint64_t default_name_len;
  const char* extensions;  // ";"-separated
  std::uint64_t extensions_len;
};
static_assert(sizeof(TeskarSaveDialogOptions) == 64);
static_assert(offsetof(TeskarSaveDialogOptions, default_directory) == 16);
static_assert(offsetof(TeskarSaveDialogOptions, default_name) == 32);
static_assert(offsetof(TeskarSaveDialogOptions, extensions) == 48);

struct TeskarMessageDialogOptions {
  std::int32_t style;  // 1 warning, 2 critical, otherwise informational
  const char* title;
  std::uint64_t title_len;
  const char* message;
  std::uint64_t message_len;
  const char* informative_text;
  std::uint64_t informative_text_len;
  const char* primary_button;
  std::uint64_t primary_button_len;
  const char* secondary_button;
  std::uint64_t secondary_button_len;
  const char* tertiary_button;
  std::uint64_t tertiary_button_len;
};
static_assert(sizeof(TeskarMessageDialogOptions) == 104);
static_assert(offsetof(TeskarMessageDialogOptions, title) == 8);
static_assert(offsetof(TeskarMessageDialogOptions, message) == 24);
static_assert(offsetof(TeskarMessageDialogOptions, informative_text) == 40);
static_assert(offsetof(TeskarMessageDialogOptions, primary_button) == 56);
static_assert(offsetof(TeskarMessageDialogOptions, secondary_button) == 72);
static_assert(offsetof(TeskarMessageDialogOptions, tertiary_button) == 88);

// Paths written ("\n"-separated, no terminator) and their byte length, or
// capacity + 1 when they did not fit.
struct TeskarOpenDialogResult {
  std::uint64_t count;
  std::uint64_t length;
};

// ---------------------------------------------------------------------------
// Callbacks (main thread, context first, no result)

using TeskarAppKitHandle = void*;

using TeskarEventCallback = void (*)(void* context, const TeskarAppKitEvent* event);
using TeskarBridgeCallback = void (*)(void* context, std::uint64_t window_id, const char* label,
                                      std::uint64_t label_len, const char* message, std::uint64_t message_len,
                                      const char* origin, std::uint64_t origin_len);
using TeskarTrayCallback = void (*)(void* context, std::uint32_t item_id);

// ---------------------------------------------------------------------------
// The flat host interface as one table. Member `fooBar` is
// `teskar_appkit_foo_bar`. Booleans answer 1 yes, 0 no.

struct TeskarAppKitInterface {
  using H = TeskarAppKitHandle;
  using Str = const char*;
  using U64 = std::uint64_t;
  using I32 = std::int32_t;
  using U32 = std::uint32_t;

  // Life cycle, run loop and timers
  H (*create)(Str app_name, U64 app_name_len, Str display_name, U64 display_name_len, Str version, U64 version_len,
              Str about, U64 about_len, double x, double y, double width, double height, I32 has_web_content,
              Str window_title, U64 window_title_len, Str bundle_identifier, U64 bundle_identifier_len,
              Str icon_path, U64 icon_path_len, Str window_label, U64 window_label_len, I32 restore_frame,
              I32 resizable, I32 titlebar_style, I32 show_policy);
  void (*destroy)(H host);
  void (*setDockIconRgba)(H host, const std::uint8_t* pixels, U64 width, U64 height);
  void (*run)(H host, TeskarEventCallback callback, void* context);
  void (*stop)(H host);
  void (*requestFrame)(H host);
  void (*wake)(H host);
  void (*startTimer)(H host, U64 timer_id, U64 interval_ns, I32 repeats);
  void (*cancelTimer)(H host, U64 timer_id);
  void (*setBridgeCallback)(H host, TeskarBridgeCallback callback, void* context);
  void (*setTrayCallback)(H host, TeskarTrayCallback callback, void* context);

  // Windows
  bool (*createWindow)(H host, U64 id, Str title, U64 title_len, Str label, U64 label_len, double x, double y,
                       double width, double height, I32 restore_frame, I32 resizable, I32 titlebar_style,
                       I32 show_policy);
  bool (*setWindowContentMinSize)(H host, U64 id, double min_width, double min_height);
  bool (*focusWindow)(H host, U64 id);
  bool (*closeWindow)(H host, U64 id);
  bool (*minimizeWindow)(H host, U64 id);
  bool (*startWindowDrag)(H host, U64 id);
  bool (*windowChromeInsets)(H host, U64 id, double* top, double* left, double* bottom, double* right,
                             double* buttons_x, double* buttons_y, double* buttons_width, double* buttons_height);

  // Web content, bridge and navigation policy
  void (*loadWindowWebview)(H host, U64 id, Str source, U64 source_len, I32 source_kind, Str asset_root,
                            U64 asset_root_len, Str entry, U64 entry_len, Str origin, U64 origin_len,
                            I32 spa_fallback);
  bool (*createWebview)(H host, U64 id, Str label, U64 label_len, Str url, U64 url_len, double x, double y,
                        double width, double height, I32 layer, I32 transparent, I32 bridge_enabled);
  bool (*setWebviewFrame)(H host, U64 id, Str label, U64 label_len, double x, double y, double width,
                          double height);
  bool (*navigateWebview)(H host, U64 id, Str label, U64 label_len, Str url, U64 url_len);
  bool (*setWebviewZoom)(H host, U64 id, Str label, U64 label_len, double zoom);
  bool (*setWebviewLayer)(H host, U64 id, Str label, U64 label_len, I32 layer);
  bool (*closeWebview)(H host, U64 id, Str label, U64 label_len);
  void (*bridgeRespond)(H host, Str response, U64 response_len);
  void (*bridgeRespondWindow)(H host, U64 id, Str response, U64 response_len);
  void (*bridgeRespondWebview)(H host, U64 id, Str label, U64 label_len, Str response, U64 response_len);
  void (*emitWindowEvent)(H host, U64 id, Str name, U64 name_len, Str detail_json, U64 detail_json_len);
  void (*setSecurityPolicy)(H host, Str navigation_origins, U64 navigation_origins_len, Str external_urls,
                            U64 external_urls_len, I32 external_link_action);

  // Native views, GPU surfaces and accessibility
  bool (*createView)(H host, U64 id, Str label, U64 label_len, I32 kind, Str parent, U64 parent_len, I32 layer,
                     double x, double y, double width, double height, I32 visible, I32 enabled, Str role,
                     U64 role_len, Str accessibility_label, U64 accessibility_label_len, Str text, U64 text_len,
                     Str command, U64 command_len);
  bool (*updateView)(H host, U64 id, Str label, U64 label_len, I32 has_frame, double x, double y, double width,
                     double height, I32 has_layer, I32 layer, I32 has_visible, I32 visible, I32 has_enabled,
                     I32 enabled, I32 has_role, Str role, U64 role_len, I32 has_accessibility_label,
                     Str accessibility_label, U64 accessibility_label_len, I32 has_text, Str text, U64 text_len,
                     I32 has_command, Str command, U64 command_len);
  bool (*setViewFrame)(H host, U64 id, Str label, U64 label_len, double x, double y, double width, double height);
  bool (*setViewVisible)(H host, U64 id, Str label, U64 label_len, I32 visible);
  bool (*setViewCursor)(H host, U64 id, Str label, U64 label_len, I32 cursor);
  bool (*focusView)(H host, U64 id, Str label, U64 label_len);
  bool (*closeView)(H host, U64 id, Str label, U64 label_len);
  bool (*adoptViewSurface)(H host, U64 id, Str label, U64 label_len, void* surface);
  bool (*releaseViewSurface)(H host, U64 id, Str label, U64 label_len);
  bool (*presentGpuSurfacePixels)(H host, U64 id, Str label, U64 label_len, U64 width, U64 height, double scale,
                                  I32 has_dirty_rect, double dirty_x, double dirty_y, double dirty_width,
                                  double dirty_height, const std::uint8_t* rgba8, U64 byte_length);
  // Status 1 presented, 0 refused, -1 no such view.
  std::int64_t (*presentGpuSurfacePacket)(H host, U64 id, Str label, U64 label_len, double surface_width,
                                          double surface_height, double scale, U32 clear_r, U32 clear_g,
                                          U32 clear_b, U32 clear_a, I32 requires_render, U64 command_count,
                                          U64 unsupported_command_count, I32 representable,
                                          const std::uint8_t* json, U64 byte_length);
  std::int64_t (*presentGpuSurfacePacketBinary)(H host, U64 id, Str label, U64 label_len, double surface_width,
                                                double surface_height, double scale, U32 clear_r, U32 clear_g,
                                                U32 clear_b, U32 clear_a, I32 requires_render, U64 command_count,
                                                U64 unsupported_command_count, I32 representable,
                                                const std::uint8_t* packet, U64 byte_length);
  bool (*requestGpuSurfaceFrame)(H host, U64 id, Str label, U64 label_len);
  bool (*noteGpuSurfaceInput)(H host, U64 id, Str label, U64 label_len);
  bool (*setGpuSurfaceScrollDrivers)(H host, U64 id, Str label, U64 label_len,
                                     const TeskarScrollDriverRecord* drivers, U64 count);
  bool (*updateWidgetAccessibility)(H host, U64 id, Str label, U64 label_len, const WidgetAccessibilityNode* nodes,
                                    U64 count);
  bool (*showContextMenu)(H host, U64 id, Str label, U64 label_len, double x, double y, U64 token,
                          const TeskarContextMenuItem* items, U64 count);
  bool (*uploadGpuSurfaceImage)(H host, U64 image_id, U64 width, U64 height, const std::uint8_t* rgba8,
                                U64 byte_length);
  bool (*removeGpuSurfaceImage)(H host, U64 image_id);

  // Menus, shortcuts and tray (parallel arrays)
  void (*setMenus)(H host, const Str* titles, const U64* title_lens, U64 menu_count, const U32* item_menu_indices,
                   const Str* item_labels, const U64* item_label_lens, const Str* item_commands,
                   const U64* item_command_lens, const Str* item_keys, const U64* item_key_lens,
                   const U32* item_modifiers, const I32* item_separators, const I32* item_enabled,
                   const I32* item_checked, U64 item_count);
  void (*setShortcuts)(H host, const Str* ids, const U64* id_lens, const Str* keys, const U64* key_lens,
                       const U32* modifiers, U64 count);
  void (*createTray)(H host, Str icon_path, U64 icon_path_len, Str title, U64 title_len, Str tool_tip,
                     U64 tool_tip_len);
  void (*updateTrayMenu)(H host, const U32* item_ids, const Str* item_labels, const U64* item_label_lens,
                         const I32* item_separators, const I32* item_enabled, U64 count);
  void (*updateTrayTitle)(H host, Str title, U64 title_len);
  void (*removeTray)(H host);

  // System services (the handle is accepted and not used)
  U64 (*clipboardRead)(H host, char* buffer, U64 capacity);
  U64 (*clipboardReadData)(H host, Str mime_type, U64 mime_type_len, char* buffer, U64 capacity);
  bool (*clipboardWrite)(H host, Str bytes, U64 length);
  bool (*clipboardWriteData)(H host, Str mime_type, U64 mime_type_len, Str bytes, U64 length);
  bool (*showNotification)(H host, Str title, U64 title_len, Str subtitle, U64 subtitle_len, Str body,
                           U64 body_len);
  bool (*openExternalUrl)(H host, Str url, U64 url_len);
  bool (*revealPath)(H host, Str path, U64 path_len);
  bool (*addRecentDocument)(H host, Str path, U64 path_len);
  bool (*clearRecentDocuments)(H host);
  bool (*setCredential)(H host, Str service, U64 service_len, Str account, U64 account_len, Str secret,
                        U64 secret_len);
  // Length of the secret; 0 when not found.
  U64 (*getCredential)(H host, Str service, U64 service_len, Str account, U64 account_len, char* buffer,
                       U64 capacity);
  bool (*deleteCredential)(H host, Str service, U64 service_len, Str account, U64 account_len);
  TeskarOpenDialogResult (*showOpenDialog)(H host, const TeskarOpenDialogOptions* options, char* buffer,
                                           U64 capacity);
  // 0 cancelled, the path's length, or capacity + 1 when it did not fit.
  U64 (*showSaveDialog)(H host, const TeskarSaveDialogOptions* options, char* buffer, U64 capacity);
  // The button pressed: 0, 1 or 2.
  I32 (*showMessageDialog)(H host, const TeskarMessageDialogOptions* options);

  // Audio: load answers 0 loaded, 1 not found, 2 failed.
  I32 (*audioLoad)(H host, Str path, U64 path_len);
  I32 (*audioLoadUrl)(H host, Str url, U64 url_len, Str cache_path, U64 cache_path_len, U64 expected_bytes);
  bool (*audioPlay)(H host);
  bool (*audioPause)(H host);
  bool (*audioStop)(H host);
  bool (*audioSeek)(H host, U64 position_ms);
  bool (*audioSetVolume)(H host, double volume);

  // Text and images (no handle; any thread)
  I32 (*registerFont)(U64 font_id, const std::uint8_t* bytes, U64 length);
  double (*measureText)(U64 font_id, Str text, U64 text_len, double size);
  I32 (*measureTextAdvances)(U64 font_id, Str text, U64 text_len, float* advances, double size);
  // 1 decoded, 0 failed, -1 buffer too small (width and height then reported).
  I32 (*decodeImage)(const std::uint8_t* bytes, U64 length, std::uint8_t* pixels, U64 capacity, U64* out_width,
                     U64* out_height);
};

}  // namespace teskar
