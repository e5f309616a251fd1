/*
 * Turns platform events into little-endian bytes and sends them, framed as records, to the sink
 * given to start(). beginEvent() serializes an event into the buffer for its nesting depth;
 * finishEvent() commits it, adds a checkpoint if the revision moved, and closes the journal after
 * a shutdown. Event, checkpoint, screenshot and end records alike pass through writeRecord(),
 * which enforces the size limits and keeps the byte total. The first failure is reported once and
 * sets failed, after which writeRecord() writes nothing until start() is called again.
 */
#include "teskar/runtime/journal.hpp"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "teskar/base/error.hpp"

namespace teskar {
namespace {

// Little-endian writer over a fixed buffer; the first write that does not fit
// makes it fail for good.
class LeWriter {
 public:
  explicit LeWriter(std::span<std::uint8_t> out) : out_(out) {}

  void bytes(const void* data, std::size_t size) {
    // length_ never exceeds the buffer size, so the subtraction cannot wrap, whereas length_ +
    // size could for a huge size. With 10 bytes of room and 8 used, a write of 3 fails because 3 >
    // 2, and nothing of it is copied.
    if (!ok_ || size > out_.size() - length_) {
      ok_ = false;
      return;
    }
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (size) std::memcpy(out_.data() + length_, data, size);
    length_ += size;
  }
  void u8(std::uint8_t v) { bytes(&v, 1); }
  void boolean(bool v) { u8(v ? 1 : 0); }
  void u16(std::uint16_t v) { le(v); }
  void u32(std::uint32_t v) { le(v); }
  void u64(std::uint64_t v) { le(v); }
  void i32(std::int32_t v) { le(static_cast<std::uint32_t>(v)); }
  // Copies the bit pattern instead of converting the value, so negative zero and NaN payloads
  // survive. 1.0f becomes 00 00 80 3f.
  void f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    le(bits);
  }
  // Writes a 32-bit byte count and then the bytes, with no terminator. The count may fit where the
  // bytes do not, so output is usable only if ok() still holds at the end.
  void text(std::string_view v) {
    if (v.size() > 0xffffffffu) {
      ok_ = false;
      return;
    }
    u32(static_cast<std::uint32_t>(v.size()));
    bytes(v.data(), v.size());
  }

  bool ok() const { return ok_; }
  // Counts the bytes accepted before the first failed write, so check ok() before relying on it as
  // the size of a whole record.
  std::size_t length() const { return length_; }

 private:
  template <class T>
  void le(T v) {
    std::uint8_t b[sizeof(T)];
    // Shifting out the lowest byte first fixes the byte order whatever the host uses: the 32-bit
    // value 0x01020304 is stored as 04 03 02 01.
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    bytes(b, sizeof(T));
  }

