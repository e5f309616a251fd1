#include "teskar/interaction/widget_accessibility.hpp"

#include <algorithm>
#include <cstring>

#include "teskar/base/checked.hpp"
#include "teskar/base/hash.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/runtime/launch_timing.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"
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

// An element's bytes in hash order: values little-endian, never raw record
// bytes (padding would leak in); each text after its length. They gather in
// a buffer that goes to the hash in one piece (the streaming hash gives the
// same value however the bytes are split); a text that would leave too
// little room for the fields after it goes on its own.
class ElementHasher {
 public:
  explicit ElementHasher(Wyhash& hash) : hash_(hash) {}

  void add(const CanvasAccessibilityElement& e) {
    unsigned char* p = buffer_;
    p = put(p, e.widget_id);
    p = putOptional(p, e.parent_id);
    p = put(p, std::uint32_t{e.code});
    p = putText(p, e.label);
    p = putText(p, e.text);
    p = putText(p, e.placeholder);
    for (float v : {e.frame.x, e.frame.y, e.frame.width, e.frame.height}) p = put(p, v);
    for (const OptionalU64* v : {&e.row_index, &e.column_index, &e.row_count, &e.column_count}) {
      p = putOptional(p, *v);
    }
    p = putOptional(p, e.selection);
    p = putOptional(p, e.composition);
    p = putFlag(p, e.has_value);
    if (e.has_value) p = put(p, e.value);
    p = putFlag(p, e.has_position_in_set);
    if (e.has_position_in_set) {
      p = put(p, e.position_in_set);
      p = put(p, e.set_size);
    }
    p = putFlag(p, e.has_scroll);
    if (e.has_scroll) {
      for (float v : {e.scroll_offset, e.scroll_viewport, e.scroll_content}) p = put(p, v);
    }
    for (bool v : {e.enabled, e.focused, e.hovered, e.pressed, e.selected}) p = putFlag(p, v);
    p = putFlag(p, e.has_expanded);
    if (e.has_expanded) p = putFlag(p, e.expanded);
    for (bool v : {e.required, e.read_only, e.invalid, e.focusable}) p = putFlag(p, v);
    const WidgetSemanticActions& a = e.actions;
    for (bool v : {a.focus, a.press, a.toggle, a.increment, a.decrement, a.set_text, a.set_selection, a.select,
                   a.drag, a.drop_files, a.dismiss}) {
      p = putFlag(p, v);
    }
    if (p > buffer_ + kBufferBytes) panic("accessibility hash buffer overrun");
    flush(p);
  }

 private:
  // Every byte of an element but its texts: id, parent, code, three text
  // lengths, frame, four optional counts, two optional ranges, value,
  // position, scroll and 22 flags.
  static constexpr std::size_t kFixedBytes = 8 + 9 + 4 + 24 + 16 + 4 * 9 + 2 * 17 + 5 + 9 + 13 + 22;
  static constexpr std::size_t kBufferBytes = 512;

  template <class T>
  static unsigned char* put(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);  // every target is little-endian
    return p + sizeof v;
  }
  static unsigned char* putFlag(unsigned char* p, bool v) {
    *p = v ? 1 : 0;
    return p + 1;
  }
  static unsigned char* putOptional(unsigned char* p, const OptionalU64& v) {
    p = putFlag(p, v.present);
    return v.present ? put(p, v.value) : p;
  }
  static unsigned char* putOptional(unsigned char* p, const OptionalRange& v) {
    p = putFlag(p, v.present);
    return v.present ? put(put(p, v.start), v.end) : p;
  }
  unsigned char* putText(unsigned char* p, std::string_view v) {
    p = put<std::uint64_t>(p, v.size());
    if (v.empty()) return p;
    if (v.size() + kFixedBytes > static_cast<std::size_t>(buffer_ + kBufferBytes - p)) {
      p = flush(p);
      if (v.size() > kBufferBytes - kFixedBytes) {
        hash_.update(v);
        return p;
      }
    }
    std::memcpy(p, v.data(), v.size());
    return p + v.size();
  }
  unsigned char* flush(unsigned char* p) {
    hash_.update({reinterpret_cast<const char*>(buffer_), static_cast<std::size_t>(p - buffer_)});
    return buffer_;
  }

  Wyhash& hash_;
  unsigned char buffer_[kBufferBytes];
};

constexpr std::uint64_t kAccessibilityHashSeed = 0x6131317969746173ull;

// The view's collected semantics list.
std::span<const WidgetSemantics> viewSemantics(const RuntimeView& view) {
  const std::size_t count = std::min<std::size_t>(view.canvas.semantics_count, kWidgetSemanticsCapacity);
  return {view.canvas.semantics, count};
}

// What a publication does when the platform refuses it.
enum class OnRefusal : std::uint8_t {
  // Semantics of a change not made yet: the change is refused with it, and
  // nothing is marked.
  refuse,
  // The view's own: they stay owed and the refusal is answered.
  answer,
  // The view's own, for a caller whose change is made: they stay owed, and
  // the refusal is no error of the caller.
  keep_owed,
};

constexpr std::string_view kRefusedPublicationEventName = "widget_accessibility_update";

