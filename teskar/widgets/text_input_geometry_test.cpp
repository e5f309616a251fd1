#include "teskar/widgets/text_input_geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <string_view>

#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/text/text_geometry.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/widgets/measured_theme_fixture.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"

namespace teskar {
namespace {

WidgetNode input(WidgetKind kind, Rect frame, std::string_view text = "") {
  WidgetNode node;
  node.kind = kind;
  node.frame = frame;
  node.text = text;
  return node;
}

WidgetNode withCaret(WidgetNode node, std::uint64_t at) {
  node.selection_range = {{at, at}, true};
  return node;
}

TEST(TextInputGeometry, InsetBySizeAndDensity) {
  struct Case {
    WidgetKind kind;
    WidgetSize size;
    WidgetDensity density;
    float inset;
  };
  const Case cases[] = {
      {WidgetKind::text_field, WidgetSize::medium, WidgetDensity::regular, 12},
      {WidgetKind::text_area, WidgetSize::medium, WidgetDensity::compact, 10.5f},
      {WidgetKind::input_field, WidgetSize::small, WidgetDensity::comfortable, 11.25f},
      {WidgetKind::text_field, WidgetSize::large, WidgetDensity::regular, 14},
      {WidgetKind::text_field, WidgetSize::title, WidgetDensity::regular, 12},
      {WidgetKind::search_field, WidgetSize::medium, WidgetDensity::regular, 32},
      {WidgetKind::search_input, WidgetSize::medium, WidgetDensity::compact, 29.5f},
      {WidgetKind::search_field, WidgetSize::small, WidgetDensity::regular, 27},
      {WidgetKind::search_field, WidgetSize::large, WidgetDensity::comfortable, 40},
  };
  for (const Case& c : cases) {
    WidgetRenderTheme theme = defaultWidgetRenderTheme;
    theme.density = c.density;
    WidgetNode node = input(c.kind, {0, 0, 200, 32});
    node.size = c.size;
    EXPECT_FLOAT_EQ(widgetTextInputInset(node, theme).inset, c.inset)
        << static_cast<int>(c.kind) << " size " << static_cast<int>(c.size);
  }
}

TEST(TextInputGeometry, ClipAndOriginOfSingleAndWrappingLayouts) {
  const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
  const WidgetNode field = input(WidgetKind::text_field, {10, 20, 200, 32});
  EXPECT_EQ(widgetTextInputClipRect(field, theme, 14, 12, TextInputLayout::single_line),
            (Rect{22, 27.25f, 176, 17.5f}));
  EXPECT_EQ(widgetTextInputOrigin(field, theme, 14, 12, TextInputLayout::single_line), (Point{22, 20 + 14 + 7.25f}));
  // Lower than one line: the baseline sits one font size below the top.
  const WidgetNode low = input(WidgetKind::text_field, {10, 20, 200, 10});
  EXPECT_FLOAT_EQ(widgetTextInputOrigin(low, theme, 14, 12, TextInputLayout::single_line).y, 34);
  const WidgetNode area = input(WidgetKind::text_area, {10, 20, 200, 100});
  EXPECT_EQ(widgetTextInputClipRect(area, theme, 14, 12, TextInputLayout::wrapping), (Rect{22, 28, 176, 84}));
  EXPECT_EQ(widgetTextInputOrigin(area, theme, 14, 12, TextInputLayout::wrapping), (Point{22, 42}));
  // A negative height is folded into the origin; insets wider than the
  // field give way, in proportion, to a box one line (17.5) wide.
  const WidgetNode flipped = input(WidgetKind::text_field, {10, 20, 20, -32});
  EXPECT_EQ(widgetTextInputClipRect(flipped, theme, 14, 12, TextInputLayout::single_line),
            (Rect{10 + 1.25f, -12, 17.5f, 32}));
}

// A field too narrow, or a wrapping input too low, for its insets and
// paddings keeps a box one line square for its text (or the whole frame
// where that is smaller): the insets give way in proportion, the text
// starts at the box's left and top, and a wrapping input wraps to it.
TEST(TextInputGeometry, NarrowAndLowInputsKeepABoxForTheirText) {
  MeasuredTheme m;
  struct Case {
    WidgetKind kind;
    Rect frame;
    Rect clip;
  };
  // Insets: text_field 12 and 12; search_field 32 and 32 + 10 with text;
  // search_input always 32 + 10; wrapping paddings 8 above and below.
  const Case cases[] = {
      {WidgetKind::text_field, {0, 0, 24, 32}, {3.25f, 7.25f, 17.5f, 17.5f}},
      {WidgetKind::text_field, {0, 0, 8, 32}, {0, 7.25f, 8, 17.5f}},
      {WidgetKind::text_field, {0, 0, 1, 32}, {0, 7.25f, 1, 17.5f}},
      {WidgetKind::text_field, {0, 0, 41.5f, 32}, {12, 7.25f, 17.5f, 17.5f}},  // just wide enough
      {WidgetKind::search_field, {0, 0, 40, 32}, {40 - 17.5f - 22.5f * 42 / 74, 7.25f, 17.5f, 17.5f}},
      {WidgetKind::search_input, {10, 10, 64, 32}, {10 + 46.5f * 32 / 74, 17.25f, 17.5f, 17.5f}},
      {WidgetKind::text_area, {0, 0, 200, 17.5f}, {12, 0, 176, 17.5f}},
      {WidgetKind::text_area, {0, 0, 200, 20}, {12, 1.25f, 176, 17.5f}},
      {WidgetKind::text_area, {0, 0, 200, 5}, {12, 0, 176, 5}},
      {WidgetKind::text_area, {0, 0, 200, 33.5f}, {12, 8, 176, 17.5f}},  // just high enough
  };
  for (const Case& c : cases) {
    const WidgetNode node = input(c.kind, c.frame, "hello");
    const std::optional<Rect> clip = textInputViewportForWidget(node, m.theme);
    ASSERT_TRUE(clip.has_value());
    EXPECT_NEAR(clip->x, c.clip.x, 1e-4) << widgetKindName(c.kind) << " " << c.frame.width << "x" << c.frame.height;
    EXPECT_NEAR(clip->y, c.clip.y, 1e-4) << widgetKindName(c.kind) << " " << c.frame.width;
    EXPECT_NEAR(clip->width, c.clip.width, 1e-4) << widgetKindName(c.kind) << " " << c.frame.width;
    EXPECT_NEAR(clip->height, c.clip.height, 1e-4) << widgetKindName(c.kind) << " " << c.frame.height;
    const TextRun run = textInputRun(node, m.theme);
    EXPECT_NEAR(run.x, clip->x, 1e-4) << "the text starts at the box's left";
    if (textInputLayout(node, m.theme) == TextInputLayout::wrapping) {
      EXPECT_NEAR(run.y - run.size, clip->y, 1e-4) << "the first line starts at the box's top";
      EXPECT_FLOAT_EQ(run.options.max_width, std::max(clip->width, 1.0f)) << "lines wrap to the box";
    }
  }
}

TEST(TextInputGeometry, SearchReservesTrailingBoxAndPlacesClearButton) {
  const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
  const Rect frame{0, 0, 200, 32};
  const WidgetNode search = input(WidgetKind::search_field, frame, "abc");
  EXPECT_FLOAT_EQ(widgetTextInputClipRect(search, theme, 14, 32, TextInputLayout::single_line).width, 200 - 64 - 10);
  EXPECT_EQ(textInputClearButtonRect(search, theme), (Rect{200 - 12 - 10, 11, 10, 10}));
  WidgetNode disabled = search;
  disabled.disabled = 1;
  const WidgetNode empty = input(WidgetKind::search_field, frame);
  for (const WidgetNode& node : {disabled, empty}) {
    EXPECT_FALSE(textInputClearButtonRect(node, theme));
    EXPECT_FLOAT_EQ(widgetTextInputClipRect(node, theme, 14, 32, TextInputLayout::single_line).width, 200 - 64);
  }
  const WidgetNode search_input = input(WidgetKind::search_input, frame);
  EXPECT_FALSE(textInputClearButtonRect(search_input, theme));
  EXPECT_FLOAT_EQ(widgetTextInputClipRect(search_input, theme, 14, 32, TextInputLayout::single_line).width,
                  200 - 64 - 10);
}

TEST(TextInputGeometry, LineCounts) {
  struct Case {
    std::string_view text;
    TextWrap wrap;
    float max_width;
    std::uint64_t lines;
  };
  const Case cases[] = {
      {"", TextWrap::none, 100, 1},
      {"a", TextWrap::none, 100, 1},
      {"a\n", TextWrap::none, 100, 2},
      {"a\n   ", TextWrap::word, 100, 2},
      {"a\nb\nc", TextWrap::none, 100, 3},
      {"aaa bbb ccc", TextWrap::word, 65, 3},
      {"aaa bbb ccc", TextWrap::none, 65, 1},
  };
  MeasuredTheme measured;
  for (const Case& c : cases) {
    const TextLayoutOptions layout{.measure = &measured.provider, .max_width = c.max_width, .wrap = c.wrap};
    EXPECT_EQ(widgetTextInputLineCount(c.text, 1, layout, 14), c.lines) << c.text;
  }
  // Counting many wrapped lines looks the text's advances up once (one
  // hash of the text), not once per line.
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += "aaa bbb ";
  const TextLayoutOptions layout{.measure = &measured.provider, .max_width = 75, .wrap = TextWrap::word};
  const std::uint64_t lookups = advanceCacheCounters().clock;
  EXPECT_EQ(widgetTextInputLineCount(long_text, 1, layout, 14), 201u);
  EXPECT_EQ(advanceCacheCounters().clock - lookups, 1u);
}

TEST(TextInputGeometry, EmptyAreaHasOneLineOfContent) {
  const WidgetNode area = input(WidgetKind::text_area, {0, 0, 200, 10});
  EXPECT_FLOAT_EQ(textInputContentExtentForWidget(area, defaultWidgetRenderTheme), 17.5f);
  // Too low for its paddings, the area's clip is its whole height, 10: the
  // one line scrolls by the rest.
  EXPECT_FLOAT_EQ(textInputMaxScrollOffsetForWidget(area, defaultWidgetRenderTheme), 7.5f);
  EXPECT_FLOAT_EQ(clampedTextInputHorizontalScrollOffsetForWidget(area, defaultWidgetRenderTheme, 30), 0);
  const WidgetNode button = input(WidgetKind::button, {0, 0, 200, 10}, "x");
  EXPECT_FLOAT_EQ(textInputContentExtentForWidget(button, defaultWidgetRenderTheme), 0);
}

TEST(TextInputGeometry, TallInputFieldWrapsAndNeverScrollsSideways) {
  MeasuredTheme m;
  const std::string text(40, 'a');
  WidgetNode tall = input(WidgetKind::input_field, {0, 0, 100, 39.375f}, text);
  EXPECT_EQ(textInputLayout(tall, m.theme), TextInputLayout::wrapping);
  EXPECT_EQ(textInputLayoutOptions(tall, m.theme).wrap, TextWrap::word);
  EXPECT_FLOAT_EQ(clampedTextInputHorizontalScrollOffsetForWidget(tall, m.theme, 50), 0);
  EXPECT_FLOAT_EQ(textInputCaretVisibleScrollOffsetForWidget(withCaret(tall, 40), m.theme, 0), 0);
  tall.frame.height = 39.3f;
  EXPECT_EQ(textInputLayout(tall, m.theme), TextInputLayout::single_line);
}

TEST(TextInputGeometry, HorizontalOffsetsKeepTheCaretInView) {
  MeasuredTheme m;
  const std::string text(30, 'a');  // 300 wide
  // Clip 200 wide: the caret at the end scrolls to the largest offset.
  const WidgetNode wide = withCaret(input(WidgetKind::text_field, {0, 0, 224, 32}, text), 30);
  EXPECT_FLOAT_EQ(textInputCaretVisibleScrollOffsetForWidget(wide, m.theme, 0), 300 - 199);
  EXPECT_FLOAT_EQ(clampedTextInputHorizontalScrollOffsetForWidget(wide, m.theme, 500), 101);
  EXPECT_FLOAT_EQ(clampedTextInputHorizontalScrollOffsetForWidget(wide, m.theme, -3), 0);
  // The caret at the start pulls a scrolled field back to 0.
  EXPECT_FLOAT_EQ(textInputCaretVisibleScrollOffsetForWidget(withCaret(wide, 0), m.theme, 80), 0);
  // Clip 20 wide: the margin is a quarter of it (5), not 8.
  const WidgetNode narrow = withCaret(input(WidgetKind::text_field, {0, 0, 44, 32}, "aaaaaaaaaa"), 5);
  EXPECT_FLOAT_EQ(textInputCaretVisibleScrollOffsetForWidget(narrow, m.theme, 0), 50 + 1 + 5 - 20);
  // A caret inside a three-byte character is measured from its first byte.
  const WidgetNode multibyte = withCaret(input(WidgetKind::text_field, {0, 0, 44, 32}, "aaaa\xE2\x82\xAC" "aaaa"), 6);
  EXPECT_FLOAT_EQ(textInputCaretVisibleScrollOffsetForWidget(multibyte, m.theme, 0), 40 + 1 + 5 - 20);
  // Without a selection the offset is only clamped.
  const WidgetNode plain = input(WidgetKind::text_field, {0, 0, 224, 32}, text);
  EXPECT_FLOAT_EQ(textInputCaretVisibleScrollOffsetForWidget(plain, m.theme, 40), 40);
}

// A single-line input does not wrap, but each line break in its text
// still starts a line at the text's left edge: the caret is measured from
// the start of its own line, and the text scrolls no further than its
// widest line and the caret pass the clip.
TEST(TextInputGeometry, ALineBreakInASingleLineInputStartsTheCaretsMeasureAgain) {
  MeasuredTheme m;
  const std::string text = std::string(30, 'a') + "\nbb";  // lines 300 and 20 wide
  const WidgetNode field = input(WidgetKind::text_field, {0, 0, 224, 32}, text);  // clip 200 wide
  // On the short last line the caret needs no scroll, and pulls a
  // scrolled field back.
  EXPECT_FLOAT_EQ(textInputCaretVisibleScrollOffsetForWidget(withCaret(field, 33), m.theme, 0), 0);
  EXPECT_FLOAT_EQ(textInputCaretVisibleScrollOffsetForWidget(withCaret(field, 33), m.theme, 90), 12);
  // At the end of the long first line (the line break's own offset) it
  // scrolls to the largest offset, the first line and the caret past the clip.
  EXPECT_FLOAT_EQ(textInputCaretVisibleScrollOffsetForWidget(withCaret(field, 30), m.theme, 0), 300 + 1 - 200);
  EXPECT_FLOAT_EQ(clampedTextInputHorizontalScrollOffsetForWidget(field, m.theme, 500), 300 + 1 - 200);
}

// Whatever line of a single-line input's text the caret stands on, once it
// is scrolled into view it is drawn inside the input's clip, where the
// input's run lays it out; the offset stays within what the input scrolls.
TEST(TextInputGeometry, TheCaretOfASingleLineInputScrolledIntoViewIsDrawnInsideItsClip) {
  MeasuredTheme m;
  std::mt19937 random(4118);
  const std::string_view pieces[] = {"a", "ww", "\n", "\xE2\x82\xAC", "word ", "longerwordthanmostfields", "\n\n"};
  const WidgetKind kinds[] = {WidgetKind::text_field, WidgetKind::input_field, WidgetKind::search_field,
                              WidgetKind::search_input};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (std::size_t n = 1 + random() % 12; n > 0; --n) text += pieces[random() % std::size(pieces)];
    const WidgetKind kind = kinds[random() % std::size(kinds)];
    WidgetNode node = input(kind, {-40.0f + static_cast<float>(random() % 80), 10, 90 + static_cast<float>(random() % 300), 32},
                            text);
    node.value = -50 + static_cast<float>(random() % 2000);
    const std::uint64_t at = random() % 3 == 0 ? text.size() : random() % (text.size() + 1);
    node = withCaret(node, at);
    SCOPED_TRACE("round " + std::to_string(round) + ", caret " + std::to_string(at));
    node.value = textInputCaretIntoViewScrollOffset(node, m.theme);
    EXPECT_EQ(clampedTextInputHorizontalScrollOffsetForWidget(node, m.theme, node.value), node.value);
    const std::optional<Rect> clip = textInputViewportForWidget(node, m.theme);
    ASSERT_TRUE(clip.has_value());
    const TextRun run = textInputRun(node, m.theme);
    const std::optional<Rect> caret = layoutTextCaretRect(run, run.options, at);
    ASSERT_TRUE(caret.has_value());
    EXPECT_GE(caret->x, clip->x - 0.01f);
    EXPECT_LE(caret->x + caret->width, clip->x + clip->width + 0.01f);
  }
}

// A press anywhere on an input that clips its text puts the caret on a
// line the clip shows: on the padding above or below the clip it takes the
// line shown at that edge, not one scrolled or laid out past it; inside
// the clip it takes the offset under the point, and every input then
// scrolls the caret into view. Every word fits a line.
TEST(TextInputGeometry, APressOnAClippingInputPutsTheCaretOnALineItShows) {
  MeasuredTheme m;
  std::mt19937 random(4105);
  std::uniform_real_distribution<float> unit(0, 1);
  const std::string_view pieces[] = {"a", "word ", "\n", "\xE2\x82\xAC", "lorem ", "\n\n", "ww "};
  const WidgetKind kinds[] = {WidgetKind::text_area, WidgetKind::text_area, WidgetKind::text_field,
                              WidgetKind::input_field, WidgetKind::search_field};
  int clipping = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (std::size_t n = 1 + random() % 24; n > 0; --n) text += pieces[random() % std::size(pieces)];
    const WidgetKind kind = kinds[random() % std::size(kinds)];
    const float height = kind == WidgetKind::text_area ? 20 + 100 * unit(random) : 24 + 12 * unit(random);
    WidgetNode node = input(kind, {10, 20, 90 + 200 * unit(random), height}, text);
    node.value = kind == WidgetKind::text_area ? 300 * unit(random) : 0;
    const TextInputLayout layout = textInputLayout(node, m.theme);
    if (!widgetTextInputClipsText(node, m.theme, layout, 14, widgetTextInputInset(node, m.theme).inset)) continue;
    ++clipping;
    const Rect clip = *textInputViewportForWidget(node, m.theme);
    for (int press = 0; press < 8; ++press) {
      const Point p{node.frame.x + node.frame.width * unit(random), node.frame.y + node.frame.height * unit(random)};
      SCOPED_TRACE("round " + std::to_string(round) + ", press at " + std::to_string(p.y));
      const std::optional<std::uint64_t> at = textOffsetForWidgetPoint(node, p, m.theme);
      ASSERT_TRUE(at.has_value());
      const TextRun before = textInputRun(node, m.theme);
      if (p.y >= clip.y && p.y <= clip.y + clip.height - 0.5f) {
        EXPECT_EQ(*at, layoutTextOffsetForPoint(before, before.options, p.x, p.y)) << "the offset under the point";
      }
      WidgetNode pressed = withCaret(node, *at);
      pressed.value = textInputCaretIntoViewScrollOffset(pressed, m.theme);
      const TextRun run = textInputRun(pressed, m.theme);
      const std::optional<Rect> caret = layoutTextCaretRect(run, run.options, *at);
      ASSERT_TRUE(caret.has_value());
      EXPECT_LT(caret->y, clip.y + clip.height) << "the caret is shown";
      EXPECT_GT(caret->y + caret->height, clip.y) << "the caret is shown";
    }
  }
  EXPECT_GT(clipping, 100);
}

