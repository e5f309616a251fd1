#pragma once

// A wall clock for tests: answers `now_ns`, then advances it by `step_ns`
// on every reading.
#include <cstdint>

#include "teskar/runtime/runtime.hpp"

namespace teskar::testing {

struct FixedClock {
  __int128 now_ns = 1700000000000000000;
  __int128 step_ns = 0;

  WallClock clock() { return {this, &FixedClock::read}; }

 private:
  static __int128 read(void* context) {
    auto* self = static_cast<FixedClock*>(context);
    const __int128 now = self->now_ns;
    self->now_ns += self->step_ns;
    return now;
  }
};

}  // namespace teskar::testing
