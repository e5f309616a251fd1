/*
 * Builds per-user folder paths in caller buffers and reads small files through the FileSystem
 * interface. A path request checks the identity, then the home folder, and hands its segments to
 * join, which does all the writing. The views handed out point into the caller's buffer or
 * environment entries and live no longer than those.
 */
#include "teskar/runtime/known_folders.hpp"

#include <cstring>

#include "teskar/base/byte_writer.hpp"

namespace teskar {
namespace {

bool isPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the leading zero byte in the set; a plain literal would end at it
  // and leave the set empty.
  return name.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos;
}

bool isValidIdentity(const AppIdentity& identity) {
  if (!isPlainName(identity.identifier)) return false;
  for (const auto& name : identity.further_names) {
    if (name && !isPlainName(*name)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> environmentValue(std::span<const EnvironmentEntry> environment,
                                                 std::string_view name) {
  for (const EnvironmentEntry& entry : environment) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

KnownFolderEnvironment envFromMap(std::span<const EnvironmentEntry> environment) {
  KnownFolderEnvironment result;
  const std::pair<std::string_view, std::optional<std::string_view> KnownFolderEnvironment::*> slots[] = {
      {"HOME", &KnownFolderEnvironment::home},
      {"XDG_CONFIG_HOME", &KnownFolderEnvironment::xdg_config_home},
      {"XDG_CACHE_HOME", &KnownFolderEnvironment::xdg_cache_home},
      {"XDG_DATA_HOME", &KnownFolderEnvironment::xdg_data_home},
      {"XDG_STATE_HOME", &KnownFolderEnvironment::xdg_state_home},
      {"LOCALAPPDATA", &KnownFolderEnvironment::local_app_data},
      {"APPDATA", &KnownFolderEnvironment::app_data},
      {"TEMP", &KnownFolderEnvironment::temp},
      {"TMP", &KnownFolderEnvironment::tmp},
      {"TMPDIR", &KnownFolderEnvironment::tmpdir},
  };
  for (const EnvironmentEntry& entry : environment) {
    for (const auto& [name, member] : slots) {
      // A slot counts as taken once it holds a value, even an empty one, so HOME= followed by
      // HOME=/x leaves home empty.
      if (entry.name == name && !(result.*member)) result.*member = entry.value;
    }
  }
  return result;
}

Result<std::string_view> resolveOne(const KnownFolderEnvironment& environment, const AppIdentity& identity,
                                    KnownFolder kind, std::span<char> buffer) {
  // Checked before the home folder, so a bad name is reported even when HOME is missing.
  if (!isValidIdentity(identity)) return fail(Error::InvalidAppName);
  // An empty HOME would make the folder relative to the working directory.
  if (!environment.home || environment.home->empty()) return fail(Error::MissingHome);
  if (kind == KnownFolder::logs) {
    const std::string_view segments[] = {*environment.home, "Library", "Logs", identity.identifier};
    return join(buffer, segments);
  }
  const std::string_view segments[] = {*environment.home, "Library", "Application Support", identity.identifier,
                                       "State"};
  return join(buffer, segments);
}

Result<std::string_view> join(std::span<char> buffer, std::span<const std::string_view> segments) {
  if (segments.size() > kMaxJoinSegments) return fail(Error::NoSpaceLeft);
  ByteWriter writer(buffer);
  for (std::string_view segment : segments) {
    if (segment.empty()) continue;
    // A slash is added only when something is written already and does not end in one: "/", "x/",
    // "y" gives /x/y.
    if (writer.length() != 0 && writer.view().back() != '/') TRY(writer.writeByte('/'));
    TRY(writer.write(segment));
  }
  return writer.view();
}

Result<std::size_t> readPath(FileSystem& fs, std::string_view path, std::span<char> buffer,
                             LoneFileCheck* passed_over) {
  if (passed_over != nullptr) *passed_over = LoneFileCheck::lone;
  // From here on each exit has to close the handle itself; a new early return must do the same.
  const FileHandle file = TRY(fs.open(path, OpenMode::read_regular, 0));
  const Result<FileStat> opened = fs.statOpen(file);
  // When the stat fails the check stays lone, so passed_over is not changed and the caller gets
  // the stat's own error.
  const LoneFileCheck check = opened ? checkUsersLoneFile(*opened) : LoneFileCheck::lone;
  if (!opened || check != LoneFileCheck::lone) {
    fs.close(file);
    if (!opened) return fail(opened.error());
    if (passed_over != nullptr) *passed_over = check;
    return fail(Error::AccessDenied);
  }
  std::size_t total = 0;
  // One read may return less than asked, so reading goes on at offset total until a read gives 0
  // or the buffer is full. An empty buffer skips the loop and answers 0.
  while (total < buffer.size()) {
    const Result<std::size_t> count = fs.readAt(file, buffer.subspan(total), total);
    if (!count) {
      fs.close(file);
      return fail(count.error());
    }
    if (*count == 0) break;
    total += *count;
  }
  fs.close(file);
  return total;
}

}  // namespace teskar