TEST(TextInputGeometry, OriginFollowsClampedScroll) {
  MeasuredTheme m;
  const std::string text(30, 'a');
  WidgetNode field = input(WidgetKind::text_field, {0, 0, 224, 32}, text);
  field.value = 500;
  EXPECT_FLOAT_EQ(widgetTextInputOrigin(field, m.theme, 14, 12, TextInputLayout::single_line).x, 12 - 101);
  EXPECT_FLOAT_EQ(textInputRun(field, m.theme).x, 12 - 101);
  EXPECT_EQ(textInputRun(field, m.theme).options.overflow, TextOverflow::visible);
}

TEST(TextInputGeometry, ClipDecision) {
  MeasuredTheme m;
  struct Case {
    WidgetKind kind;
    float width;
    std::string_view text;
    std::string_view placeholder;
    std::string_view label;
    bool clips;
  };
  // Clip widths: text_field 224 → 200; search_field 264 → 200 (empty text).
  const Case cases[] = {
      {WidgetKind::text_area, 224, "", "", "", true},
      {WidgetKind::text_field, 224, std::string_view("aaaaaaaaaaaaaaaaaaa"), "", "", false},  // 190 + 1
      {WidgetKind::text_field, 224, std::string_view("aaaaaaaaaaaaaaaaaaaa"), "", "", true},  // 200 + 1
      {WidgetKind::text_field, 224, "", std::string_view("pppppppppppppppppppp"), "", false},  // 200, no caret
      {WidgetKind::text_field, 224, "", std::string_view("ppppppppppppppppppppp"), "", true},
      {WidgetKind::text_field, 224, "", "", std::string_view("lllllllllllllllllllllllll"), false},
      {WidgetKind::search_field, 264, "", "", std::string_view("lllllllllllllllllllllllll"), true},
      {WidgetKind::text_field, 20, "abc", "", "", true},  // a box of 17.5 for 21 + 1
      {WidgetKind::text_field, 224, "a\nb", "", "", true},  // one of its lines shown
  };
  for (const Case& c : cases) {
    WidgetNode node = input(c.kind, {0, 0, c.width, 32}, c.text);
    node.placeholder = c.placeholder;
    node.accessibility_label = c.label;
    const TextInputInset inset = widgetTextInputInset(node, m.theme);
    EXPECT_EQ(widgetTextInputClipsText(node, m.theme, textInputLayout(node, m.theme), 14, inset.inset), c.clips)
        << static_cast<int>(c.kind) << " " << c.text << c.placeholder << c.label;
  }
  // A wrapping input scrolls its lines within its clip.
  const WidgetNode wrapping = input(WidgetKind::input_field, {0, 0, 24, 100}, "a very long text indeed");
  EXPECT_TRUE(widgetTextInputClipsText(wrapping, m.theme, TextInputLayout::wrapping, 14, 12));
}

