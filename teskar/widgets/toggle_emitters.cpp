// Toggles, checkboxes, radios and segments of a segmented control. Each
// counts as on when its selected flag is set or its value is at least 0.5.
#include <algorithm>

#include "teskar/text/text_measure.hpp"
#include "teskar/widgets/control_emit_support.hpp"
#include "teskar/widgets/control_emitters.hpp"
#include "teskar/widgets/control_geometry.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/focus_ring.hpp"
#include "teskar/widgets/widget_tokens.hpp"

namespace teskar {
namespace {

using control_emit::firstSet;

// The emitters pass these to widgetDiffId with the widget's id; in the tests, id 3 with part 1
// gives 3 * 16 + 1 = 49. Numbers have to differ only among the parts that one run of an emitter
// writes, so 4 can stand for a toggle's focus ring, a check mark, a radio dot or a segment's focus
// ring.
constexpr std::uint64_t kFillPart = 1;
constexpr std::uint64_t kBorderPart = 2;
constexpr std::uint64_t kToggleKnobPart = 3;
constexpr std::uint64_t kToggleFocusPart = 4;
constexpr std::uint64_t kToggleLabelPart = 5;
constexpr std::uint64_t kBoxFocusPart = 3;
constexpr std::uint64_t kCheckMarkPart = 4;
constexpr std::uint64_t kCheckboxLabelPart = 6;
constexpr std::uint64_t kRadioDotPart = 4;
constexpr std::uint64_t kRadioLabelPart = 5;
// Has the same value as kBorderPart. The two can't meet in one run, because a segment strokes its
// border only without the underline style and draws the indicator only with it.
constexpr std::uint64_t kSegmentIndicatorPart = 2;
constexpr std::uint64_t kSegmentLabelPart = 3;
constexpr std::uint64_t kSegmentFocusPart = 4;

// Fixed, while the points below scale with the box, so a larger box gets a longer mark but not a
// thicker one.
constexpr float kCheckMarkWidth = 2;
// The check mark's three points as fractions of the box.
constexpr Point kCheckMarkPoints[3] = {{0.26f, 0.54f}, {0.43f, 0.70f}, {0.76f, 0.32f}};

// Either source is enough: a value of 0.6 turns a widget on with the flag clear, and the flag
// turns it on at value 0. A NaN value fails the comparison and leaves the decision to the flag.
bool isOn(const WidgetNode& node) { return node.selected != 0 || node.value >= 0.5f; }

// The node's radius as is, else the block's or the fallback with the size
// step, never below 0.
float controlRadius(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& tokens,
                    float fallback) {
  // A radius set on the node skips applySizeStep, while the block's radius and the caller's
  // fallback both go through it.
  if (node.corner_radius.set) return std::max(node.corner_radius.value, 0.0f);
  return std::max(applySizeStep(theme, node.size, tokens.radius.set ? tokens.radius.value : fallback), 0.0f);
}

// The node's stroke width, else the block's, else the control stroke width.
float controlStrokeWidth(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& tokens) {
  // An explicit 0 on the node wins over the block and the theme, and a negative width ends up as
  // 0.
  return std::max(firstSet(node.stroke_width, tokens.stroke, theme.control_stroke_width), 0.0f);
}

// The space between a control and its label follows both the node's size and the theme's density;
// it comes to 8 in the default theme the tests use.
float labelGap(const WidgetNode& node, const WidgetRenderTheme& theme) {
  return applySizeStep(theme, node.size, theme.spacing_small) * widgetDensityFactor(theme);
}

// The result is the same for on, off, hovered and disabled widgets, and it is handed to
// emitControlLabelWithColor without fading.
Color labelColor(const WidgetRenderTheme& theme, const ControlVisualTokens& tokens) {
  return firstSet(tokens.text, themeColor(theme, ThemeColor::text));
}

// The fill of an unchecked box or radio, and of an off toggle's knob area.
Color restingFill(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& tokens) {
  // The checkbox and radio emitters call this. The toggle picks its off colour itself, with the
  // pressed background as its last fallback instead of the surface.
  const Color surface = themeColor(theme, ThemeColor::surface);
  const bool hovered = node.hovered != 0 && node.hover_fill_suppressed == 0;
  const Color fill = hovered ? firstSet(tokens.hover_fill, tokens.fill, surface) : firstSet(tokens.fill, surface);
  // The node's own fill is applied last and beats the hover fill too, so a node that sets one
  // looks the same when hovered.
  return firstSet(node.fill_color, fill);
}

// The on colour shared by the toggle's track, the checked box and the radio's dot. Segments use
// chains of their own that end in the surface or text colour.
Color onFill(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& tokens) {
  return firstSet(node.accent_fill_color, tokens.active_fill, themeColor(theme, ThemeColor::primary));
}

// Strokes the mark as one open path of three points placed inside the box. It fails when the
// builder has no room for three path elements, and then no command is appended for the mark.
Status emitCheckMark(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme, Rect box,
                     Color color) {
  // Each point is snapped on its own, and only when the theme asks for it and its scale is usable;
  // otherwise the exact fractions are kept.
  const bool snap = theme.snap_frames != 0 && snapScaleUsable(theme.snap_scale);
  PathElement elements[3];
  for (std::size_t i = 0; i < 3; ++i) {
    // For a 16 × 16 box at the origin the middle point lands at (16 * 0.43, 16 * 0.70) = (6.88,
    // 11.2).
    Point p{box.x + box.width * kCheckMarkPoints[i].x, box.y + box.height * kCheckMarkPoints[i].y};
    if (snap) p = {snapToPixel(p.x, theme.snap_scale), snapToPixel(p.y, theme.snap_scale)};
    elements[i].verb = i == 0 ? PathVerb::move_to : PathVerb::line_to;
    elements[i].points[0] = p;
  }
  CanvasCommand command;
  command.kind = CanvasCommandKind::stroke_path;
  command.diff_id = widgetDiffId(node.widget_id, kCheckMarkPart);
  // The local array ends with this function, so the elements have to be stored in the builder
  // before the command refers to them.
  command.elements = TRY(storePathElements(builder, elements));
  command.stroke.paint.color = color;
  command.stroke.width = kCheckMarkWidth;
  command.round_cap = true;
  return append(builder, command);
}

}  // namespace

// Appends track, optional border, knob, optional focus ring and label in that order, so later
// parts lie over earlier ones. A failing step returns at once and the commands already appended
// stay.
Status emitToggleWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens tokens = selectionControlVisualTokens(WidgetKind::toggle, theme);
  const bool on = isOn(node);
  const bool disabled = node.disabled != 0;
  const std::uint64_t id = node.widget_id;
  const Rect track = toggleWidgetTrackRect(node, theme);
  // Half the track's height as the fallback gives fully round ends, for example radius 10 on a
  // track 20 high.
  const CornerRadii track_radii = control_emit::uniformRadii(controlRadius(node, theme, tokens, track.height / 2));
  Color track_fill = onFill(node, theme, tokens);
  if (!on) {
    // Hover matters only while the toggle is off and the block has a hover fill; without one the
    // normal off colour stays.
    const bool hovered = node.hovered != 0 && node.hover_fill_suppressed == 0 && tokens.hover_fill.set;
    const Color off = hovered ? tokens.hover_fill.value
                              : firstSet(tokens.fill, themeColor(theme, ThemeColor::pressed_background));
    track_fill = firstSet(node.fill_color, off);
  }
  TRY(control_emit::fillRoundedRect(builder, widgetDiffId(id, kFillPart), track, track_radii,
                                    disabledAlpha(theme, disabled, track_fill)));
  // A border only when something asks for one.
  float border = 0;
  // The first source that is set decides. A node width of 0 therefore removes the border even when
  // a border colour is set, while a colour alone brings in the theme's control stroke width.
  if (node.stroke_width.set) {
    border = std::max(node.stroke_width.value, 0.0f);
  } else if (tokens.stroke.set) {
    border = tokens.stroke.value;
  } else if (node.border_color.set || tokens.border.set) {
    border = theme.control_stroke_width;
  }
  if (border > 0) {
    const Color color = firstSet(node.border_color, tokens.border, themeColor(theme, ThemeColor::border));
    TRY(control_emit::strokeRect(builder, widgetDiffId(id, kBorderPart), track, track_radii, border, color, theme));
  }
  // With both factors at 1 the inset is 2, so a track of 44 × 20 has a knob 16 wide. It sits at x
  // = 44 - 16 - 2 = 26 when on and at 2 when off.
  const float inset = 2 * widgetDensityFactor(theme) * widgetSizeFactor(node.size);
  // A track lower than two insets would give a negative side, so the side stops at 0.
  const float knob_side = std::max(track.height - 2 * inset, 0.0f);
  const float knob_x = on ? track.x + track.width - knob_side - inset : track.x + inset;
  const Rect knob = snapWidgetRect(theme, {knob_x, track.y + inset, knob_side, knob_side});
  const OptionalValue<Color>& knob_override = on ? node.accent_text_color : node.fill_color;
  const Color knob_color = firstSet(knob_override, tokens.text, themeColor(theme, ThemeColor::primary_text));
  // A radius set on the node or the block rounds the knob by the same amount as the track; only
  // the fallback differs, being half the knob's own side.
  TRY(control_emit::fillRoundedRect(builder, widgetDiffId(id, kToggleKnobPart), knob,
                                    control_emit::uniformRadii(controlRadius(node, theme, tokens, knob_side / 2)),
                                    disabledAlpha(theme, disabled, knob_color)));
  // The ring follows the track, not the whole node frame, so it doesn't enclose the label.
  if (node.focused != 0) TRY(emitWidgetFocusRingForRect(builder, node, theme, kToggleFocusPart, track, track_radii));
  return emitControlLabelWithColor(builder, node, theme, kToggleLabelPart, labelColor(theme, tokens),
                                   track.x + track.width + labelGap(node, theme));
}

