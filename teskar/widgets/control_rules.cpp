/*
 * Holds the arithmetic for control sizes, text baselines, fonts, alpha and pixel snapping as
 * functions of the theme and a size class, with no state kept between calls. The two snapping
 * functions for points and rectangles check their theme flag and the scale before they round, and
 * iconButtonGlyphSize builds on the size and density factors.
 */
#include "teskar/widgets/control_rules.hpp"

#include <cmath>

namespace teskar {

float widgetSizeFactor(WidgetSize size) {
  switch (size) {
    case WidgetSize::small: return 0.875f;
    case WidgetSize::large: return 1.125f;
    default: return 1.0f;
  }
}

float controlTextSize(const WidgetRenderTheme& theme, WidgetSize size) {
  const float s = theme.control_text_size;
  switch (size) {
    case WidgetSize::small: return std::fmax(s - theme.small_text_decrease, 8.0f);
    // The floor of 8 holds for large too, unlike in sizedTextSize, where a large size is returned
    // without one.
    case WidgetSize::large: return std::fmax(s + theme.large_text_increase, 8.0f);
    default: return s;
  }
}

float labelTextSize(const WidgetRenderTheme& theme, WidgetSize size) {
  return sizedTextSize(theme.label_text_size, size);
}

float textBaselineInBox(float size, float box_top, float box_height) {
  // Size 14 in a box 32 high puts the baseline 14 + (32 − 17.5) / 2 = 21.25 below the top. Once
  // the box is lower than 1.25 × size the second term turns negative, and the maximum holds the
  // baseline at top + size.
  return box_top + std::fmax(size, size + (box_height - 1.25f * size) / 2);
}

// snapToPixel divides by the scale without a check, so zero, negative, infinite and NaN scales
// have to be turned away here first.
bool snapScaleUsable(float scale) { return std::isfinite(scale) && scale > 0; }

float snapToPixel(float value, float scale) { return std::round(value * scale) / scale; }

Point snapTextOrigin(const WidgetRenderTheme& theme, Point origin) {
  if (theme.snap_text == 0 || !snapScaleUsable(theme.snap_scale)) return origin;
  return {snapToPixel(origin.x, theme.snap_scale), snapToPixel(origin.y, theme.snap_scale)};
}

Rect snapWidgetRect(const WidgetRenderTheme& theme, Rect rect) {
  const float s = theme.snap_scale;
  if (theme.snap_frames == 0 || !snapScaleUsable(s)) return rect;
  const float x = snapToPixel(rect.x, s);
  const float y = snapToPixel(rect.y, s);
  // The far edge is rounded and the snapped origin subtracted, rather than the width rounded, so
  // two rectangles sharing an edge still meet after snapping.
  const float width = std::fmax(snapToPixel(rect.x + rect.width, s) - x, 0.0f);
  const float height = std::fmax(snapToPixel(rect.y + rect.height, s) - y, 0.0f);
  return {x, y, width, height};
}

std::uint64_t controlFontId(const WidgetRenderTheme& theme) {
  // A set control font is taken as it is, even 1; the swap to 3 applies to the base font alone.
  if (theme.control_font_id.set) return theme.control_font_id.value;
  return theme.base_font_id == 1 ? 3 : theme.base_font_id;
}

float sizedTextSize(float size, WidgetSize size_class) {
  if (size_class == WidgetSize::small) return std::fmax(size - 1, 8.0f);
  if (size_class == WidgetSize::large) return size + 1;
  return size;
}

float sizedCornerRadius(float radius, WidgetSize size_class) {
  if (size_class == WidgetSize::small) return std::fmax(radius - 2, 0.0f);
  if (size_class == WidgetSize::large) return radius + 2;
  return radius;
}

float applySizeStep(const WidgetRenderTheme& theme, WidgetSize size, float value) {
  switch (size) {
    case WidgetSize::small: return std::fmax(value - theme.size_step, 0.0f);
    case WidgetSize::large: return value + theme.size_step;
    default: return value;
  }
}

Color colorWithAlphaScaled(Color color, float factor) {
  // fmax returns its other argument when one is NaN, so a NaN product ends as alpha 0.
  color.a = std::fmin(std::fmax(factor * color.a, 0.0f), 1.0f);
  return color;
}

Color disabledAlpha(const WidgetRenderTheme& theme, bool disabled, Color color) {
  return disabled ? colorWithAlphaScaled(color, theme.disabled_opacity) : color;
}

float iconButtonGlyphSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float h = node.frame.height;
  // Written as a negation so that a NaN height takes this path as well as zero and negative ones.
  if (!(h > 0)) return controlTextSize(theme, node.size);
  const float base = 12 * widgetDensityFactor(theme) * widgetSizeFactor(node.size);
  float share = 0.48f;
  float glyph_text = theme.dialog_title_text_size;
  if (node.size == WidgetSize::small) {
    share = 0.44f;
    glyph_text = std::fmax(glyph_text - 1, 8.0f);
  } else if (node.size == WidgetSize::large) {
    share = 0.52f;
    glyph_text = glyph_text + 1;
  }
  const float lower = std::fmax(base, h * share);
  // The base stands in both the share and the cap, so the result never drops below it: medium at
  // regular density gives max(12, 28.8) for height 60, then the glyph text size caps it.
  return std::fmin(lower, std::fmax(base, glyph_text));
}

}  // namespace teskar
