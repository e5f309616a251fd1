/*
 * Pins the button, list-item, token-block and hairline rules to exact expected values. The colour
 * tests start from the default theme and, where a rule depends on a token, copy that theme and set
 * single slots in numbered blocks, which shows which source wins. Nodes and commands come from
 * small builders that fill in only a few fields. Several tests go on altering the same theme or
 * node between checks, so the order of their statements matters.
 */
#include "teskar/widgets/widget_tokens.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace teskar {
namespace {

// Divides by 255 in float, so an expected colour matches exactly only if the theme value is the
// same float.
Color grey(int n) { return {n / 255.0f, n / 255.0f, n / 255.0f, 1}; }
Color alpha(Color c, float a) {
  c.a = a;
  return c;
}
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};
constexpr Color kClear{0, 0, 0, 0};

// Cases set these with designated initialisers, which C++ requires in declaration order, so
// reordering the fields would break the tables below.
struct States {
  bool hovered = false;
  bool pressed = false;
  bool selected = false;
  bool disabled = false;
};

// Leaves the overrides, group position and hover suppression at their defaults; tests that need
// them set them afterwards.
WidgetNode buttonNode(WidgetKind kind, std::uint8_t variant, States s) {
  WidgetNode node;
  node.kind = kind;
  node.variant = variant;
  node.hovered = s.hovered;
  node.pressed = s.pressed;
  node.selected = s.selected;
  node.disabled = s.disabled;
  return node;
}

TEST(ButtonFill, DefaultThemeByVariantAndState) {
  const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
  const Color primary = grey(23);
  const Color muted = grey(245);
  const Color pressed_bg = grey(229);
  const Color red{231 / 255.0f, 0, 11 / 255.0f, 1};
  struct Case {
    WidgetKind kind;
    std::uint8_t variant;
    States states;
    Color expected;
  };
  // Primary has alpha 1, so hover, press and disabled show up directly as 0.9, 0.8 and 0.5. The
  // row with hover, press and disabled together expects 0.5 rather than 0.4, because the disabled
  // path clears the other two flags before fading.
  const Case cases[] = {
      {WidgetKind::button, 1, {}, primary},
      {WidgetKind::button, 1, {.hovered = true}, alpha(primary, 0.9f)},
      {WidgetKind::button, 1, {.hovered = true, .pressed = true}, alpha(primary, 0.8f)},
      {WidgetKind::button, 1, {.disabled = true}, alpha(primary, 0.5f)},
      {WidgetKind::button, 1, {.hovered = true, .pressed = true, .disabled = true}, alpha(primary, 0.5f)},
      {WidgetKind::button, 0, {}, grey(255)},
      {WidgetKind::button, 0, {.hovered = true}, muted},
      {WidgetKind::button, 0, {.selected = true}, primary},
      {WidgetKind::button, 2, {}, muted},
      {WidgetKind::button, 2, {.hovered = true}, alpha(muted, 0.8f)},
      {WidgetKind::button, 2, {.pressed = true}, pressed_bg},
      {WidgetKind::toggle_button, 3, {.selected = true}, muted},
      {WidgetKind::selectable_button, 4, {.selected = true}, muted},
      {WidgetKind::button, 3, {.selected = true}, kClear},
      {WidgetKind::button, 3, {.hovered = true, .selected = true}, muted},
      {WidgetKind::button, 4, {.pressed = true}, pressed_bg},
      {WidgetKind::button, 5, {}, alpha(red, 0.1f)},
      {WidgetKind::button, 5, {.hovered = true}, alpha(red, 0.15f)},
      {WidgetKind::button, 5, {.hovered = true, .selected = true}, alpha(red, 0.1f)},
      {WidgetKind::button, 5, {.pressed = true}, alpha(red, 0.2f)},
      {WidgetKind::button, 7, {}, grey(255)},  // a spare variant acts as 0
  };
  for (const Case& c : cases) {
    // The streamed kind, variant and flags identify the failing row, which the loop would
    // otherwise hide.
    EXPECT_EQ(buttonFillColor(buttonNode(c.kind, c.variant, c.states), theme), c.expected)
        << static_cast<int>(c.kind) << " variant " << int(c.variant) << " h" << c.states.hovered << " p"
        << c.states.pressed << " s" << c.states.selected << " d" << c.states.disabled;
  }
}

