/*
 * Draws the simple content widgets, from text, icons, images and badges to data cells and
 * dividers, by appending canvas commands to a Builder. An emitter resolves its sizes and colours
 * first, as a rule from the node's own value, then the component's tokens, then the theme, and
 * appends in paint order, background before content. Commands are named by widget id plus a small
 * part number that must stay distinct within one widget and stable between frames. TRY hands the
 * first failed append straight back to the caller, and commands appended before it are not taken
 * back here. A clip that is pushed must be popped after the content it covers.
 */
#include "teskar/widgets/content_emitters.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/canvas/model/builder.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/focus_ring.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/text_editing_drawing.hpp"
#include "teskar/widgets/text_span_emitter.hpp"
#include "teskar/widgets/vector_icons.hpp"
#include "teskar/widgets/widget_metrics.hpp"
#include "teskar/widgets/widget_tokens.hpp"

namespace teskar {
namespace {

// Nested calls read from the outside in: the outermost set value wins and the innermost argument
// is the last resort. All fallbacks are evaluated before the call, so they must be valid to
// compute even when unused. Both arguments have to agree on T exactly, or deduction fails.
template <class T>
T pick(const OptionalValue<T>& first, T otherwise) {
  return first.set ? first.value : otherwise;
}

// The colour of text and glyphs of most content widgets: muted when
// disabled, else the node's text colour, else the theme's.
Color contentTextColor(const WidgetNode& node, const WidgetRenderTheme& theme) {
  if (node.disabled) return themeColor(theme, ThemeColor::muted_text);
  return pick(node.text_color, themeColor(theme, ThemeColor::text));
}


// A node's frame with a negative width or height folded into its origin;
// empty when either size is 0.
bool frameIsEmpty(const Rect& frame) { return frame.width == 0 || frame.height == 0; }

CornerRadii equalRadii(float r) { return {r, r, r, r}; }

// Here any nonzero value means visible. emitTextWidget tests the same field to decide whether to
// clip, so the two readings must stay in step.
TextOverflow nodeOverflow(const WidgetNode& node) {
  return node.text_overflow ? TextOverflow::visible : TextOverflow::ellipsis;
}

// Only 0, 1 and 2 are cast to the enum; a larger number falls back to start instead of becoming an
// enum value without a name.
TextAlignment nodeAlignment(const WidgetNode& node) {
  return node.text_alignment <= 2 ? static_cast<TextAlignment>(node.text_alignment) : TextAlignment::start;
}

// One line of text in the base font with layout options.
struct LineText {
  std::string_view text;
  // Also sets the line height, which is 1.25 times this.
  float size = 0;
  // The width used for alignment and for the ellipsis. Callers that subtract insets keep it at 1
  // or more, or skip the text.
  float max_width = 0;
  TextAlignment align = TextAlignment::start;
  TextOverflow overflow = TextOverflow::ellipsis;
  // x is the left edge of the text box and y the baseline, not the top of the line. It is given
  // unsnapped.
  Point origin;
  Color color;
};

// `part` must differ from the other parts the same widget uses, since it alone separates their
// diff ids. The line height is derived from the size, so 16 gives 20.
Status appendLineText(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                      std::uint64_t part, const LineText& line) {
  CanvasCommand command;
  command.kind = CanvasCommandKind::draw_text;
  command.diff_id = widgetDiffId(node.widget_id, part);
  command.text.font_id = theme.base_font_id;
  command.text.text = line.text;
  command.text.options = {.measure = theme.text_measurer,
                          .max_width = line.max_width,
                          .line_height = 1.25f * line.size,
                          .wrap = TextWrap::none,
                          .align = line.align,
                          .overflow = line.overflow};
  command.text.has_options = 1;
  command.text.size = line.size;
  // Snapping happens once, here, so callers pass the exact origin and must not round it
  // themselves.
  const Point origin = snapTextOrigin(theme, line.origin);
  command.text.x = origin.x;
  command.text.y = origin.y;
  command.text.color = line.color;
  return append(builder, command);
}

// Radii are copied only for the rounded kind; callers that fill a plain rectangle pass an empty
// value.
Status appendFill(Builder& builder, CanvasCommandKind kind, std::uint64_t diff_id, Rect rect, CornerRadii radii,
                  Color color) {
  CanvasCommand command;
  command.kind = kind;
  command.diff_id = diff_id;
  command.rect = rect;
  if (kind == CanvasCommandKind::fill_rounded_rect) command.radii = radii;
  command.paint.color = color;
  return append(builder, command);
}

// The rectangle is adjusted as a last step, from the finished command, because the snapping takes
// the whole command with its stroke width.
Status appendHairlineStroke(Builder& builder, const WidgetRenderTheme& theme, std::uint64_t diff_id, Rect rect,
                            float radius, Color color, float width) {
  CanvasCommand command;
  command.kind = CanvasCommandKind::stroke_rect;
  command.diff_id = diff_id;
  command.rect = rect;
  command.radii = equalRadii(radius);
  command.stroke.paint.color = color;
  command.stroke.width = width;
  return append(builder, snapHairlineStrokeRect(command, theme.snap_frames != 0, theme.snap_scale));
}

Status appendImage(Builder& builder, const WidgetNode& node, std::uint64_t part, float radius) {
  CanvasCommand command;
  command.kind = CanvasCommandKind::draw_image;
  command.diff_id = widgetDiffId(node.widget_id, part);
  command.image = node.image_id;
  command.src = node.image_source.value;
  // Tells whether `src` was given; `src` itself is copied from the node either way.
  command.src_present = node.image_source.set;
  command.dst = node.frame;
  command.opacity = node.image_opacity;
  command.radii = equalRadii(radius);
  // Fit numbers 0 to 2 are cast as they are, and larger ones mean stretch.
  command.fit = node.image_fit <= 2 ? static_cast<ImageFit>(node.image_fit) : ImageFit::stretch;
  // Only the lowest bit counts, so 3 is linear and 2 is nearest.
  command.sampling = (node.image_sampling & 1) != 0 ? ImageSampling::linear : ImageSampling::nearest;
  return append(builder, command);
}

// Each caller follows this with popClip once its content is appended. The clip takes a part number
// of its own, apart from the content it encloses.
Status pushFrameClip(Builder& builder, const WidgetNode& node, std::uint64_t part, float radius) {
  return pushClip(builder, {.diff_id = widgetDiffId(node.widget_id, part), .rect = node.frame,
                            .radii = equalRadii(radius)});
}

// Variants outside 0 … 5 act as variant 0.
std::uint8_t nodeVariant(const WidgetNode& node) { return node.variant <= 5 ? node.variant : 0; }

// Suppression affects hover alone; a pressed or selected node still gets its state fill.
bool hoveredForFill(const WidgetNode& node) { return node.hovered && !node.hover_fill_suppressed; }

// ---- badge colours ------------------------------------------------------------

Color badgeFill(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& t) {
  // The fill is found in two steps: first the colour for variant and state, then the node's own
  // colour over it. That last step also applies to a disabled badge, so a colour set on the node
  // replaces the disabled fill too.
  const std::uint8_t variant = nodeVariant(node);
  Color fill;
  if (node.disabled) {
    fill = pick(t.disabled_fill, themeColor(theme, ThemeColor::disabled_field_background));
  } else {
    Color base{};  // variants 3 and 4 at rest: transparent
    switch (variant) {
      case 0:
      case 1: base = themeColor(theme, ThemeColor::primary); break;
      case 2: base = themeColor(theme, ThemeColor::muted_background); break;
      case 5:
        base = themeColor(theme, ThemeColor::destructive);
        // Replaces the alpha of the theme colour rather than scaling it, clamped to 0 to 1, so
        // variant 5 becomes a light tint.
        base.a = std::clamp(theme.opacity_0_12, 0.0f, 1.0f);
        break;
      default:
        if (hoveredForFill(node) || node.pressed) base = themeColor(theme, ThemeColor::muted_background);
        break;
    }
    // Order matters: a pressed badge takes the pressed token first. Without it, pressed and
    // selected share the chain active, hover, fill, base. A selected badge whose tokens set only a
    // hover fill is therefore drawn in that hover fill even when the pointer is elsewhere.
    if (node.pressed && t.pressed_fill.set) {
      fill = t.pressed_fill.value;
    } else if (node.pressed || node.selected) {
      fill = pick(t.active_fill, pick(t.hover_fill, pick(t.fill, base)));
    } else if (hoveredForFill(node)) {
      fill = pick(t.hover_fill, pick(t.fill, base));
    } else {
      fill = pick(t.fill, base);
    }
  }
  // Variants 0, 1 and 5 listen to the node's accent fill, and 2, 3 and 4 to its plain fill.
  // Setting the other field has no effect on the fill.
  const bool accent = variant <= 1 || variant == 5;
  return accent ? pick(node.accent_fill_color, fill) : pick(node.fill_color, fill);
}

// A border token outranks the variant colour, so the node's accent fill tints the border only
// while that token is unset. The node's border colour overrides them all.
Color badgeBorderColor(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& t) {
  const std::uint8_t variant = nodeVariant(node);
  Color color = themeColor(theme, ThemeColor::border);
  if (t.border.set) {
    color = t.border.value;
  } else if (variant <= 1) {
    color = pick(node.accent_fill_color, themeColor(theme, ThemeColor::primary));
  } else if (variant == 5) {
    color = pick(node.accent_fill_color, themeColor(theme, ThemeColor::destructive));
  }
  return pick(node.border_color, color);
}

Color badgeContentColor(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& t) {
  // Returns before the node's colours are looked at, so unlike the fill, the text of a disabled
  // badge can't be recoloured by the node.
  if (node.disabled) return pick(t.disabled_text, themeColor(theme, ThemeColor::muted_text));
  const std::uint8_t variant = nodeVariant(node);
  if (variant <= 1) return pick(node.accent_text_color, pick(t.text, themeColor(theme, ThemeColor::primary_text)));
  // The text takes the full destructive colour because the fill under it is only a tint of the
  // same colour.
  if (variant == 5) return pick(node.accent_text_color, pick(t.text, themeColor(theme, ThemeColor::destructive)));
  return pick(node.text_color, pick(t.text, themeColor(theme, ThemeColor::text)));
}

}  // namespace

// ---- text and icons -------------------------------------------------------------

Status emitTextWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  // Spans take over completely: the plain text is then ignored, and clip and selection are left to
  // the span emitter.
  if (!node.spans.empty()) return emitTextSpansWidget(builder, node, theme);
  if (node.text.empty()) return {};
  const bool clips = node.text_overflow != 0;
  if (clips) TRY(pushFrameClip(builder, node, 9, 0));
  // Appended before the text so that the highlight lies behind the glyphs.
  TRY(emitStaticTextSelection(builder, node, theme));
  const float size = widgetBodyTextSize(node, theme);
  float max_width = node.frame.width;
  // Adds half a device pixel of slack, 0.25 at scale 2. Text that is a hair wider than its frame
  // after snapping then still fits and isn't cut to an ellipsis. The scale is checked first
  // because it is a divisor.
  if (theme.snap_frames && snapScaleUsable(theme.snap_scale)) max_width += 0.5f / theme.snap_scale;
  TRY(appendLineText(builder, node, theme, 1,
                     {.text = node.text,
                      .size = size,
                      .max_width = max_width,
                      .align = nodeAlignment(node),
                      .overflow = nodeOverflow(node),
                      .origin = {node.frame.x, textBaselineInBox(size, node.frame.y, node.frame.height)},
                      .color = contentTextColor(node, theme)}));
  // Uses the same flag as the push, so the clip stack is level again when the widget is done.
  if (clips) TRY(popClip(builder));
  return {};
}

