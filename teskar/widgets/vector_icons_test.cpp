/*
 * Checks the built-in icon table, the lookup by name and the commands an icon is drawn with. The
 * first test walks the table and the missing-icon glyph and holds them to one drawing style; the
 * second pins two shapes and the lookup's misses. The last two draw into a CommandTarget's builder
 * and read the commands back, one for scale, placement and diff ids, the other for rectangles that
 * draw nothing and for a builder that fills up.
 */
#include "teskar/widgets/vector_icons.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/support/command_text.hpp"

namespace teskar {
namespace {

using Drawn = CommandTarget;

// The channels all differ, so a swapped or default colour shows up in the stroke's paint.
constexpr Color kInk{0.1f, 0.2f, 0.3f, 1};

TEST(VectorIcons, EveryIconIsAStrokedLineDrawingOfAtMostThreeSubPaths) {
  ASSERT_EQ(vectorIconEntries().size(), kVectorIconCount);
  std::vector<const VectorIcon*> icons;
  for (const VectorIconEntry& entry : vectorIconEntries()) {
    ASSERT_NE(entry.icon, nullptr) << entry.name;
    icons.push_back(entry.icon);
  }
  icons.push_back(&missingVectorIcon());
  for (const VectorIcon* icon : icons) {
    SCOPED_TRACE(icon == &missingVectorIcon() ? "missing" : "built-in");
    EXPECT_EQ(icon->view_box_origin, (Point{0, 0}));
    EXPECT_EQ(icon->view_box_size, (Point{24, 24}));
    ASSERT_GE(icon->paths.size(), 1u);
    EXPECT_LE(icon->paths.size(), 3u);
    // Where the next range has to start: 0 at first, the element count after the loop. A gap, an
    // overlap or a leftover element fails.
    std::uint64_t next = 0;
    for (const IconPath& path : icon->paths) {
      // Ranges follow each other and cover every element.
      EXPECT_EQ(path.first, next);
      ASSERT_GE(path.count, 2u);
      ASSERT_LE(path.first + path.count, icon->elements.size());
      next = path.first + path.count;
      EXPECT_EQ(path.fill_mode, IconPaintMode::none);
      EXPECT_EQ(path.stroke_mode, IconPaintMode::caller);
      EXPECT_EQ(path.stroke_width, 2);
      EXPECT_EQ(path.round, 1);
      EXPECT_EQ(icon->elements[path.first].verb, PathVerb::move_to);
    }
    EXPECT_EQ(next, icon->elements.size());
    for (const PathElement& e : icon->elements) {
      // Points a verb uses: three for a cubic, none for close, one for move_to and line_to. The
      // slots left over have to be zero.
      const int used = e.verb == PathVerb::cubic_to ? 3 : (e.verb == PathVerb::close ? 0 : 1);
      ASSERT_NE(e.verb, PathVerb::quad_to);
      for (int p = 0; p < 3; ++p) {
        if (p < used) {
          EXPECT_TRUE(e.points[p].x >= 0 && e.points[p].x <= 24 && e.points[p].y >= 0 && e.points[p].y <= 24);
        } else {
          EXPECT_EQ(e.points[p], (Point{0, 0}));
        }
      }
    }
  }
}

TEST(VectorIcons, GivenShapesAndLookupRules) {
  const VectorIcon* check = findVectorIcon("check");
  ASSERT_NE(check, nullptr);
  const PathElement check_elements[] = {{PathVerb::move_to, {{5, 13}, {}, {}}},
                                        {PathVerb::line_to, {{10, 18}, {}, {}}},
                                        {PathVerb::line_to, {{19, 7}, {}, {}}}};
  EXPECT_TRUE(std::ranges::equal(check->elements, check_elements));
  // A circle of the alert: rightmost point, then clockwise (down first).
  const VectorIcon* alert = findVectorIcon("alert");
  ASSERT_NE(alert, nullptr);
  // Centre (12, 12) and radius 9 put the start at (21, 12). The next element's points[2] is where
  // its curve ends, a quarter turn on at (12, 21), as y grows downwards.
  EXPECT_EQ(alert->elements[0].points[0], (Point{21, 12}));
  EXPECT_EQ(alert->elements[1].points[2], (Point{12, 21}));
  EXPECT_EQ(alert->elements[5].verb, PathVerb::close);

  EXPECT_EQ(&vectorIconForName("plus"), findVectorIcon("plus"));
  // Index 49 is the last of the 50 entries, so this pins the end of the table order too.
  EXPECT_EQ(&vectorIconForName("x-circle"), vectorIconEntries()[49].icon);
  for (std::string_view name : {"Check", "app:foo", "app:check", "", "checks", "chec"}) {
    EXPECT_EQ(&vectorIconForName(name), &missingVectorIcon()) << name;
  }
  // "app:" alone is too short to name an application icon: an ordinary miss.
  EXPECT_EQ(&vectorIconForName("app:"), &missingVectorIcon());
  // On a miss this lookup gives null, where vectorIconForName gives the glyph.
  EXPECT_EQ(findVectorIcon("Check"), nullptr);
}

TEST(VectorIcons, EmitScalesCentresAndNumbersParts) {
  Drawn drawn;
  // The 24 by 24 view box fits at scale min(48 / 24, 24 / 24) = 1, and centring leaves (48 - 24) /
  // 2 = 12 on the left.
  ASSERT_TRUE(emitVectorIcon(*drawn.builder, 7, 3, {0, 0, 48, 24}, kInk, *findVectorIcon("check")));
  const auto commands = drawn.commands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].kind, CanvasCommandKind::transform);
  const float forward[6] = {1, 0, 0, 1, 12, 0};
  const float back[6] = {1, 0, 0, 1, -12, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(commands[0].transform[i], forward[i]) << i;
    EXPECT_EQ(commands[2].transform[i], back[i]) << i;
  }
  EXPECT_EQ(commands[0].diff_id, 0u);
  EXPECT_EQ(commands[1].kind, CanvasCommandKind::stroke_path);
  EXPECT_EQ(commands[1].elements.size(), 3u);
  EXPECT_EQ(commands[1].elements.data(), findVectorIcon("check")->elements.data());  // referenced, not copied
  EXPECT_EQ(commands[1].stroke.width, 2);
  EXPECT_TRUE(commands[1].round_cap);
  EXPECT_EQ(commands[1].stroke.paint.color, kInk);
  // Widget 7's block starts at 7 * 16 = 112, and the stroke of sub-path 0 has part 3 + 2 * 0 + 1 =
  // 4.
  EXPECT_EQ(commands[1].diff_id, 7u * 16 + 4);

