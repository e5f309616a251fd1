/*
 * Turns surface widgets, such as menus, panels, dialogs, cards, alerts, bubbles, accordions and
 * tab lists, into canvas commands. An emitter looks up the tokens of its kind, settles radius,
 * fill, border and text through shared rules, and appends commands from back to front: shadow,
 * fill, border, then content. The order matters, as later commands paint over earlier ones, and
 * TRY ends an emitter at the first failed append. Part numbers passed to widgetDiffId tell one
 * widget's commands apart, so they must not be reused within a widget. The scrim viewport is the
 * one piece of state kept between calls.
 */
#include "teskar/widgets/surface_chrome.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/canvas/model/builder.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/widgets/control_emit_support.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/vector_icons.hpp"
#include "teskar/widgets/widget_metrics.hpp"
#include "teskar/widgets/widget_targets.hpp"
#include "teskar/widgets/widget_tokens.hpp"

namespace teskar {

// Returns a reference to a slot that each thread has for itself, so a caller sets the viewport by
// assigning to the result. The value stays on that thread until it is assigned again; while it is
// unset, emitModalSurfaceScrim covers the node's frame instead.
std::optional<Rect>& scrimViewport() {
  thread_local std::optional<Rect> viewport;
  return viewport;
}

namespace {

using control_emit::fillRect;
using control_emit::fillRoundedRect;
using control_emit::firstSet;
using control_emit::uniformRadii;

Color theme(const WidgetRenderTheme& t, ThemeColor c) { return themeColor(t, c); }

// Icon side of alerts and accordions: 14, 16 or 18 by density, then by size.
float chromeIconSize(const WidgetNode& node, const WidgetRenderTheme& t) {
  float n = 16;
  if (t.density == WidgetDensity::compact) n = 14;
  if (t.density == WidgetDensity::comfortable) n = 18;
  return n * widgetSizeFactor(node.size);
}

TextAlignment nodeAlignment(const WidgetNode& node) {
  // Values above 2 fall back to start before the cast, so an odd number in the node does not reach
  // the text code.
  return node.text_alignment <= 2 ? static_cast<TextAlignment>(node.text_alignment) : TextAlignment::start;
}

// R(base): override, else token radius, else base; adjusted by size class.
float radiusRule(const WidgetNode& node, const ControlVisualTokens& tokens, float base) {
  // A negative override becomes 0 before the size class adjusts it. The second clamp covers an
  // adjustment that would take a small radius below 0.
  const float r = node.corner_radius.set ? std::max(node.corner_radius.value, 0.0f) : firstSet(tokens.radius, base);
  return std::max(sizedCornerRadius(r, node.size), 0.0f);
}

// F(fallback): the state fill; the node's fill override wins in every state.
Color fillRule(const WidgetNode& node, const ControlVisualTokens& tokens, Color fallback) {
  if (node.fill_color.set) return node.fill_color.value;
  // Pressed or selected comes before hover and borrows the hover fill when no active fill is set.
  // hover_fill_suppressed affects the hover branch alone, so a suppressed node still shows its
  // pressed fill.
  if (node.pressed || node.selected) return firstSet(tokens.active_fill, tokens.hover_fill, tokens.fill, fallback);
  if (node.hovered && !node.hover_fill_suppressed) return firstSet(tokens.hover_fill, tokens.fill, fallback);
  return firstSet(tokens.fill, fallback);
}

float borderWidth(const WidgetNode& node, const ControlVisualTokens& tokens, const WidgetRenderTheme& t) {
  // widgetFrameStrokeWidth in repaint_bounds.cpp resolves surface borders in the same order. If
  // one changes without the other, the repainted area no longer fits the border.
  return std::max(firstSet(node.stroke_width, tokens.stroke, t.stroke_thickness), 0.0f);
}

// B(fallback) over the frame.
Status borderRule(Builder& b, const WidgetNode& node, const ControlVisualTokens& tokens, const WidgetRenderTheme& t,
                  std::uint64_t part, float radius, Color fallback) {
  const Color color = firstSet(node.border_color, tokens.border, fallback);
  return control_emit::strokeRect(b, widgetDiffId(node.widget_id, part), node.frame, uniformRadii(radius),
                                  borderWidth(node, tokens, t), color, t);
}

// Colour of titles and alert text before their own fallbacks.
Color titleColor(const WidgetNode& node, const ControlVisualTokens& tokens, const WidgetRenderTheme& t,
                 Color fallback) {
  // Disabled is tested first, so even a text colour set on the node gives way to the muted one.
  if (node.disabled) return theme(t, ThemeColor::muted_text);
  return firstSet(node.text_color, tokens.text, fallback);
}

// One text command in the base font, its origin on the text pixel grid.
Status drawText(Builder& b, std::uint64_t diff_id, control_emit::LineText line, const WidgetRenderTheme& t) {
  line.font_id = t.base_font_id;
  line.origin = snapTextOrigin(t, line.origin);
  return control_emit::drawLineText(b, diff_id, line, t);
}

// T(size, padding).
Status titleRule(Builder& b, const WidgetNode& node, const ControlVisualTokens& tokens, const WidgetRenderTheme& t,
                 std::uint64_t part, float size, float padding) {
  if (node.text.empty()) return {};
  if (node.size == WidgetSize::small) {
    // The text shrinks by one but not below 8, and the padding loses one size step but stays at 0
    // or more. A size of 8.5 thus becomes 8, not 7.5.
    size = std::max(size - 1, 8.0f);
    padding = std::max(padding - t.size_step, 0.0f);
  } else if (node.size == WidgetSize::large) {
    size += 1;
    padding += t.size_step;
  }
  // Density scales the padding after the size step, so the step is scaled with it.
  const float p = padding * widgetDensityFactor(t);
  const Rect& f = node.frame;
  // The origin lies one text size below the padded top edge. A frame narrower than its two
  // paddings would give a negative wrap width, hence the floor of 1.
  return drawText(b, widgetDiffId(node.widget_id, part),
                  {.text = node.text,
                   .size = size,
                   .origin = {f.x + p, f.y + p + size},
                   .max_width = std::max(f.width - 2 * p, 1.0f),
                   .align = nodeAlignment(node),
                   .color = titleColor(node, tokens, t, theme(t, ThemeColor::text)),
                   .wrap = TextWrap::word},
                  t);
}

Status shadow(Builder& b, const WidgetNode& node, float radius, const ShadowShape& shape, Color color) {
  CanvasCommand command;
  command.kind = CanvasCommandKind::shadow;
  // Part 1 belongs to the shadow here, which is why the surfaces that use this helper number their
  // fill 2 and border 3.
  command.diff_id = widgetDiffId(node.widget_id, 1);
  command.rect = node.frame;
  command.radii = uniformRadii(radius);
  command.offset = {0, shape.offset_y};
  command.blur = shape.blur;
  command.spread = shape.spread;
  command.color = color;
  return append(b, command);
}

// A shape with all three values at 0 would lie exactly behind the surface, so no command is spent
// on it.
bool shadowShows(const ShadowShape& s) { return s.offset_y != 0 || s.blur != 0 || s.spread != 0; }

// Shadow 1, fill 2, border 3 of menus, popovers and panels.
Status floatingSurface(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t, float base_radius,
                       const ShadowShape& shape, bool shadow_needs_opaque_fill) {
  const ControlVisualTokens tokens = surfaceControlVisualTokens(node.kind, t);
  const float radius = radiusRule(node, tokens, base_radius);
  const Color fill = fillRule(node, tokens, theme(t, ThemeColor::surface));
  // With shadow_needs_opaque_fill set, a fill with alpha below 1 drops the shadow, since it would
  // show through the surface. Menus and popovers pass false and keep theirs.
  if (shadowShows(shape) && (!shadow_needs_opaque_fill || fill.a >= 1)) {
    TRY(shadow(b, node, radius, shape, theme(t, ThemeColor::shadow)));
  }
  TRY(fillRoundedRect(b, widgetDiffId(node.widget_id, 2), node.frame, uniformRadii(radius), fill));
  return borderRule(b, node, tokens, t, 3, radius, theme(t, ThemeColor::border));
}

Status drawLine(Builder& b, std::uint64_t diff_id, Point from, Point to, float width, Color color) {
  CanvasCommand command;
  command.kind = CanvasCommandKind::draw_line;
  command.diff_id = diff_id;
  command.stroke.paint.color = color;
  command.stroke.width = width;
  command.from = from;
  command.to = to;
  return append(b, command);
}

float snapFrameCoordinate(const WidgetRenderTheme& t, float v) {
  return widgetSnapsFrames(t) ? snapToPixel(v, t.snap_scale) : v;
}

// Two vertical lines at the right edge of a resizable panel.
Status resizeGrip(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  const Rect f = standardizedRect(node.frame);
  // A frame without area has no edge to put the grip on.
  if (f.width == 0 || f.height == 0) return {};
  const float scale = widgetDensityFactor(t) * widgetSizeFactor(node.size);
  const float inset = 6 * scale;
  // The length is 48 percent of the height, at least 10 scaled units, and never more than fits
  // between the insets. At scale 1, a height of 100 gives 48; a height of 15 asks for 10 but has
  // room for 3; at 12 nothing is left and the grip is dropped.
  const float length = std::min(std::max(10 * scale, 0.48f * f.height), std::max(f.height - 2 * inset, 0.0f));
  if (!(length > 0)) return {};
  const float spacing = 4 * scale;
  // Both lines are held at or right of the left inset. At scale 1, a panel 100 wide puts them 94
  // and 90 from its left edge; one 8 wide puts both at 6, where they coincide.
  const float right_x = std::max(f.x + inset, f.x + f.width - inset);
  const float left_x = std::max(f.x + inset, right_x - spacing);
  const float top = f.y + (f.height - length) / 2;
  const ControlVisualTokens tokens = surfaceControlVisualTokens(node.kind, t);
  // The grip falls back to the control stroke width, whereas the panel's border falls back to the
  // stroke thickness.
  const float width = std::max(firstSet(node.stroke_width, tokens.stroke, t.control_stroke_width), 0.0f);
  const Color muted = theme(t, ThemeColor::muted_text);
  const Color color = node.disabled ? muted : firstSet(node.text_color, tokens.text, tokens.border, muted);
  const auto line = [&](std::uint64_t part, float x) {
    // One snapped x serves both ends, which keeps the line upright after rounding.
    const float sx = snapFrameCoordinate(t, x);
    return drawLine(b, widgetDiffId(node.widget_id, part), {sx, snapFrameCoordinate(t, top)},
                    {sx, snapFrameCoordinate(t, top + length)}, width, color);
  };
  TRY(line(4, left_x));
  return line(5, right_x);
}

// Replaces the alpha outright; the colour's own alpha is not multiplied in.
Color withAlpha(Color c, float a) { return {c.r, c.g, c.b, a}; }

}  // namespace

Status emitMenuSurfaceWidgetChrome(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  return floatingSurface(b, node, t, t.corner_radius, t.surface_shadow, false);
}

Status emitPopoverWidgetChrome(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  return floatingSurface(b, node, t, t.corner_radius_large, t.surface_shadow, false);
}

Status emitPanelWidgetChrome(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  // The panel shadow needs an opaque fill, unlike that of menus and popovers. The grip comes after
  // the surface so that it is painted on top, with parts 4 and 5 following the surface's 1 to 3.
  TRY(floatingSurface(b, node, t, t.corner_radius, t.panel_shadow, true));
  if (node.kind != WidgetKind::resizable_panel) return {};
  return resizeGrip(b, node, t);
}

Status emitModalSurfaceScrim(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  const bool modal_kind =
      node.kind == WidgetKind::dialog || node.kind == WidgetKind::drawer || node.kind == WidgetKind::sheet;
  // Other kinds, and surfaces that are not modal, succeed without adding a command, so this can be
  // called for any node.
  if (!modal_kind || node.modal == 0) return {};
  const std::optional<Rect>& viewport = scrimViewport();
  const Rect area = viewport ? *viewport : standardizedRect(node.frame);
  // The comparisons are negated so that NaN sizes are rejected too. A viewport is taken as it
  // stands, so a negative size in it draws nothing, while the frame has been standardized.
  if (!(area.width > 0) || !(area.height > 0)) return {};
  // The blur goes before the tint: it works on what has been drawn so far, and the scrim colour is
  // then laid over the blurred result. Both have to precede the surface's own chrome, or they
  // would cover it.
  if (t.scrim_blur > 0) {
    CanvasCommand blur;
    blur.kind = CanvasCommandKind::blur;
    // Parts 13 and 14 stay clear of parts 1 to 4, which the modal chrome of the same widget uses.
    blur.diff_id = widgetDiffId(node.widget_id, 13);
    blur.rect = area;
    blur.radius = t.scrim_blur;
    TRY(append(b, blur));
  }
  const Color scrim = theme(t, ThemeColor::scrim);
  if (scrim.a > 0) TRY(fillRect(b, widgetDiffId(node.widget_id, 14), area, scrim));
  return {};
}

// Shared body of dialog, drawer and sheet, which differ in the tokens and base radius they pass.
// The shadow is drawn here whatever the alpha of the fill, and the title comes last, over fill and
// border.
Status emitModalSurfaceWidgetChrome(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t,
                                    const ControlVisualTokens& tokens, float base_radius) {
  const float radius = radiusRule(node, tokens, base_radius);
  if (shadowShows(t.surface_shadow)) TRY(shadow(b, node, radius, t.surface_shadow, theme(t, ThemeColor::shadow)));
  TRY(fillRoundedRect(b, widgetDiffId(node.widget_id, 2), node.frame, uniformRadii(radius),
                      fillRule(node, tokens, theme(t, ThemeColor::surface))));
  TRY(borderRule(b, node, tokens, t, 3, radius, theme(t, ThemeColor::border)));
  return titleRule(b, node, tokens, t, 4, t.dialog_title_text_size, t.spacing_extra_large);
}

Status emitDialogSurfaceWidgetChrome(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  // The token kind is fixed by the function and not read from node.kind, so a node of another kind
  // drawn through it still gets the dialog look.
  return emitModalSurfaceWidgetChrome(b, node, t, surfaceControlVisualTokens(WidgetKind::dialog, t),
                                      t.corner_radius_large);
}

Status emitDrawerSurfaceWidgetChrome(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  return emitModalSurfaceWidgetChrome(b, node, t, surfaceControlVisualTokens(WidgetKind::drawer, t),
                                      t.corner_radius_large);
}

Status emitSheetSurfaceWidgetChrome(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  // A sheet starts from the normal corner radius, where dialog and drawer start from the large
  // one.
  return emitModalSurfaceWidgetChrome(b, node, t, surfaceControlVisualTokens(WidgetKind::sheet, t), t.corner_radius);
}

Status emitCardWidgetChrome(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  const ControlVisualTokens tokens = surfaceControlVisualTokens(WidgetKind::card, t);
  const float radius = radiusRule(node, tokens, t.corner_radius);
  // Cards and alerts draw no shadow, so their numbering begins with the fill at 1.
  TRY(fillRoundedRect(b, widgetDiffId(node.widget_id, 1), node.frame, uniformRadii(radius),
                      fillRule(node, tokens, theme(t, ThemeColor::surface))));
  TRY(borderRule(b, node, tokens, t, 2, radius, theme(t, ThemeColor::border)));
  return titleRule(b, node, tokens, t, 3, t.body_text_size + 1, t.spacing_large);
}

Status emitAlertWidgetChrome(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  const ControlVisualTokens tokens = surfaceControlVisualTokens(WidgetKind::alert, t);
  const float radius = radiusRule(node, tokens, t.corner_radius);
  TRY(fillRoundedRect(b, widgetDiffId(node.widget_id, 1), node.frame, uniformRadii(radius),
                      fillRule(node, tokens, theme(t, ThemeColor::surface))));
  TRY(borderRule(b, node, tokens, t, 2, radius, theme(t, ThemeColor::border)));
  // Without text the icon is left out as well; the fill and border remain.
  if (node.text.empty()) return {};
  const float size = sizedTextSize(t.body_text_size, node.size);
  const float density = widgetDensityFactor(t);
  const float p = applySizeStep(t, node.size, t.spacing_large) * density;
  const float g = applySizeStep(t, node.size, t.spacing_medium) * density;
  const float n = chromeIconSize(node, t);
  // The line height is 1.25 times the text size, and the icon is centred in that first line, not
  // in the whole alert. With text of 14 and an icon of 16, the line is 17.5 high and the icon
  // starts 0.75 below the padding.
  const float h = 1.25f * size;
  // Variant 5 changes the fallback colour and, below, the icon. A text colour from the node or the
  // tokens still wins over that fallback.
  const Color fallback = node.variant == 5 ? theme(t, ThemeColor::destructive) : theme(t, ThemeColor::text);
  const Color color = titleColor(node, tokens, t, fallback);
  const Rect& f = node.frame;
  const Rect icon_rect = snapWidgetRect(t, {f.x + p, f.y + p + (h - n) / 2, n, n});
  if (icon_rect.width > 0 && icon_rect.height > 0) {
    // An icon that is not found is passed over, and the text keeps its place as if it were there.
    if (const VectorIcon* icon = findVectorIcon(node.variant == 5 ? "alert" : "info")) {
      TRY(emitVectorIcon(b, node.widget_id, 3, icon_rect, color, *icon));
    }
  }
  // The baseline treats 0.7 of the text size as the height of the letters and centres that in the
  // line: for size 14, (17.5 + 9.8) / 2 = 13.65 below the padding. The width loses both paddings,
  // the icon and the gap: 200 wide with 12, 16 and 8 leaves 152.
  return drawText(b, widgetDiffId(node.widget_id, 10),
                  {.text = node.text,
                   .size = size,
                   .origin = {f.x + p + n + g, f.y + p + (h + 0.7f * size) / 2},
                   .max_width = std::max(f.width - 2 * p - n - g, 1.0f),
                   .align = nodeAlignment(node),
                   .color = color,
                   .wrap = TextWrap::word},
                  t);
}

Status emitBubbleWidgetChrome(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  const ControlVisualTokens& tokens = tokenBlock(t, ControlTokenBlock::message_bubble);
  // A node override is used as given, without an adjustment for the size class; otherwise the
  // theme radius gains 12 for a rounder shape.
  const float radius =
      node.corner_radius.set ? std::max(node.corner_radius.value, 0.0f) : std::max(t.corner_radius, 0.0f) + 12;
  // An empty optional means that no fill command is emitted, which is how variant 4 stays bare.
  // Hover and press are not consulted for bubbles.
  std::optional<Color> fill;
  if (node.fill_color.set) {
    fill = node.fill_color.value;
  } else {
    switch (node.variant) {
      case 1: fill = firstSet(node.accent_fill_color, theme(t, ThemeColor::primary)); break;
      case 3: fill = theme(t, ThemeColor::background); break;
      case 4: break;
      case 5: {
        // A tenth of the destructive colour's opacity gives a soft tint, used when the button
        // token block sets no fill.
        const Color soft = withAlpha(theme(t, ThemeColor::destructive), 0.1f);
        fill = firstSet(tokenBlock(t, ControlTokenBlock::button_variant_5).fill, soft);
        break;
      }
      default: fill = firstSet(tokens.fill, theme(t, ThemeColor::muted_background)); break;
    }
  }
  if (fill) TRY(fillRoundedRect(b, widgetDiffId(node.widget_id, 2), node.frame, uniformRadii(radius), *fill));
  // A border needs either an override on the node or variant 3. A variant 4 bubble with no
  // overrides therefore emits no commands at all.
  std::optional<Color> border;
  if (node.border_color.set) {
    border = node.border_color.value;
  } else if (node.variant == 3) {
    border = firstSet(tokens.border, theme(t, ThemeColor::border));
  }
  if (!border) return {};
  return control_emit::strokeRect(b, widgetDiffId(node.widget_id, 3), node.frame, uniformRadii(radius),
                                  borderWidth(node, tokens, t), *border, t);
}

WidgetRenderTheme bubbleContentTokens(const WidgetNode& node, const WidgetRenderTheme& t) {
  // Works on a copy, so the caller's theme stays as it was and the new text colours apply just
  // where the returned theme is used.
  WidgetRenderTheme copy = t;
  const ControlVisualTokens& tokens = tokenBlock(t, ControlTokenBlock::message_bubble);
  std::optional<Color> text;
  switch (node.variant) {
    // Without a text token these two variants keep the theme's colours, as do the variants that
    // fall to default.
    case 0:
    case 2:
      if (tokens.text.set) text = tokens.text.value;
      break;
    case 1: text = firstSet(node.accent_text_color, tokens.text, theme(t, ThemeColor::primary_text)); break;
    case 5: text = theme(t, ThemeColor::destructive); break;
    default: break;
  }
  if (!text) return copy;
  // Both palette entries are replaced together, so that secondary text also suits the bubble's
  // fill; it is the same colour at alpha 0.7.
  copy.palette[static_cast<std::size_t>(ThemeColor::text)] = *text;
  copy.palette[static_cast<std::size_t>(ThemeColor::muted_text)] = withAlpha(*text, 0.7f);
  return copy;
}

Status emitBubbleWidgetReactions(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  const Rect f = standardizedRect(node.frame);
  if (node.text.empty() || f.width == 0 || f.height == 0) return {};
  const float size = labelTextSize(t, node.size);
  const float w = measureTextWidthForFont(t.text_measurer, t.base_font_id, node.text, size);
  const float h = 1.25f * size + 4;
  // Six units are added on each side of the rounded-up text width. The pill is never narrower than
  // it is high, so a single narrow sign sits in a circle.
  const float e = std::max(h, std::ceil(w) + 12);
  // Alignment 0, or a number other than 1 and 2, places the pill 12 in from the left edge; 1
  // centres it and 2 mirrors the inset on the right.
  float x = f.x + 12;
  if (node.text_alignment == 1) x = f.x + (f.width - e) / 2;
  if (node.text_alignment == 2) x = f.x + f.width - 12 - e;
  // A quarter of the pill overlaps the bubble and the rest hangs below it. Text of 12 gives a
  // height of 19, of which 4.75 lies inside the frame and 14.25 outside, so this paints past the
  // node's own frame.
  const Rect pill = snapWidgetRect(t, {x, f.y + f.height - 0.25f * h, e, h});
  // A backdrop 3 wider on each side, in the background colour, separates the pill from the bubble.
  // It has to be drawn before the pill.
  const Rect ring = {pill.x - 3, pill.y - 3, pill.width + 6, pill.height + 6};
  TRY(fillRoundedRect(b, widgetDiffId(node.widget_id, 4), ring, uniformRadii(ring.height / 2),
                      theme(t, ThemeColor::background)));
  TRY(fillRoundedRect(b, widgetDiffId(node.widget_id, 5), pill, uniformRadii(h / 2),
                      theme(t, ThemeColor::muted_background)));
  // The line is centred in the pill: with height 19 and size 12 the origin is 12 + (19 - 15) / 2 =
  // 14 below its top. A width limit of e - 6 is at least 6 more than the measured text, so a label
  // that fits is not wrapped by rounding.
  return drawText(b, widgetDiffId(node.widget_id, 6),
                  {.text = node.text,
                   .size = size,
                   .origin = {pill.x + 6, pill.y + std::max(size, size + (pill.height - 1.25f * size) / 2)},
                   .max_width = std::max(e - 6, 1.0f),
                   .color = theme(t, ThemeColor::text),
                   .wrap = TextWrap::word},
                  t);
}

namespace {

Status accordionChevron(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t, Rect square) {
  const VectorIcon* icon = findVectorIcon("chevron-down");
  // An unknown icon counts as success, so the accordion is drawn without its chevron.
  if (icon == nullptr) return {};
  const Color color =
      node.text_color.set && !node.disabled ? node.text_color.value : theme(t, ThemeColor::muted_text);
  if (!widgetAccordionOpen(node)) return emitVectorIcon(b, node.widget_id, 4, square, color, *icon);
  // A half turn about the centre of the square, which maps the square onto itself. For a square at
  // (10, 20) of side 16 the shifts are 36 and 56, and the corner (10, 20) goes to (26, 36).
  const float turn[6] = {-1, 0, 0, -1, 2 * square.x + square.width, 2 * square.y + square.height};
  // The turn is undone later by its inverse, so it is checked before anything is appended; a
  // transform that could not be undone would stay in force for later commands.
  if (!drawableInverse(affineOf(turn))) return {};
  TRY(appendTransform(b, turn));
  TRY(emitVectorIcon(b, node.widget_id, 4, square, color, *icon));
  // Without this the focus ring, and whatever is drawn next, would be turned as well.
  return appendUndoTransform(b, turn);
}

Status accordionFocusRing(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  const float o = std::max(t.focus_ring_offset, 0.0f);
  const float r = node.corner_radius.set ? node.corner_radius.value : sizedCornerRadius(t.corner_radius_small, node.size);
  const Rect f = standardizedRect(node.frame);
  // The ring lies the offset outside the frame and its stroke is centred on that line, matching
  // the outset of offset plus half a width in widgetFocusPaintBounds.
  const Rect ring = {f.x - o, f.y - o, f.width + 2 * o, f.height + 2 * o};
  const Color color = firstSet(node.focus_ring_color, theme(t, ThemeColor::focus_ring));
  // Adding the offset to the corner radius keeps the ring's corners concentric with the frame's.
  return control_emit::strokeRect(b, widgetDiffId(node.widget_id, 7), ring, uniformRadii(o + std::max(r, 0.0f)),
                                  t.focus_ring_width, color, t);
}

}  // namespace

Status emitAccordionWidgetChrome(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  const Rect f = standardizedRect(node.frame);
  if (f.width == 0 || f.height == 0) return {};
  const ControlVisualTokens tokens = surfaceControlVisualTokens(WidgetKind::accordion, t);
  // There is no theme fallback: an accordion with neither override nor token stays unfilled, and
  // its state does not change the fill.
  const OptionalValue<Color> fill = node.fill_color.set ? node.fill_color : tokens.fill;
  if (fill.set) {
    TRY(fillRoundedRect(b, widgetDiffId(node.widget_id, 1), node.frame,
                        uniformRadii(radiusRule(node, tokens, 0)), fill.value));
  }
  // The border is a single line along the bottom edge instead of a rectangle. All its coordinates
  // are snapped, so the lines of stacked items stay even.
  const float bottom = snapFrameCoordinate(t, f.y + f.height);
  TRY(drawLine(b, widgetDiffId(node.widget_id, 2), {snapFrameCoordinate(t, f.x), bottom},
               {snapFrameCoordinate(t, f.x + f.width), bottom}, borderWidth(node, tokens, t),
               firstSet(node.border_color, tokens.border, theme(t, ThemeColor::border))));
  const float* pad = node.padding;  // top, right, bottom, left
  // The left and top paddings are limited to the frame's size, so the content origin does not
  // leave the frame when the padding is larger than it.
  const Rect content = {node.frame.x + std::min(pad[3], node.frame.width),
                        node.frame.y + std::min(pad[0], node.frame.height),
                        std::max(node.frame.width - pad[3] - pad[1], 0.0f),
                        std::max(node.frame.height - pad[0] - pad[2], 0.0f)};
  // The fill and bottom line are already out by now; a frame used up by its padding loses title,
  // chevron and focus ring.
  if (!(content.width > 0) || !(content.height > 0)) return {};
  // The header is capped at the content height, so title and chevron are centred in the space
  // there is when the accordion is squeezed.
  const float header = std::min(content.height, accordionHeaderHeight(node, t));
  const float size = sizedTextSize(t.body_text_size, node.size);
  const float n = chromeIconSize(node, t);
  const float g = applySizeStep(t, node.size, t.spacing_medium) * widgetDensityFactor(t);
  if (!node.text.empty()) {
    // The baseline is centred on the header in the same way as in alerts: size 14 in a header of
    // 40 gives (9.8 + 40) / 2 = 24.9. Room for the chevron and the gap is taken off the width, so
    // a long title ends before the icon.
    TRY(drawText(b, widgetDiffId(node.widget_id, 6),
                 {.text = node.text,
                   .size = size,
                   .origin = {content.x, content.y + (0.7f * size + header) / 2},
                   .max_width = std::max(content.width - n - g, 1.0f),
                   .align = nodeAlignment(node),
                   .overflow = control_emit::nodeOverflow(node),
                   .color = titleColor(node, tokens, t, theme(t, ThemeColor::text))},
                 t));
  }
  const Rect square = snapWidgetRect(t, {content.x + content.width - n, content.y + (header - n) / 2, n, n});
  TRY(accordionChevron(b, node, t, square));
  // The ring comes last so that nothing of the accordion's own chrome covers it.
  if (node.focused) TRY(accordionFocusRing(b, node, t));
  return {};
}

Status emitTabsListWidgetChrome(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  const Rect f = standardizedRect(node.frame);
  if (f.width == 0 || f.height == 0) return {};
  const ControlVisualTokens& tokens = tokenBlock(t, ControlTokenBlock::tabs_list);
  const float radius = radiusRule(node, tokens, t.corner_radius);
  const std::uint64_t fill_id = widgetDiffId(node.widget_id, 1);
  // Two looks share this emitter: a filled box, or a bar along the bottom edge when the theme asks
  // for an underline.
  if (t.tabs_list_underline == 0) {
    TRY(fillRoundedRect(b, fill_id, node.frame, uniformRadii(radius),
                        firstSet(node.fill_color, tokens.fill, theme(t, ThemeColor::muted_background))));
    // The box gets a border if the node or the tokens name a colour; the theme's border colour
    // alone is not enough.
    if (!node.border_color.set && !tokens.border.set) return {};
    return borderRule(b, node, tokens, t, 2, radius, theme(t, ThemeColor::border));
  }
  // The underline look has no default fill. Color{} merely ends the list of choices, as one of the
  // two before it is set here.
  if (node.fill_color.set || tokens.fill.set) {
    TRY(fillRoundedRect(b, fill_id, node.frame, uniformRadii(radius), firstSet(node.fill_color, tokens.fill, Color{})));
  }
  // The bar is never thicker than the list is high, so its top edge stays within the frame. A list
  // 36 high with a width of 1 has its bar at 35.
  const float d = std::min(f.height, borderWidth(node, tokens, t));
  if (!(d > 0)) return {};
  const Rect bar = snapWidgetRect(t, {f.x, f.y + f.height - d, f.width, d});
  return fillRect(b, widgetDiffId(node.widget_id, 2), bar,
                  firstSet(node.border_color, tokens.border, theme(t, ThemeColor::border)));
}

Status emitDataRowWidgetWash(Builder& b, const WidgetNode& node, const WidgetRenderTheme& t) {
  // The three flags go in as hovered, pressed, selected; the order matters, because the braces
  // carry no names.
  const Color wash = listItemFillColor(node.hover_fill_suppressed != 0, node.kind, t,
                                       {node.hovered != 0, node.pressed != 0, node.selected != 0});
  // A row whose resulting colour is fully transparent adds no command.
  if (!(wash.a > 0)) return {};
  return fillRect(b, widgetDiffId(node.widget_id, 1), node.frame, wash);
}

}  // namespace teskar
