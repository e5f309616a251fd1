/*
 * Turns wall-clock stamps into a motion reading that grows by bounded spans: motionClockAt adds
 * stampSpan's result to the last reading, and advanceMotionClock stores the sum as an offset.
 */
#include "teskar/canvas/model/frame_clock.hpp"

namespace teskar {

StampSpan stampSpan(std::uint64_t earlier_ns, std::uint64_t later_ns, std::uint64_t limit_ns) {
  if (later_ns < earlier_ns) return {0, false};
  const std::uint64_t span = later_ns - earlier_ns;
  if (span > limit_ns) return {limit_ns, false};
  return {span, true};
}

std::uint64_t motionClockNow(MotionClock clock) {
  return clock.last_stamp_ns + static_cast<std::uint64_t>(clock.offset_ns);
}

std::uint64_t motionClockAt(MotionClock clock, std::uint64_t stamp_ns) {
  if (!clock.started) return stamp_ns;
  return motionClockNow(clock) + stampSpan(clock.last_stamp_ns, stamp_ns, kLongestFrameWaitNs).ns;
}

std::uint64_t advanceMotionClock(MotionClock& clock, std::uint64_t stamp_ns) {
  const std::uint64_t now = motionClockAt(clock, stamp_ns);
  clock.last_stamp_ns = stamp_ns;
  // Unsigned wraparound carries negative offsets: reading 5 at stamp 8 stores -3, which
  // motionClockNow adds back.
  clock.offset_ns = static_cast<std::int64_t>(now - stamp_ns);
  clock.started = true;
  return now;
}

}  // namespace teskar
