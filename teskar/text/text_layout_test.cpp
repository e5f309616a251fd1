#include "teskar/text/text_layout.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "teskar/base/hash.hpp"
#include "teskar/text/model/text_measure_generation.hpp"
#include "teskar/text/random_fixture.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/text/text_utf8.hpp"
#include "tests/support/fake_text_measure.hpp"

namespace teskar {
namespace {

struct LineSpan {
  std::uint64_t start;
  std::uint64_t end;
};

std::vector<TextLine> layOut(const TextRun& run, const TextLayoutOptions& options) {
  std::vector<TextLine> lines(64);
  const auto plan = layoutTextRunPlan(run, options, lines);
  EXPECT_TRUE(plan.has_value());
  if (!plan) return {};
  return {plan->lines.begin(), plan->lines.end()};
}

std::vector<LineSpan> spansOf(const std::vector<TextLine>& lines) {
  std::vector<LineSpan> spans;
  for (const TextLine& line : lines) spans.push_back({line.byte_start, line.byte_start + line.byte_length});
  return spans;
}

void expectSpans(const std::vector<TextLine>& lines, std::initializer_list<LineSpan> expected, const char* name) {
  const std::vector<LineSpan> got = spansOf(lines);
  ASSERT_EQ(got.size(), expected.size()) << name;
  std::size_t i = 0;
  for (const LineSpan& e : expected) {
    EXPECT_EQ(got[i].start, e.start) << name << " line " << i;
    EXPECT_EQ(got[i].end, e.end) << name << " line " << i;
    ++i;
  }
}

// A text broken into lines at a width, and the byte ranges of its lines.
struct BreakCase {
  const char* name;
  std::string_view text;
  TextWrap wrap;
  float max_width;
  std::initializer_list<LineSpan> lines;
};

class LineLayoutTest : public ::testing::Test {
 protected:
  TextRun run(std::string_view text, TextLayoutOptions options = {}) {
    options.measure = &provider;
    return TextRun{.font_id = 1, .text = text, .options = options, .has_options = 1, .size = 10, .x = 0, .y = 20};
  }

  FakeTextMeasure fake;
  TextMeasureProvider provider = fake.provider();
};

TEST_F(LineLayoutTest, WordWrapCentresEachLine) {
  const TextLayoutOptions options{.measure = &provider, .max_width = 60, .wrap = TextWrap::word,
                                  .align = TextAlignment::center};
  const std::vector<TextLine> lines = layOut(run("hello world", options), options);
  expectSpans(lines, {{0, 5}, {6, 11}}, "hello world");
  ASSERT_EQ(lines.size(), 2u);
  for (const TextLine& line : lines) {
    EXPECT_EQ(line.width, 50.0f);
    EXPECT_EQ(line.x, 5.0f);
    EXPECT_EQ(line.height, 12.5f);
  }
  EXPECT_EQ(lines[0].baseline, 20.0f);
  EXPECT_EQ(lines[1].baseline, 32.5f);
  EXPECT_EQ(lines[0].y, 10.0f);
}

TEST_F(LineLayoutTest, BreaksWithAndWithoutPlatformAdvances) {
  const BreakCase cases[] = {
      {"empty text", "", TextWrap::word, 50, {{0, 0}}},
      {"newline", "a\nb", TextWrap::none, 0, {{0, 1}, {2, 3}}},
      {"trailing newline", "ab\n", TextWrap::none, 0, {{0, 2}, {3, 3}}},
      {"two words", "ab cd", TextWrap::word, 25, {{0, 2}, {3, 5}}},
      {"long word breaks by character", "abcdefg", TextWrap::word, 30, {{0, 3}, {3, 6}, {6, 7}}},
      {"word after a short one", "a bcdef", TextWrap::word, 30, {{0, 1}, {2, 5}, {5, 7}}},
      {"first character wider than the box", "ab", TextWrap::word, 5, {{0, 1}, {1, 2}}},
      {"only spaces end at the candidate", "     ", TextWrap::word, 25, {{0, 3}, {5, 5}}},
      {"leading spaces stay on the first line", "  ab", TextWrap::word, 100, {{0, 4}}},
      {"remainder of spaces leaves an empty line", "ab   ", TextWrap::word, 25, {{0, 2}, {5, 5}}},
      {"character wrap keeps spaces", "ab cd", TextWrap::character, 25, {{0, 2}, {2, 4}, {4, 5}}},
      {"multibyte characters are not split", "\xC3\xA9\xC3\xA9\xC3\xA9", TextWrap::word, 25, {{0, 4}, {4, 6}}},
  };
  for (FakeTextMeasure::Advances advances : {FakeTextMeasure::Advances::fixed, FakeTextMeasure::Advances::absent}) {
    fake.advances = advances;
    provider = fake.provider();
    for (const BreakCase& c : cases) {
      const TextLayoutOptions options{.measure = &provider, .max_width = c.max_width, .wrap = c.wrap};
      expectSpans(layOut(run(c.text, options), options), c.lines, c.name);
    }
  }
}

TEST_F(LineLayoutTest, AWalkLooksTheAdvancesUpOnceAndSurvivesEviction) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
  const TextLayoutOptions options{.measure = &provider, .max_width = 80, .wrap = TextWrap::word};
  const std::vector<TextLine> plan = layOut(run(text, options), options);
  ASSERT_GT(plan.size(), 10u);
  EXPECT_EQ(fake.advance_calls, 1u);

