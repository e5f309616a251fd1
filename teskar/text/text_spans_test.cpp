/*
 * Checks span layout from single wraps up to random texts compared bit for bit between ways of
 * measuring. The small cases use a fake provider whose characters count as 10 wide at size 10, so
 * positions can be worked out by hand. Later tests cover the per-thread cache through counter
 * differences, a span of 40000 bytes, and numbers that are not finite. Layouts only view the
 * fragment array they were given, so results that are compared with each other need separate
 * arrays.
 */
#include "teskar/text/text_spans.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "teskar/text/model/text_measure_generation.hpp"
#include "teskar/text/random_fixture.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/text/text_utf8.hpp"
#include "tests/support/fake_text_measure.hpp"

namespace teskar {
namespace {

struct Placed {
  std::uint64_t span_index;
  std::string text;
  std::uint64_t line_index;
  float x;
};

// Copies the text out of the layout, so the result stays good after the fragment array is used
// again.
std::vector<Placed> placed(const TextSpanLayout& layout) {
  std::vector<Placed> out;
  for (const TextSpanFragment& f : layout.fragments) out.push_back({f.span_index, std::string(f.text), f.line_index, f.x});
  return out;
}

// A failed ASSERT leaves only this helper, not the calling test; it stops the loop from reading
// past the shorter list. Positions are compared exactly, which works because the widths are small
// whole numbers.
void expectPlaced(const TextSpanLayout& layout, const std::vector<Placed>& expected, const char* name) {
  const std::vector<Placed> got = placed(layout);
  ASSERT_EQ(got.size(), expected.size()) << name;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].span_index, expected[i].span_index) << name << " " << i;
    EXPECT_EQ(got[i].text, expected[i].text) << name << " " << i;
    EXPECT_EQ(got[i].line_index, expected[i].line_index) << name << " " << i;
    EXPECT_EQ(got[i].x, expected[i].x) << name << " " << i;
  }
}

class TextSpansTest : public ::testing::Test {
 protected:
  // Each call writes into the same `fragments` member, so a layout returned earlier shows the new
  // contents after the next call.
  TextSpanLayout layOut(std::span<const TextSpan> spans, float max_width, TextWrap wrap = TextWrap::word,
                        TextAlignment align = TextAlignment::start) {
    options.max_width = max_width;
    options.wrap = wrap;
    options.align = align;
    return layoutTextSpansUncached(spans, options, fragments);
  }

  // The order of these members matters: the provider is made from the fake, and the options point
  // at the provider.
  FakeTextMeasure fake;
  TextMeasureProvider provider = fake.provider();
  TextSpanLayoutOptions options{.measure = &provider, .size = 10};
  TextSpanFragment fragments[kTextSpanFragmentLimit];
};

TEST_F(TextSpansTest, WordsWrapAcrossSpanBoundaries) {
  // "a", the space and the two halves of the word need 10 + 10 + 40 = 60, above 45. The word moves
  // down as a whole, and its second half starts at 20, behind the 20 wide first half.
  const TextSpan spans[] = {{.text = "a "}, {.text = "wo", .weight = TextSpanWeight::bold}, {.text = "rd"}};
  const TextSpanLayout layout = layOut(spans, 45);
  expectPlaced(layout, {{0, "a", 0, 0}, {1, "wo", 1, 0}, {2, "rd", 1, 20}}, "split word");
  EXPECT_EQ(layout.line_count, 2u);
  EXPECT_EQ(layout.line_height, 12.5f);
  EXPECT_EQ(layout.height, 25.0f);
  EXPECT_EQ(layout.width, 40.0f);
  EXPECT_EQ(layout.fragments[1].font_id, 4u);
  // The first baseline is at 10, and one line height of 12.5 is added for the second line.
  EXPECT_EQ(layout.fragments[1].baseline, 22.5f);
}

