/*
 * Turns a runtime event into one JSON object. eventToJson opens the object with the kind's name,
 * then uses the kind as an index into kWriters to find the function that appends that kind's
 * payload, and closes the brace. The writers share one output string through Members, which puts a
 * comma before each member. Nested objects and arrays are built in strings of their own first and
 * then added with raw(), so the helpers that build them have to get rid of that leading comma
 * themselves.
 */
#include "tests/support/event_json.hpp"

#include <array>
#include <string>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/runtime/json.hpp"

namespace teskar::testing {
namespace {

// Builds the members of one object; every member starts with a comma since
// the "event" member always comes first.
class Members {
 public:
  // Keeps a reference to the caller's string, which must outlive this object. Text already in it
  // stays, and members are added at the end.
  explicit Members(std::string& out) : out_(out) {}

  // The value is escaped and quoted here. Like the other member functions it returns *this, so
  // that calls can be chained and the members come out in call order.
  Members& text(std::string_view key, std::string_view value) {
    start(key);
    // Room for the longest escaped form (6 bytes a byte) and the quotes, so
    // a text of any length is written whole.
    std::string buffer(value.size() * 6 + 2, '\0');
    ByteWriter writer(buffer.data(), buffer.size());
    (void)writeString(writer, value);
    out_ += writer.view();
    return *this;
  }
  Members& u64(std::string_view key, std::uint64_t value) {
    start(key);
    char buffer[kNumberTextCapacity];
    // The digits are appended to out_ before the local buffer goes away.
    out_ += formatU64(value, buffer);
    return *this;
  }
  Members& f32(std::string_view key, float value) {
    start(key);
    char buffer[kNumberTextCapacity];
    out_ += formatF32(value, buffer);
    return *this;
  }
  Members& boolean(std::string_view key, bool value) {
    start(key);
    out_ += value ? "true" : "false";
    return *this;
  }
  // The json text goes in as it is, without quotes or escapes, so the caller must pass one
  // complete JSON value: an object, an array, null or an already quoted string.
  Members& raw(std::string_view key, std::string_view json) {
    start(key);
    out_ += json;
    return *this;
  }

