/*
 * Pins text measuring down at three levels: estimates from the regular face, widths that prefer a
 * provider's answer, and platform advances kept in the calling thread's cache. A fake provider
 * answers 10 per character whatever the size and counts how often it is asked, so a test can tell
 * a cached answer from a measured one. The cache and its counters outlive each test, which is why
 * the cache tests use texts of their own and compare counters taken before and after. The last
 * test walks texts on both sides of the 32,768-byte limit through RunAdvances, even after other
 * lookups have displaced its pieces.
 */
#include "teskar/text/text_measure.hpp"

#include "teskar/text/text_utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "teskar/text/font_face.hpp"
#include "teskar/text/model/text_measure_generation.hpp"
#include "tests/support/fake_text_measure.hpp"

namespace teskar {
namespace {

TEST(TextMeasure, AsciiAdvancesAreTheRegularFacesAdvances) {
  const auto& table = asciiAdvances();
  EXPECT_EQ(table[' ' - 0x20], 0.25f);
  EXPECT_EQ(table['A' - 0x20], 0.67f);
  EXPECT_EQ(table['a' - 0x20], 0.57f);
  EXPECT_EQ(table['W' - 0x20], 0.911f);
  EXPECT_EQ(table['i' - 0x20], 0.244f);
  // The index is the code point less 0x20, so U+0020 reads entry 0 and U+007E entry 94, the last
  // of the 95. The cast makes a failure print the code point as a number.
  for (char32_t c = 0x20; c <= 0x7E; ++c) EXPECT_GT(table[c - 0x20], 0.0f) << std::uint32_t(c);
}

// Floats are compared exactly, so the grouping of each expected product matters: (10 * 0.67f) *
// 1.04f can round differently from 10 * (0.67f * 1.04f). A change to the order of the
// multiplications may fail here without any visible change in width.
TEST(TextMeasure, EstimatesPerCharacter) {
  struct Case {
    const char* name;
    std::uint64_t font_id;
    std::string bytes;
    float expected;
  };
  const float size = 10;
  // Font id 2 takes 0.6 em for whatever it is given, 3 widens by 1.02, 4 and 6 by 1.04, while 5
  // and the unknown 42 leave the advance as it is. Malformed bytes count once for the whole
  // string, not once per byte: the three bytes of the surrogate give 6 at size 10, not 18.
  const Case cases[] = {
      {"newline", 1, "\n", 0.6f * size},
      {"empty", 1, "", 0},
      {"bold A", 4, "A", (size * 0.67f) * 1.04f},
      {"medium A", 3, "A", (size * 0.67f) * 1.02f},
      {"italic A", 5, "A", size * 0.67f},
      {"bold italic A", 6, "A", (size * 0.67f) * 1.04f},
      {"unknown font A", 42, "A", size * 0.67f},
      {"mono W", 2, "W", 0.6f * size},
      {"mono i", 2, "i", 0.6f * size},
      {"mono U+4E00", 2, "\xE4\xB8\x80", 0.6f * size},
      {"U+4E00", 1, "\xE4\xB8\x80", size * 1.0f},
      {"U+2192 in the face", 1, "\xE2\x86\x92", size * 0.808f},
      {"U+2BFF missing symbol", 1, "\xE2\xAF\xBF", size * 0.8f},
      {"U+0E01 missing elsewhere", 1, "\xE0\xB8\x81", size * 0.6f},
      {"U+1F600 wide emoji", 1, "\xF0\x9F\x98\x80", size * 1.0f},
      {"cut three-byte character", 1, "\xE4\xB8", size * 0.6f},
      {"overlong slash", 1, "\xC0\xAF", size * 0.6f},
      {"surrogate", 1, "\xED\xA0\x80", size * 0.6f},
      {"above U+10FFFF", 1, "\xF4\x90\x80\x80", size * 0.6f},
      {"stray continuation", 1, "\x80", size * 0.6f},
      {"tab", 1, "\t", size * 0.6f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimateTextAdvanceForBytes(c.font_id, c.bytes, size), c.expected) << c.name;
  }
}

TEST(TextMeasure, WidthTakesAUsableProviderAnswerElseSumsEstimates) {
  const std::string text = "Wi\xE4\xB8\x80";
  // About 10.932 + 2.928 + 12 = 25.86 at size 12, clear of the provider's 30 for the same three
  // characters, so the checks below can tell which source answered. The terms are added in text
  // order, because float sums depend on it.
  const float estimated = estimateTextAdvanceForBytes(1, "W", 12) + estimateTextAdvanceForBytes(1, "i", 12) +
                          estimateTextAdvanceForBytes(1, "\xE4\xB8\x80", 12);
  EXPECT_EQ(measureTextWidthForFont(nullptr, 1, text, 12), estimated);
  // A character cut at the end of the text counts as a fallback character.
  EXPECT_EQ(measureTextWidthForFont(nullptr, 1, "W\xE4\xB8", 12), estimateTextAdvanceForBytes(1, "W", 12) + 0.6f * 12);

  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  EXPECT_EQ(measureTextWidthForFont(&provider, 1, text, 12), 30.0f);
  EXPECT_EQ(measureTextWidthForFont(&provider, 1, "", 12), 0.0f);
  EXPECT_EQ(fake.measure_calls, 1u);  // the empty text asks nothing
  // The same text was answered with 30 just above, so getting the estimate here also shows that
  // the earlier good answer is not replayed once the provider turns unusable.
  for (FakeTextMeasure::Width refused : {FakeTextMeasure::Width::negative, FakeTextMeasure::Width::nan}) {
    fake.width = refused;
    EXPECT_EQ(measureTextWidthForFont(&provider, 1, text, 12), estimated);
  }
}

// A long text is measured once while its bytes, font, size, measurer and
// the measure generation stay; the same bytes elsewhere are the same text.
TEST(TextMeasure, LongTextsAreMeasuredOnceUntilTheyOrTheirMeasurerChange) {
  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  std::string text(5000, 'a');
  text[100] = 'W';
  EXPECT_EQ(measureTextWidthForFont(&provider, 1, text, 12), 50000.0f);
  const std::string copy = text;
  EXPECT_EQ(measureTextWidthForFont(&provider, 1, copy, 12), 50000.0f);
  EXPECT_EQ(fake.measure_calls, 1u);
  // Each entry departs from the measured text, font 1 and size 12 in one respect, so each must
  // cost one new measurement. Dropping the first byte leaves a text that still begins with 'a' but
  // has its 'W' at 99 instead of 100.
  const struct {
    const char* what;
    std::string text;
    std::uint64_t font_id;
    float size;
  } changes[] = {{"a byte", std::string(text).replace(2500, 1, "b"), 1, 12},
                 {"the font", text, 4, 12},
                 {"the size", text, 1, 13},
                 {"one byte fewer", text.substr(1), 1, 12}};
  std::uint64_t calls = fake.measure_calls;
  for (const auto& c : changes) {
    (void)measureTextWidthForFont(&provider, c.font_id, c.text, c.size);
    EXPECT_EQ(fake.measure_calls, ++calls) << c.what;
  }
  // The bump is not undone: later tests on this thread run under the new generation, and nothing
  // measured before it can answer them.
  textMeasureGeneration().fetch_add(1);
  (void)measureTextWidthForFont(&provider, 1, text, 12);
  EXPECT_EQ(fake.measure_calls, ++calls) << "a new measure generation";
  // Estimated widths too: the sum of the estimates, then the same again.
  const float estimated = measureTextWidthForFont(nullptr, 1, text, 12);
  float sum = 0;
  // Single bytes can stand for characters here because the text is ASCII. Adding 5000 floats from
  // left to right has to match the measured order exactly, or rounding would make the sums differ.
  for (const char c : text) sum += estimateTextAdvanceForBytes(1, std::string_view(&c, 1), 12);
  EXPECT_EQ(estimated, sum);
  EXPECT_EQ(measureTextWidthForFont(nullptr, 1, copy, 12), sum);
}

TEST(TextMeasure, AdvanceInContextIsNeverNegativeAndClampsOffsets) {
  // Without a provider: the estimate of the bytes [start, end).
  EXPECT_EQ(measureTextAdvance(nullptr, 1, "AW", 0, 1, 2, 10), estimateTextAdvanceForBytes(1, "W", 10));
  // Both offsets come down to 2, the text's size, which leaves an empty range.
  EXPECT_EQ(measureTextAdvance(nullptr, 1, "AW", 0, 5, 9, 10), 0.0f);

  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  EXPECT_EQ(measureTextAdvance(&provider, 1, "abc", 0, 1, 2, 10), 10.0f);
  // The run start drops to 1 rather than the start rising to 2: [1, 3) holds two characters and
  // gives 20, where [2, 3) would give 10.
  EXPECT_EQ(measureTextAdvance(&provider, 1, "abc", 2, 1, 3, 10), 20.0f);  // run start after start: clamped
  EXPECT_EQ(measureTextAdvance(&provider, 1, "abc", 0, 2, 100, 10), 10.0f);
  // An end before the start is raised to it, so a reversed range is empty and not negative.
  EXPECT_EQ(measureTextAdvance(&provider, 1, "abc", 0, 3, 1, 10), 0.0f);

  // A platform whose prefix is wider than the whole.
  struct Shaping {
    // "a" measures 30 and "ab" only 20, so the advance of "b" as whole less prefix would be -10;
    // the result is held at 0.
    static float measure(void*, std::uint64_t, std::string_view text, float) { return text.size() == 1 ? 30.0f : 20.0f; }
  };
  const TextMeasureProvider shaping{.measureText = &Shaping::measure};
  EXPECT_EQ(measureTextAdvance(&shaping, 1, "ab", 0, 1, 2, 10), 0.0f);
}

// A new fixture is built for each test, so the fake's call counts start afresh, while the thread's
// cache and its counters carry on from the tests before.
class AdvanceCacheTest : public ::testing::Test {
 protected:
  // A text that no other test looks up, so that the thread's cache starts
  // cold for it.
  std::string uniqueText(std::size_t length, char fill = 'x') {
    std::string text(length, fill);
    const std::string tag = std::to_string(++serial_);
    // The serial number overwrites the head of the text, so the length stays as asked: serial 12
    // at length 16 gives "12" and fourteen fill characters. A length shorter than the number cuts
    // it, and texts may then repeat: 12 and 13 at length 1 both give "1".
    text.replace(0, std::min(tag.size(), length), tag.substr(0, length));
    return text;
  }

