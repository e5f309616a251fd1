#pragma once

// The layout transition of a canvas view (the vertical position and height
// of up to 256 laid-out nodes moving from one layout to another) and the
// progress of a timed motion, shared with layout tweens.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "teskar/canvas/model/motion_easing.hpp"

namespace teskar {

inline constexpr std::size_t kLayoutTransitionNodeCapacity = 256;

struct LayoutTransitionNode {
  std::uint64_t node_index = 0;  // position in the view's layout node list
  float from_y = 0;
  float from_height = 0;
  float to_y = 0;
  float to_height = 0;
};

// Its default value is the reset value a new view holds and a finished
// transition returns to.
struct CanvasWidgetLayoutTransition {
  std::uint64_t start_ns = 0;  // the view's motion clock; 0 = not started yet
  LayoutTransitionNode nodes[kLayoutTransitionNodeCapacity] = {};
  std::uint64_t node_count = 0;  // at most 256
  std::uint32_t duration_ms = 0;
  float spring_mass = 1.0f;
  float spring_stiffness = 220.0f;
  float spring_damping = 28.0f;
  float eased_progress = 0;  // written by each step
  std::uint8_t active = 0;   // 1 while running
  MotionEasing easing = MotionEasing::smoothstep;
};

static_assert(std::is_trivially_copyable_v<LayoutTransitionNode>);
static_assert(sizeof(LayoutTransitionNode) == 24);
static_assert(std::is_trivially_copyable_v<CanvasWidgetLayoutTransition>);

// Progress 0..1 of a motion of `duration_ms` that started at `start_ns`, at
// `now_ns`. A start of 0 or one later than now becomes now (written back):
// the motion starts with this frame.
float layoutMotionProgress(std::uint64_t& start_ns, std::uint32_t duration_ms, std::uint64_t now_ns);

}  // namespace teskar
