#pragma once

// Other processes for tests about two copies of a program at once: a forked
// copy of the test process that runs one function and ends, and a gate that
// holds such copies until the test lets them all go together. Included by
// tests only.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <string>
#include <cstdio>
#include <optional>
#include <random>

namespace teskar::testing {

// Turns this forked copy of the test into another user of the machine,
// "nobody"; false when it cannot (not root, or no such user).
inline bool becomeAnotherUser() {
  const passwd* user = ::getpwnam("nobody");
  if (user == nullptr || ::geteuid() != 0) return false;
  return ::setgroups(0, nullptr) == 0 && ::setgid(user->pw_gid) == 0 && ::setuid(user->pw_uid) == 0 &&
         ::geteuid() == user->pw_uid;
}

// Runs `work` (answering an exit code) in a forked copy of this process;
// a copy still running when this goes away is killed.
class ForkedChild {
 public:
  template <class Work>
  explicit ForkedChild(Work&& work) {
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) ::_exit(work());
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;
  ~ForkedChild() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      (void)wait();
    }
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Signals the copy while it has not been waited for: once it has, its
  // number may be another process's.
  void kill(int signal_number = SIGKILL) const {
    if (pid_ > 0 && !status_) ::kill(pid_, signal_number);
  }

  // Whether the copy has ended (reaped here; wait() then answers at once).
  bool ended() {
    if (status_ || pid_ <= 0) return true;
    reap(WNOHANG);
    return status_.has_value();
  }

  // Waits for the copy to end: its exit code, or -1 when it did not exit by
  // itself (killed) or was never started.
  int wait() {
    while (!status_ && pid_ > 0) reap(0);
    if (!status_ || *status_ == -1 || !WIFEXITED(*status_)) return -1;
    return WEXITSTATUS(*status_);
  }

 private:
  // One waitpid with `options`: the status once the copy has ended (-1 when
  // it cannot be waited for).
  void reap(int options) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, options);
    if (done == pid_) status_ = status;
    if (done < 0) status_ = -1;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Files this process writes may grow to `bytes` only, as on a disk with
// that much room: a write past it writes what fits, the next fails (EFBIG,
// not the signal). A later call may give more room again (RLIM_INFINITY:
// any size).
inline void limitFileSize(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes < limit.rlim_max ? bytes : limit.rlim_max;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// A pipe whose ends the test process and its copies share.
class PipeEnds {
 public:
  PipeEnds(const PipeEnds&) = delete;
  PipeEnds& operator=(const PipeEnds&) = delete;

 protected:
  PipeEnds() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeEnds() {
    closeEnd(fds_[0]);
    closeEnd(fds_[1]);
  }
  static void closeEnd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int& readEnd() { return fds_[0]; }
  int& writeEnd() { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

// Copies forked while the gate is shut wait in pass() until open() is
// called (or the test process ends).
class StartGate : PipeEnds {
 public:
  // In a copy: waits for the gate to open.
  void pass() {
    closeEnd(writeEnd());
    char byte = 0;
    while (::read(readEnd(), &byte, 1) < 0 && errno == EINTR) {
    }
  }
  // In the test process: lets every copy through.
  void open() { closeEnd(writeEnd()); }
};

// A byte sent from a copy to the test process: the copy rings, the test
// process (having let go of its own ringing end once the copy is forked)
// waits for it; false when the copy ended without ringing.
class Bell : PipeEnds {
 public:
  void ring() {
    const char byte = 1;
    while (::write(writeEnd(), &byte, 1) < 0 && errno == EINTR) {
    }
  }
  void letGoOfRinging() { closeEnd(writeEnd()); }
  bool waitForRing() {
    char byte = 0;
    ssize_t n = 0;
    do {
      n = ::read(readEnd(), &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
  }
};

// Runs `work(ready)` in `count` copies, one after the other, each killed
// (SIGKILL) after a random wait of up to `max_delay_us` drawn from `seed`,
// counted from the moment the copy calls `ready()` (a copy's first steps
// can take longer than the wait); `after()` runs once each copy is gone.
template <class Work, class After>
void killAtRandomMoments(int count, unsigned seed, int max_delay_us, Work&& work, After&& after) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, max_delay_us);
  for (int kill = 0; kill < count; ++kill) {
    Bell running;
    ForkedChild copy([&] { return work([&] { running.ring(); }); });
    running.letGoOfRinging();
    if (running.waitForRing()) ::usleep(static_cast<useconds_t>(delay_us(random)));
    copy.kill();
    (void)copy.wait();
    after();
  }
}

// Runs the tests that `filter` names in a new run of this test binary,
// with `environment` ("NAME=value" entries) added to its own, and answers
// its exit code (-1 when it could not run or did not exit by itself).
inline int runThisTestBinary(const char* filter, std::initializer_list<const char*> environment) {
  ForkedChild copy([&] {
    for (const char* entry : environment) ::putenv(const_cast<char*>(entry));
    char program[] = "/proc/self/exe";
    std::string filter_argument = std::string("--gtest_filter=") + filter;
    char* arguments[] = {program, filter_argument.data(), nullptr};
    ::execv(program, arguments);
    return 127;
  });
  return copy.wait();
}

}  // namespace teskar::testing
