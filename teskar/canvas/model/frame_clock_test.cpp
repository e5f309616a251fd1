#include "teskar/canvas/model/frame_clock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace teskar {
namespace {

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kHourNs = 3'600'000 * kMs;
constexpr std::uint64_t kDateNs = 1'700'000'000'000'000'000;  // a wall-clock stamp of these years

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

// A first frame stamped 0 starts the clock as any other first frame does:
// the next frames move it on by their spans only (a second at most), never
// by their whole stamps.
TEST(MotionClock, AFirstFrameStampedZeroStartsTheClock) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> stamps;
    std::vector<std::uint64_t> want;
  };
  const std::uint64_t wait = kLongestFrameWaitNs;
  const Case cases[] = {
      {"0, then frames 16 ms apart", {0, 16 * kMs, 32 * kMs}, {0, 16 * kMs, 32 * kMs}},
      {"0, then 5 s on", {0, 5'000 * kMs, 5'016 * kMs}, {0, wait, wait + 16 * kMs}},
      {"0, then the wall clock's date", {0, kDateNs}, {0, wait}},
      {"0 twice, then 400 ms", {0, 0, 400 * kMs}, {0, 0, 400 * kMs}},
      {"a date, then 0", {24 * kHourNs, 0, 16 * kMs}, {24 * kHourNs, 24 * kHourNs, 24 * kHourNs + 16 * kMs}},
  };
  for (const Case& c : cases) {
    MotionClock clock;
    for (std::size_t i = 0; i < c.stamps.size(); ++i) {
      EXPECT_EQ(advanceMotionClock(clock, c.stamps[i]), c.want[i]) << c.what << ", frame " << i + 1;
      EXPECT_EQ(motionClockNow(clock), c.want[i]) << c.what << ", frame " << i + 1;
    }
  }
}

// Seeded runs of frame stamps as hosts give them: from 0, from small
// numbers or from a date, frames 1 to 50 ms apart, now and then stamped 0
// (unreadable), stepped back or forward by up to two hours. The rule: the
// first frame reads its stamp, every later one moves the clock on by the
// span from the frame before (no time when earlier, a second at most), and
// a stamp read between frames is bounded the same way.
TEST(MotionClock, SeededStampsMoveTheClockByTheirSpansFromTheFirstFrameOn) {
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    const std::uint64_t starts[] = {0, random() % kMs, kDateNs + random() % kHourNs};
    std::uint64_t stamp = starts[random() % 3];
    MotionClock clock;
    std::uint64_t want = 0;
    std::uint64_t last = 0;
    for (int frame = 0; frame < 60; ++frame) {
      if (frame > 0) {
        const std::uint64_t roll = random() % 10;
        if (roll == 0) {
          stamp = 0;
        } else if (roll == 1) {
          const std::uint64_t step = random() % (2 * kHourNs);
          stamp = random() % 2 == 0 ? stamp + step : stamp - std::min(stamp, step);
        } else {
          stamp += kMs + random() % (50 * kMs);
        }
        const std::uint64_t between = stamp - std::min(stamp, random() % (20 * kMs));
        ASSERT_EQ(motionClockAt(clock, between), want + stampSpan(last, between, kLongestFrameWaitNs).ns)
            << "frame " << frame;
        want += stampSpan(last, stamp, kLongestFrameWaitNs).ns;
      } else {
        ASSERT_EQ(motionClockAt(clock, stamp), stamp);
        want = stamp;
      }
      ASSERT_EQ(advanceMotionClock(clock, stamp), want) << "frame " << frame;
      ASSERT_TRUE(clock.started);
      last = stamp;
    }
  }
}

}  // namespace
}  // namespace teskar
