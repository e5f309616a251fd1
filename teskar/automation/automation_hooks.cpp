/*
 * Publishes the runtime's state as text files, computes the session fingerprint, and connects both
 * to the runtime's hooks along with the command step. Publication and fingerprint fill a snapshot
 * through the same storage, kept by the runtime, and pass it to text printers. One snapshot serves
 * all the files of a publication, so they describe the same moment.
 */
#include "teskar/automation/automation_hooks.hpp"

#include <iterator>
#include <string_view>

#include "teskar/automation/snapshot_text.hpp"
#include "teskar/canvas/canvas_hooks.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"

namespace teskar {
namespace {

using PrintText = Status (*)(const AutomationSnapshot&, TextWriter&);

struct PublishedText {
  std::string_view name;
  std::size_t initial_bytes;
  PrintText print;
};

// A row's position selects its failure record in automation_intake.publish, so reordering rows
// also moves that history to another file.
constexpr PublishedText kPublishedTexts[] = {
    {"snapshot.txt", 16 * 1024, &writeText},
    {"accessibility.txt", 16 * 1024, &writeA11yText},
    {"windows.txt", 1024, &writeWindowsText},
};
static_assert(std::size(kPublishedTexts) == kAutomationTextFiles);

// Prints one text into its own buffer and replaces the whole file with it;
// the buffer is released whatever happens.
Status publishText(const Server& server, const PublishedText& text, const AutomationSnapshot* snapshot) {
  // Null means the snapshot storage could not be had; each file then reports OutOfMemory.
  if (snapshot == nullptr) return fail(Error::OutOfMemory);
  GrowableTextWriter printed(text.initial_bytes);
  // Printing finishes before the file is touched, so a failed print leaves the old file in place.
  TRY(text.print(*snapshot, printed));
  return replaceAutomationFile(server, text.name, printed.view());
}

}  // namespace

Status publishAutomationTextFiles(Runtime& runtime) {
  AutomationSnapshotStorage* storage = automationSnapshotStorage(runtime);
  const Server& server = runtime.automation;
  AutomationSnapshot snapshot;
  if (storage != nullptr) automationSnapshot(runtime, *storage, snapshot, server.fallback_title.view());
  Status first;
  for (std::size_t i = 0; i < std::size(kPublishedTexts); ++i) {
    const PublishedText& text = kPublishedTexts[i];
    FailureRun& run = runtime.automation_intake.publish[i];
    const Status published = publishText(server, text, storage != nullptr ? &snapshot : nullptr);
    if (published) {
      // Ends the run of failures, so the same error is logged again if it returns later.
      run.ends();
      continue;
    }
    // Said once for as long as the file fails the same way.
    if (run.starts(published.error())) {
      logAt(runtime, TraceLevel::info, "automation.publish_failed", errorName(published.error()),
            {TraceField::ofText("file", text.name)});
    }
    // Keeps the first error only; the loop goes on to the remaining files.
    if (first) first = published;
  }
  return first;
}

std::uint64_t sessionStateFingerprint(Runtime& runtime) {
  AutomationSnapshotStorage* storage = automationSnapshotStorage(runtime);
  if (storage == nullptr) return 0;
  AutomationSnapshot snapshot;
  automationSnapshot(runtime, *storage, snapshot, "session");
  HashingTextWriter text(0);
  // A failed print gives 0 rather than the hash of a partial text.
  if (!writeA11yText(snapshot, text)) return 0;
  return text.hash();
}

void installAutomationHooks(Runtime& runtime) {
  installInteractionHooks(runtime);
  installCanvasHooks(runtime);
  runtime.hooks.automation_commands = &runAutomationCommandStep;
  runtime.hooks.automation_outputs = &publishAutomationTextFiles;
  runtime.hooks.session_fingerprint = &sessionStateFingerprint;
}

}  // namespace teskar
