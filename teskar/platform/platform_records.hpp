#pragma once

// Argument and result records of the platform operations. Texts and lists
// are spans owned by the caller and valid only for the duration of the call.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "teskar/vector/geometry.hpp"

namespace teskar {

// Keyboard modifiers, one byte each. A macOS Command key sets both primary
// and command.
struct KeyModifiers {
  bool primary = false;
  bool command = false;
  bool control = false;
  bool option = false;
  bool shift = false;

  bool operator==(const KeyModifiers&) const = default;
};
static_assert(sizeof(KeyModifiers) == 5);

// A surface of the platform: the main window's content, or a window's.
struct PlatformSurface {
  std::uint64_t surface_id = 0;
  std::uint64_t reserved = 0;
  float width = 0;
  float height = 0;
  float scale = 0;
  float safe_area_top = 0;
  float safe_area_right = 0;
  float safe_area_bottom = 0;
  float safe_area_left = 0;
  float keyboard_top = 0;
  float keyboard_right = 0;
  float keyboard_bottom = 0;
  float keyboard_left = 0;
  std::uint32_t unused = 0;

  bool operator==(const PlatformSurface&) const = default;
};
static_assert(sizeof(PlatformSurface) == 64);

// ---------------------------------------------------------------- windows

enum class WindowSourceKind : std::uint8_t { html = 0, url = 1, assets = 2 };

struct AssetSourceOptions {
  std::string_view asset_root;
  std::string_view entry;
  std::string_view origin;
  bool single_page_fallback = false;
};

// What a window's main web view shows.
struct WindowSource {
  WindowSourceKind kind = WindowSourceKind::html;
  std::string_view text;  // inline HTML or URL
  bool has_assets = false;
  AssetSourceOptions assets;
};

inline constexpr std::size_t kWindowSourceTextBytes = 65'536;
inline constexpr std::size_t kWindowSourceAssetTextBytes = 4'096;

// Public state of a window: result of createWindow and payload of
// window_frame_changed.
struct WindowStateRecord {
  std::uint64_t id = 0;
  std::string_view label;
  std::string_view title;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float scale = 0;
  bool open = false;
  bool focused = false;
  bool maximized = false;
  bool fullscreen = false;
};

// What the platform's createWindow receives.
struct PlatformWindowOptions {
  std::uint64_t id = 0;
  std::string_view label;
  std::string_view title;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float min_content_width = 0;  // 0 or less leaves the platform's minimum
  float min_content_height = 0;
  bool resizable = false;
  bool restore_frame = false;
  bool reserved_flag = false;      // not used by the macOS platform
  std::uint8_t title_bar_style = 0;  // 0 to 3
  std::uint8_t show_policy = 0;      // 0 or 1
};

// Insets of a window's own chrome and its window-button area.
struct WindowChrome {
  float top = 0;
  float left = 0;
  float bottom = 0;
  float right = 0;
  Rect buttons;
};

// ---------------------------------------------------------------- views

// Kinds of native views, in their record order.
enum class ViewKind : std::uint8_t {
  webview = 0,
  toolbar = 1,
  titlebar_accessory = 2,
  sidebar = 3,
  statusbar = 4,
  split = 5,
  stack = 6,
  button = 7,
  icon_button = 8,
  list_item = 9,
  checkbox = 10,
  toggle = 11,
  segmented_control = 12,
  text_field = 13,
  search_field = 14,
  label = 15,
  spacer = 16,
  gpu_surface = 17,
  progress_indicator = 18,
};
inline constexpr std::size_t kViewKindCount = 19;

// "titlebar_accessory"; the one name every listing uses.
std::string_view viewKindName(ViewKind kind);
// Accepts the name and, where there is one, its camel-case alias
// ("titlebarAccessory").
std::optional<ViewKind> viewKindFromName(std::string_view name);

enum class ViewCursor : std::uint8_t { arrow = 0, pointing_hand = 1, text = 2, resize_horizontal = 3 };

struct GpuSurfaceSettings {
  std::uint8_t backend = 0;       // 0 none, 1 metal, 2 software
  std::uint8_t pixel_format = 0;  // 0 none, 1 bgra8_unorm
  std::uint8_t present_mode = 0;  // 0 none, 1 timer
  std::uint8_t alpha_mode = 0;    // 0 none, 1 opaque, 2 premultiplied
  std::uint8_t color_space = 0;   // 0 none, 1 srgb, 2 display_p3
  bool vsync = false;

