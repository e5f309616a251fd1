#pragma once

// The window-state file "windows.zon": up to 16 window records in a small
// text form, read by the entry point at start-up and rewritten whole by the
// runtime each time a window reports its frame.
//
//   .{
//     .windows = .{
//       .{ .id = 1, .label = "main", .title = "T", .open = true, .focused = true, .x = 0, .y = 0,
//          .width = 1360, .height = 860, .scale = 2, .maximized = false, .fullscreen = false },
//     },
//   }
//
// (one line per record in the file). Fields are looked for by name, so a
// field the reader does not know (the `.saved = N` a version before this one
// wrote) is passed by, and not written again.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/failure_run.hpp"
#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"
#include "teskar/platform/platform.hpp"
#include "teskar/runtime/file_system_folders.hpp"

namespace teskar {

class FileSystem;
struct Runtime;
struct WindowStateSettings;

inline constexpr std::size_t kWindowStateRecordCapacity = 16;
// Bytes of the whole file text, read or written by the rewrite.
inline constexpr std::size_t kWindowStateFileBytes = 65536;
// Bytes the entry point reads at start-up.
inline constexpr std::size_t kWindowStateStartupBytes = 8192;
// Bytes of a label or title kept by a StoredWindowState, and of one written
// with escapes that the reader decodes.
inline constexpr std::size_t kWindowStateTextBytes = 256;

// One window record held by value (a save held back for a later one).
struct StoredWindowState {
  std::uint64_t id = 0;
  FixedString<kWindowStateTextBytes> label;
  FixedString<kWindowStateTextBytes> title;
  float x = 0;
  float y = 0;
  float width = 720;
  float height = 480;
  float scale = 1;
  bool open = true;
  bool focused = false;
  bool maximized = false;
  bool fullscreen = false;
  // Among the records held back for a later save
  // (WindowStateSettings::pending), the order in which they were held; not
  // part of the file.
  std::uint64_t held = 0;

  // NoSpaceLeft when the label or title is longer than the record holds.
  static Result<StoredWindowState> from(const WindowStateRecord& record);
  // Spans into this record.
  WindowStateRecord view() const;
};

static_assert(std::is_trivially_copyable_v<StoredWindowState>);

struct WindowStateList {
  std::uint32_t count = 0;
  StoredWindowState records[kWindowStateRecordCapacity];

  std::span<const StoredWindowState> span() const { return {records, count}; }
};

// The records of a file's text as its reader gives them, in file order. A
// label or title written without escapes is a span of the text, whatever
// its length; one with escapes is decoded into the list's own buffers. The
// list views the text and itself: it lives no longer than the text, and is
// neither copied nor moved.
struct WindowStateFileRecords {
  std::uint32_t count = 0;
  WindowStateRecord records[kWindowStateRecordCapacity];
  // Per record: the decoded label, then the decoded title.
  char decoded[kWindowStateRecordCapacity][2][kWindowStateTextBytes];

  WindowStateFileRecords() = default;
  WindowStateFileRecords(const WindowStateFileRecords&) = delete;
  WindowStateFileRecords& operator=(const WindowStateFileRecords&) = delete;

  std::span<const WindowStateRecord> span() const { return {records, count}; }
};

// Writes `text` as a quoted string: backslash, double quote, line feed,
// carriage return and tab escaped with a backslash, the other bytes below 32
// as \xHH, every other byte as itself.
Status writeStateString(ByteWriter& writer, std::string_view text);

// Field names are found outside quoted strings only.
// The string value of the field: its name's first occurrence, the first "="
// after it, the first double quote after that, up to the next unescaped
// double quote. Without escapes the result is a span of `record`; with
// escapes it is decoded into `decoded`. None for an unknown escape, a byte
// below 32, a missing closing quote or a decoded text that does not fit.
std::optional<std::string_view> parseStringField(std::string_view record, std::string_view name,
                                                 std::span<char> decoded);
// The number after the field's "=" and spaces: the run of digits, "-" and
// "."; none when the run is not a decimal number.
std::optional<float> parseFloatField(std::string_view record, std::string_view name);
// "true" or "false" after the field's "=" and spaces; none otherwise.
std::optional<bool> parseBoolField(std::string_view record, std::string_view name);

// The record with the given label; every field that is absent or unreadable
// takes its default (id 0, empty title, open, not focused, 0, 0, 720 × 480,
// scale 1, neither maximized nor fullscreen). The title is decoded into
// `title_buffer` when it holds escapes.
WindowStateRecord parseRecord(std::string_view record, std::string_view label, std::span<char> title_buffer);

// Reads up to 16 records of a file text, in file order. Records without a
// readable, non-empty label are skipped.
void readWindowStates(std::string_view text, WindowStateFileRecords& out);
// The records would view a text that is gone at the end of the call.
void readWindowStates(std::string&& text, WindowStateFileRecords& out) = delete;

// The first record of the text labelled `label`, copied; none as well when
// its label or title is longer than a StoredWindowState holds.
std::optional<StoredWindowState> findWindowState(std::string_view text, std::string_view label);

// The whole file text of the records.
Status composeWindowStates(ByteWriter& writer, std::span<const WindowStateRecord> records);

// What this run saved (as hashes of labels): the label under which it last
// saved each window id, so that a window saved under a new label replaces
// its own earlier record but never the record of another copy of the
// program's window, or of an earlier run's, that has the same id (ids are
// numbered afresh in every process); and the labels it saved, whose records
// never give way to its new windows. When either table is full its oldest
// entry gives way: that window's record under its old label then stays in
// the file, or that label's record may give way.
struct SavedWindowLabels {
  static constexpr std::size_t kCapacity = 64;
  struct Entry {
    std::uint64_t id = 0;
    std::uint64_t label_hash = 0;
  };