  // Must stay declared before `provider`, whose initializer calls it; members are initialized in
  // declaration order.
  FakeTextMeasure fake;
  TextMeasureProvider provider = fake.provider();
  // Static, so numbers are not reused between tests. The tests also draw seeds for mixedText from
  // it.
  static inline std::uint64_t serial_ = 0;
};

TEST_F(AdvanceCacheTest, SmallAndLargeSlotsByLength) {
  // 2048 bytes is the longest text for a small slot and 2049 the shortest for a large one.
  const std::string small = uniqueText(2048);
  const std::string large = uniqueText(2049);
  const auto first = textRunAdvances(&provider, 1, small, 10);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), 2048u);
  EXPECT_EQ((*first)[0], 10.0f);
  ASSERT_TRUE(textRunAdvances(&provider, 1, large, 10).has_value());
  // The small run survives the large one: they live in different slots.
  const AdvanceCacheCounters before = advanceCacheCounters();
  EXPECT_TRUE(textRunAdvances(&provider, 1, small, 10).has_value());
  EXPECT_TRUE(textRunAdvances(&provider, 1, large, 10).has_value());
  const AdvanceCacheCounters after = advanceCacheCounters();
  EXPECT_EQ(after.hits - before.hits, 2u);
  EXPECT_EQ(after.misses, before.misses);
  EXPECT_EQ(fake.advance_calls, 2u);

