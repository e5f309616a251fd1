#pragma once

// Records of the view registry: native and GPU-surface views (32 slots) and
// child web views (16 slots). Slots are found by window id and label, never
// kept by index: removal moves later slots down.
#include <cstdint>
#include <type_traits>

#include "teskar/base/fixed_string.hpp"
#include "teskar/platform/platform.hpp"
#include "teskar/runtime/view_canvas_state.hpp"
#include "teskar/runtime/view_info.hpp"

namespace teskar {

inline constexpr std::size_t kViewCapacity = 32;
inline constexpr std::size_t kWebViewCapacity = 16;
inline constexpr std::size_t kViewLabelBytes = 64;
inline constexpr std::size_t kViewRoleBytes = 64;
inline constexpr std::size_t kViewAccessibilityLabelBytes = 256;
inline constexpr std::size_t kViewTextBytes = 1024;
inline constexpr std::size_t kViewCommandBytes = 128;
inline constexpr std::size_t kWebViewUrlBytes = 4096;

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
  ViewPresentFigures present;

  // The retained canvas widget state (why a slot is large).
  ViewCanvasState canvas;

  // The public snapshot; spans point into this record.
  ViewInfo info() const;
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

  // The web view as listings report it; spans point into this record.
  WebViewInfo info() const;
};

static_assert(std::is_trivially_copyable_v<RuntimeView>);
static_assert(std::is_trivially_copyable_v<RuntimeWebView>);
static_assert(sizeof(RuntimeWebView) == 4304);
// The view slot grows as the canvas state joins it; the slot is only ever
// held inside the runtime block.
static_assert(sizeof(RuntimeView) >= sizeof(ViewCanvasState) + kViewTextBytes);

}  // namespace teskar