TEST(TextInputGeometry, DisabledInputHasNoViewportNorOffsets) {
  MeasuredTheme m;
  WidgetNode field = input(WidgetKind::text_field, {0, 0, 224, 32}, "abc");
  EXPECT_EQ(textInputViewportForWidget(field, m.theme), (Rect{12, 7.25f, 200, 17.5f}));
  EXPECT_EQ(textOffsetForWidgetPoint(field, {12 + 21, 16}, m.theme), 2u);
  field.disabled = 1;
  EXPECT_FALSE(textInputViewportForWidget(field, m.theme));
  EXPECT_FALSE(textOffsetForWidgetPoint(field, {12 + 21, 16}, m.theme));
  const WidgetNode label = input(WidgetKind::text, {0, 0, 224, 32}, "abc");
  EXPECT_FALSE(textInputViewportForWidget(label, m.theme));
  EXPECT_FALSE(textOffsetForWidgetPoint(label, {12, 16}, m.theme));
}

TEST(TextInputGeometry, TextAreaCaretIntoView) {
  MeasuredTheme m;
  // Ten lines of 17.5 in a clip 84 high: the content scrolls by up to 91.
  const std::string_view text = "0\n1\n2\n3\n4\n5\n6\n7\n8\n9";
  WidgetNode area = input(WidgetKind::text_area, {0, 0, 200, 100}, text);
  EXPECT_FLOAT_EQ(textInputMaxScrollOffsetForWidget(area, m.theme), 175 - 84);
  // Caret on the last line, whose bottom lies 91 + 2 below the viewport.
  WidgetNode at_end = withCaret(area, 18);
  EXPECT_FLOAT_EQ(textInputCaretIntoViewScrollOffset(at_end, m.theme), 91);
  // Scrolled to the end, a caret on the first line scrolls back to 0.
  WidgetNode at_start = withCaret(area, 0);
  at_start.value = 91;
  EXPECT_FLOAT_EQ(textInputCaretIntoViewScrollOffset(at_start, m.theme), 0);
  // A caret already in view and a disabled area keep the offset; a
  // selection's focus end is followed as a caret is.
  WidgetNode inside = withCaret(area, 4);
  inside.value = 10;
  EXPECT_FLOAT_EQ(textInputCaretIntoViewScrollOffset(inside, m.theme), 10);
  WidgetNode ranged = area;
  ranged.selection_range = {{0, 18}, true};
  EXPECT_FLOAT_EQ(textInputCaretIntoViewScrollOffset(ranged, m.theme), 91);
  ranged.selection_range = {{18, 0}, true};
  ranged.value = 91;
  EXPECT_FLOAT_EQ(textInputCaretIntoViewScrollOffset(ranged, m.theme), 0);
  at_end.disabled = 1;
  EXPECT_FLOAT_EQ(textInputCaretIntoViewScrollOffset(at_end, m.theme), 0);
}