  // Other runs refill every slot between two lines of a walk; the walk
  // must notice and look its advances up again.
  TextLineIterator it = TextLineIterator::start(run(text, options), options);
  std::vector<std::string> others;
  // Two-byte characters: advances 10, 0, 10, 0... where the walk's run has 10s.
  for (int i = 0; i < 300; ++i) {
    std::string other = std::to_string(i);
    while (other.size() < text.size()) other += "\xC3\xA9";
    others.push_back(other);
  }
  std::size_t index = 0;
  while (const auto line = it.next()) {
    ASSERT_LT(index, plan.size());
    EXPECT_EQ(*line, plan[index]) << index;
    ++index;
    for (const std::string& other : others) (void)textRunAdvances(&provider, 1, other, 10);
  }
  EXPECT_EQ(index, plan.size());
}

// A measurer like a platform's: each character's advance is worked out in
// double precision and given rounded to a float, and a text's width is the
// double sum rounded once, so the two differ in their last bits now and then.
struct RoundingMeasure {
  static double advanceOf(std::string_view text, std::uint64_t at, std::uint64_t end, float size) {
    std::uint64_t code = 0;
    for (std::uint64_t i = at; i < end; ++i) code = code * 31 + static_cast<unsigned char>(text[i]);
    return (0.27 + static_cast<double>(code % 23) / 37.0) * size;
  }
  static float width(void*, std::uint64_t, std::string_view text, float size) {
    double sum = 0;
    for (std::uint64_t at = 0; at < text.size(); at = textCharacterEnd(text, at)) {
      sum += advanceOf(text, at, textCharacterEnd(text, at), size);
    }
    return static_cast<float>(sum);
  }
  static bool advances(void*, std::uint64_t, std::string_view text, std::span<float> out, float size) {
    for (std::uint64_t at = 0; at < text.size() && at < out.size();) {
      const std::uint64_t end = textCharacterEnd(text, at);
      out[at] = static_cast<float>(advanceOf(text, at, end, size));
      for (std::uint64_t k = at + 1; k < end && k < out.size(); ++k) out[k] = 0;
      at = end;
    }
    return true;
  }
};

// The lines of a run are the same whether or not the thread's advance cache
// holds the run's text: laid out with nothing held, and again once a walk
// that fills the cache has looked the text up.
TEST(LineLayout, LinesDoNotDependOnWhatTheAdvanceCacheHolds) {
  TextMeasureProvider provider{nullptr, &RoundingMeasure::width, &RoundingMeasure::advances, 1};
  static constexpr const char* kWords[] = {"alpha", "Wide", "gx", "MMMM", "text", "q", "lorem", "\xC3\x84\xC3\x96",
                                           "WORLD", "i"};
  static constexpr TextWrap kWraps[] = {TextWrap::none, TextWrap::word, TextWrap::character};
  static constexpr TextAlignment kAligns[] = {TextAlignment::start, TextAlignment::center, TextAlignment::end};
  XorShiftRandom random{0x5eed'ca11'ab1e'0001ull};
  int widths_differ = 0;
  for (int n = 0; n < 600; ++n) {
    std::string text;
    const std::uint64_t words = 1 + random(8);
    for (std::uint64_t w = 0; w < words; ++w) text += std::string(w > 0 ? " " : "") + kWords[random(std::size(kWords))];
    TextLayoutOptions options{.measure = &provider,
                              .max_width = random(5) == 0 ? 0.0f : 20.0f + static_cast<float>(random(28000)) / 100,
                              .wrap = kWraps[random(3)],
                              .align = kAligns[random(3)],
                              .overflow = random(4) == 0 ? TextOverflow::ellipsis : TextOverflow::visible};
    const TextRun run{.font_id = 1 + random(4), .text = text, .options = options, .has_options = 1,
                      .size = 8.0f + static_cast<float>(random(2400)) / 100, .x = static_cast<float>(random(40000)) / 100,
                      .y = 20};
    std::vector<float> advances(text.size());
    RoundingMeasure::advances(nullptr, 0, text, advances, run.size);
    float sum = 0;
    for (float a : advances) sum += a;
    widths_differ += sum != RoundingMeasure::width(nullptr, 0, text, run.size);

    textMeasureGeneration().fetch_add(1);  // nothing held
    const std::vector<TextLine> cold = layOut(run, options);
    ASSERT_TRUE(textRunAdvances(&provider, run.font_id, text, run.size).has_value());
    const std::vector<TextLine> held = layOut(run, options);
    ASSERT_EQ(cold.size(), held.size()) << n << " " << text;
    for (std::size_t i = 0; i < cold.size(); ++i) {
      EXPECT_TRUE(cold[i] == held[i]) << "case " << n << " \"" << text << "\" line " << i << ": x " << cold[i].x
                                      << " / " << held[i].x << ", width " << cold[i].width << " / " << held[i].width;
    }
  }
  EXPECT_GT(widths_differ, 30) << "the generator reaches texts whose two widths differ";
}

// Marks kept along a walk stay evenly spread however long the walk, and a
// walk resumed from any of them, at any origin, gives the lines a walk
// from the start at that origin gives.
TEST_F(LineLayoutTest, MarksResumeTheWalkTheyWereKeptFrom) {
  std::string long_text;
  for (int i = 0; i < 70; ++i) long_text += "line " + std::to_string(i) + (i % 3 == 0 ? " wraps once here\n" : "\n");
  const TextLayoutOptions options{.measure = &provider, .max_width = 80, .wrap = TextWrap::word};
  for (const std::string& text : {std::string("one\ntwo three four"), long_text}) {
    std::vector<TextLine> expected;
    TextRun placed = run(text, options);
    placed.x = 7;
    placed.y = 33;
    TextLineIterator plain = TextLineIterator::start(placed, options);
    while (const auto line = plain.next()) expected.push_back(*line);

    TextLineMarks marks;
    marks.states[0].line_count = 99;  // what a cleared array held before does not count
    marks.clear();
    TextLineIterator walk = TextLineIterator::start(run(text, options), options);
    std::size_t count = 0;
    while (marks.next(walk)) ++count;
    ASSERT_EQ(count, expected.size());
    ASSERT_GT(marks.count, 0u);
    ASSERT_LE(marks.count, TextLineMarks::kCapacity);
    // Every stride-th line from the first, up to the last line.
    EXPECT_EQ(std::popcount(marks.stride), 1);
    EXPECT_LE((marks.count - 1) * marks.stride, count - 1);
    EXPECT_GT(marks.count * marks.stride, count - 1);
    for (std::size_t i = 0; i < marks.count; ++i) {
      TextLineIterator resumed = marks.states[i];
      ASSERT_EQ(resumed.line_count, i * marks.stride);
      resumed.moveTo(placed.x, placed.y);
      std::size_t index = resumed.line_count;
      while (const auto line = resumed.next()) {
        ASSERT_LT(index, expected.size());
        EXPECT_EQ(*line, expected[index]) << i << " " << index;
        ++index;
      }
      EXPECT_EQ(index, expected.size());
    }
  }
}

// Past the largest text the advance cache holds whole, a run is measured
// in pieces: its lines are those that measuring every prefix gives, and no
// prefix is measured.
TEST_F(LineLayoutTest, TextsLongerThanTheCachesLargestRunBreakOnAdvances) {
  std::string text;
  for (int word = 0; text.size() < 40000; ++word) {
    text += word % 3 == 0 ? "\xC3\xA9t\xC3\xA9 " : word % 3 == 1 ? "\xE4\xB8\xAD\xE4\xB8\xAD " : "words\t";
  }
  struct Case {
    const char* name;
    TextLayoutOptions options;
  };
  const Case cases[] = {
      {"word wrap", {.max_width = 400, .wrap = TextWrap::word}},
      {"character wrap", {.max_width = 333, .wrap = TextWrap::character}},
      {"one truncated line", {.max_width = 555, .wrap = TextWrap::none}},
  };
  for (const Case& c : cases) {
    fake.advances = FakeTextMeasure::Advances::absent;
    TextMeasureProvider prefixes = fake.provider();
    TextLayoutOptions options = c.options;
    options.measure = &prefixes;
    std::vector<TextLine> expected(4096);
    const auto by_prefix = layoutTextRunPlan(run(text, options), options, expected);
    fake.advances = FakeTextMeasure::Advances::fixed;
    provider = fake.provider();
    fake.measure_calls = 0;
    options.measure = &provider;
    std::vector<TextLine> got(4096);
    const auto by_advances = layoutTextRunPlan(run(text, options), options, got);
    ASSERT_TRUE(by_prefix && by_advances) << c.name;
    ASSERT_EQ(by_advances->lines.size(), by_prefix->lines.size()) << c.name;
    for (std::size_t i = 0; i < by_prefix->lines.size(); ++i) {
      ASSERT_EQ(by_advances->lines[i], by_prefix->lines[i]) << c.name << " line " << i;
    }
    EXPECT_EQ(by_advances->bounds, by_prefix->bounds) << c.name;
    EXPECT_LE(fake.measure_calls, 1u) << c.name;  // the ellipsis at most
  }
  // One line as long as the text: linear, with the width of every character.
  const TextLayoutOptions wide{.measure = &provider, .max_width = 1e30f, .wrap = TextWrap::word};
  fake.measure_calls = 0;
  const std::vector<TextLine> one = layOut(run(text, wide), wide);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].byte_length, text.size());
  EXPECT_EQ(one[0].width, 10.0f * float(textCharacterCount(text, 0, text.size())));
  EXPECT_EQ(fake.measure_calls, 0u);
  EXPECT_EQ(nextTextLineEnd(text, 0, 1, wide, 10), text.size());
  EXPECT_EQ(fake.measure_calls, 0u);
}