// Tries three sources in order: the icon name, the text as an icon name, then the text as a glyph.
// They all use part 1, which works because only one of them is ever drawn for a node.
Status emitIconWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const Color color = contentTextColor(node, theme);
  if (!node.icon.empty()) {
    return emitVectorIcon(builder, node.widget_id, 1, node.frame, color, vectorIconForName(node.icon));
  }
  if (node.text.empty()) return {};
  // This lookup can come back empty, which lets ordinary text go on to the glyph path below.
  if (const VectorIcon* named = findVectorIcon(node.text); named != nullptr) {
    return emitVectorIcon(builder, node.widget_id, 1, node.frame, color, *named);
  }
  // Any other text is drawn as one glyph, centred.
  const float k = iconButtonGlyphSize(node, theme);
  // Without a measurer the width is estimated with font 1, while the command below still names the
  // theme's base font.
  const std::uint64_t estimate_font = theme.text_measurer != nullptr ? theme.base_font_id : 1;
  const float width = measureTextWidthForFont(theme.text_measurer, estimate_font, node.text, k);
  // A glyph 16 wide in a frame of 24 starts 4 from the left. One wider than the frame would get a
  // negative offset, so it is held at the left edge and runs out on the right.
  const Point origin =
      snapTextOrigin(theme, {node.frame.x + std::max(0.0f, (std::max(node.frame.width, 0.0f) - width) / 2),
                             textBaselineInBox(k, node.frame.y, node.frame.height)});
  // No layout options are set, as the origin is already centred; there is no ellipsis or alignment
  // on this path.
  CanvasCommand command;
  command.kind = CanvasCommandKind::draw_text;
  command.diff_id = widgetDiffId(node.widget_id, 1);
  command.text.font_id = theme.base_font_id;
  command.text.text = node.text;
  command.text.size = k;
  command.text.x = origin.x;
  command.text.y = origin.y;
  command.text.color = color;
  return append(builder, command);
}

