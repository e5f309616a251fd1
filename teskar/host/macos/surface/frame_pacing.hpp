#pragma once

// The arithmetic of GPU-surface frame pacing: the display interval, the
// pacing grid and the wait before the next frame event. Times are readings
// of the monotonic clock, which is never set: a step of the wall clock
// moves no pace, wait or merge window.
#include <cstdint>
#include <optional>

namespace teskar {

inline constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
// Without any screen the interval of 60 frames per second.
inline constexpr std::uint64_t kScreenlessFrameIntervalNs = 16'666'666;
// The wait of an emission armed while the window is hidden.
inline constexpr std::uint64_t kParkedFrameIntervalNs = kNanosecondsPerSecond;
// The last emission's time before there was one (any reading of the clock,
// 0 too, is a time).
inline constexpr std::uint64_t kNoEmissionNs = UINT64_MAX;

// The rate a screen reports clamped to the pacing range: 0 or less gives
// 60, 1 to 30 give 30, 120 and above give 120.
std::int64_t pacedFramesPerSecond(std::int64_t reported);

// One frame interval: 10^9 / the paced rate, rounded down; the default
// interval when there is no screen.
std::uint64_t frameIntervalNs(std::optional<std::int64_t> screen_frames_per_second);

// The pacing clock after an emission at `now_ns`: `now_ns` when nothing was
// emitted before (`last_ns` kNoEmissionNs) or the emission came within one
// interval, else the latest point of the grid last + k × interval not after
// now.
std::uint64_t advancedPacingClockNs(std::uint64_t last_ns, std::uint64_t now_ns, std::uint64_t interval_ns);

// The wait before an armed emission fires: until last + interval, 0 when
// that has passed or nothing was emitted before, and never more than one
// interval.
std::uint64_t emissionDelayNs(std::uint64_t last_ns, std::uint64_t now_ns, std::uint64_t interval_ns);

}  // namespace teskar
