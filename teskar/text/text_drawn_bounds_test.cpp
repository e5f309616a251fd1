#include "teskar/text/text_drawn_bounds.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "teskar/text/model/text_measure_provider.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_utf8.hpp"

namespace teskar {
namespace {

TEST(TextBox, GeometryFollowsSizeWidthAndLineHeight) {
  struct Case {
    double size, single_line_width, max_width, width;
  };
  for (const Case& c : {Case{12, 37.2, 0, 50}, Case{12, 37.2, 80, 80}, Case{12, 0, 0, 12}, Case{12, 37.2, -3, 50}}) {
    EXPECT_EQ(textBoxWidth(c.size, c.single_line_width, c.max_width), c.width) << c.max_width;
  }
  EXPECT_EQ(textBoxRowHeight(12, 10), 15);
  EXPECT_EQ(textBoxRowHeight(12, 20), 20);
  EXPECT_EQ(textBoxRowHeight(12, 0), 15);
  EXPECT_EQ(textBoxHeight(15, 30), 31);
  EXPECT_EQ(textBoxHeight(15, 3), 15);
}

TextRun run(std::string_view text, float size, float max_width, TextWrap wrap, TextAlignment align) {
  TextRun r;
  r.font_id = 1;
  r.text = text;
  r.size = size;
  r.x = 10;
  r.y = 30;
  r.has_options = 1;
  r.options.max_width = max_width;
  r.options.wrap = wrap;
  r.options.align = align;
  return r;
}

bool holds(Rect outer, Rect inner) { return boundingBox(outer, inner) == outer; }

// A label shortened by its layout is drawn whole by a surface, cut at the
// edges of its box: the bounds hold that box at every alignment.
TEST(TextDrawnBounds, HoldTheBoxASurfaceDrawsALabelIn) {
  for (const TextAlignment align : {TextAlignment::start, TextAlignment::center, TextAlignment::end}) {
    const TextRun label = run("WARNING: DISK ALMOST FULL", 13, 85, TextWrap::none, align);
    const Rect bounds = *textBounds(label);
    const Rect drawn = textDrawnBounds(label, bounds);
    EXPECT_TRUE(holds(drawn, bounds));
    // 85 wide; ⌈1.25 × 13 + 1⌉ high, its top 13 above the baseline.
    EXPECT_TRUE(holds(drawn, {10, 17, 85, 18})) << static_cast<int>(align);
  }
}

// A measurer far narrower than the faces: the run's own layout keeps the
// text on one line, a surface wraps it word by word in its box of the same
// width, and the bounds reach down to its last line.
float narrowWidth(void*, std::uint64_t, std::string_view text, float size) {
  return 0.1f * size * static_cast<float>(textCharacterCount(text, 0, text.size()));
}

TEST(TextDrawnBounds, ReachTheLinesASurfaceWrapsTheTextInto) {
  const TextMeasureProvider narrow{nullptr, &narrowWidth, nullptr, 1};
  TextRun words = run("Wide Wide Wide Wide", 20, 60, TextWrap::word, TextAlignment::start);
  words.options.measure = &narrow;
  const Rect bounds = *textBounds(words);
  EXPECT_LT(bounds.height, 30);  // one line of its own
  const Rect drawn = textDrawnBounds(words, bounds);
  // Each word on a line of its own, 25 apart: the last baseline at 105.
  EXPECT_GE(drawn.y + drawn.height, 30 + 3 * 25);
}

TEST(TextDrawnBounds, ARunLaidOutAsNothingKeepsItsBounds) {
  for (const float size : {0.0f, -3.0f}) {
    const TextRun none = run("Hidden", size, 40, TextWrap::word, TextAlignment::start);
    const Rect bounds{10, 30, 0, 0};
    EXPECT_EQ(textDrawnBounds(none, bounds), bounds);
  }
}

}  // namespace
}  // namespace teskar
