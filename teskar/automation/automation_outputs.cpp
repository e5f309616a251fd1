#include "teskar/automation/automation_outputs.hpp"

#include "teskar/runtime/runtime.hpp"

namespace teskar {

// Scanning the directory lands with the inbox.
std::optional<std::string_view> queueHeadName(const Server&, AutomationFileName&) { return std::nullopt; }

Result<std::string_view> automationPath(std::string_view directory, std::string_view file_name,
                                        AutomationPath& path) {
  path.clear();
  TRY(path.append(directory, Error::NoSpaceLeft));
  TRY(path.append("/", Error::NoSpaceLeft));
  TRY(path.append(file_name, Error::NoSpaceLeft));
  return path.view();
}

// The polling thread lands with the inbox; until then no thread is started.
Status startWatcher(Watcher& watcher, const Server&, const Platform&) {
  watcher.stop.store(false);
  watcher.running = false;
  return {};
}

void stopWatcher(Watcher& watcher) {
  watcher.stop.store(true);
  watcher.running = false;
}

void automationSnapshot(AutomationSnapshot& output, const Runtime& runtime, std::string_view source_name) {
  output = AutomationSnapshot{};
  output.source_name = source_name;
  output.frame_number = runtime.frame_number;
  output.window_count = runtime.window_count;
  output.view_count = runtime.view_count;
}

// The snapshot texts land with automation; until then they are empty.
Status writeText(const AutomationSnapshot&, ByteWriter&) { return {}; }

Status writeA11yText(const AutomationSnapshot&, ByteWriter&) { return {}; }

// No software renderer yet: refuse rather than report a file never written.
Status publishAutomationScreenshot(Runtime&, const AppHandle&, const AutomationScreenshotArguments&) {
  return fail(Error::UnsupportedService);
}

}  // namespace teskar