  bool operator==(const GpuSurfaceSettings&) const = default;
};

enum class GpuSurfaceStatus : std::uint8_t { unavailable = 0, initializing = 1, ready = 2, lost = 3 };

struct ViewOptions {
  std::uint64_t window_id = 0;
  std::string_view label;
  bool has_parent = false;
  std::string_view parent;
  std::string_view role;
  std::string_view accessibility_label;
  std::string_view text;
  std::string_view command;
  std::string_view url;
  Rect frame;  // relative to the parent
  std::int32_t layer = 0;
  ViewKind kind = ViewKind::webview;
  bool visible = true;
  bool enabled = true;
  bool transparent = false;
  bool bridge = false;
  GpuSurfaceSettings gpu;
};

// A partial update: only members whose has_ flag is set change. An absent
// text differs from an empty one.
struct ViewUpdate {
  bool has_role = false;
  bool has_accessibility_label = false;
  bool has_text = false;
  bool has_command = false;
  bool has_url = false;
  bool has_frame = false;
  bool has_layer = false;
  bool has_visible = false;
  bool has_enabled = false;
  std::string_view role;
  std::string_view accessibility_label;
  std::string_view text;
  std::string_view command;
  std::string_view url;
  Rect frame;
  std::int32_t layer = 0;
  bool visible = false;
  bool enabled = false;
};

struct WebViewOptions {
  std::uint64_t window_id = 0;
  std::string_view label;
  std::string_view url;
  Rect frame;  // window coordinates
  std::int32_t layer = 0;
  bool transparent = false;
  bool bridge = false;
};

// ---------------------------------------------------------------- clipboard

struct ClipboardData {
  std::string_view mime_type;
  std::span<const std::uint8_t> data;
};

// ---------------------------------------------------------------- dialogs

struct DialogFilter {
  std::string_view name;
  std::span<const std::string_view> extensions;
};

struct OpenDialogOptions {
  std::string_view title;
  std::string_view default_path;
  std::span<const DialogFilter> filters;
  bool allow_directories = false;
  bool allow_multiple = false;
};

struct SaveDialogOptions {
  std::string_view title;
  std::string_view default_directory;
  std::string_view default_name;
  std::span<const DialogFilter> filters;
};

struct MessageDialogOptions {
  std::int32_t style = 0;
  std::string_view title;
  std::string_view message;
  std::string_view detail;
  std::string_view buttons[3];  // empty labels are not shown
};

// ---------------------------------------------------------------- system services

struct NotificationOptions {
  std::string_view title;
  std::string_view subtitle;
  std::string_view body;
};

struct CredentialKey {
  std::string_view service;
  std::string_view account;
};

struct Credential {
  std::string_view service;
  std::string_view account;
  std::string_view secret;
};

struct TrayMenuItem {
  std::uint32_t id = 0;
  std::string_view label;
  bool separator = false;
  bool enabled = true;
};

struct TrayOptions {
  std::string_view icon_path;
  std::string_view title;
  std::string_view tooltip;
  std::span<const TrayMenuItem> items;
};

struct SecurityPolicy {
  std::span<const std::string_view> bridge_origins;
  std::span<const std::string_view> navigation_origins;
  std::span<const std::string_view> external_urls;
  std::int32_t external_link_action = 0;
};

struct MenuItem {
  std::string_view label;
  std::string_view command;
  std::string_view key;  // accelerator key; empty for none
  KeyModifiers modifiers;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
};

struct Menu {
  std::string_view title;
  std::span<const MenuItem> items;
};

struct Shortcut {
  std::string_view id;
  std::string_view key;
  KeyModifiers modifiers;
};

struct AudioUrlSource {
  std::string_view url;
  std::string_view cache_path;
  std::uint64_t expected_size = 0;
};

// ---------------------------------------------------------------- GPU surfaces

struct GpuSurfacePixelFrame {
  std::uint64_t window_id = 0;
  std::string_view label;
  std::uint64_t pixel_width = 0;
  std::uint64_t pixel_height = 0;
  std::span<const std::uint8_t> rgba;  // RGBA8, row after row
  float scale = 1;
  bool has_dirty = false;
  Rect dirty;
};

struct GpuSurfacePacket {
  std::uint64_t window_id = 0;
  std::string_view label;
  std::uint64_t command_count = 0;
  std::uint64_t unsupported_command_count = 0;
  std::span<const std::uint8_t> json;
  std::span<const std::uint8_t> binary;
  float surface_width = 0;
  float surface_height = 0;
  float surface_scale = 0;
  std::uint8_t clear_r = 0;
  std::uint8_t clear_g = 0;
  std::uint8_t clear_b = 0;
  std::uint8_t clear_a = 0;
  bool requires_render = false;
  bool representable = false;
};

struct GpuSurfaceImage {
  std::uint64_t id = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct GpuSurfaceFont {
  std::uint64_t font_id = 0;
  std::span<const std::uint8_t> bytes;
};

struct DecodedImage {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

}  // namespace teskar
