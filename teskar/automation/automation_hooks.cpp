#include "teskar/automation/automation_hooks.hpp"

#include <string_view>

#include "teskar/base/hash.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar {

// The snapshot and its writers arrive with the text files.
Status writeAutomationOutputs(Runtime&) { return {}; }

// The session snapshot's accessibility text is empty until the snapshot
// writers arrive; its hash is the fingerprint all the same.
std::uint64_t sessionStateFingerprint(Runtime&) {
  constexpr std::string_view kAccessibilityText;
  return wyhash(kAccessibilityText, 0);
}

void installAutomationHooks(Runtime& runtime) {
  runtime.hooks.automation_commands = &runAutomationCommandStep;
  runtime.hooks.automation_outputs = &writeAutomationOutputs;
  runtime.hooks.session_fingerprint = &sessionStateFingerprint;
}

}  // namespace teskar
