#include "teskar/text/text_drawn_bounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <span>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/base/hash.hpp"
#include "teskar/text/model/text_measure_generation.hpp"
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

// Seeded random texts of every script, among them texts that differ only
// in their last characters (after "Größe " and after 300 bytes in common)
// and long texts from 49 bytes to 40 KB.
std::vector<std::string> seededTexts(std::mt19937& random) {
  static constexpr std::string_view kPieces[] = {"Gr\xC3\xB6\xC3\x9F" "e", "na\xC3\xAFve", "\xCE\xA9\xCE\xB2",
                                                 "\xD0\x96",           "\xE4\xB8\xAD",  "\xF0\x9F\x98\x80",
                                                 "Wg",                 " ",              "\xFF"};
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
  for (const std::size_t bytes : {4095, 4096, 4097, 9000, 40000}) {
    texts.push_back(randomText(bytes, 0).substr(0, bytes));
  }
  return texts;
}

// A text's drawn bounds, each of the ways it is asked for below.
struct Asked {
  std::size_t text;
  float size;
  std::uint64_t font_id;
  bool boxed;
  float max_width;  // of the box; 0: as wide as the text, so the text's width shows
};

Rect askedBounds(const Asked& a, std::string_view text) {
  TextRun r = run(text, a.size, a.max_width, TextWrap::word, TextAlignment::end);
  r.font_id = a.font_id;
  r.has_options = a.boxed ? 1 : 0;
  return textDrawnBounds(r, *textBounds(r));
}

// The ink of texts laid out by the estimates is kept from one plan of a
// list to the next. The texts above, each in a box as wide as itself at one
// size and font id (texts of one length then differ in their bounds only
// through their ink) and at random sizes, font ids and boxes, asked for in
// plans of three lists in turn, each plan a random part of its list's
// questions in a random order, answer as a fresh measure outside any plan
// does: a key that left out what the ink depends on would answer one with
// another's.
TEST(TextDrawnBounds, KeptInkAnswersAsAFreshMeasure) {
  std::mt19937 random(851);
  const std::vector<std::string> texts = seededTexts(random);
  std::vector<Asked> asked;
  for (std::size_t t = 0; t < texts.size(); ++t) asked.push_back({t, 12, 1, true, 0});
  for (int i = 0; i < 2000; ++i) {
    asked.push_back({random() % texts.size(), 6.0f + static_cast<float>(random() % 40) / 2, random() % 8,
                     random() % 2 == 0, random() % 2 == 0 ? 60.0f : 0.0f});
  }
  std::vector<Rect> fresh(asked.size());
  for (std::size_t i = 0; i < asked.size(); ++i) fresh[i] = askedBounds(asked[i], texts[asked[i].text]);
  // Each list asks a third of the questions; a plan asks each of its list's
  // with a chance of three in four.
  std::vector<std::size_t> order(asked.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (std::size_t plan = 0; plan < 12; ++plan) {
    const std::uint64_t list = 700 + plan % 3;
    const TextInkPlanScope scope(list);
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t i : order) {
      if (i % 3 != plan % 3 || random() % 4 == 0) continue;
      const Asked& a = asked[i];
      ASSERT_EQ(askedBounds(a, texts[a.text]), fresh[i])
          << texts[a.text].substr(0, 60) << " (" << texts[a.text].size() << " bytes) at " << a.size << " in "
          << a.font_id << " plan " << plan;
    }
  }
}

// How many texts a plan of `texts` in the list measures, and whether every
// answer equals a fresh measure.
struct PlanMeasures {
  std::uint64_t measured = 0;
  bool as_fresh = true;
};

PlanMeasures planTexts(std::uint64_t list, std::span<const std::string> texts) {
  std::vector<Rect> fresh;
  for (const std::string& t : texts) fresh.push_back(askedBounds({0, 12, 1, false, 0}, t));
  const std::uint64_t before = textInkMeasureCount();
  PlanMeasures out;
  const TextInkPlanScope scope(list);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    out.as_fresh = out.as_fresh && askedBounds({0, 12, 1, false, 0}, texts[i]) == fresh[i];
  }
  out.measured = textInkMeasureCount() - before;
  return out;
}

std::vector<std::string> numberedTexts(std::size_t count, std::size_t bytes, std::uint64_t first) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = "\xCE\xA9 " + std::to_string(first + i) + " ";
    while (text.size() < bytes) text += "caf\xC3\xA9 ";
    texts.push_back(text.substr(0, bytes));
  }
  return texts;
}

