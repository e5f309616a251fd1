/*
 * Turns a theme's token blocks and a widget node's state into the concrete colours, border widths
 * and stroke geometry to draw with. The family functions pick one block per widget kind, or lay a
 * specific block over a broader one. Button colours follow a fixed precedence: the disabled rules
 * first, then the node's own override, then the block's slots in a listed order, and last a theme
 * colour. Slots are addressed by number through one shared table, so the fill and text rules
 * depend on its order. No state is kept between calls.
 */
#include "teskar/widgets/widget_tokens.hpp"

#include <cmath>
#include <initializer_list>
#include <optional>

namespace teskar {
namespace {

using Block = ControlTokenBlock;

// Positions in this table are the numbers passed to slotOr: 0 fill, 1 hover, 2 active, 3 pressed,
// 4 disabled fill, 5 disabled text, 6 text, 7 active group text, 8 border. Reordering it would
// silently change which colours those lists read. The merge walks it too, so a colour left out
// would never be merged.
constexpr OptionalValue<Color> ControlVisualTokens::*kColorSlots[] = {
    &ControlVisualTokens::fill,          &ControlVisualTokens::hover_fill,
    &ControlVisualTokens::active_fill,   &ControlVisualTokens::pressed_fill,
    &ControlVisualTokens::disabled_fill, &ControlVisualTokens::disabled_text,
    &ControlVisualTokens::text,          &ControlVisualTokens::active_group_text,
    &ControlVisualTokens::border,
};

template <class T>
OptionalValue<T> firstSet(const OptionalValue<T>& primary, const OptionalValue<T>& fallback) {
  // Takes value and flag together from one side, so the result is unset only when both sides are.
  return primary.set ? primary : fallback;
}

ControlVisualTokens block(const WidgetRenderTheme& theme, Block b) { return tokenBlock(theme, b); }

ControlVisualTokens merged(const WidgetRenderTheme& theme, Block primary, Block fallback) {
  return controlVisualTokensWithFallback(tokenBlock(theme, primary), tokenBlock(theme, fallback));
}

// The first set slot among `slots` (indices into kColorSlots), else `otherwise`.
Color slotOr(const ControlVisualTokens& tokens, std::initializer_list<int> slots, Color otherwise) {
  for (int slot : slots) {
    // Each index must lie within 0 to 8, the bounds of kColorSlots.
    const OptionalValue<Color>& value = tokens.*kColorSlots[slot];
    // Only the flag is tested, so a slot set to a fully transparent colour still wins over later
    // ones.
    if (value.set) return value.value;
  }
  return otherwise;
}

Color withAlpha(Color color, float alpha) {
  // Overwrites the alpha, so the result does not depend on how opaque the theme colour was.
  color.a = alpha;
  return color;
}

constexpr Color kTransparent{0, 0, 0, 0};

bool isToggleLikeButton(WidgetKind kind) {
  return kind == WidgetKind::toggle_button || kind == WidgetKind::selectable_button;
}

// Indexed by buttonVariant, which maps values above 5 to 0 and so keeps the index inside these six
// entries.
constexpr Block kVariantBlocks[6] = {Block::button_variant_0, Block::button_variant_1, Block::button_variant_2,
                                     Block::button_variant_3, Block::button_variant_4, Block::button_variant_5};

// The fill of an enabled button, before the node's own override.
Color enabledButtonFill(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& t,
                        bool grouped) {
  const auto c = [&](ThemeColor name) { return themeColor(theme, name); };
  const bool pressed = node.pressed != 0;
  const bool selected = node.selected != 0;
  // A suppressed hover counts as no hover, so the button shows the fill it would have without the
  // pointer.
  const bool hovered = node.hovered != 0 && node.hover_fill_suppressed == 0;
  if (grouped) {
    // A grouped button ignores its variant. Pressed is tested before selected and selected before
    // hovered, so with several flags set the strongest one decides.
    if (pressed) return slotOr(t, {3, 2}, c(ThemeColor::pressed_background));
    if (selected) return slotOr(t, {2}, c(ThemeColor::pressed_background));
    if (hovered) return slotOr(t, {1, 0}, c(ThemeColor::muted_background));
    return slotOr(t, {0}, c(ThemeColor::muted_background));
  }
  switch (buttonVariant(node)) {
    case 1:
      // The list runs from the exact state down to the resting fill. A block that sets just slot 0
      // therefore keeps that colour when pressed, and the theme's pressed opacity is not applied
      // to it.
      if (pressed) return slotOr(t, {3, 2, 1, 0}, colorWithAlphaScaled(c(ThemeColor::primary), theme.primary_pressed_opacity));
      if (selected) return slotOr(t, {2, 1, 0}, c(ThemeColor::primary));
      if (hovered) return slotOr(t, {1, 0}, colorWithAlphaScaled(c(ThemeColor::primary), theme.primary_hover_opacity));
      return slotOr(t, {0}, c(ThemeColor::primary));
    case 2:
      if (pressed || selected) return slotOr(t, {2, 1, 0}, c(ThemeColor::pressed_background));
      if (hovered) return slotOr(t, {1, 0}, colorWithAlphaScaled(c(ThemeColor::muted_background), theme.muted_hover_opacity));
      return slotOr(t, {0}, c(ThemeColor::muted_background));
    case 3:
    case 4:
      // Slot 0 is absent from the pressed, selected and hovered lists: with only a resting fill
      // set, a pressed button still changes to the theme's pressed background.
      if (pressed) return slotOr(t, {3, 2, 1}, c(ThemeColor::pressed_background));
      // Selection counts only for toggle-like kinds. A plain selected button goes on to the hover
      // test and, without hover, gets its resting fill.
      if (selected && isToggleLikeButton(node.kind)) return slotOr(t, {2, 1}, c(ThemeColor::muted_background));
      if (hovered) return slotOr(t, {1}, c(ThemeColor::muted_background));
      return slotOr(t, {0}, kTransparent);
    case 5: {
      const Color destructive = c(ThemeColor::destructive);
      if (pressed) return slotOr(t, {3, 2, 1}, withAlpha(destructive, theme.destructive_pressed_opacity));
      // A selected variant-5 button keeps its resting fill, hovered or not.
      if (hovered && !selected) return slotOr(t, {1}, withAlpha(destructive, theme.destructive_hover_opacity));
      return slotOr(t, {0}, withAlpha(destructive, theme.destructive_soft_opacity));
    }
    default:
      // Each state reads a single slot here, so a block with only a resting fill still turns to
      // the theme's primary colour when pressed or selected.
      if (pressed || selected) return slotOr(t, {2}, c(ThemeColor::primary));
      if (hovered) return slotOr(t, {1}, c(ThemeColor::muted_background));
      return slotOr(t, {0}, c(ThemeColor::surface));
  }
}

// Which of the node's fill overrides replaces the enabled fill.
const OptionalValue<Color>& buttonFillOverride(const WidgetNode& node, bool grouped) {
  const bool active = node.pressed != 0 || node.selected != 0;
  if (grouped) return active ? node.accent_fill_color : node.fill_color;
  switch (buttonVariant(node)) {
    case 1:
    case 5:
      return node.accent_fill_color;
    case 2:
    case 3:
    case 4:
      return node.fill_color;
    default:
      return active ? node.accent_fill_color : node.fill_color;
  }
}

struct TextChoice {
  Color color;
  // Points at a field of the node given to enabledButtonText, so it is never null there but stays
  // valid only while that node lives.
  const OptionalValue<Color>* override_color;
};

TextChoice enabledButtonText(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& t,
                             bool grouped) {
  const auto c = [&](ThemeColor name) { return themeColor(theme, name); };
  const bool active = node.pressed != 0 || node.selected != 0;
  if (grouped) {
    // Slot 7 can be set here because a grouped button reads the button_group block directly; a
    // merged block would have lost it. Slot 6 is not tried when 7 is unset.
    if (active) return {slotOr(t, {7}, c(ThemeColor::primary_text)), &node.accent_text_color};
    return {slotOr(t, {6}, c(ThemeColor::text)), &node.text_color};
  }
  switch (buttonVariant(node)) {
    case 1:
      return {slotOr(t, {6}, c(ThemeColor::primary_text)), &node.accent_text_color};
    case 2:
    case 3:
    case 4:
      return {slotOr(t, {6}, c(ThemeColor::text)), &node.text_color};
    case 5:
      return {slotOr(t, {6}, c(ThemeColor::destructive)), &node.accent_text_color};
    default:
      if (active) return {slotOr(t, {6}, c(ThemeColor::primary_text)), &node.accent_text_color};
      return {slotOr(t, {6}, c(ThemeColor::text)), &node.text_color};
  }
}

// Keeps `selected`, so a disabled selected button still starts from its selected colours. Clearing
// `disabled` is what ends the recursion in the two colour functions after one step.
WidgetNode withInteractionCleared(const WidgetNode& node) {
  WidgetNode resting = node;
  resting.hovered = 0;
  resting.pressed = 0;
  resting.focused = 0;
  resting.disabled = 0;
  return resting;
}

// std::round sends halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
float roundAway(float v) { return std::round(v); }

}  // namespace

ControlVisualTokens controlVisualTokensWithFallback(const ControlVisualTokens& primary,
                                                   const ControlVisualTokens& fallback) {
  ControlVisualTokens out;
  for (auto slot : kColorSlots) out.*slot = firstSet(primary.*slot, fallback.*slot);
  // The loop has just merged slot 7 with the others, so this reset must come after it.
  out.active_group_text = {};
  out.radius = firstSet(primary.radius, fallback.radius);
  out.stroke = firstSet(primary.stroke, fallback.stroke);
  return out;
}

ControlVisualTokens componentControlVisualTokens(WidgetKind kind, const WidgetRenderTheme& theme) {
  switch (kind) {
    case WidgetKind::avatar: return block(theme, Block::avatar);
    case WidgetKind::badge: return block(theme, Block::badge);
    case WidgetKind::separator: return block(theme, Block::separator);
    case WidgetKind::skeleton: return block(theme, Block::skeleton);
    case WidgetKind::spinner: return block(theme, Block::spinner);
    default: return {};
  }
}

ControlVisualTokens surfaceControlVisualTokens(WidgetKind kind, const WidgetRenderTheme& theme) {
  // Several in-page surfaces fall back to the panel block, modal ones to popover and popup_menu to
  // menu, so a theme can style a family by setting one block.
  switch (kind) {
    case WidgetKind::accordion: return merged(theme, Block::accordion, Block::panel);
    case WidgetKind::message_bubble: return merged(theme, Block::message_bubble, Block::panel);
    case WidgetKind::resizable_panel: return merged(theme, Block::resizable_panel, Block::panel);
    case WidgetKind::alert: return merged(theme, Block::alert, Block::panel);
    case WidgetKind::card: return merged(theme, Block::card, Block::panel);
    case WidgetKind::panel: return block(theme, Block::panel);
    case WidgetKind::dialog: return merged(theme, Block::dialog, Block::popover);
    case WidgetKind::drawer: return merged(theme, Block::drawer, Block::popover);
    case WidgetKind::sheet: return merged(theme, Block::sheet, Block::popover);
    case WidgetKind::popover: return block(theme, Block::popover);
    case WidgetKind::menu: return block(theme, Block::menu);
    case WidgetKind::popup_menu: return merged(theme, Block::popup_menu, Block::menu);
    case WidgetKind::tooltip: return block(theme, Block::tooltip);
    default: return {};
  }
}

ControlVisualTokens selectionControlVisualTokens(WidgetKind kind, const WidgetRenderTheme& theme) {
  switch (kind) {
    case WidgetKind::segmented_item: return block(theme, Block::segmented_item);
    case WidgetKind::checkbox: return block(theme, Block::checkbox);
    case WidgetKind::radio: return block(theme, Block::radio);
    case WidgetKind::toggle: return block(theme, Block::toggle);
    case WidgetKind::slider: return block(theme, Block::slider);
    case WidgetKind::progress: return block(theme, Block::progress);
    default: return {};
  }
}

ControlVisualTokens listItemControlVisualTokens(WidgetKind kind, const WidgetRenderTheme& theme) {
  switch (kind) {
    case WidgetKind::menu_item: return merged(theme, Block::menu_item, Block::list_item);
    case WidgetKind::list_item: return block(theme, Block::list_item);
    case WidgetKind::data_cell: return merged(theme, Block::data_cell, Block::list_item);
    default: return {};
  }
}

ControlVisualTokens fieldControlVisualTokens(WidgetKind kind, const WidgetRenderTheme& theme) {
  switch (kind) {
    case WidgetKind::text_field: return merged(theme, Block::text_field, Block::input_field);
    case WidgetKind::search_field: return block(theme, Block::search_field);
    case WidgetKind::search_input: return merged(theme, Block::search_input, Block::search_field);
    case WidgetKind::text_area:
    case WidgetKind::input_group: return block(theme, Block::text_area);
    // A select takes what its own block leaves unset from the variant-3 button, so restyling that
    // button block can also change selects.
    case WidgetKind::select: return merged(theme, Block::select, Block::button_variant_3);
    default: return block(theme, Block::input_field);
  }
}

bool isKeptGroupButton(const WidgetNode& node, const WidgetRenderTheme& theme) {
  return node.group_position != 0 && theme.keep_group_corners != 0;
}

std::uint8_t buttonVariant(const WidgetNode& node) { return node.variant <= 5 ? node.variant : 0; }

ControlVisualTokens buttonControlVisualTokens(const WidgetNode& node, const WidgetRenderTheme& theme) {
  // Tested first, so a toggle-like button in a kept group reads neither its overlay nor its
  // variant block.
  if (isKeptGroupButton(node, theme)) return block(theme, Block::button_group);
  const Block variant_block = kVariantBlocks[buttonVariant(node)];
  if (isToggleLikeButton(node.kind)) return merged(theme, Block::toggle_button_overlay, variant_block);
  return block(theme, variant_block);
}

Color buttonFillColor(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens tokens = buttonControlVisualTokens(node, theme);
  if (node.disabled != 0) {
    // A disabled token is returned as it is: the theme's disabled opacity and the node's override
    // are both skipped.
    if (tokens.disabled_fill.set) return tokens.disabled_fill.value;
    // Recomputes the fill as if the button were enabled and at rest, then fades it. The node's
    // override is found in that second call, so a blue accent with alpha 1 and an opacity of 0.5
    // ends as blue with alpha 0.5.
    return colorWithAlphaScaled(buttonFillColor(withInteractionCleared(node), theme), theme.disabled_opacity);
  }
  const bool grouped = isKeptGroupButton(node, theme);
  const OptionalValue<Color>& override_fill = buttonFillOverride(node, grouped);
  // An override also hides hover, since the token and theme fills are not consulted after it.
  if (override_fill.set) return override_fill.value;
  return enabledButtonFill(node, theme, tokens, grouped);
}

Color buttonTextColorForWidget(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens tokens = buttonControlVisualTokens(node, theme);
  if (node.disabled != 0) {
    if (tokens.disabled_text.set) return tokens.disabled_text.value;
    return colorWithAlphaScaled(buttonTextColorForWidget(withInteractionCleared(node), theme),
                                theme.disabled_opacity);
  }
  const TextChoice choice = enabledButtonText(node, theme, tokens, isKeptGroupButton(node, theme));
  return choice.override_color->set ? choice.override_color->value : choice.color;
}

float buttonStrokeWidth(const WidgetNode& node, const WidgetRenderTheme& theme) {
  float width = 0;
  // The first source that applies decides: the node's own width, then the group block, then the
  // button's tokens, then the theme's width by variant.
  if (node.stroke_width.set) {
    width = node.stroke_width.value;
  } else if (isKeptGroupButton(node, theme)) {
    const ControlVisualTokens& group = tokenBlock(theme, Block::button_group);
    // A kept group without its own stroke has no border; the theme's default width is not tried.
    width = group.stroke.set ? group.stroke.value : 0;
  } else {
    const ControlVisualTokens tokens = buttonControlVisualTokens(node, theme);
    if (tokens.stroke.set) {
      width = tokens.stroke.value;
    } else {
      width = buttonVariant(node) <= 3 ? theme.control_stroke_width : 0;
    }
  }
  // Negative widths become 0, and so does NaN, because the comparison is false for it.
  return width > 0 ? width : 0;
}

Color listItemFillColor(bool hover_suppressed, WidgetKind kind, const WidgetRenderTheme& theme,
                        ListItemState state) {
  const ControlVisualTokens tokens = listItemControlVisualTokens(kind, theme);
  if (state.pressed || state.selected) {
    // Only a real press reads the pressed slot. A pressed item without one shares the selected
    // item's list and theme colour.
    if (state.pressed && tokens.pressed_fill.set) return tokens.pressed_fill.value;
    return slotOr(tokens, {2, 1, 0}, themeColor(theme, ThemeColor::pressed_background));
  }
  if (state.hovered && !hover_suppressed) {
    return slotOr(tokens, {1, 0}, themeColor(theme, ThemeColor::muted_background));
  }
  return slotOr(tokens, {0}, kTransparent);
}

CanvasCommand snapHairlineStrokeRect(const CanvasCommand& command, bool snap_on, float scale) {
  // A zero, negative, infinite or NaN scale must stop here, because the edges below are multiplied
  // and then divided by it.
  if (command.kind != CanvasCommandKind::stroke_rect || !snap_on || !std::isfinite(scale) || scale <= 0) {
    return command;
  }
  const float width = command.stroke.width > 0 ? command.stroke.width : 0;
  const float device = scale * width;
  const float device_rounded = roundAway(device);
  const Rect r = standardizedRect(command.rect);
  // Rounded widths of 1 or 2 stand for device widths from 0.5 up to, but not including, 2.5. The
  // negated size tests also reject NaN.
  if (!(device_rounded == 1 || device_rounded == 2) || !(r.width > 0) || !(r.height > 0)) return command;
  // The drawn width is floored, not rounded: 1.9 device pixels qualifies as 2 but is drawn as 1,
  // while 0.6 is raised from 0 to 1.
  const float pixels = std::fmax(std::floor(device), 1.0f);
  const float half = pixels / 2;
  // Outer edges are rounded to the pixel grid, then moved inwards by half the stroke, so a stroke
  // centred on the new rect covers whole pixels. With x 10.3, scale 2 and 2 pixels, 20.6 rounds to
  // 21, plus 1 is 22, giving 11.
  const float left = (roundAway(r.x * scale) + half) / scale;
  const float top = (roundAway(r.y * scale) + half) / scale;
  const float right = (roundAway((r.x + r.width) * scale) - half) / scale;
  const float bottom = (roundAway((r.y + r.height) * scale) - half) / scale;
  // Pulling both edges inwards leaves no room in a rectangle no wider than the snapped stroke, so
  // the original is kept instead of a zero or negative size.
  if (left >= right || top >= bottom) return command;
  // Copying first carries over the paint and other fields. The rect is rebuilt from the
  // standardised one, so a negative width or height comes out positive.
  CanvasCommand snapped = command;
  snapped.stroke.width = pixels / scale;
  snapped.rect = {left, top, right - left, bottom - top};
  const float inset = half / scale;
  // Corners shrink by the distance the edges moved in from the grid, so a radius of 4 with an
  // inset of 0.5 becomes 3.5. A radius smaller than the inset stops at 0.
  const auto shrink = [inset](float radius) { return std::fmax(radius - inset, 0.0f); };
  snapped.radii = {shrink(command.radii.top_left), shrink(command.radii.top_right),
                   shrink(command.radii.bottom_right), shrink(command.radii.bottom_left)};
  return snapped;
}

}  // namespace teskar