  Entry entries[kCapacity];
  std::uint32_t next = 0;
  std::uint64_t labels[kCapacity] = {};
  std::uint32_t next_label = 0;

  void note(std::uint64_t id, std::string_view label);
  // Whether this run last saved window `id` (not 0) under `label`.
  bool savedAs(std::uint64_t id, std::string_view label) const;
  // Whether this run saved a record labelled `label`.
  bool savedLabel(std::string_view label) const;
};

static_assert(std::is_trivially_copyable_v<SavedWindowLabels>);

// The failures of saves said to the log, one run of the same failure for
// each window (by the hash of its label): said when it starts or its error
// changes, forgotten when a save goes through (which writes every held
// record). When the table is full, a further window's failures are each
// said.
struct WindowSaveFailures {
  static constexpr std::size_t kCapacity = 16;
  struct Entry {
    std::uint64_t label_hash = 0;
    FailureRun run;
  };

  Entry entries[kCapacity];
  std::uint32_t count = 0;

  // Whether the window labelled `label` failing with `error` is to be said
  // now (and notes it).
  bool starts(std::string_view label, Error error);
  void ends() { count = 0; }
};

static_assert(std::is_trivially_copyable_v<WindowSaveFailures>);

// Replaces the record of the file's list matching `state` in its place, or
// appends it. A record matches by label, or by the same non-zero id when it
// is the record this run last saved that window under (`saved`). When no
// record matches and 16 are present, the first record whose label this run
// has not saved gives way (removed; `state` is appended at the end), the
// first record when this run saved all 16. The list keeps `state` as it is:
// its label and title must outlive the list.
void mergeWindowState(WindowStateFileRecords& list, const WindowStateRecord& state, const SavedWindowLabels& saved);

// Holds `state` back for a later save: it replaces the held record with its
// label or non-zero id in its place, or is appended; of 16 held records and
// none matching, the one held longest ago (lowest `held`) gives way.
void holdWindowState(WindowStateList& held, const StoredWindowState& state);

// Bytes the lock file's name adds to the file's: "<path>.lock".
inline constexpr std::string_view kWindowStateLockSuffix = ".lock";
// How long a save waits at most for another save of the file (of another
// copy of the program) to let go of its lock, and in what steps.
inline constexpr std::uint64_t kWindowStateLockWaitNs = 200'000'000;
inline constexpr std::uint64_t kWindowStateLockStepNs = 200'000;

// What a save met that its caller says.
struct WindowStateSaveReport {
  // Something other than a file stood at the file's path (a folder, a pipe,
  // a device) and was read as no records.
  std::optional<Error> unreadable;
  // What made the file at the path not the user's lone file (another
  // user's, one others may write, one with another name), when that was
  // why it was read as no records.
  LoneFileCheck passed_over = LoneFileCheck::lone;
  // Why the state folder was not used (the save then fails).
  FolderRefusal folder_refused = FolderRefusal::none;
  // The save failed before anything was written: the file could not be
  // read, or another save kept its lock past the wait.
  bool held_back = false;
};

// Saves `state` with the records of earlier saves that failed (kept in
// `settings`): the file is read, merged and written again while this holds
// the lock every save of the file takes ("<path>.lock", private to the
// user), so that two copies of the program never drop each other's records.
// The file is written through a temporary file in the same folder renamed
// over the old one, so it is never seen half written. Does nothing while
// persistence is off or for an empty label.
//
// The records are the user's alone: missing folders are made 0700, the
// state folder loses the group's and others' permissions when it is the
// user's (as an older version left it, 0755), and the file is written 0600.
//
// A missing file counts as empty, and so does anything but a file at its
// path (a folder, a pipe, a device), which the save reports and then
// replaces; a folder it cannot replace, and the save fails (IsADirectory).
// A lock file an older version left open to others is set aside
// (openClosingOlderSharing); one that cannot be opened or set aside fails
// the save (held back). Any other read error leaves the file as it is and fails the save
// (held back). So does a lock that another save holds past
// kWindowStateLockWaitNs; once a wait has run out, later saves take the
// lock only when it is free at once, until one takes it: a process that
// holds it for ever costs one wait, not one per save. A failed save keeps
// its record in `settings` for the next save to write; of more than 16
// windows held back, the one held longest ago gives way.
//
// The file's text is exactly that of composeWindowStates over every record
// readWindowStates gives of the old text, as it gives it, with the new ones
// merged in; a full file makes room as mergeWindowState says. A text longer
// than kWindowStateFileBytes fails the save (NoSpaceLeft).
Status saveWindowState(WindowStateSettings& settings, const WindowStateRecord& state,
                       WindowStateSaveReport* report = nullptr);

// Says in the runtime's log what a save (or the start-up read) met, each
// once per run: a file read as no records ("window.state.read_failed", the
// error, the file's path and, for a file not the user's lone file, why),
// and a state folder that was not used ("file.folder_refused", why, the
// folder's path).
void sayWindowStateReport(Runtime& runtime, const WindowStateSaveReport& report);

}  // namespace teskar
