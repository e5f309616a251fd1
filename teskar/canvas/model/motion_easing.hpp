#pragma once

// The easing curves of render animations and layout tweens.
#include <cstdint>

namespace teskar {

// Easing curves shared with layout tweens (low 2 bits).
enum class MotionEasing : std::uint8_t { linear = 0, smoothstep = 1, ease_out_cubic = 2, spring = 3 };

struct SpringParameters {
  float mass = 1;
  float stiffness = 1;
  float damping = 1;
};

// The eased value of progress t (0..1) in single precision. The spring is
// exactly 0 at t <= 0 and 1 at t >= 1.
float easeMotion(MotionEasing easing, float t, const SpringParameters& spring);

}  // namespace teskar