// The plain twin of textInputCaretIntoViewScrollOffset for a text area
// with a collapsed selection: the lines counted by a walk of their own, the
// caret laid out by a walk from the first line.
float plainCaretIntoView(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const TextLayoutOptions layout = textInputLayoutOptions(node, theme);
  const float size = textInputFontSize(node, theme);
  const TextRun counted{.font_id = theme.base_font_id, .text = node.text, .options = layout, .has_options = 1,
                        .size = size};
  TextLineIterator walk = TextLineIterator::start(counted, layout);
  std::uint64_t lines = 0;
  while (walk.next()) ++lines;
  lines = std::max<std::uint64_t>(lines, 1);
  const Rect viewport = *textInputViewportForWidget(node, theme);
  const float limit = std::max(1.25f * size * static_cast<float>(lines) - viewport.height, 0.0f);
  const float clamped = std::clamp(std::isfinite(node.value) ? node.value : 0.0f, 0.0f, limit);
  WidgetNode placed = node;
  placed.value = clamped;
  const TextRun run = textInputRun(placed, theme);
  const std::optional<Rect> caret = layoutTextCaretRect(run, run.options, node.selection_range.value.end);
  float scroll = clamped;
  if (caret->y < viewport.y) {
    scroll -= viewport.y - caret->y + 2;
  } else if (caret->y + caret->height > viewport.y + viewport.height) {
    scroll += caret->y + caret->height - (viewport.y + viewport.height) + 2;
  }
  return std::clamp(scroll, 0.0f, limit);
}

