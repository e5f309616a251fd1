/*
 * Ends the process on a failed check: an installed handler runs first, and if it returns, the
 * message is printed before the abort.
 */
#include "teskar/base/checked.hpp"

#include <atomic>
#include <cstdlib>

#include "teskar/base/standard_error.hpp"

namespace teskar {
namespace {
std::atomic<PanicHandler> gPanicHandler{nullptr};
}  // namespace

void setPanicHandler(PanicHandler handler) { gPanicHandler.store(handler); }
PanicHandler panicHandler() { return gPanicHandler.load(); }

// Kept out of line so that the return address lies in its caller.
[[gnu::noinline]] void panic(std::string_view message) {
  const auto return_address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  if (auto handler = gPanicHandler.load()) handler(message, return_address);
  {
    StandardErrorLock lock{StandardErrorLock::ForPanic{}};
    writeStandardError("panic: ");
    writeStandardError(message);
    writeStandardError("\n");
  }
  std::abort();
}

}  // namespace teskar
