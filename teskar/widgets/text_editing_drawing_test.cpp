/*
 * Checks the emitted commands against a fake measurer with fixed-width characters, so expected
 * rectangles can be worked out by hand: 10 points a character and, at size 10, 12.5 a line. The
 * fixture ties the fake, its provider, the layout options, the theme and a command target
 * together. A test calls start() for an empty list, emits, and then reads the commands back as
 * values or text. Tests of static nodes also put the provider in the theme, because those
 * functions measure through the theme and not through the fixture's options.
 */
#include "teskar/widgets/text_editing_drawing.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "teskar/text/model/text_span.hpp"
#include "teskar/widgets/widget_metrics.hpp"
#include "tests/support/command_text.hpp"
#include "tests/support/fake_text_measure.hpp"

namespace teskar {
namespace {

// A field run measured by the fake (10 points per character), its baseline
// at 10 from the field's top-left.
class TextDrawing : public ::testing::Test {
 protected:
  // Baseline 10 less size 10 puts the first line's top at y 0, which is why the expected
  // rectangles start there.
  TextRun run(std::string_view text, float x = 0) {
    return TextRun{.font_id = 1, .text = text, .options = options, .has_options = 1, .size = 10, .x = x, .y = 10,
                   .color = {0, 0, 0, 1}};
  }
  WidgetNode field(std::uint64_t id = 2) {
    WidgetNode node;
    node.kind = WidgetKind::text_field;
    node.widget_id = id;
    return node;
  }
  void start(std::size_t capacity = 64) { target.reset(capacity); }
  std::span<const CanvasCommand> commands() const { return target.commands(); }
  std::string text() const { return target.text(); }

