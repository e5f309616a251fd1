#pragma once

// Per-user folders (logs and state) derived from the home folder and the
// application identifier, path joining into caller buffers, and reading a
// whole small file.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/runtime/file_system.hpp"

namespace teskar {

inline constexpr std::size_t kKnownFolderPathBytes = 1024;
inline constexpr std::size_t kMaxJoinSegments = 5;

struct EnvironmentEntry {
  std::string_view name;
  std::string_view value;
};

// The variables the folders may depend on; each absent when not set. Only
// `home` is used on this platform.
struct KnownFolderEnvironment {
  std::optional<std::string_view> home;
  std::optional<std::string_view> xdg_config_home;
  std::optional<std::string_view> xdg_cache_home;
  std::optional<std::string_view> xdg_data_home;
  std::optional<std::string_view> xdg_state_home;
  std::optional<std::string_view> local_app_data;
  std::optional<std::string_view> app_data;
  std::optional<std::string_view> temp;
  std::optional<std::string_view> tmp;
  std::optional<std::string_view> tmpdir;
};

// The application's identifier and up to two further names; each must be a
// plain name (not empty, not "." or "..", no byte 0, "/" or "\").
struct AppIdentity {
  std::string_view identifier;
  std::optional<std::string_view> further_names[2];
};

// Kind 4 is the log folder; every other kind is the state folder.
enum class KnownFolder : std::uint8_t { state = 3, logs = 4 };

// The value of `name` in the environment (the first entry wins).
std::optional<std::string_view> environmentValue(std::span<const EnvironmentEntry> environment,
                                                 std::string_view name);

// Picks the variables out of the process environment (the first entry of a
// name wins).
KnownFolderEnvironment envFromMap(std::span<const EnvironmentEntry> environment);

// HOME/Library/Logs/<id> for the logs, HOME/Library/Application
// Support/<id>/State otherwise. Fails with InvalidAppName, MissingHome (HOME
// unset or empty) or NoSpaceLeft.
Result<std::string_view> resolveOne(const KnownFolderEnvironment& environment, const AppIdentity& identity,
                                    KnownFolder kind, std::span<char> buffer);

// Joins the segments (at most five) with single slashes, skipping empty ones;
// NoSpaceLeft when the result does not fit (nothing partial is returned).
Result<std::string_view> join(std::span<char> buffer, std::span<const std::string_view> segments);

// Reads the user's file at `path` from the start until it ends or the buffer
// is full (a longer file is cut) and answers the byte count. The file is
// opened never through a link and looked at on the open descriptor before a
// byte is read: anything but the user's lone file (isUsersLoneFile: another
// user's file, one others may write, one with another name) is not read
// (AccessDenied), and `passed_over` (when given) says why; it is left
// `lone` otherwise.
Result<std::size_t> readPath(FileSystem& fs, std::string_view path, std::span<char> buffer,
                             LoneFileCheck* passed_over = nullptr);

}  // namespace teskar
