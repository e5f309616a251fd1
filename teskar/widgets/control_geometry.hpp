#pragma once

// Where the moving parts of toggles, checkboxes, radios and sliders sit in
// their frame. Drawing, repaint bounds, hit areas and the controls' pointer
// handling all read these, so what is drawn is what is hit.
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// The on-off track of a toggle, at the frame's left edge, centred vertically.
Rect toggleWidgetTrackRect(const WidgetNode& node, const WidgetRenderTheme& theme);

// The square box of a checkbox or radio, at the frame's left edge.
Rect checkboxWidgetBoxRect(const WidgetNode& node, const WidgetRenderTheme& theme);

// A slider's knob at the node's value (clamped to 0 ... 1), kept inside the
// frame.
Rect sliderWidgetKnobRect(const WidgetNode& node, const WidgetRenderTheme& theme);

}  // namespace teskar
