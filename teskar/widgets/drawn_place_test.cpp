#include "teskar/widgets/drawn_place.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "teskar/widgets/repaint_bounds.hpp"
#include "teskar/widgets/widget_targets.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

void setTransform(WidgetLayoutNode& node, std::initializer_list<float> m) {
  std::copy(m.begin(), m.end(), node.node.transform);
}

// Turns by `degrees` about (cx, cy), then moves by (dx, dy).
void turnAbout(WidgetLayoutNode& node, float degrees, float cx, float cy, float dx = 0, float dy = 0) {
  const float a = degrees * std::numbers::pi_v<float> / 180;
  const float c = std::cos(a);
  const float s = std::sin(a);
  setTransform(node, {c, s, -s, c, cx - (c * cx - s * cy) + dx, cy - (s * cx + c * cy) + dy});
}

// A clipping panel (x 50..850, y 50..430) in a stack, holding a column
// (node 2) that holds a text field (node 3); each case lays them out and
// moves them as a view would.
std::vector<WidgetLayoutNode> panelTree(Rect column_frame, Rect field_frame) {
  auto t = layoutTree({{0, stack, 1, {0, 0, 1500, 450}},
                       {1, panel, 2, {50, 50, 800, 380}},
                       {2, column, 4, column_frame},
                       {3, text_field, 5, field_frame, "hello"}});
  t[1].node.clips_children = 1;
  return t;
}

// The view the panel trees are drawn in.
constexpr Rect kView{0, 0, 1500, 450};

TEST(DrawnPlace, AFrameIsOnTheSurfaceWhereverTransformsPutIt) {
  struct Case {
    const char* what;
    std::vector<WidgetLayoutNode> tree;
    bool on_surface;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* what, Rect column, Rect field, bool on_surface) {
    cases.push_back({what, panelTree(column, field), on_surface});
    return &cases.back().tree;
  };
  add("laid out inside", {60, 260, 700, 120}, {100, 300, 500, 40}, true);
  add("laid out right of the panel", {1250, 260, 1000, 120}, {1300, 300, 900, 40}, false);
  setTransform((*add("moved in by its own transform", {60, 260, 700, 120}, {1300, 300, 900, 40}, true))[3],
               {1, 0, 0, 1, -1200, 0});
  setTransform((*add("moved in by a pager column", {1250, 260, 1000, 120}, {1300, 300, 900, 40}, true))[2],
               {1, 0, 0, 1, -1200, 0});
  // (x, y) -> (700 - y, x - 1200): the field is drawn at (360, 100)-(400, 400).
  setTransform((*add("a quarter-turned column", {1280, 280, 340, 80}, {1300, 300, 300, 40}, true))[2],
               {0, 1, -1, 0, 700, -1200});
  // x -> 2300 - x: the field is drawn at x 100..1000.
  setTransform((*add("a mirrored column", {1250, 260, 1000, 120}, {1300, 300, 900, 40}, true))[2],
               {-1, 0, 0, 1, 2300, 0});
  // Halved: the field is drawn at (100, 300)-(700, 340).
  setTransform((*add("a scaled column", {150, 550, 1400, 180}, {200, 600, 1200, 80}, true))[2],
               {0.5f, 0, 0, 0.5f, 0, 0});
  setTransform((*add("moved out by its own transform", {60, 260, 700, 120}, {100, 300, 500, 40}, false))[3],
               {1, 0, 0, 1, 800, 0});
  setTransform((*add("turned out by its column", {60, 260, 700, 120}, {100, 300, 500, 40}, false))[2],
               {-1, 0, 0, -1, 1000, 1200});
  // A square turned 45 degrees below and right of the panel's corner: its
  // box reaches into the panel, the square itself does not.
  turnAbout((*add("turned near the corner, box inside", {60, 260, 700, 120}, {850, 430, 40, 40}, false))[3], 45, 870,
            450);
  // Turned 45 degrees a little nearer: one corner of the square is inside.
  turnAbout((*add("turned near the corner, a corner inside", {60, 260, 700, 120}, {835, 415, 40, 40}, true))[3], 45,
            855, 435);
  setTransform((*add("flattened", {60, 260, 700, 120}, {100, 300, 500, 40}, false))[3], {1, 0, 1, 0, 0, 0});
  setTransform((*add("inside a flattened column", {60, 260, 700, 120}, {100, 300, 500, 40}, false))[2],
               {1e-4f, 0, 0, 1e-3f, 0, 0});
  add("no area", {60, 260, 700, 120}, {100, 300, 0, 40}, false);
  {
    // The panel itself turned 33 degrees about its middle: the painter
    // clips what it holds to the box around it as drawn (x 11..889,
    // y -137..617), so a field turned with it is on the surface inside that
    // box, even outside the turned panel itself (laid out above it, drawn
    // at x 772..920, y -14..102), and not past the box (drawn at x
    // 927..999, y 170..236).
    std::vector<WidgetLayoutNode>* t = add("inside a turned panel", {60, 260, 700, 120}, {100, 300, 500, 40}, true);
    turnAbout((*t)[1], 33, 450, 240);
    t = add("outside a turned panel, inside the box it clips to", {60, 260, 700, 120}, {600, -160, 150, 40}, true);
    turnAbout((*t)[1], 33, 450, 240);
    t = add("past the box a turned panel clips to", {60, 260, 700, 120}, {830, -90, 60, 40}, false);
    turnAbout((*t)[1], 33, 450, 240);
  }
  {
    // Laid out outside, floating: the overlay draws it unclipped.
    std::vector<WidgetLayoutNode>* t = add("floating", {60, 260, 700, 120}, {900, 300, 500, 40}, true);
    (*t)[3].node.floating = 1;
  }
  for (const Case& c : cases) {
    EXPECT_EQ(widgetFrameOnSurface(c.tree, kView, 3), c.on_surface) << c.what;
    EXPECT_EQ(canvasWidgetLayoutNodeFrameVisible(c.tree, kView, 3), c.on_surface) << c.what;
    const std::optional<WidgetFocusTarget> target = focusTargetFromLayoutNode(c.tree, kView, 3);
    EXPECT_EQ(target.has_value(), c.on_surface) << c.what;
  }
}

