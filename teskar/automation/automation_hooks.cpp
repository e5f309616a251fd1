#include "teskar/automation/automation_hooks.hpp"

#include <string_view>

#include "teskar/automation/snapshot_text.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar {
namespace {

constexpr std::size_t kSnapshotTextInitialBytes = 16 * 1024;
constexpr std::size_t kAccessibilityTextInitialBytes = 16 * 1024;
constexpr std::size_t kWindowsTextInitialBytes = 1024;

// Prints one text into its own buffer and writes it as the whole file; the
// buffer is released whatever happens.
Status publishText(const Server& server, std::string_view name, std::size_t initial_bytes,
                   const AutomationSnapshot& snapshot, Status (*print)(const AutomationSnapshot&, TextWriter&)) {
  GrowableTextWriter text(initial_bytes);
  TRY(print(snapshot, text));
  return writeAutomationFile(server, name, text.view());
}

}  // namespace

Status publishAutomationTextFiles(Runtime& runtime) {
  AutomationSnapshotStorage* storage = automationSnapshotStorage(runtime);
  if (storage == nullptr) return fail(Error::OutOfMemory);
  const Server& server = runtime.automation;
  AutomationSnapshot snapshot;
  automationSnapshot(runtime, *storage, snapshot, server.fallback_title.view());
  TRY(publishText(server, "snapshot.txt", kSnapshotTextInitialBytes, snapshot, &writeText));
  TRY(publishText(server, "accessibility.txt", kAccessibilityTextInitialBytes, snapshot, &writeA11yText));
  return publishText(server, "windows.txt", kWindowsTextInitialBytes, snapshot, &writeWindowsText);
}

std::uint64_t sessionStateFingerprint(Runtime& runtime) {
  AutomationSnapshotStorage* storage = automationSnapshotStorage(runtime);
  if (storage == nullptr) return 0;
  AutomationSnapshot snapshot;
  automationSnapshot(runtime, *storage, snapshot, "session");
  HashingTextWriter text(0);
  if (!writeA11yText(snapshot, text)) return 0;
  return text.hash();
}

void installAutomationHooks(Runtime& runtime) {
  runtime.hooks.automation_commands = &runAutomationCommandStep;
  runtime.hooks.automation_outputs = &publishAutomationTextFiles;
  runtime.hooks.session_fingerprint = &sessionStateFingerprint;
}

}  // namespace teskar
