/*
 * Emits rings into a CommandTarget and compares their text form, which carries id, rectangle,
 * radii, width and colour. The first test walks a table of shapes, offsets and colour overrides
 * under an otherwise default theme. The second covers pixel snapping and a builder without room.
 */
#include "teskar/widgets/focus_ring.hpp"

#include <gtest/gtest.h>

#include "tests/support/command_text.hpp"

namespace teskar {
namespace {

using Ring = CommandTarget;

WidgetNode widget(std::uint64_t id) {
  WidgetNode node;
  node.widget_id = id;
  return node;
}

CornerRadii all(float r) { return {r, r, r, r}; }

TEST(FocusRing, PushedOutByTheOffsetInTheRingColour) {
  struct Case {
    const char* name;
    WidgetNode node;
    float offset;
    Rect rect;
    CornerRadii radii;
    const char* expected;
  };
  WidgetNode coloured = widget(3);
  coloured.focus_ring_color = {{1, 0, 0, 1}, true};
  // The blue border must not show up: the expected ring is red, so its colour comes from
  // focus_ring_color.
  coloured.border_color = {{0, 0, 1, 1}, true};
  // Ids are widget id × 16 + part 3, so widget 3 gives 51, while widget 0 gives plain 0. In the
  // last case the rectangle is first normalised to (10, 10, 10, 10), then grown by 2 on each side
  // to (8, 8, 14, 14).
  const Case cases[] = {
      {"offset 2", widget(3), 2, {10, 10, 100, 32}, all(10),
       "stroke_rect id=51 rect=(8, 8, 104, 36) radii=12 width=2 color=(161/255, 161/255, 161/255, 1)\n"},
      {"negative offset draws on the outline", widget(3), -4, {10, 10, 100, 32}, {1, 2, 3, 4},
       "stroke_rect id=51 rect=(10, 10, 100, 32) radii=(1, 2, 3, 4) width=2 color=(161/255, 161/255, 161/255, 1)\n"},
      {"square corners round by the offset", widget(1), 2, {0, 0, 16, 16}, all(0),
       "stroke_rect id=19 rect=(-2, -2, 20, 20) radii=2 width=2 color=(161/255, 161/255, 161/255, 1)\n"},
      {"override colours only the ring", coloured, 2, {0, 0, 16, 16}, all(0),
       "stroke_rect id=51 rect=(-2, -2, 20, 20) radii=2 width=2 color=(1, 0, 0, 1)\n"},
      {"negative size normalised, anonymous", widget(0), 2, {20, 20, -10, -10}, all(0),
       "stroke_rect id=0 rect=(8, 8, 14, 14) radii=2 width=2 color=(161/255, 161/255, 161/255, 1)\n"},
  };
  for (const Case& c : cases) {
    WidgetRenderTheme theme = defaultWidgetRenderTheme;
    theme.focus_ring_offset = c.offset;
    Ring ring;
    ASSERT_TRUE(emitWidgetFocusRingForRect(*ring.builder, c.node, theme, 3, c.rect, c.radii)) << c.name;
    EXPECT_EQ(ring.text(), c.expected) << c.name;
  }
}

TEST(FocusRing, SnapsAsAHairlineAndFailsOnAFullBuilder) {
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  theme.snap_frames = 1;
  theme.snap_scale = 1;
  Ring ring;
  ASSERT_TRUE(emitWidgetFocusRingForRect(*ring.builder, widget(2), theme, 15, {10.3f, 10.3f, 20, 20}, all(4)));
  // Two device pixels: the stroke's centre line lands on whole pixels.
  EXPECT_EQ(ring.text(), "stroke_rect id=47 rect=(9, 9, 22, 22) radii=5 width=2 color=(161/255, 161/255, 161/255, 1)\n");

  // With capacity 0 the first append already fails, and the length must stay 0.
  Ring full(0);
  const Status status =
      emitWidgetFocusRingForRect(*full.builder, widget(2), defaultWidgetRenderTheme, 3, {0, 0, 10, 10}, all(0));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), Error::DisplayListFull);
  EXPECT_EQ(full.builder->length, 0u);
}

}  // namespace
}  // namespace teskar