TEST_F(LineLayoutTest, EllipsisTruncatesOneOverlongLine) {
  TextLayoutOptions options{.measure = &provider, .max_width = 35};
  const std::vector<TextLine> lines = layOut(run("abcdef", options), options);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].byte_length, 6u);
  EXPECT_EQ(lines[0].has_kept_bytes, 1);
  EXPECT_EQ(lines[0].kept_bytes, 2u);
  EXPECT_EQ(lines[0].ellipsis_width, 10.0f);
  EXPECT_EQ(lines[0].width, 30.0f);

  // Spaces before the ellipsis are dropped.
  options.max_width = 45;
  EXPECT_EQ(layOut(run("ab  cdefg", options), options)[0].kept_bytes, 2u);

  // Exactly 0.125 over is kept whole; 0.126 over is cut.
  options.max_width = 49.875f;
  EXPECT_EQ(layOut(run("abcde", options), options)[0].has_kept_bytes, 0);
  options.max_width = 49.874f;
  EXPECT_EQ(layOut(run("abcde", options), options)[0].has_kept_bytes, 1);

  // No room even for the ellipsis: nothing is kept and nothing drawn.
  options.max_width = 5;
  const TextLine emptied = layOut(run("abcde", options), options)[0];
  EXPECT_EQ(emptied.has_kept_bytes, 1);
  EXPECT_EQ(emptied.kept_bytes, 0u);
  EXPECT_EQ(emptied.ellipsis_width, 0.0f);
  EXPECT_EQ(emptied.width, 0.0f);

  // Visible overflow never truncates.
  options.max_width = 35;
  options.overflow = TextOverflow::visible;
  EXPECT_EQ(layOut(run("abcdef", options), options)[0].has_kept_bytes, 0);
}

