#pragma once

// The program's start-up and shut-down: application state, paths, host,
// logging, runtime block, platform record and policies in one fixed order,
// then the host's run loop, then everything released in reverse.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/document_commands.hpp"
#include "app/external_url.hpp"
#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"
#include "teskar/host/macos/appkit_interface.hpp"
#include "teskar/runtime/app_files.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/known_folders.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar::orvalis {

inline constexpr std::size_t kDockIconThreadStackBytes = 16u << 20;
inline constexpr std::size_t kDockIconThreadGuardBytes = 16u << 10;

// The dock-icon builder and the thread's own reference to the host: the
// thread builds through a handle from `watch` (null: the thread is not
// started) and hands it to `release` when it ends, so the host may be
// destroyed while the build runs.
struct DockIconBuilder {
  TeskarAppKitHandle (*watch)(TeskarAppKitHandle host) = nullptr;
  void (*release)(TeskarAppKitHandle watching) = nullptr;
  void (*build)(TeskarAppKitHandle watching) = nullptr;
};

// What the entry point takes from the process and the platform.
struct EntryServices {
  // The flat host functions.
  const TeskarAppKitInterface* host = nullptr;
  // The main bundle's resource folder ("" when the program has none).
  std::string_view resource_path;
  // The program's own file (tells whether it runs inside an application
  // bundle).
  std::string_view executable_path;
  // Whether the icon file is there, a regular file, relative to the working
  // directory (iconFileIsPresent).
  bool icon_file_present = false;
  // Why the icon file cannot be read when something else stands at its path
  // (a folder, a pipe, a device): said once in the log, and the icon is
  // taken as missing.
  std::optional<Error> icon_file_unreadable;
  // Opens a checked link in the default browser.
  ExternalUrlOpener url_opener;
  // The process environment.
  std::span<const EnvironmentEntry> environment;
  FileSystem* file_system = &posixFileSystem();
  // Builds the dock icon on its own detached thread when there is no icon
  // path. No build function: no dock-icon builder.
  DockIconBuilder dock_icon_builder;
  // Told the host handle once the host exists (a driver that acts on the
  // host's windows during the run). Optional.
  void* observer = nullptr;
  void (*host_created)(void* observer, TeskarAppKitHandle host) = nullptr;
};

// Whether a regular file is at the icon path (relative to the working
// directory); false when nothing is there, and the error when something that
// cannot be read as one is (looked at without waiting on a pipe or a device).
Result<bool> iconFileIsPresent(FileSystem& fs);

// "assets/icon.png" when the file exists in the working directory or the
// program runs inside an application bundle, else the empty path.
std::string_view chooseIconPath(bool icon_file_present, std::string_view executable_path);

// The application's state folder and "windows.zon" path, and its log
// settings (teskar/runtime/app_files.hpp), for its bundle identifier.
WindowStatePaths resolveWindowStatePaths(std::span<const EnvironmentEntry> environment);
LogSettings chooseLogSettings(std::span<const EnvironmentEntry> environment);

// The application's bridge: its eight commands with their policy, the
// built-in command policy (the open and save dialogs only), the navigation
// and external-link policy, all for the origins the app's TESKAR_FRONTEND_URL
// lets it trust, and the bridge's event hook.
Status configureBridge(Runtime& runtime, App& app);

// Runs the program from start-up to shut-down. Answers the error that ended
// start-up or the run, or success once the host's run loop has returned and
// everything is released.
Status runApplication(const EntryServices& services);

}  // namespace teskar::orvalis