TEST(ButtonFill, HoverSuppressedAndOverrides) {
  const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
  WidgetNode node = buttonNode(WidgetKind::button, 2, {.hovered = true});
  node.hover_fill_suppressed = 1;
  // Plain muted with alpha 1, where an unsuppressed hover would give alpha 0.8.
  EXPECT_EQ(buttonFillColor(node, theme), grey(245));

  // Variant 0 takes the accent override only while active.
  node = buttonNode(WidgetKind::button, 0, {});
  node.fill_color = {kRed, true};
  node.accent_fill_color = {kBlue, true};
  // Both overrides are set from here on, so the colour returned shows which one the state selects.
  EXPECT_EQ(buttonFillColor(node, theme), kRed);
  node.pressed = 1;
  EXPECT_EQ(buttonFillColor(node, theme), kBlue);
  // Variant 1 always takes the accent override, also under the disabled alpha.
  node = buttonNode(WidgetKind::button, 1, {.disabled = true});
  node.fill_color = {kRed, true};
  node.accent_fill_color = {kBlue, true};
  // The override is picked up in the recursive call and then faded, from alpha 1 to 0.5.
  EXPECT_EQ(buttonFillColor(node, theme), alpha(kBlue, 0.5f));
}

TEST(ButtonFill, TokenSlotsAndGroupBlock) {
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  // Block 22 is the one variant 1 reads, as the next checks show.
  theme.tokens[22].hover_fill = {kRed, true};
  theme.tokens[22].disabled_fill = {kBlue, true};
  EXPECT_EQ(buttonFillColor(buttonNode(WidgetKind::button, 1, {.hovered = true}), theme), kRed);
  // With pressed and active fills unset, the pressed list 3, 2, 1, 0 reaches the hover slot and
  // stops there.
  EXPECT_EQ(buttonFillColor(buttonNode(WidgetKind::button, 1, {.pressed = true}), theme), kRed);
  // The disabled token comes back with its own alpha of 1, not scaled by the disabled opacity.
  EXPECT_EQ(buttonFillColor(buttonNode(WidgetKind::button, 1, {.disabled = true}), theme), kBlue);

  // The overlay block of toggle-like buttons wins over the variant's block.
  theme.tokens[6].hover_fill = {kBlue, true};
  EXPECT_EQ(buttonFillColor(buttonNode(WidgetKind::toggle_button, 1, {.hovered = true}), theme), kBlue);
  // Repeats the plain button to show that block 6 affects only the toggle-like kind.
  EXPECT_EQ(buttonFillColor(buttonNode(WidgetKind::button, 1, {.hovered = true}), theme), kRed);

  // Grouped with kept corners: block 26 and the grouped column.
  theme.keep_group_corners = 1;
  WidgetNode grouped = buttonNode(WidgetKind::button, 1, {});
  grouped.group_position = 2;
  // Variant 1 would be primary when ungrouped; here the muted grey shows that the variant and its
  // block 22 are both ignored.
  EXPECT_EQ(buttonFillColor(grouped, theme), grey(245));
  grouped.selected = 1;
  // Block 26 has no active fill yet, so the theme's pressed background is used until the next line
  // sets one.
  EXPECT_EQ(buttonFillColor(grouped, theme), grey(229));
  theme.tokens[26].active_fill = {kRed, true};
  EXPECT_EQ(buttonFillColor(grouped, theme), kRed);
}

