#pragma once

// Render animations of a view: each drives the opacity, transform or rotation
// of one keyed command over time without touching the display list. The list
// of a view and the bounds each key last painted are kept here; frame
// planning evaluates the records.
#include <cstdint>
#include <optional>
#include <type_traits>

#include "teskar/vector/geometry.hpp"

namespace teskar {

// Easing curves shared with layout tweens (low 2 bits).
enum class MotionEasing : std::uint8_t { linear = 0, smoothstep = 1, ease_out_cubic = 2, spring = 3 };

// 3 is invalid.
enum class RenderAnimationRepeat : std::uint8_t { once = 0, ping_pong = 1, loop = 2 };

struct OptionalF32 {
  float value = 0;
  std::uint8_t present = 0;
};

// Affine transform a, b, c, d, e, f: (a·x + c·y + e, b·x + d·y + f).
struct OptionalAffine {
  float values[6] = {};
  std::uint8_t present = 0;
};

struct CanvasRenderAnimation {
  std::uint64_t key = 0;  // diff id of the driven command; 0 = empty slot
  std::uint64_t start_ns = 0;
  std::uint32_t duration_ms = 0;
  float spring_mass = 0;
  float spring_stiffness = 0;
  float spring_damping = 0;
  OptionalF32 opacity_from;
  OptionalF32 opacity_to;
  OptionalAffine transform_from;
  OptionalAffine transform_to;
  OptionalF32 rotation_from_degrees;
  OptionalF32 rotation_to_degrees;
  Point pivot;
  MotionEasing easing = MotionEasing::linear;
  RenderAnimationRepeat repeat = RenderAnimationRepeat::once;
};

static_assert(std::is_trivially_copyable_v<CanvasRenderAnimation>);
static_assert(sizeof(CanvasRenderAnimation) == 136);

inline constexpr std::size_t kRenderAnimationCapacity = 2048;
inline constexpr std::size_t kAnimationDirtyBoundsCapacity = 72;

struct AnimationDirtyBounds {
  std::uint64_t key = 0;
  Rect bounds;
  std::uint8_t bounds_present = 0;
};

// A view's animations and, in insertion order with at most one entry per key,
// the bounds each animated key last painted.
struct CanvasRenderAnimations {
  std::uint64_t count = 0;
  CanvasRenderAnimation items[kRenderAnimationCapacity];
  std::uint64_t dirty_count = 0;
  AnimationDirtyBounds dirty[kAnimationDirtyBoundsCapacity];
};

static_assert(std::is_trivially_copyable_v<CanvasRenderAnimations>);

// Removes every animation and every dirty-bounds entry with this key, the
// others keeping their order.
void removeCanvasRenderAnimation(CanvasRenderAnimations& animations, std::uint64_t key);

// Records, replaces or (absent bounds) clears the last painted bounds of a
// key. Key 0 does nothing; a new key finding the table full is dropped.
void replaceCanvasRenderAnimationDirtyBounds(CanvasRenderAnimations& animations, std::uint64_t key,
                                             std::optional<Rect> bounds);

}  // namespace teskar