// ---- images and decorations ---------------------------------------------------------

Status emitImageWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme&) {
  // Image id 0 means that no image is set, which is a normal case and not an error.
  if (node.image_id == 0 || node.frame.width == 0 || node.frame.height == 0) return {};
  // A covering image keeps its proportions and can reach past the frame, so it alone needs the
  // clip.
  const bool cover = node.image_fit == static_cast<std::uint8_t>(ImageFit::cover);
  if (cover) TRY(pushFrameClip(builder, node, 2, 0));
  TRY(appendImage(builder, node, 1, 0));
  if (cover) TRY(popClip(builder));
  return {};
}

// Paints from back to front: background, then image or initials, then the border, which therefore
// covers the edge of the image. An image wins over text when both are set.
Status emitAvatarWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens t = componentControlVisualTokens(WidgetKind::avatar, theme);
  // A radius set on the node is taken as it is. Only the token radius, or half the height in its
  // absence, goes through the size adjustment; half the height makes a square frame round.
  const float radius =
      node.corner_radius.set ? node.corner_radius.value : sizedCornerRadius(pick(t.radius, node.frame.height / 2), node.size);
  const Color fill = pick(node.fill_color, pick(t.fill, themeColor(theme, ThemeColor::muted_background)));
  TRY(appendFill(builder, CanvasCommandKind::fill_rounded_rect, widgetDiffId(node.widget_id, 1), node.frame,
                 equalRadii(radius), fill));
  if (node.image_id != 0) {
    // The image is clipped to the same radius as the background, so its corners don't show outside
    // the rounded shape.
    TRY(pushFrameClip(builder, node, 2, radius));
    TRY(appendImage(builder, node, 3, radius));
    TRY(popClip(builder));
  } else if (!node.text.empty()) {
    const float size = labelTextSize(theme, node.size);
    // A disabled avatar stays muted even if the node or the tokens set a text colour.
    Color color = themeColor(theme, ThemeColor::muted_text);
    if (!node.disabled) color = pick(node.text_color, pick(t.text, color));
    TRY(appendLineText(builder, node, theme, 3,
                       {.text = node.text,
                        .size = size,
                        .max_width = std::max(node.frame.width, 1.0f),
                        .align = TextAlignment::center,
                        .overflow = TextOverflow::ellipsis,
                        .origin = {node.frame.x, textBaselineInBox(size, node.frame.y, node.frame.height)},
                        .color = color}));
  }
  // A negative width from any of the three sources is raised to 0. The border command is appended
  // even then.
  const float width = std::max(pick(node.stroke_width, pick(t.stroke, theme.stroke_thickness)), 0.0f);
  const Color border = pick(node.border_color, pick(t.border, themeColor(theme, ThemeColor::border)));
  return appendHairlineStroke(builder, theme, widgetDiffId(node.widget_id, 4), node.frame, radius, border, width);
}