  // Borrowed, not owned: the buffer must outlive the writer.
  std::span<std::uint8_t> out_;
  std::size_t length_ = 0;
  bool ok_ = true;
};

// Packs one flag per bit, so primary with shift gives 1 + 16 = 17. Changing a bit changes the
// meaning of journals already written.
std::uint8_t modifierByte(const KeyModifiers& m) {
  return static_cast<std::uint8_t>((m.primary ? 1 : 0) | (m.command ? 2 : 0) | (m.control ? 4 : 0) |
                                   (m.option ? 8 : 0) | (m.shift ? 16 : 0));
}

void writeSurface(LeWriter& w, const PlatformSurface& s) {
  w.u64(s.surface_id);
  // The floats carry no count or names, so their order here is the format: 8 bytes of id plus 11
  // floats of 4 bytes, 52 in total.
  const float values[] = {s.width,           s.height,         s.scale,          s.safe_area_top,
                          s.safe_area_right, s.safe_area_bottom, s.safe_area_left, s.keyboard_top,
                          s.keyboard_right,  s.keyboard_bottom,  s.keyboard_left};
  for (float v : values) w.f32(v);
}

void writeWindowFrame(LeWriter& w, const WindowStateRecord& r) {
  w.u64(r.id);
  w.text(r.label);
  w.text(r.title);
  w.f32(r.x);
  w.f32(r.y);
  w.f32(r.width);
  w.f32(r.height);
  w.f32(r.scale);
  w.boolean(r.open);
  w.boolean(r.focused);
  w.boolean(r.maximized);
  w.boolean(r.fullscreen);
}

void writeFilesDropped(LeWriter& w, const FilesDropped& d) {
  w.u64(d.window_id);
  w.text(d.view_label);
  w.boolean(d.has_position);
  w.f32(d.x);
  w.f32(d.y);
  // serializeSessionEvent() rejects lists longer than kMaxSessionDroppedPaths before this runs;
  // that cap must stay within 65535 for the 16-bit count to be exact.
  w.u16(static_cast<std::uint16_t>(d.paths.size()));
  for (std::string_view path : d.paths) w.text(path);
}

void writeGpuFrame(LeWriter& w, const GpuSurfaceFrame& f) {
  w.u64(f.window_id);
  w.text(f.view_label);
  w.f32(f.width);
  w.f32(f.height);
  w.f32(f.scale);
  w.u64(f.frame_index);
  w.u64(f.timestamp_ns);
  w.u64(f.frame_interval_ns);
  w.u64(f.host_decode_ns);
  // The sixth status byte, bit 0.
  w.boolean((f.status.alpha_mode & 1) != 0);
}

void writeGpuResized(LeWriter& w, const GpuSurfaceResized& r) {
  w.u64(r.window_id);
  w.text(r.view_label);
  w.f32(r.x);
  w.f32(r.y);
  w.f32(r.width);
  w.f32(r.height);
  w.f32(r.scale);
}

void writeGpuInput(LeWriter& w, const GpuSurfaceInput& in) {
  w.u64(in.window_id);
  w.text(in.view_label);
  // Keeps the low four bits only, so kinds stay distinct up to 15.
  w.u8(static_cast<std::uint8_t>(in.kind) & 0x0f);
  w.u64(in.timestamp_ns);
  w.u64(in.reserved);
  w.f32(in.x);
  w.f32(in.y);
  w.i32(in.button);
  w.f32(in.reserved_value);
  w.f32(in.delta_x);
  w.f32(in.delta_y);
  w.text(in.text);
  w.text(in.key);
  w.boolean(in.has_composition_cursor);
  w.u64(in.composition_cursor);
  w.u8(modifierByte(in.modifiers));
}

void writeAccessibilityAction(LeWriter& w, const WidgetAccessibilityAction& a) {
  w.u64(a.window_id);
  w.text(a.view_label);
  w.u64(a.widget_id);
  w.u32(a.action);
  w.text(a.text);
  w.boolean(a.has_selection);
  w.u64(a.selection_start);
  w.u64(a.selection_end);
}

void writeAudio(LeWriter& w, const AudioEvent& a) {
  w.u8(a.kind);
  w.u64(a.position_ms);
  w.u64(a.duration_ms);
  w.boolean(a.playing);
  w.boolean(a.buffering);
  // The whole array goes out without a length prefix, so its size is part of the format.
  w.bytes(a.spectrum, sizeof(a.spectrum));
}

// Fields are written bare, in a fixed order per kind; the kind byte written beforehand is what
// tells a reader how to split them. With no default case, a compiler can warn when a new kind is
// not handled here.
void writePayload(LeWriter& w, const PlatformEvent& e) {
  const auto& p = e.payload;
  switch (e.kind) {
    case PlatformEventKind::app_start:
    case PlatformEventKind::app_activated:
    case PlatformEventKind::app_deactivated:
    case PlatformEventKind::frame_requested:
    case PlatformEventKind::app_shutdown:
    case PlatformEventKind::wake:
      return;
    case PlatformEventKind::appearance_changed:
      w.boolean(p.appearance_changed.dark);
      w.boolean(p.appearance_changed.reduce_motion);
      w.boolean(p.appearance_changed.increase_contrast);
      return;
    case PlatformEventKind::surface_resized:
      return writeSurface(w, p.surface_resized);
    case PlatformEventKind::window_frame_changed:
      return writeWindowFrame(w, p.window_frame_changed);
    case PlatformEventKind::window_focused:
      return w.u64(p.window_focused.window_id);
    case PlatformEventKind::bridge_message:
      w.text(p.bridge_message.message);
      w.text(p.bridge_message.origin);
      w.u64(p.bridge_message.window_id);
      w.text(p.bridge_message.label);
      return;
    case PlatformEventKind::tray_action:
      return w.u32(p.tray_action.item_id);
    case PlatformEventKind::shortcut:
      w.text(p.shortcut.id);
      w.text(p.shortcut.key);
      w.u8(modifierByte(p.shortcut.modifiers));
      w.u64(p.shortcut.window_id);
      return;
    case PlatformEventKind::native_command:
      w.text(p.native_command.command);
      w.u64(p.native_command.window_id);
      w.text(p.native_command.view_label);
      return;
    case PlatformEventKind::menu_command:
      w.text(p.menu_command.command);
      w.u64(p.menu_command.window_id);
      return;
    case PlatformEventKind::timer:
      w.u64(p.timer.timer_id);
      w.u64(p.timer.timestamp_ns);
      return;
    case PlatformEventKind::files_dropped:
      return writeFilesDropped(w, p.files_dropped);
    case PlatformEventKind::gpu_surface_frame:
      return writeGpuFrame(w, p.gpu_surface_frame);
    case PlatformEventKind::gpu_surface_resized:
      return writeGpuResized(w, p.gpu_surface_resized);
    case PlatformEventKind::gpu_surface_input:
      return writeGpuInput(w, p.gpu_surface_input);
    case PlatformEventKind::gpu_surface_scroll_driver:
      w.u64(p.gpu_surface_scroll_driver.window_id);
      w.text(p.gpu_surface_scroll_driver.view_label);
      w.u64(p.gpu_surface_scroll_driver.widget_id);
      w.f32(p.gpu_surface_scroll_driver.offset_y);
      w.u64(p.gpu_surface_scroll_driver.timestamp_ns);
      return;
    case PlatformEventKind::context_menu_action:
      w.u64(p.context_menu_action.window_id);
      w.text(p.context_menu_action.view_label);
      w.u64(p.context_menu_action.token);
      w.u32(p.context_menu_action.item_id);
      return;
    case PlatformEventKind::widget_accessibility_action:
      return writeAccessibilityAction(w, p.widget_accessibility_action);
    case PlatformEventKind::audio:
      return writeAudio(w, p.audio);
  }
}

// Takes the length from the view because the line has no terminating null.
void reportToStandardError(void*, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Result<std::size_t> serializeSessionEvent(const PlatformEvent& event, std::span<std::uint8_t> out) {
  if (event.kind == PlatformEventKind::files_dropped &&
      event.payload.files_dropped.paths.size() > kMaxSessionDroppedPaths) {
    return fail(Error::NoSpaceLeft);
  }
  LeWriter w(out);
  // The stored kind is one above the enum value, so the kind with value 0 is written as 1.
  w.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(event.kind) + 1));
  writePayload(w, event);
  if (!w.ok()) return fail(Error::NoSpaceLeft);
  return w.length();
}