TEST(LineLayout, EllipsisWithoutProviderUsesTheFaceEstimates) {
  const TextLayoutOptions options{.max_width = 20};
  const TextRun run{.font_id = 1, .text = "iiiiiiiiiiii", .options = options, .has_options = 1, .size = 10};
  std::vector<TextLine> lines(4);
  const auto plan = layoutTextRunPlan(run, options, lines);
  ASSERT_TRUE(plan);
  const float ellipsis = 0.577f * 10;
  EXPECT_EQ(lines[0].ellipsis_width, ellipsis);
  // 'i' is 2.44 wide: five fit into 20 − 5.77.
  EXPECT_EQ(lines[0].kept_bytes, 5u);
}

TEST_F(LineLayoutTest, AlignmentMovesShortLinesOnly) {
  struct Case {
    TextAlignment align;
    std::string_view text;
    float expected_x;
  };
  const Case cases[] = {
      {TextAlignment::start, "abcd", 0},     {TextAlignment::center, "abcd", 30},
      {TextAlignment::end, "abcd", 60},      {TextAlignment::center, "abcdefghijkl", 0},
  };
  for (const Case& c : cases) {
    const TextLayoutOptions options{.measure = &provider, .max_width = 100, .align = c.align,
                                    .overflow = TextOverflow::visible};
    EXPECT_EQ(layOut(run(c.text, options), options)[0].x, c.expected_x) << c.text;
  }
}