// Draws fill, optional border, then icon and text. Icon and text take the same content colour.
// Parts 3 and 4 name text and icon, although the icon is appended first; the numbers are
// identities, not an order.
Status emitBadgeWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens t = componentControlVisualTokens(WidgetKind::badge, theme);
  const Rect f = node.frame;
  const float d = widgetDensityFactor(theme);
  // One below the label size but never under 8 before the size step: a label size of 12 gives 11,
  // and 8 stays 8.
  const float text_size = sizedTextSize(std::max(theme.label_text_size - 1, 8.0f), node.size);
  const float p = applySizeStep(theme, node.size, theme.spacing_small) * d;
  // Here the node's own radius also goes through the size adjustment, unlike in the avatar.
  const float radius = sizedCornerRadius(pick(node.corner_radius, pick(t.radius, f.height / 2)), node.size);

  TRY(appendFill(builder, CanvasCommandKind::fill_rounded_rect, widgetDiffId(node.widget_id, 1), f,
                 equalRadii(radius), badgeFill(node, theme, t)));
  const bool variant3 = nodeVariant(node) == 3;
  // A border needs a stroke width from node or tokens, or variant 3. Setting just a border colour
  // draws none.
  if (node.stroke_width.set || t.stroke.set || variant3) {
    const float width = std::max(pick(node.stroke_width, pick(t.stroke, theme.stroke_thickness)), 0.0f);
    TRY(appendHairlineStroke(builder, theme, widgetDiffId(node.widget_id, 2), f, radius,
                             badgeBorderColor(node, theme, t), width));
  }

  const Color color = badgeContentColor(node, theme, t);
  const float baseline = textBaselineInBox(text_size, f.y, f.height);
  // Prepared for a badge without an icon: the text box is inset by p on both sides, so a width of
  // 60 with p 8 leaves 44. With an icon, only origin and width are changed below.
  LineText line{.text = node.text,
                .size = text_size,
                .max_width = std::max(f.width - 2 * p, 1.0f),
                .align = TextAlignment::center,
                .overflow = TextOverflow::ellipsis,
                .origin = {f.x + p, baseline},
                .color = color};
  if (node.icon.empty()) {
    if (node.text.empty()) return {};
    return appendLineText(builder, node, theme, 3, line);
  }
  const float n = labelTextSize(theme, node.size) + theme.icon_size_over_text;
  // An icon on its own is centred; next to text it starts at the left padding.
  const float icon_x = node.text.empty() ? f.x + (f.width - n) / 2 : f.x + p;
  TRY(emitVectorIcon(builder, node.widget_id, 4, {icon_x, f.y + (f.height - n) / 2, n, n}, color,
                     vectorIconForName(node.icon)));
  if (node.text.empty()) return {};
  const float g = applySizeStep(theme, node.size, theme.spacing_small) * d;
  line.origin.x = f.x + p + n + g;
  // With width 100, p 8, n 16 and g 8 the text starts at 8 + 16 + 8 = 32 and gets 100 - 16 - 8 -
  // 16 = 60, so it ends at 92, one padding from the right. Both steps are held at 1 or more for
  // narrow badges.
  line.max_width = std::max(std::max(f.width - n - g, 1.0f) - 2 * p, 1.0f);
  return appendLineText(builder, node, theme, 3, line);
}

