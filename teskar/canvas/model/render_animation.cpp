/*
 * Maintains the keyed animation and dirty-bounds tables and turns animations into render overrides
 * for a given time. An evaluation goes from elapsed time to progress, through the easing curve,
 * and then to a blended opacity and transform. The evaluating functions change nothing in an
 * animation, so the same time gives the same result. Table counts are limited to the capacity
 * before use, which keeps every access inside the arrays.
 */
#include "teskar/canvas/model/render_animation.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/canvas/model/render_bounds.hpp"

namespace teskar {

namespace {

// Keeps, compacted and in order, the first `count` records whose key differs.
template <class T>
std::uint64_t removeKey(T* items, std::uint64_t count, std::uint64_t key) {
  // Keys 4, 7, 4, 9 with 4 removed become 7, 9 and a count of 2. The slots behind the new end keep
  // leftover values, so callers must store the returned count.
  T* end = std::remove_if(items, items + count, [key](const T& item) { return item.key == key; });
  return static_cast<std::uint64_t>(end - items);
}

}  // namespace

void removeCanvasRenderAnimation(CanvasRenderAnimations& animations, std::uint64_t key) {
  animations.count = removeKey(animations.items, std::min<std::uint64_t>(animations.count, kRenderAnimationCapacity), key);
  animations.dirty_count =
      removeKey(animations.dirty, std::min<std::uint64_t>(animations.dirty_count, kAnimationDirtyBoundsCapacity), key);
}

// Absent bounds delete the key's entry, present ones overwrite it in place or append a new one.
// Key 0 is ignored, and a new key is dropped silently when the table is full.
void replaceCanvasRenderAnimationDirtyBounds(CanvasRenderAnimations& animations, std::uint64_t key,
                                             std::optional<Rect> bounds) {
  if (key == 0) return;
  const std::uint64_t count = std::min<std::uint64_t>(animations.dirty_count, kAnimationDirtyBoundsCapacity);
  if (!bounds) {
    animations.dirty_count = removeKey(animations.dirty, count, key);
    return;
  }
  AnimationDirtyBounds* end = animations.dirty + count;
  AnimationDirtyBounds* entry =
      std::find_if(animations.dirty, end, [key](const AnimationDirtyBounds& e) { return e.key == key; });
  if (entry != end) {
    entry->bounds = *bounds;
    entry->bounds_present = 1;
    return;
  }
  if (count == kAnimationDirtyBoundsCapacity) return;
  *end = {key, *bounds, 1};
  animations.dirty_count = count + 1;
}

}  // namespace teskar

