/*
 * Records the events a host emits and turns them into JSON lines for reading or comparing. The
 * host calls the static callback with the recorder as context; it copies the event's numbers and
 * texts into a record that owns them, stores it and then calls the optional hook. The kind queries
 * read that stored list. The JSON function takes one stored record, reads its numbers from the
 * event structure and its texts from the owned strings, and picks the fields by event kind.
 */
#include "teskar/host/macos/event_recorder.hpp"

#include <algorithm>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/runtime/json.hpp"

namespace teskar {
namespace {

// Gives an empty string for a null pointer, whatever the length says. Zero bytes within the length
// are kept, which the dropped paths rely on.
std::string copyOf(const char* bytes, std::uint64_t length) {
  return bytes && length ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
}

// Indexed by the numeric event kind, so the order must follow the enum. A list that is too short
// still compiles and leaves null pointers at the end.
constexpr const char* kKindNames[kTeskarAppKitEventKindCount] = {
    "app_start",          "frame_requested",     "app_shutdown",
    "surface_resized",    "window_frame_changed", "shortcut",
    "native_command",     "menu_command",         "app_activated",
    "app_deactivated",    "files_dropped",        "gpu_surface_frame",
    "gpu_surface_resized", "gpu_surface_input",   "widget_accessibility_action",
    "appearance_changed", "timer",                "wake",
    "gpu_surface_scroll_driver", "context_menu_action", "audio",
};

// Small JSON object writer over a std::string.
class JsonObject {
 public:
  JsonObject() { text_ = "{"; }
  void text(std::string_view key, std::string_view value) {
    std::string buffer(value.size() * 6 + 2, '\0');
    ByteWriter writer(buffer.data(), buffer.size());
    keyOf(key);
    // By now the key has been written, so a value must follow. If the text cannot be written, an
    // empty string keeps the object well formed.
    if (writeString(writer, value)) {
      text_.append(writer.view());
    } else {
      text_ += "\"\"";
    }
  }
  void u64(std::string_view key, std::uint64_t value) {
    char buffer[kNumberTextCapacity];
    keyOf(key);
    text_ += formatU64(value, buffer);
  }
  void i64(std::string_view key, std::int64_t value) {
    char buffer[kNumberTextCapacity];
    keyOf(key);
    text_ += formatI64(value, buffer);
  }
  void f64(std::string_view key, double value) {
    char buffer[kNumberTextCapacity];
    keyOf(key);
    text_ += formatF64(value, buffer);
  }
  // Adds the value without quoting or checking it, so the caller must pass complete JSON, as the
  // spectrum array does.
  void raw(std::string_view key, std::string_view json) {
    keyOf(key);
    text_ += json;
  }
  // Returns a closed copy and leaves the stored text open. With no members the result is "{}".
  std::string done() { return text_ + "}"; }

