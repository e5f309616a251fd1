/*
 * Computes the size a widget wants from its text, theme and children, and the scroll extent of a
 * list or grid. intrinsicWidgetSizeDepth tries containerSize first, then leafSize, which falls
 * back to controlSize. Container rules go through measureChildren, which calls back into
 * intrinsicWidgetSizeDepth one level deeper, so each rule must pass on the depth it was given for
 * the recursion limit to work. Nothing is cached here, so a call measures the subtree again.
 * Density and size factors are applied inside the individual rules, and a caller must not apply
 * them a second time.
 */
#include "teskar/widgets/widget_metrics.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/text/model/text_span.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/text/text_spans.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/virtual_list.hpp"

namespace teskar {

namespace {

// Height of a text line relative to its text size: size 16 gives a line of 20.
constexpr float kLineHeightFactor = 1.25f;

float densityOf(const WidgetRenderTheme& theme) { return widgetDensityFactor(theme.density); }
float scaleOf(const WidgetNode& node) { return widgetSizeFactor(node.size); }

float textWidth(const WidgetRenderTheme& theme, std::uint64_t font_id, std::string_view text, float size) {
  return measureTextWidthForFont(theme.text_measurer, font_id, text, size);
}

float baseTextWidth(const WidgetRenderTheme& theme, std::string_view text, float size) {
  return textWidth(theme, theme.base_font_id, text, size);
}

WidgetSizeF maxEach(WidgetSizeF a, WidgetSizeF b) { return {std::max(a.width, b.width), std::max(a.height, b.height)}; }

WidgetSizeF minSizeOf(const WidgetNode& node) { return {node.min_size[0], node.min_size[1]}; }

// With no counted children the padding is left out and the size is the minimum alone. It is
// clamped at 0 because there is no content size here to outweigh a negative minimum.
WidgetSizeF emptyContainerSize(const WidgetNode& node) {
  return {std::max(node.min_size[0], 0.0f), std::max(node.min_size[1], 0.0f)};
}

// A container exactly at the limit still measures its children. One level deeper it is treated as
// having none, which bounds the recursion on deep trees.
bool measuresChildren(std::uint64_t depth) { return depth <= kIntrinsicMeasureDepthLimit; }

// A child's size as its container counts it: intrinsic, raised to its
// declared size, limited by its max size, raised to its min size.
WidgetSizeF measuredChildSize(const WidgetNode& child, const WidgetRenderTheme& theme, std::uint64_t depth) {
  // The depth grows here and nowhere else in the measuring chain; the container rules hand on
  // their own depth unchanged.
  WidgetSizeF m = intrinsicWidgetSizeDepth(child, theme, depth + 1);
  // The order decides conflicts. With intrinsic width 50, declared 120, maximum 100 and minimum
  // 110, the width goes to 120, then 100, then 110, so the minimum beats the maximum.
  m.width = std::max(m.width, std::max(child.frame.width, 0.0f));
  m.height = std::max(m.height, std::max(child.frame.height, 0.0f));
  // A maximum of 0 or less means no limit.
  if (child.max_size[0] > 0) m.width = std::min(m.width, child.max_size[0]);
  if (child.max_size[1] > 0) m.height = std::min(m.height, child.max_size[1]);
  return maxEach(m, minSizeOf(child));
}

// Totals over the children that take up room. counted tells a container whose children measure 0
// from one without such children, which gets no padding or gaps.
struct ChildExtents {
  WidgetSizeF max;
  float main_sum = 0;
  std::uint64_t counted = 0;
};

// Measures the in-flow children; `main_sum` adds widths (or heights when
// vertical) and `max` keeps the per-component maximum.
ChildExtents measureChildren(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth,
                             bool vertical, bool squash_separators) {
  ChildExtents out;
  // Past the depth limit counted stays 0, so callers take their path for an empty container.
  if (!measuresChildren(depth)) return out;
  for (const WidgetNode& child : node.children) {
    // Floating children add neither size nor a gap.
    if (child.floating != 0) continue;
    WidgetSizeF m = measuredChildSize(child, theme, depth);
    // A separator measures as a long horizontal line, which would take its full length as width in
    // a row. Taking the smaller side turns 160 by 1 into 1 by 1, and its minimum size is then
    // applied again. A separator with a declared width keeps its measured size.
    if (squash_separators && child.kind == WidgetKind::separator && !(child.frame.width > 0)) {
      const float q = std::min(m.width, m.height);
      m = maxEach({q, q}, minSizeOf(child));
    }
    out.max = maxEach(out.max, m);
    out.main_sum += vertical ? m.height : m.width;
    ++out.counted;
  }
  return out;
}

// The theme's gap for tab lists and toolbars steps in when the node has no positive gap of its
// own. A negative gap otherwise counts as 0.
float axisGap(const WidgetNode& node, const WidgetRenderTheme& theme) {
  if (node.kind == WidgetKind::tabs_list && theme.tabs_list_underline != 0 && !(node.gap > 0)) return theme.tabs_gap;
  if (node.kind == WidgetKind::toolbar && theme.keep_group_corners != 0 && !(node.gap > 0)) return theme.toolbar_gap;
  return std::max(node.gap, 0.0f);
}

// Padding is stored in the order top, right, bottom, left.
float padTop(const WidgetNode& n) { return n.padding[0]; }
float padRight(const WidgetNode& n) { return n.padding[1]; }
float padBottom(const WidgetNode& n) { return n.padding[2]; }
float padLeft(const WidgetNode& n) { return n.padding[3]; }

WidgetSizeF paddedAround(const WidgetNode& node, WidgetSizeF content) {
  return {padLeft(node) + content.width + padRight(node), padTop(node) + content.height + padBottom(node)};
}

// Children lie on top of each other, so the largest width and the largest height count, even from
// different children: 100 by 20 and 40 by 50 give 100 by 50 before padding.
WidgetSizeF stackChildrenSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth) {
  const ChildExtents c = measureChildren(node, theme, depth, false, false);
  if (c.counted == 0) return emptyContainerSize(node);
  return maxEach(paddedAround(node, c.max), minSizeOf(node));
}

// The value is returned without density; intrinsicButtonWidgetSize multiplies it in.
float controlPadding(WidgetSize size, const WidgetRenderTheme& theme) {
  switch (size) {
    case WidgetSize::small:
      return theme.control_padding_small;
    case WidgetSize::large:
      return theme.control_padding_large;
    default:
      return theme.control_padding_medium;
  }
}

// The node's own stroke comes first, then the theme's separator token, then the general thickness.
// The set flags decide, so an explicit 0 is kept instead of falling through.
float separatorThickness(const WidgetNode& node, const WidgetRenderTheme& theme) {
  if (node.stroke_width.set) return node.stroke_width.value;
  const OptionalValue<float>& token = tokenBlock(theme, ControlTokenBlock::separator).stroke;
  return token.set ? token.value : theme.stroke_thickness;
}

// A zero, negative, infinite or NaN scale counts as 1, which keeps it from spoiling the summed
// width or the line height.
float spanScale(const TextSpan& span) {
  return std::isfinite(span.scale) && span.scale > 0 ? span.scale : 1.0f;
}

// Width of rich text: every piece between newlines of every span, summed.
WidgetSizeF spansTextSize(const WidgetNode& node, const WidgetRenderTheme& theme, float size) {
  const TextSpanLayoutOptions options{.base_font_id = theme.base_font_id,
                                      .mono_font_id = theme.monospace_font_id,
                                      .measure = theme.text_measurer,
                                      .size = size};
  float width = 0;
  // The result is one line high, sized by the largest span: text size 16 with scales 1 and 1.5
  // gives 1.25 * 16 * 1.5 = 30. With no spans the height would be 0, so intrinsicTextWidgetSize
  // checks for them first.
  float largest_scale = 0;
  for (const TextSpan& span : node.spans) {
    largest_scale = std::max(largest_scale, spanScale(span));
    std::string_view rest = span.text;
    // Newlines are dropped and do not start a new line, so "ab\ncd" has the width of "ab" plus
    // that of "cd". The piece after the last newline, or the whole text when there is none, is
    // added after the loop.
    for (std::size_t newline = rest.find('\n'); newline != std::string_view::npos; newline = rest.find('\n')) {
      width += measureSpanSlice(span, rest.substr(0, newline), options);
      rest.remove_prefix(newline + 1);
    }
    width += measureSpanSlice(span, rest, options);
  }
  return {width, kLineHeightFactor * size * largest_scale};
}

// These are base sizes; intrinsicDialogWidgetSize multiplies them by density and size factor.
WidgetSizeF dialogMinimumSize(WidgetKind kind) {
  switch (kind) {
    case WidgetKind::drawer:
      return {360, 280};
    case WidgetKind::sheet:
      return {320, 420};
    default:
      return {420, 220};
  }
}

bool accordionOpenForMeasure(const WidgetNode& node) { return node.selected != 0 || node.value >= 0.5f; }

WidgetSizeF listItemSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth) {
  const WidgetSizeF r = intrinsicRowTextWidgetSize(node, theme);
  // The item's own text and its children are compared, not added: children laid out in a row widen
  // or raise the item when they exceed the plain text row.
  if (node.children.empty() || !measuresChildren(depth)) return r;
  const WidgetSizeF axis = intrinsicAxisChildrenSize(node, theme, depth, false);
  return {widgetSnapUp(theme, std::max(r.width, axis.width)), std::max(r.height, axis.height)};
}

