#include "app/startup.hpp"

#include <pthread.h>

#include <array>
#include <new>

#include "app/configuration.hpp"
#include "app/resource_path.hpp"
#include "teskar/automation/automation_hooks.hpp"
#include "teskar/automation/automation_watcher.hpp"
#include "teskar/bridge/dispatch.hpp"
#include "teskar/canvas/canvas_hooks.hpp"
#include "teskar/host/macos/policy_list.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/platform/macos/mac_platform.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/panic.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/runtime/trace.hpp"
#include "teskar/text/model/text_measure_generation.hpp"

namespace teskar::orvalis {
namespace {

constexpr std::string_view kApplicationBundleMarker = ".app/Contents/MacOS/";

// Everything the run keeps in the entry point's frame, from start-up until
// the host is destroyed.
struct EntryState {
  App app;
  AppConfig config;
  WindowStatePaths window_state;
  LogSettings log;
  LogSinks sinks;
  MacPlatform platform;
};

// --- Host and dock icon ---------------------------------------------------------------

// The dock-icon thread's one heap cell; the thread frees it and releases its
// handle.
struct DockIconCell {
  DockIconBuilder builder;
  TeskarAppKitHandle host = nullptr;
};

void* dockIconThread(void* context) {
  const ThreadSignalStack signal_stack;
  DockIconCell* cell = static_cast<DockIconCell*>(context);
  cell->builder.build(cell->host);
  cell->builder.release(cell->host);
  delete cell;
  return nullptr;
}

bool startDetached(void* (*entry)(void*), void* context) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kDockIconThreadStackBytes);
  pthread_attr_setguardsize(&attributes, kDockIconThreadGuardBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, entry, context) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

// Starts the builder on a detached thread; a handle, cell or thread that
// cannot be had leaves the dock icon as it is, silently.
void startDockIconThread(const DockIconBuilder& builder, TeskarAppKitHandle host) {
  if (builder.build == nullptr || builder.watch == nullptr || builder.release == nullptr) return;
  TeskarAppKitHandle watching = builder.watch(host);
  if (watching == nullptr) return;
  DockIconCell* cell = new (std::nothrow) DockIconCell{builder, watching};
  if (cell == nullptr) {
    builder.release(watching);
    return;
  }
  if (startDetached(dockIconThread, cell)) return;
  builder.release(watching);
  delete cell;
}

// --- Runtime --------------------------------------------------------------------------

void bindTextMeasurement(Runtime& runtime, MacPlatform& platform) {
  const PlatformServices& services = runtime.platform.services;
  runtime.text_measure = TextMeasureProvider{.context = &platform,
                                             .measureText = services.measureText,
                                             .measureTextAdvances = services.measureTextAdvances,
                                             .bound = 1};
  textMeasureGeneration().fetch_add(1, std::memory_order_relaxed);
}

Status configureRuntime(Runtime& runtime, EntryState& state, const EntryServices& services, TraceSink sink) {
  runtime.automation = Server{};
  runtime.automation_enabled = false;
  runtime.platform = macPlatformRecord(state.platform);
  runtime.config = state.config;
  runtime.trace_sink = sink;
  runtime.tracing_enabled = true;
  runtime.log_file_path.clear();
  if (state.log.file_logging) TRY(runtime.log_file_path.assign(state.log.file_path.view(), Error::NoSpaceLeft));
  TRY(configureBridge(runtime, state.app));
  runtime.command_list.clear();
  runtime.menus = {};
  runtime.shortcuts = {};
  runtime.window_state = WindowStateSettings{.file_system = services.file_system,
                                             .directory = state.window_state.directory,
                                             .path = {},
                                             .enabled = state.window_state.available};
  TRY(runtime.window_state.path.assign(state.window_state.path.view(), Error::NoSpaceLeft));
  runtime.environment = services.environment;
  runtime.session_recorder = nullptr;
  runtime.stopped = false;
  runtime.start_time_ns = wallClockU64(runtime);
  bindTextMeasurement(runtime, state.platform);
  installInteractionHooks(runtime);
  installCanvasHooks(runtime);
  installAutomationHooks(runtime);
  return {};
}

void logRuntimeInit(Runtime& runtime, const LogSettings& log) {
  const std::array<TraceField, 3> fields = {TraceField::ofText("app", kApplicationId),
                                            TraceField::ofText("platform", runtime.platform.name),
                                            TraceField::ofText("log_path", log.file_path.view())};
  const std::size_t count = log.file_logging ? 3 : 2;
  logAt(runtime, TraceLevel::info, "runtime.init", "runtime initialized",
        std::span<const TraceField>(fields.data(), count));
}

// A log folder whose file path is too long to keep leaves the log file off;
// said once, with the variable the folder came from.
void warnIfLogFileOff(Runtime& runtime, const LogSettings& log) {
  if (log.too_long_from.empty()) return;
  const std::array<TraceField, 1> fields = {TraceField::ofText("variable", log.too_long_from)};
  logAt(runtime, TraceLevel::warn, "log.file.off", errorName(Error::NameTooLong), fields);
}

// An icon path that something other than a file stands at is said once; the
// program goes on without that icon.
void warnIfIconUnreadable(Runtime& runtime, const EntryServices& services) {
  if (!services.icon_file_unreadable) return;
  const std::array<TraceField, 1> fields = {TraceField::ofText("path", kIconPath)};
  logAt(runtime, TraceLevel::warn, "app.icon_unreadable", errorName(*services.icon_file_unreadable), fields);
}

// A main-window address that the navigation policy refuses leaves the window
// blank; the log says which address it was.
void warnIfFrontendUrlRefused(Runtime& runtime, std::span<const EnvironmentEntry> environment) {
  const auto url = environmentValue(environment, kFrontendUrlVariable);
  if (!url || url->empty()) return;
  const std::span<const std::string_view> origins = runtime.security_policy.navigation_origins;
  const NavigationPolicy policy = makeNavigationPolicy(PolicyList(origins.begin(), origins.end()), {}, 0);
  if (allowsNavigationUrl(policy, *url)) return;
  const std::array<TraceField, 1> fields = {TraceField::ofText("url", *url)};
  logAt(runtime, TraceLevel::warn, "app.frontend_url_refused",
        "main window source refused by the navigation policy; the window stays blank", fields);
}

// The security policy, then menus, then shortcuts. Without the security
// operation start-up cannot go on; without the menu or shortcut operation
// only when there is something to hand it.
Status handPoliciesToPlatform(Runtime& runtime) {
  const PlatformServices& services = runtime.platform.services;
  if (services.configureSecurityPolicy == nullptr) return fail(Error::UnsupportedService);
  TRY(services.configureSecurityPolicy(services.context, runtime.security_policy));
  if (services.configureMenus != nullptr) {
    TRY(services.configureMenus(services.context, runtime.menus));
  } else if (!runtime.menus.empty()) {
    return fail(Error::UnsupportedService);
  }
  if (services.configureShortcuts != nullptr) {
    TRY(services.configureShortcuts(services.context, runtime.shortcuts));
  } else if (!runtime.shortcuts.empty()) {
    return fail(Error::UnsupportedService);
  }
  return {};
}

// Steps after the runtime block exists: its fields, "runtime.init", the
// command list, the policies, then the run loop.
Status startAndRun(Runtime& runtime, EntryState& state, const EntryServices& services, TraceSink sink) {
  TRY(configureRuntime(runtime, state, services, sink));
  logRuntimeInit(runtime, state.log);
  warnIfLogFileOff(runtime, state.log);
  warnIfIconUnreadable(runtime, services);
  warnIfFrontendUrlRefused(runtime, services.environment);
  TRY(checkCommandList(runtime.command_list.span()));
  TRY(handPoliciesToPlatform(runtime));
  RunContext context{.runtime = &runtime, .app = appHandle(state.app)};
  // Polls the automation inbox while automation is on (it is off here).
  Watcher watcher;
  startWatcher(watcher, runtime);
  const Status run = runtime.platform.run(runtime.platform.context, handlePlatformEvent, &context);
  stopWatcher(watcher);
  if (run) logAt(runtime, TraceLevel::info, "runtime.done", "runtime finished");
  return run;
}

// Everything from the host's creation on; the host is destroyed before this
// returns.
Status runWithHost(EntryState& state, const EntryServices& services, TeskarAppKitHandle host,
                   std::string_view icon_path) {
  const TeskarAppKitInterface& fn = *services.host;
  if (services.host_created != nullptr) services.host_created(services.observer, host);
  if (icon_path.empty()) startDockIconThread(services.dock_icon_builder, host);
  state.platform.host = host;
  state.platform.fn = &fn;
  state.platform.options = state.config;
  state.log = chooseLogSettings(services.environment);
  // With file logging the panic state gets the log files and the runtime logs
  // to the console and the file; without, to the console only.
  const TraceSink sink = state.sinks.open(*services.file_system, state.log);
  auto runtime = createRuntime();
  if (!runtime) {
    fn.destroy(host);
    return fail(runtime.error());
  }
  const Status status = startAndRun(**runtime, state, services, sink);
  (*runtime)->stopped = true;
  destroyRuntime(*runtime);
  fn.destroy(host);
  return status;
}

Status run(EntryState& state, const EntryServices& services) {
  state.app.url_opener = services.url_opener;
  state.app.environment = services.environment;
  TRY(resolveAssetRoot(state.app, services.resource_path));
  TRY(fillAppConfig(state.config));
  state.window_state = resolveWindowStatePaths(services.environment);
  // The main window does not restore its saved frame, so "windows.zon" is not
  // read here.
  const std::string_view icon_path = chooseIconPath(services.icon_file_present, services.executable_path);
  TeskarAppKitHandle host = createMacHost(*services.host, state.config, icon_path);
  if (host == nullptr) return fail(Error::CreateFailed);
  return runWithHost(state, services, host, icon_path);
}

}  // namespace

