/*
 * Serialises writers to standard error through one mutex shared by the whole process. A lock
 * object remembers whether it got the mutex, and the write loop takes no lock itself.
 */
#include "teskar/base/standard_error.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <sched.h>

namespace teskar {
namespace {

// Built on first call, so code running during static initialisation can already lock it.
std::mutex& standardErrorMutex() {
  static std::mutex mutex;
  return mutex;
}

constexpr int kPanicLockAttempts = 10000;

}  // namespace

StandardErrorLock::StandardErrorLock() : held_(true) { standardErrorMutex().lock(); }

StandardErrorLock::StandardErrorLock(ForPanic) {
  for (int attempt = 0; attempt < kPanicLockAttempts; ++attempt) {
    if (standardErrorMutex().try_lock()) {
      held_ = true;
      return;
    }
    // Lets the holder run between tries. After the last failed try held_ is still false, so the
    // destructor leaves a mutex it does not own alone.
    sched_yield();
  }
}

StandardErrorLock::~StandardErrorLock() {
  if (held_) standardErrorMutex().unlock();
}

void writeStandardError(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Nothing was consumed, so another round could repeat forever.
    if (written == 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace teskar
