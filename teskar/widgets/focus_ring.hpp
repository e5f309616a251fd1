#pragma once

// The keyboard-focus ring of a control: one rounded stroke around the
// control's focus part, pushed out by the theme's focus-ring offset.
#include <cstdint>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/builder.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// `rect` and `radii` are the shape the ring follows (frame, box, track or
// knob); the ring's diff id is the node's widget id × 16 + `part`.
Status emitWidgetFocusRingForRect(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                                  std::uint64_t part, Rect rect, CornerRadii radii);

}  // namespace teskar
