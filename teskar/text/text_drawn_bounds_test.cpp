#include "teskar/text/text_drawn_bounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// The ink of texts laid out by the estimates is kept from plan to plan in
// a memo of the thread. Texts of every script asked for again in another
// order, each at several sizes and font ids, with and without a box, answer
// as a thread that met each of them first: a key that left out what the
// ink depends on would answer one of them with another's.
TEST(TextDrawnBounds, KeptInkAnswersAsTextsMetFirst) {
  static constexpr std::string_view kPieces[] = {"Gr\xC3\xB6\xC3\x9F" "e", "na\xC3\xAFve", "\xCE\xA9\xCE\xB2",
                                                 "\xD0\x96",           "\xE4\xB8\xAD",  "\xF0\x9F\x98\x80",
                                                 "Wg",                 " ",              "\xFF"};
  std::mt19937 random(851);
  std::vector<std::string> texts(300);
  for (std::string& text : texts) {
    for (std::uint32_t n = 1 + random() % 6; n > 0; --n) text += kPieces[random() % std::size(kPieces)];
  }
  struct Asked {
    const std::string* text;
    float size;
    std::uint64_t font_id;
    bool boxed;
  };
  std::vector<Asked> asked;
  for (int i = 0; i < 2000; ++i) {
    asked.push_back({&texts[random() % texts.size()], 6.0f + static_cast<float>(random() % 40) / 2,
                     random() % 8, random() % 2 == 0});
  }
  const auto bounds = [](const Asked& a) {
    TextRun r = run(*a.text, a.size, 60, TextWrap::word, TextAlignment::end);
    r.font_id = a.font_id;
    r.has_options = a.boxed ? 1 : 0;
    return textDrawnBounds(r, *textBounds(r));
  };
  std::vector<Rect> met_first;
  std::thread([&] {
    for (const Asked& a : asked) met_first.push_back(bounds(a));
  }).join();
  std::vector<std::size_t> order(asked.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int round = 0; round < 3; ++round) {
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t i : order) {
      ASSERT_EQ(bounds(asked[i]), met_first[i]) << *asked[i].text << " at " << asked[i].size << " in "
                                                << asked[i].font_id << " round " << round;
    }
  }
}

}  // namespace
}  // namespace teskar