  // One byte over the large slot's limit is turned down without asking the platform, so the call
  // count stays at 2.
  EXPECT_FALSE(textRunAdvances(&provider, 1, uniqueText(32769), 10).has_value());
  EXPECT_EQ(fake.advance_calls, 2u);
  // An empty text has advances, namely none: the optional holds an empty span, which callers must
  // tell apart from no answer.
  const auto empty = textRunAdvances(&provider, 1, "", 10);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(textRunAdvances(nullptr, 1, "abc", 10).has_value());
}

TEST_F(AdvanceCacheTest, LeastRecentlyUsedSlotIsReplaced) {
  const struct {
    const char* name;
    std::size_t slots;
    std::size_t length;
  } cases[] = {{"small", kAdvanceCacheSmallSlots, 16}, {"large", kAdvanceCacheLargeSlots, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> runs(c.slots + 1);
    for (std::string& run : runs) run = uniqueText(c.length);
    // As many new texts as there are slots push out whatever earlier tests left, so the cache then
    // holds exactly these runs, with runs[0] the oldest.
    for (std::size_t i = 0; i < c.slots; ++i) ASSERT_TRUE(textRunAdvances(&provider, 1, runs[i], 10));
    AdvanceCacheCounters before = advanceCacheCounters();
    for (std::size_t i = 0; i < c.slots; ++i) ASSERT_TRUE(textRunAdvances(&provider, 1, runs[i], 10));
    AdvanceCacheCounters after = advanceCacheCounters();
    EXPECT_EQ(after.hits - before.hits, c.slots);
    EXPECT_EQ(after.misses - before.misses, 0u);

    ASSERT_TRUE(textRunAdvances(&provider, 1, runs[c.slots], 10));  // evicts runs[0]
    before = advanceCacheCounters();
    // The order of these two lookups matters. runs[1] is now the least recently used; reading it
    // first gives a hit and makes it recent, so the miss on runs[0] evicts runs[2]. The other way
    // round, runs[0] would evict runs[1] and both would miss.
    ASSERT_TRUE(textRunAdvances(&provider, 1, runs[1], 10));
    ASSERT_TRUE(textRunAdvances(&provider, 1, runs[0], 10));
    after = advanceCacheCounters();
    EXPECT_EQ(after.hits - before.hits, 1u);
    EXPECT_EQ(after.misses - before.misses, 1u);
    // The clock moves once per lookup, for the hit as well as for the miss.
    EXPECT_EQ(after.clock - before.clock, 2u);
  }
}

// Characters of one, two, three and four bytes in a varied order, `length`
// bytes long (the last one may be cut).
std::string mixedText(std::size_t length, std::uint64_t seed) {
  const std::string_view pieces[] = {"a", " ", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "W"};
  // Starting with the seed's digits keeps texts of different seeds apart as long as `length` has
  // room for the digits.
  std::string text = std::to_string(seed);
  while (text.size() < length) {
    // Unsigned overflow wraps, so a seed gives the same text on each run. The choice below uses
    // the higher bits, since the low bits of such a generator repeat after short periods.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    text += pieces[(seed >> 33) % std::size(pieces)];
  }
  text.resize(length);
  return text;
}

// The fake provider's advances: 10 on the first byte of each character.
std::vector<float> fakeAdvances(std::string_view text) {
  std::vector<float> advances(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character: C3 A9 gives 10 and then 0. Each byte is
    // judged alone, so the rule also covers cut or split characters.
    advances[i] = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 ? 0.0f : 10.0f;
  }
  return advances;
}

bool advancesOf(std::optional<std::span<const float>> got, std::string_view text) {
  const std::vector<float> expected = fakeAdvances(text);
  // The four-iterator std::equal also fails on different lengths, so a span that is too short is
  // not accepted. The comparison is finished before the thread's next lookup can overwrite the
  // array.
  return got.has_value() && std::equal(got->begin(), got->end(), expected.begin(), expected.end());
}

TEST_F(AdvanceCacheTest, LongTextsEditedInTurnMeasureOnlyTheEditedOne) {
  // Each step edits one text and then looks every text up, as a refresh of
  // a view showing them all does.
  for (const std::size_t count : {std::size_t(2), kAdvanceCacheLargeSlots - 1}) {
    SCOPED_TRACE(std::to_string(count) + " texts");
    std::vector<std::string> texts;
    // Fourteen edits add a few bytes to 30,000, so the texts stay under 32,768 and keep to the
    // large slots.
    for (std::size_t i = 0; i < count; ++i) texts.push_back(mixedText(30000, ++serial_));
    for (const std::string& text : texts) ASSERT_TRUE(textRunAdvances(&provider, 1, text, 10));
    fake.advance_calls = 0;
    for (std::size_t step = 0; step < 14; ++step) {
      std::string& edited = texts[step % count];
      // The place may fall inside a multi-byte character and split it. The expected values still
      // hold, as fakeAdvances looks at single bytes.
      edited.insert(step * 997 % edited.size(), step % 2 == 0 ? "Q" : "\xC3\xA9");
      for (const std::string& text : texts) ASSERT_TRUE(advancesOf(textRunAdvances(&provider, 1, text, 10), text));
      // The count was reset after the first measurement, so it grows by one per step. With seven
      // texts in eight slots, the slot given up to an edited text holds an outdated one, not one
      // still shown.
      EXPECT_EQ(fake.advance_calls, step + 1) << "step " << step << ": only the edited text is measured";
    }
  }

  // More long texts than slots: every lookup is a miss, and still right.
  std::vector<std::string> texts;
  // Nine texts read in a fixed cycle through eight slots: each has been evicted by the time its
  // turn returns, so three rounds cost 27 measurements.
  for (std::size_t i = 0; i <= kAdvanceCacheLargeSlots; ++i) texts.push_back(mixedText(5000, ++serial_));
  fake.advance_calls = 0;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& text : texts) ASSERT_TRUE(advancesOf(textRunAdvances(&provider, 1, text, 10), text));
  }
  EXPECT_EQ(fake.advance_calls, 3 * texts.size());
}

