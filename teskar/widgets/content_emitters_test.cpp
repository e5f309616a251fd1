/*
 * Checks the command lists that the leaf widget emitters produce. A test fills in a node, runs an
 * emitter into a fresh command target, then compares the order of command kinds and selected
 * fields such as rectangles, colours and ids. Order matters because later commands paint over
 * earlier ones. Expected ids are the widget id times 16 plus a small slot number for the part, so
 * with the shared id 3 slot 1 is 49. The nodes and the theme are plain data, and no test depends
 * on another.
 */
#include "teskar/widgets/content_emitters.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "teskar/canvas/model/builder.hpp"
#include "teskar/widgets/emitter_fixture.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/widgets/vector_icons.hpp"

namespace teskar {
namespace {

using K = CanvasCommandKind;
const WidgetRenderTheme& kTheme = defaultWidgetRenderTheme;

// The enum value serves directly as the index into the theme's palette array. Expected colours are
// looked up this way rather than written as literals, so the tests hold when a palette entry
// changes.
Color palette(ThemeColor which) { return kTheme.palette[static_cast<std::size_t>(which)]; }

// The fixed id 3 is what the 3u * 16 + slot expectations rest on; changing it here breaks them.
// Fields not set here keep their WidgetNode defaults, which the tests use as the resting state.
WidgetNode node(WidgetKind kind, Rect frame, std::string_view text = {}) {
  WidgetNode n;
  n.kind = kind;
  n.widget_id = 3;
  n.frame = frame;
  n.text = text;
  return n;
}

using Emitter = Status (*)(Builder&, const WidgetNode&, const WidgetRenderTheme&);

// Success is checked with a non-fatal EXPECT, so a failing emitter still hands back whatever it
// had appended and the caller's list comparison shows how far it got.
CommandTarget emit(Emitter emitter, const WidgetNode& n, const WidgetRenderTheme& theme = kTheme) {
  CommandTarget b;
  EXPECT_TRUE(emitter(*b.builder, n, theme));
  return b;
}

TEST(TextWidget, EmptyClipAndSizes) {
  // Empty text is expected to append nothing at all, not a draw_text with an empty string.
  EXPECT_TRUE(emit(emitTextWidget, node(WidgetKind::text, {0, 0, 100, 20})).commands().empty());

  WidgetNode clipped = node(WidgetKind::text, {5, 6, 100, 20}, "Hello");
  clipped.text_overflow = 1;
  const CommandTarget b = emit(emitTextWidget, clipped);
  // The list comparison is an ASSERT because the lines below index into the commands, and a short
  // list must end the test first. The extra parentheses keep the commas inside the braces from
  // splitting the macro's arguments.
  ASSERT_EQ(commandKinds(b.commands()), (std::vector{K::push_clip, K::draw_text, K::pop_clip}));
  EXPECT_EQ(b.commands()[0].diff_id, 3u * 16 + 9);
  EXPECT_EQ(b.commands()[0].rect, clipped.frame);
  EXPECT_EQ(b.commands()[1].diff_id, 3u * 16 + 1);
  // With text_overflow 1 the surrounding clip does the cutting, so the text run itself is expected
  // to overflow visibly. The default mode further down has no clip and uses an ellipsis instead.
  EXPECT_EQ(b.commands()[1].text.options.overflow, TextOverflow::visible);

  WidgetNode display = node(WidgetKind::text, {0, 10, 300, 100}, "Big");
  display.size = WidgetSize::display;
  const CommandTarget big = emit(emitTextWidget, display);
  ASSERT_EQ(commandKinds(big.commands()), (std::vector{K::draw_text}));
  const TextRun& run = big.commands()[0].text;
  EXPECT_EQ(run.size, 48);
  // The baseline is the frame top plus half the spare height plus the font size: the line height
  // is 1.25 * 48 = 60, so 10 + (100 - 60) / 2 + 48 = 78.
  EXPECT_EQ(run.y, 10 + 68);
  EXPECT_EQ(run.options.line_height, 60);
  EXPECT_EQ(run.options.max_width, 300);
  EXPECT_EQ(run.options.overflow, TextOverflow::ellipsis);
  EXPECT_EQ(run.color, palette(ThemeColor::text));
}

TEST(TextWidget, SelectionLiesBehindTheText) {
  WidgetNode n = node(WidgetKind::text, {0, 0, 200, 20}, "Hello world");
  n.selection_range = {{0, 5}, true};
  n.disabled = 1;
  const CommandTarget b = emit(emitTextWidget, n);
  // The selection fill must come before the text, or it would cover the letters. Disabling the
  // node changes only the text colour checked here and does not remove the selection.
  ASSERT_EQ(commandKinds(b.commands()), (std::vector{K::fill_rounded_rect, K::draw_text}));
  EXPECT_EQ(b.commands()[1].text.color, palette(ThemeColor::muted_text));
}

TEST(IconWidget, NamesTextsAndGlyphs) {
  const Rect frame{0, 0, 24, 24};
  // Builds the reference list by calling emitVectorIcon directly. The arguments 3 and 1 must agree
  // with the node's id and the slot the widget emitter uses, since the ids are compared below.
  auto iconCommands = [&](const VectorIcon& icon) {
    CommandTarget b;
    EXPECT_TRUE(emitVectorIcon(*b.builder, 3, 1, frame, palette(ThemeColor::text), icon));
    return b;
  };
  // Compares the address of the path elements, not their contents, so both lists must point at the
  // same icon data. An ASSERT inside the lambda leaves only the lambda, but that is enough to keep
  // the loop from indexing past the shorter list.
  auto sameElements = [](const CommandTarget& x, const CommandTarget& y) {
    ASSERT_EQ(commandKinds(x.commands()), commandKinds(y.commands()));
    for (std::size_t i = 0; i < x.commands().size(); ++i) {
      EXPECT_EQ(x.commands()[i].elements.data(), y.commands()[i].elements.data()) << i;
      EXPECT_EQ(x.commands()[i].diff_id, y.commands()[i].diff_id) << i;
    }
  };

  WidgetNode unknown = node(WidgetKind::icon, frame);
  unknown.icon = "no-such-icon";
  // A name in the icon field that matches nothing must still draw whatever the lookup returns for
  // it, with no error and no fall back to text.
  sameElements(emit(emitIconWidget, unknown), iconCommands(vectorIconForName("no-such-icon")));

  const CommandTarget check = emit(emitIconWidget, node(WidgetKind::icon, frame, "check"));
  sameElements(check, iconCommands(vectorIconForName("check")));
  EXPECT_EQ(check.commands()[1].stroke.paint.color, palette(ThemeColor::text));

  // "app:" texts never name a built-in icon: drawn as text.
  EXPECT_EQ(commandKinds(emit(emitIconWidget, node(WidgetKind::icon, frame, "app:check")).commands()), (std::vector{K::draw_text}));

  WidgetNode glyph = node(WidgetKind::icon, {10, 0, 40, 40}, "Q");
  glyph.disabled = 1;
  const CommandTarget q = emit(emitIconWidget, glyph);
  ASSERT_EQ(commandKinds(q.commands()), (std::vector{K::draw_text}));
  const TextRun& run = q.commands()[0].text;
  EXPECT_EQ(run.has_options, 0);
  EXPECT_EQ(run.size, 40 * 0.48f);  // the icon-button glyph rule
  // The glyph is centred by its measured width, here at size 40 * 0.48 = 19.2. The measurement
  // must use the same font and size as the run, and the float comparison allows for rounding in
  // the sum.
  EXPECT_FLOAT_EQ(run.x, 10 + (40 - measureTextWidthForFont(nullptr, 1, "Q", run.size)) / 2);
  EXPECT_EQ(run.color, palette(ThemeColor::muted_text));

  EXPECT_TRUE(emit(emitIconWidget, node(WidgetKind::icon, frame)).commands().empty());
}

TEST(ImageWidget, FitModes) {
  WidgetNode image = node(WidgetKind::image, {0, 0, 40, 30});
  image.image_id = 12;
  // Fit 2 maps to cover, where the picture can extend past the frame, hence the clip pair around
  // it. Fit 1 below needs no clip and draws the image alone.
  image.image_fit = 2;
  image.image_opacity = 0.5f;
  const CommandTarget cover = emit(emitImageWidget, image);
  ASSERT_EQ(commandKinds(cover.commands()), (std::vector{K::push_clip, K::draw_image, K::pop_clip}));
  EXPECT_EQ(cover.commands()[0].diff_id, 3u * 16 + 2);
  EXPECT_EQ(cover.commands()[1].diff_id, 3u * 16 + 1);
  EXPECT_EQ(cover.commands()[1].image, 12u);
  EXPECT_EQ(cover.commands()[1].opacity, 0.5f);
  EXPECT_EQ(cover.commands()[1].fit, ImageFit::cover);

  image.image_fit = 1;
  EXPECT_EQ(commandKinds(emit(emitImageWidget, image).commands()), (std::vector{K::draw_image}));
  // A frame with no width is expected to succeed with an empty list.
  image.frame.width = 0;
  EXPECT_TRUE(emit(emitImageWidget, image).commands().empty());
}

TEST(AvatarWidget, CircleAndBorderOnly) {
  const CommandTarget b = emit(emitAvatarWidget, node(WidgetKind::avatar, {0, 0, 40, 32}));
  ASSERT_EQ(commandKinds(b.commands()), (std::vector{K::fill_rounded_rect, K::stroke_rect}));
  // The radius is half the shorter side: for 40 by 32 that is 32 / 2 = 16.
  EXPECT_EQ(b.commands()[0].radii.top_left, 16);
  EXPECT_EQ(b.commands()[0].paint.color, palette(ThemeColor::muted_background));
  EXPECT_EQ(b.commands()[1].stroke.width, 1);
  EXPECT_EQ(b.commands()[1].diff_id, 3u * 16 + 4);

  WidgetNode initials = node(WidgetKind::avatar, {0, 0, 40, 40}, "AB");
  initials.size = WidgetSize::large;
  const CommandTarget with_text = emit(emitAvatarWidget, initials);
  // The border stroke comes last, so neither the initials nor, in the next case, the picture can
  // paint over it.
  ASSERT_EQ(commandKinds(with_text.commands()), (std::vector{K::fill_rounded_rect, K::draw_text, K::stroke_rect}));
  EXPECT_EQ(with_text.commands()[0].radii.top_left, 22);  // large: r + 2
  EXPECT_EQ(with_text.commands()[1].text.size, 14);
  EXPECT_EQ(with_text.commands()[1].text.options.align, TextAlignment::center);

  WidgetNode pictured = node(WidgetKind::avatar, {0, 0, 40, 40});
  pictured.image_id = 5;
  EXPECT_EQ(commandKinds(emit(emitAvatarWidget, pictured).commands()),
            (std::vector{K::fill_rounded_rect, K::push_clip, K::draw_image, K::pop_clip, K::stroke_rect}));
}

TEST(BadgeWidget, VariantColours) {
  WidgetNode ghost = node(WidgetKind::badge, {0, 0, 60, 20}, "New");
  // Variant 3 has a fully transparent fill at rest but still emits the fill command, so the list
  // keeps its shape and hovering only changes the colour.
  ghost.variant = 3;
  const CommandTarget rest = emit(emitBadgeWidget, ghost);
  ASSERT_EQ(commandKinds(rest.commands()), (std::vector{K::fill_rounded_rect, K::stroke_rect, K::draw_text}));
  EXPECT_EQ(rest.commands()[0].paint.color.a, 0);
  EXPECT_EQ(rest.commands()[1].stroke.width, kTheme.stroke_thickness);
  EXPECT_EQ(rest.commands()[1].stroke.paint.color, palette(ThemeColor::border));
  EXPECT_EQ(rest.commands()[2].text.color, palette(ThemeColor::text));

  ghost.hovered = 1;
  EXPECT_EQ(emit(emitBadgeWidget, ghost).commands()[0].paint.color, palette(ThemeColor::muted_background));

  WidgetNode primary = node(WidgetKind::badge, {0, 0, 60, 20}, "3");
  const CommandTarget p = emit(emitBadgeWidget, primary);
  ASSERT_EQ(commandKinds(p.commands()), (std::vector{K::fill_rounded_rect, K::draw_text}));  // no border
  EXPECT_EQ(p.commands()[0].paint.color, palette(ThemeColor::primary));
  EXPECT_EQ(p.commands()[1].text.color, palette(ThemeColor::primary_text));
  EXPECT_EQ(p.commands()[1].text.size, 12);
  EXPECT_EQ(p.commands()[1].text.x, 8);

  WidgetNode destructive = primary;
  destructive.variant = 5;
  // Variant 5 tints its background with the destructive colour at 0.12 alpha instead of filling it
  // solidly.
  Color soft = palette(ThemeColor::destructive);
  soft.a = 0.12f;
  EXPECT_EQ(emit(emitBadgeWidget, destructive).commands()[0].paint.color, soft);

  WidgetNode with_icon = primary;
  with_icon.icon = "check";
  const CommandTarget i = emit(emitBadgeWidget, with_icon);
  ASSERT_EQ(commandKinds(i.commands()), (std::vector{K::fill_rounded_rect, K::transform, K::stroke_path, K::transform, K::draw_text}));
  EXPECT_EQ(i.commands()[2].diff_id, 3u * 16 + 5);
  EXPECT_EQ(i.commands()[4].text.x, 8 + 15 + 8);  // padding, icon side 13 + 2, gap
}

TEST(DecorationWidgets, SeparatorSplitDividerSkeleton) {
  struct Case {
    Rect frame;
    Rect bar;
  };
  // A separator runs along the longer side as a one-unit bar centred across the shorter one. For
  // the frame 100 by 9 at y 10 the bar lies at 10 + (9 - 1) / 2 = 14.
  for (const Case& c : {Case{{0, 0, 100, 1}, {0, 0, 100, 1}}, Case{{0, 0, 1, 100}, {0, 0, 1, 100}},
                        Case{{10, 10, 100, 9}, {10, 14, 100, 1}}, Case{{10, 10, 9, 100}, {14, 10, 1, 100}}}) {
    const CommandTarget b = emit(emitSeparatorWidget, node(WidgetKind::separator, c.frame));
    ASSERT_EQ(commandKinds(b.commands()), (std::vector{K::fill_rect}));
    EXPECT_EQ(b.commands()[0].rect, c.bar);
    EXPECT_EQ(b.commands()[0].paint.color, palette(ThemeColor::border));
  }
  EXPECT_TRUE(emit(emitSeparatorWidget, node(WidgetKind::separator, {0, 0, 0, 5})).commands().empty());

  WidgetNode divider = node(WidgetKind::split_divider, {100, 0, 8, 300});
  divider.pressed = 1;
  divider.focused = 1;
  const CommandTarget d = emit(emitSplitDividerWidget, divider);
  ASSERT_EQ(commandKinds(d.commands()), (std::vector{K::fill_rect, K::stroke_rect}));
  // Pressing widens the line from 1 to 2 and it stays centred: 100 + (8 - 2) / 2 = 103, against
  // 100 + (8 - 1) / 2 = 103.5 at rest.
  EXPECT_EQ(d.commands()[0].rect, (Rect{103, 0, 2, 300}));
  EXPECT_EQ(d.commands()[0].paint.color, palette(ThemeColor::primary));
  EXPECT_EQ(d.commands()[1].radii.top_left, 6);
  EXPECT_EQ(d.commands()[1].stroke.width, 2);
  divider.pressed = 0;
  divider.focused = 0;
  EXPECT_EQ(emit(emitSplitDividerWidget, divider).commands()[0].rect, (Rect{103.5f, 0, 1, 300}));

  WidgetNode skeleton = node(WidgetKind::skeleton, {0, 0, 50, 10});
  skeleton.size = WidgetSize::small;
  const CommandTarget s = emit(emitSkeletonWidget, skeleton);
  ASSERT_EQ(commandKinds(s.commands()), (std::vector{K::fill_rounded_rect}));
  EXPECT_EQ(s.commands()[0].radii.top_left, 6);
}

TEST(StatusBarWidget, BackgroundRuleAndText) {
  const CommandTarget b = emit(emitStatusBarWidget, node(WidgetKind::status_bar, {20, 300, 400, 28}, "Ready"));
  ASSERT_EQ(commandKinds(b.commands()), (std::vector{K::fill_rect, K::fill_rect, K::draw_text}));
  EXPECT_EQ(b.commands()[1].rect, (Rect{20, 300, 400, 1}));
  const TextRun& run = b.commands()[2].text;
  // Without padding set, the text is inset by 14 on both sides: it starts at 20 + 14 = 34 and
  // loses 28 of its width.
  EXPECT_EQ(run.x, 34);
  EXPECT_EQ(run.options.max_width, 400 - 28);
  // The size 14 gives a line height of 1.25 * 14 = 17.5, so the baseline is 300 + 5.25 + 14 =
  // 319.25.
  EXPECT_EQ(run.y, 300 + (28 - 17.5f) / 2 + 14);

  WidgetNode padded = node(WidgetKind::status_bar, {20, 300, 400, 28}, "Ready");
  // Index 3 is the left padding; the value 4 replaces the default inset, giving 20 + 4 = 24.
  padded.padding[3] = 4;
  EXPECT_EQ(emit(emitStatusBarWidget, padded).commands()[2].text.x, 24);
}

TEST(DataCell, ChromeAndContent) {
  WidgetNode cell = node(WidgetKind::data_cell, {0, 0, 120, 28}, "42");
  cell.focused = 1;
  cell.selected = 1;
  const CommandTarget b = emit(emitDataCellContent, cell);
  ASSERT_EQ(commandKinds(b.commands()), (std::vector{K::fill_rect, K::stroke_rect, K::draw_text}));
  EXPECT_EQ(b.commands()[0].paint.color, palette(ThemeColor::pressed_background));
  EXPECT_EQ(b.commands()[1].diff_id, 3u * 16 + 3);  // the focus ring
  EXPECT_EQ(b.commands()[1].radii.top_left, 8 + 2);
  EXPECT_EQ(b.commands()[2].diff_id, 3u * 16 + 4);
  EXPECT_EQ(b.commands()[2].text.x, 8);

  // Edits a copy of the theme. The text colour comes from one token block and the border from
  // another, so both must survive the merge. Neither focused nor selected, this cell emits no
  // wash, only the border and text.
  WidgetRenderTheme themed = kTheme;
  themed.tokens[0].text = {{1, 0, 0, 1}, true};
  themed.tokens[20].border = {{0, 1, 0, 1}, true};
  const CommandTarget t = emit(emitDataCellContent, node(WidgetKind::data_cell, {0, 0, 120, 28}, "42"), themed);
  ASSERT_EQ(commandKinds(t.commands()), (std::vector{K::stroke_rect, K::draw_text}));
  EXPECT_EQ(t.commands()[0].stroke.paint.color, (Color{0, 1, 0, 1}));
  EXPECT_EQ(t.commands()[1].text.color, (Color{1, 0, 0, 1}));
}

TEST(ContentWidgets, FullBuilderStopsWithDisplayListFull) {
  WidgetNode badge = node(WidgetKind::badge, {0, 0, 60, 20}, "New");
  badge.variant = 3;
  // The target has room for one command while this badge needs three. The fill fits, the stroke is
  // refused, and the emitter must pass that error on. The command already appended stays in the
  // list; nothing is rolled back.
  CommandTarget b(1);
  EXPECT_EQ(emitBadgeWidget(*b.builder, badge, kTheme).error(), Error::DisplayListFull);
  EXPECT_EQ(b.commands().size(), 1u);
}

}  // namespace
}  // namespace teskar