// The view's own publication was refused: it stays owed (the next pass over
// postponed views sends it again), and the first refusal in a row is
// recorded, so a platform that keeps refusing leaves one record, not one
// per pass.
void keepRefusedPublicationOwed(Runtime& runtime, std::uint32_t view_index, Error error) {
  ViewCanvasState& canvas = runtime.views[view_index].canvas;
  canvas.accessibility_deferred = true;
  if (canvas.accessibility_refused) return;
  canvas.accessibility_refused = true;
  recordDispatchErrorDetail(runtime, kRefusedPublicationEventName, error, runtime.views[view_index].label.view());
}

// Publishes `semantics` for the view; `on_refusal` says what a refusal by
// the platform does.
Status publish(Runtime& runtime, std::uint32_t view_index, std::span<const WidgetSemantics> semantics,
               bool may_defer, OnRefusal on_refusal) {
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
  // An owed publication stays owed until one goes through: a refused one
  // (also one of a change that is then refused) leaves the mark as it was.
  const std::string_view label = view.label.view();
  if (label.empty() || label.size() > 64) {
    canvas.accessibility_deferred = false;
    return fail(Error::InvalidViewOptions);
  }
  const std::uint64_t view_id = view.id;
  const PlatformServices& services = runtime.platform.services;
  const Status sent = services.updateWidgetAccessibility != nullptr
                          ? services.updateWidgetAccessibility(services.context, view.window_id, label, set)
                          : Status{};
  // The platform call may have changed the table; find the view again.
  const bool found = isGpuSurface(runtime, view_index) && runtime.views[view_index].id == view_id;
  if (!sent) {
    if (on_refusal == OnRefusal::refuse) return sent;
    if (found) keepRefusedPublicationOwed(runtime, view_index, sent.error());
    return on_refusal == OnRefusal::answer ? sent : Status{};
  }
  if (!found) return {};
  ViewCanvasState& published = runtime.views[view_index].canvas;
  published.accessibility_published = true;
  published.accessibility_hash = hash;
  published.accessibility_deferred = false;
  published.accessibility_refused = false;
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
  Wyhash hash(kAccessibilityHashSeed);
  const std::uint64_t count = elements.size();
  hash.update({reinterpret_cast<const char*>(&count), sizeof count});
  ElementHasher hasher(hash);
  for (const CanvasAccessibilityElement& e : elements) hasher.add(e);
  return hash.final();
}

namespace {

// publish, timed under the profile's a11y phase.
Status publishTimed(Runtime& runtime, std::uint32_t view_index, std::span<const WidgetSemantics> semantics,
                    bool may_defer, OnRefusal on_refusal) {
  const bool profiling = profilingEnabled(runtime);
  const std::uint64_t t0 = profiling ? monotonicClockNs(runtime) : 0;
  const Status result = publish(runtime, view_index, semantics, may_defer, on_refusal);
  if (profiling) {
    recordFrameProfileNs(runtime.frame_profile, FrameProfilePhase::a11y, elapsedNs(t0, monotonicClockNs(runtime)));
  }
  return result;
}

Status publishOwn(Runtime& runtime, std::uint32_t view_index, bool may_defer, OnRefusal on_refusal) {
  if (!isGpuSurface(runtime, view_index)) return {};
  return publishTimed(runtime, view_index, viewSemantics(runtime.views[view_index]), may_defer, on_refusal);
}

// Publishes every postponed view `due` picks. A refused view stays
// postponed and the others are still tried: the first error is answered
// (a refusal only when `on_refusal` answers it).
template <class Due>
Status publishPostponed(Runtime& runtime, OnRefusal on_refusal, Due due) {
  Status first;
  for (std::uint32_t i = 0; i < runtime.view_count; ++i) {
    ViewCanvasState& canvas = runtime.views[i].canvas;
    if (!canvas.accessibility_deferred || !due(canvas)) continue;
    canvas.accessibility_deferred = false;
    const Status published = publishOwn(runtime, i, false, on_refusal);
    if (!published && first) first = published;
  }
  return first;
}

bool anyView(const ViewCanvasState&) { return true; }

bool withoutPendingFrame(const ViewCanvasState& canvas) { return !canvas.further_frame_requested; }

}  // namespace

Status publishCanvasWidgetAccessibilityMaybeDeferred(Runtime& runtime, std::uint32_t view_index, bool may_defer) {
  return publishOwn(runtime, view_index, may_defer, OnRefusal::answer);
}

Status publishCanvasWidgetAccessibilityAfterChange(Runtime& runtime, std::uint32_t view_index) {
  return publishOwn(runtime, view_index, true, OnRefusal::keep_owed);
}

Status publishCanvasWidgetAccessibilityOf(Runtime& runtime, std::uint32_t view_index,
                                         std::span<const WidgetSemantics> semantics, bool may_defer) {
  if (!isGpuSurface(runtime, view_index)) return {};
  return publishTimed(runtime, view_index, semantics, may_defer, OnRefusal::refuse);
}

Status flushDeferredCanvasWidgetAccessibility(Runtime& runtime) {
  return publishPostponed(runtime, OnRefusal::keep_owed, anyView);
}

Status publishDeferredCanvasWidgetAccessibilityWithoutPendingFrame(Runtime& runtime) {
  return publishPostponed(runtime, OnRefusal::keep_owed, withoutPendingFrame);
}

}  // namespace teskar