TEST_F(AdvanceCacheTest, ContentsDecideAHitWhereverTheTextLives) {
  // Equal contents in two strings share one slot.
  const std::string first = mixedText(30000, ++serial_);
  const std::string copy = first;
  fake.advance_calls = 0;
  ASSERT_TRUE(advancesOf(textRunAdvances(&provider, 1, first, 10), first));
  ASSERT_TRUE(advancesOf(textRunAdvances(&provider, 1, copy, 10), copy));
  EXPECT_EQ(fake.advance_calls, 1u);

  // A text changed in place, at the same address and length, is measured
  // again: "ab" becomes one two-byte character.
  std::string text = std::string(20000, 'a') + "ab" + std::string(10000, 'b');
  ASSERT_TRUE(advancesOf(textRunAdvances(&provider, 1, text, 10), text));
  // The length stays 30,002, but byte 20,001 goes from an advance of 10 to 0, so reusing the old
  // array would fail the comparison.
  text.replace(20000, 2, "\xC3\xA9");
  ASSERT_TRUE(advancesOf(textRunAdvances(&provider, 1, text, 10), text));
  EXPECT_EQ(fake.advance_calls, 3u);
  // Only three large texts are in play for eight slots, so the first one is still held and the
  // count stays at 3.
  ASSERT_TRUE(advancesOf(textRunAdvances(&provider, 1, first, 10), first));
  EXPECT_EQ(fake.advance_calls, 3u);
}