WidgetSizeF dataCellSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  // A cell with plain text takes the fixed row height and the theme's row insets. One with spans
  // uses the node's own padding around the measured text instead, because
  // intrinsicRowTextWidgetSize reads node.text alone.
  if (node.spans.empty()) return intrinsicRowTextWidgetSize(node, theme);
  const WidgetSizeF t = intrinsicTextWidgetSize(node, theme, widgetBodyTextSize(node, theme));
  return maxEach(paddedAround(node, t), minSizeOf(node));
}

WidgetSizeF menuItemSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float d = densityOf(theme);
  const float width = intrinsicRowTextWidgetSize(node, theme).width + widgetRowIconExtent(node, theme) +
                      widgetRowIconGap(node.size, theme);
  // The row width was already snapped, but the icon extent and gap added to it may fall between
  // snap steps, so the sum is snapped again.
  return {widgetSnapUp(theme, width), 32 * d * scaleOf(node)};
}

WidgetSizeF tooltipSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float inset = widgetControlInset(node.size, theme, theme.spacing_small);
  return intrinsicPaddedTextWidgetSize(node, theme, labelTextSize(theme, node.size), inset);
}

WidgetSizeF scaledBox(const WidgetNode& node, const WidgetRenderTheme& theme, float width, float height) {
  const float ds = densityOf(theme) * scaleOf(node);
  return {width * ds, height * ds};
}

