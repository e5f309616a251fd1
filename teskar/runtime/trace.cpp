#include "teskar/runtime/trace.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "teskar/base/number_text.hpp"
#include "teskar/base/standard_error.hpp"
#include "teskar/runtime/file_set_aside.hpp"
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

// A writer holds the log's lock for one line, which takes microseconds; a
// copy of the program may hold it much longer and still be writing (its
// cores busy, its disk slow). A wait for it sleeps 20 µs, then twice as long
// each time up to slices of 10 ms, for 1 s in all. A holder that keeps the
// lock past that has stopped writing (stopped, hung): the record is not
// written, and for a while after, records take the lock only when it is free
// at once. No record is written beside a copy that may be writing.
constexpr std::uint64_t kLogLockFirstSleepNs = 20'000;
constexpr std::uint64_t kLogLockLongestSleepNs = 10'000'000;
constexpr std::uint64_t kLogLockWaitNs = 1'000'000'000;
constexpr std::uint64_t kLogLockRestNs = 10'000'000'000;

// How often a record opens the log again when it finds the file it locked
// gone from its name.
constexpr int kLogOpenAttempts = 4;

enum class LogLock : std::uint8_t {
  taken,
  // The file system has no locks there: every writer writes without one.
  unsupported,
  // Another open of the file holds it.
  held,
};

LogLock lockFound(const Result<bool>& locked, LogAppendState& state) {
  if (!locked) return LogLock::unsupported;
  if (!*locked) return LogLock::held;
  state.resting = false;
  return LogLock::taken;
}

// Takes the log file's lock, waiting for it as above. A wait that runs out
// starts a rest, so a holder that keeps the lock for ever costs one wait per
// rest, not one per record; the lock found free again ends the rest.
LogLock takeLogLock(FileSystem& fs, FileHandle file, LogAppendState& state) {
  LogLock lock = lockFound(fs.tryLock(file), state);
  if (lock != LogLock::held) return lock;
  if (state.resting && fs.monotonicClockNs() < state.rest_until_ns) return lock;
  for (std::uint64_t sleep_ns = kLogLockFirstSleepNs, slept_ns = 0; slept_ns < kLogLockWaitNs;
       slept_ns += sleep_ns, sleep_ns = std::min(2 * sleep_ns, kLogLockLongestSleepNs)) {
    (void)fs.sleepFor(sleep_ns, nullptr);
    lock = lockFound(fs.tryLock(file), state);
    if (lock != LogLock::held) return lock;
  }
  state.resting = true;
  state.rest_until_ns = fs.monotonicClockNs() + kLogLockRestNs;
  return lock;
}

// Whether the file's `size` bytes end inside a line: a piece of a record
// that some writer (this one, another copy, an earlier run) could not
// finish or cut off again.
Result<bool> endsInsideALine(FileSystem& fs, FileHandle file, std::uint64_t size) {
  if (size == 0) return false;
  char last = '\n';
  const std::size_t read = TRY(fs.readAt(file, {&last, 1}, size - 1));
  return read == 1 && last != '\n';
}

// Appends the record on a line of its own: after a line feed when the file
// ends inside a line. A write that fails part-way is cut off again, line
// feed and all, as long as the file still ends where these bytes end; it
// stays otherwise, and whoever writes next ends its line. Without a lock
// nothing is cut: bytes after these may be another writer's.
Status appendRecord(FileSystem& fs, FileHandle file, std::string_view bytes, bool locked) {
  const std::uint64_t end = TRY(fs.size(file));
  const bool inside_a_line = TRY(endsInsideALine(fs, file, end));
  std::size_t written = 0;
  Status done = inside_a_line ? appendAll(fs, file, "\n", &written) : Status{};
  if (done) {
    std::size_t record = 0;
    done = appendAll(fs, file, bytes, &record);
    written += record;
  }
  if (done || written == 0 || !locked) return done;
  const Result<std::uint64_t> now = fs.size(file);
  if (now && *now == end + written) (void)fs.truncate(file, end);
  return done;
}

