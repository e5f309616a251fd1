/*
 * Collects the runtime's state into one automation snapshot: windows, views, widgets, diagnostics,
 * frame profile, tray, audio and recent dispatch errors. The arrays live in a storage block that
 * automationSnapshotStorage maps once per runtime, and automationSnapshot fills them and points
 * the output's spans at them. Titles and labels are views into the runtime, so a snapshot must be
 * used before the runtime changes or the same storage is filled again. The lists have fixed
 * capacities, and entries that do not fit are left out.
 */
#include "teskar/automation/automation_snapshot.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/model/widget_semantics.hpp"
#include "teskar/widgets/virtual_list.hpp"

namespace teskar {
namespace {

// Indexed by the numeric value of SemanticRole, so the order must follow that enum. Too few names
// would still compile and leave empty ones at the end.
constexpr std::string_view kRoleNames[kSemanticRoleCount] = {
    "none", "group",    "text", "link",     "image",    "button",      "textbox", "tooltip",   "dialog",
    "menu", "menuitem", "list", "listitem", "row",      "grid",        "gridcell", "tab",      "checkbox",
    "radio", "switch",  "slider", "progressbar", "chart", "tree",      "treeitem", "separator"};
// Indexed by the audio state's source_kind; collectAudio reports other values as "none".
constexpr std::string_view kAudioSources[] = {"local", "cache", "stream"};

std::string_view roleName(SemanticRole role) {
  const auto index = static_cast<std::size_t>(role);
  return index < kSemanticRoleCount ? kRoleNames[index] : kRoleNames[0];
}

// Clamps instead of cutting off high bits: 2^32 + 5 becomes 4294967295, where a plain cast would
// give 5.
std::uint32_t saturatedU32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
}

// The range a virtualised list with an explicit item count renders; none for
// any other node.
OptionalValue<SnapshotVirtualRange> virtualRangeOf(const WidgetLayoutNode& layout) {
  const WidgetNode& node = layout.node;
  // Padding entries 0 and 2 reduce the height, 1 and 3 the width. A frame 300 high with 10 at both
  // ends leaves a viewport of 280.
  const float viewport_height = layout.frame.height - node.padding[0] - node.padding[2];
  const float viewport_width = layout.frame.width - node.padding[1] - node.padding[3];
  if ((node.virtualised & 1u) == 0 || !node.count.set || node.count.value == 0) return {};
  // The comparisons are negated so that NaN is refused as well. The width only has to be positive;
  // it does not enter the request.
  if (!(node.virtual_item_extent > 0) || !(viewport_height > 0) || !(viewport_width > 0)) return {};
  VirtualListRequest request;
  request.item_count = node.count.value;
  request.overscan = node.overscan_count;
  request.item_extent = node.virtual_item_extent;
  request.gap = node.gap;
  request.viewport_extent = viewport_height;
  // For a virtualised list the node's value is the scroll offset.
  request.scroll_offset = node.value;
  const VirtualListRange range = virtualListRange(request);
  SnapshotVirtualRange out;
  out.start = saturatedU32(range.first_rendered);
  out.end = saturatedU32(range.end);
  out.first = saturatedU32(range.first_visible);
  out.last = saturatedU32(range.last_visible);
  // The end is exclusive: first rendered 4 and end 12 give 8 items. The comparison keeps an empty
  // or reversed range from wrapping to a huge unsigned count.
  out.rendered = saturatedU32(range.end > range.first_rendered ? range.end - range.first_rendered : 0);
  return {out, true};
}

const WidgetLayoutNode* layoutNodeOf(const ViewCanvasState& canvas, std::uint64_t widget_id) {
  // Zero means a widget without an id, so it must not match a layout node that also has none.
  // Otherwise the first node with the id wins.
  if (widget_id == 0) return nullptr;
  const std::uint32_t count = std::min<std::uint32_t>(canvas.layout_node_count, kWidgetNodeCapacity);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (canvas.layout_nodes[i].node.widget_id == widget_id) return &canvas.layout_nodes[i];
  }
  return nullptr;
}