// The width takes the size factor, but the height does not, since widgetControlHeight already
// picks a height for the size.
WidgetSizeF controlFieldSize(const WidgetNode& node, const WidgetRenderTheme& theme, float width) {
  return {width * densityOf(theme) * scaleOf(node), widgetControlHeight(node.size, theme)};
}

// The node's gap is read as the divider's thickness, with 9 when it is not positive. Density does
// not scale it, and the height is left at 0.
WidgetSizeF splitDividerSize(const WidgetNode& node) {
  constexpr float kDefaultDividerThickness = 9;
  return {node.gap > 0 ? node.gap : kDefaultDividerThickness, 0};
}

// Kinds measured from their children; the others have leaf rules.
bool containerSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth, WidgetSizeF& out) {
  // out is written on the paths that return true. On false the caller must ignore it and use the
  // leaf rules.
  switch (node.kind) {
    case WidgetKind::stack:
    case WidgetKind::message_bubble:
    case WidgetKind::resizable_panel:
    case WidgetKind::panel:
    case WidgetKind::popover:
      out = stackChildrenSize(node, theme, depth);
      return true;
    case WidgetKind::column:
    case WidgetKind::menu:
    case WidgetKind::popup_menu:
    case WidgetKind::input_group:
    case WidgetKind::tree:
      out = intrinsicAxisChildrenSize(node, theme, depth, true);
      return true;
    case WidgetKind::table:
    case WidgetKind::data_grid:
    case WidgetKind::list:
      // A virtualised list reports 0 by 0 without measuring its children. When it is itself a
      // child, measuredChildSize can still raise it to its declared or minimum size.
      out = node.virtualised != 0 ? WidgetSizeF{} : intrinsicAxisChildrenSize(node, theme, depth, true);
      return true;
    case WidgetKind::grid:
      out = node.virtualised != 0 ? WidgetSizeF{} : intrinsicGridChildrenSize(node, theme, depth);
      return true;
    case WidgetKind::row:
    case WidgetKind::button_group:
    case WidgetKind::toolbar:
    case WidgetKind::action_bar:
    case WidgetKind::radio_group:
    case WidgetKind::tabs_list:
    case WidgetKind::toggle_group:
      out = intrinsicAxisChildrenSize(node, theme, depth, false);
      return true;
    case WidgetKind::accordion:
      out = intrinsicAccordionWidgetSize(node, theme, depth);
      return true;
    case WidgetKind::alert:
      out = intrinsicAlertWidgetSize(node, theme, depth);
      return true;
    case WidgetKind::card:
      out = intrinsicCardWidgetSize(node, theme, depth);
      return true;
    case WidgetKind::dialog:
    case WidgetKind::drawer:
    case WidgetKind::sheet:
      out = intrinsicDialogWidgetSize(node, theme, depth);
      return true;
    case WidgetKind::list_item:
      out = listItemSize(node, theme, depth);
      return true;
    default:
      return false;
  }
}

