/*
 * Maps linear progress to eased progress by one of four curves, the spring being a damped cosine
 * clamped to 0..1.
 */
#include "teskar/canvas/model/motion_easing.hpp"

#include <algorithm>
#include <cmath>

namespace teskar {

namespace {

float springCurve(float t, const SpringParameters& s) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // These floors keep the divisions and the square root defined when a parameter is zero or
  // negative.
  const float m = std::max(s.mass, 0.001f);
  const float k = std::max(s.stiffness, 1.0f);
  const float c = std::max(s.damping, 0.001f);
  const float e = 1.0f - std::cos(std::sqrt(k / m) * t) * std::exp(t * c / (m * -24.0f));
  return std::clamp(e, 0.0f, 1.0f);
}

}  // namespace

float easeMotion(MotionEasing easing, float t, const SpringParameters& spring) {
  // Higher bits are ignored, so a byte of 5 selects smoothstep.
  switch (static_cast<MotionEasing>(static_cast<std::uint8_t>(easing) & 3u)) {
    case MotionEasing::linear:
      return t;
    case MotionEasing::smoothstep:
      return t * t * (3.0f - 2.0f * t);
    case MotionEasing::ease_out_cubic: {
      const float u = 1.0f - t;
      return 1.0f - u * u * u;
    }
    case MotionEasing::spring:
      return springCurve(t, spring);
  }
  return t;
}

}  // namespace teskar