// A text area's caret is brought into view from the lines counted once (and
// kept for the next count of the same text) and a walk from the state kept
// nearest before the caret, exactly as by walks from the first line: on
// seeded texts of words, long words, spaces, line breaks and three-byte
// characters, with carets at line ends, soft breaks and anywhere else, and
// whether the lines were counted already or not.
TEST(TextInputGeometry, CaretIntoViewMatchesWalksFromTheFirstLine) {
  MeasuredTheme m;
  std::mt19937 random(7101);
  const std::string_view pieces[] = {"word ", "x", "  ", "\n", "\xE2\x82\xAC", "longerwordthanthefieldcanhold ", "\n\n"};
  for (int round = 0; round < 60; ++round) {
    std::string text;
    const std::size_t target = 50 + random() % 4000;
    while (text.size() < target) text += pieces[random() % std::size(pieces)];
    WidgetNode area = input(WidgetKind::text_area, {0, 0, 120 + static_cast<float>(random() % 200), 100}, text);
    area.value = static_cast<float>(random() % 3000);
    EXPECT_EQ(textInputMaxScrollOffsetForWidget(area, m.theme),
              std::max(textInputContentExtentForWidget(area, m.theme) - textInputViewportForWidget(area, m.theme)->height,
                       0.0f));
    for (int c = 0; c < 12; ++c) {
      const std::uint64_t at = c == 0 ? text.size() : random() % (text.size() + 1);
      const WidgetNode node = withCaret(area, at);
      const float plain = plainCaretIntoView(node, m.theme);
      EXPECT_EQ(textInputCaretIntoViewScrollOffset(node, m.theme), plain) << "round " << round << " caret " << at;
      // Counted again after another text, the same answer.
      (void)widgetTextInputLineCount("other\ntext", m.theme.base_font_id, textInputLayoutOptions(node, m.theme), 14);
      EXPECT_EQ(textInputCaretIntoViewScrollOffset(node, m.theme), plain) << "round " << round << " caret " << at;
    }
  }
}