WidgetSizeF controlSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  switch (node.kind) {
    case WidgetKind::button:
    case WidgetKind::toggle_button:
    case WidgetKind::selectable_button:
      return intrinsicButtonWidgetSize(node, theme);
    case WidgetKind::icon_button:
      return intrinsicSquareControlSize(node.size, theme);
    case WidgetKind::select:
    case WidgetKind::search_field:
    case WidgetKind::search_input:
      return controlFieldSize(node, theme, 200);
    case WidgetKind::text_field:
    case WidgetKind::input_field:
      return controlFieldSize(node, theme, 160);
    case WidgetKind::text_area:
      return scaledBox(node, theme, 200, 80);
    case WidgetKind::segmented_item:
      return intrinsicSegmentedControlSize(node, theme);
    case WidgetKind::checkbox:
    case WidgetKind::radio:
      return intrinsicCheckboxWidgetSize(node, theme);
    case WidgetKind::toggle:
      return intrinsicToggleWidgetSize(node, theme);
    case WidgetKind::slider:
      return scaledBox(node, theme, 160, 28);
    case WidgetKind::split_divider:
      return splitDividerSize(node);
    // Kinds without a rule have no size of their own and depend on their declared frame or minimum
    // size.
    default:
      return {};
  }
}

WidgetSizeF leafSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float d = densityOf(theme);
  switch (node.kind) {
    case WidgetKind::text:
      return intrinsicTextWidgetSize(node, theme, widgetBodyTextSize(node, theme));
    case WidgetKind::icon: {
      const float e = intrinsicIconExtent(node, theme.density);
      return {e, e};
    }
    case WidgetKind::avatar:
      return intrinsicAvatarWidgetSize(node, theme.density);
    case WidgetKind::badge:
      return intrinsicBadgeWidgetSize(node, theme);
    case WidgetKind::tooltip:
      return tooltipSize(node, theme);
    case WidgetKind::menu_item:
      return menuItemSize(node, theme);
    case WidgetKind::data_row:
      // A row gives a height but no width, and its cells are not measured.
      return {0, 36 * d * scaleOf(node)};
    case WidgetKind::data_cell:
      return dataCellSize(node, theme);
    case WidgetKind::status_bar:
      return intrinsicStatusBarWidgetSize(node, theme);
    case WidgetKind::progress:
      return scaledBox(node, theme, 160, 4);
    case WidgetKind::separator:
      // The length follows density and size factor, the thickness does not. A negative thickness
      // is raised to 0.
      return {160 * d * scaleOf(node), std::max(separatorThickness(node, theme), 0.0f)};
    case WidgetKind::skeleton:
      return scaledBox(node, theme, 120, 20);
    case WidgetKind::spinner:
      return intrinsicSpinnerWidgetSize(node.size, theme);
    case WidgetKind::chart:
      return scaledBox(node, theme, 160, 48);
    default:  // scroll_view, image, split_view and spare kinds
      return controlSize(node, theme);
  }
}

}  // namespace

// The scale has to be finite and positive because widgetSnapUp divides by it.
bool widgetSnapsFrames(const WidgetRenderTheme& theme) {
  return theme.snap_frames != 0 && std::isfinite(theme.snap_scale) && theme.snap_scale > 0;
}

// Rounds up to the next multiple of 1 / snap_scale: at scale 2, 10.3 becomes 21 / 2 = 10.5.
// Rounding to the nearest step could leave a box narrower than the text it was measured for.
float widgetSnapUp(const WidgetRenderTheme& theme, float v) {
  if (!widgetSnapsFrames(theme)) return v;
  return std::ceil(v * theme.snap_scale) / theme.snap_scale;
}

float widgetSizedDensityValue(const WidgetNode& node, WidgetDensity density, float base) {
  return base * widgetDensityFactor(density) * scaleOf(node);
}

// The theme supplies a height for small, large and all other sizes, so density is the one factor
// applied here.
float widgetControlHeight(WidgetSize size, const WidgetRenderTheme& theme) {
  float height = theme.control_height;
  if (size == WidgetSize::small) height = theme.control_height_small;
  if (size == WidgetSize::large) height = theme.control_height_large;
  return height * densityOf(theme);
}