// Clears the counters, the nesting state and an earlier failure, but leaves the report callback as
// it was. As the last checkpoint revision becomes 0, checkpointIfChanged() writes nothing while
// the revision is still 0.
void SessionRecorder::start(SessionSink new_sink) {
  sink = new_sink;
  bytes_written = 0;
  events_committed = 0;
  further_count = 0;
  checkpoints_written = 0;
  screenshots_written = 0;
  last_checkpoint_revision = 0;
  depth = 0;
  for (auto& length : lengths) length = 0;
  recording = true;
  ended = false;
  failed = false;
  end_pending = false;
}

// Serializes before the event is handled, and writes nothing to the sink yet. Each nested event
// gets its own slot, so an inner one cannot overwrite the outer bytes still waiting for
// commitEvent().
void SessionRecorder::beginEvent(const PlatformEvent& event) {
  if (!active()) return;
  if (depth >= kMaxSessionEventDepth) return fail(kSessionDepthExceeded);
  auto length = serializeSessionEvent(event, event_buffers[depth]);
  if (!length) return fail(kSessionEventTooLarge);
  lengths[depth] = *length;
  ++depth;
}

// Pops the innermost event, so records appear in order of completion: an event dispatched inside
// another is written before it.
void SessionRecorder::commitEvent() {
  if (!active() || depth == 0) return;
  --depth;
  writeRecord(SessionRecordKind::event, std::span<const std::uint8_t>(event_buffers[depth], lengths[depth]));
  if (!failed) ++events_committed;
}

void SessionRecorder::checkpointIfChanged(std::uint64_t revision, std::uint64_t (*fingerprint)(void*),
                                          void* fingerprint_context) {
  // Checkpoints are taken only between outermost events. The test is for a different revision, not
  // a higher one, and the fingerprint is computed only when a checkpoint is due.
  if (!active() || depth != 0 || revision == last_checkpoint_revision) return;
  recordCheckpoint(revision, fingerprint ? fingerprint(fingerprint_context) : 0);
}