// Appends fill, border, optional focus ring, optional mark and label. The box comes from
// checkboxWidgetBoxRect, which the radio uses too.
Status emitCheckboxWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens tokens = selectionControlVisualTokens(WidgetKind::checkbox, theme);
  const bool checked = isOn(node);
  const bool disabled = node.disabled != 0;
  const std::uint64_t id = node.widget_id;
  const Rect box = checkboxWidgetBoxRect(node, theme);
  // The fallback of 4 is a fixed corner radius, unlike the toggle and radio, where it grows with
  // the shape.
  const CornerRadii radii = control_emit::uniformRadii(controlRadius(node, theme, tokens, 4));
  // An unchecked box keeps its fill when disabled; everything checked fades.
  const Color fill = checked ? disabledAlpha(theme, disabled, onFill(node, theme, tokens))
                             : restingFill(node, theme, tokens);
  TRY(control_emit::fillRoundedRect(builder, widgetDiffId(id, kFillPart), box, radii, fill));
  // When checked, the border follows the accent fill and the node's border colour is not
  // consulted. That colour counts only for an unchecked box.
  const Color border =
      checked ? firstSet(node.accent_fill_color, tokens.border, tokens.active_fill,
                         themeColor(theme, ThemeColor::primary))
              : firstSet(node.border_color, tokens.border, themeColor(theme, ThemeColor::border));
  // Unlike the fill, the border fades on a disabled box whether it is checked or not.
  TRY(control_emit::strokeRect(builder, widgetDiffId(id, kBorderPart), box, radii,
                               controlStrokeWidth(node, theme, tokens), disabledAlpha(theme, disabled, border),
                               theme));
  if (node.focused != 0) TRY(emitWidgetFocusRingForRect(builder, node, theme, kBoxFocusPart, box, radii));
  // The mark comes after fill and border, so it shows on top of them, and a full path store still
  // leaves the box itself in the list.
  if (checked) {
    const Color mark =
        firstSet(node.accent_text_color, tokens.text, themeColor(theme, ThemeColor::primary_text));
    TRY(emitCheckMark(builder, node, theme, box, disabledAlpha(theme, disabled, mark)));
  }
  return emitControlLabelWithColor(builder, node, theme, kCheckboxLabelPart, labelColor(theme, tokens),
                                   box.x + box.width + labelGap(node, theme));
}

