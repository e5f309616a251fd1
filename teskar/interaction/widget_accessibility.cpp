#include "teskar/interaction/widget_accessibility.hpp"

#include <algorithm>
#include <cstring>

#include "teskar/base/checked.hpp"
#include "teskar/base/hash.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/runtime/launch_timing.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/model/widget_semantics.hpp"

namespace teskar {

namespace {

// By SemanticRole value.
constexpr AccessibilityElementCode kRoleCodes[kSemanticRoleCount] = {
    0,   // none
    1,   // group
    2,   // text: static text
    4,   // link: button
    3,   // image
    4,   // button
    5,   // textbox: text field
    6,   // tooltip
    7,   // dialog
    8,   // menu
    9,   // menuitem
    10,  // list
    11,  // listitem
    12,  // row
    13,  // grid: table
    14,  // gridcell: cell
    15,  // tab
    16,  // checkbox
    20,  // radio
    17,  // switch
    18,  // slider
    19,  // progressbar: progress
    3,   // chart: image
    10,  // tree: list
    11,  // treeitem: list item
    1,   // separator: group
};

OptionalU64 optional(const OptionalValue<std::uint64_t>& v) { return {v.set ? v.value : 0, v.set}; }
OptionalRange optional(const OptionalValue<ByteRange>& v) {
  return {v.set ? v.value.start : 0, v.set ? v.value.end : 0, v.set};
}

// True when the record's own flag says so, else when the widget is the one
// the view names.
bool derivedFlag(std::uint8_t explicit_flag, std::uint64_t widget_id, std::uint64_t view_id) {
  return explicit_flag != 0 || (widget_id != 0 && widget_id == view_id);
}

CanvasAccessibilityElement elementOf(const RuntimeView& view, std::span<const WidgetSemantics> list,
                                     const WidgetSemantics& s) {
  const ViewCanvasState& canvas = view.canvas;
  CanvasAccessibilityElement e;
  e.widget_id = s.widget_id;
  if (s.parent.set && s.parent.value < list.size()) e.parent_id = {list[s.parent.value].widget_id, true};
  e.code = accessibilityElementCode(s.role);
  e.label = s.label;
  e.text = s.value;
  e.placeholder = s.placeholder;
  e.frame = s.frame;
  e.row_index = optional(s.row_index);
  e.column_index = optional(s.column_index);
  e.row_count = optional(s.row_count);
  e.column_count = optional(s.column_count);
  e.selection = optional(s.selection);
  e.composition = optional(s.composition);
  e.has_value = s.numeric_value.set;
  e.value = s.numeric_value.set ? s.numeric_value.value : 0;
  e.has_position_in_set = s.position_in_set.set;
  if (s.position_in_set.set) {
    e.position_in_set = s.position_in_set.value.index;
    e.set_size = s.position_in_set.value.count;
  }
  e.has_scroll = s.scroll.present != 0;
  if (e.has_scroll) {
    e.scroll_offset = s.scroll.offset;
    e.scroll_viewport = s.scroll.viewport;
    e.scroll_content = s.scroll.content;
  }
  const WidgetStateFlags& st = s.states;
  e.enabled = st.disabled == 0;
  e.focused = derivedFlag(st.focused, s.widget_id, view.focused ? canvas.focused_widget_id : 0);
  e.hovered = derivedFlag(st.hovered, s.widget_id, canvas.hovered_widget_id);
  e.pressed = derivedFlag(st.pressed, s.widget_id, canvas.pressed_widget_id);
  e.selected = st.selected != 0 || (e.has_value && e.value >= 0.5f && semanticRoleSelectsByValue(s.role));
  e.has_expanded = st.expanded_present != 0;
  e.expanded = e.has_expanded && st.expanded != 0;
  e.required = st.required != 0;
  e.read_only = st.read_only != 0;
  e.invalid = st.invalid != 0;
  e.focusable = s.focusable != 0;
  const WidgetActionFlags& a = s.actions;
  e.actions = {a.focus != 0,         a.press != 0,  a.toggle != 0, a.increment != 0,  a.decrement != 0,
               a.set_text != 0,      a.set_selection != 0, a.select != 0, a.drag != 0, a.drop_files != 0,
               a.dismiss != 0};
  return e;
}

// Feeds values into the hash in a fixed little-endian encoding, never as
// raw record bytes (padding would leak in).
class CanonicalHash {
 public:
  explicit CanonicalHash(std::uint64_t seed) : hash_(seed) {}