// The view's own bounds cut every node, whether or not anything clips: a
// field under a root that does not clip is on the surface only where it
// meets the view, by layout, by its own transform or by its column's.
TEST(DrawnPlace, TheViewsEdgeCutsEveryNodeWhetherOrNotAnythingClips) {
  constexpr Rect view{0, 0, 400, 300};
  struct Case {
    const char* what;
    Rect field;
    float own[6];
    float column[6];
    bool on_surface;
  };
  const Case cases[] = {
      {"inside", {100, 100, 200, 32}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0}, true},
      {"laid out past the right edge", {400, 100, 200, 32}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0}, false},
      {"laid out past the left edge", {-200, 100, 200, 32}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0}, false},
      {"laid out past the top edge", {100, -32, 200, 32}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0}, false},
      {"laid out past the bottom edge", {100, 300, 200, 32}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0}, false},
      {"laid out across the right edge", {390, 100, 200, 32}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0}, true},
      {"moved past the right edge by its own transform",
       {100, 100, 200, 32},
       {1, 0, 0, 1, 560, 0},
       {1, 0, 0, 1, 0, 0},
       false},
      {"moved past the bottom edge by its column",
       {100, 100, 200, 32},
       {1, 0, 0, 1, 0, 0},
       {1, 0, 0, 1, 0, 400},
       false},
      {"turned past the left edge by its column", {100, 100, 200, 32}, {1, 0, 0, 1, 0, 0}, {-1, 0, 0, 1, 0, 0}, false},
      {"scaled past the bottom right corner", {100, 100, 200, 32}, {4, 0, 0, 4, 0, 0}, {1, 0, 0, 1, 0, 0}, false},
      {"laid out past the edge, moved back in", {900, 100, 200, 32}, {1, 0, 0, 1, -800, 0}, {1, 0, 0, 1, 0, 0}, true},
  };
  for (const Case& c : cases) {
    auto t = layoutTree(
        {{0, stack, 1, {0, 0, 400, 300}}, {1, column, 2, {0, 0, 400, 300}}, {2, text_field, 3, c.field, "hello"}});
    std::copy(c.column, c.column + 6, t[1].node.transform);
    std::copy(c.own, c.own + 6, t[2].node.transform);
    EXPECT_EQ(widgetFrameOnSurface(t, view, 2), c.on_surface) << c.what;
    EXPECT_EQ(focusTargetFromLayoutNode(t, view, 2).has_value(), c.on_surface) << c.what;
    // Where the field is drawn inside the view, the point lands on it.
    const std::optional<Point> middle = widgetPointInNode(t, 2, {200, 116});
    EXPECT_EQ(widgetHoldsSurfacePoint(t, view, 2, {200, 116}),
              middle && containsHalfOpen(t[2].frame, *middle) && containsHalfOpen(view, {200, 116}))
        << c.what;
  }
}

