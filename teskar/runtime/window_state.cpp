#include "teskar/runtime/window_state.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <numeric>

#include "teskar/base/hash.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/runtime/file_set_aside.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/known_folders.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar {
namespace {

// The first occurrence of `name` at or after `from` that is not inside a
// quoted string (a backslash inside a string protects the next byte), so a
// label or title can never stand in for a field. `from` must be outside a
// string; `name` is not empty.
std::size_t findOutsideQuotes(std::string_view text, std::string_view name, std::size_t from = 0) {
  bool quoted = false;
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (quoted) {
      if (c == '\\') ++pos;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == name.front() && text.compare(pos, name.size(), name) == 0) {
      return pos;
    }
  }
  return std::string_view::npos;
}

// The position just after the field's "=" and the spaces that follow it.
std::optional<std::size_t> fieldValueStart(std::string_view record, std::string_view name) {
  const std::size_t at = findOutsideQuotes(record, name);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t pos = record.find('=', at + name.size());
  if (pos == std::string_view::npos) return std::nullopt;
  ++pos;
  while (pos < record.size() && record[pos] == ' ') ++pos;
  return pos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One escape starting at text[pos] (the byte after the backslash); answers
// the decoded byte and how many bytes the escape spans after the backslash.
std::optional<std::pair<char, std::size_t>> decodeEscape(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  switch (text[pos]) {
    case '\\': return std::pair{'\\', std::size_t{1}};
    case '"': return std::pair{'"', std::size_t{1}};
    case 'n': return std::pair{'\n', std::size_t{1}};
    case 'r': return std::pair{'\r', std::size_t{1}};
    case 't': return std::pair{'\t', std::size_t{1}};
    case 'x': {
      if (pos + 2 >= text.size()) return std::nullopt;
      const int high = hexValue(text[pos + 1]);
      const int low = hexValue(text[pos + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      return std::pair{static_cast<char>(high * 16 + low), std::size_t{3}};
    }
    default: return std::nullopt;
  }
}

// Decodes the quoted text starting after the opening quote at `start`.
std::optional<std::string_view> decodeQuoted(std::string_view text, std::size_t start, std::span<char> decoded) {
  ByteWriter writer(decoded);
  bool escaped = false;
  for (std::size_t pos = start; pos < text.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte == '"') {
      if (!escaped) return text.substr(start, pos - start);
      return writer.view();
    }
    if (byte < 32) return std::nullopt;
    if (byte == '\\') {
      if (!escaped) {
        escaped = true;
        if (!writer.write(text.substr(start, pos - start))) return std::nullopt;
      }
      const auto escape = decodeEscape(text, pos + 1);
      if (!escape || !writer.writeByte(escape->first)) return std::nullopt;
      pos += escape->second;
      continue;
    }
    if (escaped && !writer.writeByte(text[pos])) return std::nullopt;
  }
  return std::nullopt;
}

// The run of decimal digits after the field's "=" and spaces; 0 when there
// is none or it overflows.
std::uint64_t parseU64Field(std::string_view record, std::string_view name) {
  const auto start = fieldValueStart(record, name);
  if (!start) return 0;
  std::size_t end = *start;
  while (end < record.size() && record[end] >= '0' && record[end] <= '9') ++end;
  std::uint64_t id = 0;
  const auto [ptr, ec] = std::from_chars(record.data() + *start, record.data() + end, id);
  if (ec != std::errc{} || end == *start) return 0;
  return id;
}

// The end (index of the closing "}") of the record whose ".label" is at
// `from`: the first "}" outside a quoted string.
std::optional<std::size_t> recordEnd(std::string_view text, std::size_t from) {
  bool quoted = false;
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (quoted && c == '\\') {
      ++pos;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '}' && !quoted) {
      return pos;
    }
  }
  return std::nullopt;
}

Status writeBool(ByteWriter& writer, bool value) { return writer.write(value ? "true" : "false"); }

Status composeRecord(ByteWriter& writer, const WindowStateRecord& r) {
  TRY(writer.write("    .{ .id = "));
  TRY(writeU64(writer, r.id));
  TRY(writer.write(", .label = "));
  TRY(writeStateString(writer, r.label));
  TRY(writer.write(", .title = "));
  TRY(writeStateString(writer, r.title));
  TRY(writer.write(", .open = "));
  TRY(writeBool(writer, r.open));
  TRY(writer.write(", .focused = "));
  TRY(writeBool(writer, r.focused));
  TRY(writer.write(", .x = "));
  TRY(writeF32(writer, r.x));
  TRY(writer.write(", .y = "));
  TRY(writeF32(writer, r.y));
  TRY(writer.write(", .width = "));
  TRY(writeF32(writer, r.width));
  TRY(writer.write(", .height = "));
  TRY(writeF32(writer, r.height));
  TRY(writer.write(", .scale = "));
  TRY(writeF32(writer, r.scale));
  TRY(writer.write(", .maximized = "));
  TRY(writeBool(writer, r.maximized));
  TRY(writer.write(", .fullscreen = "));
  TRY(writeBool(writer, r.fullscreen));
  return writer.write(" },\n");
}

}  // namespace