Status emitStatusBarWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  // Must come before the empty check, which compares with exactly 0 and would let a negative size
  // through.
  const Rect f = standardizedRect(node.frame);
  if (frameIsEmpty(f)) return {};
  TRY(appendFill(builder, CanvasCommandKind::fill_rect, widgetDiffId(node.widget_id, 1), snapWidgetRect(theme, f), {},
                 pick(node.fill_color, themeColor(theme, ThemeColor::surface))));
  // The node can thicken the rule but not thin it: with a theme thickness of 1, a node value of 3
  // gives 3 and 0.5 still gives 1.
  const float rule = node.stroke_width.set ? std::max(theme.stroke_thickness, node.stroke_width.value)
                                           : theme.stroke_thickness;
  // Lies along the top edge, over the background just drawn.
  TRY(appendFill(builder, CanvasCommandKind::fill_rect, widgetDiffId(node.widget_id, 2),
                 snapWidgetRect(theme, {f.x, f.y, f.width, rule}), {},
                 pick(node.border_color, themeColor(theme, ThemeColor::border))));
  if (node.text.empty()) return {};

  const float size = sizedTextSize(theme.body_text_size, node.size);
  // Padding is taken as a whole. One nonzero side turns off all four defaults, so a node that sets
  // only left 20 gets 0 at the top, right and bottom rather than 7 and 14.
  const bool padded = std::any_of(std::begin(node.padding), std::end(node.padding), [](float v) { return v != 0; });
  const float top = padded ? node.padding[0] : 7, right = padded ? node.padding[1] : 14;
  const float bottom = padded ? node.padding[2] : 7, left = padded ? node.padding[3] : 14;
  const float content_width = f.width - left - right;
  const float content_height = f.height - top - bottom;
  // Written as a negated comparison so that a NaN size also ends here, after background and rule
  // are drawn.
  if (!(content_width > 0) || !(content_height > 0)) return {};
  // Top and bottom padding only decide whether there is room; the line is centred in the full
  // height. For height 28 and size 12 the line is 15 high, so the baseline is at 6.5 + 12 = 18.5.
  return appendLineText(builder, node, theme, 3,
                        {.text = node.text,
                         .size = size,
                         .max_width = content_width,
                         .align = nodeAlignment(node),
                         .overflow = nodeOverflow(node),
                         .origin = {f.x + std::min(left, f.width),
                                    f.y + std::max((f.height - 1.25f * size) / 2, 0.0f) + size},
                         .color = contentTextColor(node, theme)});
}