// Texts whose keys' hashes agree in their low 16 bits at size 12 in font 1,
// so that they look for one place in a list's table.
std::vector<std::string> collidingTexts(std::size_t count) {
  const std::uint32_t size_bits = std::bit_cast<std::uint32_t>(12.0f);
  const auto low = [&](const std::string& t) { return splitmix64Finalize(wyhash(t, 1) ^ size_bits) & 0xFFFF; };
  std::vector<std::string> texts;
  const std::uint64_t wanted = low("\xCE\xA9 0");
  for (std::uint64_t n = 0; texts.size() < count; ++n) {
    std::string text = "\xCE\xA9 " + std::to_string(n);
    if (low(text) == wanted) texts.push_back(std::move(text));
  }
  return texts;
}

// A list planned again with the texts it had measures none of them,
// however many and long they are, whatever other lists are planned in
// between; a text edited between two plans (in place, at its length, or to
// another length) is measured again and answers as measured afresh.
TEST(TextDrawnBounds, ATextMetInTheListsLastPlanIsNotMeasuredAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"6 texts of 5 KB", numberedTexts(6, 5 * 1024, 0)},
      {"2048 texts of 12 bytes", numberedTexts(2048, 12, 0)},
      {"512 texts of 64 bytes", numberedTexts(512, 64, 0)},
      {"texts of 32 KB in all", numberedTexts(10, 3276, 0)},
      {"a text of 200 KB", numberedTexts(1, 200 * 1024, 0)},
      {"16 colliding texts", collidingTexts(16)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts = c.texts;
    const std::uint64_t list = 900;
    EXPECT_EQ(planTexts(list, texts).measured, texts.size()) << c.name;
    // Other lists, up to the number a thread keeps, planned in between.
    for (std::uint64_t other = 1; other < kTextInkMemoLists; ++other) {
      const std::vector<std::string> others = numberedTexts(16, 40, other * 100);
      (void)planTexts(list + other, others);
    }
    PlanMeasures again = planTexts(list, texts);
    EXPECT_EQ(again.measured, 0u) << c.name;
    EXPECT_TRUE(again.as_fresh) << c.name;
    // A plan that meets no text (a frame left as it was) keeps the memo.
    { const TextInkPlanScope unchanged(list); }
    EXPECT_EQ(planTexts(list, texts).measured, 0u) << c.name;
    texts.front().back() = texts.front().back() == 'x' ? 'y' : 'x';
    texts.back() += "\xC3\xA9";
    again = planTexts(list, texts);
    EXPECT_EQ(again.measured, texts.size() == 1 ? 1u : 2u) << c.name;
    EXPECT_TRUE(again.as_fresh) << c.name;
    EXPECT_EQ(planTexts(list, texts).measured, 0u) << c.name;
  }
}

// Past the number of lists a thread keeps, the list planned longest ago is
// given up: its next plan measures its texts again, and answers as before.
// Outside a plan every text is measured.
TEST(TextDrawnBounds, TheListPlannedLongestAgoIsGivenUp) {
  const std::vector<std::string> texts = numberedTexts(8, 30, 0);
  (void)planTexts(1000, texts);
  for (std::uint64_t other = 1; other <= kTextInkMemoLists; ++other) (void)planTexts(1000 + other, texts);
  const PlanMeasures again = planTexts(1000, texts);
  EXPECT_EQ(again.measured, texts.size());
  EXPECT_TRUE(again.as_fresh);
  const std::uint64_t before = textInkMeasureCount();
  for (int i = 0; i < 2; ++i) (void)askedBounds({0, 12, 1, false, 0}, texts[0]);
  EXPECT_EQ(textInkMeasureCount() - before, 2u);
}

// A change of the measurement generation (a provider bound, an appearance
// change) makes every kept ink stale.
TEST(TextDrawnBounds, ANewMeasurementGenerationMeasuresAgain) {
  const std::vector<std::string> texts = numberedTexts(4, 20, 0);
  (void)planTexts(1100, texts);
  EXPECT_EQ(planTexts(1100, texts).measured, 0u);
  textMeasureGeneration().fetch_add(1);
  const PlanMeasures again = planTexts(1100, texts);
  EXPECT_EQ(again.measured, texts.size());
  EXPECT_TRUE(again.as_fresh);
}

}  // namespace
}  // namespace teskar
