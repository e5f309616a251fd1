#pragma once

// Copying a laid-out widget tree into a GPU-surface view: the one writer of
// the view's widget-display flag.
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct Runtime;

// Copies `nodes` (pre-order, laid out) into the view at `view_index`, packing
// every text slice into the view's text store and the menu items, rich-text
// spans, chart series, chart values and category labels into its arenas
// (packCanvasWidgetNode), restoring the text state the view kept of its text
// widgets,
// clamping text-input scroll offsets, collecting semantics, raising the
// widget revision, setting the widget-display flag and invalidating the whole
// view. A refused tree leaves the view unchanged.
// Errors: ViewNotFound; InvalidViewOptions (not a GPU surface; a parent link
// not pointing backwards to a node one level up; a kind past the last; a
// frame that is not finite or has a negative size); WidgetNodeLimitReached
// (more than 1024 nodes, 512 menu items, 1024 spans, 64 chart series, 16,384
// chart values counting lower band edges, 512 category labels, or 16
// anchored surfaces); WidgetDepthExceeded (depth 32 or
// more); WidgetTextTooLarge (texts over 65,536 bytes);
// WidgetChangeInProgress (called from inside a platform call of another
// install or edit on this thread: WidgetChangeGuard); and the errors of the
// invalidation.
Status installCanvasWidgetTree(Runtime& runtime, std::uint32_t view_index, std::span<const WidgetLayoutNode> nodes);

}  // namespace teskar