Result<StoredWindowState> StoredWindowState::from(const WindowStateRecord& record) {
  StoredWindowState state;
  state.id = record.id;
  TRY(state.label.assign(record.label, Error::NoSpaceLeft));
  TRY(state.title.assign(record.title, Error::NoSpaceLeft));
  state.x = record.x;
  state.y = record.y;
  state.width = record.width;
  state.height = record.height;
  state.scale = record.scale;
  state.open = record.open;
  state.focused = record.focused;
  state.maximized = record.maximized;
  state.fullscreen = record.fullscreen;
  return state;
}

WindowStateRecord StoredWindowState::view() const {
  return {id, label.view(), title.view(), x, y, width, height, scale, open, focused, maximized, fullscreen};
}

Status writeStateString(ByteWriter& writer, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  TRY(writer.writeByte('"'));
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': TRY(writer.write("\\\\")); break;
      case '"': TRY(writer.write("\\\"")); break;
      case '\n': TRY(writer.write("\\n")); break;
      case '\r': TRY(writer.write("\\r")); break;
      case '\t': TRY(writer.write("\\t")); break;
      default:
        if (byte < 32) {
          const char escape[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
          TRY(writer.write({escape, sizeof escape}));
        } else {
          TRY(writer.writeByte(c));
        }
    }
  }
  return writer.writeByte('"');
}

std::optional<std::string_view> parseStringField(std::string_view record, std::string_view name,
                                                 std::span<char> decoded) {
  const std::size_t at = findOutsideQuotes(record, name);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t equals = record.find('=', at + name.size());
  if (equals == std::string_view::npos) return std::nullopt;
  const std::size_t quote = record.find('"', equals + 1);
  if (quote == std::string_view::npos) return std::nullopt;
  return decodeQuoted(record, quote + 1, decoded);
}

std::optional<float> parseFloatField(std::string_view record, std::string_view name) {
  const auto start = fieldValueStart(record, name);
  if (!start) return std::nullopt;
  std::size_t end = *start;
  while (end < record.size() && ((record[end] >= '0' && record[end] <= '9') || record[end] == '-' ||
                                 record[end] == '.')) {
    ++end;
  }
  float value = 0;
  const char* first = record.data() + *start;
  const char* last = record.data() + end;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (end == *start || ec != std::errc{} || ptr != last) return std::nullopt;
  return value;
}

std::optional<bool> parseBoolField(std::string_view record, std::string_view name) {
  const auto start = fieldValueStart(record, name);
  if (!start) return std::nullopt;
  const std::string_view rest = record.substr(*start);
  if (rest.starts_with("true")) return true;
  if (rest.starts_with("false")) return false;
  return std::nullopt;
}

