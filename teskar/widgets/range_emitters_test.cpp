/*
 * Runs the slider, progress and spinner emitters on single nodes and checks the commands they
 * append. Each case builds a node with controlNode, adjusts its value or state, and hands it to
 * EmitterRun with the emitter and sometimes a changed copy of the default theme. The run then
 * exposes the status, the commands and their text form. Commands are picked by position, so the
 * checks depend on the drawing order as well as on the geometry. Widget id 2 is used throughout,
 * which puts part n at diff id 2 * 16 + n.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "teskar/widgets/control_emitters_fixture.hpp"

namespace teskar {
namespace {

TEST(SliderEmitter, FilledPartAndKnobFollowTheValue) {
  struct Case {
    float value;
    float width;
    std::size_t commands;  // track, [filled], knob, knob border
    float knob_x;
  };
  // At 0.5 the knob, 12 wide, is centred on the middle of the track: 10 + 100 - 6 = 104. At both
  // ends it stays inside the frame, and 2 behaves like 1.
  const Case cases[] = {
      {0, 200, 3, 10},
      {0.5f, 200, 4, 10 + 100 - 6},
      {1, 200, 4, 10 + 200 - 12},  // the knob's right edge meets the frame's
      {2, 200, 4, 10 + 200 - 12},
      {1, 8, 4, 10},  // narrower than the knob: the knob keeps to the left
  };
  for (const Case& c : cases) {
    WidgetNode node = controlNode(WidgetKind::slider, 2, {10, 0, c.width, 20});
    node.value = c.value;
    const EmitterRun run(emitSliderWidget, node);
    ASSERT_TRUE(run.status);
    ASSERT_EQ(run.commands().size(), c.commands) << c.value;
    // The border is last because nothing is focused, so the knob is second to last whether or not
    // the filled part exists.
    const CanvasCommand& knob = run.commands()[c.commands - 2];
    EXPECT_EQ(knob.diff_id, 2u * 16 + 3);
    EXPECT_FLOAT_EQ(knob.rect.x, c.knob_x) << c.value << " " << c.width;
    // The track, 4 high, is centred in the frame height of 20, so y is 8 and the radius 2.
    EXPECT_EQ(run.commands()[0].rect, (Rect{10, 8, c.width, 4}));
    EXPECT_EQ(run.commands()[0].radii.top_left, 2);
    if (c.commands == 4) {
      EXPECT_EQ(run.commands()[1].diff_id, 2u * 16 + 2);
      EXPECT_FLOAT_EQ(run.commands()[1].rect.width, std::fmin(c.value, 1) * c.width);
    }
  }
}

TEST(SliderEmitter, DisabledLooks) {
  WidgetNode node = controlNode(WidgetKind::slider, 2, {0, 0, 100, 20});
  node.value = 0.5f;
  node.disabled = 1;
  node.focused = 1;
  const EmitterRun faded(emitSliderWidget, node);
  ASSERT_EQ(faded.commands().size(), 5u);
  // Track, filled part and knob are fills with their colour in paint; the border is a stroke, so
  // its alpha is read from stroke.paint.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(faded.commands()[i].paint.color.a, 0.5f);
  EXPECT_FLOAT_EQ(faded.commands()[3].stroke.paint.color.a, 0.5f);
  // The focus ring is still appended although the node is disabled.
  EXPECT_EQ(faded.commands()[4].diff_id, 2u * 16 + 5);
  // A block with a disabled knob colour replaces the knob and fades nothing.
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  // Block 31 is the one the slider reads; a copy of the theme is changed, so the default stays
  // intact for other tests.
  theme.tokens[31].disabled_text = {{1, 0, 0, 1}, true};
  const EmitterRun own(emitSliderWidget, node, theme);
  EXPECT_EQ(own.commands()[2].paint.color, (Color{1, 0, 0, 1}));
  EXPECT_FLOAT_EQ(own.commands()[1].paint.color.a, 1);
}

TEST(ProgressEmitter, TrackAndFill) {
  struct Case {
    float value;
    std::string_view expected;
  };
  // Only values strictly between 0 and 1 produce both parts. 33 is the track and 34 the filled
  // part; at 0.25 the latter is 25 of 100 wide.
  const Case cases[] = {
      {0, "fill_rounded_rect id=33 rect=(0, 0, 100, 4) radii=2 color=(245/255, 245/255, 245/255, 1)\n"},
      {1, "fill_rounded_rect id=34 rect=(0, 0, 100, 4) radii=2 color=(23/255, 23/255, 23/255, 1)\n"},
      {0.25f,
       "fill_rounded_rect id=33 rect=(0, 0, 100, 4) radii=2 color=(245/255, 245/255, 245/255, 1)\n"
       "fill_rounded_rect id=34 rect=(0, 0, 25, 4) radii=2 color=(23/255, 23/255, 23/255, 1)\n"},
      {NAN, "fill_rounded_rect id=33 rect=(0, 0, 100, 4) radii=2 color=(245/255, 245/255, 245/255, 1)\n"},
  };
  for (const Case& c : cases) {
    WidgetNode node = controlNode(WidgetKind::progress, 2, {0, 0, 100, 4});
    node.value = c.value;
    EXPECT_EQ(EmitterRun(emitProgressWidget, node).text(), c.expected) << c.value;
  }
}

TEST(SpinnerEmitter, ArcFromTheTop) {
  // Zero width with a positive height is enough to draw nothing, and it still counts as success.
  const EmitterRun empty(emitSpinnerWidget, controlNode(WidgetKind::spinner, 2, {0, 0, 0, 24}));
  EXPECT_TRUE(empty.status);
  EXPECT_TRUE(empty.commands().empty());
  const EmitterRun run(emitSpinnerWidget, controlNode(WidgetKind::spinner, 2, {0, 0, 24, 24}));
  ASSERT_TRUE(run.status);
  ASSERT_EQ(run.commands().size(), 1u);
  const CanvasCommand& arc = run.commands()[0];
  EXPECT_EQ(commandText(arc), "stroke_path id=34 elements=5 width=2 round color=(10/255, 10/255, 10/255, 1)");
  ASSERT_EQ(arc.elements.size(), 5u);
  // Radius 9 around (12, 12), starting at the top and ending 288° later.
  EXPECT_NEAR(arc.elements[0].points[0].x, 12, 1e-5);
  EXPECT_NEAR(arc.elements[0].points[0].y, 3, 1e-5);
  // Four segments of 72° from -90° end at 198°. The last point of the last cubic is the end of the
  // arc.
  const Point end = arc.elements[4].points[2];
  EXPECT_NEAR(end.x, 12 + 9 * std::cos(198 * M_PI / 180), 1e-4);
  EXPECT_NEAR(end.y, 12 + 9 * std::sin(198 * M_PI / 180), 1e-4);
  // The first control point lies on the tangent (to the right) at 0.4332263 r.
  EXPECT_NEAR(arc.elements[1].points[0].x, 12 + 0.4332263 * 9, 1e-4);
  EXPECT_NEAR(arc.elements[1].points[0].y, 3, 1e-4);
}

TEST(SpinnerEmitter, SpokesFadeOnlyWhenTheSwitchIsOff) {
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  theme.spoke_mode = 1;
  const WidgetNode node = controlNode(WidgetKind::spinner, 2, {0, 0, 24, 24});
  const EmitterRun opaque(emitSpinnerWidget, node, theme);
  ASSERT_EQ(opaque.commands().size(), 12u);
  for (const CanvasCommand& spoke : opaque.commands()) {
    EXPECT_EQ(spoke.kind, CanvasCommandKind::fill_path);
    EXPECT_EQ(spoke.elements.size(), 8u);
    EXPECT_FLOAT_EQ(spoke.paint.color.a, 1);
  }
  EXPECT_EQ(opaque.commands()[11].diff_id, 2u * 16 + 12);
  // With this entry at 0 the spokes fade; with the default value all twelve above were opaque.
  theme.timing_values[2] = 0;
  const EmitterRun fading(emitSpinnerWidget, node, theme);
  EXPECT_FLOAT_EQ(fading.commands()[0].paint.color.a, 1);
  // The spoke after the leading one is the dimmest, 1 - 0.85 * 11 / 12, about 0.22; the last
  // spoke, just before the leading one, is at about 0.93.
  EXPECT_FLOAT_EQ(fading.commands()[1].paint.color.a, 1 - 0.85f * 11 / 12);
  EXPECT_FLOAT_EQ(fading.commands()[11].paint.color.a, 1 - 0.85f * 1 / 12);
  // Spoke 0 points up: its inner left corner sits left of the centre line.
  const PathElement& start = fading.commands()[0].elements[0];
  EXPECT_NEAR(start.points[0].x, 12 + 1.2, 1e-4);
  // The spoke's middle is 8.76 above the centre and its straight part reaches 3 - 1.2 = 1.8 back
  // towards it, so y is 5.04.
  EXPECT_NEAR(start.points[0].y, 12 - 24 * 0.365 + (3 - 1.2), 1e-4);
  // Counts outside 3 to 15 are clamped, not rejected: 2 draws three spokes and 40 draws fifteen.
  theme.spoke_count = 2;
  EXPECT_EQ(EmitterRun(emitSpinnerWidget, node, theme).commands().size(), 3u);
  theme.spoke_count = 40;
  EXPECT_EQ(EmitterRun(emitSpinnerWidget, node, theme).commands().size(), 15u);
}

}  // namespace
}  // namespace teskar
