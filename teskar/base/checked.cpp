#include "teskar/base/checked.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace teskar {
namespace {
std::atomic<PanicHandler> gPanicHandler{nullptr};
}  // namespace

void setPanicHandler(PanicHandler handler) { gPanicHandler.store(handler); }
PanicHandler panicHandler() { return gPanicHandler.load(); }

void panic(std::string_view message) {
  if (auto handler = gPanicHandler.load()) handler(message);
  std::fprintf(stderr, "panic: %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

}  // namespace teskar
