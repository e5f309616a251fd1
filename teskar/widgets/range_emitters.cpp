// Sliders, progress bars and spinners: controls drawn from the node's value,
// clamped to 0 … 1 (a value that is not a number counts as 0).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "teskar/widgets/control_emit_support.hpp"
#include "teskar/widgets/control_emitters.hpp"
#include "teskar/widgets/control_geometry.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/focus_ring.hpp"
#include "teskar/widgets/widget_tokens.hpp"

namespace teskar {
namespace {

using control_emit::firstSet;

// A part number is combined with the widget id into a diff id, so the parts drawn for one widget
// must all differ. The slider uses 1 to 5, the progress bar 1 and 2.
constexpr std::uint64_t kTrackPart = 1;
constexpr std::uint64_t kFilledPart = 2;
constexpr std::uint64_t kKnobPart = 3;
constexpr std::uint64_t kKnobBorderPart = 4;
constexpr std::uint64_t kKnobFocusPart = 5;
// Spokes number their parts from 1 and so use 2 as well; there is no clash because one spinner
// draws either the arc or the spokes.
constexpr std::uint64_t kSpinnerArcPart = 2;

// Control distance of a cubic approximating a 72° arc, per unit radius.
constexpr float kArcControl72 = 0.4332263f;
constexpr int kArcSegments = 4;
constexpr float kArcSegmentDegrees = 72;
// Control distance of a cubic quarter circle, per unit radius.
constexpr float kQuarterControl = 0.5522848f;
constexpr std::uint32_t kMinSpokes = 3;
// Spoke i takes part i + 1, so the limit keeps parts within 1 to 15. The tests expect part 12 of
// widget 2 at 2 * 16 + 12, a spacing that has no room for a sixteenth spoke.
constexpr std::uint32_t kMaxSpokes = 15;

// The comparison is false for NaN, so NaN ends up at 0 together with negative values and zero; 2
// becomes 1.
float unitValue(float value) { return value > 0 ? std::min(value, 1.0f) : 0.0f; }

float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180; }

// A negative distance moves against the direction. The distance is in view units only while
// direction has length 1, as the callers' vectors do.
Point along(Point p, Point direction, float distance) {
  return {p.x + direction.x * distance, p.y + direction.y * distance};
}

PathElement moveTo(Point p) { return {PathVerb::move_to, {p, {}, {}}}; }
PathElement lineTo(Point p) { return {PathVerb::line_to, {p, {}, {}}}; }
PathElement cubicTo(Point c1, Point c2, Point end) { return {PathVerb::cubic_to, {c1, c2, end}}; }

// The command gets the slice that storePathElements returns, not the caller's array, which is a
// local of the emitter. It must be set before the append, which hands over the finished command.
Status appendPath(Builder& builder, CanvasCommand command, std::span<const PathElement> elements) {
  command.elements = TRY(storePathElements(builder, elements));
  return append(builder, command);
}

// 288° clockwise (on screen) from the top turned by the value, as four
// 72° cubic segments.
Status emitSpinnerArc(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme, Point centre,
                      float side, Color color) {
  const ControlVisualTokens tokens = componentControlVisualTokens(WidgetKind::spinner, theme);
  // Without a width from the node or the tokens the stroke scales with the spinner: side 24 gives
  // width 2 and, below, radius 9, so the outer edge is 10 from the centre and stays inside the
  // half side of 12.
  const float width = firstSet(node.stroke_width, tokens.stroke, side / 12);
  const float r = 0.375f * side;
  if (!(r > 0)) return {};
  // The value turns the arc and leaves its length alone. 0 starts at -90°, the top; 0.25 starts at
  // 0°, the right. Since y grows downwards, larger angles run clockwise.
  const float start = unitValue(node.value) * 360 - 90;
  PathElement elements[kArcSegments + 1];
  const auto point = [&](float degrees) {
    return Point{centre.x + r * std::cos(radians(degrees)), centre.y + r * std::sin(radians(degrees))};
  };
  // Unit vector towards growing angles, the derivative of the circle point; at -90° it is (1, 0).
  const auto tangent = [&](float degrees) { return Point{-std::sin(radians(degrees)), std::cos(radians(degrees))}; };
  elements[0] = moveTo(point(start));
  for (int k = 0; k < kArcSegments; ++k) {
    const float a = start + kArcSegmentDegrees * static_cast<float>(k);
    const float b = a + kArcSegmentDegrees;
    // The first control point lies ahead of a and the second behind b, hence the minus sign. Each
    // segment ends at the angle where the next begins, with the same tangent, so the joints stay
    // smooth.
    elements[k + 1] = cubicTo(along(point(a), tangent(a), kArcControl72 * r),
                              along(point(b), tangent(b), -kArcControl72 * r), point(b));
  }
  CanvasCommand command;
  command.kind = CanvasCommandKind::stroke_path;
  command.diff_id = widgetDiffId(node.widget_id, kSpinnerArcPart);
  command.stroke.paint.color = color;
  command.stroke.width = std::max(width, 0.0f);
  command.round_cap = true;
  return appendPath(builder, command, elements);
}

// One spoke: a capsule along the radius at `degrees`, its ends half circles.
void spokeElements(Point centre, float degrees, float middle, float half_length, float half_width,
                   PathElement (&out)[8]) {
  const Point u{std::cos(radians(degrees)), std::sin(radians(degrees))};
  // The radial direction turned by a quarter. Spoke 0 has u = (0, -1) and n = (1, 0).
  const Point n{-u.y, u.x};
  const Point inner = along(centre, u, middle - half_length);
  const Point outer = along(centre, u, middle + half_length);
  const float h = half_width;
  // Each round end is two quarter circles of radius h, so the tips reach h beyond inner and outer.
  const float k = kQuarterControl * h;
  const Point outer_left = along(outer, n, h);
  const Point outer_tip = along(outer, u, h);
  const Point outer_right = along(outer, n, -h);
  const Point inner_right = along(inner, n, -h);
  const Point inner_tip = along(inner, u, -h);
  const Point inner_left = along(inner, n, h);
  out[0] = moveTo(inner_left);
  out[1] = lineTo(outer_left);
  out[2] = cubicTo(along(outer_left, u, k), along(outer_tip, n, k), outer_tip);
  out[3] = cubicTo(along(outer_tip, n, -k), along(outer_right, u, k), outer_right);
  out[4] = lineTo(inner_right);
  out[5] = cubicTo(along(inner_right, u, -k), along(inner_tip, n, -k), inner_tip);
  out[6] = cubicTo(along(inner_tip, n, k), along(inner_left, u, -k), inner_left);
  out[7] = PathElement{PathVerb::close, {}};
}

// Opacity falls off around the ring from the spoke at value * count, which is fully opaque. With
// 12 spokes and value 0.5, spoke 6 has opacity 1, spoke 5 is slightly dimmer and spoke 7 is the
// dimmest.
float spokeOpacity(const WidgetRenderTheme& theme, std::uint32_t index, std::uint32_t count, float value) {
  if (spinnerSpokesOpaque(theme)) return 1;
  const float f = static_cast<float>(index) / static_cast<float>(count) - value;
  // g is 1 minus the fractional part of f. Using floor keeps that true for negative f: spoke 5 of
  // 12 at value 0.5 has f = -1/12 and g = 1/12.
  const float g = std::floor(f) - f + 1;
  // A whole f gives g = 1, which is mapped to 0 so that the leading spoke gets full opacity
  // instead of the minimum. Value 1 therefore looks the same as value 0.
  return 1 - (1 - theme.spoke_min_opacity) * (g < 1 ? g : 0);
}

Status emitSpinnerSpokes(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme, Point centre,
                         float side, Color color) {
  const float length = side * theme.spoke_length_factor;
  const float thickness = side * theme.spoke_width_factor;
  if (!(length > 0) || !(thickness > 0)) return {};
  // The clamp also keeps the divisions by count below from dividing by zero.
  const std::uint32_t count = std::clamp(theme.spoke_count, kMinSpokes, kMaxSpokes);
  const float middle = side * theme.spoke_radius_factor;
  const float half_width = thickness / 2;
  // The round ends are part of the length, so they are taken off the straight part: length 6 and
  // thickness 2.4 leave a half length of 1.8. A spoke thicker than it is long becomes a circle.
  const float half_length = std::max(length / 2 - half_width, 0.0f);
  const float value = unitValue(node.value);
  for (std::uint32_t i = 0; i < count; ++i) {
    PathElement elements[8];
    spokeElements(centre, static_cast<float>(i) * 360 / static_cast<float>(count) - 90, middle, half_length,
                  half_width, elements);
    CanvasCommand command;
    command.kind = CanvasCommandKind::fill_path;
    command.diff_id = widgetDiffId(node.widget_id, i + 1);
    command.paint.color = colorWithAlphaScaled(color, spokeOpacity(theme, i, count, value));
    TRY(appendPath(builder, command, elements));
  }
  return {};
}

}  // namespace

