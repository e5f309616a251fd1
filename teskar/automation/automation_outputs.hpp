#pragma once

// The automation inbox's paths, the watcher thread, the text snapshots and
// the screenshot command.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"
#include "teskar/runtime/app_handle.hpp"

namespace teskar {

struct Runtime;
struct Server;
struct Platform;

inline constexpr std::size_t kAutomationPathBytes = 256;
inline constexpr std::size_t kAutomationFileNameBytes = 64;

using AutomationPath = FixedString<kAutomationPathBytes>;
using AutomationFileName = FixedString<kAutomationFileNameBytes>;

// The lowest-numbered queued "command-<N>.txt", or none.
std::optional<std::string_view> queueHeadName(const Server& server, AutomationFileName& name);

// directory + "/" + file name; NoSpaceLeft when it does not fit 256 bytes.
Result<std::string_view> automationPath(std::string_view directory, std::string_view file_name,
                                        AutomationPath& path);

// The watcher thread: polls the directory for command files and asks the
// platform for a frame from its own thread. Shares only the stop flag.
struct Watcher {
  std::atomic<bool> stop{false};
  bool running = false;
};

Status startWatcher(Watcher& watcher, const Server& server, const Platform& platform);
void stopWatcher(Watcher& watcher);

// What the snapshot files describe, collected from the runtime block.
struct AutomationSnapshot {
  std::string_view source_name;
  std::uint64_t frame_number = 0;
  std::uint32_t window_count = 0;
  std::uint32_t view_count = 0;
  std::uint32_t widget_count = 0;
  std::uint32_t accessibility_count = 0;
};

void automationSnapshot(AutomationSnapshot& output, const Runtime& runtime, std::string_view source_name);
// The text of "snapshot.txt".
Status writeText(const AutomationSnapshot& snapshot, ByteWriter& writer);
// The text of "accessibility.txt".
Status writeA11yText(const AutomationSnapshot& snapshot, ByteWriter& writer);

struct AutomationScreenshotArguments {
  std::string_view view_label;
  float scale = 1;
};

// Renders a view and writes "screenshot-" + label + ".png".
Status publishAutomationScreenshot(Runtime& runtime, const AppHandle& app,
                                   const AutomationScreenshotArguments& arguments);

}  // namespace teskar
