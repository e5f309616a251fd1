/*
 * Works out where a toggle's track, a checkbox's box and a slider's knob sit. Each function scales
 * a nominal size by density and size class, fits it to the frame and centres it vertically;
 * snapping comes last, so it rounds the finished rectangle.
 */
#include "teskar/widgets/control_geometry.hpp"

#include <cmath>

#include "teskar/widgets/control_rules.hpp"

namespace teskar {

Rect toggleWidgetTrackRect(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const Rect f = node.frame;
  const float density = widgetDensityFactor(theme);
  const float size = widgetSizeFactor(node.size);
  // A tall frame widens the track: height 40 gives max(44, 70) = 70, which a frame 30 wide cuts to
  // 30.
  const float width = std::fmin(f.width, std::fmax(44 * density * size, f.height * 1.75f));
  const float height = std::fmin(f.height, 24 * density * size);
  return snapWidgetRect(theme, {f.x, f.y + (f.height - height) / 2, width, height});
}

Rect checkboxWidgetBoxRect(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const Rect f = node.frame;
  const float density = widgetDensityFactor(theme);
  const float size = widgetSizeFactor(node.size);
  // The frame height is no limit here: at height 10 the side is 16 and the box starts 3 above the
  // frame.
  const float side = std::fmin(std::fmax(16 * density * size, f.height * 0.55f), 20 * density * size);
  return snapWidgetRect(theme, {f.x, f.y + (f.height - side) / 2, side, side});
}

Rect sliderWidgetKnobRect(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const Rect f = node.frame;
  const float density = widgetDensityFactor(theme);
  const float size = widgetSizeFactor(node.size);
  const float w = std::fmin(f.width, theme.slider_knob_size[0] * density * size);
  const float h = std::fmin(f.height, theme.slider_knob_size[1] * density * size);
  const float v = clampUnit(std::isnan(node.value) ? 0.0f : node.value);  // a NaN value sits at the start
  const float x = std::fmax(f.x, std::fmin(f.x + v * f.width - w / 2, f.x + std::fmax(f.width - w, 0.0f)));
  return snapWidgetRect(theme, {x, f.y + (f.height - h) / 2, w, h});
}

}  // namespace teskar