TEST_F(LineLayoutTest, GlyphRunsWrapOnGlyphAdvances) {
  // "ab cd": one glyph per byte, 10 wide; the space glyph is a break candidate.
  std::vector<TextGlyph> glyphs;
  for (std::uint64_t i = 0; i < 5; ++i) {
    glyphs.push_back({.text_start = i, .text_length = 1, .glyph_id = 1, .x = 10.0f * float(i), .advance = 10});
  }
  TextLayoutOptions options{.measure = &provider, .max_width = 35, .wrap = TextWrap::word};
  TextRun r = run(" ab cd", options);
  r.text = "ab cd";
  r.glyphs = glyphs;
  const std::vector<TextLine> lines = layOut(r, options);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].glyph_start, 0u);
  EXPECT_EQ(lines[0].glyph_count, 2u);
  EXPECT_EQ(lines[1].glyph_start, 3u);  // the space glyph is skipped
  EXPECT_EQ(lines[1].byte_start, 3u);
  EXPECT_EQ(lines[1].byte_length, 2u);
  // Each line's glyphs are placed from the run's left edge.
  EXPECT_EQ(lines[1].x, 0.0f);
  EXPECT_EQ(lines[1].width, 20.0f);

  // Truncation drops whole glyphs.
  options = {.measure = &provider, .max_width = 35};
  const std::vector<TextLine> cut = layOut(r, options);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].has_kept_glyphs, 1);
  EXPECT_EQ(cut[0].kept_glyphs, 2u);
}

TEST_F(LineLayoutTest, PlansFailWhenTheLinesDoNotFit) {
  const TextLayoutOptions options{.measure = &provider};
  const TextRun r = run("a\nb\nc", options);
  std::vector<TextLine> lines(2);
  EXPECT_EQ(layoutTextRunPlan(r, options, lines).error(), Error::TextLayoutLineListFull);
  EXPECT_EQ(layoutTextRunPlan(r, options, std::span<TextLine>()).error(), Error::TextLayoutLineListFull);
  lines.resize(3);
  const auto plan = layoutTextRunPlan(r, options, lines);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->lines.size(), 3u);
  EXPECT_EQ(plan->bounds, (Rect{0, 10, 10, 37.5f}));
  EXPECT_EQ(plan->layout_key, layoutKey(r, options));
}

TEST_F(LineLayoutTest, TextBoundsArePadded) {
  TextRun plain = run("abcde");
  plain.has_options = 0;
  plain.y = 10;
  // Without options the estimates measure; give the run a width of 50 by
  // going through a provider in its options.
  TextRun measured = run("abcde");
  measured.y = 10;
  const auto bounds = textBounds(measured);
  ASSERT_TRUE(bounds);
  EXPECT_EQ(*bounds, (Rect{-1, 0, 54.5f, 13.5f}));
  EXPECT_FALSE(textBounds(TextRun{.size = 10}).has_value());
  const auto estimated = textBounds(plain);
  ASSERT_TRUE(estimated);
  EXPECT_EQ(estimated->width, measureTextWidthForFont(nullptr, 1, "abcde", 10) + 4.5f);

}

// Bounds cover every line of a run however many there are, in height and in
// the width of the widest line.
TEST_F(LineLayoutTest, TextBoundsCoverEveryLine) {
  for (const std::size_t count : {3u, 80u, 300u}) {
    // "ab cd" wraps after each word at width 35: two lines per repeat; the
    // last line, "abc", is the widest.
    std::string text;
    for (std::size_t i = 0; i < (count - 1) / 2; ++i) text += "ab cd ";
    text += count % 2 == 0 ? "ab abc" : "abc";
    const TextLayoutOptions options{.measure = &provider, .max_width = 35, .wrap = TextWrap::word};
    TextRun r = run(text, options);
    r.y = 10;
    std::vector<TextLine> lines(count + 1);
    const auto plan = layoutTextRunPlan(r, options, lines);
    ASSERT_TRUE(plan) << count;
    ASSERT_EQ(plan->lines.size(), count);
    const auto bounds = textBounds(r);
    ASSERT_TRUE(bounds) << count;
    EXPECT_EQ(*bounds, (Rect{plan->bounds.x - 1, plan->bounds.y, plan->bounds.width + 4.5f,
                             plan->bounds.height + 1}))
        << count;
    EXPECT_EQ(bounds->y, 0.0f) << count;
    EXPECT_EQ(bounds->height, 12.5f * float(count) + 1) << count;
    EXPECT_EQ(bounds->width, 30.0f + 4.5f) << count;
  }
  // Seventy lines split by newlines: the empty lines between add no area,
  // the first and the last span them all.
  std::string many(71, '\n');
  many[0] = 'a';
  many[70] = 'b';
  TextRun tall = run(many);
  tall.y = 10;
  const auto all_lines = textBounds(tall);
  ASSERT_TRUE(all_lines);
  EXPECT_EQ(all_lines->height, 12.5f * 70 + 1);
}