TEST(ButtonText, ColoursByCaseAndDisabled) {
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  const Color text = grey(10);
  const Color primary_text = grey(250);
  EXPECT_EQ(buttonTextColorForWidget(buttonNode(WidgetKind::button, 0, {}), theme), text);
  EXPECT_EQ(buttonTextColorForWidget(buttonNode(WidgetKind::button, 0, {.pressed = true}), theme), primary_text);
  EXPECT_EQ(buttonTextColorForWidget(buttonNode(WidgetKind::button, 1, {}), theme), primary_text);
  // Selection leaves variant 3's text colour alone, unlike variant 0, which switches to the
  // primary text while active.
  EXPECT_EQ(buttonTextColorForWidget(buttonNode(WidgetKind::button, 3, {.selected = true}), theme), text);
  EXPECT_EQ(buttonTextColorForWidget(buttonNode(WidgetKind::button, 5, {}), theme),
            (Color{231 / 255.0f, 0, 11 / 255.0f, 1}));
  EXPECT_EQ(buttonTextColorForWidget(buttonNode(WidgetKind::button, 1, {.disabled = true}), theme),
            alpha(primary_text, 0.5f));

  WidgetNode node = buttonNode(WidgetKind::button, 2, {});
  node.text_color = {kRed, true};
  // Both text overrides stay set while only the variant changes, so the switch from red to blue
  // comes from the variant alone.
  node.accent_text_color = {kBlue, true};
  EXPECT_EQ(buttonTextColorForWidget(node, theme), kRed);
  node.variant = 1;
  EXPECT_EQ(buttonTextColorForWidget(node, theme), kBlue);

  theme.keep_group_corners = 1;
  theme.tokens[26].active_group_text = {kRed, true};
  WidgetNode grouped = buttonNode(WidgetKind::button, 0, {.selected = true});
  grouped.group_position = 1;
  // The red survives because block 26 is read without merging, which would have cleared this slot.
  EXPECT_EQ(buttonTextColorForWidget(grouped, theme), kRed);
  grouped.selected = 0;
  // Without selection the active group slot is skipped, and the unset text slot leaves the theme's
  // text colour.
  EXPECT_EQ(buttonTextColorForWidget(grouped, theme), text);
}

TEST(ButtonStroke, WidthByVariantGroupAndOverride) {
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  // These widths come from the theme's control stroke, since the variants' blocks set none.
  for (std::uint8_t v = 0; v <= 3; ++v) EXPECT_EQ(buttonStrokeWidth(buttonNode(WidgetKind::button, v, {}), theme), 1);
  EXPECT_EQ(buttonStrokeWidth(buttonNode(WidgetKind::button, 4, {}), theme), 0);
  EXPECT_EQ(buttonStrokeWidth(buttonNode(WidgetKind::button, 5, {}), theme), 0);

  WidgetNode node = buttonNode(WidgetKind::button, 4, {});
  // The override counts as set even when negative, and the final clamp turns it into 0.
  node.stroke_width = {-3, true};
  EXPECT_EQ(buttonStrokeWidth(node, theme), 0);
  node.stroke_width = {2.5f, true};
  EXPECT_EQ(buttonStrokeWidth(node, theme), 2.5f);

  theme.keep_group_corners = 1;
  WidgetNode grouped = buttonNode(WidgetKind::button, 0, {});
  grouped.group_position = 3;
  // Variant 0 has a border of 1 on its own, but a kept group with no stroke token gets none.
  EXPECT_EQ(buttonStrokeWidth(grouped, theme), 0);
  theme.tokens[26].stroke = {1.5f, true};
  EXPECT_EQ(buttonStrokeWidth(grouped, theme), 1.5f);
  theme.tokens[4].stroke = {3, true};
  // A stroke token on block 4 replaces the zero default of variant 4; this node is ungrouped, so
  // block 26 is not read.
  EXPECT_EQ(buttonStrokeWidth(buttonNode(WidgetKind::button, 4, {}), theme), 3);
}

