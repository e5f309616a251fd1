#pragma once

// The process-wide standard-error lock. Everything that writes whole lines to
// standard error (the console log sink, launch timing, panic output, host
// diagnostics) holds it for the line so that lines never interleave.
#include <string_view>

namespace teskar {

class StandardErrorLock {
 public:
  StandardErrorLock();
  ~StandardErrorLock();
  StandardErrorLock(const StandardErrorLock&) = delete;
  StandardErrorLock& operator=(const StandardErrorLock&) = delete;

  // For the panic path: waits a bounded time for the lock and goes on without
  // it when the holder never lets go (a thread that faulted while holding it).
  struct ForPanic {};
  explicit StandardErrorLock(ForPanic);

 private:
  bool held_ = false;
};

// Writes every byte to file descriptor 2, retrying short writes and signal
// interruptions; gives up silently on any other failure. Callers hold the lock.
void writeStandardError(std::string_view bytes);

}  // namespace teskar
