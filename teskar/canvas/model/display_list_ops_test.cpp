/*
 * Checks command bounds, command equality and the diff-id index against worked values. The bounds
 * tests run tables of inputs and expected rectangles, the equality tests copy a command and change
 * one thing at a time, and the index tests build into this thread's scratch and look ids up again.
 * Builders from the fixture and the helpers below supply the commands. The scratch indexes outlive
 * a test, so each index test builds before it looks anything up.
 */
#include "teskar/canvas/model/display_list_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "teskar/canvas/model/canvas_command_fixture.hpp"
#include "teskar/text/model/text_measure_provider.hpp"

namespace teskar {
namespace {

using testing::drawText;
using testing::fillPath;
using testing::fillRect;
using testing::makeCommand;
using K = CanvasCommandKind;

CanvasCommand strokeRect(float width) {
  CanvasCommand c = makeCommand(K::stroke_rect, 1);
  c.rect = {0, 0, 10, 10};
  c.stroke.width = width;
  return c;
}

// Negative spread with a positive blur and an offset, so that each of the three terms moves the
// expected bounds.
CanvasCommand shadow() {
  CanvasCommand c = makeCommand(K::shadow, 1);
  c.rect = {0, 0, 10, 10};
  c.spread = -3;
  c.blur = 2;
  c.offset = {1, 1};
  return c;
}

CanvasCommand line(Point from, Point to, float width) {
  CanvasCommand c = makeCommand(K::draw_line, 1);
  c.from = from;
  c.to = to;
  c.stroke.width = width;
  return c;
}

// One point is enough for bounds: the result is a rectangle without size at (5, 5), not an absent
// one.
const PathElement kMoveOnly[] = {{PathVerb::move_to, {{5, 5}}}};
// The point stored with the second close must not count, or the path would get bounds at (99, 99).
const PathElement kCloseOnly[] = {{PathVerb::close, {}}, {PathVerb::close, {{99, 99}}}};
// The cubic's control points reach beyond its end points.
const PathElement kCubic[] = {{PathVerb::move_to, {{0, 0}}}, {PathVerb::cubic_to, {{-5, 20}, {15, -4}, {10, 10}}}};

TEST(CanvasBounds, OneTablePerCommandKind) {
  CanvasCommand stroke_path = fillPath(1, kCubic);
  stroke_path.kind = K::stroke_path;
  // The plain cubic covers (-5, -4, 20, 24); half of width 2 adds 1 on each side, giving (-6, -5,
  // 22, 26).
  stroke_path.stroke.width = 2;
  CanvasCommand blur = makeCommand(K::blur, 1);
  // Negative sides reach back from (10, 10) to the origin, so the standardised rectangle is (0, 0,
  // 10, 10).
  blur.rect = {10, 10, -10, -10};
  blur.radius = std::numeric_limits<float>::quiet_NaN();  // counts as 0
  CanvasCommand image = makeCommand(K::draw_image, 1);
  image.dst = {0, 5, 10, -5};
  image.rect = {100, 100, 1, 1};  // not read for images
  // A part of a longer run carries that run's bounds in place of its own,
  // also around no text at all.
  CanvasCommand piece = drawText(1, "piece");
  // The negative height standardises to (-2, 10, 300, 30), which shows that a carried rectangle is
  // normalised too.
  piece.rect = {-2, 40, 300, -30};
  CanvasCommand empty_piece = drawText(1, "");
  // Without this rectangle the same empty text has no bounds, as the "empty text" row expects.
  empty_piece.rect = {0, 0, 5, 5};

  struct Case {
    const char* name;
    CanvasCommand command;
    std::optional<Rect> expected;
  };
  const Case cases[] = {
      {"negative width", fillRect(1, {10, 10, -4, 6}), Rect{6, 10, 4, 6}},
      {"stroke width 4", strokeRect(4), Rect{-2, -2, 14, 14}},
      {"stroke width -4", strokeRect(-4), Rect{0, 0, 10, 10}},
      {"line", line({10, 4}, {2, 8}, 2), Rect{1, 3, 10, 6}},
      {"single move_to", fillPath(1, kMoveOnly), Rect{5, 5, 0, 0}},
      {"only close", fillPath(1, kCloseOnly), std::nullopt},
      {"empty path", fillPath(1, {}), std::nullopt},
      {"cubic control points", fillPath(1, kCubic), Rect{-5, -4, 20, 24}},
      {"stroked cubic", stroke_path, Rect{-6, -5, 22, 26}},
      {"shadow", shadow(), Rect{-4, -4, 20, 20}},
      {"blur", blur, Rect{0, 0, 10, 10}},
      {"image dst", image, Rect{0, 0, 10, 5}},
      {"empty text", drawText(1, ""), std::nullopt},
      {"text carrying a run's bounds", piece, Rect{-2, 10, 300, 30}},
      {"no text carrying a run's bounds", empty_piece, Rect{0, 0, 5, 5}},
      {"transform", makeCommand(K::transform), std::nullopt},
      {"pop_clip", makeCommand(K::pop_clip), std::nullopt},
  };
  // The row's name is printed on failure, since the loop reports the same source line for every
  // row.
  for (const Case& c : cases) EXPECT_EQ(canvasCommandBounds(c.command), c.expected) << c.name;
}

TEST(CanvasBounds, UnionOfOptionalRectangles) {
  using commands::unionOptionalBounds;
  struct Case {
    std::optional<Rect> a;
    std::optional<Rect> b;
    std::optional<Rect> expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rows cover absent, empty, negative-sized, overlapping and NaN input. An absent side leaves
  // the other standardised: (5, 5, -2, -2) becomes (3, 3, 2, 2).
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      // Two empty rectangles give the empty rectangle at the origin.
      {Rect{3, 3, 0, 5}, Rect{7, 7, 5, 0}, Rect{0, 0, 0, 0}},
      {Rect{3, 3, 0, 5}, Rect{1, 1, 2, 2}, Rect{1, 1, 2, 2}},
      {std::nullopt, Rect{5, 5, -2, -2}, Rect{3, 3, 2, 2}},
      {Rect{5, 5, -2, -2}, std::nullopt, Rect{3, 3, 2, 2}},
      {Rect{0, 0, 10, 10}, Rect{5, -5, 10, 10}, Rect{0, -5, 15, 15}},
      // A NaN edge is ignored in favour of the other side's.
      {Rect{nan, 0, 10, 10}, Rect{2, 2, 4, 4}, Rect{2, 0, 4, 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(unionOptionalBounds(c.a, c.b), c.expected);
}

TEST(CanvasBounds, ListBoundsStopAtText) {
  const CanvasCommand a = fillRect(1, {0, 0, 10, 10});
  const CanvasCommand b = fillRect(2, {20, 20, 5, 5});
  // The gap between the two rectangles is covered as well: the union runs from 0 to 25 on both
  // axes.
  EXPECT_EQ(displayListBoundsWithoutText(std::vector{a, b}), (Rect{0, 0, 25, 25}));
  // The text sits in the middle, so the bounds already gathered from the first command must be
  // dropped.
  EXPECT_EQ(displayListBoundsWithoutText(std::vector{a, drawText(3, "x"), b}), std::nullopt);
  // Commands without bounds add nothing, so a list made up of them stays absent instead of giving
  // an empty rectangle.
  EXPECT_EQ(displayListBoundsWithoutText(std::vector{makeCommand(K::transform), makeCommand(K::push_opacity)}),
            std::nullopt);
  EXPECT_EQ(displayListBoundsWithoutText({}), std::nullopt);
}

TEST(CommandEquality, ComparesEveryFieldExactly) {
  static const TextMeasureProvider kOther{};
  CanvasCommand text = drawText(5, "hello");
  text.text.has_options = 1;
  text.text.options.max_width = -5;
  CanvasCommand other_measurer = text;
  other_measurer.text.options.measure = &kOther;
  // The width was -5 and is now 0. Both count as 0, so the two commands must stay equal even with
  // different measurers.
  other_measurer.text.options.max_width = 0;
  EXPECT_TRUE(commandsEqual(text, other_measurer));

  CanvasCommand no_layout = text;
  // The options themselves are unchanged; the flag alone must make the runs differ.
  no_layout.text.has_options = 0;
  EXPECT_FALSE(commandsEqual(text, no_layout));

  // The same bytes in another place are equal; other bytes are not.
  const std::string copy = "hello";
  CanvasCommand moved_text = text;
  moved_text.text.text = copy;
  EXPECT_TRUE(commandsEqual(text, moved_text));
  moved_text.text.text = "hellO";
  EXPECT_FALSE(commandsEqual(text, moved_text));
  // The bounds a text carries for a longer run count.
  CanvasCommand bounded = text;
  bounded.rect = {0, 0, 100, 20};
  EXPECT_FALSE(commandsEqual(text, bounded));

  CanvasCommand nan = fillRect(1, {0, 0, 10, 10});
  nan.rect.x = std::numeric_limits<float>::quiet_NaN();
  // A command holding a NaN is unequal even to itself, so a shortcut that compares addresses would
  // break this rule.
  EXPECT_FALSE(commandsEqual(nan, nan));

  const CanvasCommand zero = fillRect(1, {0, 0, 10, 10});
  const CanvasCommand negative_zero = fillRect(1, {-0.0f, 0, 10, 10});
  // Floats are compared by value, and -0.0 equals 0.0; comparing bytes would tell the two apart.
  EXPECT_TRUE(commandsEqual(zero, negative_zero));
  // The geometry is the same, but fill_rect carries a diff id and a different one makes the
  // commands unequal.
  EXPECT_FALSE(commandsEqual(zero, fillRect(2, {0, 0, 10, 10})));

  // An unused point slot still counts.
  const PathElement a[] = {{PathVerb::line_to, {{1, 1}, {0, 0}, {0, 0}}}};
  const PathElement b[] = {{PathVerb::line_to, {{1, 1}, {0, 3}, {0, 0}}}};
  EXPECT_FALSE(commandsEqual(fillPath(1, a), fillPath(1, b)));
  // The elements are compared by content, so a copy held in a vector equals the array.
  EXPECT_TRUE(commandsEqual(fillPath(1, a), fillPath(1, std::vector<PathElement>(std::begin(a), std::end(a)))));

  // The kinds without an id ignore whatever the id member holds.
  EXPECT_TRUE(commandsEqual(makeCommand(K::pop_clip, 3), makeCommand(K::pop_clip, 4)));
  EXPECT_FALSE(commandsEqual(makeCommand(K::pop_clip), makeCommand(K::pop_opacity)));
}

TEST(CommandEquality, PaintsAndStrokes) {
  const GradientStop one[] = {{0, {1, 0, 0, 1}}};
  const GradientStop other[] = {{0.5f, {1, 0, 0, 1}}};
  Paint solid;
  solid.color = {1, 0, 0, 1};
  Paint gradient;
  gradient.kind = PaintKind::linear_gradient;
  // Both paints get the same colour, so the kind is what has to tell them apart.
  gradient.color = solid.color;
  gradient.gradient.stops = one;
  Paint moved_stop = gradient;
  moved_stop.gradient.stops = other;
  Paint stale = solid;  // a solid paint's gradient member is not read
  stale.gradient.stops = other;

  EXPECT_FALSE(paintsEqual(solid, gradient));
  EXPECT_FALSE(paintsEqual(gradient, moved_stop));
  EXPECT_TRUE(paintsEqual(solid, stale));
  // Strokes compare their paints through paintsEqual, so the stale gradient is ignored here too.
  EXPECT_TRUE(strokesEqual({solid, 2}, {stale, 2}));
  EXPECT_FALSE(strokesEqual({solid, 2}, {solid, 3}));
}

TEST(DiffIdIndex, IndexesKeyedCommandsAndRefusesRepeats) {
  // Commands without an indexed id still take up a position, which is why id 99 is expected at 5.
  // The two fills with id 0 must not count as a repeat.
  const std::vector<CanvasCommand> list = {
      fillRect(7, {}), makeCommand(K::pop_clip), makeCommand(K::transform), fillRect(0, {}), fillRect(0, {}),
      drawText(99, "x"),
  };
  DiffIdIndex& index = diffIdScratch().new_list;
  ASSERT_TRUE(buildDiffIdIndex(list, index));
  EXPECT_EQ(findDiffId(list, index, 7), 0u);
  EXPECT_EQ(findDiffId(list, index, 99), 5u);
  EXPECT_EQ(findDiffId(list, index, 8), std::nullopt);
  EXPECT_EQ(findDiffId(list, index, 0), std::nullopt);

  // Reuses the filled index on purpose. If the build did not clear it, the slot of id 7 would
  // still point to position 0, where the new list holds 7 again, and the build would fail as a
  // duplicate.
  EXPECT_EQ(buildDiffIdIndex(std::vector{fillRect(7, {}), shadow()}, index).has_value(), true);
  CanvasCommand repeated = shadow();
  // Gives a shadow the id of the fill before it, so the repeat is found across different kinds.
  repeated.diff_id = 7;
  EXPECT_EQ(buildDiffIdIndex(std::vector{fillRect(7, {}), repeated}, index).error(), Error::DuplicateObjectId);
  // Ids on the kinds that carry none are not indexed.
  EXPECT_TRUE(buildDiffIdIndex(std::vector{makeCommand(K::push_opacity, 7), makeCommand(K::transform, 7)}, index));
}

TEST(DiffIdIndex, FullListWithCollidingProbes) {
  // 2048 ids, every one found at its position; ids that are not present end
  // their probe at an empty slot.
  std::vector<CanvasCommand> list;
  // The ids 1, 4097, 8193 and so on agree in their low twelve bits. Masked without mixing, they
  // would all start at slot 1 and form one long run.
  for (std::uint64_t i = 0; i < kDisplayListCommandCapacity; ++i) list.push_back(fillRect(i * 4096 + 1, {}));
  DiffIdIndex& index = diffIdScratch().old_list;
  ASSERT_TRUE(buildDiffIdIndex(list, index));
  for (std::size_t i = 0; i < list.size(); ++i) ASSERT_EQ(findDiffId(list, index, list[i].diff_id), i);
  // Id 2 is not in the list, so its probe has to stop at a free slot.
  EXPECT_EQ(findDiffId(list, index, 2), std::nullopt);
  // Id 3 is new, so the failure comes from the 2049th command and not from a repeated id.
  list.push_back(fillRect(3, {}));
  EXPECT_EQ(buildDiffIdIndex(list, index).error(), Error::CanvasCommandLimitReached);
}

}  // namespace
}  // namespace teskar
