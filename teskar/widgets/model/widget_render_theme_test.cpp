/*
 * Compares defaultWidgetRenderTheme with literal expected values: palette colours, control tokens,
 * snapping, font and density settings. Each test only reads the shared theme, so the tests do not
 * depend on their order. Values are compared exactly rather than within a tolerance, so a default
 * typed as a rounded decimal fails.
 */
#include "teskar/widgets/model/widget_render_theme.hpp"

#include <gtest/gtest.h>

namespace teskar {
namespace {

// Opaque grey with the same n / 255 in all three channels; 245 gives about 0.961.
Color grey(int n) { return {n / 255.0f, n / 255.0f, n / 255.0f, 1}; }

TEST(DefaultTheme, PaletteHoldsExactEightBitFractions) {
  const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
  struct Case {
    int index;
    Color color;
  };
  const Case cases[] = {
      {0, {1, 1, 1, 1}},
      {2, grey(245)},
      {4, grey(10)},
      {5, grey(115)},
      {7, grey(23)},
      {8, grey(250)},
      {9, {231 / 255.0f, 0, 11 / 255.0f, 1}},
      {15, {124 / 255.0f, 58 / 255.0f, 237 / 255.0f, 1}},
      {17, grey(161)},
      {18, {0, 0, 0, 26 / 255.0f}},
      {20, grey(245)},
  };
  for (const Case& c : cases) EXPECT_EQ(theme.palette[c.index], c.color) << c.index;
  // Not the rounded decimals of a table: 23/255 is not 0.090.
  EXPECT_NE(theme.palette[7].r, 0.090f);
  EXPECT_NE(theme.palette[20], theme.palette[static_cast<int>(ThemeColor::background)]);
  // Reads by name instead of by index; the expected grey is the one entry 20 holds.
  EXPECT_EQ(themeColor(theme, ThemeColor::disabled_field_background), grey(245));
}

TEST(DefaultTheme, EveryTokenOfEveryBlockReadsUnset) {
  for (std::size_t k = 0; k < kControlTokenBlockCount; ++k) {
    const ControlVisualTokens& t = defaultWidgetRenderTheme.tokens[k];
    const OptionalValue<Color>* colours[] = {&t.fill,          &t.hover_fill, &t.active_fill,
                                             &t.pressed_fill,  &t.disabled_fill, &t.disabled_text,
                                             &t.text,          &t.active_group_text, &t.border};
    // The flag is checked, not the value: an unset token still carries a default-constructed
    // colour.
    for (const OptionalValue<Color>* c : colours) EXPECT_FALSE(c->set) << "block " << k;
    EXPECT_FALSE(t.radius.set) << "block " << k;
    EXPECT_FALSE(t.stroke.set) << "block " << k;
  }
}

TEST(DefaultTheme, SnappingOffRegularDensityNoMeasurer) {
  const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
  EXPECT_EQ(theme.snap_frames, 0);
  EXPECT_EQ(theme.snap_text, 0);
  EXPECT_EQ(theme.text_measurer, nullptr);
  EXPECT_EQ(theme.density, WidgetDensity::regular);
  EXPECT_EQ(theme.base_font_id, 1u);
  EXPECT_FALSE(theme.control_font_id.set);
}

TEST(DefaultTheme, DensityFactorsAndSpareDensity) {
  EXPECT_EQ(widgetDensityFactor(WidgetDensity::compact), 0.875f);
  EXPECT_EQ(widgetDensityFactor(WidgetDensity::regular), 1.0f);
  EXPECT_EQ(widgetDensityFactor(WidgetDensity::comfortable), 1.125f);
  // 3 lies past the named densities, so the cast reaches the fallback factor, which equals the
  // regular one.
  EXPECT_EQ(widgetDensityFactor(static_cast<WidgetDensity>(3)), 1.0f);
}

}  // namespace
}  // namespace teskar
