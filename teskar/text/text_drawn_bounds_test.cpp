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
// a memo of the thread. Seeded random texts of every script asked for again
// in another order, each at several sizes and font ids, with and without a
// box, answer as a thread that met their text first: a key that left out
// what the ink depends on would answer one of them with another's. Among
// them are texts that differ only in their last characters (after "Größe "
// and after 300 bytes in common), long texts from 49 bytes to past what the
// memo keeps, and more texts than it holds, so that entries are given up and their bytes
// written over while the same keys come again.
TEST(TextDrawnBounds, KeptInkAnswersAsTextsMetFirst) {
  static constexpr std::string_view kPieces[] = {"Gr\xC3\xB6\xC3\x9F" "e", "na\xC3\xAFve", "\xCE\xA9\xCE\xB2",
                                                 "\xD0\x96",           "\xE4\xB8\xAD",  "\xF0\x9F\x98\x80",
                                                 "Wg",                 " ",              "\xFF"};
  std::mt19937 random(851);
  const auto randomText = [&](std::size_t at_least_bytes, std::uint32_t pieces) {
    std::string text;
    while (text.size() < at_least_bytes || pieces-- > 0) text += kPieces[random() % std::size(kPieces)];
    return text;
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back(randomText(0, 1 + random() % 6));
  for (int i = 0; i < 200; ++i) texts.push_back(randomText(49 + random() % 900, 0));
  std::string long_start;  // plain pieces, so that the ends show in the ink
  while (long_start.size() < 300) long_start += "na\xC3\xAFve ";
  for (const std::string_view last : kPieces) {
    for (const std::string_view before_last : kPieces) {
      const std::string end = std::string(before_last) + std::string(last);
      texts.push_back("Gr\xC3\xB6\xC3\x9F" "e " + end);
      texts.push_back(long_start + end);
    }
  }
  for (const std::size_t bytes : {4095, 4096, 4097, 9000}) texts.push_back(randomText(bytes, 0).substr(0, bytes));
  struct Asked {
    std::size_t text;
    float size;
    std::uint64_t font_id;
    bool boxed;
    float max_width;  // of the box; 0: as wide as the text, so the text's width shows
  };
  // Every text in a box as wide as itself at one size and font id (texts
  // of one length then differ in their bounds only through their ink), and
  // at random sizes, font ids and boxes.
  std::vector<Asked> asked;
  for (std::size_t t = 0; t < texts.size(); ++t) asked.push_back({t, 12, 1, true, 0});
  for (int i = 0; i < 2000; ++i) {
    asked.push_back({random() % texts.size(), 6.0f + static_cast<float>(random() % 40) / 2, random() % 8,
                     random() % 2 == 0, random() % 2 == 0 ? 60.0f : 0.0f});
  }
  const auto bounds = [&](const Asked& a) {
    TextRun r = run(texts[a.text], a.size, a.max_width, TextWrap::word, TextAlignment::end);
    r.font_id = a.font_id;
    r.has_options = a.boxed ? 1 : 0;
    return textDrawnBounds(r, *textBounds(r));
  };
  // The questions about every 16 texts on a thread of their own, whose memo
  // holds few keys.
  constexpr std::size_t kTextsPerThread = 16;
  std::vector<Rect> met_first(asked.size());
  for (std::size_t first = 0; first < texts.size(); first += kTextsPerThread) {
    std::thread([&] {
      for (std::size_t i = 0; i < asked.size(); ++i) {
        if (asked[i].text / kTextsPerThread == first / kTextsPerThread) met_first[i] = bounds(asked[i]);
      }
    }).join();
  }
  std::vector<std::size_t> order(asked.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int round = 0; round < 3; ++round) {
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t i : order) {
      const Asked& a = asked[i];
      ASSERT_EQ(bounds(a), met_first[i]) << texts[a.text].substr(0, 60) << " (" << texts[a.text].size()
                                         << " bytes) at " << a.size << " in " << a.font_id << " round " << round;
    }
  }
}

}  // namespace
}  // namespace teskar
