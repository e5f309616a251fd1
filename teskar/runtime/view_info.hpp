#pragma once

// Public snapshots of views: what view creation, updates, focus and listings
// answer with. Texts are spans into the record they were taken from and stay
// valid until that record changes or moves.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/base/fixed_string.hpp"
#include "teskar/canvas/model/frame_clock.hpp"
#include "teskar/canvas/model/gpu_surface_frame.hpp"
#include "teskar/platform/platform.hpp"

namespace teskar {

inline constexpr std::uint64_t kGpuFrameIntervalNs = 16666667;
inline constexpr std::uint64_t kGpuInputLatencyBudgetNs = 16666667;
inline constexpr std::uint64_t kGpuFirstFrameLatencyBudgetNs = 150000000;

// Frame figures of a GPU-surface view kept for the view listings and the
// frame tick.
struct GpuFrameFigures {
  std::uint64_t frame_index = 0;  // of the last gpu_surface_frame tick
  std::uint64_t last_frame_timestamp_ns = 0;  // as the host stamped it
  std::int64_t motion_offset_ns = 0;           // the motion clock's, from that stamp
  bool motion_started = false;                 // a frame was taken (its stamp may be 0)
  std::uint64_t frame_interval_ns = kGpuFrameIntervalNs;
  std::uint64_t input_latency_budget_ns = kGpuInputLatencyBudgetNs;
  std::uint64_t input_timestamp_ns = 0;  // the last measured input
  std::uint64_t input_latency_ns = 0;
  std::uint64_t input_latency_exceeded_count = 0;
  bool input_latency_ok = true;
  std::uint64_t first_frame_request_ns = 0;  // the monotonic clock at creation
  std::uint64_t first_frame_latency_budget_ns = kGpuFirstFrameLatencyBudgetNs;
  std::uint64_t first_frame_latency_ns = 0;
  std::uint64_t first_frame_latency_exceeded_count = 0;
  bool first_frame_latency_ok = true;
  bool first_present_recorded = false;
  bool nonblank = false;
  std::uint32_t sample_color = 0;
  // The surface state enumerations of the last frame are kept in the view's
  // surface settings and status, which listings report.
};

// The clock of the view's motion at its last frame.
inline MotionClock motionClockOf(const GpuFrameFigures& g) {
  return {g.last_frame_timestamp_ns, g.motion_offset_ns, g.motion_started};
}

// Keeps `clock` as the view's motion clock.
inline void setMotionClock(GpuFrameFigures& g, MotionClock clock) {
  g.last_frame_timestamp_ns = clock.last_stamp_ns;
  g.motion_offset_ns = clock.offset_ns;
  g.motion_started = clock.started;
}

// Takes a frame stamped `stamp_ns` as the view's last: its motion clock
// goes on to it (`advanceMotionClock`). Answers the clock's reading there.
inline std::uint64_t advanceViewMotionClock(GpuFrameFigures& g, std::uint64_t stamp_ns) {
  MotionClock clock = motionClockOf(g);
  const std::uint64_t now = advanceMotionClock(clock, stamp_ns);
  setMotionClock(g, clock);
  return now;
}

// The words of a view record's enumerations, by value, shared by the view
// JSON and the automation snapshot.
inline constexpr std::string_view kViewKindWords[] = {
    "webview",    "toolbar",      "titlebar_accessory", "sidebar",     "statusbar",   "split",
    "stack",      "button",       "icon_button",        "list_item",   "checkbox",    "toggle",
    "segmented_control", "text_field", "search_field",  "label",       "spacer",      "gpu_surface",
    "progress_indicator"};
inline constexpr std::string_view kGpuBackendWords[] = {"none", "metal", "software"};
inline constexpr std::string_view kGpuPixelFormatWords[] = {"none", "bgra8_unorm"};
inline constexpr std::string_view kGpuPresentModeWords[] = {"none", "timer"};
inline constexpr std::string_view kGpuAlphaModeWords[] = {"none", "opaque", "premultiplied"};
inline constexpr std::string_view kGpuColorSpaceWords[] = {"none", "srgb", "display_p3"};
inline constexpr std::string_view kGpuStatusWords[] = {"unavailable", "initializing", "ready", "lost"};
inline constexpr std::string_view kCanvasFrameRiskWords[] = {"idle", "low", "moderate", "high"};
inline constexpr std::string_view kViewCursorWords[] = {"arrow", "pointing_hand", "text", "resize_horizontal"};

// How the host was last given a GPU-surface view's frames; only the
// automation snapshot reports these. All 0 until a presentation records them.
struct ViewPresentFigures {
  std::uint8_t path = 0;             // 0 none, 1 packet, 2 pixels
  std::uint8_t mode = 0;             // 0 none, 1 full, 2 patch
  std::uint8_t fallback_reason = 0;  // 0 none .. 5 patch_refused
  std::uint64_t fallback_needed_count = 0;
  std::uint64_t fallback_limit = 0;
  FixedString<32> fallback_command;
  std::uint64_t fallback_frames = 0;
  std::uint64_t patch_bytes = 0;
  std::uint64_t patch_upserts = 0;
  std::uint64_t patch_evicts = 0;
  std::uint64_t retained_commands = 0;  // 0 unless a retained presentation is held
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
  // The last recorded canvas frame's figures, with the view's display-list
  // revision and command count and its widget node and semantics counts.
  GpuSurfaceFrame canvas_frame = unrecordedCanvasFrame();
  ViewPresentFigures present;
  std::uint64_t context_menu_item_count = 0;  // stored for the widget tree, at most 512

  // A view whose canvas has not been recorded yet: every figure 0 except the
  // packet-representable and budget-ok flags.
  static GpuSurfaceFrame unrecordedCanvasFrame() {
    GpuSurfaceFrame frame;
    frame.status.gpu_packet_representable = 1;
    frame.status.budget_ok = 1;
    return frame;
  }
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
