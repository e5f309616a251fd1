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
// Rewrites "snapshot.txt", "accessibility.txt" and "windows.txt".
Status writeAutomationOutputs(Runtime& runtime);
// wyhash of the session snapshot's accessibility text.
std::uint64_t sessionStateFingerprint(Runtime& runtime);

void installAutomationHooks(Runtime& runtime);

}  // namespace teskar
