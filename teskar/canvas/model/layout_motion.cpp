/*
 * Measures how far a timed motion has run as a plain linear fraction of its duration.
 */
#include "teskar/canvas/model/layout_motion.hpp"

#include <algorithm>

namespace teskar {

float layoutMotionProgress(std::uint64_t& start_ns, std::uint32_t duration_ms, std::uint64_t now_ns) {
  if (start_ns == 0 || start_ns > now_ns) start_ns = now_ns;
  // Tested before the equal-times case, so a motion without duration is finished on its first
  // frame instead of reporting 0.
  if (duration_ms == 0) return 1.0f;
  if (now_ns == start_ns) return 0.0f;
  const std::uint64_t elapsed_ns = now_ns - start_ns;
  const std::uint64_t duration_ns = static_cast<std::uint64_t>(duration_ms) * 1'000'000u;
  if (elapsed_ns >= duration_ns) return 1.0f;
  const float t = static_cast<float>(elapsed_ns) / static_cast<float>(duration_ns);
  return std::clamp(t, 0.0f, 1.0f);
}

}  // namespace teskar
