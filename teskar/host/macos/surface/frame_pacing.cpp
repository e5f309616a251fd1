#include "teskar/host/macos/surface/frame_pacing.hpp"

#include <algorithm>

namespace teskar {

std::int64_t pacedFramesPerSecond(std::int64_t reported) {
  if (reported <= 0) return 60;
  return std::clamp<std::int64_t>(reported, 30, 120);
}

std::uint64_t frameIntervalNs(std::optional<std::int64_t> screen_frames_per_second) {
  if (!screen_frames_per_second) return kScreenlessFrameIntervalNs;
  return kNanosecondsPerSecond / static_cast<std::uint64_t>(pacedFramesPerSecond(*screen_frames_per_second));
}

std::uint64_t advancedPacingClockNs(std::uint64_t last_ns, std::uint64_t now_ns, std::uint64_t interval_ns) {
  if (interval_ns == 0 || now_ns < last_ns || now_ns - last_ns < interval_ns) return now_ns;
  return now_ns - (now_ns - last_ns) % interval_ns;
}

std::uint64_t emissionDelayNs(std::uint64_t last_ns, std::uint64_t now_ns, std::uint64_t interval_ns) {
  if (last_ns > UINT64_MAX - interval_ns) return 0;
  const std::uint64_t due = last_ns + interval_ns;
  if (due <= now_ns) return 0;
  return std::min(due - now_ns, interval_ns);
}

}  // namespace teskar