 private:
  void keyOf(std::string_view key) {
    // A length of 1 means only the opening brace is there, so the first key gets no comma. Keys
    // are not escaped and must be plain names.
    if (text_.size() > 1) text_ += ",";
    text_ += "\"";
    text_ += key;
    text_ += "\":";
  }
  std::string text_;
};

}  // namespace

void EventRecorder::callback(void* context, const TeskarAppKitEvent* event) {
  auto* self = static_cast<EventRecorder*>(context);
  RecordedEvent copy;
  // Copies the pointers along with the numbers, so at this point the texts still belong to the
  // sender.
  copy.record = *event;
  // The recorder's own arrival time, separate from the timestamp the event may carry.
  copy.at_ns = self->world_.nowNs();
  copy.window_label = copyOf(event->window_label, event->window_label_len);
  copy.shortcut_id = copyOf(event->shortcut_id, event->shortcut_id_len);
  copy.shortcut_key = copyOf(event->shortcut_key, event->shortcut_key_len);
  copy.command = copyOf(event->command, event->command_len);
  copy.view_label = copyOf(event->view_label, event->view_label_len);
  copy.key_text = copyOf(event->key_text, event->key_text_len);
  copy.input_text = copyOf(event->input_text, event->input_text_len);
  copy.paths = copyOf(event->paths, event->paths_len);
  copy.action_text = copyOf(event->action_text, event->action_text_len);
  // The borrowed pointers are cleared so that no stored record refers to memory the sender may
  // reuse. The length fields keep their values, so texts must be read from the owned strings. A
  // new text field in the event needs both a copy above and a reset here.
  copy.record.window_label = nullptr;
  copy.record.shortcut_id = nullptr;
  copy.record.shortcut_key = nullptr;
  copy.record.command = nullptr;
  copy.record.view_label = nullptr;
  copy.record.key_text = nullptr;
  copy.record.input_text = nullptr;
  copy.record.paths = nullptr;
  copy.record.action_text = nullptr;
  self->events_.push_back(copy);
  // Runs after the record is stored, so the hook already sees it in the list. It gets the local
  // copy, which stays valid even if the hook changes the list.
  if (self->on_event) self->on_event(copy);
}

// Returns the raw numbers in arrival order, so a kind without a name is kept as well.
std::vector<std::uint32_t> EventRecorder::kinds() const {
  std::vector<std::uint32_t> out;
  for (const auto& e : events_) out.push_back(e.record.kind);
  return out;
}

std::size_t EventRecorder::count(TeskarAppKitEventKind kind) const {
  return static_cast<std::size_t>(
      std::count_if(events_.begin(), events_.end(), [&](const RecordedEvent& e) { return e.kind() == kind; }));
}

const char* eventKindName(std::uint32_t kind) {
  // The bound check keeps an unknown number from reading past the table.
  return kind < kTeskarAppKitEventKindCount ? kKindNames[kind] : "unknown";
}

std::string eventJson(const RecordedEvent& event) {
  const TeskarAppKitEvent& r = event.record;
  JsonObject o;
  // Whole milliseconds, rounded down: 1,999,999 ns gives 1.
  o.u64("at_ms", event.at_ns / 1'000'000);
  o.text("event", eventKindName(r.kind));
  using K = TeskarAppKitEventKind;
  // The time and the name are written for all kinds; the cases only add their own fields. A kind
  // whose fields should appear in the output needs a case here, because the default writes just
  // three.
  switch (event.kind()) {
    case K::surface_resized:
      o.u64("window_id", r.window_id);
      o.f64("width", r.width);
      o.f64("height", r.height);
      o.f64("scale", r.scale);
      break;
    case K::window_frame_changed:
      o.u64("window_id", r.window_id);
      o.text("label", event.window_label);
      o.f64("x", r.x);
      o.f64("y", r.y);
      o.f64("width", r.width);
      o.f64("height", r.height);
      o.f64("scale", r.scale);
      o.i64("open", r.open);
      o.i64("focused", r.focused);
      break;
    case K::files_dropped: {
      o.u64("window_id", r.window_id);
      std::string shown = event.paths;
      // The paths are separated by zero bytes. Working on a copy, this turns "/a", zero, "/b" into
      // two lines, which the JSON writer then escapes, and the recorded event keeps its original
      // bytes.
      std::replace(shown.begin(), shown.end(), '\0', '\n');
      o.text("paths", shown);
      break;
    }
    case K::appearance_changed:
      o.i64("dark", r.dark);
      o.i64("reduce_motion", r.reduce_motion);
      o.i64("increase_contrast", r.increase_contrast);
      break;
    case K::timer:
      o.u64("timer_id", r.timer_id);
      o.u64("timestamp_ns", r.timestamp_ns);
      break;
    case K::wake:
      o.u64("timestamp_ns", r.timestamp_ns);
      break;
    case K::audio: {
      o.i64("audio_kind", r.audio_kind);
      o.u64("position_ms", r.audio_position_ms);
      o.u64("duration_ms", r.audio_duration_ms);
      o.i64("playing", r.audio_playing);
      o.i64("buffering", r.audio_buffering);
      std::string bytes = "[";
      // The string is longer than 1 once a number has been added, so the comma comes only between
      // numbers: 7, 0 and 255 give [7,0,255].
      for (std::uint8_t b : r.spectrum) bytes += (bytes.size() > 1 ? "," : "") + std::to_string(b);
      o.raw("spectrum", bytes + "]");
      break;
    }
    case K::shortcut:
      o.u64("window_id", r.window_id);
      o.text("id", event.shortcut_id);
      o.text("key", event.shortcut_key);
      o.u64("modifiers", r.modifiers);
      break;
    case K::gpu_surface_resized:
      o.u64("window_id", r.window_id);
      o.text("view_label", event.view_label);
      o.f64("x", r.x);
      o.f64("y", r.y);
      o.f64("width", r.width);
      o.f64("height", r.height);
      o.f64("scale", r.scale);
      break;
    case K::gpu_surface_frame:
      o.u64("window_id", r.window_id);
      o.text("view_label", event.view_label);
      o.u64("frame_index", r.frame_index);
      o.u64("timestamp_ns", r.timestamp_ns);
      o.u64("frame_interval_ns", r.frame_interval_ns);
      o.f64("width", r.width);
      o.f64("height", r.height);
      o.f64("scale", r.scale);
      o.i64("nonblank", r.nonblank);
      o.u64("sample_color", r.sample_color);
      o.u64("decode_ns", r.decode_ns);
      o.u64("draw_ns", r.draw_ns);
      o.i64("occluded", r.occluded);
      break;
    case K::gpu_surface_input:
      o.u64("window_id", r.window_id);
      o.text("view_label", event.view_label);
      o.i64("input_kind", r.input_kind);
      o.f64("x", r.x);
      o.f64("y", r.y);
      o.u64("modifiers", r.modifiers);
      o.i64("button", r.button);
      o.text("key", event.key_text);
      o.text("text", event.input_text);
      o.f64("delta_x", r.delta_x);
      o.f64("delta_y", r.delta_y);
      // Left out when the flag is not set, so a missing cursor can be told from one at position 0.
      if (r.has_composition_cursor) o.u64("composition_cursor", r.composition_cursor);
      o.u64("timestamp_ns", r.timestamp_ns);
      break;
    case K::widget_accessibility_action:
      o.u64("window_id", r.window_id);
      o.text("view_label", event.view_label);
      o.u64("target_id", r.target_id);
      o.i64("action", r.action);
      o.text("text", event.action_text);
      // Start and end appear together or not at all, for the same reason.
      if (r.has_selection) {
        o.u64("selection_start", r.selection_start);
        o.u64("selection_end", r.selection_end);
      }
      o.u64("timestamp_ns", r.timestamp_ns);
      break;
    case K::gpu_surface_scroll_driver:
      o.u64("window_id", r.window_id);
      o.text("view_label", event.view_label);
      o.u64("target_id", r.target_id);
      o.f64("scroll_offset_y", r.scroll_offset_y);
      o.u64("timestamp_ns", r.timestamp_ns);
      break;
    case K::context_menu_action:
      o.u64("window_id", r.window_id);
      o.text("view_label", event.view_label);
      // The event carries the caller's token in target_id; the output names it for what it means
      // here. An item_id of 0 is what a dismissed menu reports.
      o.u64("token", r.target_id);
      o.u64("item_id", r.menu_item_id);
      o.u64("timestamp_ns", r.timestamp_ns);
      break;
    default:
      // Kinds without a case of their own write only what is set. An app_start with no window and
      // no texts has just at_ms and event.
      if (r.window_id) o.u64("window_id", r.window_id);
      if (!event.command.empty()) o.text("command", event.command);
      if (!event.view_label.empty()) o.text("view_label", event.view_label);
      break;
  }
  return o.done();
}

}  // namespace teskar