TEST_F(AdvanceCacheTest, KeyCoversGenerationFontSizeAndProvider) {
  const std::string text = uniqueText(40);
  ASSERT_TRUE(textRunAdvances(&provider, 1, text, 10));
  FakeTextMeasure other_fake;
  const TextMeasureProvider other = other_fake.provider();
  AdvanceCacheCounters before = advanceCacheCounters();
  // Puts the entry measured above out of reach, so the first lookup below misses although its
  // text, font, size and provider are unchanged. The next three each differ from that lookup in
  // one part of the key.
  textMeasureGeneration().fetch_add(1);
  ASSERT_TRUE(textRunAdvances(&provider, 1, text, 10));
  ASSERT_TRUE(textRunAdvances(&provider, 2, text, 10));
  ASSERT_TRUE(textRunAdvances(&provider, 1, text, 11));
  ASSERT_TRUE(textRunAdvances(&other, 1, text, 10));
  AdvanceCacheCounters after = advanceCacheCounters();
  EXPECT_EQ(after.misses - before.misses, 4u);
  EXPECT_EQ(after.hits, before.hits);
}

TEST_F(AdvanceCacheTest, RefusedOrUnusableAdvancesGiveNothingAndStayUncached) {
  const std::string text = uniqueText(30);
  for (FakeTextMeasure::Advances bad : {FakeTextMeasure::Advances::one_negative, FakeTextMeasure::Advances::refuse}) {
    fake.advances = bad;
    const AdvanceCacheCounters before = advanceCacheCounters();
    EXPECT_FALSE(textRunAdvances(&provider, 1, text, 10).has_value());
    EXPECT_FALSE(textRunAdvances(&provider, 1, text, 10).has_value());
    // Two misses for two lookups: a failure is not remembered, so the platform gets another chance
    // the next time.
    EXPECT_EQ(advanceCacheCounters().misses - before.misses, 2u);  // the slot stayed invalid
  }
  fake.advances = FakeTextMeasure::Advances::absent;
  // Taken anew after the fake's setting changed, since the fixture's provider was made when the
  // test began.
  const TextMeasureProvider without = fake.provider();
  EXPECT_FALSE(textRunAdvances(&without, 1, text, 10).has_value());
}