WindowStateRecord parseRecord(std::string_view record, std::string_view label, std::span<char> title_buffer) {
  WindowStateRecord r;
  r.id = parseU64Field(record, ".id");
  r.label = label;
  r.title = parseStringField(record, ".title", title_buffer).value_or(std::string_view{});
  r.open = parseBoolField(record, ".open").value_or(true);
  r.focused = parseBoolField(record, ".focused").value_or(false);
  r.x = parseFloatField(record, ".x").value_or(0);
  r.y = parseFloatField(record, ".y").value_or(0);
  r.width = parseFloatField(record, ".width").value_or(720);
  r.height = parseFloatField(record, ".height").value_or(480);
  r.scale = parseFloatField(record, ".scale").value_or(1);
  r.maximized = parseBoolField(record, ".maximized").value_or(false);
  r.fullscreen = parseBoolField(record, ".fullscreen").value_or(false);
  return r;
}

void readWindowStates(std::string_view text, WindowStateFileRecords& out) {
  out.count = 0;
  std::size_t pos = 0;
  while (out.count < kWindowStateRecordCapacity) {
    const std::size_t at = findOutsideQuotes(text, ".label", pos);
    if (at == std::string_view::npos) return;
    const std::size_t begin = text.rfind('{', at);
    if (begin == std::string_view::npos) return;
    const auto end = recordEnd(text, at);
    if (!end) return;
    pos = *end + 1;
    const std::string_view record = text.substr(begin, *end + 1 - begin);
    auto& [label_buffer, title_buffer] = out.decoded[out.count];
    const auto label = parseStringField(record, ".label", label_buffer);
    if (!label || label->empty()) continue;
    out.records[out.count++] = parseRecord(record, *label, title_buffer);
  }
}

std::optional<StoredWindowState> findWindowState(std::string_view text, std::string_view label) {
  WindowStateFileRecords list;
  readWindowStates(text, list);
  for (const WindowStateRecord& record : list.span()) {
    if (record.label != label) continue;
    const Result<StoredWindowState> stored = StoredWindowState::from(record);
    if (!stored) return std::nullopt;
    return *stored;
  }
  return std::nullopt;
}

Status composeWindowStates(ByteWriter& writer, std::span<const WindowStateRecord> records) {
  TRY(writer.write(".{\n  .windows = .{\n"));
  for (const WindowStateRecord& record : records) TRY(composeRecord(writer, record));
  return writer.write("  },\n}\n");
}

void SavedWindowLabels::note(std::uint64_t id, std::string_view label) {
  const std::uint64_t label_hash = wyhash(label, 0);
  if (!savedLabel(label)) {
    labels[next_label] = label_hash;
    next_label = (next_label + 1) % kCapacity;
  }
  if (id == 0) return;
  for (Entry& entry : entries) {
    if (entry.id == id) {
      entry.label_hash = label_hash;
      return;
    }
  }
  entries[next] = {id, label_hash};
  next = (next + 1) % kCapacity;
}

bool SavedWindowLabels::savedAs(std::uint64_t id, std::string_view label) const {
  if (id == 0) return false;
  for (const Entry& entry : entries) {
    if (entry.id == id) return entry.label_hash == wyhash(label, 0);
  }
  return false;
}

bool SavedWindowLabels::savedLabel(std::string_view label) const {
  return std::ranges::find(labels, wyhash(label, 0)) != std::end(labels);
}

bool WindowSaveFailures::starts(std::string_view label, Error error) {
  const std::uint64_t label_hash = wyhash(label, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (entries[i].label_hash == label_hash) return entries[i].run.starts(error);
  }
  if (count == kCapacity) return true;
  entries[count] = Entry{label_hash, {}};
  return entries[count++].run.starts(error);
}

