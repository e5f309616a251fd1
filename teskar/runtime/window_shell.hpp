#pragma once

// A window's declared shell: the views it is made of, docked and nested, and
// the record that keeps the declaration for relayout (16 records, one per
// window that has a shell).
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "teskar/base/fixed_string.hpp"
#include "teskar/platform/platform.hpp"

namespace teskar {

inline constexpr std::size_t kShellSpecCapacity = 128;
inline constexpr std::size_t kShellRecordCapacity = 16;
inline constexpr std::size_t kShellLabelBytes = 64;

enum class DockEdge : std::uint8_t { top = 0, right = 1, bottom = 2, left = 3 };

// One declared view. Texts are spans of the caller's declaration.
struct ShellViewSpec {
  std::string_view label;
  ViewKind kind = ViewKind::webview;
  std::optional<std::string_view> parent;
  std::optional<DockEdge> dock;
  bool fill = false;
  std::optional<bool> vertical;
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> width;
  std::optional<float> height;
  std::optional<float> min_width;
  std::optional<float> min_height;
  std::optional<float> max_width;
  std::optional<float> max_height;
  std::int32_t layer = 0;
  bool visible = true;
  bool enabled = true;
  std::optional<std::string_view> role;
  std::optional<std::string_view> accessibility_label;
  std::optional<std::string_view> text;
  std::optional<std::string_view> command;
  std::optional<std::string_view> url;
  // Absent settings take 1 (metal, bgra8_unorm, timer, opaque, srgb, vsync on).
  std::optional<std::uint8_t> gpu_backend;
  std::optional<std::uint8_t> gpu_pixel_format;
  std::optional<std::uint8_t> gpu_present_mode;
  std::optional<std::uint8_t> gpu_alpha_mode;
  std::optional<std::uint8_t> gpu_color_space;
  std::optional<bool> gpu_vsync;
};

// A stored spec: geometry and layer only. Its label and parent are the
// entries of the same index in the record's label and parent buffers.
struct StoredShellViewSpec {
  ViewKind kind = ViewKind::webview;
  bool has_parent = false;
  std::optional<DockEdge> dock;
  bool fill = false;
  std::optional<bool> vertical;
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> width;
  std::optional<float> height;
  std::optional<float> min_width;
  std::optional<float> min_height;
  std::optional<float> max_width;
  std::optional<float> max_height;
  std::int32_t layer = 0;
  bool visible = true;
  bool enabled = true;
};

struct WindowShellRecord {
  std::uint64_t window_id = 0;
  std::uint32_t spec_count = 0;
  StoredShellViewSpec specs[kShellSpecCapacity];
  FixedString<kShellLabelBytes> labels[kShellSpecCapacity];
  FixedString<kShellLabelBytes> parents[kShellSpecCapacity];
};

static_assert(std::is_trivially_copyable_v<ShellViewSpec>);
static_assert(std::is_trivially_copyable_v<WindowShellRecord>);
static_assert(sizeof(WindowShellRecord) == 27664);

}  // namespace teskar