  Drawn plus;
  ASSERT_TRUE(emitVectorIcon(*plus.builder, 5, 1, {10, 10, 12, 12}, kInk, *findVectorIcon("plus")));
  ASSERT_EQ(plus.commands().size(), 4u);
  // Block 5 * 16 = 80 with first part 1: the two strokes take parts 2 and 4, and the fill parts 1
  // and 3 go unused.
  EXPECT_EQ(plus.commands()[1].diff_id, 82u);
  EXPECT_EQ(plus.commands()[2].diff_id, 84u);
  EXPECT_EQ(plus.commands()[0].transform[0], 0.5f);
  EXPECT_EQ(plus.commands()[0].transform[4], 10);

  // Anonymous widgets, negative sizes folded into the origin.
  Drawn flipped;
  // The corner 24 + (-24) = 0 becomes the origin, so this draws as {0, 0, 24, 24}. Widget id 0
  // gives diff id 0 whatever the part.
  ASSERT_TRUE(emitVectorIcon(*flipped.builder, 0, 1, {24, 24, -24, -24}, kInk, *findVectorIcon("x")));
  EXPECT_EQ(flipped.commands()[1].diff_id, 0u);
  EXPECT_EQ(flipped.commands()[0].transform[4], 0);
}

TEST(VectorIcons, NothingForVanishingRectanglesAndFullBuilders) {
  for (Rect rect : {Rect{0, 0, 0.0005f, 0.0005f}, Rect{0, 0, 0, 10}, Rect{0, 0, 10, std::nanf("")}}) {
    Drawn drawn;
    // Drawing nothing is a success, not an error.
    ASSERT_TRUE(emitVectorIcon(*drawn.builder, 1, 1, rect, kInk, missingVectorIcon()));
    EXPECT_TRUE(drawn.commands().empty());
  }
  // Room for the transform and one stroke of three: the second stroke fails and
  // what was appended stays.
  Drawn small(2);
  const Status status = emitVectorIcon(*small.builder, 1, 1, {0, 0, 24, 24}, kInk, missingVectorIcon());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), Error::DisplayListFull);
  EXPECT_EQ(small.commands().size(), 2u);
}

}  // namespace
}  // namespace teskar