// ---- data cells ------------------------------------------------------------------

Result<ControlVisualTokens> emitDataCellWidgetChrome(Builder& builder, const WidgetNode& node,
                                                     const WidgetRenderTheme& theme) {
  const ControlVisualTokens t = listItemControlVisualTokens(WidgetKind::data_cell, theme);
  // A fill colour on the node replaces the state colour completely, so such a cell shows no hover,
  // press or selection wash.
  const Color wash =
      pick(node.fill_color, listItemFillColor(node.hover_fill_suppressed != 0, WidgetKind::data_cell, theme,
                                              {.hovered = node.hovered != 0, .pressed = node.pressed != 0,
                                               .selected = node.selected != 0}));
  // A fully transparent wash adds no command, which keeps resting cells cheap in a large grid.
  if (wash.a > 0) {
    TRY(appendFill(builder, CanvasCommandKind::fill_rect, widgetDiffId(node.widget_id, 1), node.frame, {}, wash));
  }
  // Any one of colour or width, from node or tokens, is enough for a border here, and the missing
  // half comes from the theme. This differs from the badge, where colour alone is not enough.
  if (node.border_color.set || t.border.set || node.stroke_width.set || t.stroke.set) {
    const Color color = pick(node.border_color, pick(t.border, themeColor(theme, ThemeColor::border)));
    const float width = std::max(pick(node.stroke_width, pick(t.stroke, theme.stroke_thickness)), 0.0f);
    TRY(appendHairlineStroke(builder, theme, widgetDiffId(node.widget_id, 2), node.frame, 0, color, width));
  }
  // The ring is appended after wash and border so that they don't cover it. The radius shapes only
  // the ring; the cell itself has square corners.
  if (node.focused) {
    const float radius =
        std::max(pick(node.corner_radius, sizedCornerRadius(theme.corner_radius_small, node.size)), 0.0f);
    TRY(emitWidgetFocusRingForRect(builder, node, theme, 3, node.frame, equalRadii(radius)));
  }
  // Hands the resolved tokens to the caller, which needs their text colours and need not look them
  // up again.
  return t;
}

