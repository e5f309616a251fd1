/*
 * Checks how draw_text turns a run into pixels, mainly with a tiny font built in memory whose one
 * visible glyph is a square, so that positions can be worked out exactly. The fixture parses that
 * font, and a test attaches it to its surface before drawing; without that step the same font id
 * falls back to an embedded face. The later tests lay the text out separately to learn where a
 * line should be and then look for ink there. One test goes all the way from a text area widget
 * through frame planning to the drawn surface.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "teskar/canvas/model/frame_plan.hpp"
#include "teskar/canvas/model/text_layout_plan.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_fixture.hpp"
#include "teskar/text/font_face.hpp"
#include "teskar/text/font_fixture.hpp"
#include "teskar/text/text_geometry.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/widgets/control_emitters.hpp"
#include "teskar/widgets/text_input_geometry.hpp"
#include "tests/support/command_text.hpp"
#include "tests/support/fake_text_measure.hpp"

namespace teskar {
namespace {

using render_fixture::kWhite;
using render_fixture::TestSurface;

constexpr Color kInk{0, 0, 1, 1};
// The byte form of kInk. Its red is 0, so a drawn pixel differs clearly from the white background.
constexpr Rgba8 kInkBytes{0, 0, 255, 255};
constexpr std::uint64_t kFixtureFont = 9;

// 'A' is a square of half an em standing on the baseline; 'B' has no
// contour; nothing else is mapped. 1000 units per em, advances of 500.
class ReferenceText : public ::testing::Test {
 protected:
  void SetUp() override {
    using font_fixture::simpleGlyph;
    // The glyphs are listed by index: 0 is the empty missing glyph, 1 the square for 'A' and 2 the
    // blank one for 'B'. At size 20 the square is 500 * 20 / 1000 = 10 pixels wide and high.
    bytes_ = font_fixture::buildFont({{}, simpleGlyph({{{0, 0, true}, {0, 500, true}, {500, 500, true}, {500, 0, true}}}), {}});
    face_ = *parseFace(bytes_);
    // The entry points at face_, so both are members of the fixture and last until the test body
    // has finished drawing.
    fonts_[0] = {kFixtureFont, &face_};
  }

  // Has to be called on each new surface that should use the fixture face, since the font list
  // belongs to the surface and not to the command.
  void attach(TestSurface& s) { s.surface().setFonts(fonts_); }

  // The origin is the left end of the baseline, not the top of the text. Glyph records and layout
  // options stay unset, so by default the text is drawn from its bytes as one line.
  static CanvasCommand text(std::string_view characters, float size, Point origin) {
    CanvasCommand c;
    c.kind = CanvasCommandKind::draw_text;
    c.text.font_id = kFixtureFont;
    c.text.text = characters;
    c.text.size = size;
    c.text.x = origin.x;
    c.text.y = origin.y;
    c.text.color = kInk;
    return c;
  }

  font_fixture::Bytes bytes_;
  Face face_;
  ReferenceFont fonts_[1];
};

TEST_F(ReferenceText, GlyphsComeFromTheCommandFontByCodePoint) {
  // The glyph record names another font and glyph: only its text counts.
  const TextGlyph glyphs[] = {{.font_id = 2, .text_start = 0, .text_length = 1, .glyph_id = 77, .advance = 10}};
  CanvasCommand c = text("A", 20, {10, 40});
  c.text.glyphs = glyphs;
  TestSurface s(64, 64, kWhite);
  attach(s);
  ASSERT_TRUE(s.draw(c));
  // A 10 × 10 square on the baseline, its edges on whole pixels.
  EXPECT_EQ(s.changed(kWhite), (TestSurface::Box{10, 30, 20, 40}));
  // The record's advance of 10 equals the glyph's own width at this size, so no centring shift
  // moves the square, and with its edges on whole pixels no pixel is blended.
  EXPECT_EQ(s.count(kInkBytes), 100u);
}

TEST_F(ReferenceText, GlyphsThatCannotBeDrawnAreBoxes) {
  const struct {
    const char* name;
    const char* characters;
    TextGlyph glyph;
    TestSurface::Box box;
  } cases[] = {
      // max(advance, size / 4) wide, size high, from the line's top.
      {"missing from the face", "Z", {.text_start = 0, .text_length = 1, .advance = 2}, {10, 20, 15, 40}},
      {"wider advance", "Z", {.text_start = 0, .text_length = 1, .advance = 8}, {10, 20, 18, 40}},
      {"no text of its own", "A", {.text_start = 0, .text_length = 0, .advance = 2}, {10, 20, 15, 40}},
      {"a cut-off scalar", "\xE2\x80", {.text_start = 0, .text_length = 2, .advance = 2}, {10, 20, 15, 40}},
  };
  // Each box starts at x = 10 and spans the rows from 40 - 20 = 20 to 40. An advance of 2 is
  // widened to 20 / 4 = 5, while 8 is kept. The 'A' record fails only because its length of 0
  // leaves no code point to look up, although the face has that glyph.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    CanvasCommand c = text(k.characters, 20, {10, 40});
    c.text.glyphs = std::span(&k.glyph, 1);
    TestSurface s(64, 64, kWhite);
    attach(s);
    ASSERT_TRUE(s.draw(c));
    EXPECT_EQ(s.changed(kWhite), k.box);
    // The box must be filled solid as well as have the right outline, so the number of ink pixels
    // has to equal its area.
    EXPECT_EQ(s.count(kInkBytes), (k.box.x1 - k.box.x0) * (k.box.y1 - k.box.y0));
  }
}

TEST_F(ReferenceText, NothingToDraw) {
  const struct {
    const char* name;
    const char* characters;
    float size;
    std::uint64_t font;
  } cases[] = {
      {"spaces only advance", "  \t ", 20, kFixtureFont},
      {"spaces in an embedded face", "   ", 20, 0},
      {"a blank glyph", "B", 20, kFixtureFont},
      {"font size 0", "AAA", 0, kFixtureFont},
      {"negative size", "AAA", -4, kFixtureFont},
  };
  // The cases stop at different places: white space is skipped before any glyph lookup, 'B' has a
  // glyph without contours, and the last two sizes end the draw before there is a line.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    CanvasCommand c = text(k.characters, k.size, {10, 40});
    c.text.font_id = k.font;
    c.text.size = k.size;
    TestSurface s(64, 64, kWhite);
    attach(s);
    // Bounds as if the text had size 20, so a size of 0 still gets an area.
    RenderCommand render = render_fixture::planned(c);
    render.bounds = {0, 0, 64, 64};
    ASSERT_TRUE(renderCommand(s.surface(), render, std::nullopt));
    EXPECT_EQ(s.changed(kWhite), TestSurface::Box{});
  }
}

TEST_F(ReferenceText, EmbeddedFacesDrawWhenTheSurfaceHasNone) {
  const struct {
    std::uint64_t font;
  } cases[] = {{0}, {2}, {kFixtureFont}};  // the last falls back too: no fonts attached
  for (const auto& k : cases) {
    CanvasCommand c = text("Hi", 20, {4, 30});
    c.text.font_id = k.font;
    TestSurface s(64, 40, kWhite);
    // No fonts are attached here, so the face comes from the font id alone, even for the id that
    // the other tests use for the fixture.
    ASSERT_TRUE(s.draw(c));
    const TestSurface::Box box = s.changed(kWhite);
    // The baseline is at 30 and the size is 20, so a box standing in for a glyph would begin at
    // row 10. Starting no higher than 14 shows that real letter shapes were drawn.
    EXPECT_GE(box.y0, 14u);
    EXPECT_LE(box.y1, 31u);
    // More than 10 columns means that the second letter was placed beside the first and not on top
    // of it.
    EXPECT_GT(box.x1, box.x0 + 10);
  }
}

TEST_F(ReferenceText, TextWithoutGlyphsAdvancesByTheLayoutsMeasurer) {
  // 10 per character: two squares with the space between them.
  FakeTextMeasure fake;
  const TextMeasureProvider measure = fake.provider();
  CanvasCommand c = text("A A", 20, {10, 40});
  c.text.has_options = 1;
  // The options hold a pointer, so the provider has to stay alive until the draw is done.
  c.text.options.measure = &measure;
  TestSurface s(64, 64, kWhite);
  attach(s);
  ASSERT_TRUE(s.draw(c));
  // The squares cover columns 10 to 20 and 30 to 40, with the space from 20 to 30 between them,
  // which gives two times 100 pixels of ink.
  EXPECT_EQ(s.changed(kWhite), (TestSurface::Box{10, 30, 40, 40}));
  EXPECT_EQ(s.count(kInkBytes), 200u);
  EXPECT_EQ(s.at(25, 35), kWhite);  // the space only advanced
}

// One "A" per line, `lines` lines.
std::string stackedLines(int lines) {
  std::string out;
  // The line break comes before each 'A' but the first, so the text does not end in a break that
  // would add an empty line.
  for (int i = 0; i < lines; ++i) out += i == 0 ? "A" : "\nA";
  return out;
}

TEST_F(ReferenceText, EveryLaidOutLineIsDrawn) {
  for (const int lines : {10, 70}) {
    SCOPED_TRACE(lines);
    const std::string characters = stackedLines(lines);
    CanvasCommand c = text(characters, 20, {10, 40});
    c.text.has_options = 1;
    // High enough for the longer case, whose last line ends at 40 + 69 * 25 = 1765.
    TestSurface s(400, 1800, kWhite);
    attach(s);
    ASSERT_TRUE(s.draw(c));
    // Lines 25 apart, one square each, down to the last.
    const TestSurface::Box box = s.changed(kWhite);
    EXPECT_EQ(box.y0, 30u);
    // The step of 25 is 1.25 times the size of 20. With 10 lines the last square therefore ends at
    // 40 + 9 * 25 = 265.
    EXPECT_EQ(box.y1, 40u + std::uint64_t(lines - 1) * 25);
    EXPECT_EQ(s.at(15, 35 + std::uint64_t(lines - 1) * 25), kInkBytes);
    // One square ends at x = 20, so ink at 30 or beyond would mean that lines had run together.
    EXPECT_LT(box.x1, 30u);
  }
}

TEST_F(ReferenceText, WithoutOptionsTheTextIsOneLine) {
  const std::string characters = stackedLines(10);
  const CanvasCommand c = text(characters, 20, {10, 40});
  TestSurface s(400, 320, kWhite);
  attach(s);
  ASSERT_TRUE(s.draw(c));
  const TestSurface::Box box = s.changed(kWhite);
  EXPECT_EQ(box.y0, 30u);
  // A box for a line break would start at row 20. Ink from 30 to 40 only shows that the breaks
  // inside the text were neither obeyed nor drawn.
  EXPECT_EQ(box.y1, 40u);
  // Ten squares side by side reach well past x = 100, where stacked ones would end at 20.
  EXPECT_GT(box.x1, 100u);
}

TEST_F(ReferenceText, TruncatedLineEndsInAnEllipsis) {
  CanvasCommand c = text("AAAAAAAAAAAA", 20, {10, 40});
  c.text.has_options = 1;
  c.text.options.max_width = 60;
  TextLine lines[4];
  // This plan only tells the test where the line and its ellipsis should be; the draw below does
  // its own layout from the same options.
  const auto plan = layoutTextRunPlan(c.text, c.text.options, lines);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->lines.size(), 1u);
  const TextLine& line = plan->lines[0];
  ASSERT_GT(line.ellipsis_width, 0);
  TestSurface s(200, 64, kWhite);
  attach(s);
  ASSERT_TRUE(s.draw(c));
  // The fixture face has no U+2026: its box, e wide, ends the line.
  const float right = line.x + line.width;
  const auto inside = static_cast<std::uint64_t>(right - line.ellipsis_width / 2);
  // Row 22 lies inside the box, which spans rows 20 to 40, but above the squares, which begin at
  // 30. Ink there can come only from the ellipsis.
  EXPECT_EQ(s.at(inside, 22), kInkBytes);
  // Two pixels beyond the line's right edge must stay white, so the text was really cut and not
  // merely covered by the box.
  EXPECT_EQ(s.at(static_cast<std::uint64_t>(right) + 2, 30), kWhite);
}

// A text area of 80 and of 300 wrapped lines, scrolled to its end, planned
// as a frame and drawn as a screenshot draws it: its last line shows.
TEST(ReferenceTextArea, AScreenshotPaintsTheLastLineOfALongText) {
  for (const int paragraphs : {80, 300}) {
    SCOPED_TRACE(paragraphs);
    std::string text;
    for (int i = 0; i < paragraphs; ++i) text += "Line " + std::to_string(i) + " of the text area\n";
    // Ends without a line break, so the text has exactly one line more than the loop wrote, which
    // the line count below relies on.
    text += "The last line";
    WidgetNode node;
    node.kind = WidgetKind::text_area;
    node.widget_id = 3;
    node.frame = {0, 0, 300, 200};
    node.text = text;
    const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
    // For a text area the value is the scroll offset. The check that it is above 0 makes sure that
    // the text is longer than the area, without which the last line would show unscrolled.
    node.value = textInputMaxScrollOffsetForWidget(node, theme);
    ASSERT_GT(node.value, 0);

    const TextRun run = textInputRun(node, theme);
    // Room for the expected lines plus a few more, so that an unwanted extra line shows up in the
    // count and not as a full array.
    std::vector<TextLine> lines(std::size_t(paragraphs) + 8);
    const auto laid = layoutTextRunPlan(run, run.options, lines);
    ASSERT_TRUE(laid);
    ASSERT_EQ(laid->lines.size(), std::size_t(paragraphs) + 1);
    const TextLine& last = laid->lines.back();
    // If there is no viewport, the empty rectangle makes the position checks that follow fail, as
    // no line with a height fits into it.
    const Rect clip = textInputViewportForWidget(node, theme).value_or(Rect{});
    ASSERT_GE(last.y, clip.y);
    // The small allowance takes up float rounding in the scroll offset; at the very end of the
    // text the two edges should meet.
    ASSERT_LE(last.y + last.height, clip.y + clip.height + 0.01f);

    CommandTarget target;
    ASSERT_TRUE(emitTextFieldWidget(*target.builder, node, theme));
    auto storage = std::make_unique<CanvasFrameStorage>();
    CanvasFramePlanSources sources;
    sources.display_list = target.commands();
    sources.revision = 1;
    const CanvasFrameInputs inputs{.width = 300, .height = 200, .scale = 1};
    const auto frame = planCanvasFrame(sources, inputs, *storage, canvasFrameScratch());
    ASSERT_TRUE(frame);
    TestSurface s(300, 200, kWhite);
    // The planned commands are drawn in the order of the pass and without an extra clip, so only
    // each command's own bounds and clip limit it.
    for (const RenderCommand& command : frame->pass.commands) ASSERT_TRUE(renderCommand(s.surface(), command, {}));

    // Dark ink on the last line's band, left of where its short text ends.
    std::uint64_t ink = 0;
    for (auto y = std::uint64_t(last.y); y < std::uint64_t(last.y + last.height); ++y) {
      // Counts dark pixels by adding the comparison's result, 0 or 1. Only the band of the last
      // line is searched, so ink from the lines above does not help the test pass.
      for (auto x = std::uint64_t(clip.x); x < std::uint64_t(clip.x + last.width); ++x) ink += s.at(x, y).r < 128;
    }
    EXPECT_GT(ink, 20u);
  }
}

TEST(ReferenceGlyphCodepoint, FirstScalarOfTheGlyphBytes) {
  // The characters start at bytes 0, 1, 3 and 6 and take one, two, three and four bytes. Byte 10
  // can never start a character, and the two bytes from 11 are an overlong zero.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xC0\x80";
  const struct {
    std::uint64_t offset;
    std::uint64_t length;
    std::optional<char32_t> expected;
  } cases[] = {
      {0, 1, U'a'},       {0, 3, U'a'},        {1, 2, U'\u00E9'},     {3, 3, U'\u20AC'},
      {6, 4, U'\U0001F600'}, {6, 3, std::nullopt},  // cut short
      {1, 0, std::nullopt},  {99, 1, std::nullopt}, {10, 1, std::nullopt},  // invalid lead
      {11, 2, std::nullopt},                                                  // overlong
      {4, 2, std::nullopt},                                                   // continuation byte first
  };
  for (const auto& k : cases) {
    // A length beyond the first character is no error, only that character is returned: offset 0
    // with length 3 still gives 'a'.
    EXPECT_EQ(referenceGlyphCodepoint(text, k.offset, k.length), k.expected) << k.offset << "+" << k.length;
  }
}

}  // namespace
}  // namespace teskar
