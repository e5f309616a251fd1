// teskar-probe runtime: platform events from JSON lines on standard input,
// dispatched through a runtime over the recording platform; every platform
// operation called and every runtime event the application receives comes
// out as one JSON line, in the order they happen.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/automation/automation_hooks.hpp"
#include "teskar/canvas/canvas_hooks.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/json.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/trace.hpp"
#include "teskar/runtime/file_system.hpp"
#include "tools/probe/probe.hpp"
#include "tools/probe/probe_bridge.hpp"
#include "tools/probe/probe_json.hpp"
#include "tools/probe/probe_views.hpp"
#include "tests/support/event_json.hpp"
#include "tests/support/recording_platform.hpp"

namespace teskar::probe {
namespace {

inline constexpr std::size_t kMaxLineBytes = 2 * 1048576;

struct Options {
  std::optional<__int128> clock_ns;
  bool propagate = false;
  std::vector<PlatformSlot> absent;
  std::vector<std::pair<PlatformSlot, Error>> failing;
  BridgeProbeOptions bridge;
  // Folder of the window-state file; empty leaves persistence off.
  std::string state_dir;
  // The automation inbox; empty leaves automation off.
  std::string automation_dir;
  std::uint64_t automation_stale_ms = 2000;
  std::string automation_title;
  // Plain text on the clipboard before the first line.
  std::optional<std::string> clipboard;
  // How the platform answers the native scroll-driver feature test: absent,
  // the platform has no feature test (the operation's presence answers).
  std::optional<bool> scroll_drivers;
};

// The answer of the probe platform's feature test for native scroll drivers;
// every other feature follows the operations present.
struct FeatureAnswers {
  PlatformServices services;
  bool scroll_drivers = false;

  static bool supports(void* context, PlatformFeature feature) {
    const auto* answers = static_cast<const FeatureAnswers*>(context);
    if (feature == PlatformFeature::gpu_surface_scroll_drivers) return answers->scroll_drivers;
    return supportsFromSlots(answers->services, feature);
  }
};

std::optional<PlatformSlot> slotFromName(std::string_view name) {
  for (std::size_t i = 0; i < kPlatformSlotCount; ++i) {
    const auto slot = static_cast<PlatformSlot>(i);
    if (platformSlotName(slot) == name) return slot;
  }
  return std::nullopt;
}

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    bool bridge_ok = true;
    if (parseBridgeOption(argc, argv, i, options.bridge, bridge_ok)) {
      if (!bridge_ok) return false;
    } else if (arg == "--propagate") {
      options.propagate = true;
    } else if (arg == "--state-dir" && has_value) {
      options.state_dir = argv[++i];
      if (options.state_dir.empty()) return false;
    } else if (arg == "--automation" && has_value) {
      options.automation_dir = argv[++i];
      if (options.automation_dir.empty()) return false;
    } else if (arg == "--automation-stale-ms" && has_value) {
      char* end = nullptr;
      options.automation_stale_ms = std::strtoull(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || options.automation_stale_ms == 0) return false;
    } else if (arg == "--automation-title" && has_value) {
      options.automation_title = argv[++i];
    } else if (arg == "--clipboard" && has_value) {
      options.clipboard = argv[++i];
    } else if (arg == "--clock" && has_value) {
      options.clock_ns = static_cast<__int128>(std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--absent" && has_value) {
      const auto slot = slotFromName(argv[++i]);
      if (!slot) return false;
      options.absent.push_back(*slot);
    } else if (arg == "--scroll-drivers" && has_value) {
      const std::string_view answer = argv[++i];
      if (answer == "supported" || answer == "unsupported") {
        options.scroll_drivers = answer == "supported";
      } else if (answer != "untested") {
        return false;
      }
    } else if (arg == "--fail" && has_value) {
      const std::string_view spec = argv[++i];
      const auto equals = spec.find('=');
      Error error{};
      const auto slot = slotFromName(spec.substr(0, equals));
      if (equals == std::string_view::npos || !slot || !errorFromName(spec.substr(equals + 1), error)) return false;
      options.failing.emplace_back(*slot, error);
    } else {
      return false;
    }
  }
  return true;
}

// Writes the platform calls and application events as they happen.
class Output {
 public:
  explicit Output(testing::RecordingPlatform& platform) : platform_(platform) {}