TEST_F(TextSpansTest, SpacesNewlinesAndLongWords) {
  // "ab", three spaces and "cd" take 70 of the 75. The next space and "ef" would make 100, so they
  // wrap.
  const TextSpan spaced[] = {{.text = "ab   cd ef"}};
  // The spaces before a wrap are dropped; the pending space joins its words.
  expectPlaced(layOut(spaced, 75), {{0, "ab   cd", 0, 0}, {0, "ef", 1, 0}}, "spaces");
  const TextSpan lines[] = {{.text = "ab\n  cd"}};
  expectPlaced(layOut(lines, 100), {{0, "ab", 0, 0}, {0, "cd", 1, 0}}, "leading spaces after a newline");
  // The word is 70 wide, too much even for an empty line of 35, so it starts on a new line and is
  // then cut after every third character.
  const TextSpan long_word[] = {{.text = "a bcdefgh"}};
  expectPlaced(layOut(long_word, 35), {{0, "a", 0, 0}, {0, "bcd", 1, 0}, {0, "efg", 2, 0}, {0, "h", 3, 0}},
               "long word");
  const TextSpan narrow[] = {{.text = "ab"}};
  expectPlaced(layOut(narrow, 5), {{0, "a", 0, 0}, {0, "b", 1, 0}}, "one character per line at least");
  // The spaces and letters touch in one span, so without wrapping they merge into a single
  // fragment.
  expectPlaced(layOut(long_word, 35, TextWrap::none), {{0, "a bcdefgh", 0, 0}}, "no wrap");
  // Each newline finishes one line; the empty rest after the second is not counted as a third.
  const TextSpan blank_lines[] = {{.text = "\n\n"}};
  EXPECT_EQ(layOut(blank_lines, 100).line_count, 2u);
}

TEST_F(TextSpansTest, LinesAlignInsideTheLimit) {
  // The text is 50 wide, which leaves 50 of the 100 free: half of it goes before a centred line,
  // all of it before one aligned to the end.
  const TextSpan spans[] = {{.text = "ab cd"}};
  expectPlaced(layOut(spans, 100, TextWrap::word, TextAlignment::center), {{0, "ab cd", 0, 25}}, "center");
  expectPlaced(layOut(spans, 100, TextWrap::word, TextAlignment::end), {{0, "ab cd", 0, 50}}, "end");
  // A maximum width of 0 means no limit, so there is no edge to align to.
  expectPlaced(layOut(spans, 0, TextWrap::word, TextAlignment::end), {{0, "ab cd", 0, 0}}, "unlimited");
}

TEST_F(TextSpansTest, LimitsTruncate) {
  // Sized before the loop, because the spans view these strings. Growing the vector later could
  // move short strings together with their characters and leave the views dangling.
  std::vector<std::string> words(33);
  std::vector<TextSpan> spans;
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = "w" + std::to_string(i) + " ";
    // One span more than kTextSpanLimit is built, so the last word never reaches the layout.
    spans.push_back({.text = words[i], .italic = std::uint8_t(i % 2)});
  }
  const TextSpanLayout layout = layOut(spans, 0);
  EXPECT_TRUE(layout.truncated);
  // A word and the space after it in one span make one fragment.
  ASSERT_EQ(layout.fragments.size(), 32u);
  EXPECT_EQ(layout.fragments[0].text, "w0 ");
  EXPECT_EQ(layout.fragments.back().span_index, 31u);

  // Each line holds one "x", so the fragments stop at the line limit of 64, while the newlines
  // after it are still counted up to 70.
  std::string many_lines;
  for (int i = 0; i < 70; ++i) many_lines += "x\n";
  const TextSpan tall[] = {{.text = many_lines}};
  const TextSpanLayout cut = layOut(tall, 100);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.fragments.size(), 64u);
  EXPECT_EQ(cut.line_count, 70u);

  const TextSpan short_one[] = {{.text = "ab"}};
  EXPECT_FALSE(layOut(short_one, 100).truncated);
}

