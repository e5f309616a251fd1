#pragma once

// The system's clocks read as nanoseconds: 0 when a clock cannot be read
// (or reads negative), the u64 maximum when it does not fit in 64 bits.
#include <cstdint>

namespace teskar {

// The monotonic clock, which never steps: every duration the program
// measures itself is taken on it.
std::uint64_t monotonicNanoseconds();

// The wall clock (realtime), nanoseconds since 1970: for stamps, never for
// durations.
std::uint64_t realtimeNanoseconds();

}  // namespace teskar
