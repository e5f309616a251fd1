#include "teskar/widgets/drawn_place.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    // The panel itself turned: its children turn with it, and a field
    // inside it stays inside whatever the angle.
    std::vector<WidgetLayoutNode>* t = add("inside a turned panel", {60, 260, 700, 120}, {100, 300, 500, 40}, true);
    turnAbout((*t)[1], 33, 450, 240);
    t = add("outside a turned panel", {60, 260, 700, 120}, {900, 300, 500, 40}, false);
    turnAbout((*t)[1], 33, 450, 240);
  }
  {
    // Laid out outside, floating: the overlay draws it unclipped.
    std::vector<WidgetLayoutNode>* t = add("floating", {60, 260, 700, 120}, {900, 300, 500, 40}, true);
    (*t)[3].node.floating = 1;
  }
  for (const Case& c : cases) {
    EXPECT_EQ(widgetFrameOnSurface(c.tree, 3), c.on_surface) << c.what;
    EXPECT_EQ(canvasWidgetLayoutNodeFrameVisible(c.tree, 3), c.on_surface) << c.what;
    const std::optional<WidgetFocusTarget> target = focusTargetFromLayoutNode(c.tree, 3);
    EXPECT_EQ(target.has_value(), c.on_surface) << c.what;
  }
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
  EXPECT_FALSE(widgetFrameOnSurface(t, 2));
  EXPECT_FALSE(widgetFrameOnSurface(t, 3)) << "meets each clip, never both";
  EXPECT_FALSE(widgetFrameOnSurface(t, 4));
  t[2].frame.y = 90;  // the inner scroll view now shows a band y 90..100
  EXPECT_TRUE(widgetFrameOnSurface(t, 3));
  EXPECT_FALSE(widgetFrameOnSurface(t, 4)) << "inside the inner clip only below the outer one";
}

TEST(DrawnPlace, PointsAreMappedDownTheDrawnPathAsAHitTestMapsThem) {
  auto t = panelTree({1250, 260, 1000, 120}, {1300, 300, 900, 40});
  setTransform(t[2], {1, 0, 0, 1, -1200, 0});
  EXPECT_EQ(widgetPointInNode(t, 3, {300, 320}), (Point{1500, 320}));
  EXPECT_TRUE(widgetHoldsSurfacePoint(t, 3, {300, 320}));
  EXPECT_FALSE(widgetHoldsSurfacePoint(t, 3, {1500, 320})) << "where it is laid out, nothing is drawn";
  EXPECT_FALSE(widgetHoldsSurfacePoint(t, 3, {900, 320})) << "drawn there, but outside the panel";
  // The quarter turn of the column: (x, y) -> (700 - y, x - 1200).
  setTransform(t[2], {0, 1, -1, 0, 700, -1200});
  t[3].frame = {1300, 300, 300, 40};
  EXPECT_EQ(widgetPointInNode(t, 3, {380, 250}), (Point{1450, 320}));
  EXPECT_TRUE(widgetHoldsSurfacePoint(t, 3, {380, 250}));
  EXPECT_FALSE(widgetHoldsSurfacePoint(t, 3, {300, 320}));
  // A transform that cannot be undone maps no point.
  setTransform(t[2], {1, 2, 2, 4, 0, 0});
  EXPECT_FALSE(widgetPointInNode(t, 3, {380, 250}));
  EXPECT_FALSE(widgetHoldsSurfacePoint(t, 3, {380, 250}));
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
  EXPECT_TRUE(widgetFrameOnSurface(t, kWidgetDepthLimit - 1));
  EXPECT_FALSE(widgetDrawnPath(t, kWidgetDepthLimit));
  EXPECT_FALSE(widgetFrameOnSurface(t, kWidgetDepthLimit));
  EXPECT_FALSE(widgetHoldsSurfacePoint(t, kWidgetDepthLimit, {10, 10}));
  EXPECT_FALSE(widgetClippedDirtyBounds(t, kWidgetDepthLimit, {0, 0, 10, 10}));
  // A floating node starts its path again.
  t[kWidgetDepthLimit - 4].node.floating = 1;
  EXPECT_TRUE(widgetFrameOnSurface(t, kWidgetDepthLimit));
}

}  // namespace
}  // namespace teskar
