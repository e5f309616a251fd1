#pragma once

// The automation step of frame requests and the session fingerprint, reached
// through the runtime's hooks.
#include <cstdint>

#include "teskar/base/result.hpp"
#include "teskar/runtime/app_handle.hpp"

namespace teskar {

struct Runtime;

// Takes the lowest-numbered command file, if any, and runs it: at most one
// per frame request. Never fails: problems become dispatch errors or logs.
Status runAutomationCommandStep(Runtime& runtime, const AppHandle& app);
// At a frame publication: takes a snapshot and replaces "snapshot.txt",
// "accessibility.txt" and "windows.txt", in that order, in the automation
// directory, each in one rename. A file that cannot be printed or written
// is logged ("automation.publish_failed", the error's name as message, the
// file's name as field "file") and the others are still written. Returns
// the first error (OutOfMemory for a buffer or the snapshot storage, or the
// file system's); the frame goes on either way.
Status publishAutomationTextFiles(Runtime& runtime);
// wyhash (seed 0) of the accessibility text of a snapshot whose untitled
// windows are named "session"; 0 when it cannot be printed.
std::uint64_t sessionStateFingerprint(Runtime& runtime);

// Installs the command step, the publication and the fingerprint, and with
// them the hooks the widget commands act through: those of canvas
// interaction (installInteractionHooks: input, focus, drops, context menus,
// accessibility actions) and of the canvas frames (installCanvasHooks).
// Hooks of the application's own go in after this call.
void installAutomationHooks(Runtime& runtime);

}  // namespace teskar