// Opens the log in its open folder (`files`, a view of `fs`). Once per
// writer, its folder and file, as an older version may have left them, are
// made the user's alone: a file open to others is set aside and a new one
// made (openClosingOlderSharing), so that a descriptor opened on it before,
// or a lock held on it, reaches nothing written after.
Result<FileHandle> openLog(FileSystem& fs, FileSystem& files, std::string_view file_path, LogAppendState& state) {
  if (state.made_users_alone) return files.open(file_path, OpenMode::append, kPrivateFileMode);
  // Opened before the folder is narrowed: a link found in a folder others
  // could write is refused, not taken for one the user made.
  const FileHandle file = TRY(openClosingOlderSharing(files, file_path, kPrivateFileMode));
  (void)makeFolderUsersAlone(fs, state.folder);
  (void)files.makeUsersAlone(file_path);
  state.made_users_alone = true;
  return file;
}

// The log's folder, opened again unless the one kept is still at its path.
Status openLogFolder(FileSystem& fs, std::string_view directory_path, LogAppendState& state) {
  if (state.folder.isOpen() && state.folder.path() == directory_path && state.folder.stillAtPath()) return {};
  state.folder.close();
  state.folder = TRY(openUsersFolder(fs, directory_path, FolderMaking::missing, kPrivateDirectoryMode, &state.refusal));
  return {};
}

}  // namespace

Status appendFile(FileSystem& fs, std::string_view directory_path, std::string_view file_path, std::string_view bytes,
                  LogAppendState& state) {
  TRY(openLogFolder(fs, directory_path, state));
  FolderFiles files(fs, state.folder);
  for (int attempt = 0; attempt < kLogOpenAttempts; ++attempt) {
    const FileHandle file = TRY(openLog(fs, files, file_path, state));
    const LogLock lock = takeLogLock(files, file, state);
    // Another copy that set the log aside meanwhile writes to the new one.
    if (lock != LogLock::held && !stillAtItsName(files, file, file_path)) {
      fs.close(file);
      continue;
    }
    const Status written =
        lock == LogLock::held ? fail(Error::SaveInProgress) : appendRecord(fs, file, bytes, lock == LogLock::taken);
    fs.close(file);
    return written;
  }
  return fail(Error::SaveInProgress);
}

Status appendFile(FileSystem& fs, std::string_view directory_path, std::string_view file_path,
                  std::string_view bytes) {
  LogAppendState state;
  return appendFile(fs, directory_path, file_path, bytes, state);
}

namespace {

// What the file sink says about its file, on standard error: it cannot log
// through itself. Stamped as the record being written.
void sayOnStandardError(const TraceRecord& record, std::string_view name, std::string_view message,
                        std::string_view file_path, std::string_view why = {}) {
  const TraceField fields[] = {TraceField::ofText("path", file_path), TraceField::ofText("why", why)};
  TraceRecord notice;
  notice.timestamp_ns = record.timestamp_ns;
  notice.name = name;
  notice.message = message;
  notice.fields = {fields, why.empty() ? 1u : 2u};
  notice.level = TraceLevel::warn;
  (void)StdoutTraceSink::write(nullptr, notice);
}

}  // namespace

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
    // A folder refused is said with why; nothing is written anywhere else.
    const FolderRefusal refusal = sink.append_state.refusal;
    sayOnStandardError(record, "log.file.write_failed", errorName(appended.error()),
                       refusal == FolderRefusal::none ? sink.file_path : sink.directory_path,
                       folderRefusalText(refusal));
  }
  if (sink.file_system->devicesWithoutModes().takeNotice()) {
    sayOnStandardError(record, kModesNotKeptName, kModesNotKeptMessage, sink.file_path);
  }
  if (sink.file_system->setAsideNamesTaken().take()) {
    sayOnStandardError(record, kSetAsideNamesTakenName, kSetAsideNamesTakenMessage, sink.file_path);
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
