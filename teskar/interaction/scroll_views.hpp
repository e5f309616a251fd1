#pragma once

// What native scroll drivers, their host events and scroll settling share
// about canvas scroll views.
#include <cstdint>

#include "teskar/base/result.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct Runtime;

// A scroll view that scrolls at all: not a virtual list without items.
bool canvasScrollViewScrolls(const WidgetNode& node);

// Whether the node overscrolls: its elastic mode 2, or 0 with the theme's
// elastic token set. Mode 1 never does; the invalid mode 3 reads as 0.
bool canvasScrollViewElastic(const WidgetNode& node, bool theme_elastic);

// After content scrolled under the pointer: re-resolves hover, press and
// focus, pushes a changed cursor to the platform (its error is returned) and
// invalidates the view-local rectangle `dirty` (the whole view when it lies
// outside the view).
Status repaintAfterCanvasScroll(Runtime& runtime, std::uint32_t view_index, Rect dirty);

}  // namespace teskar