// A node at opacity 0, or inside one, has nothing on the surface, nor does
// a node the painter does not draw for any other reason; what it does not
// draw hides nothing else.
TEST(DrawnPlace, WhatThePainterDoesNotDrawHasNothingOnTheSurface) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::size_t node;  // 1 the panel, 2 the field
    float opacity;
    float transform[6];
    bool field_on_surface;
  };
  const Case cases[] = {
      {"as laid out", 2, 1, {1, 0, 0, 1, 0, 0}, true},
      {"the field at opacity 0", 2, 0, {1, 0, 0, 1, 0, 0}, false},
      {"the panel at opacity 0", 1, 0, {1, 0, 0, 1, 0, 0}, false},
      {"the panel at an opacity that is not a number", 1, std::nanf(""), {1, 0, 0, 1, 0, 0}, false},
      {"the panel all but clear", 1, 0.01f, {1, 0, 0, 1, 0, 0}, true},
      {"the field moved by infinity", 2, 1, {1, 0, 0, 1, kInfinity, 0}, false},
      {"the panel moved by infinity", 1, 1, {1, 0, 0, 1, 0, -kInfinity}, false},
      {"the field scaled by 1e20 (its determinant overflows)", 2, 1, {1e20f, 0, 0, 1e20f, 0, 0}, false},
      {"the panel turned by values that are not numbers", 1, 1, {std::nanf(""), 0, 0, 1, 0, 0}, false},
      {"the field scaled by 65,536 about its corner", 2, 1, {65536, 0, 0, 65536, -6553500, -6553500}, true},
      {"the panel undone by values that overflow", 1, 1, {1e-19f, 0, 0, 1e20f, 1e20f, 0}, false},
  };
  for (const Case& c : cases) {
    auto t = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                         {1, panel, 2, {20, 20, 300, 200}},
                         {2, text_field, 3, {100, 100, 200, 32}, "hello"},
                         {1, button, 4, {20, 240, 100, 30}, "OK"}});
    t[c.node].node.opacity = c.opacity;
    std::copy(c.transform, c.transform + 6, t[c.node].node.transform);
    EXPECT_EQ(widgetFrameOnSurface(t, {0, 0, 400, 300}, 2), c.field_on_surface) << c.what;
    EXPECT_EQ(widgetHoldsSurfacePoint(t, {0, 0, 400, 300}, 2, {101, 101}), c.field_on_surface) << c.what;
    EXPECT_TRUE(widgetFrameOnSurface(t, {0, 0, 400, 300}, 3)) << c.what << ": the button beside it";
  }
}

// The painter clips the rows of a virtualised list to its frame whether or
// not the list's clip flag is set; so does the rule.
TEST(DrawnPlace, AVirtualisedListClipsItsRows) {
  auto t = layoutTree(
      {{0, stack, 1, {0, 0, 400, 300}}, {1, list, 2, {0, 0, 200, 100}}, {2, list_item, 3, {0, 120, 200, 30}, "row"}});
  EXPECT_TRUE(widgetFrameOnSurface(t, {0, 0, 400, 300}, 2));
  t[1].node.virtualised = 1;
  EXPECT_FALSE(widgetFrameOnSurface(t, {0, 0, 400, 300}, 2));
  EXPECT_TRUE(widgetClipsChildren(t[1].node));
}

