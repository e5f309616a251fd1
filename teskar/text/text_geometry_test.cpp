#include "teskar/text/text_geometry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_text_measure.hpp"

namespace teskar {
namespace {

class TextGeometryTest : public ::testing::Test {
 protected:
  TextRun run(std::string_view text) {
    return TextRun{.font_id = 1, .text = text, .options = options, .has_options = 1, .size = 10, .x = 0, .y = 10};
  }

  FakeTextMeasure fake;
  TextMeasureProvider provider = fake.provider();
  TextLayoutOptions options{.measure = &provider};
};

TEST_F(TextGeometryTest, CaretsOfOffsets) {
  // "a" + U+4E00 + "b": the fake measures 10 per character.
  const TextRun cjk = run("a\xE4\xB8\x80" "b");
  for (std::uint64_t offset : {1, 2, 3}) {
    const auto caret = layoutTextCaretRect(cjk, options, offset);
    ASSERT_TRUE(caret);
    EXPECT_EQ(*caret, (Rect{10, 0, 1, 12.5f})) << offset;
  }
  EXPECT_EQ(layoutTextCaretRect(cjk, options, 99)->x, 30.0f);

  // The newline's own offset ends the first line; the text's end stands on
  // the empty line after it.
  const TextRun ended = run("ab\n");
  EXPECT_EQ(*layoutTextCaretRect(ended, options, 2), (Rect{20, 0, 1, 12.5f}));
  EXPECT_EQ(*layoutTextCaretRect(ended, options, 3), (Rect{0, 12.5f, 1, 12.5f}));

}

// The caret stands on the line where a character typed at it goes: at a
// soft break (a word broken where the line is full, no blank or line break
// between the lines) at the start of the next line; at a line break and in
// the blanks a word wrap skips, at the end of the line before. Lines of 10
// per character, 12.5 high.
TEST_F(TextGeometryTest, TheCaretStandsOnTheLineWhereTheNextCharacterGoes) {
  struct Case {
    std::string_view text;
    TextWrap wrap;
    float max_width;
    std::uint64_t offset;
    float x;
    int line;
  };
  const Case cases[] = {
      // "abcdefg" broken as "abcd" / "efg": offset 4 starts the second line.
      {"abcdefg", TextWrap::word, 45, 3, 30, 0},
      {"abcdefg", TextWrap::word, 45, 4, 0, 1},
      {"abcdefg", TextWrap::word, 45, 5, 10, 1},
      {"abcdefg", TextWrap::character, 45, 4, 0, 1},
      // A word broken twice: each break starts its next line.
      {"abcdefghij", TextWrap::word, 35, 3, 0, 1},
      {"abcdefghij", TextWrap::word, 35, 6, 0, 2},
      {"abcdefghij", TextWrap::word, 35, 10, 10, 3},
      // A long word after a word that fits: "ab" / "cdef" / "gh".
      {"ab cdefgh", TextWrap::word, 45, 2, 20, 0},
      {"ab cdefgh", TextWrap::word, 45, 3, 0, 1},
      {"ab cdefgh", TextWrap::word, 45, 7, 0, 2},
      // Broken at blanks: the offsets before and inside the skipped blanks
      // end the first line; the next word's start starts the second.
      {"abc   def", TextWrap::word, 45, 3, 30, 0},
      {"abc   def", TextWrap::word, 45, 5, 30, 0},
      {"abc   def", TextWrap::word, 45, 6, 0, 1},
      // Line breaks: the break's own offset ends its line; empty lines and
      // the end after a trailing break stand on lines of their own.
      {"ab\ncd", TextWrap::none, 0, 2, 20, 0},
      {"ab\ncd", TextWrap::none, 0, 3, 0, 1},
      {"a\n\nb", TextWrap::none, 0, 2, 0, 1},
      {"ab\n", TextWrap::none, 0, 3, 0, 1},
      {"abcd\nefgh", TextWrap::word, 25, 4, 20, 1},  // "ab" / "cd" / "ef" / "gh"
      {"abcd\nefgh", TextWrap::word, 25, 5, 0, 2},
      // Blanks a word wrap skips after a line break lead into the next line.
      {"ab\n   cd", TextWrap::word, 100, 2, 20, 0},
      {"ab\n   cd", TextWrap::word, 100, 3, 0, 1},
      {"ab\n   cd", TextWrap::word, 100, 5, 0, 1},
      {"ab\n   cd", TextWrap::word, 100, 6, 0, 1},
      {"ab\n  \ncd", TextWrap::word, 100, 4, 0, 1},
      // The end of the text after a broken word stays on the last line.
      {"abcdef", TextWrap::character, 25, 6, 20, 2},
  };
  for (const Case& c : cases) {
    TextLayoutOptions layout = options;
    layout.wrap = c.wrap;
    layout.max_width = c.max_width;
    const std::optional<Rect> caret = layoutTextCaretRect(run(c.text), layout, c.offset);
    ASSERT_TRUE(caret);
    EXPECT_EQ(*caret, (Rect{c.x, 12.5f * static_cast<float>(c.line), 1, 12.5f})) << c.text << " at " << c.offset;
  }
  // Glyphs broken without a blank: the glyph that starts the second line
  // holds the caret before it.
  const TextGlyph glyphs[] = {
      {.text_start = 0, .text_length = 1, .glyph_id = 1, .x = 0, .advance = 10},
      {.text_start = 1, .text_length = 1, .glyph_id = 2, .x = 10, .advance = 10},
      {.text_start = 2, .text_length = 1, .glyph_id = 3, .x = 20, .advance = 10},
  };
  TextRun shaped = run("abc");
  shaped.glyphs = glyphs;
  TextLayoutOptions narrow = options;
  narrow.wrap = TextWrap::word;
  narrow.max_width = 25;
  EXPECT_EQ(*layoutTextCaretRect(shaped, narrow, 2), (Rect{0, 12.5f, 1, 12.5f}));
  EXPECT_EQ(*layoutTextCaretRect(shaped, narrow, 1), (Rect{10, 0, 1, 12.5f}));
}

// A caret found during a walk made at another origin (as a count of the
// lines is) is the caret a walk of its own finds, at every offset: on
// newlines, in blanks a wrap skips, at soft breaks, after a trailing
// newline, inside a character and past the end.
TEST_F(TextGeometryTest, ACaretSearchAlongAnotherWalkFindsTheSameCaret) {
  TextLayoutOptions wrapped = options;
  wrapped.max_width = 45;
  wrapped.wrap = TextWrap::word;
  const std::string_view texts[] = {"", "ab\n", "ab\ncd\n\nef", "one two   three four five",
                                    "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9\n", "a longwordbrokentwice b",
                                    "ab\n   cd\n  \n ef"};
  for (const TextLayoutOptions& layout : {options, wrapped}) {
    for (std::string_view text : texts) {
      TextRun placed = run(text);
      placed.options = layout;
      placed.x = 5;
      placed.y = 31;
      TextRun unplaced = placed;
      unplaced.x = 0;
      unplaced.y = 0;
      for (std::uint64_t offset = 0; offset <= text.size() + 1; ++offset) {
        TextLineIterator walk = TextLineIterator::start(unplaced, layout);
        TextCaretLineSearch search = TextCaretLineSearch::of(text, offset);
        while (search.next(walk)) {
        }
        ASSERT_TRUE(search.found);
        search.from.moveTo(placed.x, placed.y);
        const std::optional<Rect> found = layoutTextCaretRectFrom(search.from, offset);
        const std::optional<Rect> own = layoutTextCaretRect(placed, layout, offset);
        ASSERT_TRUE(own);
        EXPECT_EQ(found, own) << text << " at " << offset << " wrapped " << (layout.wrap == TextWrap::word);
      }
    }
  }
}

TEST(TextGeometry, ScalarIndexCountsCharactersBeforeTheOffset) {
  const std::string_view text = "a\xC3\xA9" "b";
  EXPECT_EQ(utf8ScalarIndexForOffset(text, 0), 0u);
  EXPECT_EQ(utf8ScalarIndexForOffset(text, 1), 1u);
  EXPECT_EQ(utf8ScalarIndexForOffset(text, 2), 1u);
  EXPECT_EQ(utf8ScalarIndexForOffset(text, 3), 2u);
  EXPECT_EQ(utf8ScalarIndexForOffset(text, 99), 3u);
}

TEST_F(TextGeometryTest, SelectionRectangles) {
  const TextRun line = run("abcdefg");
  TextSelectionRect rects[4];
  const auto forward = layoutTextSelectionRects(line, options, 2, 5, rects);
  ASSERT_EQ(forward.size(), 1u);
  const TextSelectionRect expected = forward[0];
  EXPECT_EQ(expected.start, 2u);
  EXPECT_EQ(expected.end, 5u);
  EXPECT_EQ(expected.x, 20.0f);
  EXPECT_EQ(expected.width, 30.0f);
  const auto backward = layoutTextSelectionRects(line, options, 5, 2, rects);
  ASSERT_EQ(backward.size(), 1u);
  EXPECT_EQ(backward[0].x, expected.x);
  EXPECT_EQ(backward[0].width, expected.width);
  EXPECT_TRUE(layoutTextSelectionRects(line, options, 3, 3, rects).empty());
  EXPECT_TRUE(layoutTextSelectionRects(line, options, 2, 5, std::span<TextSelectionRect>()).empty());

  // A part that starts and ends at the same x still has width 1.
  TextLayoutOptions narrow = options;
  narrow.max_width = 5;
  narrow.overflow = TextOverflow::ellipsis;
  const auto squeezed = layoutTextSelectionRects(run("abc"), narrow, 1, 3, rects);
  ASSERT_EQ(squeezed.size(), 1u);
  EXPECT_EQ(squeezed[0].width, 1.0f);
}

TEST_F(TextGeometryTest, FullSelectionArrayMergesIntoTheLastRectangle) {
  const TextRun ten = run("a\nb\nc\nd\ne\nf\ng\nh\ni\nj");
  TextSelectionRect rects[8];
  const auto got = layoutTextSelectionRects(ten, options, 0, ten.text.size(), rects);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[6].start, 12u);
  const TextSelectionRect& last = got[7];
  EXPECT_EQ(last.start, 14u);  // line 8
  EXPECT_EQ(last.end, 19u);    // through line 10
  EXPECT_EQ(last.y, 7 * 12.5f);
  EXPECT_EQ(last.height, 3 * 12.5f);
  EXPECT_EQ(last.width, 10.0f);
}

TEST_F(TextGeometryTest, OffsetsUnderPoints) {
  const TextRun line = run("abc");
  struct Case {
    float x;
    float y;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {-5, 5, 0}, {4.9f, 5, 0}, {5.1f, 5, 1}, {29, 5, 3}, {99, 5, 3},
      {14, -50, 1},  // above the text: the first line
      {14, 500, 1},  // below it: the last line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layoutTextOffsetForPoint(line, options, c.x, c.y), c.expected) << c.x << "," << c.y;
  }
  const TextRun two = run("ab\ncd");
  EXPECT_EQ(layoutTextOffsetForPoint(two, options, 11, 15), 4u);

  // On the ellipsis of "abcdef" cut to "ab…" in 35 points: the end of the
  // visible text, not of the line.
  TextLayoutOptions cut = options;
  cut.max_width = 35;
  const TextRun long_line = run("abcdef");
  EXPECT_EQ(layoutTextOffsetForPoint(long_line, cut, 25, 5), 2u);
  EXPECT_EQ(layoutTextOffsetForPoint(long_line, cut, 31, 5), 6u);
}

TEST_F(TextGeometryTest, GlyphLinesUseGlyphEdges) {
  // "ab" + U+00E9 as three glyphs, the last a cluster of two characters "dé".
  const std::string_view text = "abd\xC3\xA9";
  const TextGlyph glyphs[] = {
      {.text_start = 0, .text_length = 1, .glyph_id = 1, .x = 0, .advance = 10},
      {.text_start = 1, .text_length = 1, .glyph_id = 2, .x = 10, .advance = 10},
      {.text_start = 2, .text_length = 3, .glyph_id = 3, .x = 20, .advance = 20},
  };
  TextRun r = run(text);
  r.glyphs = glyphs;
  EXPECT_EQ(layoutTextCaretRect(r, options, 1)->x, 10.0f);
  EXPECT_EQ(layoutTextCaretRect(r, options, 3)->x, 30.0f);  // halfway through the cluster
  EXPECT_EQ(layoutTextCaretRect(r, options, 5)->x, 40.0f);
  EXPECT_EQ(layoutTextOffsetForPoint(r, options, 26, 5), 3u);
  EXPECT_EQ(layoutTextOffsetForPoint(r, options, 36, 5), 5u);
  EXPECT_EQ(layoutTextOffsetForPoint(r, options, 60, 5), 5u);
}

}  // namespace
}  // namespace teskar