// Copies a node's menu into the snapshot-wide store, as much as still fits.
struct MenuStore {
  ContextMenuItem* items;
  std::size_t used = 0;

  std::span<const ContextMenuItem> copy(std::span<const WidgetMenuItem> menu) {
    // The used count never passes the capacity, so the subtraction cannot wrap. With 3 places
    // left, a menu of 5 items keeps its first 3, and later menus get empty spans. Each copy starts
    // where the last ended, so earlier spans stay intact.
    const std::size_t count = std::min(menu.size(), kSnapshotMenuItemCapacity - used);
    ContextMenuItem* first = items + used;
    for (std::size_t i = 0; i < count; ++i) {
      // An item's number is its place in the menu counted from 1, and separators use up a place
      // but get 0. An item, a separator and another item become 1, 0 and 3.
      first[i] = ContextMenuItem{menu[i].label, menu[i].separator ? 0u : static_cast<std::uint32_t>(i + 1),
                                 menu[i].enabled, menu[i].separator};
    }
    used += count;
    return {first, count};
  }
};

// Merges one semantics record with the view's live canvas state and, where one is found, the
// widget's layout node.
SnapshotWidget widgetOf(const RuntimeView& view, const WidgetSemantics& record, MenuStore& menus) {
  const ViewCanvasState& canvas = view.canvas;
  const std::uint64_t id = record.widget_id;
  const std::uint32_t semantics_count = std::min<std::uint32_t>(canvas.semantics_count, kWidgetSemanticsCapacity);
  SnapshotWidget w;
  w.window_id = view.window_id;
  w.view_label = view.label.view();
  w.widget_id = id;
  w.role_name = roleName(record.role);
  w.name = record.label;
  // The record stores its parent as an index into the same view's records; the snapshot gives the
  // parent's widget id instead. An index out of range leaves the parent unset.
  if (record.parent.set && record.parent.value < semantics_count) {
    w.parent = {canvas.semantics[record.parent.value].widget_id, true};
  }
  w.text = record.value;
  w.placeholder = record.placeholder;
  w.row_index = record.row_index;
  w.column_index = record.column_index;
  w.row_count = record.row_count;
  w.column_count = record.column_count;
  w.selection = record.selection;
  w.composition = record.composition;
  w.value = record.numeric_value;
  w.list_position = record.position_in_set;
  w.scroll = record.scroll;
  // Record frames are relative to their view. In a view at (100, 50), a record at (10, 20) is
  // reported at (110, 70).
  w.bounds = {view.frame.x + record.frame.x, view.frame.y + record.frame.y, record.frame.width, record.frame.height};
  const WidgetStateFlags& s = record.states;
  // Either the record's flag or the canvas's focused id is enough, but the id counts only while
  // the view itself has focus. Hover and press below have no such condition. The test for id 0
  // keeps widgets without an id from matching a canvas where nothing is focused.
  w.focused = s.focused != 0 || (id != 0 && view.focused && id == canvas.focused_widget_id);
  w.enabled = s.disabled == 0;
  w.hovered = s.hovered != 0 || (id != 0 && id == canvas.hovered_widget_id);
  w.pressed = s.pressed != 0 || (id != 0 && id == canvas.pressed_widget_id);
  // For roles that select by value, 0.5 counts as selected and 0.49 does not.
  w.selected = s.selected != 0 || (record.numeric_value.set && record.numeric_value.value >= 0.5f &&
                                   semanticRoleSelectsByValue(record.role));
  w.expanded = s.expanded != 0;
  w.has_expanded_state = s.expanded_present != 0;
  w.required = s.required != 0;
  w.read_only = s.read_only != 0;
  w.invalid = s.invalid != 0;
  w.actions = record.actions;
  // A record without a layout node keeps an empty menu and no virtual range.
  if (const WidgetLayoutNode* node = layoutNodeOf(canvas, id)) {
    w.context_menu = menus.copy(node->node.context_menu);
    w.virtual_range = virtualRangeOf(*node);
  }
  return w;
}

