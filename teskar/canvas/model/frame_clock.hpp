#pragma once

// Durations taken from the host's wall-clock stamps of frames and input.
// The stamps are kept as the host gives them; a step of the wall clock
// between two of them must not read as time gone by, backwards or forwards.
// Every difference of two such stamps is taken through `stampSpan`.
#include <cstdint>

namespace teskar {

// Every input asks for a frame and a host paces a view's frames at most one
// second apart (while parked): a span longer than this between an input and
// the frame that shows it is a step of the clock, not time the frame took.
inline constexpr std::uint64_t kLongestFrameWaitNs = 1'000'000'000;

// How far `later_ns` lies past `earlier_ns`. A later stamp that is earlier
// reads as no time passed (0) and one past `limit_ns` as `limit_ns`;
// `trusted` says the stamps gave the span as it is.
struct StampSpan {
  std::uint64_t ns = 0;
  bool trusted = false;
};

StampSpan stampSpan(std::uint64_t earlier_ns, std::uint64_t later_ns, std::uint64_t limit_ns);

// The clock of a view's motion (render animations, layout tweens and
// transitions), read from its frames' stamps: it goes on with them, but a
// stamp earlier than the last frame's adds nothing and one further on than
// kLongestFrameWaitNs adds that much, so motion neither runs back nor jumps
// with a step of the wall clock, while frames that come late (dropped under
// load, or paced slowly while parked) move it on by the time they took. It
// is kept as its offset from the last frame's stamp: 0 while the stamps have
// not stepped. Its first frame starts it, whatever its stamp (0 too).
struct MotionClock {
  std::uint64_t last_stamp_ns = 0;
  std::int64_t offset_ns = 0;  // motion clock − last stamp
  bool started = false;        // a frame was taken
};

// The motion clock's reading for a stamp at or after the last frame: the
// stamp itself before any frame.
std::uint64_t motionClockAt(MotionClock clock, std::uint64_t stamp_ns);

// The reading at the last frame.
std::uint64_t motionClockNow(MotionClock clock);

// Takes a new frame's stamp; answers the clock's reading for it.
std::uint64_t advanceMotionClock(MotionClock& clock, std::uint64_t stamp_ns);

}  // namespace teskar
