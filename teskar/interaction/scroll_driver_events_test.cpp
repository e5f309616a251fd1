/*
 * Sends scroll-driver events through the harness dispatch and checks what they leave in the view.
 * The fixture builds the same small tree for each of its tests; widgets are addressed by id when
 * sending, but nodes by their place in the layout when reading back. The expectations separate two
 * effects: the offset remembered per widget, which is stored even when no widget can take it, and
 * the scroll itself, which shows in moved frames, a new revision, a dirty rectangle and an app
 * event. The last test needs no view and checks a table of elastic settings.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/interaction/scroll_views.hpp"
#include "teskar/runtime/dispatch.hpp"

namespace teskar {
namespace {

// Under a root: scroll view 10 (100 x 100, padding 10) holding a child,
// a sibling text and that sibling's child, and a button 30.
class ScrollDriverEvents : public CanvasViewTest {
 protected:
  void SetUp() override {
    CanvasViewTest::SetUp();
    installInteractionHooks(runtime());
    std::vector<WidgetLayoutNode> nodes = layoutTree({{0, WidgetKind::stack, 1, {0, 0, 400, 300}},
                                                      {1, WidgetKind::scroll_view, 10, {0, 0, 100, 100}},
                                                      {2, WidgetKind::text, 11, {10, 10, 80, 400}, "long"},
                                                      {1, WidgetKind::stack, 20, {100, 0, 100, 100}},
                                                      {2, WidgetKind::text, 21, {100, 10, 80, 20}, "kept"},
                                                      {1, WidgetKind::button, 30, {200, 0, 60, 20}, "ok"}});
    // Takes 10 from each side of the 100 x 100 frame, leaving the viewport of 80 that the first
    // test expects.
    for (float& p : nodes[1].node.padding) p = 10;
    install(nodes);
    // Setting up may have left pairs, stamps or app events behind; they are cleared so that the
    // tests can count from zero.
    view().canvas.published_scroll_drivers.clear();
    view().canvas.pending_input_ns = 0;
    view().canvas.last_input_ns = 0;
    revision = view().canvas.widget_revision;
    harness().app().clear();
  }

  static Status move(std::uint64_t widget_id, float offset, std::uint64_t timestamp_ns = 0,
                     std::string_view label = "canvas") {
    return harness().dispatch(PlatformEvent::gpuSurfaceScrollDriver({1, label, widget_id, timestamp_ns, offset}));
  }
  static float y(std::size_t node) { return view().canvas.layout_nodes[node].frame.y; }
  static std::size_t pairs() { return view().canvas.published_scroll_drivers.size(); }

  std::uint64_t revision = 0;
};

TEST_F(ScrollDriverEvents, TheHostsOffsetMovesOnlyTheScrollViewsSubtree) {
  ASSERT_TRUE(move(10, 40, 5'000));
  EXPECT_EQ(view().canvas.layout_nodes[1].node.value, 40.0f);
  EXPECT_EQ(y(1), 0.0f);
  // The child started at 10, and an offset of 40 moves it up: 10 - 40 = -30.
  EXPECT_EQ(y(2), -30.0f);
  EXPECT_EQ(view().canvas.layout_nodes[2].node.frame.y, -30.0f);
  EXPECT_EQ(y(3), 0.0f);   // the sibling
  EXPECT_EQ(y(4), 10.0f);  // and its child stay
  EXPECT_EQ(view().canvas.widget_revision, revision + 1);
  EXPECT_TRUE(runtime().frame_needed);
  ASSERT_GE(runtime().dirty_count, 1u);  // then what the display-list refresh found
  EXPECT_EQ(runtime().dirty_rects[0], (Rect{0, 0, 100, 100}));
  EXPECT_EQ(view().canvas.pending_input_ns, 5'000u);
  EXPECT_EQ(view().canvas.last_input_ns, 5'000u);
  ASSERT_EQ(pairs(), 1u);
  EXPECT_EQ(view().canvas.published_scroll_drivers[0].offset, 40.0f);
  EXPECT_EQ(view().canvas.scroll_states[1].offset, 40.0f);
  EXPECT_EQ(view().canvas.scroll_states[1].viewport_extent, 80.0f);
  EXPECT_EQ(harness().app().count(EventKind::canvas_widget_scroll), 1u);
  EXPECT_TRUE(view().canvas.pending_scroll_ids.empty());

  // The same offset again: nothing moves, nothing is repainted.
  runtime().dirty_count = 0;
  runtime().frame_needed = false;
  ASSERT_TRUE(move(10, 40));
  EXPECT_EQ(y(2), -30.0f);
  EXPECT_EQ(view().canvas.widget_revision, revision + 1);
  EXPECT_EQ(runtime().dirty_count, 0u);
  EXPECT_FALSE(runtime().frame_needed);
  EXPECT_EQ(harness().app().count(EventKind::canvas_widget_scroll), 1u);
}

TEST_F(ScrollDriverEvents, OtherWidgetsKeepTheirDriverPairButNothingMoves) {
  ASSERT_TRUE(move(30, 12));  // a button
  ASSERT_TRUE(move(99, 5));   // no such widget
  ASSERT_TRUE(move(0, 7));    // anonymous
  // The pair is stored before the widget is looked up, so even the unknown id and id 0 have one.
  ASSERT_EQ(pairs(), 3u);
  EXPECT_EQ(view().canvas.published_scroll_drivers[0].widget_id, 30u);
  EXPECT_EQ(view().canvas.published_scroll_drivers[0].offset, 12.0f);
  EXPECT_EQ(view().canvas.widget_revision, revision);
  EXPECT_EQ(runtime().dirty_count, 0u);
}

TEST_F(ScrollDriverEvents, TheSeventeenthWidgetIsDroppedWhileKnownOnesUpdate) {
  // Ids 100 to 116 make seventeen. The first sixteen fill the list, 115 ends up in slot 15, and
  // 116 is dropped while its event still succeeds.
  for (std::uint64_t id = 100; id < 117; ++id) ASSERT_TRUE(move(id, 1));
  ASSERT_EQ(pairs(), 16u);
  EXPECT_EQ(view().canvas.published_scroll_drivers[15].widget_id, 115u);
  ASSERT_TRUE(move(103, 9));
  EXPECT_EQ(pairs(), 16u);
  // 103 was the fourth id sent, hence slot 3; a known id is updated in place even in a full list.
  EXPECT_EQ(view().canvas.published_scroll_drivers[3].offset, 9.0f);
}

TEST_F(ScrollDriverEvents, ANonFiniteOffsetIsIgnored) {
  for (const float offset : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()}) {
    // A stamp is sent along to show that the offset is refused before any stamp is stored.
    ASSERT_TRUE(move(10, offset, 5'000));
    EXPECT_EQ(pairs(), 0u);
    EXPECT_EQ(y(2), 10.0f);
    EXPECT_EQ(view().canvas.layout_nodes[1].node.value, 0.0f);
    EXPECT_EQ(view().canvas.pending_input_ns, 0u);
    EXPECT_EQ(runtime().dirty_count, 0u);
  }
}

TEST_F(ScrollDriverEvents, ViewsThatAreNotGpuSurfacesOrMissingAreLeftAlone) {
  harness().addView(1, "button", ViewKind::button);
  ASSERT_TRUE(move(10, 40, 1, "button"));
  ASSERT_TRUE(move(10, 40, 1, "missing"));
  EXPECT_EQ(pairs(), 0u);
  EXPECT_EQ(runtime().views[1].canvas.published_scroll_drivers.size(), 0u);
}

TEST_F(ScrollDriverEvents, AScrollViewWithoutAViewportKeepsItsOffset) {
  // 20 minus 10 of padding above and below leaves a viewport of height 0. The pair is still kept,
  // as it is stored before the viewport is checked.
  view().canvas.layout_nodes[1].frame.height = 20;  // all padding
  ASSERT_TRUE(move(10, 40));
  EXPECT_EQ(pairs(), 1u);
  EXPECT_EQ(view().canvas.layout_nodes[1].node.value, 0.0f);
  EXPECT_EQ(y(2), 10.0f);
}

TEST(ScrollViewGeometry, ElasticModeAndTheThemeToken) {
  struct Case {
    std::uint8_t mode;
    bool token;
    bool elastic;
  };
  // Modes 1 and 2 fix the answer to off and on whatever the token says; 0 and 3 follow the token.
  const Case cases[] = {{0, false, false}, {0, true, true}, {1, true, false},
                        {2, false, true},  {3, true, true},  {3, false, false}};
  for (const Case& c : cases) {
    WidgetNode node;
    node.elastic_override = c.mode;
    EXPECT_EQ(canvasScrollViewElastic(node, c.token), c.elastic) << int(c.mode) << c.token;
  }
}

}  // namespace
}  // namespace teskar