// Without transforms the frame is kept within each clip in turn: a node
// that meets two nested clips, but never both at once, has nothing on the
// surface (its scroll view is itself scrolled out of the outer one).
TEST(DrawnPlace, NestedClipsKeepOnlyWhatIsInsideAllAtOnce) {
  auto t = layoutTree({{0, stack, 1, {0, 0, 400, 400}},
                       {1, scroll_view, 2, {0, 0, 100, 100}},
                       {2, scroll_view, 3, {0, 150, 100, 100}},
                       {3, button, 4, {0, 50, 100, 150}},
                       {3, button, 5, {0, 160, 100, 20}}});
  const Rect view{0, 0, 400, 400};
  EXPECT_FALSE(widgetFrameOnSurface(t, view, 2));
  EXPECT_FALSE(widgetFrameOnSurface(t, view, 3)) << "meets each clip, never both";
  EXPECT_FALSE(widgetFrameOnSurface(t, view, 4));
  t[2].frame.y = 90;  // the inner scroll view now shows a band y 90..100
  EXPECT_TRUE(widgetFrameOnSurface(t, view, 3));
  EXPECT_FALSE(widgetFrameOnSurface(t, view, 4)) << "inside the inner clip only below the outer one";
}

TEST(DrawnPlace, PointsAreMappedDownTheDrawnPathAsAHitTestMapsThem) {
  auto t = panelTree({1250, 260, 1000, 120}, {1300, 300, 900, 40});
  setTransform(t[2], {1, 0, 0, 1, -1200, 0});
  EXPECT_EQ(widgetPointInNode(t, 3, {300, 320}), (Point{1500, 320}));
  EXPECT_TRUE(widgetHoldsSurfacePoint(t, kView, 3, {300, 320}));
  EXPECT_FALSE(widgetHoldsSurfacePoint(t, kView, 3, {1500, 320})) << "where it is laid out, nothing is drawn";
  EXPECT_FALSE(widgetHoldsSurfacePoint(t, kView, 3, {900, 320})) << "drawn there, but outside the panel";
  // The quarter turn of the column: (x, y) -> (700 - y, x - 1200).
  setTransform(t[2], {0, 1, -1, 0, 700, -1200});
  t[3].frame = {1300, 300, 300, 40};
  EXPECT_EQ(widgetPointInNode(t, 3, {380, 250}), (Point{1450, 320}));
  EXPECT_TRUE(widgetHoldsSurfacePoint(t, kView, 3, {380, 250}));
  EXPECT_FALSE(widgetHoldsSurfacePoint(t, kView, 3, {300, 320}));
  // A transform that cannot be undone maps no point.
  setTransform(t[2], {1, 2, 2, 4, 0, 0});
  EXPECT_FALSE(widgetPointInNode(t, 3, {380, 250}));
  EXPECT_FALSE(widgetHoldsSurfacePoint(t, kView, 3, {380, 250}));
}

// A path deeper than the drawing goes is not drawn: no place, no point, no
// repaint.
TEST(DrawnPlace, APathDeeperThanTheDrawingGoesHasNoPlace) {
  std::vector<WidgetLayoutNode> t;
  for (std::size_t d = 0; d <= kWidgetDepthLimit; ++d) {
    t.push_back(layoutTree({{0, stack, d + 1, {0, 0, 100, 100}}})[0]);
    t.back().depth = d;
    if (d > 0) t.back().parent_index = {d - 1, true};
  }
  EXPECT_TRUE(widgetDrawnPath(t, kWidgetDepthLimit - 1));
  EXPECT_TRUE(widgetFrameOnSurface(t, {0, 0, 100, 100}, kWidgetDepthLimit - 1));
  EXPECT_FALSE(widgetDrawnPath(t, kWidgetDepthLimit));
  EXPECT_FALSE(widgetFrameOnSurface(t, {0, 0, 100, 100}, kWidgetDepthLimit));
  EXPECT_FALSE(widgetHoldsSurfacePoint(t, {0, 0, 100, 100}, kWidgetDepthLimit, {10, 10}));
  EXPECT_FALSE(widgetClippedDirtyBounds(t, kWidgetDepthLimit, {0, 0, 10, 10}));
  // A floating node starts its path again.
  t[kWidgetDepthLimit - 4].node.floating = 1;
  EXPECT_TRUE(widgetFrameOnSurface(t, {0, 0, 100, 100}, kWidgetDepthLimit));
}

}  // namespace
}  // namespace teskar
