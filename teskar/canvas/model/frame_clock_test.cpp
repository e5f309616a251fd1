#include "teskar/canvas/model/frame_clock.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace teskar {
namespace {

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kHourNs = 3'600'000 * kMs;

TEST(StampSpan, BackwardsIsNoTimeAndPastTheLimitIsTheLimitNeitherTrusted) {
  struct Case {
    const char* what;
    std::uint64_t earlier, later, limit;
    StampSpan want;
  };
  const Case cases[] = {
      {"on", 10 * kMs, 15 * kMs, 20 * kMs, {5 * kMs, true}},
      {"equal", 10 * kMs, 10 * kMs, 20 * kMs, {0, true}},
      {"at the limit", 10 * kMs, 30 * kMs, 20 * kMs, {20 * kMs, true}},
      {"one past the limit", 10 * kMs, 30 * kMs + 1, 20 * kMs, {20 * kMs, false}},
      {"stepped forward an hour", 10 * kMs, kHourNs + 10 * kMs, 20 * kMs, {20 * kMs, false}},
      {"stepped back", kHourNs, 5 * kMs, 20 * kMs, {0, false}},
      {"widest", 0, UINT64_MAX, UINT64_MAX, {UINT64_MAX, true}},
  };
  for (const Case& c : cases) {
    const StampSpan got = stampSpan(c.earlier, c.later, c.limit);
    EXPECT_EQ(got.ns, c.want.ns) << c.what;
    EXPECT_EQ(got.trusted, c.want.trusted) << c.what;
  }
}

TEST(MotionClock, FollowsTheStampsUntilTheyStepThenGoesOnByAtMostTheLongestFrameWait) {
  const std::uint64_t day = 24 * kHourNs;  // stamps well past the hour they step back
  const std::uint64_t wait = kLongestFrameWaitNs;
  MotionClock clock;
  EXPECT_EQ(motionClockAt(clock, day + 5'000 * kMs), day + 5'000 * kMs) << "before any frame, the stamp itself";
  EXPECT_EQ(advanceMotionClock(clock, day + 5'000 * kMs), day + 5'000 * kMs);
  EXPECT_EQ(advanceMotionClock(clock, day + 5'016 * kMs), day + 5'016 * kMs);
  // Frames that come late (dropped, or paced slowly) take the time they took.
  EXPECT_EQ(advanceMotionClock(clock, day + 5'216 * kMs), day + 5'216 * kMs);
  EXPECT_EQ(advanceMotionClock(clock, day + 6'216 * kMs), day + 6'216 * kMs);
  EXPECT_EQ(clock.offset_ns, 0) << "no step, no offset";

  // Back an hour: no time passed; then on from there.
  EXPECT_EQ(advanceMotionClock(clock, day + 6'232 * kMs - kHourNs), day + 6'216 * kMs);
  EXPECT_EQ(advanceMotionClock(clock, day + 6'248 * kMs - kHourNs), day + 6'232 * kMs);
  // Forward an hour, then 3 s: the longest frame wait each.
  EXPECT_EQ(advanceMotionClock(clock, day + 6'264 * kMs), day + 6'232 * kMs + wait);
  EXPECT_EQ(advanceMotionClock(clock, day + 9'280 * kMs), day + 6'232 * kMs + 2 * wait);
  const std::uint64_t now = day + 8'232 * kMs;
  EXPECT_EQ(motionClockNow(clock), now);
  // A stamp between frames reads on the same clock, bounded the same way.
  EXPECT_EQ(motionClockAt(clock, day + 9'285 * kMs), now + 5 * kMs);
  EXPECT_EQ(motionClockAt(clock, day + 9'000 * kMs), now);
  EXPECT_EQ(motionClockAt(clock, day + 11'000 * kMs), now + wait);

  // A frame the host could not stamp (0) adds nothing, and the next goes on
  // by the longest wait at most.
  EXPECT_EQ(advanceMotionClock(clock, 0), now);
  EXPECT_EQ(advanceMotionClock(clock, day + 9'296 * kMs), now + wait);
}

}  // namespace
}  // namespace teskar