TEST_F(AdvanceCacheTest, CachedLookupNeverAsksThePlatform) {
  const std::string text = uniqueText(25);
  // A cold text gives nothing and leaves the fake unasked; only the full lookup below fills the
  // slot.
  EXPECT_FALSE(cachedTextRunAdvances(&provider, 1, text, 10).has_value());
  EXPECT_EQ(fake.advance_calls, 0u);
  ASSERT_TRUE(textRunAdvances(&provider, 1, text, 10));
  const AdvanceCacheCounters before = advanceCacheCounters();
  EXPECT_TRUE(cachedTextRunAdvances(&provider, 1, text, 10).has_value());
  EXPECT_EQ(advanceCacheCounters().hits - before.hits, 1u);
  EXPECT_EQ(fake.advance_calls, 1u);
}

TEST_F(AdvanceCacheTest, RunAdvancesReadEveryByteOfATextOfAnyLength) {
  // 32,768 is the last length measured whole and 32,769 the first cut into pieces. 70,000 bytes
  // take about 35 pieces, just within the 36 whose hashes are kept.
  for (const std::size_t length : {std::size_t(0), std::size_t(100), std::size_t(32768), std::size_t(32769),
                                   std::size_t(70000)}) {
    const std::string text = mixedText(length, ++serial_);
    fake.advance_calls = 0;
    auto advances = RunAdvances::of(&provider, 1, text, 10);
    ASSERT_TRUE(advances.has_value()) << length;
    // Each piece was asked for once: the whole text up to 32,768 bytes,
    // else pieces of at most 2048 bytes.
    const std::uint64_t pieces = length <= 32768 ? (length > 0 ? 1 : 0) : (length + 2047) / 2048 + 1;
    EXPECT_LE(fake.advance_calls, pieces) << length;
    const std::vector<float> expected = fakeAdvances(text);
    // Forward, backward, and forward again after other lookups took every
    // slot of the cache.
    for (std::size_t i = 0; i < text.size(); ++i) ASSERT_EQ((*advances)[i], expected[i]) << length << " " << i;
    // Going backward enters each piece at its last byte, so pieces already left have to be found
    // again from the other side.
    for (std::size_t i = text.size(); i-- > 0;) ASSERT_EQ((*advances)[i], expected[i]) << length << " " << i;
    // 300 texts exceed the 256 small slots, and the loop after it fills all eight large ones, so
    // no piece of the walked text stays cached.
    for (int other = 0; other < 300; ++other) (void)textRunAdvances(&provider, 1, uniqueText(64), 10);
    for (std::size_t other = 0; other < kAdvanceCacheLargeSlots; ++other) {
      (void)textRunAdvances(&provider, 1, uniqueText(5000), 10);
    }
    // Without this the held span would still point into a slot that now has another text's
    // advances, and reads within it would return those.
    advances->refresh();
    for (std::size_t i = 0; i < text.size(); ++i) ASSERT_EQ((*advances)[i], expected[i]) << length << " " << i;
    // Exact equality is sound here: the partial sums are whole multiples of 10 up to at most
    // 700,000, which a float holds without rounding.
    EXPECT_EQ(advances->sum(0, text.size()), 10.0f * float(textCharacterCount(text, 0, text.size()))) << length;
  }
  // All or nothing: one piece that the platform refuses leaves the text
  // without advances.
  fake.advances = FakeTextMeasure::Advances::one_negative;
  // A new seed is needed, since pieces of an earlier text could still be cached and would be
  // answered without the platform.
  EXPECT_FALSE(RunAdvances::of(&provider, 1, mixedText(70000, ++serial_), 10).has_value());
  fake.advances = FakeTextMeasure::Advances::absent;
  const TextMeasureProvider without = fake.provider();
  EXPECT_FALSE(RunAdvances::of(&without, 1, mixedText(70000, ++serial_), 10).has_value());
  // Even an empty text, which has no piece to look up, gets nothing from a provider without
  // advances.
  EXPECT_FALSE(RunAdvances::of(&without, 1, "", 10).has_value());
}

}  // namespace
}  // namespace teskar