// The size step is applied to the base before density, so callers must not multiply the result by
// density again.
float widgetControlInset(WidgetSize size, const WidgetRenderTheme& theme, float base) {
  return applySizeStep(theme, size, base) * densityOf(theme);
}

float widgetRowIconGap(WidgetSize size, const WidgetRenderTheme& theme) {
  return widgetControlInset(size, theme, theme.spacing_small);
}

float widgetBodyTextSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  // Title and display sizes are special for the text kind alone; other kinds with those sizes go
  // through sizedTextSize.
  if (node.kind == WidgetKind::text && node.size == WidgetSize::title) return theme.title_text_size;
  if (node.kind == WidgetKind::text && node.size == WidgetSize::display) return theme.display_text_size;
  return sizedTextSize(theme.body_text_size, node.size);
}

float widgetRowIconExtent(const WidgetNode& node, const WidgetRenderTheme& theme) {
  return widgetBodyTextSize(node, theme) + theme.icon_size_over_text;
}

float intrinsicIconExtent(const WidgetNode& node, WidgetDensity density) {
  return widgetSizedDensityValue(node, density, 18);
}

WidgetSizeF intrinsicSquareControlSize(WidgetSize size, const WidgetRenderTheme& theme) {
  const float h = widgetControlHeight(size, theme);
  return {h, h};
}

WidgetSizeF intrinsicAvatarWidgetSize(const WidgetNode& node, WidgetDensity density) {
  const float s = widgetSizedDensityValue(node, density, 40);
  return {s, s};
}

WidgetSizeF intrinsicSpinnerWidgetSize(WidgetSize size, const WidgetRenderTheme& theme) {
  float s = 20;
  if (size == WidgetSize::small) s = 16;
  if (size == WidgetSize::large) s = 24;
  s *= densityOf(theme);
  return {s, s};
}

WidgetSizeF intrinsicWidgetSizeDepth(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth) {
  WidgetSizeF size;
  if (containerSize(node, theme, depth, size)) return size;
  return leafSize(node, theme);
}

WidgetSizeF intrinsicAxisChildrenSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth,
                                      bool vertical) {
  // In a row, separators are squashed to their thickness; in a column they keep their full length
  // as width.
  const ChildExtents c = measureChildren(node, theme, depth, vertical, !vertical);
  if (c.counted == 0) return emptyContainerSize(node);
  // The check above guarantees at least one counted child; with none, the unsigned counted - 1
  // would wrap to a huge number. Children 50, 30 and 20 wide with a gap of 8 give 100 + 2 * 8 =
  // 116.
  const float main = c.main_sum + axisGap(node, theme) * static_cast<float>(c.counted - 1);
  const WidgetSizeF content = vertical ? WidgetSizeF{c.max.width, main} : WidgetSizeF{main, c.max.height};
  return maxEach(paddedAround(node, content), minSizeOf(node));
}

// A column count of 0, or one not below the number of children, puts all children in a single row.
// The result is 0 only for 0 children, a case both callers exclude before dividing by it.
std::uint64_t widgetGridColumns(const WidgetNode& node, std::uint64_t child_count) {
  return node.column_count != 0 && node.column_count < child_count ? node.column_count : child_count;
}

WidgetSizeF intrinsicGridChildrenSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth) {
  const std::uint64_t n = measuresChildren(depth) ? node.children.size() : 0;
  if (n == 0) return emptyContainerSize(node);
  const std::uint64_t columns = widgetGridColumns(node, n);
  // Rounds up so that a partly filled last row counts: 7 children in 3 columns give 9 / 3 = 3
  // rows.
  const std::uint64_t rows = (n + columns - 1) / columns;
  // Every cell gets the largest measured width and height, so one big child enlarges the whole
  // grid. Three columns of 50 with a gap of 10 take 170 before padding.
  const WidgetSizeF cell = measureChildren(node, theme, depth, false, false).max;
  const float g = std::max(node.gap, 0.0f);
  const float c = static_cast<float>(columns);
  const float r = static_cast<float>(rows);
  return {std::max(padLeft(node) + c * cell.width + g * (c - 1) + padRight(node), node.min_size[0]),
          std::max(r * cell.height + g * (r - 1) + padTop(node) + padBottom(node), node.min_size[1])};
}

float accordionHeaderHeight(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float text_size = widgetBodyTextSize(node, theme);
  const float inset = widgetControlInset(node.size, theme, theme.spacing_large);
  // The header is at least as high as a control and grows when the title line with an inset above
  // and below needs more.
  return std::max(widgetControlHeight(node.size, theme), kLineHeightFactor * text_size + 2 * inset);
}

