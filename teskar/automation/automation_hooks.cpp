#include "teskar/automation/automation_hooks.hpp"

#include "teskar/runtime/runtime.hpp"

namespace teskar {

// The inbox, the snapshot and its writers arrive with automation.
Status runAutomationCommandStep(Runtime&, const AppHandle&) { return {}; }

Status writeAutomationOutputs(Runtime&) { return {}; }

std::uint64_t sessionStateFingerprint(Runtime&) { return 0; }

void installAutomationHooks(Runtime& runtime) {
  runtime.hooks.automation_commands = &runAutomationCommandStep;
  runtime.hooks.automation_outputs = &writeAutomationOutputs;
  runtime.hooks.session_fingerprint = &sessionStateFingerprint;
}

}  // namespace teskar