  void flushCalls() {
    const auto& calls = platform_.calls();
    for (; printed_calls_ < calls.size(); ++printed_calls_) {
      const auto& call = calls[printed_calls_];
      std::string line = "{\"call\":\"";
      line += call.name;
      line += "\",\"args\":[";
      for (std::size_t i = 0; i < call.args.size(); ++i) {
        if (i > 0) line += ',';
        line += call.args[i];
      }
      line += "]}";
      emit(line);
    }
  }

  void event(const Event& event) {
    flushCalls();
    emit(testing::eventToJson(event));
  }

  void emit(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }

 private:
  testing::RecordingPlatform& platform_;
  std::size_t printed_calls_ = 0;
};

Status onEvent(void* context, Runtime&, const Event& event) {
  static_cast<Output*>(context)->event(event);
  return {};
}

struct FixedWallClock {
  __int128 now = 0;
  static __int128 read(void* context) { return static_cast<FixedWallClock*>(context)->now; }
  // With the wall clock fixed, the monotonic clock stands still: every span
  // reads 0.
  static std::uint64_t still(void*) { return 1; }
};

// The log sinks of the entry point: the file sink when TESKAR_LOG_DIR is set
// ("teskar.jsonl", JSON lines unless TESKAR_LOG_FORMAT is "text"), and the
// console sink.
struct LogSetup {
  std::string directory;
  std::string file_path;
  FileTraceSink file;
  TraceSink sinks[2];
  FanoutTraceSink fanout;

  TraceSink install() {
    std::size_t count = 0;
    if (const char* dir = std::getenv("TESKAR_LOG_DIR"); dir != nullptr && *dir != '\0') {
      directory = dir;
      file_path = directory + "/teskar.jsonl";
      const char* format = std::getenv("TESKAR_LOG_FORMAT");
      file = FileTraceSink{&posixFileSystem(), directory, file_path,
                           format == nullptr || std::string_view(format) != "text"};
      sinks[count++] = file.sink();
    }
    sinks[count++] = StdoutTraceSink::sink();
    fanout.sinks = std::span<const TraceSink>(sinks, count);
    return fanout.sink();
  }
};

// The libraries above the runtime install their event hooks.
void installProbeHooks(Runtime& runtime) {
  installInteractionHooks(runtime);
  installCanvasHooks(runtime);
  installAutomationHooks(runtime);
}

// Window frame reports rewrite "windows.zon" in `dir`, as the entry point
// sets persistence up with the per-user state folder.
bool persistWindowState(Runtime& runtime, const std::string& dir) {
  if (dir.empty()) return true;
  WindowStateSettings& state = runtime.window_state;
  state.file_system = &posixFileSystem();
  if (!state.directory.assign(dir, Error::NoSpaceLeft)) return false;
  if (!state.path.assign(dir, Error::NoSpaceLeft) || !state.path.append("/windows.zon", Error::NoSpaceLeft)) {
    return false;
  }
  state.enabled = true;
  return true;
}

// Automation over the real file system and its real clock, whatever
// --clock fixes for the log: each frame_requested line runs the command step.
// No watcher thread: the input's frame_requested lines stand in for it.
bool enableAutomation(Runtime& runtime, const Options& options) {
  if (options.automation_dir.empty()) return true;
  const __int128 stale_ns = static_cast<__int128>(options.automation_stale_ms) * 1'000'000;
  if (!setAutomationServer(runtime.automation, stale_ns, posixFileSystem(), options.automation_dir,
                           options.automation_title)) {
    return false;
  }
  runtime.automation_enabled = true;
  return true;
}

// One input line: a registry operation or a platform event, with what it
// printed.
void runLine(Runtime& runtime, RunContext& context, Output& output, const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  if (isRegistryOperation(line)) {
    const std::string result = runRegistryOperation(runtime, line, context.app);
    output.flushCalls();
    output.emit(result);
    return;
  }
  EventArena arena;
  PlatformEvent event;
  std::string problem;
  if (line.size() > kMaxLineBytes || !readPlatformEvent(line, arena, event, problem)) {
    output.emit(errorLine(line.size() > kMaxLineBytes ? "line is too long" : problem));
    return;
  }
  const Status status = handlePlatformEvent(&context, event);
  output.flushCalls();
  if (!status) output.emit(std::string("{\"failed\":\"") + std::string(errorName(status.error())) + "\"}");
}

int runProbe(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: teskar-probe runtime [--clock NS] [--propagate] [--state-dir DIR] [--automation DIR "
                 "[--automation-stale-ms MS] [--automation-title TEXT]] [--clipboard TEXT] [--absent SLOT]... "
                 "[--fail SLOT=Error]... [--scroll-drivers supported|unsupported|untested] %s\n",
                 bridgeOptionsUsage());
    return 2;
  }
  testing::RecordingPlatform platform;
  // Clipboard, credentials, dialogs and the other system services answer
  // from memory, as a real system would.
  platform.system().enabled = true;
  if (options.clipboard) platform.system().clipboard["text/plain"] = *options.clipboard;
  for (PlatformSlot slot : options.absent) platform.setPresent(slot, false);
  for (const auto& [slot, error] : options.failing) platform.failWith(slot, error);