namespace {

std::string_view labelOf(const StoredWindowState& record) { return record.label.view(); }
std::string_view labelOf(const WindowStateRecord& record) { return record.label; }

// The first record of `records` matching `state`: by label, or by the same
// non-zero id when `same_window` says the record is that window's.
template <typename Record, typename SameWindow>
Record* findMatch(std::span<Record> records, const WindowStateRecord& state, SameWindow same_window) {
  for (Record& record : records) {
    if (labelOf(record) == state.label || (state.id != 0 && record.id == state.id && same_window(record))) {
      return &record;
    }
  }
  return nullptr;
}

}  // namespace

void mergeWindowState(WindowStateFileRecords& list, const WindowStateRecord& state, const SavedWindowLabels& saved) {
  const auto savedAs = [&](const WindowStateRecord& record) { return saved.savedAs(state.id, record.label); };
  if (WindowStateRecord* match = findMatch(std::span(list.records, list.count), state, savedAs)) {
    *match = state;
    return;
  }
  if (list.count == kWindowStateRecordCapacity) {
    const auto not_saved = std::ranges::find_if(
        list.records, [&](const WindowStateRecord& record) { return !saved.savedLabel(record.label); });
    std::shift_left(not_saved == std::end(list.records) ? std::begin(list.records) : not_saved,
                    std::end(list.records), 1);
    --list.count;
  }
  list.records[list.count++] = state;
}

void holdWindowState(WindowStateList& held, const StoredWindowState& state) {
  const auto any = [](const StoredWindowState&) { return true; };
  if (StoredWindowState* match = findMatch(std::span(held.records, held.count), state.view(), any)) {
    *match = state;
  } else if (held.count < kWindowStateRecordCapacity) {
    held.records[held.count++] = state;
  } else {
    *std::ranges::min_element(held.records, {}, &StoredWindowState::held) = state;
  }
}