WidgetSizeF intrinsicAccordionWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth) {
  const float header = accordionHeaderHeight(node, theme);
  WidgetSizeF c;
  // A closed accordion leaves the body at 0 by 0. An open one takes the largest child, not the
  // sum, so the vertical argument, which affects main_sum alone, does not change the result.
  if (accordionOpenForMeasure(node)) c = measureChildren(node, theme, depth, true, false).max;
  // The gap separates header and body, so it is dropped when the body has no height.
  const float extra = c.height > 0 ? std::max(node.gap, 0.0f) : 0.0f;
  const WidgetSizeF size{padLeft(node) + c.width + padRight(node),
                         padTop(node) + header + extra + c.height + padBottom(node)};
  return maxEach(size, minSizeOf(node));
}

WidgetSizeF intrinsicCardWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth) {
  const float d = densityOf(theme);
  const float ds = d * scaleOf(node);
  const float ts = sizedTextSize(theme.body_text_size + 1, node.size);
  const float inset = widgetControlInset(node.size, theme, theme.spacing_large);
  const WidgetSizeF title = intrinsicTextWidgetSize(node, theme, ts);
  const bool has_title = !node.text.empty();
  const WidgetSizeF base{std::max(240 * ds, title.width + 2 * inset),
                         std::max(120 * ds, has_title ? kLineHeightFactor * ts + 2 * inset : 0.0f)};
  const ChildExtents c = measureChildren(node, theme, depth, true, false);
  // Children without height leave the card at its base size, whatever their width.
  if (c.counted == 0 || !(c.max.height > 0)) return base;
  // The base and the padded children are compared, not stacked, so space for a title above the
  // children has to come from the node's top padding.
  return maxEach(base, paddedAround(node, c.max));
}

WidgetSizeF intrinsicAlertWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth) {
  const float d = densityOf(theme);
  const float ds = d * scaleOf(node);
  const float ts = widgetBodyTextSize(node, theme);
  const float p = widgetControlInset(node.size, theme, theme.spacing_large);
  const float icon = 16 * ds;
  const float gap = widgetControlInset(node.size, theme, theme.spacing_medium);
  const float title_width = intrinsicTextWidgetSize(node, theme, ts).width;
  // The width always reserves the icon and its gap beside the title, even when the title is empty.
  const WidgetSizeF base{std::max(240 * ds, gap + icon + 2 * p + title_width),
                         std::max(52 * ds, kLineHeightFactor * ts + 2 * p)};
  const WidgetSizeF c = measureChildren(node, theme, depth, true, false).max;
  if (!(c.height > 0)) return base;
  // Without a title the children get the full area inside the insets. With one they sit under the
  // title line and beside the icon, so the width adds icon and gap and the height adds the line
  // and q. With p 12, text size 16, q 4 and children 30 high, that is 24 + 20 + 4 + 30 = 78.
  if (node.text.empty()) return maxEach(base, {2 * p + c.width, 2 * p + c.height});
  const float q = widgetControlInset(node.size, theme, theme.spacing_extra_small);
  return maxEach(base, {2 * p + gap + icon + c.width, 2 * p + kLineHeightFactor * ts + q + c.height});
}

WidgetSizeF intrinsicDialogWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme, std::uint64_t depth) {
  const float ds = densityOf(theme) * scaleOf(node);
  const float u = sizedTextSize(theme.dialog_title_text_size, node.size);
  const float t = widgetControlInset(node.size, theme, theme.spacing_extra_large);
  const float w = intrinsicTextWidgetSize(node, theme, u).width;
  const WidgetSizeF minimum = dialogMinimumSize(node.kind);
  const bool has_title = !node.text.empty();
  const float title_height = kLineHeightFactor * u + 2 * t;
  WidgetSizeF size{std::max(minimum.width * ds, w + 2 * t),
                   std::max(minimum.height * ds, has_title ? title_height : 0.0f)};
  const WidgetSizeF c = measureChildren(node, theme, depth, true, false).max;
  if (!(c.height > 0)) return size;
  // Content replaces the default height instead of being compared with it: at factor 1, a dialog
  // with 100 of content and 20 of padding above and below becomes 140 high, not 220. The width, by
  // contrast, can only grow from its default.
  size.height = padTop(node) + c.height + padBottom(node);
  // Short content must not push the dialog below the height of its title line and insets.
  if (has_title) size.height = std::max(size.height, title_height);
  size.width = std::max(size.width, padLeft(node) + c.width + padRight(node));
  return size;
}

