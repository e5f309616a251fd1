/*
 * Passes the start and end of a dispatch to the session recorder when one is attached, and does
 * nothing otherwise.
 */
#include "teskar/runtime/session_hookup.hpp"

#include "teskar/runtime/journal.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar {
namespace {

std::uint64_t fingerprintOf(void* context) {
  auto* runtime = static_cast<Runtime*>(context);
  const auto fingerprint = runtime->hooks.session_fingerprint;
  // The recorder gets this as a plain function with a context pointer. A runtime without the hook
  // reports 0.
  return fingerprint != nullptr ? fingerprint(*runtime) : 0;
}

}  // namespace

void journalOpenEvent(Runtime& runtime, const PlatformEvent& event) {
  if (runtime.session_recorder == nullptr) return;
  runtime.session_recorder->beginEvent(event);
}

void journalCloseEvent(Runtime& runtime, const PlatformEvent& event) {
  if (runtime.session_recorder == nullptr) return;
  runtime.session_recorder->finishEvent(event.kind, runtime.frame_number, &fingerprintOf, &runtime);
}

}  // namespace teskar
