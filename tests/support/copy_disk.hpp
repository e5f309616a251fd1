#pragma once

// The disk as one copy of the program sees it, for tests of copies that
// start together: every call counted, sleeps not slept, and the copy
// stopped or killed at a known call. Included by tests and benchmarks only.
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <semaphore>
#include <span>
#include <string_view>

#include "teskar/runtime/file_system.hpp"
#include "tests/support/stepping_file_system.hpp"

namespace teskar::testing {

// The disk as one copy of the program sees it: sleeps not slept but
// counted on a monotonic clock of its own, and, at a known point, what a
// test does there: before its `at`th call the copy is stopped (as SIGSTOP,
// Ctrl-Z or a debugger stop it) until the test lets it go on, or killed
// (SIGKILL); at its first sleep, `at_first_sleep` runs.
class CopyDisk final : public SteppingFileSystem {
 public:
  enum class AtCall : std::uint8_t { nothing, stop, kill };

  explicit CopyDisk(AtCall what = AtCall::nothing, int at = 0, FileSystem& inner = posixFileSystem())
      : SteppingFileSystem(inner), what_(what), at_(at) {}

  std::uint64_t monotonicClockNs() override { return clock_ns_; }
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>*) override {
    clock_ns_ += duration_ns;
    if (sleeps_++ == 0 && at_first_sleep) at_first_sleep();
    return true;
  }

  // In the test, once the copy's thread runs: waits until the copy stops
  // or ends (`ended` released by the thread); true when it stopped.
  bool waitForStop(std::binary_semaphore& ended) {
    changed_.acquire();
    if (stopped_) return true;
    ended.acquire();
    return false;
  }
  // Lets a stopped copy go on.
  void letGo() { go_on_.release(); }
  // Tells waitForStop that the copy's thread ended.
  void ended() { changed_.release(); }

  std::function<void()> at_first_sleep;
  // Calls to the file system so far (sleeps and clocks left out).
  int calls() const { return calls_; }
  int sleeps() const { return sleeps_; }
  std::uint64_t sleptNs() const { return clock_ns_ - kClockStartNs; }

 private:
  static constexpr std::uint64_t kClockStartNs = 1'000'000'000;

  void step() override {
    if (++calls_ != at_ || what_ == AtCall::nothing) return;
    if (what_ == AtCall::kill) ::raise(SIGKILL);
    stopped_ = true;
    changed_.release();
    go_on_.acquire();
  }

  AtCall what_;
  int at_;
  int calls_ = 0;
  int sleeps_ = 0;
  bool stopped_ = false;
  std::uint64_t clock_ns_ = kClockStartNs;
  std::binary_semaphore changed_{0};
  std::binary_semaphore go_on_{0};
};

}  // namespace teskar::testing