// The chrome goes first so that the text lies over it, and if it fails no content is drawn. It
// uses parts 1 to 3, hence part 4 for the text.
Status emitDataCellContent(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens t = TRY(emitDataCellWidgetChrome(builder, node, theme));
  if (!node.spans.empty()) return emitTextSpansWidget(builder, node, theme);
  if (node.text.empty()) return {};
  const float size = sizedTextSize(theme.body_text_size, node.size);
  // Applied on both sides: a cell 100 wide with inset 8 leaves 84 for the text.
  const float inset = applySizeStep(theme, node.size, theme.spacing_small) * widgetDensityFactor(theme);
  Color color = themeColor(theme, ThemeColor::muted_text);
  if (!node.disabled) color = pick(node.text_color, pick(t.text, themeColor(theme, ThemeColor::text)));
  return appendLineText(builder, node, theme, 4,
                        {.text = node.text,
                         .size = size,
                         .max_width = std::max(node.frame.width - 2 * inset, 1.0f),
                         .align = nodeAlignment(node),
                         .overflow = nodeOverflow(node),
                         .origin = {node.frame.x + inset, textBaselineInBox(size, node.frame.y, node.frame.height)},
                         .color = color});
}

// ---- separators, skeletons and dividers -------------------------------------------

Status emitSeparatorWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const Rect f = standardizedRect(node.frame);
  if (frameIsEmpty(f)) return {};
  const ControlVisualTokens tokens = componentControlVisualTokens(WidgetKind::separator, theme);
  const float t = std::max(pick(node.stroke_width, pick(tokens.stroke, theme.stroke_thickness)), 0.0f);
  // The longer side gives the direction, and a square counts as horizontal. A frame of 200 by 10
  // with thickness 1 gives a bar 4.5 below the top, which is then snapped.
  const Rect bar = f.width >= f.height ? Rect{f.x, f.y + (f.height - t) / 2, f.width, t}
                                       : Rect{f.x + (f.width - t) / 2, f.y, t, f.height};
  // Falls back from the fill token to the border token before the theme, so a theme that styles
  // only borders also colours its separators.
  const Color color =
      pick(node.fill_color, pick(tokens.fill, pick(tokens.border, themeColor(theme, ThemeColor::border))));
  return appendFill(builder, CanvasCommandKind::fill_rect, widgetDiffId(node.widget_id, 1), snapWidgetRect(theme, bar),
                    {}, color);
}

// A single rounded rectangle without any state; the node's own radius goes through the size
// adjustment here too.
Status emitSkeletonWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens t = componentControlVisualTokens(WidgetKind::skeleton, theme);
  const float radius = sizedCornerRadius(pick(node.corner_radius, pick(t.radius, theme.corner_radius_small)), node.size);
  const Color color = pick(node.fill_color, pick(t.fill, themeColor(theme, ThemeColor::muted_background)));
  return appendFill(builder, CanvasCommandKind::fill_rounded_rect, widgetDiffId(node.widget_id, 1), node.frame,
                    equalRadii(radius), color);
}

// The bar is vertical whatever the shape of the frame: it is centred across the width and runs the
// full height. The rest of the frame stays undrawn.
Status emitSplitDividerWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const Rect f = standardizedRect(node.frame);
  if (frameIsEmpty(f)) return {};
  const float width = pick(node.stroke_width, theme.stroke_thickness);
  const bool active = node.hovered || node.pressed;
  const Color color = active ? pick(node.accent_fill_color, themeColor(theme, ThemeColor::primary))
                             : pick(node.border_color, themeColor(theme, ThemeColor::border));
  // Hover or press raises the bar to at least 2, so 1 becomes 2 while 3 stays 3. At rest the lower
  // limit is 0, which stops a negative width from turning the rectangle round.
  const float thickness = std::max(width, active ? 2.0f : 0.0f);
  TRY(appendFill(builder, CanvasCommandKind::fill_rect, widgetDiffId(node.widget_id, 1),
                 snapWidgetRect(theme, {f.x + (f.width - thickness) / 2, f.y, thickness, f.height}), {}, color));
  // The ring follows the whole frame, not the thin bar, and is appended after it.
  if (!node.focused) return {};
  return appendHairlineStroke(builder, theme, widgetDiffId(node.widget_id, 2), snapWidgetRect(theme, f),
                              theme.menu_corner_radius,
                              pick(node.focus_ring_color, themeColor(theme, ThemeColor::focus_ring)),
                              theme.focus_ring_width);
}

}  // namespace teskar
