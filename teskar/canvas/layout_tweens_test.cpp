/*
 * Steps split tweens and layout transitions at hand-picked nanosecond times instead of a running
 * clock. A table first checks how progress is worked out from start, duration and now. Two
 * fixtures then install a small layout tree, put tweens or a transition into the view, step slot 0
 * and read the outcome back from the view and the runtime. Both reach that state through static
 * functions, so each SetUp installs its tree anew and clears the motion the tests add to.
 * Durations are in milliseconds but times in nanoseconds: 50 ms is written 50'000'000.
 */
#include "teskar/canvas/layout_tweens.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "teskar/canvas/model/layout_motion.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/interaction/canvas_view_fixture.hpp"

namespace teskar {
namespace {

TEST(LayoutMotionProgress, StartsWithTheFirstFrameAndEndsAfterTheDuration) {
  struct Case {
    const char* what;
    std::uint64_t start_ns;
    std::uint32_t duration_ms;
    std::uint64_t now_ns;
    float t;
    // What the start must hold after the call: it goes in by reference, and is replaced by the
    // current time when it is 0 or in the future.
    std::uint64_t stored_start_ns;
  };
  // Half way: 50'001'000 - 1'000 = 50'000'000 ns, which is 50 of the 100 ms, so t is 0.5.
  const Case cases[] = {
      {"not started: starts now", 0, 100, 5'000, 0.0f, 5'000},
      {"start in the future: starts now", 9'000, 100, 5'000, 0.0f, 5'000},
      {"duration 0 finishes at once", 0, 0, 5'000, 1.0f, 5'000},
      {"half way", 1'000, 100, 50'001'000, 0.5f, 1'000},
      {"exactly the duration", 1'000, 100, 100'001'000, 1.0f, 1'000},
      {"long past", 1'000, 100, 900'000'000'000, 1.0f, 1'000},
  };
  for (const Case& c : cases) {
    // A copy, since the call may write to it and the table is const.
    std::uint64_t start = c.start_ns;
    EXPECT_EQ(layoutMotionProgress(start, c.duration_ms, c.now_ns), c.t) << c.what;
    EXPECT_EQ(start, c.stored_start_ns) << c.what;
  }
}

// Two split views, 7 at node 1 (fraction 0.25) and 8 at node 5 (0.5), each
// with a pane, an 8-point divider and a second pane.
std::vector<WidgetLayoutNode> twoSplits() {
  // The pane widths follow from the fractions set below: 400 less the divider's 8 leaves 392, of
  // which 0.25 is 98 and 0.5 is 196. Change a fraction and these frames must change with it.
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, WidgetKind::stack, 1, {0, 0, 400, 600}},
                                                    {1, WidgetKind::split_view, 7, {0, 0, 400, 300}},
                                                    {2, WidgetKind::panel, 71, {0, 0, 98, 300}},
                                                    {2, WidgetKind::split_divider, 72, {98, 0, 8, 300}},
                                                    {2, WidgetKind::panel, 73, {106, 0, 294, 300}},
                                                    {1, WidgetKind::split_view, 8, {0, 300, 400, 300}},
                                                    {2, WidgetKind::panel, 81, {0, 300, 196, 300}},
                                                    {2, WidgetKind::split_divider, 82, {196, 300, 8, 300}},
                                                    {2, WidgetKind::panel, 83, {204, 300, 196, 300}}});
  nodes[1].node.value = 0.25f;
  nodes[5].node.value = 0.5f;
  return nodes;
}

class LayoutTweens : public CanvasViewTest {
 protected:
  void SetUp() override {
    CanvasViewTest::SetUp();
    reset();
  }
  // Also called within a test to start over: it puts the fractions back to 0.25 and 0.5 and
  // empties both lists, so one round's move cannot pass for the next one's.
  static void reset() {
    install(twoSplits());
    view().canvas.layout_tweens.clear();
    view().canvas.pending_resize_ids.clear();
  }

