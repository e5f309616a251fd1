#pragma once

// Records of the view registry: native and GPU-surface views (32 slots) and
// child web views (16 slots). Slots are found by window id and label, never
// kept by index: removal moves later slots down.
#include <cstdint>
#include <type_traits>

#include "teskar/base/fixed_string.hpp"
#include "teskar/platform/platform.hpp"
#include "teskar/runtime/view_canvas_state.hpp"

namespace teskar {

inline constexpr std::size_t kViewCapacity = 32;
inline constexpr std::size_t kWebViewCapacity = 16;
inline constexpr std::size_t kViewLabelBytes = 64;
inline constexpr std::size_t kViewRoleBytes = 64;
inline constexpr std::size_t kViewAccessibilityLabelBytes = 256;
inline constexpr std::size_t kViewTextBytes = 1024;
inline constexpr std::size_t kViewCommandBytes = 128;
inline constexpr std::size_t kWebViewUrlBytes = 4096;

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

struct RuntimeView {
  std::uint64_t id = 0;
  std::uint64_t window_id = 0;
  ViewKind kind = ViewKind::button;
  FixedString<kViewLabelBytes> label;
  bool has_parent = false;
  FixedString<kViewLabelBytes> parent;
  FixedString<kViewRoleBytes> role;
  FixedString<kViewAccessibilityLabelBytes> accessibility_label;
  FixedString<kViewTextBytes> text;
  FixedString<kViewCommandBytes> command;
  // Relative to the parent view, or to the window's content area.
  Rect frame;
  std::int32_t layer = 0;
  bool visible = true;
  bool enabled = true;
  bool transparent = false;
  bool bridge = false;
  bool focused = false;  // holds the keyboard focus of its window
  bool open = false;     // closed slots are skipped by look-ups

  // GPU surface.
  GpuSurfaceSettings gpu_settings;
  float gpu_width = 0;
  float gpu_height = 0;
  float gpu_scale = 1;
  GpuSurfaceStatus gpu_status = GpuSurfaceStatus::unavailable;
  std::uint64_t created_ns = 0;
  float clear_color[4] = {0, 0, 0, 1};
  GpuFrameFigures gpu_frame;

  // The retained canvas widget state (why a slot is large).
  ViewCanvasState canvas;
};

struct RuntimeWebView {
  std::uint64_t id = 0;
  std::uint64_t window_id = 0;
  FixedString<kViewLabelBytes> label;
  bool has_parent = false;
  FixedString<kViewLabelBytes> parent;
  FixedString<kWebViewUrlBytes> url;
  double zoom = 1.0;
  Rect applied_frame;    // window coordinates, as last given to the platform
  Rect requested_frame;  // relative to the parent, as the caller gave it
  std::int32_t layer = 0;
  bool transparent = false;
  bool bridge = false;
  bool focused = false;
  bool open = false;
};

static_assert(std::is_trivially_copyable_v<RuntimeView>);
static_assert(std::is_trivially_copyable_v<RuntimeWebView>);
static_assert(sizeof(RuntimeWebView) == 4304);
// The view slot grows as the canvas state joins it; the slot is only ever
// held inside the runtime block.
static_assert(sizeof(RuntimeView) >= sizeof(ViewCanvasState) + kViewTextBytes);

}  // namespace teskar
