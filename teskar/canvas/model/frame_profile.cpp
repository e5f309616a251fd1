/*
 * Sorts a copy of one phase's ring, leaving the recorded samples in place, and reads the
 * percentiles off by rank.
 */
#include "teskar/canvas/model/frame_profile.hpp"

namespace teskar {

FrameProfileStats frameProfileStats(const FrameProfile& profile, FrameProfilePhase phase) {
  const std::size_t p = static_cast<std::size_t>(phase) % kFrameProfilePhaseCount;
  FrameProfileStats stats;
  stats.total = profile.totals[p];
  const std::size_t n = std::min<std::size_t>(profile.filled[p], kFrameProfileRingSize);
  // With no samples rank() would wrap below zero, so the percentiles stay 0.
  if (n == 0) return stats;
  std::uint32_t sorted[kFrameProfileRingSize];
  std::copy(profile.rings[p], profile.rings[p] + n, sorted);
  std::sort(sorted, sorted + n);
  // 1-based nearest rank: ceil(n * percent / 100).
  const auto rank = [n](std::size_t percent) { return (n * percent + 99) / 100 - 1; };
  stats.p50 = sorted[rank(50)];
  stats.p90 = sorted[rank(90)];
  stats.max = sorted[n - 1];
  stats.n = n;
  return stats;
}

}  // namespace teskar
