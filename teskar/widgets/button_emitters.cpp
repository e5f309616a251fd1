// Buttons, icon buttons, their border and the label beside toggles,
// checkboxes and radios.
#include <algorithm>

#include "teskar/text/text_measure.hpp"
#include "teskar/widgets/control_emit_support.hpp"
#include "teskar/widgets/control_emitters.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/focus_ring.hpp"
#include "teskar/widgets/vector_icons.hpp"
#include "teskar/widgets/widget_tokens.hpp"

namespace teskar {
namespace {

using control_emit::firstSet;

// Part numbers tell apart the commands of one widget when combined with its id in widgetDiffId.
// The icon button's glyph uses 3, which is the focus ring's number in a text button, so each
// emitter hands its own focus part to emitButtonBody.
constexpr std::uint64_t kButtonFillPart = 1;
constexpr std::uint64_t kButtonBorderPart = 2;
constexpr std::uint64_t kButtonBorderClipPart = 0;
constexpr std::uint64_t kButtonFocusPart = 3;
constexpr std::uint64_t kButtonTextPart = 4;
constexpr std::uint64_t kButtonIconPart = 5;
constexpr std::uint64_t kIconButtonGlyphPart = 3;
constexpr std::uint64_t kIconButtonFocusPart = 15;

constexpr Color kTransparent{0, 0, 0, 0};

// Horizontal padding of a button label; size class 3 (square) has none.
float buttonPadding(const WidgetNode& node, const WidgetRenderTheme& theme) {
  // Any size not handled below keeps the medium padding. Density scales the chosen value last: 12
  // with a factor of 0.75 gives 9.
  float padding = theme.control_padding_medium;
  switch (node.size) {
    case WidgetSize::small: padding = theme.control_padding_small; break;
    case WidgetSize::large: padding = theme.control_padding_large; break;
    case WidgetSize::square: return 0;
    default: break;
  }
  return padding * widgetDensityFactor(theme);
}

// Fill, border and (when focused) focus ring, shared by both button kinds.
Status emitButtonBody(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                      const CornerRadii& radii, std::uint64_t focus_part) {
  TRY(control_emit::fillRoundedRect(builder, widgetDiffId(node.widget_id, kButtonFillPart), node.frame, radii,
                                    buttonFillColor(node, theme)));
  TRY(emitButtonBorder(builder, node, theme, radii));
  if (node.focused != 0) TRY(emitWidgetFocusRingForRect(builder, node, theme, focus_part, node.frame, radii));
  return {};
}

// Picks the border colour by precedence: the node's own colour, then the group's token for a kept
// group button, then the button's token with a fallback by variant. The accent and the disabled
// fade are applied to the result afterwards.
Color buttonBorderColor(const WidgetNode& node, const WidgetRenderTheme& theme) {
  Color color;
  if (node.border_color.set) {
    color = node.border_color.value;
  } else if (isKeptGroupButton(node, theme)) {
    // Without a group token the border vanishes; the variant's colour is not consulted here.
    color = firstSet(tokenBlock(theme, ControlTokenBlock::button_group).border, kTransparent);
  } else {
    const std::uint8_t variant = buttonVariant(node);
    // Variants other than 0 to 3 stay transparent unless a token sets their border.
    Color by_variant = kTransparent;
    if (variant == 0 || variant == 2 || variant == 3) by_variant = themeColor(theme, ThemeColor::border);
    if (variant == 1) by_variant = themeColor(theme, ThemeColor::primary);
    color = firstSet(buttonControlVisualTokens(node, theme).border, by_variant);
  }
  const std::uint8_t variant = buttonVariant(node);
  // The accent overrides even an explicit border colour: a node of variant 1 with both set gets
  // the accent as its border.
  if ((variant == 1 || variant == 5) && node.accent_fill_color.set) color = node.accent_fill_color.value;
  return disabledAlpha(theme, node.disabled != 0, color);
}

// The label with an icon beside it: icon first, then the text between the
// content start and the frame's padded right edge (icon leading) or the
// icon's left gap (icon trailing); the two stay centred as a group.
Status emitButtonIconAndLabel(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                              const control_emit::LineText& base, float padding, const VectorIcon& icon) {
  const Rect& f = node.frame;
  const float side = base.size + theme.icon_size_over_text;
  const float icon_top = f.y + (f.height - side) / 2;
  const std::uint64_t icon_id = node.widget_id;
  // An icon alone is centred in the whole frame; padding and the trailing flag play no part.
  if (node.text.empty()) {
    const Rect rect{f.x + (f.width - side) / 2, icon_top, side, side};
    return emitVectorIcon(builder, icon_id, kButtonIconPart, rect, base.color, icon);
  }
  const float gap = theme.icon_label_gap * widgetDensityFactor(theme);
  const float text_width = measureTextWidthForFont(theme.text_measurer, base.font_id, node.text, base.size);
  const float inner = std::max(f.width - 2 * padding, 0.0f);
  // Icon, gap and text together, limited to the padded width. With frame x 0, width 100, padding
  // 10, side 16, gap 4 and text width 40, inner is 80, content 60 and start 20. A leading icon
  // then sits at 20 and its text at 40; a trailing icon sits at 64 with its text from 20 to 60. If
  // the text were 200 wide, content would stop at 80 and the text would get the 60 left beside the
  // icon and gap.
  const float content = std::min(inner, text_width + side + gap);
  const float start = f.x + padding + std::max((inner - content) / 2, 0.0f);
  float icon_x = start;
  float text_start = start + side + gap;
  float text_end = f.x + f.width - padding;
  if (node.icon_trailing != 0) {
    icon_x = start + content - side;
    text_start = start;
    text_end = icon_x - gap;
  }
  TRY(emitVectorIcon(builder, icon_id, kButtonIconPart, {icon_x, icon_top, side, side}, base.color, icon));
  control_emit::LineText line = base;
  line.origin = snapTextOrigin(theme, {text_start, base.origin.y});
  // A frame too narrow for icon and gap would give a zero or negative width, so at least 1 is
  // passed on.
  line.max_width = std::max(text_end - text_start, 1.0f);
  // text_start already contains the centring. Behind a leading icon the line may have spare room
  // up to the padded edge, and centring within it would pull the text away from the icon.
  line.align = TextAlignment::start;
  return control_emit::drawLineText(builder, widgetDiffId(node.widget_id, kButtonTextPart), line, theme);
}

}  // namespace

// Takes the node's radius first, then the token's, then the theme's for the size. A node radius
// set to 0 counts as set and gives square corners.
CornerRadii buttonCornerRadii(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens tokens = buttonControlVisualTokens(node, theme);
  float r = node.size == WidgetSize::small ? theme.corner_radius_small : theme.corner_radius;
  if (node.corner_radius.set) {
    r = std::max(node.corner_radius.value, 0.0f);
  } else if (tokens.radius.set) {
    r = tokens.radius.value;
  }
  r = std::max(r, 0.0f);
  if (theme.keep_group_corners != 0) return control_emit::uniformRadii(r);
  // Outer members of a group keep their radii on the outward side only, and the middle one has
  // none, so neighbours meet with square corners. Other positions are treated as a button on its
  // own.
  switch (node.group_position) {
    case 1: return {r, 0, 0, r};
    case 2: return {0, 0, 0, 0};
    case 3: return {0, r, r, 0};
    default: return control_emit::uniformRadii(r);
  }
}

Status emitButtonWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const CornerRadii radii = buttonCornerRadii(node, theme);
  const float size = controlTextSize(theme, node.size);
  const float padding = buttonPadding(node, theme);
  TRY(emitButtonBody(builder, node, theme, radii, kButtonFocusPart));
  const Rect& f = node.frame;
  // The text box is the frame less the padding on both sides, and the label is centred in it: a
  // frame 100 wide with padding 10 starts the box 10 in and makes it 80 wide.
  const control_emit::LineText label{
      .font_id = controlFontId(theme),
      .text = node.text,
      .size = size,
      .origin = snapTextOrigin(theme, {f.x + padding, textBaselineInBox(size, f.y, f.height)}),
      .max_width = std::max(f.width - 2 * padding, 1.0f),
      .align = TextAlignment::center,
      .overflow = control_emit::nodeOverflow(node),
      .color = buttonTextColorForWidget(node, theme),
  };
  if (node.icon.empty()) {
    return control_emit::drawLineText(builder, widgetDiffId(node.widget_id, kButtonTextPart), label, theme);
  }
  // The label's origin has been snapped already, and emitButtonIconAndLabel snaps again once it
  // knows its own x. Passing the plain baseline avoids snapping a snapped value.
  control_emit::LineText unsnapped = label;
  unsnapped.origin.y = textBaselineInBox(size, f.y, f.height);
  return emitButtonIconAndLabel(builder, node, theme, unsnapped, padding, vectorIconForName(node.icon));
}

