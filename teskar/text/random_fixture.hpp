#pragma once

// A small deterministic generator for the randomised tests of the text
// library: the same seed gives the same texts and options on every run.
#include <cstdint>

namespace teskar {

struct XorShiftRandom {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;

  // A number below `bound` (above 0).
  std::uint64_t operator()(std::uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  }
};

}  // namespace teskar