TEST(TextInputGeometry, RangeBoundsUniteTheLinesTouched) {
  MeasuredTheme m;
  TextRun run;
  run.font_id = 1;
  run.text = "abcd\nefgh\nijkl";
  run.size = 16;
  run.y = 16;
  const TextLayoutOptions layout{.measure = &m.provider, .line_height = 20};
  run.options = layout;
  run.has_options = 1;
  const TextRangeBounds two = textRangeBounds(run, layout, 7, 2);
  EXPECT_TRUE(two.present);
  EXPECT_EQ(two.line_count, 2u);
  EXPECT_EQ(two.rect, (Rect{0, 0, 40, 40}));
  const TextRangeBounds one = textRangeBounds(run, layout, 1, 3);
  EXPECT_EQ(one.rect, (Rect{10, 0, 20, 20}));
  const TextRangeBounds none = textRangeBounds(run, layout, 3, 3);
  EXPECT_FALSE(none.present);
  EXPECT_EQ(none.line_count, 0u);
}

// A caret moved into a sight, against a search over a fine grid of moves:
// seeded sights turned, scaled and mirrored, some showing a sliver of the
// input thinner than its caret. The move keeps the caret within its clip;
// it brings the whole caret in where some move does, else some point down
// its middle where some move does; none only where no move does.
TEST(TextInputGeometry, ACaretMovesIntoAnySightThatCanShowIt) {
  constexpr float kPi = 3.14159265f;
  std::mt19937 random(121);
  std::uniform_real_distribution<float> unit(0, 1);
  int partial = 0;
  int none = 0;
  for (int k = 0; k < 300; ++k) {
    const float angle = random() % 3 == 0 ? kPi / 2 * static_cast<float>(random() % 4) : 2 * kPi * unit(random);
    const float scale = 0.25f + 3.75f * unit(random);
    const float mirror = random() % 4 == 0 ? -1.0f : 1.0f;
    TextInputSight sight;
    sight.transform.m[0] = scale * std::cos(angle) * mirror;
    sight.transform.m[1] = scale * std::sin(angle) * mirror;
    sight.transform.m[2] = -scale * std::sin(angle);
    sight.transform.m[3] = scale * std::cos(angle);
    const Rect clip{100 + 50 * unit(random), 100 + 50 * unit(random), 10 + 150 * unit(random), 17.5f + 60 * unit(random)};
    const Point middle{clip.x + clip.width / 2, clip.y + clip.height / 2};
    const Point mapped = transformedPoint(sight.transform, middle);
    sight.transform.m[4] = 200 - mapped.x + 200 * (unit(random) - 0.5f);
    sight.transform.m[5] = 150 - mapped.y + 200 * (unit(random) - 0.5f);
    const float thin = random() % 3 == 0 ? 0.5f : 4 + 200 * unit(random);
    sight.shown = random() % 2 == 0 ? Rect{400 * unit(random), 300 * unit(random), 400 * unit(random), thin}
                                    : Rect{400 * unit(random), 300 * unit(random), thin, 300 * unit(random)};
    const bool along_x = random() % 2 == 0;
    const Rect caret{clip.x + (clip.width - 1) * unit(random), clip.y, 1, 17.5f};
    const std::optional<float> move = textInputMoveIntoSight(sight, caret, clip, along_x, 2);

    const Rect shown = sight.shown;
    const auto inSight = [&](Point p, float shrink) {
      const Point v = transformedPoint(sight.transform, p);
      return v.x >= shown.x + shrink && v.x <= shown.x + shown.width - shrink && v.y >= shown.y + shrink &&
             v.y <= shown.y + shown.height - shrink;
    };
    const auto moved = [&](float t) {
      return along_x ? Rect{caret.x + t, caret.y, caret.width, caret.height}
                     : Rect{caret.x, caret.y + t, caret.width, caret.height};
    };
    const auto whole = [&](float t, float shrink) {
      const Rect r = moved(t);
      return inSight({r.x, r.y}, shrink) && inSight({r.x + r.width, r.y}, shrink) &&
             inSight({r.x, r.y + r.height}, shrink) && inSight({r.x + r.width, r.y + r.height}, shrink);
    };
    const auto some = [&](float t, float shrink) {
      const Rect r = moved(t);
      for (int i = 0; i <= 400; ++i) {
        if (inSight({r.x + r.width / 2, r.y + r.height * static_cast<float>(i) / 400}, shrink)) return true;
      }
      return false;
    };
    // The moves keeping the caret within its clip, on a grid.
    const float lo = along_x ? clip.x - caret.x : clip.y - caret.y;
    const float hi = along_x ? clip.x + clip.width - caret.width - caret.x : clip.y + clip.height - caret.height - caret.y;
    bool whole_found = false;
    bool some_found = false;
    for (int i = 0; i <= 2000; ++i) {
      const float t = lo + (hi - lo) * static_cast<float>(i) / 2000;
      whole_found = whole_found || whole(t, 0.01f);
      some_found = some_found || some(t, 0.01f);
    }
    const std::string at = "case " + std::to_string(k);
    if (!move) {
      EXPECT_FALSE(some_found) << at << ": a move shows some of the caret";
      ++none;
      continue;
    }
    EXPECT_GE(*move, lo - 0.01f) << at;
    EXPECT_LE(*move, hi + 0.01f) << at;
    if (whole_found) {
      EXPECT_TRUE(whole(*move, -0.01f)) << at << ": the caret is not whole in sight after moving by " << *move;
    } else {
      ++partial;
      EXPECT_TRUE(some(*move, -0.01f)) << at << ": nothing of the caret is in sight after moving by " << *move;
    }
  }
  // The cases reach each way out.
  EXPECT_GT(partial, 20);
  EXPECT_GT(none, 20);
}

}  // namespace
}  // namespace teskar
