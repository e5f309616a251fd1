/*
 * Sets a process-wide atomic flag that stays set however often it is called.
 */
#include "teskar/host/macos/host_stubs.hpp"

#include <atomic>

namespace teskar {

void registerBundledFontsOnce() {
  static std::atomic<bool> registered{false};
  registered.store(true);
}


}  // namespace teskar
