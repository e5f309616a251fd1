/*
 * Checks the canvas commands that emitButtonWidget and emitIconButtonWidget produce for single
 * widget nodes. The tests build a node with controlNode, change a few fields, run the emitter
 * through EmitterRun and compare the recorded commands, either as text or field by field. Expected
 * ids are the widget id times 16 plus a part number, so widget 7 uses 112 to 127. The tests index
 * into the command list, so the order of emission is pinned along with the content.
 */
#include <gtest/gtest.h>

#include "teskar/widgets/control_emitters_fixture.hpp"
#include "teskar/widgets/measured_theme_fixture.hpp"

namespace teskar {
namespace {

// Origin 10 and size 100 × 32 put the right edge at 110, the bottom at 42 and the vertical centre
// at 26; the expected text, icon and clip positions derive from these.
constexpr Rect kFrame{10, 10, 100, 32};

TEST(ButtonEmitter, DefaultButtonCommands) {
  const EmitterRun run(emitButtonWidget, controlNode(WidgetKind::button, 7, kFrame, "OK"));
  ASSERT_TRUE(run.status);
  // The label starts at x 10 + 10 padding = 20. Its 17.5 line is centred on y 26, so the line top
  // is 26 - 8.75 = 17.25, and adding the size 14 gives the origin y 31.25.
  EXPECT_EQ(run.text(),
            "fill_rounded_rect id=113 rect=(10, 10, 100, 32) radii=10 color=(1, 1, 1, 1)\n"
            "stroke_rect id=114 rect=(10, 10, 100, 32) radii=10 width=1 color=(229/255, 229/255, 229/255, 1)\n"
            "draw_text id=116 font=3 size=14 text=\"OK\" origin=(20, 31.25) color=(10/255, 10/255, 10/255, 1)\n");
  const TextRun& label = run.commands()[2].text;
  ASSERT_EQ(label.has_options, 1);
  // Frame width 100 less 10 of padding on either side; the line height below is 1.25 × 14.
  EXPECT_FLOAT_EQ(label.options.max_width, 80);
  EXPECT_FLOAT_EQ(label.options.line_height, 17.5f);
  EXPECT_EQ(label.options.align, TextAlignment::center);
  EXPECT_EQ(label.options.wrap, TextWrap::none);
  EXPECT_EQ(label.options.overflow, TextOverflow::ellipsis);
}

TEST(ButtonEmitter, FocusRingComesBetweenBorderAndText) {
  WidgetNode node = controlNode(WidgetKind::button, 7, kFrame, "OK");
  node.focused = 1;
  const EmitterRun run(emitButtonWidget, node);
  ASSERT_EQ(run.commands().size(), 4u);
  // The ring is the frame grown by 2 on each side, with the corner radius growing alike from 10 to
  // 12.
  EXPECT_EQ(commandText(run.commands()[2]),
            "stroke_rect id=115 rect=(8, 8, 104, 36) radii=12 width=2 color=(161/255, 161/255, 161/255, 1)");
  EXPECT_EQ(run.commands()[3].kind, CanvasCommandKind::draw_text);
}

TEST(ButtonEmitter, SquareSizeHasNoPaddingAndDisabledBordersFade) {
  WidgetNode node = controlNode(WidgetKind::button, 7, kFrame, "OK");
  node.size = WidgetSize::square;
  node.disabled = 1;
  const EmitterRun run(emitButtonWidget, node);
  ASSERT_EQ(run.commands().size(), 3u);
  // The enabled border is opaque, as in the first test, so disabling halves its alpha.
  EXPECT_FLOAT_EQ(run.commands()[1].stroke.paint.color.a, 0.5f);
  const TextRun& label = run.commands()[2].text;
  // Without padding the label starts at the frame's own x and may be 100 wide instead of 80.
  EXPECT_FLOAT_EQ(label.x, 10);
  EXPECT_FLOAT_EQ(label.options.max_width, 100);
  EXPECT_EQ(label.options.align, TextAlignment::center);
}

TEST(ButtonEmitter, GroupCornersAndJoinedBorders) {
  struct Case {
    std::uint8_t position;
    bool keep_corners;
    std::string_view expected;
  };
  // Radii run clockwise from the top left: position 1 keeps the left corners, 3 the right ones and
  // 2 none. In positions 2 and 3 the clip starts at x 10.5 and so removes the left border, whose
  // stroke covers 9.5 to 10.5. The clip's other sides lie 1 outside the frame, which leaves those
  // borders whole.
  const Case cases[] = {
      {1, false,
       "fill_rounded_rect id=113 rect=(10, 10, 100, 32) radii=(10, 0, 0, 10) color=(1, 1, 1, 1)\n"
       "stroke_rect id=114 rect=(10, 10, 100, 32) radii=(10, 0, 0, 10) width=1 "
       "color=(229/255, 229/255, 229/255, 1)\n"},
      {2, false,
       "fill_rounded_rect id=113 rect=(10, 10, 100, 32) radii=0 color=(1, 1, 1, 1)\n"
       "push_clip id=112 rect=(10.5, 9, 100.5, 34) radii=0\n"
       "stroke_rect id=114 rect=(10, 10, 100, 32) radii=0 width=1 color=(229/255, 229/255, 229/255, 1)\n"
       "pop_clip\n"},
      {3, false,
       "fill_rounded_rect id=113 rect=(10, 10, 100, 32) radii=(0, 10, 10, 0) color=(1, 1, 1, 1)\n"
       "push_clip id=112 rect=(10.5, 9, 100.5, 34) radii=0\n"
       "stroke_rect id=114 rect=(10, 10, 100, 32) radii=(0, 10, 10, 0) width=1 "
       "color=(229/255, 229/255, 229/255, 1)\n"
       "pop_clip\n"},
      // Kept corners: block 26 unset gives width 0 and a transparent border.
      {2, true,
       "fill_rounded_rect id=113 rect=(10, 10, 100, 32) radii=10 color=(245/255, 245/255, 245/255, 1)\n"
       "stroke_rect id=114 rect=(10, 10, 100, 32) radii=10 width=0 color=(0, 0, 0, 0)\n"},
  };
  for (const Case& c : cases) {
    // A copy per case, so the changed flag reaches neither the next case nor the shared default.
    WidgetRenderTheme theme = defaultWidgetRenderTheme;
    theme.keep_group_corners = c.keep_corners ? 1 : 0;
    WidgetNode node = controlNode(WidgetKind::button, 7, kFrame);
    node.group_position = c.position;
    const EmitterRun run(emitButtonWidget, node, theme);
    ASSERT_TRUE(run.status);
    // Everything before the label.
    const std::span<const CanvasCommand> body = run.commands().first(run.commands().size() - 1);
    EXPECT_EQ(commandListText(body), c.expected) << "position " << int(c.position);
  }
}

TEST(ButtonEmitter, KeptGroupBorderTakesBlock26) {
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  theme.keep_group_corners = 1;
  ControlVisualTokens& group = theme.tokens[26];
  // The trailing true marks a token as set; left unset, the border would come out transparent with
  // width 0, as in the kept-corner case above.
  group.border = {{1, 0, 0, 1}, true};
  group.stroke = {2, true};
  WidgetNode node = controlNode(WidgetKind::button, 7, kFrame, "OK");
  node.group_position = 3;
  const EmitterRun run(emitButtonWidget, node, theme);
  EXPECT_EQ(commandText(run.commands()[1]),
            "stroke_rect id=114 rect=(10, 10, 100, 32) radii=10 width=2 color=(1, 0, 0, 1)");
}

TEST(ButtonEmitter, AnonymousAndEmptyButtons) {
  const EmitterRun anonymous(emitButtonWidget, controlNode(WidgetKind::button, 0, kFrame, ""));
  // Widget id 0 is anonymous: its commands carry id 0 rather than 0 × 16 plus a part. An empty
  // label still yields a draw_text, so the count stays at 3.
  ASSERT_EQ(anonymous.commands().size(), 3u);
  for (const CanvasCommand& c : anonymous.commands()) EXPECT_EQ(c.diff_id, 0u);
  EXPECT_EQ(anonymous.commands()[2].kind, CanvasCommandKind::draw_text);
  EXPECT_EQ(anonymous.commands()[2].text.text, "");
}

TEST(ButtonEmitter, IconAloneIsCentredAndUnknownNamesDrawTheFallback) {
  struct Case {
    std::string_view icon;
    std::size_t strokes;
  };
  // The fallback is a slashed circle (two strokes), "check" one stroke.
  const Case cases[] = {{"app:x", 2}, {"no-such-icon", 2}, {"Check", 2}, {"check", 1}};
  // Icon lookup is case-sensitive, which is why "Check" ends up with the fallback's two strokes.
  for (const Case& c : cases) {
    WidgetNode node = controlNode(WidgetKind::button, 7, kFrame);
    node.icon = c.icon;
    const EmitterRun run(emitButtonWidget, node);
    ASSERT_TRUE(run.status);
    const auto transforms = run.ofKind(CanvasCommandKind::transform);
    ASSERT_EQ(transforms.size(), 2u) << c.icon;
    const auto strokes = run.ofKind(CanvasCommandKind::stroke_path);
    ASSERT_EQ(strokes.size(), c.strokes) << c.icon;
    EXPECT_EQ(strokes[0].diff_id, 7u * 16 + 6);
    // Side 14 + 2 centred in the frame.
    EXPECT_FLOAT_EQ(transforms[0].transform[0], 16.0f / 24);
    // That is x 10 + 42 = 52; y is 10 + (32 - 16) / 2 = 18.
    EXPECT_FLOAT_EQ(transforms[0].transform[4], 10 + (100 - 16) / 2.0f) << c.icon;
    EXPECT_FLOAT_EQ(transforms[0].transform[5], 18);
    EXPECT_TRUE(run.ofKind(CanvasCommandKind::draw_text).empty());
  }
}

TEST(ButtonEmitter, IconAndLabelStayCentredAsAGroup) {
  MeasuredTheme measured;
  const WidgetRenderTheme& theme = measured.theme;
  // "OK" is 20 wide: content 20 + 16 + 6 = 42 centred in 80 from x 20.
  struct Case {
    bool trailing;
    float icon_x;
    float text_x;
    float text_width;
  };
  // The group starts at 20 + (80 - 42) / 2 = 39. A leading icon sits there and the text follows at
  // 39 + 16 + 6 = 61, with the 39 left up to the content's right edge at 100. A trailing icon goes
  // to 39 + 20 + 6 = 65, and the text keeps just its own 20.
  for (const Case& c : {Case{false, 39, 61, 39}, Case{true, 65, 39, 20}}) {
    WidgetNode node = controlNode(WidgetKind::button, 7, kFrame, "OK");
    node.icon = "check";
    node.icon_trailing = c.trailing ? 1 : 0;
    const EmitterRun run(emitButtonWidget, node, theme);
    ASSERT_TRUE(run.status);
    EXPECT_FLOAT_EQ(run.ofKind(CanvasCommandKind::transform)[0].transform[4], c.icon_x);
    const auto texts = run.ofKind(CanvasCommandKind::draw_text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].diff_id, 7u * 16 + 4);
    EXPECT_FLOAT_EQ(texts[0].text.x, c.text_x);
    EXPECT_FLOAT_EQ(texts[0].text.options.max_width, c.text_width);
    // The x already includes the centring, so centring again inside the 39 wide box would shift
    // the label.
    EXPECT_EQ(texts[0].text.options.align, TextAlignment::start);
    // The icon comes first.
    EXPECT_EQ(run.commands().back().kind, CanvasCommandKind::draw_text);
  }
}

TEST(IconButtonEmitter, GlyphCentredInTheFrame) {
  WidgetNode node = controlNode(WidgetKind::icon_button, 7, {0, 0, 40, 40});
  node.icon = "check";
  node.focused = 1;
  const EmitterRun icon(emitIconButtonWidget, node);
  ASSERT_TRUE(icon.status);
  // Glyph min(max(12, 40 × 0.48), max(12, 20)) = 19.2; focus ring part 15.
  EXPECT_EQ(icon.commands()[2].diff_id, 7u * 16 + 15);
  const auto transforms = icon.ofKind(CanvasCommandKind::transform);
  ASSERT_EQ(transforms.size(), 2u);
  EXPECT_FLOAT_EQ(transforms[0].transform[0], 19.2f / 24);
  EXPECT_FLOAT_EQ(transforms[0].transform[4], (40 - 19.2f) / 2);
  EXPECT_EQ(icon.ofKind(CanvasCommandKind::stroke_path)[0].diff_id, 7u * 16 + 4);
  node.icon = "";
  node.text = "?";
  const EmitterRun glyph(emitIconButtonWidget, node);
  const auto texts = glyph.ofKind(CanvasCommandKind::draw_text);
  ASSERT_EQ(texts.size(), 1u);
  // A text glyph is part 3 and a path icon part 4, so the ring can't use part 3 here as it does in
  // a plain button.
  EXPECT_EQ(texts[0].diff_id, 7u * 16 + 3);
  EXPECT_FLOAT_EQ(texts[0].text.size, 19.2f);
  EXPECT_EQ(texts[0].text.has_options, 0);
  node.text = "";
  // With neither icon nor text no glyph is drawn; the node is still focused, so the ring counts
  // among the three.
  EXPECT_EQ(EmitterRun(emitIconButtonWidget, node).commands().size(), 3u);
}

}  // namespace
}  // namespace teskar
