/*
 * Checks the canvas commands that the toggle, checkbox, radio and segment emitters write. The
 * tests build a node, set its flags, run an emitter and read the commands back by position, so
 * they pin down the drawing order as well as geometry, colours and ids. Some compare a whole
 * command as text, others single fields. One test calls the emitter on a prepared builder to see
 * what remains after a failure.
 */
#include <gtest/gtest.h>

#include "teskar/widgets/control_emitters_fixture.hpp"
#include "teskar/widgets/measured_theme_fixture.hpp"

namespace teskar {
namespace {

// Taken from the theme itself, so the table below follows any change to these theme colours.
const Color kPrimary = themeColor(defaultWidgetRenderTheme, ThemeColor::primary);
const Color kPressed = themeColor(defaultWidgetRenderTheme, ThemeColor::pressed_background);

// Covers both ways of being on, a value just under the threshold, a frame narrower than the usual
// track and a taller frame.
TEST(ToggleEmitter, OnStateTrackAndKnob) {
  struct Case {
    float value;
    std::uint8_t selected;
    Rect frame;
    Rect track;
    float knob_x;
    Color track_color;
  };
  // A frame 30 wide cuts the 44 wide track down to 30. A frame 40 high gives a 70 × 24 track,
  // centred at y = (40 - 24) / 2 = 8.
  const Case cases[] = {
      // Value 0.6 counts as on even with the selected flag clear.
      {0.6f, 0, {0, 0, 100, 20}, {0, 0, 44, 20}, 44 - 16 - 2, kPrimary},
      {0, 1, {0, 0, 100, 20}, {0, 0, 44, 20}, 44 - 16 - 2, kPrimary},
      {0.4f, 0, {0, 0, 100, 20}, {0, 0, 44, 20}, 2, kPressed},
      {0, 0, {0, 0, 30, 20}, {0, 0, 30, 20}, 2, kPressed},
      {1, 0, {0, 0, 100, 40}, {0, 8, 70, 24}, 70 - 20 - 2, kPrimary},
  };
  for (const Case& c : cases) {
    WidgetNode node = controlNode(WidgetKind::toggle, 3, c.frame);
    node.value = c.value;
    node.selected = c.selected;
    const EmitterRun run(emitToggleWidget, node);
    ASSERT_TRUE(run.status);
    ASSERT_EQ(run.commands().size(), 2u);  // no border without a border colour, no label
    const CanvasCommand& track = run.commands()[0];
    // Widget id 3 and part 1 make 49; the knob is part 3 and so 51.
    EXPECT_EQ(track.diff_id, 3u * 16 + 1);
    EXPECT_EQ(track.rect, c.track) << c.value;
    EXPECT_EQ(track.radii.top_left, c.track.height / 2);
    EXPECT_EQ(track.paint.color, c.track_color) << c.value;
    const CanvasCommand& knob = run.commands()[1];
    EXPECT_EQ(knob.diff_id, 3u * 16 + 3);
    EXPECT_FLOAT_EQ(knob.rect.x, c.knob_x) << c.value;
    // An inset of 2 above and below: 20 - 4 = 16 for the usual track and 24 - 4 = 20 for the tall
    // one.
    EXPECT_FLOAT_EQ(knob.rect.width, c.track.height - 4);
  }
}

// With border, focus and text all present, the order is track, border, knob, ring, label, which
// fixes the indexes used below.
TEST(ToggleEmitter, BorderFocusAndLabel) {
  WidgetNode node = controlNode(WidgetKind::toggle, 3, {0, 0, 100, 20}, "Wi-Fi");
  node.border_color = {{1, 0, 0, 1}, true};
  node.focused = 1;
  const EmitterRun run(emitToggleWidget, node);
  ASSERT_TRUE(run.status);
  EXPECT_EQ(commandText(run.commands()[1]), "stroke_rect id=50 rect=(0, 0, 44, 20) radii=10 width=1 color=(1, 0, 0, 1)");
  EXPECT_EQ(run.commands()[3].diff_id, 3u * 16 + 4);
  const CanvasCommand& label = run.commands()[4];
  EXPECT_EQ(label.diff_id, 3u * 16 + 5);
  EXPECT_FLOAT_EQ(label.text.x, 44 + 8);
  EXPECT_FLOAT_EQ(label.text.size, 13);
  // The label starts at 44 + 8 = 52 and gets the rest of the 100 wide frame, 48.
  EXPECT_FLOAT_EQ(label.text.options.max_width, 100 - 52);
}

// The expected sides fit 0.55 of the height held between 16 and 20: 40 would give 22 and stops at
// 20, 10 would give 5.5 and rises to 16, and 32 gives 17.6.
TEST(CheckboxEmitter, BoxSideFollowsFrameHeight) {
  struct Case {
    float height;
    float side;
  };
  for (const Case& c : {Case{40, 20}, Case{10, 16}, Case{32, 32 * 0.55f}}) {
    const EmitterRun run(emitCheckboxWidget, controlNode(WidgetKind::checkbox, 3, {5, 0, 100, c.height}));
    ASSERT_TRUE(run.status);
    // The box is centred even when it is higher than the frame: at height 10 its top is (10 - 16)
    // / 2 = -3.
    EXPECT_EQ(run.commands()[0].rect, (Rect{5, (c.height - c.side) / 2, c.side, c.side})) << c.height;
    EXPECT_EQ(run.commands()[0].radii.top_left, 4);
  }
}

// Half alpha marks the faded parts. Unchecked, the fill stays at alpha 1 and only the border drops
// to 0.5.
TEST(CheckboxEmitter, DisabledFadesOnlyWhatIsChecked) {
  WidgetNode node = controlNode(WidgetKind::checkbox, 3, {0, 0, 100, 16});
  node.disabled = 1;
  node.selected = 1;
  const EmitterRun checked(emitCheckboxWidget, node);
  ASSERT_TRUE(checked.status);
  EXPECT_EQ(checked.text(),
            "fill_rounded_rect id=49 rect=(0, 0, 16, 16) radii=4 color=(23/255, 23/255, 23/255, 0.5)\n"
            "stroke_rect id=50 rect=(0, 0, 16, 16) radii=4 width=1 color=(23/255, 23/255, 23/255, 0.5)\n"
            "stroke_path id=52 elements=3 width=2 round color=(250/255, 250/255, 250/255, 0.5)\n");
  // Command 2 is the mark, and its middle point is compared unrounded, so no pixel snapping took
  // place.
  EXPECT_EQ(checked.commands()[2].elements[1].points[0], (Point{16 * 0.43f, 16 * 0.70f}));
  node.selected = 0;
  const EmitterRun unchecked(emitCheckboxWidget, node);
  EXPECT_EQ(unchecked.text(),
            "fill_rounded_rect id=49 rect=(0, 0, 16, 16) radii=4 color=(1, 1, 1, 1)\n"
            "stroke_rect id=50 rect=(0, 0, 16, 16) radii=4 width=1 color=(229/255, 229/255, 229/255, 0.5)\n");
}

TEST(CheckboxEmitter, CheckMarkNeedsRoomInThePathStore) {
  WidgetNode node = controlNode(WidgetKind::checkbox, 3, {0, 0, 100, 20});
  node.selected = 1;
  CommandTarget target(8);
  // Leaves two free slots where the mark needs three, so storing its points fails.
  target.builder->path_element_count = kBuilderPathElementCapacity - 2;
  const Status status = emitCheckboxWidget(*target.builder, node, defaultWidgetRenderTheme);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), Error::ChartPathElementListFull);
  EXPECT_EQ(target.commands().size(), 2u);  // fill and border stay
}

