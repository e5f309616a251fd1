#include "teskar/runtime/app_files.hpp"

#include <optional>

#include "teskar/runtime/panic.hpp"
#include "teskar/runtime/window_state.hpp"

namespace teskar {
namespace {

AppIdentity identityOf(std::string_view bundle_identifier) {
  return AppIdentity{.identifier = bundle_identifier, .further_names = {}};
}

}  // namespace

WindowStatePaths resolveWindowStatePaths(std::span<const EnvironmentEntry> environment,
                                         std::string_view bundle_identifier) {
  WindowStatePaths paths;
  char folder[kKnownFolderPathBytes];
  auto directory = resolveOne(envFromMap(environment), identityOf(bundle_identifier), KnownFolder::state, folder);
  if (!directory) return paths;
  char joined[kEntryPathBytes];
  const std::string_view segments[] = {*directory, kWindowStateFileName};
  auto path = join(joined, segments);
  if (!path) return paths;
  if (!paths.directory.assign(*directory, Error::NoSpaceLeft) || !paths.path.assign(*path, Error::NoSpaceLeft)) {
    return WindowStatePaths{};
  }
  paths.available = true;
  return paths;
}

LogSettings chooseLogSettings(std::span<const EnvironmentEntry> environment, std::string_view bundle_identifier) {
  LogSettings log;
  log.json = environmentValue(environment, kLogFormatVariable) != std::optional<std::string_view>("text");
  char folder[kKnownFolderPathBytes];
  std::string_view directory;
  std::string_view variable = kLogDirectoryVariable;
  // An empty value counts as unset (it would log into the working folder).
  const auto chosen = environmentValue(environment, kLogDirectoryVariable);
  if (chosen && !chosen->empty()) {
    directory = *chosen;
  } else {
    variable = kHomeVariable;
    auto resolved = resolveOne(envFromMap(environment), identityOf(bundle_identifier), KnownFolder::logs, folder);
    if (!resolved) {
      if (resolved.error() == Error::NoSpaceLeft) log.too_long_from = variable;
      return log;
    }
    directory = *resolved;
  }
  char file[kEntryPathBytes];
  char panic[kEntryPathBytes];
  const std::string_view file_segments[] = {directory, kLogFileName};
  const std::string_view panic_segments[] = {directory, kPanicFileName};
  auto file_path = join(file, file_segments);
  auto panic_path = join(panic, panic_segments);
  const bool fits = file_path && panic_path && file_path->size() <= kRuntimePathBytes &&
                    log.directory.assign(directory, Error::NoSpaceLeft) &&
                    log.file_path.assign(*file_path, Error::NoSpaceLeft) &&
                    log.panic_path.assign(*panic_path, Error::NoSpaceLeft);
  if (!fits) {
    LogSettings off;
    off.json = log.json;
    off.too_long_from = variable;
    return off;
  }
  log.file_logging = true;
  return log;
}

TraceSink LogSinks::open(FileSystem& fs, const LogSettings& log) {
  if (!log.file_logging) return StdoutTraceSink::sink();
  // The paths fit the panic state's buffers by construction; a refusal only
  // leaves panics without files.
  (void)panicState().enable(fs, log.directory.view(), log.file_path.view(), log.panic_path.view());
  // A panic file an older version left readable by everyone becomes the
  // user's alone now, not only at the next panic (which replaces it); only
  // in a folder that is the user's own, reached as the log is.
  if (const auto folder = openUsersFolder(fs, log.directory.view(), FolderMaking::none, kPrivateDirectoryMode)) {
    FolderFiles files(fs, *folder);
    (void)files.makeUsersAlone(log.panic_path.view());
  }
  file = FileTraceSink{
      .file_system = &fs, .directory_path = log.directory.view(), .file_path = log.file_path.view(), .json = log.json};
  sinks = {StdoutTraceSink::sink(), file.sink()};
  fanout = FanoutTraceSink{.sinks = sinks};
  return fanout.sink();
}

WindowStateSaveReport applySavedFrame(FileSystem& fs, const WindowStatePaths& paths, WindowConfig& window) {
  WindowStateSaveReport report;
  if (!window.restore_frame || !paths.available) return report;
  // Read in the state folder as a save reaches it: one that is not the
  // user's own is not read.
  const auto folder =
      openUsersFolder(fs, paths.directory.view(), FolderMaking::none, kPrivateDirectoryMode, &report.folder_refused);
  if (!folder) return report;
  FolderFiles files(fs, *folder);
  char text[kWindowStateStartupBytes];
  const auto read = readPath(files, paths.path.view(), text, &report.passed_over);
  if (!read) {
    if (report.passed_over != LoneFileCheck::lone) report.unreadable = read.error();
    return report;
  }
  const auto saved = findWindowState(std::string_view(text, *read), window.label.view());
  if (!saved) return report;
  window.x = saved->x;
  window.y = saved->y;
  return report;
}

}  // namespace teskar
