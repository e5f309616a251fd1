#pragma once

// A layout tween: the split fraction of one split view moving toward a target
// over a duration, advanced once per frame. A view keeps at most
// `kLayoutTweenCapacity` of them, packed at the front of its list.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "teskar/canvas/model/motion_easing.hpp"

namespace teskar {

inline constexpr std::size_t kLayoutTweenCapacity = 8;

struct CanvasWidgetLayoutTween {
  std::uint64_t widget_id = 0;  // the split_view driven; 0 marks an entry to drop
  float target = 0;             // split fraction at the end
  std::uint32_t duration_ms = 0;
  float spring_mass = 1.0f;
  float spring_stiffness = 220.0f;
  float spring_damping = 28.0f;
  MotionEasing easing = MotionEasing::smoothstep;
  std::uint64_t start_ns = 0;  // the view's motion clock; 0 = not started yet
  float start_value = 0;       // split fraction at the start
};

static_assert(std::is_trivially_copyable_v<CanvasWidgetLayoutTween>);
static_assert(sizeof(CanvasWidgetLayoutTween) == 48);

}  // namespace teskar
