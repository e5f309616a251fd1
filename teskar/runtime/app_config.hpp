#pragma once

// The framework configuration an application fills in before the run loop
// starts. The runtime block keeps its own copy, so every text is held inline.
#include <cstdint>
#include <type_traits>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/fixed_string.hpp"

namespace teskar {

inline constexpr std::size_t kAppNameBytes = 128;
inline constexpr std::size_t kAppVersionBytes = 64;
inline constexpr std::size_t kAppAboutBytes = 1024;
inline constexpr std::size_t kAppIdentifierBytes = 256;
inline constexpr std::size_t kAppPathBytes = 1024;
inline constexpr std::size_t kWindowLabelBytes = 64;
inline constexpr std::size_t kWindowTitleBytes = 128;
inline constexpr std::size_t kStartupWindowCapacity = 16;

// One declared window: where it opens and how the platform shows it.
struct WindowConfig {
  std::uint64_t id = 0;
  FixedString<kWindowLabelBytes> label;
  FixedString<kWindowTitleBytes> title;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  // 0 or less leaves the platform's minimum alone.
  float min_width = 0;
  float min_height = 0;
  bool resizable = true;
  bool restore_frame = false;
  std::uint8_t title_bar_style = 0;  // 0 to 3
  std::uint8_t show_policy = 0;      // 0 immediate, 1 after the first canvas frame
};

struct AppConfig {
  FixedString<kAppNameBytes> name;
  FixedString<kAppNameBytes> display_name;
  FixedString<kAppVersionBytes> version;
  FixedString<kAppAboutBytes> about;
  FixedString<kAppIdentifierBytes> bundle_identifier;
  FixedString<kAppPathBytes> icon_path;
  // Title of start-up windows that declare none (then the main window's
  // title, then the application name).
  FixedString<kWindowTitleBytes> window_title;
  WindowConfig main_window;
  BoundedList<WindowConfig, kStartupWindowCapacity> startup_windows;
  // Build-time capability: the web layer (main and child web views) exists.
  bool has_web_content = false;
};

static_assert(std::is_trivially_copyable_v<WindowConfig>);
static_assert(std::is_trivially_copyable_v<AppConfig>);

}  // namespace teskar
