#include "teskar/runtime/trace.hpp"

#include <cmath>
#include <cstring>

#include "teskar/base/number_text.hpp"
#include "teskar/base/standard_error.hpp"
#include "teskar/runtime/json.hpp"
#include "teskar/text/text_utf8.hpp"

namespace teskar {
namespace {

constexpr std::size_t kI128TextBytes = 41;

// Decimal text of a signed 128-bit value, written at the end of `out`.
std::string_view formatI128(__int128 value, char (&out)[kI128TextBytes]) {
  const bool negative = value < 0;
  unsigned __int128 magnitude =
      negative ? static_cast<unsigned __int128>(-(value + 1)) + 1 : static_cast<unsigned __int128>(value);
  std::size_t start = sizeof out;
  do {
    out[--start] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) out[--start] = '-';
  return {out + start, sizeof out - start};
}

// Text of a number-like field value (everything but text).
std::string_view formatScalar(const TraceField& field, char* out) {
  switch (field.type) {
    case TraceField::Type::boolean: return field.boolean ? "true" : "false";
    case TraceField::Type::i64: return formatI64(field.i64, out);
    case TraceField::Type::u64: return formatU64(field.u64, out);
    case TraceField::Type::f64: return formatF64(field.f64, out);
    case TraceField::Type::text: break;
  }
  return {};
}

Status writeJsonField(ByteWriter& writer, const TraceField& field) {
  TRY(writeString(writer, field.key));
  TRY(writer.writeByte(':'));
  if (field.type == TraceField::Type::text) return writeString(writer, field.text);
  // JSON has no spelling for infinities and NaN; the text line keeps them.
  if (field.type == TraceField::Type::f64 && !std::isfinite(field.f64)) return writer.write("null");
  char number[kNumberTextCapacity];
  return writer.write(formatScalar(field, number));
}

Status writeJsonHeader(const TraceRecord& record, std::string_view name, ByteWriter& writer) {
  char stamp[kI128TextBytes];
  TRY(writer.write("{\"timestamp_ns\":"));
  TRY(writer.write(formatI128(record.timestamp_ns, stamp)));
  TRY(writer.write(",\"level\":\""));
  TRY(writer.write(traceLevelName(record.level)));
  TRY(writer.write("\",\"kind\":\""));
  TRY(writer.write(traceKindName(record.kind)));
  TRY(writer.write("\",\"name\":"));
  return writeString(writer, name);
}

Status writeJsonOptionalU64(ByteWriter& writer, std::string_view member, const std::optional<std::uint64_t>& value) {
  if (!value) return {};
  TRY(writer.write(member));
  return writeU64(writer, *value);
}

// Fills a buffer and remembers whether anything did not fit, so the text line
// can be cut exactly at the capacity.
class TextOut {
 public:
  TextOut(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  void put(std::string_view text) {
    const std::size_t room = capacity_ - length_;
    const std::size_t count = text.size() < room ? text.size() : room;
    if (count != 0) std::memcpy(buffer_ + length_, text.data(), count);
    length_ += count;
    if (count < text.size()) overflowed_ = true;
  }

  // Text escaped like the inside of a JSON string: no byte of it can end a
  // quoted value early or break the line.
  void putEscaped(std::string_view text) {
    char scratch[6];
    for (char c : text) {
      const auto escape = jsonEscapeFor(static_cast<unsigned char>(c), scratch);
      put(escape.empty() ? std::string_view(&c, 1) : escape);
      if (overflowed_) return;
    }
  }

  // A value between quotes, escaped like a JSON string.
  void putQuoted(std::string_view text) {
    put("\"");
    putEscaped(text);
    if (!overflowed_) put("\"");
  }

  void putU64(std::uint64_t value) {
    char number[kNumberTextCapacity];
    put(formatU64(value, number));
  }

  void putField(const TraceField& field) {
    put(" ");
    putEscaped(field.key);
    put("=");
    if (field.type == TraceField::Type::text) {
      putQuoted(field.text);
      return;
    }
    char number[kNumberTextCapacity];
    put(formatScalar(field, number));
  }

  // The line, ending in the truncation marker when something did not fit;
  // the text before the marker ends between two characters.
  std::string_view finish() {
    if (!overflowed_) return {buffer_, length_};
    const std::size_t marker = kTraceTruncatedMarker.size();
    if (length_ >= marker) {
      const std::size_t kept = textCutWithin({buffer_, length_}, length_ - marker).size();
      std::memcpy(buffer_ + kept, kTraceTruncatedMarker.data(), marker);
      length_ = kept + marker;
    } else if (length_ != 0) {
      std::memcpy(buffer_, kTraceTruncatedMarker.data(), length_);
    }
    return {buffer_, length_};
  }

  bool overflowed() const { return overflowed_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool overflowed_ = false;
};

void writeTextLine(const TraceRecord& record, TextOut& out) {
  char stamp[kI128TextBytes];
  out.put("ts=");
  out.put(formatI128(record.timestamp_ns, stamp));
  out.put(" level=");
  out.put(traceLevelName(record.level));
  out.put(" kind=");
  out.put(traceKindName(record.kind));
  out.put(" name=");
  out.putQuoted(record.name);
  if (record.message) {
    out.put(" message=");
    out.putQuoted(*record.message);
  }
  if (record.span_id) {
    out.put(" span_id=");
    out.putU64(*record.span_id);
  }
  if (record.parent_span_id) {
    out.put(" parent_span_id=");
    out.putU64(*record.parent_span_id);
  }
  if (record.duration_ns) {
    out.put(" duration_ns=");
    out.putU64(*record.duration_ns);
  }
  if (record.leading) out.putField(*record.leading);
  for (const TraceField& field : record.fields) {
    if (out.overflowed()) return;
    out.putField(field);
  }
}

}  // namespace

std::string_view traceLevelName(TraceLevel level) {
  switch (level) {
    case TraceLevel::trace: return "trace";
    case TraceLevel::debug: return "debug";
    case TraceLevel::info: return "info";
    case TraceLevel::warn: return "warn";
    case TraceLevel::err: return "err";
    case TraceLevel::fatal: return "fatal";
  }
  return "info";
}

std::string_view traceKindName(TraceKind kind) {
  switch (kind) {
    case TraceKind::event: return "event";
    case TraceKind::span_begin: return "span_begin";
    case TraceKind::span_end: return "span_end";
    case TraceKind::counter: return "counter";
    case TraceKind::gauge: return "gauge";
    case TraceKind::frame: return "frame";
  }
  return "event";
}

Status formatJsonLine(const TraceRecord& record, ByteWriter& writer) {
  TRY(writeJsonHeader(record, record.name, writer));
  if (record.message) {
    TRY(writer.write(",\"message\":"));
    TRY(writeString(writer, *record.message));
  }
  TRY(writeJsonOptionalU64(writer, ",\"span_id\":", record.span_id));
  TRY(writeJsonOptionalU64(writer, ",\"parent_span_id\":", record.parent_span_id));
  TRY(writeJsonOptionalU64(writer, ",\"duration_ns\":", record.duration_ns));
  TRY(writer.write(",\"fields\":{"));
  bool first = true;
  if (record.leading) {
    TRY(writeJsonField(writer, *record.leading));
    first = false;
  }
  for (const TraceField& field : record.fields) {
    if (!first) TRY(writer.writeByte(','));
    TRY(writeJsonField(writer, field));
    first = false;
  }
  return writer.write("}}\n");
}

Status formatBoundedJsonLine(const TraceRecord& record, ByteWriter& writer) {
  const std::string_view name = textCutWithin(record.name, kTraceBoundedNameBytes);
  TRY(writeJsonHeader(record, name, writer));
  return writer.write(",\"truncated\":true}\n");
}

std::string_view formatLogJsonLine(const TraceRecord& record, std::span<char, kTraceLineBytes> buffer) {
  ByteWriter writer(buffer);
  if (formatJsonLine(record, writer)) return writer.view();
  writer.reset();
  if (formatBoundedJsonLine(record, writer)) return writer.view();
  return {};
}

std::string_view formatTextBounded(const TraceRecord& record, char* buffer, std::size_t capacity) {
  TextOut out(buffer, capacity);
  writeTextLine(record, out);
  return out.finish();
}

namespace {

// A writer holds the log's lock for one line: a wait for it sleeps 20 µs,
// then twice as long each time, twelve sleeps (about 82 ms) in all.
constexpr std::uint64_t kLogLockFirstSleepNs = 20'000;
constexpr int kLogLockSleeps = 12;
// After a wait ran out, appends for this long take the lock only when it is
// free at once.
constexpr __int128 kLogLockRestNs = 10'000'000'000;

// Takes the log file's lock; false when it is not had (held too long, or
// locks are not supported there). A wait that runs out starts a rest, so a
// writer that holds the lock for ever costs one wait per rest, not one per
// record; the lock found free again ends the rest.
bool takeLogLock(FileSystem& fs, FileHandle file, LogAppendState& state) {
  Result<bool> locked = fs.tryLock(file);
  if (!locked) return false;
  if (*locked) {
    state.resting = false;
    return true;
  }
  if (state.resting && fs.wallClockNs() < state.rest_until_ns) return false;
  std::uint64_t sleep_ns = kLogLockFirstSleepNs;
  for (int sleep = 0; sleep < kLogLockSleeps; ++sleep, sleep_ns *= 2) {
    (void)fs.sleepFor(sleep_ns, nullptr);
    locked = fs.tryLock(file);
    if (!locked) return false;
    if (*locked) {
      state.resting = false;
      return true;
    }
  }
  state.resting = true;
  state.rest_until_ns = fs.wallClockNs() + kLogLockRestNs;
  return false;
}

// Ends the piece of a record that an earlier append of this writer's left
// at the end of the file, so that the next record is a line of its own.
Status endOpenLine(FileSystem& fs, FileHandle file, LogAppendState& state) {
  if (!state.line_open) return {};
  TRY(appendAll(fs, file, "\n"));
  state.line_open = false;
  return {};
}

// Appends under the lock; a write that fails part-way (on a full disk) is
// cut off again when the file still ends where this record's bytes end.
// Otherwise a writer whose wait ran out (it appends without the lock) added
// after them, and they stay: the next record begins on a new line instead.
Status appendLocked(FileSystem& fs, FileHandle file, std::string_view bytes, LogAppendState& state) {
  const std::uint64_t end = TRY(fs.size(file));
  std::size_t written = 0;
  const Status done = appendAll(fs, file, bytes, &written);
  if (done || written == 0) return done;
  const Result<std::uint64_t> now = fs.size(file);
  const bool cut_back = now && *now == end + written && fs.truncate(file, end).has_value();
  state.line_open = !cut_back;
  return done;
}

// Without the lock, bytes after this record's may be another writer's: a
// piece left by a failed write is never cut, only ended by the next record.
Status appendUnlocked(FileSystem& fs, FileHandle file, std::string_view bytes, LogAppendState& state) {
  std::size_t written = 0;
  const Status done = appendAll(fs, file, bytes, &written);
  if (!done && written != 0) state.line_open = true;
  return done;
}

}  // namespace

Status appendFile(FileSystem& fs, std::string_view directory_path, std::string_view file_path, std::string_view bytes,
                  LogAppendState& state) {
  (void)fs.makePath(directory_path, kPrivateDirectoryMode);
  const FileHandle file = TRY(fs.open(file_path, OpenMode::append, kPrivateFileMode));
  const bool locked = takeLogLock(fs, file, state);
  Status written = endOpenLine(fs, file, state);
  if (written) written = locked ? appendLocked(fs, file, bytes, state) : appendUnlocked(fs, file, bytes, state);
  fs.close(file);
  return written;
}

Status appendFile(FileSystem& fs, std::string_view directory_path, std::string_view file_path,
                  std::string_view bytes) {
  LogAppendState state;
  return appendFile(fs, directory_path, file_path, bytes, state);
}

Status FileTraceSink::write(void* context, const TraceRecord& record) {
  auto& sink = *static_cast<FileTraceSink*>(context);
  if (sink.file_system == nullptr) return {};
  char buffer[kTraceLineBytes];
  std::string_view line;
  if (sink.json) {
    line = formatLogJsonLine(record, std::span<char, kTraceLineBytes>(buffer));
    if (line.empty()) return {};
  } else {
    line = formatTextBounded(record, buffer, kTraceLineBytes - 1);
    buffer[line.size()] = '\n';
    line = {buffer, line.size() + 1};
  }
  const Status appended = appendFile(*sink.file_system, sink.directory_path, sink.file_path, line, sink.append_state);
  if (!appended && !sink.failure_reported) {
    sink.failure_reported = true;
    const TraceField path = TraceField::ofText("path", sink.file_path);
    TraceRecord notice;
    notice.timestamp_ns = record.timestamp_ns;
    notice.name = "log.file.write_failed";
    notice.message = errorName(appended.error());
    notice.fields = {&path, 1};
    notice.level = TraceLevel::warn;
    (void)StdoutTraceSink::write(nullptr, notice);
  }
  return {};
}

Status StdoutTraceSink::write(void*, const TraceRecord& record) {
  char buffer[kTraceLineBytes + 1];
  const std::string_view text = formatTextBounded(record, buffer, kTraceLineBytes);
  buffer[text.size()] = '\n';
  StandardErrorLock lock;
  writeStandardError({buffer, text.size() + 1});
  return {};
}

Status FanoutTraceSink::write(void* context, const TraceRecord& record) {
  const auto& fanout = *static_cast<const FanoutTraceSink*>(context);
  Status first;
  for (const TraceSink& sink : fanout.sinks) {
    Status status = sink(record);
    if (!status && first) first = status;
  }
  return first;
}

}  // namespace teskar
