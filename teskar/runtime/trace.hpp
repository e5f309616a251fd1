#pragma once

// Structured trace records and the sinks they go to.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/result.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/file_system_folders.hpp"

namespace teskar {

enum class TraceLevel : std::uint8_t { trace, debug, info, warn, err, fatal };
enum class TraceKind : std::uint8_t { event, span_begin, span_end, counter, gauge, frame };

std::string_view traceLevelName(TraceLevel level);
std::string_view traceKindName(TraceKind kind);

struct TraceField {
  enum class Type : std::uint8_t { text, boolean, i64, u64, f64 };

  std::string_view key;
  Type type = Type::text;
  std::string_view text;
  bool boolean = false;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  double f64 = 0;

  static TraceField ofText(std::string_view key, std::string_view value) {
    TraceField f;
    f.key = key;
    f.type = Type::text;
    f.text = value;
    return f;
  }
  static TraceField ofBool(std::string_view key, bool value) {
    TraceField f;
    f.key = key;
    f.type = Type::boolean;
    f.boolean = value;
    return f;
  }
  static TraceField ofI64(std::string_view key, std::int64_t value) {
    TraceField f;
    f.key = key;
    f.type = Type::i64;
    f.i64 = value;
    return f;
  }
  static TraceField ofU64(std::string_view key, std::uint64_t value) {
    TraceField f;
    f.key = key;
    f.type = Type::u64;
    f.u64 = value;
    return f;
  }
  static TraceField ofF64(std::string_view key, double value) {
    TraceField f;
    f.key = key;
    f.type = Type::f64;
    f.f64 = value;
    return f;
  }
};

struct TraceRecord {
  __int128 timestamp_ns = 0;
  std::string_view name;
  std::optional<std::string_view> message;
  std::span<const TraceField> fields;
  std::optional<std::uint64_t> span_id;
  std::optional<std::uint64_t> parent_span_id;
  std::optional<std::uint64_t> duration_ns;
  std::optional<TraceField> leading;
  TraceLevel level = TraceLevel::info;
  TraceKind kind = TraceKind::event;
};

// A sink is a context and a write operation.
struct TraceSink {
  void* context = nullptr;
  Status (*write)(void* context, const TraceRecord& record) = nullptr;

  Status operator()(const TraceRecord& record) const { return write ? write(context, record) : Status{}; }
};

inline constexpr std::size_t kTraceLineBytes = 4096;

// One JSON object without whitespace, then a line feed.
Status formatJsonLine(const TraceRecord& record, ByteWriter& writer);

// The text line, cut to end in "...[truncated]" when it does not fit. Quoted
// values, and the keys of fields, are escaped as in JSON strings, so neither
// can end a value's quotes early or break the line.
std::string_view formatTextBounded(const TraceRecord& record, char* buffer, std::size_t capacity);

inline constexpr std::string_view kTraceTruncatedMarker = "...[truncated]";
// Bytes of the name kept by the bounded JSON line.
inline constexpr std::size_t kTraceBoundedNameBytes = 128;

// The stand-in for a record whose JSON line does not fit: timestamp, level,
// kind, the name cut to its first 128 bytes and "truncated":true.
Status formatBoundedJsonLine(const TraceRecord& record, ByteWriter& writer);

// The JSON line of the record, or its bounded form when the line does not fit
// in the buffer; empty when even that fails.
std::string_view formatLogJsonLine(const TraceRecord& record, std::span<char, kTraceLineBytes> buffer);

// What one writer of a log keeps from one append to the next.
struct LogAppendState {
  // A wait for the file's lock ran out: until `rest_until_ns` (the file
  // system's monotonic clock) appends take the lock only when it is free at
  // once.
  bool resting = false;
  std::uint64_t rest_until_ns = 0;
  // The log's folder and file have been made the user's alone.
  bool made_users_alone = false;
  // The log's folder, kept open while its path names it.
  UsersFolder folder;
  // Why the folder was last refused (none when it was not).
  FolderRefusal refusal = FolderRefusal::none;
};

// Opens `directory_path` as the user's own folder (openUsersFolder, making
// it and the folders missing on the way for the user alone), then appends
// `bytes` at the end of the file at `file_path` in it, created for the user
// alone when missing; the folder and the file, made with another mode by an
// older version, are made the user's alone at the first append of `state`.
// A folder that is refused (a link where others can write, another user's
// folder) fails the append, nothing written anywhere, and `state.refusal`
// says why. The folder stays open in `state` for the next append, for as
// long as its path names it. Other processes appending to the same file at the same time never
// write over the bytes. The bytes go in holding the file's lock, on a line
// of their own: after a line feed when the file ends inside a line (a piece
// another writer, or an earlier run, left). A write that fails part-way is
// cut off again as long as nothing was added after it; a piece that stays
// is ended by whoever writes next, so every record reported written is a
// line of its own. The lock is waited for a while (about 1 s); a lock held
// longer fails the append (SaveInProgress, nothing written), and for a
// while after such a wait ran out an append takes the lock only when it is
// free at once. Only where the file system has no locks do the bytes go in
// without one (and nothing is cut off). Only the user's own regular file is
// appended to (OpenMode::append): a pipe in its place is refused without
// being opened, and so is a link other than the user's own.
Status appendFile(FileSystem& fs, std::string_view directory_path, std::string_view file_path,
                  std::string_view bytes, LogAppendState& state);
// The same for one append alone (a panic's record).
Status appendFile(FileSystem& fs, std::string_view directory_path, std::string_view file_path,
                  std::string_view bytes);

// Appends one line per record to the log file, as JSON or as text. Never
// reports a failure: a record that cannot be written is dropped. The first
// such drop is said once on standard error ("log.file.write_failed", with
// the error's name and the file's path; for a log folder refused, the
// folder's path and why), so that a log file that cannot be written (a
// folder, a pipe or a device in its place, a full disk, a link another user
// put at the folder's path) does not go unnoticed.
struct FileTraceSink {
  FileSystem* file_system = nullptr;
  std::string_view directory_path;
  std::string_view file_path;
  bool json = true;
  bool failure_reported = false;
  LogAppendState append_state{};

  static Status write(void* context, const TraceRecord& record);
  TraceSink sink() { return {this, &FileTraceSink::write}; }
};

// Writes one text line per record to standard error under the process-wide
// standard-error lock. Holds no state.
struct StdoutTraceSink {
  static Status write(void* context, const TraceRecord& record);
  static TraceSink sink() { return {nullptr, &StdoutTraceSink::write}; }
};

// Forwards each record to every sink of the list, in order, even after a
// failure; answers the first failure.
struct FanoutTraceSink {
  std::span<const TraceSink> sinks;

  static Status write(void* context, const TraceRecord& record);
  TraceSink sink() { return {this, &FanoutTraceSink::write}; }
};

}  // namespace teskar