  auto created = createRuntime();
  if (!created) {
    std::fprintf(stderr, "teskar: runtime block allocation failed\n");
    return 1;
  }
  Runtime& runtime = **created;
  runtime.platform = platform.platform();
  FeatureAnswers features{runtime.platform.services, options.scroll_drivers.value_or(false)};
  if (options.scroll_drivers) {
    runtime.platform.context = &features;
    runtime.platform.supportsFeature = &FeatureAnswers::supports;
  }
  runtime.config = applicationConfig();
  LogSetup logs;
  runtime.trace_sink = logs.install();
  runtime.tracing_enabled = true;
  runtime.propagate_dispatch_errors = options.propagate;
  FixedWallClock fixed{options.clock_ns.value_or(0)};
  if (options.clock_ns) {
    runtime.clock = {&fixed, &FixedWallClock::read};
    runtime.monotonic_clock = {nullptr, &FixedWallClock::still};
  }
  installProbeHooks(runtime);
  if (!persistWindowState(runtime, options.state_dir)) {
    std::fprintf(stderr, "teskar: the state folder path is too long\n");
    destroyRuntime(*created);
    return 2;
  }
  if (!enableAutomation(runtime, options)) {
    std::fprintf(stderr, "teskar: the automation folder must be 1 to 107 bytes and the title at most 256\n");
    destroyRuntime(*created);
    return 2;
  }
  if (!applyBridgeOptions(runtime, options.bridge)) {
    std::fprintf(stderr, "teskar: bridge options do not fit the runtime's tables\n");
    destroyRuntime(*created);
    return 2;
  }

  Output output(platform);
  RunContext context{&runtime, {}};
  context.app.context = &output;
  context.app.name = "Orvalis Duvuduz";
  context.app.event = &onEvent;

  // What a line printed is flushed before the next line is read, so a
  // program can converse with the probe through pipes, line by line.
  std::string line;
  while (std::getline(std::cin, line)) {
    runLine(runtime, context, output, line);
    std::fflush(stdout);
  }
  destroyRuntime(*created);
  return 0;
}

const ProbeMode kRuntimeMode("runtime", &runProbe);

}  // namespace

AppConfig applicationConfig() {
  AppConfig config;
  (void)config.name.assign("Orvalis Duvuduz", Error::NoSpaceLeft);
  (void)config.display_name.assign("Orvalis Duvuduz", Error::NoSpaceLeft);
  config.main_window.id = 1;
  (void)config.main_window.label.assign("main", Error::NoSpaceLeft);
  (void)config.main_window.title.assign("Orvalis Duvuduz", Error::NoSpaceLeft);
  config.main_window.width = 1360;
  config.main_window.height = 860;
  config.has_web_content = true;
  return config;
}

}  // namespace teskar::probe