 private:
  // Writes the comma, the quoted key and the colon, so the key timerId becomes ,"timerId": in the
  // output. Keys are not escaped, so they must be plain names without quotes or backslashes.
  void start(std::string_view key) {
    out_ += ",\"";
    out_ += key;
    out_ += "\":";
  }
  std::string& out_;
};

std::string modifiersJson(const KeyModifiers& m) {
  std::string out = "{";
  // Built by hand instead of with Members, because the first member of this object must not start
  // with a comma; the first flag leaves it out.
  auto add = [&](const char* key, bool value, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += key;
    out += "\":";
    out += value ? "true" : "false";
  };
  add("primary", m.primary, true);
  add("command", m.command);
  add("control", m.control);
  add("option", m.option);
  add("shift", m.shift);
  return out + "}";
}

// Each path goes through Members::text to get its quotes and escapes. With an empty key, the path
// a.txt gives ,"":"a.txt" and cutting the first four characters leaves "a.txt" with its quotes. An
// empty span gives [].
std::string pathsJson(std::span<const std::string_view> paths) {
  std::string out = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ',';
    std::string item;
    Members(item).text("", paths[i]);
    out += item.substr(4);  // drops the `,"":` an unnamed member starts with
  }
  return out + "]";
}

// An optional widget id: the number, or null when absent.
void optionalId(Members& m, std::string_view key, std::uint64_t id, bool present) {
  // The key is written either way, so an absent id shows up as null and not as a missing member.
  // The id itself is ignored when present is false.
  if (present) {
    m.u64(key, id);
  } else {
    m.raw(key, "null");
  }
}

void writeLifecycle(Members& m, const Event& e) { m.text("phase", lifecyclePhaseName(e.payload.lifecycle.phase)); }

void writeAppearance(Members& m, const Event& e) {
  const auto& a = e.payload.appearance_changed;
  m.boolean("dark", a.dark).boolean("reduceMotion", a.reduce_motion).boolean("increaseContrast", a.increase_contrast);
}

void writeCommand(Members& m, const Event& e) {
  const auto& c = e.payload.command;
  m.text("name", c.name).u64("windowId", c.window_id).text("viewLabel", c.view_label);
  m.u64("trayItemId", c.tray_item_id).text("source", commandSourceName(c.source));
}

void writeShortcut(Members& m, const Event& e) {
  const auto& s = e.payload.shortcut;
  m.text("id", s.id).text("key", s.key).u64("windowId", s.window_id).raw("modifiers", modifiersJson(s.modifiers));
}

void writeTimer(Members& m, const Event& e) {
  m.u64("timerId", e.payload.timer.timer_id).u64("timestampNs", e.payload.timer.timestamp_ns);
}

// Fills the table place of a kind whose object holds just the event member; the table needs a
// callable function there, not a null pointer.
void writeNothing(Members&, const Event&) {}

void writeAudio(Members& m, const Event& e) {
  const auto& a = e.payload.audio;
  std::string bands = "[";
  char buffer[kNumberTextCapacity];
  for (std::size_t i = 0; i < std::size(a.spectrum); ++i) {
    if (i > 0) bands += ',';
    // One buffer serves all bands, since each number is copied into bands before the next call
    // overwrites it.
    bands += formatU64(a.spectrum[i], buffer);
  }
  bands += "]";
  m.u64("positionMs", a.position_ms).u64("durationMs", a.duration_ms).u64("kind", a.kind);
  m.boolean("playing", a.playing).boolean("buffering", a.buffering).raw("spectrum", bands);
}

void writeFilesDropped(Members& m, const Event& e) {
  const auto& d = e.payload.files_dropped;
  m.u64("windowId", d.window_id).text("viewLabel", d.view_label).raw("paths", pathsJson(d.paths));
  m.f32("x", d.x).f32("y", d.y).boolean("hasPosition", d.has_position);
}

// Indexed by the numeric value of CanvasFrameRisk in putFigure, so the order must match that enum.
constexpr std::string_view kRiskNames[] = {"idle", "low", "moderate", "high"};

std::string rectJson(Rect r) {
  std::string out = "{";
  Members m(out);
  m.f32("x", r.x).f32("y", r.y).f32("width", r.width).f32("height", r.height);
  // The text starts as {,"x": at this point, so the comma sits at index 1, right after the brace.
  // Erasing it must wait until the members are written, because Members always adds it.
  out.erase(1, 1);  // the leading comma
  return out + "}";
}

// Writers of the canvas frame figures by kind, as the view JSON names them.
void putFigure(Members& m, std::string_view key, std::uint64_t value) { m.u64(key, value); }
// Needed beside the 64-bit overload: a 32-bit value could convert equally well to the 64-bit,
// 8-bit or float parameter, and the call would be ambiguous.
void putFigure(Members& m, std::string_view key, std::uint32_t value) { m.u64(key, value); }
// A byte counts as a flag here, so any nonzero value prints as true. A figure that is a small
// number must not be passed as this type.
void putFigure(Members& m, std::string_view key, std::uint8_t flag) { m.boolean(key, flag != 0); }
void putFigure(Members& m, std::string_view key, float value) { m.f32(key, value); }
void putFigure(Members& m, std::string_view key, CanvasFrameRisk risk) {
  // The mask keeps the index within the four names. The names need no escaping, so the quotes are
  // added directly.
  m.raw(key, "\"" + std::string(kRiskNames[static_cast<unsigned>(risk) & 3u]) + "\"");
}
// Takes the whole frame because the bounds and the flag that says whether they count are separate
// members. Without the flag the value is null, whatever dirty_bounds holds.
void putFigure(Members& m, std::string_view key, const GpuSurfaceFrame& f) {
  m.raw(key, f.status.has_dirty_bounds ? rectJson(f.dirty_bounds) : "null");
}

// The host's record with every figure the frame tick completed.
void writeGpuSurfaceFrame(Members& m, const Event& e) {
  // The value expressions of TESKAR_CANVAS_FRAME_FIGURES expand inside this function, so they can
  // refer to m, f, c and s by these names. Renaming one of them means checking that list too.
  const auto& f = e.payload.gpu_surface_frame;
  const auto& c = f.counts;
  const auto& s = f.status;
  m.u64("windowId", f.window_id).text("viewLabel", f.view_label).u64("frameIndex", f.frame_index);
  m.u64("timestampNs", f.timestamp_ns).u64("frameIntervalNs", f.frame_interval_ns);
  m.u64("hostDecodeNs", f.host_decode_ns).u64("hostDrawNs", f.host_draw_ns);
  m.f32("width", f.width).f32("height", f.height).f32("scale", f.scale).u64("sampleColor", f.sample_color);
  m.boolean("nonblank", s.nonblank != 0).boolean("occluded", s.occluded != 0).u64("backend", s.backend);
  m.u64("pixelFormat", s.pixel_format).u64("presentMode", s.present_mode).u64("alphaMode", s.alpha_mode);
  m.u64("colorSpace", s.color_space).u64("vsync", s.vsync).u64("status", s.status);
  m.u64("inputTimestampNs", f.input_timestamp_ns).u64("inputLatencyNs", f.input_latency_ns);
  m.u64("inputLatencyBudgetNs", f.input_latency_budget_ns);
  m.u64("inputLatencyBudgetExceededCount", f.input_latency_budget_exceeded_count);
  m.boolean("inputLatencyBudgetOk", s.input_latency_budget_ok != 0);
  m.u64("firstFrameLatencyNs", f.first_frame_latency_ns);
  m.u64("firstFrameLatencyBudgetNs", f.first_frame_latency_budget_ns);
  m.u64("firstFrameLatencyBudgetExceededCount", f.first_frame_latency_budget_exceeded_count);
  m.boolean("firstFrameLatencyBudgetOk", s.first_frame_latency_budget_ok != 0);
  m.u64("canvasRevision", f.display_list_revision).u64("canvasCommandCount", f.display_list_command_count);
  m.u64("widgetRevision", f.widget_revision).u64("widgetNodeCount", f.widget_node_count);
  m.u64("widgetSemanticsCount", f.semantics_count);
// Turns each entry of the figure list into one putFigure call. The kind argument is dropped, since
// the type of the value already selects the overload. The semicolon is part of the macro so that
// the entries can follow one another.
#define TESKAR_EVENT_FIGURE(key, kind, value) putFigure(m, key, value);
  TESKAR_CANVAS_FRAME_FIGURES(TESKAR_EVENT_FIGURE)
#undef TESKAR_EVENT_FIGURE
}

void writeGpuSurfaceResized(Members& m, const Event& e) {
  const auto& r = e.payload.gpu_surface_resized;
  m.u64("windowId", r.window_id).text("viewLabel", r.view_label).f32("x", r.x).f32("y", r.y);
  m.f32("width", r.width).f32("height", r.height).f32("scale", r.scale);
}

void writeGpuSurfaceInput(Members& m, const Event& e) {
  const auto& i = e.payload.gpu_surface_input;
  // The input kind is written as its number, unlike the pointer kind in writePointer, which is
  // written as a name.
  m.u64("windowId", i.window_id).text("viewLabel", i.view_label).u64("kind", static_cast<std::uint8_t>(i.kind));
  m.text("key", i.key).text("text", i.text).f32("x", i.x).f32("y", i.y);
  m.u64("button", static_cast<std::uint32_t>(i.button)).f32("dx", i.delta_x).f32("dy", i.delta_y);
  m.u64("timestampNs", i.timestamp_ns).raw("modifiers", modifiersJson(i.modifiers));
}

void writeScroll(Members& m, const Event& e) {
  const auto& s = e.payload.canvas_widget_scroll;
  m.u64("windowId", s.window_id).text("viewLabel", s.view_label).u64("widgetId", s.widget_id);
  m.f32("offset", s.offset).f32("velocity", s.velocity).f32("viewportHeight", s.viewport_height);
  m.f32("contentExtent", s.content_extent);
}

// Declared ahead because writeFileDrop calls it, while the definition follows the table of phase
// names it uses.
std::string routeJson(std::span<const WidgetRouteEntry> route);

void writeFileDrop(Members& m, const Event& e) {
  const auto& d = e.payload.canvas_widget_file_drop;
  m.u64("windowId", d.window_id).text("viewLabel", d.view_label).raw("paths", pathsJson(d.paths));
  // The target goes out without a presence check, so targetId and targetIndex are always numbers
  // here and never null.
  m.f32("x", d.x).f32("y", d.y).u64("targetId", d.target.widget_id).u64("targetIndex", d.target.node_index);
  m.raw("route", routeJson(d.route));
}

// Shared by the three events whose payload is a plain widget target: the context menu request, the
// dismissal and the automation provenance. A member added here appears in all three.
void writeWidgetTarget(Members& m, const CanvasWidgetTarget& t) {
  m.u64("windowId", t.window_id).text("viewLabel", t.view_label).u64("widgetId", t.widget_id);
}

void writeContextMenu(Members& m, const Event& e) {
  const auto& c = e.payload.canvas_widget_context_menu;
  m.u64("windowId", c.window_id).text("viewLabel", c.view_label).u64("widgetId", c.widget_id);
  m.u64("itemIndex", c.item_index);
}

void writeContextMenuRequest(Members& m, const Event& e) {
  writeWidgetTarget(m, e.payload.canvas_widget_context_menu_request);
}
void writeDismiss(Members& m, const Event& e) { writeWidgetTarget(m, e.payload.canvas_widget_dismiss); }
void writeProvenance(Members& m, const Event& e) { writeWidgetTarget(m, e.payload.automation_provenance); }

void writeContextPress(Members& m, const Event& e) {
  const auto& p = e.payload.canvas_widget_context_press;
  m.u64("windowId", p.window_id).text("viewLabel", p.view_label);
  optionalId(m, "hoverId", p.hover_target.widget_id, p.hover_target.present != 0);
}

// These three tables are indexed by the numeric value of the enum they name, so their order must
// follow it.
constexpr std::string_view kPointerKindNames[] = {"move", "down", "drag", "up", "leave", "wheel"};
constexpr std::string_view kRoutePhaseNames[] = {"capture", "target", "bubble"};
constexpr std::string_view kKeyboardPhaseNames[] = {"key_down", "key_up", "text"};

// An index past the end gives "unknown" instead of reading outside the table. With the three route
// phases, 1 gives "target" and 3 gives "unknown".
std::string_view nameAt(std::span<const std::string_view> names, std::size_t index) {
  return index < names.size() ? names[index] : std::string_view("unknown");
}

std::string routeJson(std::span<const WidgetRouteEntry> route) {
  std::string out = "[";
  for (std::size_t i = 0; i < route.size(); ++i) {
    // An entry for widget 7 in phase 1 becomes {"id":7,"phase":"target"}. The commas between
    // entries are added below, from the second entry on, and an empty route gives [].
    std::string entry = "{\"id\":" + std::to_string(route[i].widget_id) + ",\"phase\":\"";
    entry += nameAt(kRoutePhaseNames, static_cast<std::size_t>(route[i].phase));
    out += (i > 0 ? "," : "") + entry + "\"}";
  }
  return out + "]";
}

void writePointer(Members& m, const Event& e) {
  const auto& p = e.payload.canvas_widget_pointer;
  m.u64("windowId", p.window_id).text("viewLabel", p.view_label);
  m.text("kind", nameAt(kPointerKindNames, static_cast<std::size_t>(p.kind))).u64("clickCount", p.click_count);
  m.f32("x", p.x).f32("y", p.y).f32("dx", p.delta_x).f32("dy", p.delta_y);
  // Target, hover and capture each have a presence flag of their own, so any of the three can be
  // null while the others hold an id.
  optionalId(m, "targetId", p.target.widget_id, p.target.present != 0);
  optionalId(m, "hoverId", p.hover_target.widget_id, p.hover_target.present != 0);
  optionalId(m, "captureId", p.capture_id, p.capture_present != 0);
  m.raw("route", routeJson(p.route));
}

void writeKeyboard(Members& m, const Event& e) {
  const auto& k = e.payload.canvas_widget_keyboard;
  m.u64("windowId", k.window_id).text("viewLabel", k.view_label);
  m.text("phase", nameAt(kKeyboardPhaseNames, static_cast<std::size_t>(k.phase)));
  optionalId(m, "focusId", k.focused_widget_id, k.has_focused_widget != 0);
  m.text("key", k.key).text("text", k.text);
  if (k.edit.present != 0) {
    std::string edit;
    // Members leaves a comma in front, as in ,"op":2,"text":"a" for operation 2. Cutting that one
    // character and adding braces makes it the object {"op":2,"text":"a"}.
    Members(edit).u64("op", k.edit.operation).text("text", k.edit.text);
    m.raw("edit", "{" + edit.substr(1) + "}");
  } else {
    m.raw("edit", "null");
  }
  m.boolean("focusMoved", k.focus_moved != 0).boolean("pasteTruncated", k.paste_truncated != 0);
  m.boolean("shift", k.shift != 0).boolean("control", k.control != 0).boolean("option", k.option != 0);
  m.boolean("primaryOrCommand", k.primary_or_command != 0);
  m.raw("route", routeJson(k.route));
}

void writeDrag(Members& m, const Event& e) {
  const auto& d = e.payload.canvas_widget_drag;
  m.u64("windowId", d.window_id).text("viewLabel", d.view_label).u64("pressedId", d.pressed_widget_id);
  m.f32("x", d.x).f32("y", d.y).f32("dx", d.delta_x).f32("dy", d.delta_y);
  m.raw("route", routeJson(d.route));
}

void writeResize(Members& m, const Event& e) {
  const auto& r = e.payload.canvas_widget_resize;
  m.u64("windowId", r.window_id).text("viewLabel", r.view_label).u64("widgetId", r.widget_id);
  m.f32("fraction", r.fraction);
}

void writeChange(Members& m, const Event& e) {
  const auto& c = e.payload.canvas_widget_change;
  m.u64("windowId", c.window_id).text("viewLabel", c.view_label).u64("widgetId", c.widget_id);
  m.f32("value", c.value);
}

void writeWindowClosed(Members& m, const Event& e) {
  m.u64("windowId", e.payload.window_closed.window_id).text("label", e.payload.window_closed.label);
}

using EventWriter = void (*)(Members&, const Event&);

// One writer per kind, in kind order.
constexpr std::array<EventWriter, kEventKindCount> kWriters = {
    writeLifecycle,     writeAppearance,    writeCommand,      writeShortcut,
    writeTimer,         writeNothing,       writeAudio,        writeFilesDropped,
    writeGpuSurfaceFrame, writeGpuSurfaceResized, writeGpuSurfaceInput, writePointer,
    writeKeyboard,      writeScroll,        writeFileDrop,     writeDrag,
    writeContextMenu,   writeContextMenuRequest, writeDismiss, writeContextPress,
    writeResize,        writeChange,        writeWindowClosed, writeProvenance,
};

}  // namespace

std::string eventToJson(const Event& event) {
  std::string out = "{\"event\":\"";
  out += eventKindName(event.kind);
  out += '"';
  // Created after the event member is in place, since the comma each further member starts with
  // needs something before it.
  Members members(out);
  // The kind must be below kEventKindCount, as the lookup has no check. Writers out of step with
  // the enum would read the payload of another kind, and a kind added without a writer would leave
  // a null pointer at the end of the table.
  kWriters[static_cast<std::size_t>(event.kind)](members, event);
  out += '}';
  return out;
}

}  // namespace teskar::testing