TEST(TextSpans, FontAndSizeOfASpan) {
  const TextSpanLayoutOptions options{.base_font_id = 1, .mono_font_id = 2, .size = 10};
  struct Case {
    TextSpan span;
    std::uint64_t font_id;
  };
  // Medium italic and bold italic share font 6, and mono wins over bold.
  const Case cases[] = {
      {{.weight = TextSpanWeight::regular}, 1},
      {{.weight = TextSpanWeight::regular, .italic = 1}, 5},
      {{.weight = TextSpanWeight::medium}, 3},
      {{.weight = TextSpanWeight::medium, .italic = 1}, 6},
      {{.weight = TextSpanWeight::bold}, 4},
      {{.weight = TextSpanWeight::bold, .italic = 1}, 6},
      {{.weight = TextSpanWeight::bold, .mono = 1}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(textSpanFontId(c.span, options), c.font_id);
  TextSpanLayoutOptions other = options;
  // With a base font other than 1 the weight no longer changes the id.
  other.base_font_id = 7;
  EXPECT_EQ(textSpanFontId({.weight = TextSpanWeight::bold}, other), 7u);
  EXPECT_EQ(textSpanSize({.scale = 1.5f}, options), 15.0f);
  // A scale that is negative or infinite is treated as 1, so the size stays 10.
  EXPECT_EQ(textSpanSize({.scale = -1}, options), 10.0f);
  EXPECT_EQ(textSpanSize({.scale = std::numeric_limits<float>::infinity()}, options), 10.0f);
}

TEST(TextSpans, ScaledSpansSetTheLineHeight) {
  // The larger span decides for the whole line: the baseline is at 20 even for the first span,
  // whose own size is 10.
  const TextSpan spans[] = {{.text = "a"}, {.text = "B", .scale = 2}};
  const TextSpanLayoutOptions options{.size = 10};
  TextSpanFragment fragments[4];
  const TextSpanLayout layout = layoutTextSpansUncached(spans, options, fragments);
  EXPECT_EQ(layout.line_height, 25.0f);
  EXPECT_EQ(layout.fragments[0].baseline, 20.0f);
  EXPECT_EQ(layout.fragments[1].size, 20.0f);
  EXPECT_EQ(layout.fragments[1].width, estimateTextAdvanceForBytes(1, "B", 20));
}

TEST(TextSpans, SliceWidthsUseTheSpansAdvances) {
  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  const TextSpanLayoutOptions options{.measure = &provider, .size = 10};
  // The second character takes two bytes. Bytes 1 to 3 therefore hold two characters, which makes
  // 20 and not 30.
  const TextSpan span{.text = "h\xC3\xA9llo"};
  EXPECT_EQ(measureSpanSlice(span, span.text.substr(1, 3), options), 20.0f);
  // Shows that the width came from the advances and not from a call to the measuring function.
  EXPECT_EQ(fake.measure_calls, 0u);
  // Nine characters from a literal outside the span's text, so the advances cannot be used.
  EXPECT_EQ(measureSpanSlice(span, "elsewhere", options), 90.0f);  // not inside: measured
  EXPECT_EQ(measureSpanSlice(span, "", options), 0.0f);
}

TEST(TextSpans, CacheOnlyWithAProvider) {
  const TextSpan spans[] = {{.text = "cached words here"}, {.text = " and more", .weight = TextSpanWeight::bold}};
  TextSpanFragment first[kTextSpanFragmentLimit];
  TextSpanFragment second[kTextSpanFragmentLimit];

  const TextSpanLayoutOptions plain{.size = 10, .max_width = 60, .wrap = TextWrap::word};
  // The counters belong to the thread and keep running across tests, so only differences from a
  // saved start are checked.
  const SpanWrapCacheCounters before = spanWrapCacheCounters();
  const TextSpanLayout a = layoutTextSpans(spans, plain, first);
  const TextSpanLayout b = layoutTextSpans(spans, plain, second);
  EXPECT_EQ(spanWrapCacheCounters().hits, before.hits);
  EXPECT_EQ(spanWrapCacheCounters().misses, before.misses);
  ASSERT_EQ(a.fragments.size(), b.fragments.size());
  for (std::size_t i = 0; i < a.fragments.size(); ++i) {
    EXPECT_EQ(a.fragments[i].text, b.fragments[i].text);
    EXPECT_EQ(a.fragments[i].x, b.fragments[i].x);
  }

  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  TextSpanLayoutOptions measured = plain;
  measured.measure = &provider;
  const SpanWrapCacheCounters start = spanWrapCacheCounters();
  // The first call fills an entry and the second finds it. They write to separate arrays, so the
  // rebuilt fragments can be compared with those laid out.
  const TextSpanLayout c = layoutTextSpans(spans, measured, first);
  const TextSpanLayout d = layoutTextSpans(spans, measured, second);
  EXPECT_EQ(spanWrapCacheCounters().misses - start.misses, 1u);
  EXPECT_EQ(spanWrapCacheCounters().hits - start.hits, 1u);
  ASSERT_EQ(c.fragments.size(), d.fragments.size());
  for (std::size_t i = 0; i < c.fragments.size(); ++i) {
    EXPECT_EQ(c.fragments[i].text, d.fragments[i].text);
    // The cached fragments point into the current spans again.
    EXPECT_EQ(d.fragments[i].text.data(), c.fragments[i].text.data());
    EXPECT_EQ(d.fragments[i].font_id, c.fragments[i].font_id);
    EXPECT_EQ(d.fragments[i].baseline, c.fragments[i].baseline);
  }
  EXPECT_EQ(d.line_count, c.line_count);

  // Colours are not part of the key; a new measurement generation is.
  TextSpan recoloured[] = {spans[0], spans[1]};
  recoloured[0].color = 3;
  recoloured[0].has_color = 1;
  (void)layoutTextSpans(recoloured, measured, second);
  EXPECT_EQ(spanWrapCacheCounters().hits - start.hits, 2u);
  // The same spans and options now have a key with another generation, so the entry stored above
  // no longer matches.
  textMeasureGeneration().fetch_add(1);
  (void)layoutTextSpans(spans, measured, second);
  EXPECT_EQ(spanWrapCacheCounters().misses - start.misses, 2u);
}

// A span longer than the largest text the advance cache holds whole is
// measured in pieces: one long word breaks as prefix measurement breaks it.
TEST(TextSpans, SpansLongerThanTheCachesLargestRunBreakOnAdvances) {
  // Every seven bytes hold one three-byte character and four letters, which makes over 28000
  // characters in a word without any break.
  std::string word;
  while (word.size() < 40000) word += word.size() % 7 == 0 ? "\xE4\xB8\xAD" : "m";
  const TextSpan spans[] = {{.text = "a "}, {.text = word, .weight = TextSpanWeight::bold}, {.text = " b"}};
  FakeTextMeasure fake;
  // Without advances the layout has to measure every prefix through the provider; this gives the
  // expected result.
  fake.advances = FakeTextMeasure::Advances::absent;
  const TextMeasureProvider prefixes = fake.provider();
  TextSpanLayoutOptions options{.measure = &prefixes, .size = 10, .max_width = 2000, .wrap = TextWrap::word};
  TextSpanFragment expected[kTextSpanFragmentLimit];
  const TextSpanLayout by_prefix = layoutTextSpansUncached(spans, options, expected);
  fake.advances = FakeTextMeasure::Advances::fixed;
  const TextMeasureProvider advances = fake.provider();
  // Reset after the prefix run, so that the check for 0 below covers the run with advances alone.
  fake.measure_calls = 0;
  options.measure = &advances;
  TextSpanFragment got[kTextSpanFragmentLimit];
  const TextSpanLayout by_advances = layoutTextSpansUncached(spans, options, got);
  EXPECT_EQ(fake.measure_calls, 0u);
  EXPECT_EQ(by_advances.line_count, by_prefix.line_count);
  // Only the first 64 lines can have fragments, yet all lines count. At 10 a character a line of
  // 2000 holds 200, so the word needs more than 100 lines.
  EXPECT_GT(by_advances.line_count, 100u);
  ASSERT_EQ(by_advances.fragments.size(), by_prefix.fragments.size());
  for (std::size_t i = 0; i < by_prefix.fragments.size(); ++i) {
    EXPECT_EQ(got[i].text.data(), expected[i].text.data()) << i;
    EXPECT_EQ(got[i].text.size(), expected[i].text.size()) << i;
    EXPECT_EQ(got[i].x, expected[i].x) << i;
    EXPECT_EQ(got[i].width, expected[i].width) << i;
  }
  // The slice starts on a character, as 35000 is a multiple of 7. Its 100 bytes are 14 groups of
  // seven and two bytes of the next three-byte character, so both ways must also agree on a
  // character cut short.
  EXPECT_EQ(measureSpanSlice(spans[1], spans[1].text.substr(35000, 100), options),
            measureSpanSlice(spans[1], spans[1].text.substr(35000, 100), {.measure = &prefixes, .size = 10}));
}

// Span layout adds one character's width at a time and measures a whole
// piece only where it must; each fragment must come out exactly as measuring
// every prefix and every rest through the provider gives it, bit for bit.
class SpanPrefixTest : public ::testing::Test {
 protected:
  // Widths and advances that are the built-in estimates, so that every way
  // of measuring adds the same numbers in the same order.
  static float estimate(void*, std::uint64_t font_id, std::string_view text, float size) {
    // A null provider selects the built-in estimates, so this callback returns the same widths as
    // a layout without a provider.
    return measureTextWidthForFont(nullptr, font_id, text, size);
  }
  static bool estimateAdvances(void*, std::uint64_t font_id, std::string_view text, std::span<float> advances,
                               float size) {
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = textCharacterEnd(text, at);
      advances[at] = estimateTextAdvanceForBytes(font_id, text.substr(at, end - at), size);
      // A character's whole advance sits at its first byte and its other bytes get 0, so summing a
      // byte range counts each character once.
      for (std::size_t i = at + 1; i < end; ++i) advances[i] = 0;
      at = end;
    }
    return true;
  }
  // The two providers differ only in the advance callback: this one forces prefix measurement, the
  // other lets the layout add advances.
  TextMeasureProvider prefix_provider{nullptr, &estimate, nullptr, 1};
  TextMeasureProvider advance_provider{nullptr, &estimate, &estimateAdvances, 1};

  static void expectSame(const TextSpanLayout& a, const TextSpanLayout& b, const std::string& name) {
    ASSERT_EQ(a.fragments.size(), b.fragments.size()) << name;
    for (std::size_t i = 0; i < a.fragments.size(); ++i) {
      const TextSpanFragment& x = a.fragments[i];
      const TextSpanFragment& y = b.fragments[i];
      ASSERT_EQ(x.span_index, y.span_index) << name << " " << i;
      ASSERT_EQ(x.text.data(), y.text.data()) << name << " " << i;
      ASSERT_EQ(x.text.size(), y.text.size()) << name << " " << i;
      ASSERT_EQ(x.line_index, y.line_index) << name << " " << i;
      ASSERT_EQ(x.font_id, y.font_id) << name << " " << i;
      // Positions and widths are compared as bits, which also tells 0 from -0 and would show sums
      // added up in a different order.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(x.x), std::bit_cast<std::uint32_t>(y.x)) << name << " " << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(x.width), std::bit_cast<std::uint32_t>(y.width)) << name << " " << i;
      ASSERT_EQ(x.baseline, y.baseline) << name << " " << i;
      ASSERT_EQ(x.size, y.size) << name << " " << i;
    }
    EXPECT_EQ(a.line_count, b.line_count) << name;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.width), std::bit_cast<std::uint32_t>(b.width)) << name;
    EXPECT_EQ(a.height, b.height) << name;
    EXPECT_EQ(a.truncated, b.truncated) << name;
  }
};