// Line breaking with the built-in estimates adds one character's estimate at
// a time; each line must come out exactly as measuring every prefix again
// would give it, bit for bit.
class EstimatedLayoutTest : public ::testing::Test {
 protected:
  // Answers every width with the estimates and gives no advances: the
  // layout then measures each prefix of a line through it.
  static float estimate(void*, std::uint64_t font_id, std::string_view text, float size) {
    return measureTextWidthForFont(nullptr, font_id, text, size);
  }
  TextMeasureProvider prefix_provider{nullptr, &estimate, nullptr, 1};

  static TextRun runOf(std::string_view text, const TextLayoutOptions& options, float size) {
    return TextRun{.font_id = 1, .text = text, .options = options, .has_options = 1, .size = size, .x = 3, .y = 20};
  }

  // Lays `text` out with the estimates added up and with every prefix
  // measured; both must agree line by line and with the prefix width of
  // each line.
  void expectSameAsPrefixes(std::string_view text, TextLayoutOptions options, float size, const std::string& name) {
    options.measure = nullptr;
    std::vector<TextLine> summed(text.size() + 2);
    const auto a = layoutTextRunPlan(runOf(text, options, size), options, summed);
    options.measure = &prefix_provider;
    std::vector<TextLine> prefixed(text.size() + 2);
    const auto b = layoutTextRunPlan(runOf(text, options, size), options, prefixed);
    ASSERT_TRUE(a && b) << name;
    ASSERT_EQ(a->lines.size(), b->lines.size()) << name;
    for (std::size_t i = 0; i < a->lines.size(); ++i) {
      ASSERT_EQ(a->lines[i], b->lines[i]) << name << " line " << i;
      const TextLine& line = a->lines[i];
      if (line.has_kept_bytes != 0) continue;
      const std::uint64_t end =
          line.byte_length < text.size() - line.byte_start ? line.byte_start + line.byte_length : text.size();
      EXPECT_EQ(line.width, measureTextWidthForFont(nullptr, 1, text.substr(line.byte_start, end - line.byte_start),
                                                    size))
          << name << " line " << i;
    }
    EXPECT_EQ(a->bounds, b->bounds) << name;
  }
};

TEST_F(EstimatedLayoutTest, LineEndsWithTheEstimates) {
  // At size 10: 'i' 2.44, space 2.5, 'a' 5.7, 'W' 9.11.
  const BreakCase cases[] = {
      {"empty text", "", TextWrap::word, 10, {{0, 0}}},
      {"one letter, a newline, one letter", "a\na", TextWrap::none, 0, {{0, 1}, {2, 3}}},
      {"two words, the space dropped", "iiii iiii", TextWrap::word, 12, {{0, 4}, {5, 9}}},
      {"a long word breaks before the overflowing character", "aaaaa", TextWrap::word, 12,
       {{0, 2}, {2, 4}, {4, 5}}},
      {"a first character wider than the box", "WW", TextWrap::word, 5, {{0, 1}, {1, 2}}},
      {"only spaces end at the candidate", "      ", TextWrap::word, 6, {{0, 3}, {6, 6}}},
      {"a remainder of spaces leaves an empty line", "aa   ", TextWrap::word, 12, {{0, 2}, {5, 5}}},
      {"leading spaces stay on the first line", "  ii", TextWrap::word, 100, {{0, 4}}},
      {"character wrap keeps the spaces", "ii ii", TextWrap::character, 7.5f, {{0, 3}, {3, 5}}},
  };
  for (const BreakCase& c : cases) {
    const TextLayoutOptions options{.max_width = c.max_width, .wrap = c.wrap, .overflow = TextOverflow::visible};
    std::vector<TextLine> lines(16);
    const auto plan = layoutTextRunPlan(runOf(c.text, options, 10), options, lines);
    ASSERT_TRUE(plan) << c.name;
    expectSpans({plan->lines.begin(), plan->lines.end()}, c.lines, c.name);
    expectSameAsPrefixes(c.text, options, 10, c.name);
  }
}

