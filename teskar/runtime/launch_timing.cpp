// Interim launch milestones until the shared implementation lands.
#include "teskar/runtime/launch_timing.hpp"

#include <time.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace teskar {

void lapOnce(std::string_view milestone) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> printed;
  if (!std::getenv("TESKAR_WINDOW_TIMING")) return;
  std::lock_guard lock(mutex);
  if (printed.contains(milestone)) return;
  printed.emplace(milestone);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  auto wall = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(now.tv_nsec);
  std::fprintf(stderr, "teskar: launch %.*s wall_ns=%" PRIu64 "\n", static_cast<int>(milestone.size()),
               milestone.data(), wall);
}

std::uint64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace teskar
