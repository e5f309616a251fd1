/*
 * Reads either system clock through one helper that reduces seconds and nanoseconds to a single
 * count.
 */
#include "teskar/base/clock.hpp"

#include <time.h>

#include <limits>

namespace teskar {
namespace {

std::uint64_t clockNanoseconds(clockid_t clock) {
  timespec now;
  if (clock_gettime(clock, &now) != 0 || now.tv_sec < 0 || now.tv_nsec < 0) return 0;
  const auto seconds = static_cast<unsigned __int128>(now.tv_sec);
  // Summed in 128 bits, so a total too large for 64 is noticed and not wrapped; 2 s and 5 ns give
  // 2,000,000,005.
  const unsigned __int128 total = seconds * 1'000'000'000u + static_cast<unsigned __int128>(now.tv_nsec);
  if (total > std::numeric_limits<std::uint64_t>::max()) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(total);
}

}  // namespace

std::uint64_t monotonicNanoseconds() { return clockNanoseconds(CLOCK_MONOTONIC); }

std::uint64_t realtimeNanoseconds() { return clockNanoseconds(CLOCK_REALTIME); }

}  // namespace teskar
