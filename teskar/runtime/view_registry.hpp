#pragma once

// Look-ups of the window table and the view registry, and the registry
// services other subsystems call. Look-ups answer slot indexes valid only
// until the next table change or platform call.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/platform/platform_records.hpp"
#include "teskar/runtime/app_handle.hpp"

namespace teskar {

struct Runtime;

// The public snapshot of one view (views, child web views and a window's main
// web view alike). Texts are spans into the runtime's records, valid until the
// view changes.
struct ViewInfo {
  std::uint64_t id = 0;
  std::string_view label;
  std::uint64_t window_id = 0;
  ViewKind kind = ViewKind::webview;
  std::optional<std::string_view> parent;
  std::string_view role;
  std::string_view accessibility_label;
  std::string_view text;
  std::string_view command;
  std::string_view url;
  Rect frame;
  std::int32_t layer = 0;
  bool visible = true;
  bool enabled = true;
  bool transparent = false;
  bool bridge = false;
  bool focused = false;
  bool open = true;
  GpuSurfaceSettings gpu;
  float gpu_width = 0;
  float gpu_height = 0;
  float gpu_scale = 1;
  GpuSurfaceStatus gpu_status = GpuSurfaceStatus::unavailable;
};

// First window with the id.
std::optional<std::uint32_t> findWindowIndex(const Runtime& runtime, std::uint64_t window_id);
// First open view / child web view of the window with exactly this label.
std::optional<std::uint32_t> findViewIndex(const Runtime& runtime, std::uint64_t window_id, std::string_view label);
std::optional<std::uint32_t> findWebViewIndex(const Runtime& runtime, std::uint64_t window_id,
                                              std::string_view label);

// Focuses the view, child web view or main web view ("main") of the window.
Status focusView(Runtime& runtime, std::uint64_t window_id, std::string_view label);
// Focuses the next (or previous) focusable view of the window, wrapping.
Status focusAdjacentView(Runtime& runtime, std::uint64_t window_id, bool reverse);
// The views of one window: its main web view, its views, its child web views;
// at most out.size(). Never fails.
std::size_t listViews(const Runtime& runtime, std::uint64_t window_id, std::span<ViewInfo> out);
// Asks the application for the main window's source again and reloads every
// window that follows it.
Status reloadWindows(Runtime& runtime, const AppHandle& app);

}  // namespace teskar
