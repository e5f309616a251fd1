// A library for the tests that run a program, or a copy of the test
// itself, with this put ahead of the C library (LD_PRELOAD): each reading of the wall clock is
// WALL_CLOCK_JUMP_NS nanoseconds (negative: back) further than it would
// otherwise be, on top of the jumps before it, as a clock set again and
// again by the user or the network would be; the monotonic clock runs as
// ever.
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdlib>

namespace {

constexpr long long kSecondNs = 1'000'000'000;

long long jumpNs() {
  static const long long jump = [] {
    const char* text = std::getenv("WALL_CLOCK_JUMP_NS");
    return text != nullptr ? std::atoll(text) : 0;
  }();
  return jump;
}

using ClockGettime = int (*)(clockid_t, timespec*);

ClockGettime nextClockGettime() {
  static const auto next = reinterpret_cast<ClockGettime>(::dlsym(RTLD_NEXT, "clock_gettime"));
  return next;
}

std::atomic<long long> jumped_ns{0};

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) {
  const int read = nextClockGettime()(clock, now);
  if (read != 0 || (clock != CLOCK_REALTIME && clock != CLOCK_REALTIME_COARSE)) return read;
  const long long total_ns = jumped_ns.fetch_add(jumpNs()) + jumpNs() + now->tv_nsec;
  long long seconds = total_ns / kSecondNs;
  long long nanoseconds = total_ns % kSecondNs;
  if (nanoseconds < 0) {
    nanoseconds += kSecondNs;
    --seconds;
  }
  now->tv_sec += static_cast<time_t>(seconds);
  now->tv_nsec = static_cast<long>(nanoseconds);
  return 0;
}
