/*
 * Runs the emitters on hand-built nodes through EmitterRun and checks the recorded commands'
 * kinds, ids, geometry and colours. The expected positions of the items rest on padding 12, gap 8
 * and icon side 16. The last two tests reach beyond items: one takes away the builder's last slot,
 * the other checks which emitter belongs to a kind.
 */
#include <gtest/gtest.h>

#include "teskar/widgets/control_emitters_fixture.hpp"

namespace teskar {
namespace {

// One node is changed step by step, so each run keeps the states set before it: the icon run is
// still hovered and focused.
TEST(ListItemEmitter, BackgroundOnlyWhenItShows) {
  WidgetNode node = controlNode(WidgetKind::list_item, 6, {0, 0, 200, 28}, "Row");
  const EmitterRun resting(emitListItemWidget, node);
  ASSERT_EQ(resting.commands().size(), 1u);
  const CanvasCommand& text = resting.commands()[0];
  EXPECT_EQ(commandText(text), "draw_text id=99 font=1 size=14 text=\"Row\" origin=(12, 19.25) "
                               "color=(10/255, 10/255, 10/255, 1)");
  EXPECT_FLOAT_EQ(text.text.options.max_width, 200 - 24);
  node.hovered = 1;
  node.focused = 1;
  // The blue replaces the hover colour but must leave the focus ring alone.
  node.fill_color = {{0, 0, 1, 1}, true};
  const EmitterRun hovered(emitListItemWidget, node);
  EXPECT_EQ(commandListText(hovered.commands().first(2)),
            "fill_rounded_rect id=97 rect=(0, 0, 200, 28) radii=8 color=(0, 0, 1, 1)\n"
            "stroke_rect id=98 rect=(-2, -2, 204, 32) radii=10 width=2 color=(161/255, 161/255, 161/255, 1)\n");
  // An icon shifts the text by its side and the gap.
  node.icon = "check";
  const EmitterRun icon(emitListItemWidget, node);
  const auto texts = icon.ofKind(CanvasCommandKind::draw_text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_FLOAT_EQ(texts[0].text.x, 12 + 16 + 8);
  // Padding takes 24 and the icon with its gap another 24, leaving 152.
  EXPECT_FLOAT_EQ(texts[0].text.options.max_width, 200 - 24 - 24);
  EXPECT_EQ(icon.ofKind(CanvasCommandKind::stroke_path)[0].diff_id, 6u * 16 + 5);
}

TEST(MenuItemEmitter, BackgroundByState) {
  struct Case {
    std::uint8_t hovered, pressed, focused, suppressed;
    bool background;
  };
  // The second row shows suppression removing the hover background; the last shows that a pressed
  // item keeps its background under the same flag.
  const Case cases[] = {
      {0, 0, 0, 0, false}, {1, 0, 0, 1, false}, {1, 0, 0, 0, true}, {0, 0, 1, 0, true}, {0, 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    WidgetNode node = controlNode(WidgetKind::menu_item, 6, {0, 0, 200, 28}, "Open");
    node.hovered = c.hovered;
    node.pressed = c.pressed;
    node.focused = c.focused;
    node.hover_fill_suppressed = c.suppressed;
    const EmitterRun run(emitMenuItemWidget, node);
    ASSERT_TRUE(run.status);
    EXPECT_EQ(run.ofKind(CanvasCommandKind::fill_rounded_rect).size(), c.background ? 1u : 0u)
        << int(c.hovered) << int(c.pressed) << int(c.focused) << int(c.suppressed);
  }
}

TEST(MenuItemEmitter, CheckMarkAfterTheText) {
  WidgetNode node = controlNode(WidgetKind::menu_item, 6, {0, 0, 200, 28}, "Bold");
  node.selected = 1;
  node.icon = "x";
  const EmitterRun run(emitMenuItemWidget, node);
  ASSERT_TRUE(run.status);
  // Icon (2 strokes), text, then "check" (1 stroke, part 13) at the right.
  ASSERT_EQ(run.commands().size(), 4u + 1 + 3);
  // The leading icon fills commands 0 to 3: its two strokes between two transforms.
  const CanvasCommand& text = run.commands()[4];
  EXPECT_EQ(text.kind, CanvasCommandKind::draw_text);
  EXPECT_FLOAT_EQ(text.text.x, 16 + 8 + 12);
  // Icon and gap, check mark and gap, then padding on both sides: 200 − 24 − 24 − 24 = 128.
  EXPECT_FLOAT_EQ(text.text.options.max_width, 200 - 16 - 8 - 16 - 8 - 24);
  const CanvasCommand& check_move = run.commands()[5];
  EXPECT_FLOAT_EQ(check_move.transform[4], 200 - 12 - 16);
  // Centred vertically: (28 − 16) / 2 = 6.
  EXPECT_FLOAT_EQ(check_move.transform[5], 6);
  EXPECT_EQ(run.commands()[6].diff_id, 6u * 16 + 13);
}

TEST(TooltipEmitter, ShadowBackgroundAndText) {
  const EmitterRun run(emitTooltipWidget, controlNode(WidgetKind::tooltip, 6, {10, 10, 120, 24}, "Copy"));
  ASSERT_TRUE(run.status);
  EXPECT_EQ(run.text(),
            "shadow id=97 rect=(10, 10, 120, 24) blur=8 color=(0, 0, 0, 26/255)\n"
            "fill_rounded_rect id=98 rect=(10, 10, 120, 24) radii=8 color=(23/255, 23/255, 23/255, 1)\n"
            "draw_text id=99 font=1 size=13 text=\"Copy\" origin=(18, 26.875) color=(250/255, 250/255, 250/255, 1)\n");
  // The shadow's text form leaves out offset, spread and radii, so they are compared one by one.
  const CanvasCommand& shadow = run.commands()[0];
  EXPECT_EQ(shadow.offset, (Point{0, 2}));
  EXPECT_FLOAT_EQ(shadow.spread, -4);
  EXPECT_EQ(shadow.radii, (CornerRadii{8, 8, 8, 8}));
  EXPECT_FLOAT_EQ(run.commands()[2].text.options.max_width, 120 - 16);
  // Without text only the shadow and the fill remain.
  const EmitterRun empty(emitTooltipWidget, controlNode(WidgetKind::tooltip, 6, {10, 10, 120, 24}));
  EXPECT_EQ(empty.commands().size(), 2u);
}

// Each emitter is called directly, so one search-field node serves all four whatever its kind. A
// first run counts the commands; the second gets one slot fewer, so the last append must fail, its
// error must reach the caller and the earlier commands must stay.
TEST(ControlEmitters, FullBuilderStopsAtOnce) {
  WidgetNode field = controlNode(WidgetKind::search_field, 5, {0, 0, 200, 32}, "query");
  field.focused = 1;
  field.selection_range = {{5, 5}, true};
  const ControlEmitter emitters[] = {emitButtonWidget, emitSearchFieldWidget, emitTooltipWidget, emitSliderWidget};
  for (const ControlEmitter emitter : emitters) {
    const EmitterRun whole(emitter, field);
    ASSERT_TRUE(whole.status);
    const std::size_t all = whole.commands().size();
    // With a single command the shortened run would have nothing left to keep.
    ASSERT_GT(all, 1u);
    const EmitterRun cut(emitter, field, defaultWidgetRenderTheme, all - 1);
    ASSERT_FALSE(cut.status);
    EXPECT_EQ(cut.status.error(), Error::DisplayListFull);
    EXPECT_EQ(cut.commands().size(), all - 1);
  }
}

TEST(ControlEmitters, EmitterByKind) {
  EXPECT_EQ(controlEmitterForKind(WidgetKind::toggle_button), emitButtonWidget);
  EXPECT_EQ(controlEmitterForKind(WidgetKind::text_area), emitTextFieldWidget);
  EXPECT_EQ(controlEmitterForKind(WidgetKind::search_input), emitSearchFieldWidget);
  // Kinds without a control emitter give nullptr, so callers must test the result before calling
  // it.
  EXPECT_EQ(controlEmitterForKind(WidgetKind::text), nullptr);
  EXPECT_EQ(controlEmitterForKind(static_cast<WidgetKind>(63)), nullptr);
}

}  // namespace
}  // namespace teskar