TEST(TokenBlocks, MergeDropsActiveGroupTextAndKindsPickTheirBlocks) {
  ControlVisualTokens primary;
  primary.active_group_text = {kRed, true};
  primary.fill = {kRed, true};
  ControlVisualTokens fallback;
  fallback.fill = {kBlue, true};
  fallback.active_group_text = {kBlue, true};
  fallback.radius = {4, true};
  const ControlVisualTokens merged = controlVisualTokensWithFallback(primary, fallback);
  // Both inputs set this slot, so neither side may leak through the merge.
  EXPECT_FALSE(merged.active_group_text.set);
  EXPECT_EQ(merged.fill.value, kRed);
  EXPECT_TRUE(merged.radius.set);
  EXPECT_EQ(merged.radius.value, 4);
  EXPECT_FALSE(merged.stroke.set);

  // Mark each block with its own index as radius to see which one a kind reads.
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  // Every block now has a set stroke equal to its index, so a merged kind reports its primary
  // block: card gives 10, not the panel's 34. Block 0 yields a set stroke of 0, which is why -1
  // stands for unset.
  for (std::size_t k = 0; k < kControlTokenBlockCount; ++k) theme.tokens[k].stroke = {float(k), true};
  theme.tokens[34].radius = {34, true};
  struct Case {
    // The four family functions share this signature, which lets one table drive them all.
    ControlVisualTokens (*fn)(WidgetKind, const WidgetRenderTheme&);
    WidgetKind kind;
    float stroke;  // -1: unset
  };
  const Case cases[] = {
      {componentControlVisualTokens, WidgetKind::avatar, 40},
      {componentControlVisualTokens, WidgetKind::spinner, 25},
      {componentControlVisualTokens, WidgetKind::button, -1},
      {surfaceControlVisualTokens, WidgetKind::card, 10},
      {surfaceControlVisualTokens, WidgetKind::sheet, 24},
      {surfaceControlVisualTokens, WidgetKind::popup_menu, 38},
      {surfaceControlVisualTokens, WidgetKind::tooltip, 39},
      {surfaceControlVisualTokens, WidgetKind::text, -1},
      {selectionControlVisualTokens, WidgetKind::toggle, 30},
      {selectionControlVisualTokens, WidgetKind::progress, 32},
      {selectionControlVisualTokens, static_cast<WidgetKind>(63), -1},
      {listItemControlVisualTokens, WidgetKind::menu_item, 21},
      {listItemControlVisualTokens, WidgetKind::data_cell, 0},
      {listItemControlVisualTokens, WidgetKind::list_item, 20},
  };
  for (const Case& c : cases) {
    const ControlVisualTokens t = c.fn(c.kind, theme);
    // Checks the flag in both directions, so a kind outside the family must come back unset
    // instead of carrying a stray value.
    EXPECT_EQ(t.stroke.set, c.stroke >= 0) << static_cast<int>(c.kind);
    if (c.stroke >= 0) {
      EXPECT_EQ(t.stroke.value, c.stroke) << static_cast<int>(c.kind);
    }
  }
  // The card's own block is unset for radius, so the panel block shows through.
  EXPECT_EQ(surfaceControlVisualTokens(WidgetKind::card, theme).radius.value, 34);
}

TEST(ListItemFill, StatesAndSlots) {
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  EXPECT_EQ(listItemFillColor(false, WidgetKind::list_item, theme, {}), kClear);
  EXPECT_EQ(listItemFillColor(false, WidgetKind::list_item, theme, {.hovered = true}), grey(245));
  // Suppression drops the item to its resting fill, which is transparent here.
  EXPECT_EQ(listItemFillColor(true, WidgetKind::list_item, theme, {.hovered = true}), kClear);
  // Neither menu_item's own block nor the list_item block behind it sets a fill, so the merged
  // result falls through to the theme.
  EXPECT_EQ(listItemFillColor(false, WidgetKind::menu_item, theme, {.selected = true}), grey(229));
  theme.tokens[20].pressed_fill = {kRed, true};
  theme.tokens[20].active_fill = {kBlue, true};
  // Both slots are set before either check, so press must choose slot 3 and selection slot 2;
  // selection never reads the pressed colour.
  EXPECT_EQ(listItemFillColor(false, WidgetKind::list_item, theme, {.pressed = true}), kRed);
  EXPECT_EQ(listItemFillColor(false, WidgetKind::list_item, theme, {.selected = true}), kBlue);
}

