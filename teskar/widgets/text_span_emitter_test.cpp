/*
 * Checks span drawing through the public text widget emitter by reading back the recorded canvas
 * commands. Most tests build a node with a shared helper, emit it with the default theme and
 * compare the kinds, positions, colours and diff ids of the commands in order. The expected
 * numbers come from a text size of 14 and a frame at (10, 20), which puts the first baseline at y
 * 34; the snapping test uses its own theme and frame.
 */
#include "teskar/widgets/text_span_emitter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "teskar/canvas/model/builder.hpp"
#include "teskar/widgets/emitter_fixture.hpp"
#include "teskar/text/text_spans.hpp"
#include "teskar/widgets/content_emitters.hpp"

namespace teskar {
namespace {

using K = CanvasCommandKind;
const WidgetRenderTheme& kTheme = defaultWidgetRenderTheme;

WidgetNode spanNode(std::span<const TextSpan> spans, Rect frame = {10, 20, 300, 40}) {
  WidgetNode n;
  n.kind = WidgetKind::text;
  // Must not be zero, or the diff ids under test would all be 0.
  n.widget_id = 4;
  n.frame = frame;
  n.spans = spans;
  return n;
}

CommandTarget emitSpans(const WidgetNode& n) {
  CommandTarget b;
  // EXPECT is used because gtest's ASSERT macros need a function that returns void.
  EXPECT_TRUE(emitTextWidget(*b.builder, n, kTheme));
  return b;
}

TEST(TextSpanColor, PaletteIndexes) {
  EXPECT_EQ(textSpanColorValue(kTheme.palette, 20), kTheme.palette[20]);
  EXPECT_EQ(textSpanColorValue(kTheme.palette, 7), kTheme.palette[7]);
  EXPECT_EQ(textSpanColorValue(kTheme.palette, 31), kTheme.palette[4]);  // outside the palette
}

// The two spans form one word with no space between them, yet differ in weight, so each needs its
// own draw_text with its own font.
TEST(TextSpans, WordAcrossSpansDrawsTwoTextsOnOneLine) {
  const TextSpan spans[] = {{.text = "wo", .weight = TextSpanWeight::bold}, {.text = "rd"}};
  const CommandTarget b = emitSpans(spanNode(spans));
  ASSERT_EQ(commandKinds(b.commands()), (std::vector{K::draw_text, K::draw_text}));
  const TextRun& first = b.commands()[0].text;
  const TextRun& second = b.commands()[1].text;
  EXPECT_EQ(first.font_id, 4u);
  EXPECT_EQ(second.font_id, 1u);
  EXPECT_EQ(first.text, "wo");
  EXPECT_EQ(first.x, 10);
  EXPECT_EQ(first.y, second.y);
  EXPECT_EQ(first.y, 20 + 14);
  const TextSpanLayoutOptions options{.size = 14};
  // The second text starts where the bold "wo" ends, so the width is measured with the first
  // span's weight.
  EXPECT_FLOAT_EQ(second.x, 10 + measureSpanSlice(spans[0], "wo", options));
  EXPECT_EQ(first.color, kTheme.palette[4]);
}

TEST(TextSpans, LinkColourAndUnderline) {
  // No underline flag is set: the link alone must bring both the bar and the primary colour.
  const TextSpan spans[] = {{.text = "docs", .link = "https://example.com"}};
  const CommandTarget b = emitSpans(spanNode(spans));
  ASSERT_EQ(commandKinds(b.commands()), (std::vector{K::draw_text, K::fill_rect}));
  const TextRun& run = b.commands()[0].text;
  EXPECT_EQ(run.color, kTheme.palette[7]);
  const Rect bar = b.commands()[1].rect;
  EXPECT_FLOAT_EQ(bar.y, run.y + 1.4f);  // baseline + max(0.1 × 14, 1)
  EXPECT_EQ(bar.height, 1);
  EXPECT_EQ(bar.x, run.x);
  EXPECT_EQ(b.commands()[1].paint.color, kTheme.palette[7]);
}

TEST(TextSpans, OrderBackgroundSelectionTextDecoration) {
  const TextSpan spans[] = {
      {.text = "marked", .background = 13, .has_background = 1, .underline = 1, .strikethrough = 1}};
  WidgetNode n = spanNode(spans);
  n.text = "marked";
  n.selection_range = {{0, 3}, true};
  // The span has no colour of its own, so the node's colour should reach its text.
  n.text_color = {{0, 0, 1, 1}, true};
  const CommandTarget b = emitSpans(n);
  ASSERT_EQ(commandKinds(b.commands()), (std::vector{K::fill_rect, K::fill_rounded_rect, K::draw_text, K::fill_rect, K::fill_rect}));
  EXPECT_EQ(b.commands()[0].paint.color, kTheme.palette[13]);
  EXPECT_EQ(b.commands()[0].rect.height, 17.5f);
  EXPECT_EQ(b.commands()[2].text.color, (Color{0, 0, 1, 1}));
  // Command 3 is the underline, as it is emitted first; the strikethrough sits 0.3 × 14 = 4.2
  // above the baseline.
  EXPECT_FLOAT_EQ(b.commands()[4].rect.y, b.commands()[2].text.y - 0.3f * 14);
}

TEST(TextSpans, ThirtyThirdSpanIsNotDrawn) {
  std::vector<TextSpan> spans(33, TextSpan{.text = "ab "});
  spans[32].text = "last";
  // The wide frame leaves room for the spans on one line, so wrapping plays no part in the count.
  WidgetNode n = spanNode(spans, {0, 0, 2000, 40});
  const CommandTarget b = emitSpans(n);
  EXPECT_EQ(b.commands().size(), 32u);
  for (const CanvasCommand& c : b.commands()) EXPECT_NE(c.text.text, "last");
}

TEST(TextSpans, IdsAreDistinctAndStable) {
  const TextSpan spans[] = {
      {.text = "one ", .background = 2, .has_background = 1, .underline = 1},
      {.text = "two ", .background = 2, .has_background = 1, .strikethrough = 1},
      {.text = "three", .link = "x"},
  };
  const WidgetNode n = spanNode(spans);
  const CommandTarget first = emitSpans(n);
  const CommandTarget second = emitSpans(n);
  // Two backgrounds, three texts and three bars: one underline, one strikethrough and one from the
  // link.
  ASSERT_EQ(first.commands().size(), 8u);
  std::set<std::uint64_t> ids;
  for (std::size_t i = 0; i < first.commands().size(); ++i) {
    // Values 0 and 1 are set apart by the id scheme, so a hashed id here should be above both.
    EXPECT_GE(first.commands()[i].diff_id, 2u);
    EXPECT_EQ(first.commands()[i].diff_id, second.commands()[i].diff_id);
    ids.insert(first.commands()[i].diff_id);
  }
  // The set drops duplicates, so equal sizes mean that no id was shared between purposes or
  // fragments.
  EXPECT_EQ(ids.size(), first.commands().size());

  WidgetNode anonymous = n;
  anonymous.widget_id = 0;
  const CommandTarget unnamed = emitSpans(anonymous);
  for (const CanvasCommand& c : unnamed.commands()) EXPECT_EQ(c.diff_id, 0u);
}

TEST(TextSpans, SnappedOriginsAndRectangles) {
  const TextSpan spans[] = {{.text = "a", .underline = 1}};
  WidgetRenderTheme theme = kTheme;
  theme.snap_frames = 1;
  theme.snap_text = 1;
  // Two steps per unit give a grid of halves: x 10.3 doubles to 20.6, rounds to 21 and becomes
  // 10.5, while the baseline 34.2 becomes 34.
  theme.snap_scale = 2;
  WidgetNode n = spanNode(spans, {10.3f, 20.2f, 100, 40});
  CommandTarget b;
  ASSERT_TRUE(emitTextWidget(*b.builder, n, theme));
  ASSERT_EQ(commandKinds(b.commands()), (std::vector{K::draw_text, K::fill_rect}));
  EXPECT_EQ(b.commands()[0].text.x, 10.5f);
  EXPECT_EQ(b.commands()[0].text.y, 34);
  const Rect bar = b.commands()[1].rect;
  // Doubling a coordinate on the half grid gives a whole number, so rounding must leave it
  // unchanged.
  EXPECT_EQ(bar.x * 2, std::round(bar.x * 2));
  EXPECT_EQ(bar.y * 2, std::round(bar.y * 2));
}

}  // namespace
}  // namespace teskar
