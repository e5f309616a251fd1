#pragma once

// Layout motion of GPU-surface views, advanced once per frame at the
// frame's host time: layout tweens (split fractions moving toward a target)
// and the layout transition (nodes moving from one layout to another).
#include <cstdint>

#include "teskar/base/result.hpp"

namespace teskar {

struct Runtime;

// Steps every tween of the view in slot `view_index`: a tween whose split
// view is gone is dropped, a finished one is removed after its last move.
// Errors of the split move and of the invalidation end the step; what was
// already written stays.
Status advanceCanvasWidgetLayoutTweens(Runtime& runtime, std::uint32_t view_index, std::uint64_t now_ns);

// Steps the view's layout transition; a finished transition returns to its
// reset value.
Status advanceCanvasWidgetLayoutTransition(Runtime& runtime, std::uint32_t view_index, std::uint64_t now_ns);

}  // namespace teskar