bool contributesWidgets(const RuntimeView& view, std::uint64_t window_id) {
  return view.open && view.window_id == window_id && view.kind == ViewKind::gpu_surface;
}

// Appends the widgets of every open GPU-surface view of one window; false
// once the widget list is full (collection stops for good).
bool collectWindowWidgets(const Runtime& runtime, std::uint64_t window_id, SnapshotWidget* widgets,
                          std::size_t& count, MenuStore& menus) {
  const std::uint32_t view_count = std::min<std::uint32_t>(runtime.view_count, kViewCapacity);
  for (std::uint32_t v = 0; v < view_count; ++v) {
    const RuntimeView& view = runtime.views[v];
    if (!contributesWidgets(view, window_id)) continue;
    const std::uint32_t records = std::min<std::uint32_t>(view.canvas.semantics_count, kWidgetSemanticsCapacity);
    for (std::uint32_t i = 0; i < records; ++i) {
      // Tested before each append, so a list that is exactly full returns false only when another
      // record turns up.
      if (count == kSnapshotWidgetCapacity) return false;
      widgets[count++] = widgetOf(view, view.canvas.semantics[i], menus);
    }
  }
  return true;
}

void collectTray(const Runtime& runtime, AutomationSnapshotStorage& storage, AutomationSnapshot& out) {
  const TrayState& tray = runtime.tray;
  // Set before the early return, so a reader can tell an absent tray from one without items.
  out.tray_present = tray.present;
  if (!tray.present) return;
  out.tray_title = tray.title.view();
  const std::size_t count = std::min<std::size_t>(tray.items.size(), kSnapshotTrayItemCapacity);
  for (std::size_t i = 0; i < count; ++i) {
    const TrayItem& item = tray.items[i];
    storage.tray_items[i] = {item.id, item.label.view(), item.command.view(), item.separator, item.enabled};
  }
  out.tray_items = {storage.tray_items, count};
}

void collectAudio(const Runtime& runtime, AutomationSnapshot& out) {
  const AudioState& audio = runtime.audio;
  out.audio_present = audio.present;
  if (!audio.present) return;
  out.audio_key = audio.key;
  out.audio_source = audio.source_kind < std::size(kAudioSources) ? kAudioSources[audio.source_kind] : "none";
  out.audio_position_ms = audio.position_ms;
  out.audio_duration_ms = audio.duration_ms;
  out.spectrum_events = audio.spectrum_event_count;
  out.spectrum_bands = audio.bands;
  out.audio_playing = audio.playing;
  out.audio_buffering = audio.buffering;
}

// Works in 128 bits so that the signed comparisons and the clamp to 64 bits cannot overflow. A
// start of 1000 and a clock of 5000 give 4000. An unset start, a clock at or below zero, or a
// clock set back before the start gives 0.
std::uint64_t uptimeNs(const Runtime& runtime) {
  const __int128 now = wallClockNanoseconds(runtime);
  const __int128 start = runtime.start_time_ns;
  if (start == 0 || now <= 0 || start > now) return 0;
  const __int128 saturated_now = std::min<__int128>(now, static_cast<__int128>(UINT64_MAX));
  return static_cast<std::uint64_t>(saturated_now - start);
}

}  // namespace

// Maps the block on first use and returns the same one afterwards. If mmap fails it returns null
// and stores nothing, so a later call tries again.
AutomationSnapshotStorage* automationSnapshotStorage(Runtime& runtime) {
  if (runtime.automation_snapshot_pages != nullptr) {
    return static_cast<AutomationSnapshotStorage*>(runtime.automation_snapshot_pages);
  }
  constexpr std::size_t kBytes = sizeof(AutomationSnapshotStorage);
  void* pages = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return nullptr;
  runtime.automation_snapshot_pages = pages;
  // The length is kept beside the pointer because munmap needs it.
  runtime.automation_snapshot_bytes = kBytes;
  // Placement new constructs the storage inside the mapped pages without another allocation.
  return new (pages) AutomationSnapshotStorage;
}