Status emitIconButtonWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const CornerRadii radii = buttonCornerRadii(node, theme);
  TRY(emitButtonBody(builder, node, theme, radii, kIconButtonFocusPart));
  const Rect& f = node.frame;
  const float glyph = iconButtonGlyphSize(node, theme);
  const Color color = buttonTextColorForWidget(node, theme);
  // An icon name wins over text, which is drawn only when no icon is named. Both use glyph, as the
  // icon's side or as the text size.
  if (!node.icon.empty()) {
    const Rect rect{f.x + (f.width - glyph) / 2, f.y + (f.height - glyph) / 2, glyph, glyph};
    return emitVectorIcon(builder, node.widget_id, kIconButtonGlyphPart, rect, color, vectorIconForName(node.icon));
  }
  if (node.text.empty()) return {};
  // Without a measurer the estimate reads the regular face.
  const std::uint64_t measure_font = theme.text_measurer != nullptr ? theme.base_font_id : 1;
  const float width = measureTextWidthForFont(theme.text_measurer, measure_font, node.text, glyph);
  CanvasCommand command;
  command.kind = CanvasCommandKind::draw_text;
  command.diff_id = widgetDiffId(node.widget_id, kIconButtonGlyphPart);
  // This run is given neither an alignment nor a width limit, so its centring is worked out here.
  // In a frame 30 wide, text of width 14 starts 8 in; text of width 40 starts at the left edge and
  // runs past the right one.
  const Point origin = snapTextOrigin(
      theme, {f.x + std::max(0.0f, (std::max(f.width, 0.0f) - width) / 2), textBaselineInBox(glyph, f.y, f.height)});
  command.text = TextRun{.font_id = theme.base_font_id, .text = node.text, .size = glyph, .x = origin.x,
                         .y = origin.y, .color = color};
  return append(builder, command);
}

