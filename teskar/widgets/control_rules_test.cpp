/*
 * Checks the shared control rules and the part rectangles against worked numbers, using the
 * default theme or copies of it with a few fields changed. Many expected values rest on the
 * default theme's own numbers, so a changed default there shows up here. Floats are compared
 * exactly with EXPECT_EQ, so even a reordered calculation that rounds differently can fail a case.
 */
#include "teskar/widgets/control_rules.hpp"

#include <gtest/gtest.h>

#include "teskar/widgets/control_geometry.hpp"

namespace teskar {
namespace {

// The kind stays at its default, since the functions tested with these nodes read just the frame,
// size and value.
WidgetNode nodeIn(Rect frame, WidgetSize size = WidgetSize::medium, float value = 0) {
  WidgetNode node;
  node.frame = frame;
  node.size = size;
  node.value = value;
  return node;
}

WidgetRenderTheme themeWith(WidgetDensity density) {
  // Works on a copy, so the shared default theme stays as it is for the other tests.
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  theme.density = density;
  return theme;
}

TEST(ControlRules, SizeFactorsAndTextSizes) {
  const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
  struct Case {
    // A raw number rather than a WidgetSize, so the table can also hold values that have no case
    // in the switches.
    std::uint8_t size;
    float factor;
    float control_text;
    float label_text;
    float step_of_10;
  };
  // The default theme has a large increase of 0, so large control text stays at 14 while the label
  // goes from 13 to 14. Its size step is 2, which turns 10 into 8 and 12.
  const Case cases[] = {
      {0, 1.0f, 14, 13, 10},  {1, 0.875f, 14 - 1.2f, 12, 8}, {2, 1.125f, 14, 14, 12},
      {3, 1.0f, 14, 13, 10},  {5, 1.0f, 14, 13, 10},
      {7, 1.0f, 14, 13, 10},  // a spare class acts as medium
  };
  for (const Case& c : cases) {
    const auto size = static_cast<WidgetSize>(c.size);
    EXPECT_EQ(widgetSizeFactor(size), c.factor) << int(c.size);
    EXPECT_EQ(controlTextSize(theme, size), c.control_text) << int(c.size);
    EXPECT_EQ(labelTextSize(theme, size), c.label_text) << int(c.size);
    EXPECT_EQ(applySizeStep(theme, size, 10), c.step_of_10) << int(c.size);
  }
  // Floors at 8 and at 0.
  WidgetRenderTheme tiny = theme;
  // Without the floor, small would give 8.5 − 1.2 = 7.3 for control text and 8.5 − 1 = 7.5 for the
  // label.
  tiny.control_text_size = 8.5f;
  tiny.label_text_size = 8.5f;
  EXPECT_EQ(controlTextSize(tiny, WidgetSize::small), 8);
  EXPECT_EQ(labelTextSize(tiny, WidgetSize::small), 8);
  EXPECT_EQ(applySizeStep(theme, WidgetSize::small, 1), 0);
}

TEST(ControlRules, BaselineFontAndDisabledAlpha) {
  // Centred: 10 + 14 + (32 - 17.5) / 2; a short box keeps the baseline at top + size.
  EXPECT_EQ(textBaselineInBox(14, 10, 32), 10 + 14 + 7.25f);
  EXPECT_EQ(textBaselineInBox(14, 10, 4), 24);

  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  EXPECT_EQ(controlFontId(theme), 3u);
  // No control font is set yet, so the base font decides and 4 passes through unchanged; the
  // control font set next wins over it.
  theme.base_font_id = 4;
  EXPECT_EQ(controlFontId(theme), 4u);
  theme.control_font_id = {6, true};
  EXPECT_EQ(controlFontId(theme), 6u);

  const Color c{0.2f, 0.4f, 0.6f, 0.8f};
  EXPECT_EQ(disabledAlpha(theme, false, c), c);
  EXPECT_EQ(disabledAlpha(theme, true, c).a, 0.4f);
  // Factors outside 0 to 1 reach the clamp: 3 × 0.8 = 2.4 ends at 1, and −1 × 0.8 ends at 0.
  theme.disabled_opacity = 3;
  EXPECT_EQ(disabledAlpha(theme, true, c).a, 1);
  theme.disabled_opacity = -1;
  EXPECT_EQ(disabledAlpha(theme, true, c).a, 0);
}

TEST(ControlRules, SnappingNeedsTheFlagAndAUsableScale) {
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  const Rect r{10.3f, 10.2f, 20.4f, 0.1f};
  EXPECT_EQ(snapWidgetRect(theme, r), r);
  EXPECT_EQ(snapTextOrigin(theme, {10.3f, 4.25f}), (Point{10.3f, 4.25f}));
  theme.snap_frames = 1;
  theme.snap_scale = 2;
  // x: 20.6 -> 21 / 2; right edge 61.4 -> 61 / 2; y: 20.4 -> 20; bottom 20.6 -> 21.
  EXPECT_EQ(snapWidgetRect(theme, r), (Rect{10.5f, 10, 20, 0.5f}));
  // The scale is usable by now, yet the text origin stays put, because frames and text are
  // switched by separate flags.
  EXPECT_EQ(snapTextOrigin(theme, {10.3f, 4.25f}), (Point{10.3f, 4.25f}));
  theme.snap_text = 1;
  // 4.25 × 2 = 8.5 rounds away from 0.
  EXPECT_EQ(snapTextOrigin(theme, {10.3f, 4.25f}), (Point{10.5f, 4.5f}));
  // −8.5 rounds to −9; adding a half and taking the floor would give −8 and fail here.
  EXPECT_EQ(snapTextOrigin(theme, {-4.25f, 0}), (Point{-4.5f, 0}));
  // Both flags are still on, so it is the scale alone that turns snapping off.
  theme.snap_scale = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(snapWidgetRect(theme, r), r);
  EXPECT_EQ(snapTextOrigin(theme, {10.3f, 4.25f}), (Point{10.3f, 4.25f}));
}

TEST(ControlRules, IconButtonGlyphSize) {
  const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
  struct Case {
    Rect frame;
    WidgetSize size;
    WidgetDensity density;
    float expected;
  };
  // The compact row has 10 × 0.48 = 4.8 below its base of 12 × 0.875 = 10.5, so the base wins. The
  // small and large rows at height 60 show the cap moving by 1 either way from 20.
  const Case cases[] = {
      {{0, 0, 32, 32}, WidgetSize::medium, WidgetDensity::regular, 32 * 0.48f},
      {{0, 0, 20, 20}, WidgetSize::medium, WidgetDensity::regular, 12},  // base wins
      {{0, 0, 60, 60}, WidgetSize::medium, WidgetDensity::regular, 20},  // capped by the glyph text size
      {{0, 0, 60, 60}, WidgetSize::small, WidgetDensity::regular, 19},
      {{0, 0, 60, 60}, WidgetSize::large, WidgetDensity::regular, 21},
      {{0, 0, 32, 32}, WidgetSize::small, WidgetDensity::regular, 32 * 0.44f},
      {{0, 0, 10, 10}, WidgetSize::medium, WidgetDensity::compact, 10.5f},
      {{0, 0, 10, 0}, WidgetSize::small, WidgetDensity::regular, 14 - 1.2f},  // no height: control text size
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iconButtonGlyphSize(nodeIn(c.frame, c.size), themeWith(c.density)), c.expected)
        << c.frame.height << " size " << int(c.size);
  }
  (void)theme;
}

TEST(PartGeometry, ToggleTrackCheckboxBoxAndSliderKnob) {
  const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
  // Height 20 asks for just 35 by the 1.75 ratio, so the nominal 44 wins, and the nominal height
  // of 24 is cut to the frame's 20.
  EXPECT_EQ(toggleWidgetTrackRect(nodeIn({0, 0, 100, 20}), theme), (Rect{0, 0, 44, 20}));
  EXPECT_EQ(toggleWidgetTrackRect(nodeIn({0, 0, 30, 20}), theme), (Rect{0, 0, 30, 20}));
  EXPECT_EQ(toggleWidgetTrackRect(nodeIn({5, 10, 100, 40}), theme), (Rect{5, 18, 70, 24}));
  // Compact scales the nominal height to 21, but the width still comes from the frame height, 40 ×
  // 1.75 = 70.
  EXPECT_EQ(toggleWidgetTrackRect(nodeIn({0, 0, 100, 40}), themeWith(WidgetDensity::compact)),
            (Rect{0, 9.5f, 70, 21}));

  EXPECT_EQ(checkboxWidgetBoxRect(nodeIn({0, 0, 100, 40}), theme), (Rect{0, 10, 20, 20}));
  EXPECT_EQ(checkboxWidgetBoxRect(nodeIn({0, 0, 100, 10}), theme), (Rect{0, -3, 16, 16}));
  // Large raises the cap to 22.5, so the 0.55 share of height 40, which is 22, gets through; at
  // medium the cap of 20 cuts it.
  EXPECT_EQ(checkboxWidgetBoxRect(nodeIn({0, 0, 100, 40}, WidgetSize::large), theme), (Rect{0, 9, 22, 22}));

  // The knob is centred on the value and then held inside: value 0 would start at −6 and is moved
  // to 0, 0.5 gives 50 − 6 = 44, and 1 would start at 94 and is held at 100 − 12 = 88.
  EXPECT_EQ(sliderWidgetKnobRect(nodeIn({0, 0, 100, 20}, WidgetSize::medium, 0), theme), (Rect{0, 4, 12, 12}));
  EXPECT_EQ(sliderWidgetKnobRect(nodeIn({0, 0, 100, 20}, WidgetSize::medium, 0.5f), theme), (Rect{44, 4, 12, 12}));
  EXPECT_EQ(sliderWidgetKnobRect(nodeIn({0, 0, 100, 20}, WidgetSize::medium, 1), theme), (Rect{88, 4, 12, 12}));
  EXPECT_EQ(sliderWidgetKnobRect(nodeIn({0, 0, 100, 20}, WidgetSize::medium, 7), theme), (Rect{88, 4, 12, 12}));
  // Narrower than the knob: the knob shrinks to the frame and stays at its left edge.
  EXPECT_EQ(sliderWidgetKnobRect(nodeIn({3, 0, 8, 20}, WidgetSize::medium, 1), theme), (Rect{3, 4, 8, 12}));

  WidgetRenderTheme snapping = theme;
  snapping.snap_frames = 1;
  snapping.snap_scale = 1;
  // Before snapping the track runs from y 0.5 to 24.5; both edges round up, to 1 and 25, so the
  // height stays 24. The width is 44, as 25 × 1.75 = 43.75 falls just short.
  EXPECT_EQ(toggleWidgetTrackRect(nodeIn({0.4f, 0, 100, 25}), snapping), (Rect{0, 1, 44, 24}));
}

}  // namespace
}  // namespace teskar