  FakeTextMeasure fake;
  // Members are initialised in the order declared. The provider needs a finished fake and builder
  // needs a finished target, so this order has to stay.
  TextMeasureProvider provider = fake.provider();
  TextLayoutOptions options{.measure = &provider};
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  CommandTarget target;
  // Read once at construction while start() resets the target again and again, so a reset has to
  // keep the same Builder object.
  Builder* builder = target.builder.get();
};

TEST_F(TextDrawing, CollapsedSelectionDrawsOnlyTheCaret) {
  start();
  const TextRun r = run("hello");
  ASSERT_TRUE(emitWidgetTextSelectionRects(*builder, field(), r, options, 2, 2, 3, 0, 4, theme));
  ASSERT_TRUE(emitWidgetTextSelectedGlyphs(*builder, field(), r, options, 2, 2, 4, theme));
  ASSERT_TRUE(emitWidgetTextCaret(*builder, field(), r, options, 2, 6, theme));
  // Just the caret is left: id 38 is 2 × 16 + part 6, and x 20 is two characters of 10 points.
  EXPECT_EQ(text(), "fill_rect id=38 rect=(20, 0, 1, 12.5) color=(10/255, 10/255, 10/255, 1)\n");

  // Inside one three-byte character both ends move back to its start.
  start();
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape before it.
  const TextRun euro = run("a\xE2\x82\xAC" "b");
  ASSERT_TRUE(emitWidgetTextSelectionRects(*builder, field(), euro, options, 2, 3, 3, 0, 4, theme));
  ASSERT_TRUE(emitWidgetTextSelectedGlyphs(*builder, field(), euro, options, 2, 3, 4, theme));
  EXPECT_TRUE(commands().empty());
}

TEST_F(TextDrawing, EditableSelectionIsOpaqueWithGlyphsRedrawnInside) {
  start();
  const TextRun r = run("hello");
  ASSERT_TRUE(emitWidgetTextSelectionRects(*builder, field(), r, options, 1, 3, 3, 0, 4, theme));
  ASSERT_TRUE(emitWidgetTextSelectedGlyphs(*builder, field(), r, options, 1, 3, 4, theme));
  const auto c = commands();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(commandText(c[0]), "fill_rect id=35 rect=(10, 0, 20, 12.5) color=(23/255, 23/255, 23/255, 1)");
  EXPECT_EQ(commandText(c[1]), "push_clip id=0 rect=(10, 0, 20, 12.5) radii=0");
  EXPECT_EQ(c[2].kind, CanvasCommandKind::draw_text);
  // The redraw holds the full text although two characters are selected; the clip from x 10 to 30
  // does the cutting.
  EXPECT_EQ(c[2].text.text, "hello");
  EXPECT_EQ(c[2].text.color, (Color{250 / 255.0f, 250 / 255.0f, 250 / 255.0f, 1}));
  EXPECT_EQ(c[2].diff_id, hashedWidgetDiffId(kSelectedGlyphsDiffIdState, 2, 0));
  EXPECT_GE(c[2].diff_id, 2u);
  EXPECT_EQ(c[3].kind, CanvasCommandKind::pop_clip);

  // Node overrides colour the highlight and the glyphs.
  start();
  WidgetNode tinted = field();
  tinted.accent_fill_color = {{0, 0, 1, 1}, true};
  tinted.accent_text_color = {{1, 1, 0, 1}, true};
  ASSERT_TRUE(emitWidgetTextSelectionRects(*builder, tinted, r, options, 1, 3, 3, 0, 4, theme));
  ASSERT_TRUE(emitWidgetTextSelectedGlyphs(*builder, tinted, r, options, 1, 3, 4, theme));
  EXPECT_EQ(commands()[0].paint.color, (Color{0, 0, 1, 1}));
  EXPECT_EQ(commands()[2].text.color, (Color{1, 1, 0, 1}));
}

TEST_F(TextDrawing, SixLinesIntoFourRectanglesAndTheirParts) {
  // Eleven bytes, six letters and five newlines, so the range 0 to 11 below selects everything.
  const TextRun r = run("a\nb\nc\nd\ne\nf");
  struct Case {
    std::uint64_t widget;
    std::uint64_t first_part;
    std::uint64_t base;
    std::vector<std::uint64_t> ids;
  };
  // Widget 2 has its ids from 32 on. Base 0 runs on from part 3 to 35, 36, 37, 38; base 12 keeps
  // 35 for the first rectangle and moves the others to 32 + 12 and up. Widget 0 stays 0 whatever
  // the part.
  const Case cases[] = {
      {2, 3, 0, {35, 36, 37, 38}},
      {2, 3, 12, {35, 44, 45, 46}},
      {0, 3, 12, {0, 0, 0, 0}},
      // 2^60 × 16 wraps to 0: the widget id stands in.
      {1ull << 60, 0, 0, {1ull << 60, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    start();
    ASSERT_TRUE(emitWidgetTextSelectionRects(*builder, field(c.widget), r, options, 0, 11, c.first_part, c.base, 4,
                                             theme));
    ASSERT_EQ(commands().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(commands()[i].diff_id, c.ids[i]) << c.widget << " " << i;
    // The last rectangle covers lines four to six.
    EXPECT_EQ(commands()[3].rect.y, 3 * 12.5f);
    EXPECT_EQ(commands()[3].rect.height, 3 * 12.5f);
  }
}

TEST_F(TextDrawing, CaretSnapsAndInksByState) {
  theme.snap_frames = 1;
  theme.snap_scale = 2;
  start();
  ASSERT_TRUE(emitWidgetTextCaret(*builder, field(), run("", 10.3f), options, 0, 6, theme));
  // At scale 2, x 10.3 is 20.6 device pixels, which rounds to 21 and so to 10.5.
  EXPECT_EQ(commands()[0].rect, (Rect{10.5f, 0, 1, 12.5f}));

  WidgetNode node = field();
  // The steps below add one colour source at a time and leave the earlier ones set, so each result
  // shows that the newer source takes precedence.
  EXPECT_EQ(textEditingInkColor(node, theme), (Color{10 / 255.0f, 10 / 255.0f, 10 / 255.0f, 1}));
  theme.tokens[16].text = {{0, 1, 0, 1}, true};  // input_field, the text field's fallback
  EXPECT_EQ(textEditingInkColor(node, theme), (Color{0, 1, 0, 1}));
  node.text_color = {{1, 0, 0, 1}, true};
  EXPECT_EQ(textEditingInkColor(node, theme), (Color{1, 0, 0, 1}));
  node.disabled = 1;
  EXPECT_EQ(textEditingInkColor(node, theme), (Color{115 / 255.0f, 115 / 255.0f, 115 / 255.0f, 1}));
}

TEST_F(TextDrawing, CompositionLinesSitOnTheLineBottoms) {
  start();
  theme.control_stroke_width = 2;
  const TextRun r = run("ab\ncd");
  // Bytes 1 to 4 cover "b", the newline and "c", hence x 10 on the first line and x 0 on the
  // second. The line bottoms are 12.5 and 25, less the thickness of 2. Part 9 with base 0 gives
  // ids 41 and 42.
  ASSERT_TRUE(emitWidgetTextCompositionLines(*builder, field(), r, options, 1, 4, 9, 0, 4, theme));
  EXPECT_EQ(text(),
            "fill_rect id=41 rect=(10, 10.5, 10, 2) color=(10/255, 10/255, 10/255, 1)\n"
            "fill_rect id=42 rect=(0, 23, 10, 2) color=(10/255, 10/255, 10/255, 1)\n");
}

TEST_F(TextDrawing, FullBuilderStopsAtOnce) {
  // Room for two commands: push_clip and draw_text fit, and pop_clip is the one that fails. Its
  // error must come back unchanged.
  start(2);
  const TextRun r = run("hello");
  const Status status = emitWidgetTextSelectedGlyphs(*builder, field(), r, options, 1, 3, 4, theme);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), Error::DisplayListFull);
  EXPECT_EQ(commands().size(), 2u);
}

// Start and end are stored as given, so tests can pass them reversed or inside a character.
// Expected positions below build on the frame's origin of 10, 20 and its height of 30.
WidgetNode staticText(std::string_view text, std::uint64_t start, std::uint64_t end) {
  WidgetNode node;
  node.kind = WidgetKind::text;
  node.widget_id = 9;
  node.text = text;
  node.frame = {10, 20, 200, 30};
  node.selection_range = {{start, end}, true};
  return node;
}

TEST_F(TextDrawing, StaticSelectionIsTranslucentAndRounded) {
  theme.text_measurer = &provider;
  start();
  // The ends are reversed on purpose: 4 and 1 must select "ell", which is x 10 + 10 and three
  // characters wide.
  ASSERT_TRUE(emitStaticTextSelection(*builder, staticText("hello", 4, 1), theme));
  ASSERT_EQ(commands().size(), 1u);
  const CanvasCommand& c = commands()[0];
  EXPECT_EQ(c.kind, CanvasCommandKind::fill_rounded_rect);
  EXPECT_EQ(c.radii, (CornerRadii{6, 6, 6, 6}));
  EXPECT_EQ(c.paint.color, (Color{23 / 255.0f, 23 / 255.0f, 23 / 255.0f, 0.3f}));
  // The run's first baseline is 20 + 14 + (30 − 17.5) / 2; the line box
  // starts at the baseline less the size.
  const TextRun drawn = staticTextDrawText(staticText("hello", 4, 1), theme);
  EXPECT_EQ(drawn.y, 20 + 14 + 6.25f);
  EXPECT_EQ(c.rect.x, 20);
  EXPECT_EQ(c.rect.width, 30);
  EXPECT_EQ(c.diff_id, hashedWidgetDiffId(kStaticSelectionDiffIdState, 9, 0));

  // Not drawn: other kinds, empty ranges, no selection, a range inside a
  // character.
  WidgetNode other = staticText("hello", 1, 4);
  other.kind = WidgetKind::button;
  WidgetNode unset = staticText("hello", 1, 4);
  unset.selection_range.set = false;
  // Every node here has to succeed with an empty list, as having nothing to draw is no error. In
  // the fourth, both offsets fall back to byte 1, where the three-byte character starts.
  for (const WidgetNode& node : {other, staticText("hello", 3, 3), unset, staticText("a\xE2\x82\xAC", 2, 3),
                                 staticText("", 0, 4)}) {
    start();
    ASSERT_TRUE(emitStaticTextSelection(*builder, node, theme));
    EXPECT_TRUE(commands().empty());
  }
}

TEST_F(TextDrawing, StaticSelectionOverSpansJoinsPiecesPerLine) {
  theme.text_measurer = &provider;
  const TextSpan spans[] = {{.text = "ab "}, {.text = "cd"}, {.text = "\nef"}};
  // The node's text must equal the spans' texts joined. Selection ends are aligned against the
  // former, while fragments are located by adding up the lengths of the latter.
  WidgetNode node = staticText("ab cd\nef", 1, 8);
  node.spans = spans;
  node.padding[0] = 4;  // top
  node.padding[3] = 6;  // left
  start();
  ASSERT_TRUE(emitStaticTextSelection(*builder, node, theme));
  ASSERT_EQ(commands().size(), 2u);
  // Line 0: from "b" (x 10) to the end of "cd" (x 50); line 1: "ef".
  const float line = commands()[0].rect.height;
  EXPECT_GT(line, 0);
  // The content origin is 10 + 6 across and 20 + 4 down. "b" starts one character in, and the
  // pieces from two spans form one rectangle 40 wide.
  EXPECT_EQ(commands()[0].rect, (Rect{16 + 10, 24, 40, line}));
  EXPECT_EQ(commands()[1].rect, (Rect{16, 24 + line, 20, line}));
  EXPECT_NE(commands()[0].diff_id, commands()[1].diff_id);
}

TEST(TextNodeLayout, SizesAndSpanOptions) {
  const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
  WidgetNode node;
  node.kind = WidgetKind::text;
  // The last entry casts a number beyond the sizes listed before it and expects the medium size.
  const std::pair<WidgetSize, float> sizes[] = {{WidgetSize::medium, 14}, {WidgetSize::small, 13},
                                                {WidgetSize::large, 15},  {WidgetSize::square, 14},
                                                {WidgetSize::title, 28},  {WidgetSize::display, 48},
                                                {static_cast<WidgetSize>(7), 14}};
  for (const auto& [size, expected] : sizes) {
    node.size = size;
    EXPECT_EQ(widgetBodyTextSize(node, theme), expected) << static_cast<int>(size);
  }
  // A kind other than text: the title size gives 14 here, not the 28 it gives a text node.
  node.kind = WidgetKind::data_cell;
  node.size = WidgetSize::title;
  EXPECT_EQ(widgetBodyTextSize(node, theme), 14);

  node.kind = WidgetKind::text;
  node.size = WidgetSize::medium;
  node.frame = {10, 20, 100, 50};
  node.padding[0] = 5;
  node.padding[1] = 7;
  node.padding[3] = 300;  // limited to the frame for the origin
  node.text_alignment = 2;
  TextNodeSpanLayout layout = textNodeSpanLayout(node, theme);
  // The left inset stops at the frame's width, so x is 10 + 100. The width would be 100 − 300 − 7
  // and is held at 0.
  EXPECT_EQ(layout.content_origin, (Point{110, 25}));
  EXPECT_EQ(layout.options.max_width, 0);
  EXPECT_EQ(layout.options.wrap, TextWrap::word);
  EXPECT_EQ(layout.options.align, TextAlignment::end);
  EXPECT_EQ(layout.options.size, 14);

  node.padding[3] = 3;
  WidgetRenderTheme snapping = theme;
  snapping.snap_text = 1;
  snapping.snap_scale = 2;
  layout = textNodeSpanLayout(node, snapping);
  // Half a device pixel at scale 2 is 0.25, so the width is 90.25.
  EXPECT_EQ(layout.options.max_width, 100 - 3 - 7 + 0.25f);
}

}  // namespace
}  // namespace teskar