void automationDiagnostics(AutomationDiagnostics& out, const Runtime& runtime) {
  out.frame = runtime.last_frame.frame_number;
  out.commands = runtime.last_frame.pending_change_count;
  out.runtime_uptime_ns = uptimeNs(runtime);
  out.dispatch_errors = runtime.dispatch_errors.total;
  out.dropped_trace_records = runtime.dropped_trace_records;
  const pid_t pid = getpid();
  out.publisher_pid = pid < 0 ? 0 : static_cast<std::uint32_t>(pid);
  out.markup_watch_armed = runtime.markup_watch;
}

void automationFrameProfile(AutomationSnapshot& out, AutomationSnapshotStorage& storage, const Runtime& runtime) {
  out.frame_profile_present = profilingEnabled(runtime);
  out.frame_profile = {};
  // With profiling off the span stays empty, so rows left in the storage by an earlier snapshot
  // are not shown.
  if (!out.frame_profile_present) return;
  for (std::size_t p = 0; p < kFrameProfilePhaseCount; ++p) {
    const FrameProfileStats stats = frameProfileStats(runtime.frame_profile, static_cast<FrameProfilePhase>(p));
    storage.frame_profile[p] = {kFrameProfilePhaseNames[p], stats.p50, stats.p90, stats.max, stats.total};
  }
  out.frame_profile = storage.frame_profile;
}

// Starts from a blank output, so sections that are absent keep their defaults. The spans for views
// and widgets are set after collection, when the final counts are known.
void automationSnapshot(const Runtime& runtime, AutomationSnapshotStorage& storage, AutomationSnapshot& out,
                        std::string_view fallback_title) {
  out = AutomationSnapshot{};
  const std::size_t window_count = std::min<std::size_t>(runtime.window_count, kSnapshotWindowCapacity);
  std::size_t view_count = 0;
  std::size_t widget_count = 0;
  if (window_count == 0) {
    const PlatformSurface& surface = runtime.last_main_surface;
    // Without a window the snapshot still lists one: id 1, the fallback title, the size of the
    // last main surface, and focused. Views and widgets stay empty in this case.
    storage.windows[0] = {1, fallback_title, 0, 0, surface.width, surface.height, true};
    out.windows = {storage.windows, 1};
  } else {
    for (std::size_t i = 0; i < window_count; ++i) {
      const RuntimeWindow& window = runtime.windows[i];
      const std::string_view title = window.title.empty() ? fallback_title : window.title.view();
      storage.windows[i] = {window.id, title, window.x, window.y, window.width, window.height, window.focused};
    }
    out.windows = {storage.windows, window_count};
    for (std::size_t i = 0; i < window_count && view_count < kSnapshotViewCapacity; ++i) {
      // Each window's views go straight after those of the window before. The span passes on only
      // the places left, and the returned count moves the start for the next window.
      const std::span<ViewInfo> room(storage.views + view_count, kSnapshotViewCapacity - view_count);
      view_count += listViews(runtime, runtime.windows[i].id, room);
    }
    // One menu store serves all the windows, since its capacity is for the whole snapshot.
    MenuStore menus{storage.menu_items};
    for (std::size_t i = 0; i < window_count; ++i) {
      // Stops at the first window that no longer fits, so the list is cut at one point and smaller
      // later windows do not fill in.
      if (!collectWindowWidgets(runtime, runtime.windows[i].id, storage.widgets, widget_count, menus)) break;
    }
  }
  out.views = {storage.views, view_count};
  out.widgets = {storage.widgets, widget_count};
  automationDiagnostics(out.diagnostics, runtime);
  automationFrameProfile(out, storage, runtime);
  collectTray(runtime, storage, out);
  collectAudio(runtime, out);
  // These are the recent entries; the total count is in the diagnostics.
  out.dispatch_errors = runtime.dispatch_errors.recent();
  const StoredWindowSource& source = runtime.default_source;
  if (source.present) out.content_source = {static_cast<std::uint8_t>(source.kind), source.byteCount(), true};
}

}  // namespace teskar
