/*
 * Feeds chosen durations through recordFrameProfileNs and checks what frameProfileStats reports.
 * One test runs a table of cases for ranks, rounding, clamping and ring overflow; the other
 * follows a single profile through being switched on and off. Samples count only after
 * setFrameProfiling has switched the profile on, as a fresh one starts off.
 */
#include "teskar/canvas/model/frame_profile.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace teskar {
namespace {

FrameProfileStats statsOf(const std::vector<std::uint64_t>& samples_ns) {
  FrameProfile profile;
  setFrameProfiling(profile, true);
  for (std::uint64_t ns : samples_ns) recordFrameProfileNs(profile, FrameProfilePhase::emit, ns);
  return frameProfileStats(profile, FrameProfilePhase::emit);
}

TEST(FrameProfile, NearestRankStatistics) {
  std::vector<std::uint64_t> one_to_ten;
  for (std::uint64_t us = 10; us >= 1; --us) one_to_ten.push_back(us * 1000);  // order does not matter
  std::vector<std::uint64_t> two_hundred;
  for (std::uint64_t i = 1; i <= 200; ++i) two_hundred.push_back(i * 1000);
  struct Case {
    std::vector<std::uint64_t> samples_ns;
    FrameProfileStats expected;
  };
  // Expected values are p50, p90, max, n and total. 2500 ns truncates to 2 µs; with 128 samples
  // the ranks are indexes 63 and 115; 2^53 ns is more microseconds than 32 bits hold, so it is
  // clamped.
  const Case cases[] = {
      {{}, {0, 0, 0, 0, 0}},
      {{2500}, {2, 2, 2, 1, 1}},
      {one_to_ten, {5, 9, 10, 10, 10}},
      // Only the last 128 (73 to 200 µs) stay in the ring.
      {two_hundred, {73 + 63, 73 + 115, 200, 128, 200}},
      {{1ull << 53}, {4294967295u, 4294967295u, 4294967295u, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(statsOf(c.samples_ns), c.expected) << c.samples_ns.size();
}

TEST(FrameProfile, SwitchingClearsOnlyFromOff) {
  FrameProfile profile;
  // A new profile is off, so this sample must leave no trace.
  recordFrameProfileNs(profile, FrameProfilePhase::interval, 5000);
  EXPECT_EQ(frameProfileStats(profile, FrameProfilePhase::interval), FrameProfileStats{});

  setFrameProfiling(profile, true);
  recordFrameProfileNs(profile, FrameProfilePhase::interval, 5000);
  recordFrameProfileNs(profile, FrameProfilePhase::a11y, 7000);
  setFrameProfiling(profile, true);  // on while on: nothing
  EXPECT_EQ(frameProfileStats(profile, FrameProfilePhase::interval).total, 1u);

  setFrameProfiling(profile, false);  // off keeps the samples and ignores new ones
  FrameProfile before;
  // A byte copy takes the padding along, which memcmp also compares; a memberwise copy might not.
  std::memcpy(&before, &profile, sizeof profile);
  recordFrameProfileNs(profile, FrameProfilePhase::interval, 9000);
  EXPECT_EQ(std::memcmp(&before, &profile, sizeof profile), 0);
  EXPECT_EQ(frameProfileStats(profile, FrameProfilePhase::a11y), (FrameProfileStats{7, 7, 7, 1, 1}));

  setFrameProfiling(profile, true);  // on from off clears every phase
  EXPECT_EQ(frameProfileStats(profile, FrameProfilePhase::a11y), FrameProfileStats{});
  EXPECT_EQ(frameProfileStats(profile, FrameProfilePhase::interval), FrameProfileStats{});
}

}  // namespace
}  // namespace teskar
