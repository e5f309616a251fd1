/*
 * Sends trace events to the runtime's sink and keeps a ring of recent dispatch failures. A failure
 * goes into the ring first and is then logged through logAt, so it is kept even when tracing is
 * off. It also sets frame_needed, the same flag that frameEventLogged reads to decide whether
 * frame events are worth logging.
 */
#include "teskar/runtime/runtime_log.hpp"

#include <algorithm>
#include <cstring>

#include "teskar/runtime/runtime.hpp"
#include "teskar/text/text_utf8.hpp"

namespace teskar {

void logAt(Runtime& runtime, TraceLevel level, std::string_view name, std::string_view message,
           std::span<const TraceField> fields) {
  // Leaves before the clock is read, so last_log_timestamp_ns keeps the time of the last event
  // offered to the sink.
  if (!runtime.tracing_enabled) return;
  const __int128 now = wallClockNanoseconds(runtime);
  runtime.last_log_timestamp_ns = now;
  TraceRecord record;
  record.timestamp_ns = now;
  record.name = name;
  record.message = message;
  record.fields = fields;
  record.level = level;
  record.kind = TraceKind::event;
  if (!runtime.trace_sink(record)) ++runtime.dropped_trace_records;
}

void logAt(Runtime& runtime, TraceLevel level, std::string_view name, std::string_view message,
           std::initializer_list<TraceField> fields) {
  // The list's backing array lives until the caller's full expression ends, so the span stays
  // valid for this call but must not be kept.
  logAt(runtime, level, name, message, std::span<const TraceField>(fields.begin(), fields.size()));
}

bool frameEventLogged(const Runtime& runtime) { return runtime.frame_needed; }

void recordDispatchErrorDetail(Runtime& runtime, std::string_view event_name, Error error, std::string_view detail) {
  ++runtime.dispatch_errors.total;
  DispatchErrorRecord record;
  record.timestamp_ns = wallClockU64(runtime);
  // Names are short constants; a longer one is kept cut rather than lost.
  (void)record.event_name.assign(textCutWithin(event_name, kDispatchErrorNameBytes), Error::NoSpaceLeft);
  (void)record.error_name.assign(textCutWithin(errorName(error), kDispatchErrorNameBytes), Error::NoSpaceLeft);
  // The detail quotes a command's text: cut between characters.
  const std::string_view kept = textCutWithin(detail, kDispatchErrorDetailBytes);
  // An empty view may carry a null pointer, which memcpy does not accept even for zero bytes.
  if (!kept.empty()) std::memcpy(record.detail, kept.data(), kept.size());
  record.detail_length = static_cast<std::uint8_t>(kept.size());
  runtime.dispatch_errors.push(record);
  // The log gets the full event name, while the ring holds the cut one. The detail goes to the
  // ring alone.
  logAt(runtime, TraceLevel::err, "dispatch.error", errorName(error), {TraceField::ofText("event", event_name)});
  runtime.frame_needed = true;
  runtime.change_marker = 3;
}

}  // namespace teskar