TEST_F(SpanPrefixTest, RandomSpansLayOutAsPrefixMeasurementDoes) {
  // The last two pieces are malformed: a lead byte cut short may swallow
  // the space after it in the span's advances, so those texts are compared
  // with the estimates only.
  const std::string_view pieces[] = {"a", "W", "i", "m", ".", " ", " ", "\t", "\n", "mmmmmmmmmmmmmmmm",
                                     "\xC3\xA9", "\xE2\x86\x92", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\x80", "\xE2"};
  // Leaves out the two malformed pieces at the end of the list; new malformed pieces have to stay
  // last and change this number.
  const std::size_t well_formed = std::size(pieces) - 2;
  // The fixed seed gives the same texts on every run, so a failing round can be repeated by its
  // number.
  XorShiftRandom next{0x2545F4914F6CDD1Dull};
  const TextWrap wraps[] = {TextWrap::word, TextWrap::character, TextWrap::none};
  const TextAlignment aligns[] = {TextAlignment::start, TextAlignment::center, TextAlignment::end};
  for (int round = 0; round < 150; ++round) {
    const std::size_t span_count = 1 + next(5);
    std::vector<std::string> texts(span_count);
    std::vector<TextSpan> spans(span_count);
    for (std::size_t i = 0; i < span_count; ++i) {
      // Every tenth round allows much longer spans, which can go beyond one line many times over.
      const std::uint64_t length = next(round % 10 == 0 ? 900 : 120);
      while (texts[i].size() < length) texts[i] += pieces[next(round % 2 == 0 ? std::size(pieces) : well_formed)];
      spans[i] = {.text = texts[i],
                  .scale = next(3) == 0 ? 0.5f + float(next(30)) / 10.0f : 1.0f,
                  .weight = TextSpanWeight(next(3)),
                  .italic = std::uint8_t(next(2)),
                  .mono = std::uint8_t(next(6) == 0)};
    }
    // Sizes run from 8 to 16.9 and maximum widths from 5 to 304.9, so some lines are too narrow
    // for more than a character or two.
    TextSpanLayoutOptions options{.size = 8.0f + float(next(90)) / 10.0f,
                                  .max_width = 5.0f + float(next(3000)) / 10.0f,
                                  .wrap = wraps[next(3)],
                                  .align = aligns[next(3)]};
    const std::string name = "round " + std::to_string(round);
    TextSpanFragment summed[kTextSpanFragmentLimit];
    TextSpanFragment prefixed[kTextSpanFragmentLimit];
    TextSpanFragment advanced[kTextSpanFragmentLimit];
    const TextSpanLayout a = layoutTextSpansUncached(spans, options, summed);
    options.measure = &prefix_provider;
    const TextSpanLayout b = layoutTextSpansUncached(spans, options, prefixed);
    options.measure = &advance_provider;
    const TextSpanLayout c = layoutTextSpansUncached(spans, options, advanced);
    // The prefix layout is the reference for both comparisons. Advances are compared in odd rounds
    // only, where all the text is well formed.
    expectSame(a, b, name + " estimates");
    if (round % 2 != 0) expectSame(c, b, name + " advances");
    // The asserts in expectSame leave only that function, so the loop has to stop itself after the
    // first failing round.
    if (HasFatalFailure()) return;
  }
}

// Sizes and line heights that are not finite numbers, and negative or
// overflowing sizes, lay out as the plain line layout takes them: a size as
// 0, a line height as automatic.
TEST(TextSpans, NonFiniteAndNegativeNumbersGiveFiniteExtents) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // `lines` defaults to 2, for the one newline in the text; only a case that also wraps has to
  // give it.
  struct Case {
    const char* name;
    float size;
    float line_height;
    float max_width;
    float scale;
    float expected_line_height;
    std::uint64_t lines = 2;
  };
  const Case cases[] = {
      {"NaN size", nan, 0, 100, 1, 0},
      {"infinite size", inf, 0, 100, 1, 0},
      {"negative infinite size", -inf, 0, 100, 1, 0},
      {"huge negative size", -1e30f, 0, 100, 1, 0},
      // The scaled span lays out at size 0, the other 1e30 wide letters
      // that wrap one to a line.
      {"overflowing scaled size", 1e30f, 0, 100, 1e10f, 0, 5},
      {"NaN line height", 10, nan, 100, 1, 12.5f},
      {"infinite line height", 10, inf, 100, 1, 12.5f},
      {"negative line height", 10, -5, 100, 1, 12.5f},
      {"NaN max width", 10, 0, nan, 1, 12.5f},
      {"infinite max width", 10, 0, inf, 1, 12.5f},
      {"all at once", nan, nan, nan, nan, 0},
  };
  for (const Case& c : cases) {
    const TextSpan spans[] = {{.text = "ab cd\nef \xE4\xB8\xAD", .scale = c.scale}, {.text = "gh", .scale = 1}};
    const TextSpanLayoutOptions options{.size = c.size, .line_height = c.line_height, .max_width = c.max_width,
                                        .wrap = TextWrap::word, .align = TextAlignment::center};
    TextSpanFragment fragments[kTextSpanFragmentLimit];
    const TextSpanLayout layout = layoutTextSpansUncached(spans, options, fragments);
    EXPECT_EQ(layout.line_height, c.expected_line_height) << c.name;
    EXPECT_EQ(layout.line_count, c.lines) << c.name;
    // Checks for 0 or more as well as finite, since a negative size must not give extents that run
    // backwards.
    for (const float v : {layout.width, layout.height}) EXPECT_TRUE(std::isfinite(v) && v >= 0) << c.name;
    // Text at size 0 must still produce fragments; without this check the loop below could pass
    // without looking at anything.
    ASSERT_FALSE(layout.fragments.empty()) << c.name;
    for (const TextSpanFragment& f : layout.fragments) {
      for (const float v : {f.x, f.width, f.baseline, f.size}) EXPECT_TRUE(std::isfinite(v) && v >= 0) << c.name;
    }
  }
}

}  // namespace
}  // namespace teskar
