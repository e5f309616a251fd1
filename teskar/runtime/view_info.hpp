#pragma once

// Public snapshots of views: what view creation, updates, focus and listings
// answer with. Texts are spans into the record they were taken from and stay
// valid until that record changes or moves.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/platform/platform.hpp"

namespace teskar {

inline constexpr std::uint64_t kGpuFrameIntervalNs = 16666667;
inline constexpr std::uint64_t kGpuInputLatencyBudgetNs = 16666667;
inline constexpr std::uint64_t kGpuFirstFrameLatencyBudgetNs = 150000000;

// Frame figures of a GPU-surface view kept for the view listings and the
// frame tick.
struct GpuFrameFigures {
  std::uint64_t frame_count = 0;
  std::uint64_t last_frame_timestamp_ns = 0;
  std::uint64_t frame_interval_ns = kGpuFrameIntervalNs;
  std::uint64_t input_latency_budget_ns = kGpuInputLatencyBudgetNs;
  std::uint64_t input_latency_ns = 0;
  std::uint64_t input_latency_exceeded_count = 0;
  bool input_latency_ok = true;
  std::uint64_t first_frame_request_ns = 0;  // wall clock at creation
  std::uint64_t first_frame_latency_budget_ns = kGpuFirstFrameLatencyBudgetNs;
  std::uint64_t first_frame_latency_ns = 0;
  std::uint64_t first_frame_latency_exceeded_count = 0;
  bool first_frame_latency_ok = true;
  bool first_present_recorded = false;
  bool nonblank = false;
  std::uint32_t sample_color = 0;
  std::uint8_t surface_backend = 0;
  std::uint8_t surface_pixel_format = 0;
  std::uint8_t surface_present_mode = 0;
  std::uint8_t surface_alpha_mode = 0;
  std::uint8_t surface_color_space = 0;
  std::uint8_t surface_vsync = 0;
  std::uint8_t surface_status = 0;
};

// One view as listings and view commands report it. Web views (child and
// main) are reported in the same shape with kind webview and role "WebView".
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
  GpuFrameFigures gpu_frame;
  std::uint64_t widget_revision = 0;
  ViewCursor cursor = ViewCursor::arrow;
};

// A web view (a child web view or a window's own) as the web-view commands
// report it.
struct WebViewInfo {
  std::uint64_t id = 0;
  std::uint64_t window_id = 0;
  std::string_view label;
  std::optional<std::string_view> parent;
  std::string_view url;
  Rect frame;  // window coordinates
  std::int32_t layer = 0;
  double zoom = 1.0;
  bool transparent = false;
  bool bridge = true;
  bool focused = false;
  bool open = false;

  // The web view in the shape of a view listing entry.
  ViewInfo viewInfo() const;
};

}  // namespace teskar