// Shows its on state by adding a dot; fill and border are chosen the same way in both states.
Status emitRadioWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens tokens = selectionControlVisualTokens(WidgetKind::radio, theme);
  const bool disabled = node.disabled != 0;
  const std::uint64_t id = node.widget_id;
  const Rect box = checkboxWidgetBoxRect(node, theme);
  const CornerRadii radii = control_emit::uniformRadii(controlRadius(node, theme, tokens, box.height / 2));
  // The fill isn't passed through disabledAlpha, so a disabled radio keeps it solid while its
  // border and dot fade.
  TRY(control_emit::fillRoundedRect(builder, widgetDiffId(id, kFillPart), box, radii,
                                    restingFill(node, theme, tokens)));
  const Color border = firstSet(node.border_color, tokens.border, themeColor(theme, ThemeColor::border));
  TRY(control_emit::strokeRect(builder, widgetDiffId(id, kBorderPart), box, radii,
                               controlStrokeWidth(node, theme, tokens), disabledAlpha(theme, disabled, border),
                               theme));
  if (node.focused != 0) TRY(emitWidgetFocusRingForRect(builder, node, theme, kBoxFocusPart, box, radii));
  if (isOn(node)) {
    // The dot is half as wide as the box and centred: a 16 box at the origin gets an 8 × 8 dot at
    // (4, 4).
    const float side = std::max(box.height / 2, 0.0f);
    const Rect dot = snapWidgetRect(
        theme, {box.x + (box.width - side) / 2, box.y + (box.height - side) / 2, side, side});
    // The radius comes from the snapped height, so the dot stays round after snapping and ignores
    // any radius set on the node or block.
    TRY(control_emit::fillRoundedRect(builder, widgetDiffId(id, kRadioDotPart), dot,
                                      control_emit::uniformRadii(dot.height / 2),
                                      disabledAlpha(theme, disabled, onFill(node, theme, tokens))));
  }
  return emitControlLabelWithColor(builder, node, theme, kRadioLabelPart, labelColor(theme, tokens),
                                   box.x + box.width + labelGap(node, theme));
}

