#pragma once

// Durations of the twelve phases of frame production, the last 128 of each
// in microseconds. Recording does nothing while profiling is off.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace teskar {

enum class FrameProfilePhase : std::uint8_t {
  rebuild = 0,
  layout = 1,
  reconcile = 2,
  emit = 3,
  a11y = 4,
  plan = 5,
  patch = 6,
  encode = 7,
  present = 8,
  host_decode = 9,
  host_draw = 10,
  interval = 11,
};

inline constexpr std::size_t kFrameProfilePhaseCount = 12;
inline constexpr std::size_t kFrameProfileRingSize = 128;

struct FrameProfile {
  std::uint64_t totals[kFrameProfilePhaseCount] = {};
  std::uint32_t rings[kFrameProfilePhaseCount][kFrameProfileRingSize] = {};
  std::uint16_t filled[kFrameProfilePhaseCount] = {};
  std::uint16_t next[kFrameProfilePhaseCount] = {};
  std::uint8_t enabled = 0;  // bit 0 while profiling is on
};

static_assert(std::is_trivially_copyable_v<FrameProfile>);

inline constexpr std::string_view kFrameProfilePhaseNames[kFrameProfilePhaseCount] = {
    "rebuild", "layout",  "reconcile", "emit",        "a11y",      "plan",
    "patch",   "encode",  "present",   "host_decode", "host_draw", "interval",
};

// Figures of one phase in microseconds: nearest-rank median and 90th
// percentile and the largest of the samples in the ring, their number, and
// every sample recorded since profiling was switched on.
struct FrameProfileStats {
  std::uint64_t p50 = 0;
  std::uint64_t p90 = 0;
  std::uint64_t max = 0;
  std::uint64_t n = 0;
  std::uint64_t total = 0;

  bool operator==(const FrameProfileStats&) const = default;
};

FrameProfileStats frameProfileStats(const FrameProfile& profile, FrameProfilePhase phase);

// Switching on while off clears every phase's counters; switching on while on
// changes nothing; switching off keeps the samples.
inline void setFrameProfiling(FrameProfile& profile, bool on) {
  if (!on) {
    profile.enabled &= static_cast<std::uint8_t>(~1u);
    return;
  }
  if (profile.enabled & 1u) return;
  std::fill(std::begin(profile.totals), std::end(profile.totals), 0);
  std::fill(std::begin(profile.filled), std::end(profile.filled), 0);
  std::fill(std::begin(profile.next), std::end(profile.next), 0);
  profile.enabled |= 1u;
}

inline void recordFrameProfileNs(FrameProfile& profile, FrameProfilePhase phase, std::uint64_t ns) {
  if (!(profile.enabled & 1u)) return;
  const std::size_t p = static_cast<std::size_t>(phase) % kFrameProfilePhaseCount;
  profile.rings[p][profile.next[p]] = static_cast<std::uint32_t>(std::min<std::uint64_t>(ns / 1000, 0xFFFFFFFFu));
  profile.next[p] = static_cast<std::uint16_t>((profile.next[p] + 1) % kFrameProfileRingSize);
  if (profile.filled[p] < kFrameProfileRingSize) ++profile.filled[p];
  ++profile.totals[p];
}

}  // namespace teskar