CanvasCommand strokeRect(Rect rect, float width, float radius) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::stroke_rect;
  // The id and the red paint are markers that let the snap test confirm that unrelated fields are
  // carried over.
  c.diff_id = 7;
  c.rect = rect;
  c.stroke.width = width;
  c.stroke.paint.color = kRed;
  c.radii = {radius, radius, radius, radius};
  return c;
}

TEST(HairlineSnap, MovesOneAndTwoPixelStrokesOntoThePixelGrid) {
  const CanvasCommand one_point = strokeRect({10.3f, 10.3f, 20, 20}, 1, 4);
  const CanvasCommand at2 = snapHairlineStrokeRect(one_point, true, 2);
  // At scale 2 the left edge goes 10.3 to 20.6 to 21, plus 1, giving 11. The right edge goes 30.3
  // to 60.6 to 61, minus 1, giving 30, so the width is 19.
  EXPECT_EQ(at2.rect, (Rect{11, 11, 19, 19}));
  // The stroke is 2 device pixels, half of which is 0.5 in rect units; the radii therefore drop
  // from 4 to 3.5.
  EXPECT_EQ(at2.stroke.width, 1);
  EXPECT_EQ(at2.radii, (CornerRadii{3.5f, 3.5f, 3.5f, 3.5f}));
  EXPECT_EQ(at2.diff_id, 7u);
  EXPECT_EQ(at2.stroke.paint.color, kRed);

  const CanvasCommand at1 = snapHairlineStrokeRect(one_point, true, 1);
  // At scale 1 the stroke is one pixel: 10.3 rounds to 10 and moves in to 10.5, while 30.3 rounds
  // to 30 and moves back to 29.5.
  EXPECT_EQ(at1.rect, (Rect{10.5f, 10.5f, 19, 19}));

  // Left unchanged: three device pixels, snapping off, a bad scale, an
  // empty rectangle, another command kind.
  const auto unchanged = [](const CanvasCommand& a, const CanvasCommand& b) {
    // Compares just the fields that snapping rewrites.
    return a.rect == b.rect && a.stroke.width == b.stroke.width && a.radii == b.radii;
  };
  // Width 1 at scale 3 is three device pixels, beyond the one or two that snapping accepts.
  EXPECT_TRUE(unchanged(snapHairlineStrokeRect(one_point, true, 3), one_point));
  EXPECT_TRUE(unchanged(snapHairlineStrokeRect(one_point, false, 2), one_point));
  EXPECT_TRUE(unchanged(snapHairlineStrokeRect(one_point, true, 0), one_point));
  EXPECT_TRUE(unchanged(snapHairlineStrokeRect(one_point, true, std::numeric_limits<float>::infinity()), one_point));
  const CanvasCommand empty = strokeRect({5, 5, 0, 10}, 1, 0);
  EXPECT_TRUE(unchanged(snapHairlineStrokeRect(empty, true, 2), empty));
  CanvasCommand fill = one_point;
  // Everything else would qualify for snapping, so only the kind can cause the early return.
  fill.kind = CanvasCommandKind::fill_rounded_rect;
  EXPECT_TRUE(unchanged(snapHairlineStrokeRect(fill, true, 2), fill));

  // A negative size is normalised first; a rect thinner than the stroke
  // collapses and is left as it was.
  EXPECT_EQ(snapHairlineStrokeRect(strokeRect({30.3f, 10.3f, -20, 20}, 1, 0), true, 2).rect,
            (Rect{11, 11, 19, 19}));
  // At scale 2 the left edge becomes (20 + 1) / 2 = 10.5 and the right (21 - 1) / 2 = 10. The
  // edges have crossed, so the command is returned as given.
  const CanvasCommand thin = strokeRect({10, 10, 0.5f, 10}, 1, 0);
  EXPECT_TRUE(unchanged(snapHairlineStrokeRect(thin, true, 2), thin));
}

}  // namespace
}  // namespace teskar