// Parts are appended from back to front: track, filled part, knob, knob border and focus ring. At
// value 0 the filled part is left out.
Status emitSliderWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens tokens = selectionControlVisualTokens(WidgetKind::slider, theme);
  const std::uint64_t id = node.widget_id;
  const Rect frame = standardizedRect(node.frame);
  const float v = unitValue(node.value);
  // The track never gets taller than the frame and is centred in it: a height of 4 in a frame 20
  // high starts 8 below the top.
  const float height = std::min(
      frame.height, theme.slider_track_height * widgetDensityFactor(theme) * widgetSizeFactor(node.size));
  const Rect track_rect{frame.x, frame.y + (frame.height - height) / 2, frame.width, height};
  const Rect track = snapWidgetRect(theme, track_rect);
  // Built from the unsnapped track, so its edges are snapped once and not from coordinates that
  // were already rounded.
  const Rect filled = snapWidgetRect(theme, {track_rect.x, track_rect.y, v * frame.width, height});
  const CornerRadii track_radii = control_emit::uniformRadii(track.height / 2);
  const Rect knob = sliderWidgetKnobRect(node, theme);
  float knob_radius = 0;
  if (node.corner_radius.set) {
    // A radius set on the node is used as given; only a token or the half-side fallback goes
    // through the size step.
    knob_radius = node.corner_radius.value;
  } else {
    const float fallback = std::min(knob.width, knob.height) / 2;
    knob_radius = applySizeStep(theme, node.size, tokens.radius.set ? tokens.radius.value : fallback);
  }
  const CornerRadii knob_radii = control_emit::uniformRadii(std::max(knob_radius, 0.0f));
  // A block with its own disabled colours replaces those parts' colours;
  // without them the whole slider fades.
  const bool disabled = node.disabled != 0;
  // One disabled colour is enough to stop the fading of every part. With only disabled_text set,
  // the knob changes colour while track, filled part and border keep their normal ones.
  const bool own_disabled_colors = tokens.disabled_fill.set || tokens.disabled_text.set;
  const bool fade = disabled && !own_disabled_colors;
  const auto faded = [&](Color c) { return fade ? colorWithAlphaScaled(c, theme.disabled_opacity) : c; };
  const Color track_color = firstSet(node.fill_color, tokens.fill, themeColor(theme, ThemeColor::muted_background));
  TRY(control_emit::fillRoundedRect(builder, widgetDiffId(id, kTrackPart), track, track_radii, faded(track_color)));
  if (v > 0) {
    Color fill = firstSet(node.accent_fill_color, tokens.active_fill, themeColor(theme, ThemeColor::primary));
    // The disabled token goes first here, so it also beats an accent colour set on the node.
    if (disabled) fill = firstSet(tokens.disabled_fill, fill);
    TRY(control_emit::fillRoundedRect(builder, widgetDiffId(id, kFilledPart), filled, track_radii, faded(fill)));
  }
  // The token block's fill belongs to the track, so the knob reads the text slot. The node's
  // fill_color, when set, colours both track and knob.
  Color knob_color = firstSet(node.fill_color, tokens.text, Color{1, 1, 1, 1});
  if (disabled) knob_color = firstSet(tokens.disabled_text, knob_color);
  TRY(control_emit::fillRoundedRect(builder, widgetDiffId(id, kKnobPart), knob, knob_radii, faded(knob_color)));
  const Color border = firstSet(node.border_color, tokens.border, themeColor(theme, ThemeColor::focus_ring));
  const float border_width = std::max(firstSet(node.stroke_width, tokens.stroke, theme.control_stroke_width), 0.0f);
  TRY(control_emit::strokeRect(builder, widgetDiffId(id, kKnobBorderPart), knob, knob_radii, border_width,
                               faded(border), theme));
  // The ring follows the knob rather than the whole frame, and is drawn for a disabled slider too.
  if (node.focused != 0) TRY(emitWidgetFocusRingForRect(builder, node, theme, kKnobFocusPart, knob, knob_radii));
  return {};
}

