#pragma once

// The system's clocks read as nanoseconds: 0 when a clock cannot be read
// (or reads negative), the u64 maximum when it does not fit in 64 bits.
#include <cstdint>

namespace teskar {

// The monotonic clock, which never steps: every duration the program
// measures itself is taken on it.
std::uint64_t monotonicNanoseconds();

// The time from `start_ns` to `end_ns`, two readings of one clock; 0 when
// `end_ns` was read first (or the clock could not be read at the start).
constexpr std::uint64_t elapsedNs(std::uint64_t start_ns, std::uint64_t end_ns) {
  return end_ns > start_ns ? end_ns - start_ns : 0;
}

// The wall clock (realtime), nanoseconds since 1970: for stamps, never for
// durations.
std::uint64_t realtimeNanoseconds();

}  // namespace teskar