Result<bool> iconFileIsPresent(FileSystem& fs) {
  const Result<FileHandle> file = fs.open(kIconPath, OpenMode::read, 0);
  if (file) {
    fs.close(*file);
    return true;
  }
  if (file.error() == Error::FileNotFound) return false;
  return fail(file.error());
}

std::string_view chooseIconPath(bool icon_file_present, std::string_view executable_path) {
  if (icon_file_present) return kIconPath;
  if (executable_path.find(kApplicationBundleMarker) != std::string_view::npos) return kIconPath;
  return {};
}

WindowStatePaths resolveWindowStatePaths(std::span<const EnvironmentEntry> environment) {
  return teskar::resolveWindowStatePaths(environment, kBundleIdentifier);
}

LogSettings chooseLogSettings(std::span<const EnvironmentEntry> environment) {
  return teskar::chooseLogSettings(environment, kBundleIdentifier);
}

Status configureBridge(Runtime& runtime, App& app) {
  const std::span<const std::string_view> origins = trustedOrigins(frontendUrl(app));
  TRY(fillBridgeCommands(app, origins, runtime.bridge_commands));
  TRY(fillBuiltinPolicy(origins, runtime.builtin_policy));
  runtime.security_policy = securityPolicy(origins);
  installBridgeHooks(runtime);
  return {};
}

Status runApplication(const EntryServices& services) {
  EntryState state;
  const Status status = run(state, services);
  // A save still in progress at exit is discarded (its temporary file
  // removed); the document it would have replaced stays as it was.
  closeDocumentFiles(state.app);
  return status;
}

}  // namespace teskar::orvalis