// Draws one segment in one of two styles. By default an on segment gets a fill and a border; with
// the theme's underline flag it gets a bar at its lower edge instead. Focus ring and label follow
// in both.
Status emitSegmentedControlWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens tokens = selectionControlVisualTokens(WidgetKind::segmented_item, theme);
  const bool on = isOn(node);
  const bool underline = theme.tabs_list_underline != 0;
  const std::uint64_t id = node.widget_id;
  float radius = 0;
  // A node radius is used unscaled. With neither a node nor a block radius, the corner is 3 less
  // than the tab list's: the tests' theme gives 10 - 3 = 7. The clamp below catches list radii
  // under 3.
  if (node.corner_radius.set) {
    radius = node.corner_radius.value;
  } else if (tokens.radius.set) {
    radius = applySizeStep(theme, node.size, tokens.radius.value);
  } else {
    const ControlVisualTokens& tabs = tokenBlock(theme, ControlTokenBlock::tabs_list);
    radius = applySizeStep(theme, node.size, tabs.radius.set ? tabs.radius.value : theme.corner_radius) - 3;
  }
  const CornerRadii radii = control_emit::uniformRadii(std::max(radius, 0.0f));
  const Rect& f = node.frame;
  if (on && !underline) {
    TRY(control_emit::fillRoundedRect(builder, widgetDiffId(id, kFillPart), f, radii,
                                      firstSet(node.accent_fill_color, tokens.active_fill,
                                               themeColor(theme, ThemeColor::surface))));
    const Color border = firstSet(node.border_color, tokens.border, themeColor(theme, ThemeColor::border));
    TRY(control_emit::strokeRect(builder, widgetDiffId(id, kBorderPart), f, radii,
                                 controlStrokeWidth(node, theme, tokens), border, theme));
  } else if (node.fill_color.set || tokens.fill.set) {
    // Reached by off segments, and by on segments in the underline style. The empty colour only
    // completes the firstSet call, since one of the two sources before it is set whenever this
    // branch runs.
    const bool hovered = node.hovered != 0 && node.hover_fill_suppressed == 0 && tokens.hover_fill.set;
    const Color fill = firstSet(node.fill_color, hovered ? tokens.hover_fill : tokens.fill, Color{});
    TRY(control_emit::fillRoundedRect(builder, widgetDiffId(id, kFillPart), f, radii, fill));
  }
  const float size = labelTextSize(theme, node.size);
  // The bar's arithmetic needs a positive width and height, so it works on the standardized frame.
  const Rect frame = standardizedRect(f);
  if (on && underline && frame.width > 0 && frame.height > 0) {
    const float label = measureTextWidthForFont(theme.text_measurer, theme.base_font_id, node.text, size);
    // The bar is 4 wider than the label but never wider than the segment. When no positive text
    // width is measured it spans the whole segment.
    const float bar_width = label > 0 ? std::min(frame.width, label + 4) : frame.width;
    const float bar_height = std::min(
        frame.height, theme.segment_indicator_thickness * widgetDensityFactor(theme) * widgetSizeFactor(node.size));
    // The bar's bottom edge lies 3 below the segment: for a frame ending at y = 40 and a bar 2
    // high, the top is 40 + 3 - 2 = 41.
    const Rect bar = snapWidgetRect(theme, {frame.x + (frame.width - bar_width) / 2,
                                           frame.y + frame.height + 3 - bar_height, bar_width, bar_height});
    TRY(control_emit::fillRect(builder, widgetDiffId(id, kSegmentIndicatorPart), bar,
                               firstSet(node.accent_fill_color, tokens.active_fill,
                                        themeColor(theme, ThemeColor::text))));
  }
  if (node.focused != 0) TRY(emitWidgetFocusRingForRect(builder, node, theme, kSegmentFocusPart, f, radii));
  const bool enabled = node.disabled == 0;
  // Hover strengthens the label only in the underline style and only while the segment is enabled.
  const bool strong = on || (underline && node.hovered != 0 && enabled);
  Color color = firstSet(tokens.text, themeColor(theme, strong ? ThemeColor::text : ThemeColor::muted_text));
  // Disabled wins over everything: neither the block's text colour nor the node's survives it.
  color = enabled ? firstSet(node.text_color, color) : themeColor(theme, ThemeColor::muted_text);
  const float padding = applySizeStep(theme, node.size, theme.spacing_medium) * widgetDensityFactor(theme);
  // The origin is the left edge of the padded area, and centring happens within max_width. That
  // width is kept at 1 or more, so a segment narrower than its padding still passes a positive
  // limit.
  const control_emit::LineText line{
      .font_id = theme.base_font_id,
      .text = node.text,
      .size = size,
      .origin = snapTextOrigin(theme, {f.x + padding, textBaselineInBox(size, f.y, f.height)}),
      .max_width = std::max(f.width - 2 * padding, 1.0f),
      .align = TextAlignment::center,
      .overflow = control_emit::nodeOverflow(node),
      .color = color,
  };
  return control_emit::drawLineText(builder, widgetDiffId(id, kSegmentLabelPart), line, theme);
}

}  // namespace teskar