Status emitProgressWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens tokens = selectionControlVisualTokens(WidgetKind::progress, theme);
  const Rect& f = node.frame;
  float radius = 0;
  if (node.corner_radius.set) {
    radius = node.corner_radius.value;
  } else {
    // Half the height limits the fallback to a full round end: a bar 4 high gets at most 2.
    const float fallback = std::min(theme.corner_radius_small, f.height / 2);
    radius = applySizeStep(theme, node.size, tokens.radius.set ? tokens.radius.value : fallback);
  }
  const CornerRadii radii = control_emit::uniformRadii(std::max(radius, 0.0f));
  const float v = unitValue(node.value);
  const std::uint64_t id = node.widget_id;
  // At 1 the filled part is computed from the whole frame, so the track is skipped. NaN counts as
  // 0 and draws only the track.
  if (v < 1) {
    TRY(control_emit::fillRoundedRect(
        builder, widgetDiffId(id, kTrackPart), f, radii,
        firstSet(node.fill_color, tokens.fill, themeColor(theme, ThemeColor::muted_background))));
  }
  if (v > 0) {
    const Rect filled = snapWidgetRect(theme, {f.x, f.y, v * f.width, f.height});
    TRY(control_emit::fillRoundedRect(
        builder, widgetDiffId(id, kFilledPart), filled, radii,
        firstSet(node.accent_fill_color, tokens.active_fill, themeColor(theme, ThemeColor::primary))));
  }
  return {};
}

// The value is a phase that turns the arc or moves the leading spoke, not an amount of progress.
// The drawing is centred and sized by the shorter side.
Status emitSpinnerWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const Rect frame = standardizedRect(node.frame);
  // Written as negated comparisons so that NaN sizes are caught too. An empty frame is a success
  // without commands.
  if (!(frame.width > 0) || !(frame.height > 0)) return {};
  const ControlVisualTokens tokens = componentControlVisualTokens(WidgetKind::spinner, theme);
  const float side = std::min(frame.width, frame.height);
  const Point centre{frame.x + frame.width / 2, frame.y + frame.height / 2};
  Color color = firstSet(node.text_color, tokens.text, themeColor(theme, ThemeColor::text));
  // Replaces even a text colour set on the node.
  if (node.disabled != 0) color = themeColor(theme, ThemeColor::muted_text);
  if (theme.spoke_mode != 0) return emitSpinnerSpokes(builder, node, theme, centre, side, color);
  return emitSpinnerArc(builder, node, theme, centre, side, color);
}

}  // namespace teskar
