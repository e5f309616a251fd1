#pragma once

// Rules every control emitter shares: size and density factors, text sizes,
// baseline placement, the control font, pixel snapping of text origins and
// rectangles, the size step, disabled alpha and the glyph size of icon
// buttons. Diff ids are widgetDiffId (widget_diff_ids.hpp).
#include <cstdint>

#include "teskar/vector/color.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// Small 0.875, large 1.125, every other class (spare ones too) 1.0.
float widgetSizeFactor(WidgetSize size);

// Button label size: the theme's control text size, less its small decrease
// for small, plus its large increase for large, never below 8.
float controlTextSize(const WidgetRenderTheme& theme, WidgetSize size);

// Control label size: the theme's label text size, 1 less for small (never
// below 8), 1 more for large.
float labelTextSize(const WidgetRenderTheme& theme, WidgetSize size);

// The baseline of text of size `size` centred in a box of the given top and
// height, with line height 1.25 × size, never above the box top.
float textBaselineInBox(float size, float box_top, float box_height);

// round(v × scale) / scale, halves away from 0.
float snapToPixel(float value, float scale);
bool snapScaleUsable(float scale);

// Both coordinates snapped when the theme snaps text; else unchanged.
Point snapTextOrigin(const WidgetRenderTheme& theme, Point origin);

// Origin and far edge snapped per axis when the theme snaps frames (size
// kept at least 0); else unchanged.
Rect snapWidgetRect(const WidgetRenderTheme& theme, Rect rect);

// The button label font: the control font when set, else the base font with
// the regular face (1) replaced by the medium face (3).
std::uint64_t controlFontId(const WidgetRenderTheme& theme);

// Text sizes by size class: small max(s − 1, 8), large s + 1.
float sizedTextSize(float size, WidgetSize size_class);
// Radii by size class: small max(r − 2, 0), large r + 2.
float sizedCornerRadius(float radius, WidgetSize size_class);

// Insets and paddings by size class: small max(v − step, 0), large v + step.
float applySizeStep(const WidgetRenderTheme& theme, WidgetSize size, float value);

// The colour with its alpha multiplied by `factor` and kept within 0 ... 1.
Color colorWithAlphaScaled(Color color, float factor);

// A disabled node's colours keep min(max(disabled opacity × alpha, 0), 1).
Color disabledAlpha(const WidgetRenderTheme& theme, bool disabled, Color color);

// Side of an icon button's glyph (icon or one-character label) for the
// node's frame height and size class.
float iconButtonGlyphSize(const WidgetNode& node, const WidgetRenderTheme& theme);

}  // namespace teskar