namespace teskar {

namespace {

constexpr float kRadiansPerDegree = 0.0174533f;

float lerp(float from, float to, float e) { return from + (to - from) * e; }

Affine rotationAbout(float degrees, Point pivot) {
  const float radians = degrees * kRadiansPerDegree;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  // The translation is chosen so that the pivot maps to itself. For 90 degrees about (10, 0) it is
  // about (10, -10): the turn takes the pivot to (0, 10) and the translation brings it back.
  return Affine{{c, s, -s, c, pivot.x - c * pivot.x + s * pivot.y, pivot.y - s * pivot.x - c * pivot.y}};
}

std::optional<Affine> animatedTransform(const CanvasRenderAnimation& a, float e) {
  std::optional<Affine> moved;
  if (a.transform_from.present && a.transform_to.present) {
    Affine t;
    // Blends entry by entry, so halfway from the identity to a half turn the linear part is 0. The
    // rotation pair blends the angle instead and keeps the size.
    for (int i = 0; i < 6; ++i) t.m[i] = lerp(a.transform_from.values[i], a.transform_to.values[i], e);
    moved = t;
  }
  std::optional<Affine> rotated;
  if (a.rotation_from_degrees.present && a.rotation_to_degrees.present) {
    rotated = rotationAbout(lerp(a.rotation_from_degrees.value, a.rotation_to_degrees.value, e), a.pivot);
  }
  if (moved && rotated) return composeAffine(*moved, *rotated);
  return moved ? moved : rotated;
}

}  // namespace

std::optional<float> renderAnimationProgress(const CanvasRenderAnimation& a, std::uint64_t now_ns) {
  if (static_cast<std::uint8_t>(a.repeat) > 2) return std::nullopt;
  if (a.duration_ms == 0) return 1.0f;
  // Also keeps the unsigned subtraction below from wrapping.
  if (now_ns <= a.start_ns) return 0.0f;
  // Widened before multiplying, because in nanoseconds anything beyond about 4.29 seconds exceeds
  // 32 bits.
  const std::uint64_t d = static_cast<std::uint64_t>(a.duration_ms) * 1'000'000u;
  const std::uint64_t elapsed = now_ns - a.start_ns;
  float t = 1.0f;
  switch (a.repeat) {
    case RenderAnimationRepeat::once:
      t = elapsed < d ? static_cast<float>(elapsed) / static_cast<float>(d) : 1.0f;
      break;
    case RenderAnimationRepeat::loop:
      // At an exact multiple of the duration the remainder is 0, so a loop starts over instead of
      // resting at its end.
      t = static_cast<float>(elapsed % d) / static_cast<float>(d);
      break;
    case RenderAnimationRepeat::ping_pong: {
      // One period is there and back. With a duration of 100 ms, 150 ms gives 1 - 50/100 = 0.5 on
      // the way back and 250 ms gives 0.5 on the way out again.
      const std::uint64_t r = elapsed % (2 * d);
      t = r < d ? static_cast<float>(r) / static_cast<float>(d)
                : 1.0f - static_cast<float>(r - d) / static_cast<float>(d);
      break;
    }
  }
  return std::clamp(t, 0.0f, 1.0f);
}

bool renderAnimationRunning(const CanvasRenderAnimation& a, std::uint64_t now_ns) {
  if (a.key == 0 || a.duration_ms == 0 || static_cast<std::uint8_t>(a.repeat) > 2) return false;
  if (a.repeat != RenderAnimationRepeat::once) return true;
  const std::uint64_t d = static_cast<std::uint64_t>(a.duration_ms) * 1'000'000u;
  // An animation that has not started counts as running. Testing that first also protects the
  // subtraction from wrapping.
  return now_ns < a.start_ns || now_ns - a.start_ns < d;
}

bool anyRenderAnimationRunning(std::span<const CanvasRenderAnimation> animations, std::uint64_t now_ns) {
  return std::any_of(animations.begin(), animations.end(),
                     [now_ns](const CanvasRenderAnimation& a) { return renderAnimationRunning(a, now_ns); });
}

std::optional<RenderOverride> evaluateRenderAnimation(const CanvasRenderAnimation& a, std::uint64_t now_ns) {
  if (a.key == 0) return std::nullopt;
  const std::optional<float> t = renderAnimationProgress(a, now_ns);
  if (!t) return std::nullopt;
  const float e = easeMotion(a.easing, *t, {a.spring_mass, a.spring_stiffness, a.spring_damping});
  RenderOverride result;
  result.key = a.key;
  // A value is animated only when both its ends are present; with neither opacity nor transform
  // there is no override at all.
  if (a.opacity_from.present && a.opacity_to.present) {
    result.opacity = lerp(a.opacity_from.value, a.opacity_to.value, e);
    result.has_opacity = 1;
  }
  if (const std::optional<Affine> transform = animatedTransform(a, e)) {
    std::copy(transform->m, transform->m + 6, result.transform);
    result.has_transform = 1;
  }
  if (!result.has_opacity && !result.has_transform) return std::nullopt;
  return result;
}

Status appendRenderAnimationOverrides(std::span<const CanvasRenderAnimation> animations, std::uint64_t now_ns,
                                      RenderOverrideList& overrides) {
  // Does not ask whether an animation is running, so a finished one still contributes its end
  // values. Overrides pushed before a failure stay in the list.
  for (const CanvasRenderAnimation& animation : animations) {
    if (const auto override = evaluateRenderAnimation(animation, now_ns)) {
      TRY(overrides.push(*override, Error::RenderOverrideListFull));
    }
  }
  return {};
}

}  // namespace teskar
