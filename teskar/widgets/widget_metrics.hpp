#pragma once

// Natural sizes of canvas widgets: the shared control metrics, and the per-kind intrinsic size rules. Trees arrive laid
// out, so these sizes measure only what a tree leaves open (the item extent
// of a virtualised list); control drawing derives its geometry from the
// same factors.
#include <cstdint>

#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct WidgetSizeF {
  float width = 0;
  float height = 0;

  bool operator==(const WidgetSizeF&) const = default;
};

// The density factor (widgetDensityFactor) and the size factor
// (widgetSizeFactor) come from the theme and the control rules.

// Containers at a depth above this measure as if they had no children.
inline constexpr std::uint64_t kIntrinsicMeasureDepthLimit = 31;

// True when the theme snaps frames at a finite positive scale.
bool widgetSnapsFrames(const WidgetRenderTheme& theme);
// ceil(v × scale) / scale when the theme snaps frames at a finite positive
// scale; otherwise v.
float widgetSnapUp(const WidgetRenderTheme& theme, float v);

float widgetSizedDensityValue(const WidgetNode& node, WidgetDensity density, float base);
float widgetControlHeight(WidgetSize size, const WidgetRenderTheme& theme);
float widgetControlInset(WidgetSize size, const WidgetRenderTheme& theme, float base);
float widgetRowIconGap(WidgetSize size, const WidgetRenderTheme& theme);
float widgetBodyTextSize(const WidgetNode& node, const WidgetRenderTheme& theme);
float widgetRowIconExtent(const WidgetNode& node, const WidgetRenderTheme& theme);
float intrinsicIconExtent(const WidgetNode& node, WidgetDensity density);
WidgetSizeF intrinsicSquareControlSize(WidgetSize size, const WidgetRenderTheme& theme);
WidgetSizeF intrinsicAvatarWidgetSize(const WidgetNode& node, WidgetDensity density);
WidgetSizeF intrinsicSpinnerWidgetSize(WidgetSize size, const WidgetRenderTheme& theme);

// The intrinsic size of a node whose children are measured at depth + 1.
WidgetSizeF intrinsicWidgetSizeDepth(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth);
inline WidgetSizeF intrinsicWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  return intrinsicWidgetSizeDepth(node, theme, 0);
}

// The per-kind rules intrinsicWidgetSizeDepth dispatches to.
WidgetSizeF intrinsicAxisChildrenSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth,
                                      bool vertical);
WidgetSizeF intrinsicGridChildrenSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth);
float accordionHeaderHeight(const WidgetNode& node, const WidgetRenderTheme& theme);
WidgetSizeF intrinsicAccordionWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth);
WidgetSizeF intrinsicCardWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth);
WidgetSizeF intrinsicAlertWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth);
WidgetSizeF intrinsicDialogWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth);
WidgetSizeF intrinsicButtonWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme);
WidgetSizeF intrinsicTextWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme, float size);
WidgetSizeF intrinsicPaddedTextWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme, float size,
                                          float inset);
WidgetSizeF intrinsicRowTextWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme);
WidgetSizeF intrinsicBadgeWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme);
WidgetSizeF intrinsicStatusBarWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme);
WidgetSizeF intrinsicSegmentedControlSize(const WidgetNode& node, const WidgetRenderTheme& theme);
WidgetSizeF intrinsicCheckboxWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme);
WidgetSizeF intrinsicToggleWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme);

// Columns of a grid with n children: its column count when that is not 0
// and below n, else n.
std::uint64_t widgetGridColumns(const WidgetNode& node, std::uint64_t child_count);

// Content extent of a virtualised list or grid for a viewport: a given
// extent, else item count × item extent plus the gaps, the item extent
// measured from the first child (the first row of a grid) when not given.
float virtualWidgetScrollContentExtentWithTokens(const WidgetNode& node, const WidgetRenderTheme& theme,
                                                 float viewport_extent);

}  // namespace teskar