Status emitButtonBorder(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                        const CornerRadii& radii) {
  const float width = buttonStrokeWidth(node, theme);
  const CanvasCommand stroke = control_emit::strokeRectCommand(widgetDiffId(node.widget_id, kButtonBorderPart),
                                                               node.frame, radii, width,
                                                               buttonBorderColor(node, theme), theme);
  // Positions 2 and 3 have a neighbour on their left. When the theme keeps group corners, each
  // member draws its full border.
  const bool joined = (node.group_position == 2 || node.group_position == 3) && theme.keep_group_corners == 0;
  if (!joined) return append(builder, stroke);
  // The member's left border line would double its neighbour's right one:
  // clip it away from the middle of that line.
  const Rect& f = node.frame;
  // Read from the finished command, so the clip follows the line as it will be drawn: rect.x 100
  // with stroke width 1 starts the clip at 100.5.
  const float clip_x = stroke.rect.x + stroke.stroke.width / 2;
  // The other three sides reach one border width past the frame, so only the left line is cut. For
  // a frame from 100 to 150 and width 1, the clip runs from 100.5 to 151.
  const CanvasClip clip{
      .diff_id = widgetDiffId(node.widget_id, kButtonBorderClipPart),
      .rect = {clip_x, f.y - width, std::max(f.x + f.width + width - clip_x, 0.0f), f.height + 2 * width},
  };
  TRY(pushClip(builder, clip));
  TRY(append(builder, stroke));
  // Ends the clip before the focus ring and label that follow, which would otherwise be cut as
  // well.
  return popClip(builder);
}

Status emitControlLabelWithColor(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                                 std::uint64_t part, Color color, float label_x) {
  if (node.text.empty()) return {};
  const float size = labelTextSize(theme, node.size);
  const Rect& f = node.frame;
  // The node's own text colour wins over the caller's, but a disabled node shows the muted colour
  // whatever either says.
  Color shown = firstSet(node.text_color, color);
  if (node.disabled != 0) shown = themeColor(theme, ThemeColor::muted_text);
  // The label runs from label_x to the frame's right edge: in a frame from 0 to 120 with label_x
  // 24 it may be 96 wide. The floor of 1 covers a label_x at or beyond that edge.
  const control_emit::LineText label{
      .font_id = theme.base_font_id,
      .text = node.text,
      .size = size,
      .origin = snapTextOrigin(theme, {label_x, textBaselineInBox(size, f.y, f.height)}),
      .max_width = std::max(f.x + f.width - label_x, 1.0f),
      .align = TextAlignment::start,
      .overflow = control_emit::nodeOverflow(node),
      .color = shown,
  };
  return control_emit::drawLineText(builder, widgetDiffId(node.widget_id, part), label, theme);
}

}  // namespace teskar