  static CanvasWidgetLayoutTween tween(std::uint64_t id, float target, std::uint32_t duration_ms,
                                       MotionEasing easing = MotionEasing::linear) {
    CanvasWidgetLayoutTween t;
    t.widget_id = id;
    t.target = target;
    t.duration_ms = duration_ms;
    t.easing = easing;
    // The fraction split 7 is installed with. A tween of split 8 has to overwrite it with 0.5, or
    // its first step would move the split.
    t.start_value = 0.25f;
    return t;
  }
  static void add(const CanvasWidgetLayoutTween& t) {
    // A failed ASSERT leaves only this helper; the calling test goes on without the tween.
    ASSERT_TRUE(view().canvas.layout_tweens.push(t, Error::NoSpaceLeft));
  }
  // Takes an index into the layout nodes, not a widget id: 1 is split 7 and 5 is split 8.
  static float fraction(std::size_t node) { return view().canvas.layout_nodes[node].node.value; }
};

TEST_F(LayoutTweens, DurationZeroFinishesOnTheFirstStepForEveryEasing) {
  for (const MotionEasing easing :
       {MotionEasing::linear, MotionEasing::smoothstep, MotionEasing::ease_out_cubic, MotionEasing::spring}) {
    reset();
    // The comparison below is exact, so the curve must land on the target itself, the spring
    // included.
    add(tween(7, 0.75f, 0, easing));
    ASSERT_TRUE(advanceCanvasWidgetLayoutTweens(runtime(), 0, 5'000));
    EXPECT_EQ(fraction(1), 0.75f) << static_cast<int>(easing);
    EXPECT_TRUE(view().canvas.layout_tweens.empty());
  }
}

TEST_F(LayoutTweens, ATweenFirstSeenLateStartsThenAndMovesWithTheCurve) {
  add(tween(7, 0.75f, 100, MotionEasing::smoothstep));
  // The tween was added without a start time, so this step stores 5'000 as its start and the later
  // times count from there.
  ASSERT_TRUE(advanceCanvasWidgetLayoutTweens(runtime(), 0, 5'000));
  ASSERT_EQ(view().canvas.layout_tweens.size(), 1u);
  EXPECT_EQ(view().canvas.layout_tweens[0].start_ns, 5'000u);
  EXPECT_EQ(fraction(1), 0.25f);  // t = 0
  // At t = 0 the split is given the fraction it already has, and such a step must not ask for a
  // repaint.
  EXPECT_EQ(runtime().dirty_count, 0u);

  ASSERT_TRUE(advanceCanvasWidgetLayoutTweens(runtime(), 0, 5'000 + 50'000'000));
  EXPECT_EQ(fraction(1), 0.25f + 0.5f * 0.5f);  // smoothstep(0.5) = 0.5
  EXPECT_TRUE(runtime().frame_needed);
  EXPECT_GE(runtime().dirty_count, 1u);  // the split, then what the display-list refresh found
  ASSERT_EQ(view().canvas.layout_tweens.size(), 1u);

  // The elapsed time equals the duration, which already counts as finished: the tween lands on
  // 0.75 and leaves the list in the same step.
  ASSERT_TRUE(advanceCanvasWidgetLayoutTweens(runtime(), 0, 5'000 + 100'000'000));
  EXPECT_EQ(fraction(1), 0.75f);
  EXPECT_TRUE(view().canvas.layout_tweens.empty());
  // The last move is a final one: the split's resize event is queued.
  ASSERT_EQ(view().canvas.pending_resize_ids.size(), 1u);
  EXPECT_EQ(view().canvas.pending_resize_ids[0], 7u);
}

TEST_F(LayoutTweens, TweensOfMissingNodesAreDroppedAndTheLastTakesTheirSlot) {
  add(tween(99, 0.5f, 100));  // no such node
  add(tween(0, 0.5f, 100));   // marked to drop
  CanvasWidgetLayoutTween running = tween(8, 0.9f, 100);
  // Matches split 8's installed fraction, so the step at t = 0 leaves it at 0.5 and the dirty
  // count at 0.
  running.start_value = 0.5f;
  add(running);
  ASSERT_TRUE(advanceCanvasWidgetLayoutTweens(runtime(), 0, 1'000));
  ASSERT_EQ(view().canvas.layout_tweens.size(), 1u);
  // The running tween was added last and must now be in slot 0, with both tweens ahead of it gone.
  EXPECT_EQ(view().canvas.layout_tweens[0].widget_id, 8u);
  EXPECT_EQ(runtime().dirty_count, 0u);
  EXPECT_EQ(fraction(5), 0.5f);
}

TEST_F(LayoutTweens, FinishingOnAnUnchangedFractionQueuesAResizeOnce) {
  // Target and current fraction are both 0.25, so nothing moves, yet the end of the motion still
  // has to be reported. The second tween of the same split checks that its id is queued once, not
  // twice.
  add(tween(7, 0.25f, 0));
  add(tween(7, 0.25f, 0));
  ASSERT_TRUE(advanceCanvasWidgetLayoutTweens(runtime(), 0, 1'000));
  ASSERT_EQ(view().canvas.pending_resize_ids.size(), 1u);
  EXPECT_EQ(view().canvas.pending_resize_ids[0], 7u);
  EXPECT_TRUE(view().canvas.layout_tweens.empty());

  // A full list drops further ids.
  for (std::uint64_t id : {21, 22, 23}) (void)view().canvas.pending_resize_ids.push(id, Error::NoSpaceLeft);
  add(tween(8, 0.5f, 0));
  // The list already holds 7, 21, 22 and 23. Split 8 finishes here too, and finding no room for
  // its id must not fail the step.
  ASSERT_TRUE(advanceCanvasWidgetLayoutTweens(runtime(), 0, 2'000));
  EXPECT_EQ(view().canvas.pending_resize_ids.size(), 4u);
  EXPECT_EQ(view().canvas.pending_resize_ids[3], 23u);
}

class LayoutTransition : public CanvasViewTest {
 protected:
  void SetUp() override {
    CanvasViewTest::SetUp();
    // Node 2 has width 0 on purpose: its text is drawn outside its own frame, which a test below
    // relies on.
    install(layoutTree({{0, WidgetKind::stack, 1, {0, 0, 400, 300}},
                        {1, WidgetKind::text, 2, {0, 0, 100, 20}, "a"},
                        {1, WidgetKind::text, 3, {0, 20, 0, 20}, "b"}}));
    view().canvas.layout_transition = CanvasWidgetLayoutTransition{};
  }

  static CanvasWidgetLayoutTransition& transition() { return view().canvas.layout_transition; }
  // `index` is a position in the layout nodes, not a widget id. An entry carries only the vertical
  // position and height, so x and width stay as installed.
  static void addNode(std::uint64_t index, float from_y, float from_h, float to_y, float to_h) {
    CanvasWidgetLayoutTransition& t = transition();
    t.nodes[t.node_count++] = {index, from_y, from_h, to_y, to_h};
  }
};

TEST_F(LayoutTransition, NodesMoveAlongTheCurveAndTheEndResetsTheTransition) {
  transition().active = 1;
  transition().duration_ms = 100;
  transition().easing = MotionEasing::linear;
  transition().start_ns = 1'000;
  addNode(1, 0, 20, 100, 40);
  addNode(3, 0, 10, 50, 10);  // past the node count: skipped
  const std::uint64_t revision = view().canvas.widget_revision;

  ASSERT_TRUE(advanceCanvasWidgetLayoutTransition(runtime(), 0, 1'000 + 50'000'000));
  EXPECT_EQ(transition().eased_progress, 0.5f);
  // A reference, so the checks after the second step read the node as that step left it.
  const WidgetLayoutNode& node = view().canvas.layout_nodes[1];
  // Half way from y 0 to 100 is 50, and from height 20 to 40 is 30.
  EXPECT_EQ(node.frame, (Rect{0, 50, 100, 30}));
  // The frame is held twice, in the layout node and in the widget within it; both must move
  // together.
  EXPECT_EQ(node.node.frame, node.frame);
  // One step raises the revision by one, though two entries were added.
  EXPECT_EQ(view().canvas.widget_revision, revision + 1);
  ASSERT_GE(runtime().dirty_count, 1u);
  // Where the node was and is drawn: its old and new frames, and its text.
  const Rect frames{0, 0, 100, 80};
  // A bounding box equal to its first rectangle means that rectangle holds the other. The old
  // frame spans y 0 to 20 and the new one 50 to 80, hence the height of 80.
  EXPECT_EQ(boundingBox(runtime().dirty_rects[0], frames), runtime().dirty_rects[0]);
  EXPECT_TRUE(transition().active);

  ASSERT_TRUE(advanceCanvasWidgetLayoutTransition(runtime(), 0, 1'000 + 100'000'000));
  EXPECT_EQ(node.frame, (Rect{0, 100, 100, 40}));
  EXPECT_EQ(transition().active, 0);
  EXPECT_EQ(transition().node_count, 0u);
  EXPECT_EQ(transition().spring_stiffness, 220.0f);
  // The test had set linear, so finding smoothstep shows that the whole transition was reset and
  // not just its active flag.
  EXPECT_EQ(transition().easing, MotionEasing::smoothstep);
}

// A text of an empty frame is drawn past it: the move repaints where the
// text was and is drawn, and the list draws it in its new place.
TEST_F(LayoutTransition, AnEmptyFrameMovesItsTextWhereItIsDrawn) {
  transition().active = 1;
  transition().duration_ms = 0;
  addNode(2, 20, 20, 60, 20);  // width 0
  const std::uint64_t revision = view().canvas.widget_revision;
  // Looks up where the list draws "b" now, or gives nothing if it does not. Both returns spell out
  // the optional, as a lambda's deduced return types must agree.
  const auto text_y = [] {
    const RetainedDisplayList& list = view().canvas.display_list;
    for (std::size_t i = 0; i < list.count; ++i) {
      const CanvasCommand c = displayListCommand(list, i);
      if (c.kind == CanvasCommandKind::draw_text && c.text.text == "b") return std::optional<float>(c.text.y);
    }
    return std::optional<float>();
  };
  // Read before the step, which changes the list. The node goes from y 20 to 60, so the baseline
  // must end up 40 lower.
  const std::optional<float> before = text_y();
  ASSERT_TRUE(before);
  ASSERT_TRUE(advanceCanvasWidgetLayoutTransition(runtime(), 0, 1'000));
  EXPECT_EQ(view().canvas.layout_nodes[2].frame.y, 60.0f);
  EXPECT_EQ(view().canvas.widget_revision, revision + 1);
  ASSERT_GE(runtime().dirty_count, 1u);
  // From the old baseline's line to the new one's.
  EXPECT_LT(runtime().dirty_rects[0].y, *before);
  EXPECT_GE(runtime().dirty_rects[0].y + runtime().dirty_rects[0].height, *before + 40);
  // An absent text compares unequal to a number, so a list that lost "b" fails here as well.
  EXPECT_EQ(text_y(), *before + 40);
  EXPECT_EQ(transition().active, 0);
}

TEST_F(LayoutTransition, InsideARefreshBatchTheFinishedViewIsMarkedPending) {
  transition().active = 1;
  // With a batch open, the step leaves its refresh and accessibility work as flags under the
  // view's slot, here 0. No node is added, so the flags do not depend on one having moved.
  runtime().refresh_batch_depth = 1;
  ASSERT_TRUE(advanceCanvasWidgetLayoutTransition(runtime(), 0, 1'000));
  EXPECT_TRUE(runtime().refresh_pending[0]);
  EXPECT_TRUE(runtime().accessibility_pending[0]);
}

}  // namespace
}  // namespace teskar
