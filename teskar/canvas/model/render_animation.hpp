#pragma once

// Render animations of a view: each drives the opacity, transform or rotation
// of one keyed command over time without touching the display list. The list
// of a view and the bounds each key last painted are kept here; frame
// planning evaluates the records.
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/canvas/model/motion_easing.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {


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
  std::uint64_t start_ns = 0;  // on the clock frames are planned at: a view's motion clock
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

// Progress of a record at `now_ns`, 0..1, by its repeat mode, in single
// precision on the nanosecond counts. Absent for the invalid repeat value 3.
std::optional<float> renderAnimationProgress(const CanvasRenderAnimation& animation, std::uint64_t now_ns);

// Whether a record still changes what it drives at `now_ns` or later: a
// repeating one (loop, ping-pong) for as long as it is kept, a one-shot one
// until its end; an empty, invalid or zero-length record never.
bool renderAnimationRunning(const CanvasRenderAnimation& animation, std::uint64_t now_ns);
bool anyRenderAnimationRunning(std::span<const CanvasRenderAnimation> animations, std::uint64_t now_ns);

// The override a record gives at `now_ns`: opacity when both opacity ends
// are present, the interpolated transform × the rotation about the pivot
// when their ends are, absent when neither (or for an empty or invalid
// record).
std::optional<RenderOverride> evaluateRenderAnimation(const CanvasRenderAnimation& animation, std::uint64_t now_ns);

// Appends the override of every record, in list order; RenderOverrideListFull
// when one does not fit.
Status appendRenderAnimationOverrides(std::span<const CanvasRenderAnimation> animations, std::uint64_t now_ns,
                                      RenderOverrideList& overrides);

}  // namespace teskar