// The same node is run twice with only the flag changed, so the extra command has to be the dot.
TEST(RadioEmitter, DotOnlyWhenOnAndFillIgnoresIt) {
  WidgetNode node = controlNode(WidgetKind::radio, 3, {0, 0, 100, 16}, "One");
  const EmitterRun off(emitRadioWidget, node);
  node.selected = 1;
  const EmitterRun on(emitRadioWidget, node);
  // Fill, border and label when off; the dot slips in before the label when on.
  ASSERT_EQ(off.commands().size(), 3u);
  ASSERT_EQ(on.commands().size(), 4u);
  EXPECT_EQ(off.commands()[0].paint.color, on.commands()[0].paint.color);
  EXPECT_EQ(on.commands()[0].radii.top_left, 8);
  EXPECT_EQ(commandText(on.commands()[2]), "fill_rounded_rect id=52 rect=(4, 4, 8, 8) radii=4 color=(23/255, 23/255, 23/255, 1)");
  EXPECT_EQ(on.commands()[3].diff_id, 3u * 16 + 5);
  EXPECT_FLOAT_EQ(on.commands()[3].text.x, 16 + 8);
}

// Runs one segment through three states: off, on with fill and border, and on with the underline.
TEST(SegmentEmitter, FillAndIndicatorStyles) {
  MeasuredTheme measured;
  WidgetRenderTheme& theme = measured.theme;
  WidgetNode node = controlNode(WidgetKind::segmented_item, 3, {10, 10, 100, 30}, "Tab");
  const EmitterRun off(emitSegmentedControlWidget, node, theme);
  // This theme sets no resting fill for segments and the node has none either, so an off segment
  // is just its label.
  ASSERT_EQ(off.commands().size(), 1u);
  EXPECT_EQ(off.commands()[0].kind, CanvasCommandKind::draw_text);
  EXPECT_EQ(off.commands()[0].text.color, themeColor(theme, ThemeColor::muted_text));
  node.selected = 1;
  const EmitterRun on(emitSegmentedControlWidget, node, theme);
  EXPECT_EQ(commandListText(on.commands().first(2)),
            "fill_rounded_rect id=49 rect=(10, 10, 100, 30) radii=7 color=(1, 1, 1, 1)\n"
            "stroke_rect id=50 rect=(10, 10, 100, 30) radii=7 width=1 color=(229/255, 229/255, 229/255, 1)\n");
  EXPECT_EQ(on.commands()[2].text.color, themeColor(theme, ThemeColor::text));
  theme.tabs_list_underline = 1;
  const EmitterRun indicator(emitSegmentedControlWidget, node, theme);
  // The underline replaces both fill and border, leaving the bar and the label.
  ASSERT_EQ(indicator.commands().size(), 2u);
  // The label is 30 wide: the bar 34 wide, 2 high, its top 1 below the
  // segment's bottom edge (40).
  EXPECT_EQ(commandText(indicator.commands()[0]),
            "fill_rect id=50 rect=(43, 41, 34, 2) color=(10/255, 10/255, 10/255, 1)");
}

}  // namespace
}  // namespace teskar
