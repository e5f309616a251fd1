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

TEST(MotionClock, FollowsTheStampsUntilTheyStepThenGoesOnByAtMostAnInterval) {
  const std::uint64_t interval = 16 * kMs;
  const std::uint64_t day = 24 * kHourNs;  // stamps well past the hour they step back
  MotionClock clock;
  EXPECT_EQ(motionClockAt(clock, day + 5'000 * kMs, interval), day + 5'000 * kMs) << "before any frame, the stamp itself";
  EXPECT_EQ(advanceMotionClock(clock, day + 5'000 * kMs, interval), day + 5'000 * kMs);
  EXPECT_EQ(advanceMotionClock(clock, day + 5'016 * kMs, interval), day + 5'016 * kMs);
  EXPECT_EQ(clock.offset_ns, 0) << "no step, no offset";

  // Back an hour: no time passed; then on from there.
  EXPECT_EQ(advanceMotionClock(clock, day + 5'032 * kMs - kHourNs, interval), day + 5'016 * kMs);
  EXPECT_EQ(advanceMotionClock(clock, day + 5'048 * kMs - kHourNs, interval), day + 5'032 * kMs);
  // Forward an hour and 3 s: one interval each.
  EXPECT_EQ(advanceMotionClock(clock, day + 5'064 * kMs, interval), day + 5'048 * kMs);
  EXPECT_EQ(advanceMotionClock(clock, day + 8'080 * kMs, interval), day + 5'064 * kMs);
  EXPECT_EQ(motionClockNow(clock), day + 5'064 * kMs);
  // A stamp between frames reads on the same clock, bounded the same way.
  EXPECT_EQ(motionClockAt(clock, day + 8'085 * kMs, interval), day + 5'069 * kMs);
  EXPECT_EQ(motionClockAt(clock, day + 8'000 * kMs, interval), day + 5'064 * kMs);
  EXPECT_EQ(motionClockAt(clock, day + 9'000 * kMs, interval), day + 5'080 * kMs);

  // A frame the host could not stamp (0) adds nothing, and the next goes on.
  EXPECT_EQ(advanceMotionClock(clock, 0, interval), day + 5'064 * kMs);
  EXPECT_EQ(advanceMotionClock(clock, day + 8'096 * kMs, interval), day + 5'080 * kMs);
}

}  // namespace
}  // namespace teskar
