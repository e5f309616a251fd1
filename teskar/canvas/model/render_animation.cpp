#include "teskar/canvas/model/render_animation.hpp"

#include <algorithm>

namespace teskar {

namespace {

// Keeps, compacted and in order, the first `count` records whose key differs.
template <class T>
std::uint64_t removeKey(T* items, std::uint64_t count, std::uint64_t key) {
  T* end = std::remove_if(items, items + count, [key](const T& item) { return item.key == key; });
  return static_cast<std::uint64_t>(end - items);
}

}  // namespace

void removeCanvasRenderAnimation(CanvasRenderAnimations& animations, std::uint64_t key) {
  animations.count = removeKey(animations.items, std::min<std::uint64_t>(animations.count, kRenderAnimationCapacity), key);
  animations.dirty_count =
      removeKey(animations.dirty, std::min<std::uint64_t>(animations.dirty_count, kAnimationDirtyBoundsCapacity), key);
}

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