TEST_F(EstimatedLayoutTest, RandomTextsBreakAsPrefixMeasurementDoes) {
  // Letters, spaces, tabs, newlines, characters of two, three and four
  // bytes, and stray bytes, at several sizes, widths and wrap modes.
  const std::string_view pieces[] = {"a", "W", "i", "m", ".", " ", " ", "\t", "\n", "\xC3\xA9", "\xE2\x86\x92",
                                     "\xE4\xB8\x80", "\xF0\x9F\x98\x80", "\x80", "\xE2"};
  XorShiftRandom next{0x9E3779B97F4A7C15ull};
  const TextWrap wraps[] = {TextWrap::word, TextWrap::character, TextWrap::none};
  for (int round = 0; round < 120; ++round) {
    std::string text;
    const std::uint64_t length = next(2048) + 1;
    while (text.size() < length) text += pieces[next(std::size(pieces))];
    const float size = 9.0f + float(next(90)) / 10.0f;
    const float max_width = 8.0f + float(next(4000)) / 10.0f;
    const TextLayoutOptions options{.max_width = max_width, .wrap = wraps[next(3)], .overflow = TextOverflow::visible};
    expectSameAsPrefixes(text, options, size, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

// Sizes, widths and line heights that are not finite numbers lay out as
// invalid ones do; kept bytes never pass the end of their line.
TEST(LineLayout, NonFiniteNumbersKeepLinesInsideTheText) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float size;
    float max_width;
    float line_height;
  };
  const Case cases[] = {{nan, 37.5f, 0}, {inf, 37.5f, 0}, {-inf, 37.5f, 0}, {10, nan, 0}, {10, inf, 0},
                        {10, 37.5f, inf}, {10, 37.5f, nan}, {1e30f, 37.5f, 0}, {nan, nan, nan}};
  const std::string_view texts[] = {"\xE2\n", "abc def ghi\n\xE2", "\xF0\x9F", "iiiiiiiiiiiiiiiiii \xC3\xA9"};
  for (const TextWrap wrap : {TextWrap::none, TextWrap::word}) {
    for (const Case& c : cases) {
      for (const std::string_view text : texts) {
        const TextLayoutOptions options{.max_width = c.max_width, .line_height = c.line_height, .wrap = wrap};
        const TextRun run{.font_id = 1, .text = text, .options = options, .has_options = 1, .size = c.size, .y = 20};
        std::vector<TextLine> lines(64);
        const auto plan = layoutTextRunPlan(run, options, lines);
        ASSERT_TRUE(plan);
        for (const TextLine& line : plan->lines) {
          EXPECT_LE(line.byte_start + line.byte_length, text.size());
          if (line.has_kept_bytes != 0) {
            EXPECT_LE(line.kept_bytes, line.byte_length);
          }
          for (const float v : {line.x, line.y, line.width, line.height, line.baseline, line.ellipsis_width}) {
            EXPECT_TRUE(std::isfinite(v)) << c.size << " " << c.max_width << " " << c.line_height;
          }
        }
        const auto bounds = textBounds(run);
        ASSERT_TRUE(bounds);
        EXPECT_TRUE(std::isfinite(bounds->x) && std::isfinite(bounds->y) && std::isfinite(bounds->width) &&
                    std::isfinite(bounds->height));
      }
    }
  }
  // The reported case: one line of the lead byte alone, nothing kept past it.
  const TextLayoutOptions options{.max_width = 37.5f};
  const TextRun run{.font_id = 1, .text = "\xE2\n", .options = options, .has_options = 1, .size = nan};
  std::vector<TextLine> lines(4);
  const auto plan = layoutTextRunPlan(run, options, lines);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->lines.size(), 2u);
  EXPECT_EQ(plan->lines[0].byte_length, 1u);
  EXPECT_EQ(plan->lines[0].has_kept_bytes, 0);
}

TEST(LineLayout, GlyphRangesMapToWholeCharacters) {
  const std::string_view text = "a\xC3\xA9" "b";  // a, é (2 bytes), b
  const TextGlyph glyphs[] = {
      {.text_start = 0, .text_length = 1},
      {.text_start = 2, .text_length = 1},  // inside é: moved back to its start
      {.text_start = 3, .text_length = 9},  // past the end: clamped
  };
  EXPECT_EQ(textRangeForGlyph(text, glyphs, 1), (TextByteRange{1, 3}));
  EXPECT_EQ(textRangeForGlyph(text, glyphs, 2), (TextByteRange{3, 4}));
  EXPECT_EQ(textRangeForGlyph(text, glyphs, 3), (TextByteRange{4, 4}));
  EXPECT_EQ(textRangeForGlyphRangeWithGlyphs(text, glyphs, 0, 3), (TextByteRange{0, 4}));
  // Proportional: three characters over two glyphs.
  EXPECT_EQ(textRangeForGlyphRange(text, 0, 1, 2), (TextByteRange{0, 3}));
  EXPECT_EQ(textRangeForGlyphRange(text, 1, 1, 2), (TextByteRange{1, 4}));
  EXPECT_EQ(textRangeForGlyphRange(text, 0, 0, 2), (TextByteRange{0, 0}));
  EXPECT_EQ(textRangeForGlyphRange(text, 0, 1, 0), (TextByteRange{0, 0}));
  const TextGlyph untagged[] = {{.text_start = 0, .text_length = 1}, {}};
  EXPECT_EQ(textRangeForGlyphRangeWithGlyphs(text, untagged, 0, 2), (TextByteRange{0, 4}));
}

