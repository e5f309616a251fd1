#include "teskar/runtime/session_hookup.hpp"

#include "teskar/runtime/runtime.hpp"

namespace teskar {

void journalOpenEvent(Runtime& runtime, const PlatformEvent&) {
  if (runtime.session_recorder == nullptr) return;
}

void journalCloseEvent(Runtime& runtime, const PlatformEvent&) {
  if (runtime.session_recorder == nullptr) return;
}

}  // namespace teskar
