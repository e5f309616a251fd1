#pragma once

// The process-wide generation of text measurement. Cached measurements key on
// it; binding a measurement provider and every appearance change raise it.
#include <atomic>
#include <cstdint>

namespace teskar {

inline std::atomic<std::uint64_t>& textMeasureGeneration() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

}  // namespace teskar