namespace {

// Read errors after which the file's path holds nothing a save would keep:
// nothing at all, or something other than a file (a folder, a pipe, a
// device, a link that leads round in a circle), which the save replaces.
bool readsAsNoRecords(Error error) {
  switch (error) {
    case Error::FileNotFound:
    case Error::NotARegularFile:
    case Error::IsADirectory:
    case Error::InvalidPath: return true;
    default: return false;
  }
}

// Waits for the lock of the open state file as saveWindowState says: true
// once taken, or when the file system cannot lock (the lock refused with an
// error, not held). The wait ends when the monotonic clock says it has
// lasted its time; the steps slept bound it too, should that clock not be
// read.
bool waitForStateLock(WindowStateSettings& settings, FileSystem& fs, FileHandle file) {
  const std::uint64_t wait_ns = settings.lock_wait_ran_out ? 0 : kWindowStateLockWaitNs;
  const std::uint64_t start_ns = fs.monotonicClockNs();
  for (std::uint64_t slept_ns = 0;; slept_ns += kWindowStateLockStepNs) {
    const Result<bool> taken = fs.tryLock(file);
    if (!taken || *taken) return true;
    if (slept_ns >= wait_ns || fs.monotonicClockNs() - start_ns >= wait_ns ||
        !fs.sleepFor(kWindowStateLockStepNs, nullptr)) {
      return false;
    }
  }
}

// How often a save takes the lock again when it finds the file it locked
// gone from its name.
constexpr int kStateLockAttempts = 4;

// Takes the lock of the state file: see saveWindowState.
Result<FileHandle> lockStateFile(WindowStateSettings& settings, FileSystem& fs, WindowStateSaveReport& report) {
  char buffer[kMaxPathBytes];
  ByteWriter name(buffer, sizeof buffer);
  if (!name.write(settings.path.view()) || !name.write(kWindowStateLockSuffix)) return fail(Error::NameTooLong);
  for (int attempt = 0; attempt < kStateLockAttempts; ++attempt) {
    // A lock file an older version left open to others is set aside: a
    // descriptor opened on it before cannot hold the saves back.
    const Result<FileHandle> opened = openClosingOlderSharing(fs, name.view(), kPrivateFileMode);
    if (!opened) {
      report.held_back = true;
      return fail(opened.error());
    }
    if (!waitForStateLock(settings, fs, *opened)) {
      fs.close(*opened);
      settings.lock_wait_ran_out = true;
      report.held_back = true;
      return fail(Error::SaveInProgress);
    }
    settings.lock_wait_ran_out = false;
    // Another copy that set the file aside meanwhile takes the new one's.
    if (stillAtItsName(fs, *opened, name.view())) return *opened;
    fs.close(*opened);
  }
  report.held_back = true;
  return fail(Error::SaveInProgress);
}

// Merges the records held back into the file's, in the order they were
// held, each as saved by this run from then on (`saved`).
void mergeHeldRecords(const WindowStateList& pending, WindowStateFileRecords& list, SavedWindowLabels& saved) {
  std::array<std::uint32_t, kWindowStateRecordCapacity> order;
  const auto held = std::span(order).first(pending.count);
  std::iota(held.begin(), held.end(), 0u);
  std::ranges::sort(held, {}, [&](std::uint32_t i) { return pending.records[i].held; });
  for (const std::uint32_t i : held) {
    const StoredWindowState& record = pending.records[i];
    mergeWindowState(list, record.view(), saved);
    saved.note(record.id, record.label.view());
  }
}

// Reads the file, merges the waiting records in and writes it, under the
// lock.
Status rewriteStateFile(WindowStateSettings& settings, FileSystem& fs, WindowStateSaveReport& report) {
  // The records read view the text read, which stays until the new text is
  // composed beside it.
  char buffer[kWindowStateFileBytes];
  WindowStateFileRecords list;
  LoneFileCheck passed_over = LoneFileCheck::lone;
  if (auto read = readPath(fs, settings.path.view(), buffer, &passed_over)) {
    readWindowStates(std::string_view(buffer, *read), list);
  } else if (passed_over != LoneFileCheck::lone) {
    // Not the user's lone file (another user's, one others may write): none
    // of it is read, and the save replaces it with the user's records.
    report.unreadable = read.error();
    report.passed_over = passed_over;
  } else if (!readsAsNoRecords(read.error())) {
    report.held_back = true;
    return fail(read.error());
  } else if (read.error() != Error::FileNotFound) {
    report.unreadable = read.error();
  }
  SavedWindowLabels saved = settings.saved_labels;
  mergeHeldRecords(settings.pending, list, saved);
  char composed[kWindowStateFileBytes];
  ByteWriter writer(composed, sizeof composed);
  TRY(composeWindowStates(writer, list.span()));
  TRY(writeWholeFile(fs, settings.path.view(), writer.view(), kPrivateFileMode));
  settings.saved_labels = saved;
  return {};
}

}  // namespace

Status saveWindowState(WindowStateSettings& settings, const WindowStateRecord& state, WindowStateSaveReport* report) {
  if (!settings.enabled || state.label.empty()) return {};
  if (settings.file_system == nullptr) return fail(Error::UnsupportedService);
  // Until it is written, the record waits with those of the saves that
  // failed before it, as the newest of them.
  StoredWindowState held = TRY(StoredWindowState::from(state));
  held.held = ++settings.held_count;
  holdWindowState(settings.pending, held);
  WindowStateSaveReport ignored;
  WindowStateSaveReport& said = report != nullptr ? *report : ignored;
  const UsersFolder folder = TRY(openUsersFolder(*settings.file_system, settings.directory.view(),
                                                 FolderMaking::missing, kPrivateDirectoryMode, &said.folder_refused));
  // A folder of root's, or one the user reached through their own link, is
  // left as it is; the file itself is written for the user alone all the
  // same.
  (void)makeFolderUsersAlone(*settings.file_system, folder);
  FolderFiles fs(*settings.file_system, folder);
  const FileHandle lock = TRY(lockStateFile(settings, fs, said));
  const Status written = rewriteStateFile(settings, fs, said);
  fs.close(lock);
  if (written) settings.pending.count = 0;
  return written;
}

}  // namespace teskar
