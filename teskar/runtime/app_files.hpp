#pragma once

// Where an application keeps its log and its window state: the folders
// (from the environment and the application's bundle identifier), the log
// sinks over them, and the main window's saved frame read back at start-up.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "teskar/base/fixed_string.hpp"
#include "teskar/runtime/app_config.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/known_folders.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/trace.hpp"
#include "teskar/runtime/window_state.hpp"

namespace teskar {

inline constexpr std::string_view kLogDirectoryVariable = "TESKAR_LOG_DIR";
inline constexpr std::string_view kLogFormatVariable = "TESKAR_LOG_FORMAT";
inline constexpr std::string_view kHomeVariable = "HOME";
inline constexpr std::string_view kLogFileName = "teskar.jsonl";
inline constexpr std::string_view kWindowStateFileName = "windows.zon";
inline constexpr std::size_t kLogDirectoryBytes = 1024;
inline constexpr std::size_t kEntryPathBytes = 1200;

// Where the log records go.
struct LogSettings {
  bool file_logging = false;
  bool json = true;
  FixedString<kLogDirectoryBytes> directory;
  FixedString<kEntryPathBytes> file_path;
  FixedString<kEntryPathBytes> panic_path;
  // The variable whose folder gives a log file path too long to keep (file
  // logging is then off, and the start-up says so once); empty otherwise.
  std::string_view too_long_from;
};

// Where the window state is kept; `available` is false when the state
// folder cannot be resolved.
struct WindowStatePaths {
  bool available = false;
  FixedString<kRuntimePathBytes> directory;
  FixedString<kEntryPathBytes> path;
};

// The state folder of the application `bundle_identifier` and the
// "windows.zon" path under HOME; not available without HOME or when a path
// does not fit.
WindowStatePaths resolveWindowStatePaths(std::span<const EnvironmentEntry> environment,
                                         std::string_view bundle_identifier);

// The log folder (TESKAR_LOG_DIR when set and not empty, else the per-user
// log folder of `bundle_identifier`), the log and panic file paths in it,
// the format (text lines only for TESKAR_LOG_FORMAT exactly "text"). File
// logging is off when the folder cannot be resolved, or when the log file's
// path is longer than the runtime keeps (kRuntimePathBytes) or another path
// does not fit (`too_long_from` then names the variable).
LogSettings chooseLogSettings(std::span<const EnvironmentEntry> environment, std::string_view bundle_identifier);

// The runtime's log sinks: text lines on standard error and, with file
// logging, the log file too. Kept in place (a local of the entry point) for
// as long as the runtime logs through them.
struct LogSinks {
  FileTraceSink file;
  std::array<TraceSink, 2> sinks;
  FanoutTraceSink fanout;

  // The sink for `log`. With file logging the process-wide panic state also
  // gets the log folder and files, and a panic file an older version left
  // readable by others becomes the user's alone.
  TraceSink open(FileSystem& fs, const LogSettings& log);
};

// The place saved in "windows.zon" for `window`'s label (the first record
// of the label in what a start-up reads, kWindowStateStartupBytes) becomes
// its x and y, when the window restores its frame (restore_frame) and the
// state folder is available. The file is read in the state folder as a
// save reaches it (openUsersFolder, nothing made), and only when it is the
// user's lone file (readPath). A file that cannot be read, is passed over,
// or holds no record of the label, leaves the window as configured; the
// answer says what was passed over or refused, for the entry point to say
// once the runtime logs (sayWindowStateReport). The window keeps
// its configured size: the size saved is the window's frame, title bar
// included, while a window is made from the size of its content, so taking
// it would make the window taller by its title bar at every start.
WindowStateSaveReport applySavedFrame(FileSystem& fs, const WindowStatePaths& paths, WindowConfig& window);

}  // namespace teskar
