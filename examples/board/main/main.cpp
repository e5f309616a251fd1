// Board Teskar's entry point: the saved place of the main window, the host,
// the log (standard error and a log file), the runtime with window-state
// persistence and automation, then the host's run loop until the
// application quits (Quit, closing the last window, or SIGTERM).
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "examples/board/board.hpp"
#include "teskar/automation/automation_hooks.hpp"
#include "teskar/automation/automation_watcher.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/program_services.hpp"
#include "teskar/platform/macos/mac_platform.hpp"
#include "teskar/runtime/app_files.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime_log.hpp"

namespace {

using teskar::Error;
using teskar::Status;

// The windows may show pages of this origin only.
constexpr std::array<std::string_view, 1> kNavigationOrigins = {board::kPageOrigin};
// Command files are taken from this folder, relative to the working folder.
constexpr std::string_view kAutomationFolder = "automation";
constexpr __int128 kStaleCommandNs = 2'000'000'000;

// What the run keeps from start-up until the host is destroyed.
struct Entry {
  std::vector<teskar::EnvironmentEntry> environment;
  teskar::AppConfig config;
  teskar::WindowStatePaths state;
  // What the start-up read of "windows.zon" passed over, said once the log is open.
  teskar::WindowStateSaveReport state_read;
  teskar::LogSettings log;
  teskar::LogSinks sinks;
  teskar::MacPlatform platform;
  // The event handler's context.
  board::Boards boards;
};

// The runtime's fields: the platform, the log, the window state; then the
// bridge, the navigation policy and automation.
Status configure(teskar::Runtime& runtime, Entry& entry, teskar::TraceSink sink) {
  runtime.platform = teskar::macPlatformRecord(entry.platform);
  runtime.config = entry.config;
  runtime.trace_sink = sink;
  runtime.tracing_enabled = true;
  if (entry.log.file_logging) TRY(runtime.log_file_path.assign(entry.log.file_path.view(), Error::NoSpaceLeft));
  // Every window that reports its frame is saved in "windows.zon".
  runtime.window_state = teskar::WindowStateSettings{.file_system = &teskar::posixFileSystem(),
                                                     .directory = entry.state.directory,
                                                     .path = {},
                                                     .enabled = entry.state.available};
  TRY(runtime.window_state.path.assign(entry.state.path.view(), Error::NoSpaceLeft));
  runtime.environment = entry.environment;
  TRY(board::configureBridge(runtime));
  const teskar::PlatformServices& services = runtime.platform.services;
  teskar::SecurityPolicy policy;
  policy.navigation_origins = kNavigationOrigins;
  TRY(services.configureSecurityPolicy(services.context, policy));
  // Automation, as docs/automation.md says: the settings, the flag and the
  // hooks (the canvas hooks come with them); the watcher goes around the
  // run loop.
  TRY(teskar::setAutomationServer(runtime.automation, kStaleCommandNs, teskar::posixFileSystem(),
                                  kAutomationFolder, board::kName));
  runtime.automation_enabled = true;
  teskar::installAutomationHooks(runtime);
  return {};
}

Status runWith(teskar::Runtime& runtime, Entry& entry, teskar::TraceSink sink, std::string_view page_folder) {
  TRY(configure(runtime, entry, sink));
  const std::array<teskar::TraceField, 2> fields = {teskar::TraceField::ofText("app", board::kApplicationId),
                                                    teskar::TraceField::ofText("log_path", entry.log.file_path.view())};
  teskar::logAt(runtime, teskar::TraceLevel::info, "runtime.init", "runtime initialized",
                std::span(fields.data(), entry.log.file_logging ? 2 : 1));
  teskar::sayWindowStateReport(runtime, entry.state_read);
  teskar::RunContext context{.runtime = &runtime, .app = board::appHandle(page_folder, entry.boards)};
  teskar::Watcher watcher;
  teskar::startWatcher(watcher, runtime);
  const Status run = runtime.platform.run(runtime.platform.context, teskar::handlePlatformEvent, &context);
  teskar::stopWatcher(watcher);
  TRY(run);
  teskar::logAt(runtime, teskar::TraceLevel::info, "runtime.done", "runtime finished");
  return {};
}

Status run(Entry& entry, std::string_view page_folder) {
  entry.environment = teskar::processEnvironmentEntries();
  TRY(board::fillConfig(entry.config));
  // The state folder under HOME; the main window opens where it was left.
  entry.state = teskar::resolveWindowStatePaths(entry.environment, board::kBundleIdentifier);
  entry.state_read = board::restoreMainWindow(entry.config, teskar::posixFileSystem(), entry.state);
  const teskar::TeskarAppKitInterface& fn = teskar::teskarAppKitFunctions();
  // No icon path: the host keeps its default icon.
  teskar::TeskarAppKitHandle host = teskar::createMacHost(fn, entry.config, "");
  if (host == nullptr) return teskar::fail(Error::CreateFailed);
  // The platform record must stay where it is until the host is destroyed.
  entry.platform.host = host;
  entry.platform.fn = &fn;
  entry.platform.options = entry.config;
  // The log file in the log folder (TESKAR_LOG_DIR, else under HOME).
  entry.log = teskar::chooseLogSettings(entry.environment, board::kBundleIdentifier);
  const teskar::TraceSink sink = entry.sinks.open(teskar::posixFileSystem(), entry.log);
  Status status;
  if (auto runtime = teskar::createRuntime()) {
    status = runWith(**runtime, entry, sink, page_folder);
    (*runtime)->stopped = true;
    teskar::destroyRuntime(*runtime);
  } else {
    status = teskar::fail(runtime.error());
  }
  fn.destroy(host);
  return status;
}

}  // namespace

int main() {
  // The program's resources: the Resources folder beside it.
  const std::string resources = teskar::mainBundleResourcePath();
  Status status = teskar::fail(Error::MissingBundleResources);
  static Entry entry;  // large: kept out of main's frame
  if (!resources.empty()) status = run(entry, resources + "/" + std::string(board::kPageFolder));
  if (status) return 0;
  const std::string_view name = teskar::errorName(status.error());
  std::fprintf(stderr, "error: %.*s\n", static_cast<int>(name.size()), name.data());
  return 1;
}