WidgetSizeF intrinsicButtonWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float h = widgetControlHeight(node.size, theme);
  const bool has_icon = !node.icon.empty();
  // The square size, or an icon without text, gives a square button as wide as it is high. A
  // button with neither icon nor text goes on and gets the minimum width.
  if (node.size == WidgetSize::square || (has_icon && node.text.empty())) return {h, h};
  const float d = densityOf(theme);
  const float ts = controlTextSize(theme, node.size);
  // The slot holds the icon and the gap before the label. With text size 14, icon excess 4, label
  // gap 6, label width 50 and padding 12 at density 1, the button is 24 + 50 + 24 = 98 wide.
  const float icon_slot = has_icon ? (ts + theme.icon_size_over_text) + theme.icon_label_gap * d : 0.0f;
  const float min_width = 44 * d * scaleOf(node);
  const float p = controlPadding(node.size, theme) * d;
  // The label is measured in the control font, unlike the other plain labels here, which use the
  // base font.
  const float label = textWidth(theme, controlFontId(theme), node.text, ts);
  return {widgetSnapUp(theme, std::max(min_width, icon_slot + label + 2 * p)), h};
}

WidgetSizeF intrinsicTextWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme, float size) {
  // Spans count for text and data cells alone; other kinds measure node.text even when they carry
  // spans. Where spans do count, node.text is not measured.
  const bool rich_kind = node.kind == WidgetKind::text || node.kind == WidgetKind::data_cell;
  if (!rich_kind || node.spans.empty()) return {baseTextWidth(theme, node.text, size), kLineHeightFactor * size};
  return spansTextSize(node, theme, size);
}

WidgetSizeF intrinsicPaddedTextWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme, float size,
                                          float inset) {
  const WidgetSizeF t = intrinsicTextWidgetSize(node, theme, size);
  const float d = densityOf(theme);
  return {widgetSnapUp(theme, t.width + 2 * inset),
          std::max(widgetControlHeight(node.size, theme), t.height + 8 * d * scaleOf(node))};
}

WidgetSizeF intrinsicRowTextWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float d = densityOf(theme);
  const float ts = widgetBodyTextSize(node, theme);
  const float p = applySizeStep(theme, node.size, theme.spacing_medium);
  const float icon =
      node.icon.empty() ? 0.0f : (ts + theme.icon_size_over_text) + widgetRowIconGap(node.size, theme);
  // The inset p lacks density and is multiplied by it here, whereas the icon gap from
  // widgetRowIconGap already includes it. The height comes from the theme's row height and ignores
  // the text size.
  return {widgetSnapUp(theme, 2 * p * d + baseTextWidth(theme, node.text, ts) + icon),
          theme.row_height * d * scaleOf(node)};
}

WidgetSizeF intrinsicBadgeWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float d = densityOf(theme);
  const float ds = d * scaleOf(node);
  const float height = 20 * ds;
  const float min_width = 24 * ds;
  const float label = labelTextSize(theme, node.size);
  const bool has_icon = !node.icon.empty();
  // A badge with just an icon is sized from the label text size and returns before any snapping.
  if (node.text.empty() && has_icon) {
    return {std::max(min_width, 2 * theme.spacing_extra_small + theme.icon_size_over_text + label), height};
  }
  // Badge text is one unit below the label size but not below 8, and the size step comes after
  // that floor: a label size of 11 gives 10, and 8 stays 8.
  const float ts = sizedTextSize(std::max(theme.label_text_size - 1, 8.0f), node.size);
  const float small_spacing = widgetControlInset(node.size, theme, theme.spacing_small);
  // The icon follows the label size, not the reduced badge text size.
  const float icon = has_icon ? label + theme.icon_size_over_text + small_spacing : 0.0f;
  const float width = std::max(min_width, 2 * small_spacing + baseTextWidth(theme, node.text, ts) + icon);
  return {widgetSnapUp(theme, width), height};
}

WidgetSizeF intrinsicStatusBarWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float floor_height = 32 * densityOf(theme) * scaleOf(node);
  const WidgetSizeF t = intrinsicTextWidgetSize(node, theme, widgetBodyTextSize(node, theme));
  // The default room of 28 across and 14 down applies when all four paddings are 0. A single
  // non-zero side switches to the node's padding, and the other sides then get none.
  const bool unpadded = padTop(node) == 0 && padRight(node) == 0 && padBottom(node) == 0 && padLeft(node) == 0;
  if (unpadded) return {widgetSnapUp(theme, t.width + 28), std::max(floor_height, t.height + 14)};
  return {widgetSnapUp(theme, t.width + padLeft(node) + padRight(node)),
          std::max(floor_height, t.height + padTop(node) + padBottom(node))};
}

WidgetSizeF intrinsicSegmentedControlSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float d = densityOf(theme);
  const float p = applySizeStep(theme, node.size, theme.spacing_medium);
  const float label = baseTextWidth(theme, node.text, labelTextSize(theme, node.size));
  return {widgetSnapUp(theme, std::max(44 * d * scaleOf(node), label + 2 * p * d)),
          widgetControlHeight(node.size, theme)};
}

WidgetSizeF intrinsicCheckboxWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float box = 18 * densityOf(theme) * scaleOf(node);
  const float l = labelTextSize(theme, node.size);
  // Without a label there is no gap, so the width comes down to the box itself.
  const float gap = node.text.empty() ? 0.0f : widgetControlInset(node.size, theme, theme.spacing_small);
  return {widgetSnapUp(theme, baseTextWidth(theme, node.text, l) + box + gap),
          std::max(box, kLineHeightFactor * l)};
}

WidgetSizeF intrinsicToggleWidgetSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float ds = densityOf(theme) * scaleOf(node);
  const float l = labelTextSize(theme, node.size);
  const float height = std::max(24 * ds, kLineHeightFactor * l);
  const float gap = node.text.empty() ? 0.0f : widgetControlInset(node.size, theme, theme.spacing_small);
  const float label = baseTextWidth(theme, node.text, l);
  const float track = 44 * ds;
  if (!widgetSnapsFrames(theme)) return {label + gap + track, height};
  // With snapping on, the track is at least 1.75 times as wide as it is high: a height of 30 needs
  // 52.5, more than the base 44 at factor 1. The track is snapped before the label is added, and
  // the total again afterwards.
  const float snapped_track = widgetSnapUp(theme, std::max(track, 1.75f * height));
  return {widgetSnapUp(theme, label + gap + snapped_track), height};
}

float virtualWidgetScrollContentExtentWithTokens(const WidgetNode& node, const WidgetRenderTheme& theme,
                                                 float viewport_extent) {
  // A stated content extent is taken as it is, but only together with an item count.
  if (node.virtual_content_extent > 0 && node.virtual_item_count != 0) return node.virtual_content_extent;
  const std::uint64_t children = node.children.size();
  const bool grid = node.kind == WidgetKind::grid && children != 0;
  const std::uint64_t columns = grid ? widgetGridColumns(node, children) : 1;
  std::uint64_t items = children;
  if (node.virtual_item_count != 0) {
    const std::uint64_t shown_end = children + node.virtual_first_index;
    // The count is raised when the children present reach past it: 10 children from index 95 make
    // 105 items even if the count says 100. A sum smaller than children means the unsigned
    // addition wrapped, and then the stated count is used.
    items = std::max(node.virtual_item_count, shown_end < children ? node.virtual_item_count : shown_end);
  } else if (grid) {
    // For a grid an item is a row of cells, so a partly filled last row counts as a whole one.
    items = (children + columns - 1) / columns;
  } else if (children == 0 && node.count.set) {
    // The node's own count is consulted only when there are neither children nor a virtual count.
    items = node.count.value;
  }
  if (items == 0) return 0;
  float item_extent = node.virtual_item_extent;
  if (!(item_extent > 0)) {
    item_extent = 0;
    // Without a stated item extent the first row stands for all of them: the tallest of the first
    // columns children in a grid, or the first child alone in a list. With no children the extent
    // stays 0.
    for (std::uint64_t i = 0; i < std::min(children, columns); ++i) {
      const WidgetNode& child = node.children[i];
      // A declared height saves measuring the child. The maximum is applied before the minimum, so
      // the minimum wins, as in measuredChildSize.
      float h = child.frame.height > 0 ? child.frame.height : intrinsicWidgetSize(child, theme).height;
      if (child.max_size[1] > 0) h = std::min(h, child.max_size[1]);
      item_extent = std::max(item_extent, std::max(std::max(child.min_size[1], 0.0f), h));
    }
  }
  // Only content_extent is read from the result, so no overscan is requested. The node's value
  // serves as the scroll offset.
  const VirtualListRequest request{.item_count = items,
                                   .overscan = 0,
                                   .item_extent = item_extent,
                                   .gap = node.gap,
                                   .viewport_extent = viewport_extent,
                                   .scroll_offset = node.value};
  return virtualListRange(request).content_extent;
}

}  // namespace teskar