  void u64(std::uint64_t v) { bytes(&v, sizeof v); }
  void u32(std::uint32_t v) { bytes(&v, sizeof v); }
  void f32(float v) { bytes(&v, sizeof v); }
  void flag(bool v) {
    const std::uint8_t b = v ? 1 : 0;
    bytes(&b, 1);
  }
  void text(std::string_view v) {
    u64(v.size());
    hash_.update(v);
  }
  void optional(const OptionalU64& v) {
    flag(v.present);
    if (v.present) u64(v.value);
  }
  void optional(const OptionalRange& v) {
    flag(v.present);
    if (v.present) {
      u64(v.start);
      u64(v.end);
    }
  }
  std::uint64_t final() const { return hash_.final(); }

 private:
  void bytes(const void* data, std::size_t size) {
    char buffer[8];
    std::memcpy(buffer, data, size);  // every target is little-endian
    hash_.update({buffer, size});
  }
  Wyhash hash_;
};

void hashElement(CanonicalHash& h, const CanvasAccessibilityElement& e) {
  h.u64(e.widget_id);
  h.optional(e.parent_id);
  h.u32(e.code);
  h.text(e.label);
  h.text(e.text);
  h.text(e.placeholder);
  for (float v : {e.frame.x, e.frame.y, e.frame.width, e.frame.height}) h.f32(v);
  for (const OptionalU64* v : {&e.row_index, &e.column_index, &e.row_count, &e.column_count}) h.optional(*v);
  h.optional(e.selection);
  h.optional(e.composition);
  h.flag(e.has_value);
  if (e.has_value) h.f32(e.value);
  h.flag(e.has_position_in_set);
  if (e.has_position_in_set) {
    h.u32(e.position_in_set);
    h.u32(e.set_size);
  }
  h.flag(e.has_scroll);
  if (e.has_scroll) {
    for (float v : {e.scroll_offset, e.scroll_viewport, e.scroll_content}) h.f32(v);
  }
  for (bool v : {e.enabled, e.focused, e.hovered, e.pressed, e.selected}) h.flag(v);
  h.flag(e.has_expanded);
  if (e.has_expanded) h.flag(e.expanded);
  for (bool v : {e.required, e.read_only, e.invalid, e.focusable}) h.flag(v);
  const WidgetSemanticActions& a = e.actions;
  for (bool v : {a.focus, a.press, a.toggle, a.increment, a.decrement, a.set_text, a.set_selection, a.select,
                 a.drag, a.drop_files, a.dismiss}) {
    h.flag(v);
  }
}

constexpr std::uint64_t kAccessibilityHashSeed = 0x6131317969746173ull;

// The view's collected semantics list.
std::span<const WidgetSemantics> viewSemantics(const RuntimeView& view) {
  const std::size_t count = std::min<std::size_t>(view.canvas.semantics_count, kWidgetSemanticsCapacity);
  return {view.canvas.semantics, count};
}

Status publish(Runtime& runtime, std::uint32_t view_index, std::span<const WidgetSemantics> semantics,
               bool may_defer) {
  CanvasAccessibilityElement elements[kAccessibilityElementCapacity];
  RuntimeView& view = runtime.views[view_index];
  const std::size_t count = buildCanvasAccessibilityElements(view, semantics, elements);
  const std::span<const CanvasAccessibilityElement> set(elements, count);
  const std::uint64_t hash = canvasAccessibilityHash(set);
  ViewCanvasState& canvas = view.canvas;
  if (canvas.accessibility_published && canvas.accessibility_hash == hash) {
    canvas.accessibility_deferred = false;
    return {};
  }
  if (may_defer && runtime.accessibility_deferral_count != 0) {
    canvas.accessibility_deferred = true;
    return {};
  }
  canvas.accessibility_deferred = false;
  const std::string_view label = view.label.view();
  if (label.empty() || label.size() > 64) return fail(Error::InvalidViewOptions);
  const std::uint64_t view_id = view.id;
  const PlatformServices& services = runtime.platform.services;
  if (services.updateWidgetAccessibility != nullptr) {
    TRY(services.updateWidgetAccessibility(services.context, view.window_id, label, set));
  }
  // The platform call may have changed the table; find the view again.
  if (!isGpuSurface(runtime, view_index) || runtime.views[view_index].id != view_id) return {};
  runtime.views[view_index].canvas.accessibility_published = true;
  runtime.views[view_index].canvas.accessibility_hash = hash;
  return {};
}

}  // namespace

AccessibilityElementCode accessibilityElementCode(SemanticRole role) {
  const auto index = static_cast<std::size_t>(role);
  checkIndex(index, kSemanticRoleCount);
  return kRoleCodes[index];
}

std::size_t buildCanvasAccessibilityElements(const RuntimeView& view, std::span<CanvasAccessibilityElement> out) {
  return buildCanvasAccessibilityElements(view, viewSemantics(view), out);
}

std::size_t buildCanvasAccessibilityElements(const RuntimeView& view, std::span<const WidgetSemantics> semantics,
                                             std::span<CanvasAccessibilityElement> out) {
  const std::size_t count = std::min(semantics.size(), out.size());
  for (std::size_t i = 0; i < count; ++i) out[i] = elementOf(view, semantics, semantics[i]);
  return count;
}

std::uint64_t canvasAccessibilityHash(std::span<const CanvasAccessibilityElement> elements) {
  CanonicalHash h(kAccessibilityHashSeed);
  h.u64(elements.size());
  for (const CanvasAccessibilityElement& e : elements) hashElement(h, e);
  return h.final();
}

Status publishCanvasWidgetAccessibilityMaybeDeferred(Runtime& runtime, std::uint32_t view_index, bool may_defer) {
  if (!isGpuSurface(runtime, view_index)) return {};
  const bool profiling = profilingEnabled(runtime);
  const std::uint64_t t0 = profiling ? monotonicNanoseconds() : 0;
  const Status result = publish(runtime, view_index, viewSemantics(runtime.views[view_index]), may_defer);
  if (profiling) recordFrameProfileNs(runtime.frame_profile, FrameProfilePhase::a11y, monotonicNanoseconds() - t0);
  return result;
}

Status publishCanvasWidgetAccessibilityOf(Runtime& runtime, std::uint32_t view_index,
                                         std::span<const WidgetSemantics> semantics, bool may_defer) {
  if (!isGpuSurface(runtime, view_index)) return {};
  const bool profiling = profilingEnabled(runtime);
  const std::uint64_t t0 = profiling ? monotonicNanoseconds() : 0;
  const Status result = publish(runtime, view_index, semantics, may_defer);
  if (profiling) recordFrameProfileNs(runtime.frame_profile, FrameProfilePhase::a11y, monotonicNanoseconds() - t0);
  return result;
}

Status flushDeferredCanvasWidgetAccessibility(Runtime& runtime) {
  for (std::uint32_t i = 0; i < runtime.view_count; ++i) {
    if (!runtime.views[i].canvas.accessibility_deferred) continue;
    runtime.views[i].canvas.accessibility_deferred = false;
    TRY(publishCanvasWidgetAccessibilityMaybeDeferred(runtime, i, false));
  }
  return {};
}

Status publishDeferredCanvasWidgetAccessibilityWithoutPendingFrame(Runtime& runtime) {
  for (std::uint32_t i = 0; i < runtime.view_count; ++i) {
    ViewCanvasState& canvas = runtime.views[i].canvas;
    if (!canvas.accessibility_deferred || canvas.further_frame_requested) continue;
    canvas.accessibility_deferred = false;
    TRY(publishCanvasWidgetAccessibilityMaybeDeferred(runtime, i, false));
  }
  return {};
}

}  // namespace teskar
