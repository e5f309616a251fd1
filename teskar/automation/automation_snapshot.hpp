#pragma once

// The automation snapshot: one in-memory picture of the runtime (windows,
// views, canvas widgets, diagnostics, frame profile, tray, audio, recent
// dispatch errors and content source) from which the automation text files
// are printed. The model owns nothing: its lists are slices into a storage
// block that every collection overwrites, and its texts point into the
// runtime's records, so it must be printed before the runtime changes.
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_info.hpp"
#include "teskar/widgets/model/widget_semantics.hpp"

namespace teskar {

inline constexpr std::size_t kSnapshotWindowCapacity = 16;
inline constexpr std::size_t kSnapshotViewCapacity = 64;
inline constexpr std::size_t kSnapshotWidgetCapacity = 32768;
inline constexpr std::size_t kSnapshotMenuItemCapacity = 16384;
inline constexpr std::size_t kSnapshotTrayItemCapacity = 32;

// The capacity figures every snapshot reports.
inline constexpr std::uint64_t kSnapshotWidgetNodeLimit = 1024;
inline constexpr std::uint64_t kSnapshotWidgetSemanticsLimit = 1024;
inline constexpr std::uint64_t kSnapshotContextMenuItemLimit = 512;
inline constexpr std::uint64_t kSnapshotTextLayoutPlanLimit = 2048;
inline constexpr std::uint64_t kSnapshotTextLayoutLineLimit = 8192;

struct SnapshotWindow {
  std::uint64_t id = 0;
  std::string_view title;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool focused = false;
};

// The items a virtual list renders (end exclusive) and shows, narrowed to
// u32 with saturation.
struct SnapshotVirtualRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t rendered = 0;
};

// One semantics record of an open GPU-surface view.
struct SnapshotWidget {
  std::uint64_t window_id = 0;
  std::string_view view_label;
  std::uint64_t widget_id = 0;
  std::string_view role_name;
  std::string_view name;
  OptionalValue<std::uint64_t> parent;  // the parent record's widget id
  std::span<const ContextMenuItem> context_menu;
  std::string_view text;
  std::string_view placeholder;
  OptionalValue<std::uint64_t> row_index;
  OptionalValue<std::uint64_t> column_index;
  OptionalValue<std::uint64_t> row_count;
  OptionalValue<std::uint64_t> column_count;
  OptionalValue<ByteRange> selection;
  OptionalValue<ByteRange> composition;
  OptionalValue<float> value;
  OptionalValue<SetPosition> list_position;
  SemanticScroll scroll;  // present flag set when the widget scrolls
  Rect bounds;            // window coordinates
  OptionalValue<SnapshotVirtualRange> virtual_range;
  bool focused = false;
  bool enabled = true;
  bool hovered = false;
  bool pressed = false;
  bool selected = false;
  bool expanded = false;
  bool has_expanded_state = false;
  bool required = false;
  bool read_only = false;
  bool invalid = false;
  WidgetActionFlags actions;
};

struct SnapshotTrayItem {
  std::uint32_t id = 0;
  std::string_view label;
  std::string_view command;
  bool separator = false;
  bool enabled = true;
};

struct AutomationDiagnostics {
  std::uint64_t frame = 0;     // of the previous frame publication
  std::uint64_t commands = 0;  // handled before the previous publication
  std::uint64_t runtime_uptime_ns = 0;
  std::uint64_t dispatch_errors = 0;
  std::uint64_t dropped_trace_records = 0;
  std::uint32_t publisher_pid = 0;
  bool markup_watch_armed = false;
};

struct AutomationFrameProfileEntry {
  std::string_view phase_name;
  std::uint64_t p50_us = 0;
  std::uint64_t p90_us = 0;
  std::uint64_t max_us = 0;
  std::uint64_t n = 0;  // every sample since profiling was switched on
};

// The main window's content source: kind 0 html, 1 url, 2 assets.
struct SnapshotContentSource {
  std::uint8_t kind = 0;
  std::uint64_t byte_count = 0;
  bool present = false;
};

struct AutomationSnapshot {
  std::span<const SnapshotWindow> windows;
  std::span<const ViewInfo> views;
  std::span<const SnapshotWidget> widgets;
  AutomationDiagnostics diagnostics;
  std::span<const AutomationFrameProfileEntry> frame_profile;
  bool frame_profile_present = false;
  std::uint64_t widget_node_limit = kSnapshotWidgetNodeLimit;
  std::uint64_t widget_semantics_limit = kSnapshotWidgetSemanticsLimit;
  std::uint64_t context_menu_item_limit = kSnapshotContextMenuItemLimit;
  std::uint64_t text_layout_plan_limit = kSnapshotTextLayoutPlanLimit;
  std::uint64_t text_layout_line_limit = kSnapshotTextLayoutLineLimit;
  std::string_view tray_title;
  std::span<const SnapshotTrayItem> tray_items;
  bool tray_present = false;
  std::uint64_t audio_key = 0;
  std::string_view audio_source;  // "local", "cache" or "stream"
  std::uint64_t audio_position_ms = 0;
  std::uint64_t audio_duration_ms = 0;
  std::uint64_t spectrum_events = 0;
  std::span<const std::uint8_t> spectrum_bands;
  bool audio_playing = false;
  bool audio_buffering = false;
  bool audio_present = false;
  std::span<const DispatchErrorRecord> dispatch_errors;
  SnapshotContentSource content_source;
};

// The fixed areas a snapshot's lists live in (about 12 MB).
struct AutomationSnapshotStorage {
  SnapshotWindow windows[kSnapshotWindowCapacity];
  ViewInfo views[kSnapshotViewCapacity];
  SnapshotWidget widgets[kSnapshotWidgetCapacity];
  ContextMenuItem menu_items[kSnapshotMenuItemCapacity];
  SnapshotTrayItem tray_items[kSnapshotTrayItemCapacity];
  AutomationFrameProfileEntry frame_profile[kFrameProfilePhaseCount];
};

static_assert(std::is_trivially_copyable_v<SnapshotWidget>);
static_assert(std::is_trivially_copyable_v<ViewInfo>);
static_assert(sizeof(AutomationSnapshotStorage) < 13 * 1024 * 1024);

// The runtime's snapshot storage, taken from the page allocator on first use
// and kept with the runtime block; null when the pages cannot be had.
AutomationSnapshotStorage* automationSnapshotStorage(Runtime& runtime);

// Fills the model from the runtime in one pass. `fallback_title` names
// untitled windows and the substitute window 1 that stands in when the
// runtime has none. Capacities truncate silently; allocates nothing.
void automationSnapshot(const Runtime& runtime, AutomationSnapshotStorage& storage, AutomationSnapshot& out,
                        std::string_view fallback_title);
// Header figures, and the frame profile (absent while profiling is off).
void automationDiagnostics(AutomationDiagnostics& out, const Runtime& runtime);
void automationFrameProfile(AutomationSnapshot& out, AutomationSnapshotStorage& storage, const Runtime& runtime);

}  // namespace teskar