// A walk over the lines of a run maps untagged glyphs to text with one
// cursor; every line's bytes must be those the proportional rule gives the
// line alone, and a cursor asked for an earlier range starts again.
TEST(LineLayout, GlyphLinesMapToTheSameTextAsEachRangeAlone) {
  const std::string_view pieces[] = {"a", " ", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\x80", "\xE2"};
  XorShiftRandom next{0x9E3779B97F4A7C15ull};
  for (int round = 0; round < 60; ++round) {
    std::string text;
    const std::uint64_t length = next(400);
    while (text.size() < length) text += pieces[next(std::size(pieces))];
    std::vector<TextGlyph> glyphs(1 + next(300));
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      // Mostly untagged; now and then a glyph with its own range.
      const bool tagged = next(8) == 0 && !text.empty();
      glyphs[i] = {.text_start = tagged ? next(text.size()) : 0, .text_length = tagged ? 1 + next(4) : 0,
                   .x = 10.0f * float(i), .advance = float(1 + next(20))};
    }
    const TextLayoutOptions options{.max_width = float(10 + next(60)), .wrap = TextWrap(next(3))};
    const TextRun run{.font_id = 1, .text = text, .glyphs = glyphs, .options = options, .has_options = 1, .size = 10};
    std::vector<TextLine> lines(glyphs.size() + 1);
    const auto plan = layoutTextRunPlan(run, options, lines);
    ASSERT_TRUE(plan);
    for (const TextLine& line : plan->lines) {
      const TextByteRange alone = textRangeForGlyphRangeWithGlyphs(text, glyphs, line.glyph_start, line.glyph_count);
      ASSERT_EQ(line.byte_start, alone.start) << round;
      ASSERT_EQ(line.byte_start + line.byte_length, alone.end) << round;
    }
    TextCharacterCursor cursor;
    for (std::uint64_t start = glyphs.size(); start-- > 0;) {
      ASSERT_EQ(textRangeForGlyphRange(text, start, 2, glyphs.size(), cursor),
                textRangeForGlyphRange(text, start, 2, glyphs.size()))
          << round << " " << start;
    }
  }
}

TEST(LineLayout, LayoutKeyHashesEveryLayoutInput) {
  const TextGlyph glyph{.font_id = 0, .text_start = 0, .text_length = 1, .glyph_id = 7, .x = 1, .y = 2, .advance = 3};
  const TextRun base{.font_id = 1, .text = "a", .glyphs = {&glyph, 1}, .size = 10, .x = 4, .y = 5};
  const TextLayoutOptions options{.max_width = 100, .wrap = TextWrap::word};

  // The key of `base` spelled out byte by byte.
  auto le = [](std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  };
  auto f32 = [](float v) { return std::uint64_t(std::bit_cast<std::uint32_t>(v)); };
  std::string run_bytes = "glyph_run";
  le(run_bytes, 1, 8);
  le(run_bytes, f32(10), 4);
  le(run_bytes, f32(4), 4);
  le(run_bytes, f32(5), 4);
  run_bytes += "a";
  le(run_bytes, 1, 8);
  le(run_bytes, 7, 4);
  le(run_bytes, 1, 8);  // glyph font 0 stands for the run's
  le(run_bytes, f32(1), 4);
  le(run_bytes, f32(2), 4);
  le(run_bytes, f32(3), 4);
  le(run_bytes, 0, 8);
  le(run_bytes, 1, 8);
  run_bytes.push_back('\0');
  std::string plan_bytes = "text_layout";
  le(plan_bytes, fnv1a64(run_bytes), 8);
  le(plan_bytes, f32(100), 4);
  le(plan_bytes, f32(0), 4);
  le(plan_bytes, 1, 8);
  le(plan_bytes, 0, 8);
  EXPECT_EQ(layoutKey(base, options), fnv1a64(plan_bytes));

  TextGlyph explicit_font = glyph;
  explicit_font.font_id = 1;
  TextRun same = base;
  same.glyphs = {&explicit_font, 1};
  EXPECT_EQ(layoutKey(same, options), layoutKey(base, options));

  const std::uint64_t key = layoutKey(base, options);
  TextRun changed = base;
  changed.text = "b";
  EXPECT_NE(layoutKey(changed, options), key);
  changed = base;
  changed.has_options = 1;
  EXPECT_NE(layoutKey(changed, options), key);
  TextLayoutOptions visible = options;
  visible.overflow = TextOverflow::visible;
  EXPECT_NE(layoutKey(base, visible), key);
  TextLayoutOptions negative = options;
  negative.max_width = -5;
  TextLayoutOptions zero = options;
  zero.max_width = 0;
  EXPECT_EQ(layoutKey(base, negative), layoutKey(base, zero));
}

}  // namespace
}  // namespace teskar