void SessionRecorder::recordCheckpoint(std::uint64_t revision, std::uint64_t fingerprint) {
  if (!active()) return;
  last_checkpoint_revision = revision;
  // Three 64-bit values fill the 24 bytes exactly. The committed event count places the checkpoint
  // in the event sequence.
  std::uint8_t payload[24];
  LeWriter w(payload);
  w.u64(events_committed);
  w.u64(revision);
  w.u64(fingerprint);
  writeRecord(SessionRecordKind::checkpoint, payload);
  if (!failed) ++checkpoints_written;
}

void SessionRecorder::recordScreenshot(std::span<const std::uint8_t> payload) {
  if (!active()) return;
  writeRecord(SessionRecordKind::screenshot, payload);
  if (!failed) ++screenshots_written;
}

void SessionRecorder::end() {
  if (!active()) return;
  // Setting this before the write does not block the end record, because writeRecord() checks
  // failed and not ended.
  ended = true;
  LeWriter w(scratch);
  w.u64(events_committed);
  w.u64(further_count);
  w.u64(checkpoints_written);
  w.u64(screenshots_written);
  writeRecord(SessionRecordKind::end, std::span<const std::uint8_t>(scratch, w.length()));
}

void SessionRecorder::finishEvent(PlatformEventKind kind, std::uint64_t revision, std::uint64_t (*fingerprint)(void*),
                                  void* fingerprint_context) {
  // The commit comes first because it lowers depth, which the checkpoint and the end both test,
  // and so that the checkpoint counts this event.
  commitEvent();
  checkpointIfChanged(revision, fingerprint, fingerprint_context);
  // A shutdown dispatched inside another event ends the journal only once
  // the outermost event is committed too.
  if (kind == PlatformEventKind::app_shutdown) end_pending = true;
  // For a shutdown nested in one other event, the inner call leaves depth at 1 and only sets
  // end_pending; the outer call brings depth to 0 and writes the end record.
  if (end_pending && depth == 0) end();
}

void SessionRecorder::writeRecord(SessionRecordKind kind, std::span<const std::uint8_t> payload) {
  if (failed) return;
  // Both limits are checked before the sink is touched, so an oversized record leaves no partial
  // bytes. A record that lands exactly on the journal limit is still accepted.
  if (payload.size() > kMaxSessionRecordBytes) return fail(kSessionRecordTooLarge);
  const std::uint64_t total = kSessionRecordHeaderBytes + payload.size();
  if (bytes_written + total > kMaxSessionJournalBytes) return fail(kSessionJournalFull);
  if (!sink.write) return fail("the journal has no sink");
  std::uint8_t header[kSessionRecordHeaderBytes];
  LeWriter w(header);
  // One byte of kind, then four of payload length: a checkpoint's 24 bytes are given as 18 00 00
  // 00.
  w.u8(static_cast<std::uint8_t>(kind));
  w.u32(static_cast<std::uint32_t>(payload.size()));
  auto status = sink.write(sink.context, std::span<const std::uint8_t>(header));
  if (status && !payload.empty()) status = sink.write(sink.context, payload);
  if (!status) {
    char reason[96];
    std::string_view name = errorName(status.error());
    int n = std::snprintf(reason, sizeof reason, "the journal sink failed with %.*s", static_cast<int>(name.size()),
                          name.data());
    // snprintf returns the length it wanted, not what it stored. The fixed text takes 29
    // characters, so an 80-character name returns 109 and is cut to the 95 that fit; a negative
    // result gives an empty reason.
    return fail(std::string_view(reason, n > 0 ? std::min<std::size_t>(n, sizeof reason - 1) : 0));
  }
  // Advances only after header and payload both went through.
  bytes_written += total;
}

// Only the first reason is reported; later calls return at once. The line lives on this stack
// frame, so a report callback that keeps it must copy it.
void SessionRecorder::fail(std::string_view reason) {
  if (failed) return;
  failed = true;
  constexpr std::string_view kPrefix = "session recording failed and stopped: ";
  constexpr std::string_view kSuffix = " (the partial journal has no end record; replay will refuse it)\n";
  char line[512];
  std::size_t length = 0;
  for (std::string_view part : {kPrefix, reason, kSuffix}) {
    std::size_t room = sizeof line - length;
    // Each part is cut to the room left, so an overlong reason costs the suffix and its newline
    // instead of overrunning the buffer.
    std::size_t n = part.size() < room ? part.size() : room;
    std::memcpy(line + length, part.data(), n);
    length += n;
  }
  (report ? report : reportToStandardError)(report_context, std::string_view(line, length));
}

}  // namespace teskar
