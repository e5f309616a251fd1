/*
 * Checks how the widget ids stored in view.canvas turn into a render state, and how the step from
 * one render state to the next turns into dirty rectangles. The repaint tests share one pattern:
 * take a state, change the ids, take a second state, pass both to the invalidation and read
 * dirty_rects and dirty_count from the runtime. The count adds up across calls, so it is reset
 * where a test measures a single step. Further tests cover target lookup, reconciling after a
 * scroll and text editability.
 */
#include "teskar/interaction/widget_display.hpp"

#include <gtest/gtest.h>

#include <string>

#include "teskar/interaction/widget_targets.hpp"
#include "teskar/interaction/canvas_view_fixture.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

TEST(WidgetTargets, EmptyTreeHitsNothingAndFocusesNothing) {
  EXPECT_EQ(hitTestWidgetLayout(WidgetLayoutTree{}, {0, 0, 400, 300}, Point{10, 10}, WidgetRenderTheme{}).present, 0);
  EXPECT_FALSE(focusTargetFromLayoutNode(WidgetLayoutTree{}, {0, 0, 400, 300}, 0).has_value());
  WidgetRoute route;
  ASSERT_TRUE(routeWidgetEventPath(nullptr, 0, 0, route).has_value());
  EXPECT_TRUE(route.empty());
}

TEST(WidgetTargets, StepKeyOfAnUnknownWidgetIsAnArrow) {
  testing::RuntimeHarness harness;
  RuntimeView& view = harness.addView(1, "canvas", ViewKind::gpu_surface);
  // Neither id 0 nor id 42 has a node in this view, so the key does not depend on any widget, and
  // the last argument alone picks between the two arrows.
  EXPECT_EQ(canvasWidgetStepKey(view, 0, false), "arrowright");
  EXPECT_EQ(canvasWidgetStepKey(view, 42, true), "arrowleft");
}

TEST(WidgetDisplay, RenderStateShowsFocusOnlyWhileTheViewHoldsIt) {
  testing::RuntimeHarness harness;
  RuntimeView& view = harness.addView(1, "canvas", ViewKind::gpu_surface);
  view.canvas.focused_widget_id = 7;
  view.canvas.focus_visible_widget_id = 7;
  view.canvas.hovered_widget_id = 9;
  // The ids are already stored, but the view is not focused yet, so the state reports no focus.
  // Hover does not depend on view focus and shows at once.
  EXPECT_FALSE(canvasWidgetRenderState(view).focused.present);
  EXPECT_EQ(canvasWidgetRenderState(view).hovered, (OptionalWidgetId{9, true}));
  view.focused = true;
  const CanvasWidgetRenderState state = canvasWidgetRenderState(view);
  EXPECT_EQ(state.focused, (OptionalWidgetId{7, true}));
  EXPECT_EQ(state.focus_visible, (OptionalWidgetId{7, true}));
  EXPECT_FALSE(state.pressed.present);
}

TEST(WidgetDisplay, DirtyRectangleIsClippedToTheViewAndAsksForAFrame) {
  testing::RuntimeHarness harness;
  Runtime& runtime = harness.runtime();
  RuntimeView& view = harness.addView(1, "canvas", ViewKind::gpu_surface);
  view.frame = Rect{0, 0, 100, 50};
  // Both fields are cleared so that the checks below see what this one call sets.
  runtime.frame_needed = false;
  runtime.dirty_count = 0;
  ASSERT_TRUE(invalidateForCanvasWidgetDirty(runtime, 0, Rect{-10, 40, 50, 30}).has_value());
  EXPECT_TRUE(runtime.frame_needed);
  ASSERT_EQ(runtime.dirty_count, 1u);
  // The rectangle spans x -10 to 40 and y 40 to 70. Cut to the 100 by 50 view, that leaves x 0 to
  // 40 and y 40 to 50.
  EXPECT_EQ(runtime.dirty_rects[0], (Rect{0, 40, 40, 10}));
  // An index past the views changes nothing.
  ASSERT_TRUE(invalidateForCanvasWidgetDirty(runtime, 5, Rect{0, 0, 1, 1}).has_value());
  EXPECT_EQ(runtime.dirty_count, 1u);
}

}  // namespace
}  // namespace teskar

namespace teskar {
namespace {

using enum WidgetKind;

class RenderStateTest : public CanvasViewTest {};

TEST_F(RenderStateTest, PressedResolvesToTheNearestPressableNode) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, button, 2, {0, 0, 100, 40}}, {2, text, 3, {5, 5, 50, 20}, "Go"}}));
  // The press is stored on the text, id 3, which lies inside the button, id 2. The state names the
  // button.
  view().canvas.pressed_widget_id = 3;
  EXPECT_EQ(canvasWidgetRenderState(view()).pressed, (OptionalWidgetId{2, true}));
  // No node has id 99, so there is nothing to climb from and the id is passed on unchanged.
  view().canvas.pressed_widget_id = 99;
  EXPECT_EQ(canvasWidgetRenderState(view()).pressed, (OptionalWidgetId{99, true}));
  // The pointer shows only while something is hovered.
  view().canvas.pointer_present = true;
  view().canvas.pointer_x = 4;
  EXPECT_FALSE(canvasWidgetRenderState(view()).pointer_position_present);
  view().canvas.hovered_widget_id = 2;
  EXPECT_TRUE(canvasWidgetRenderState(view()).pointer_position_present);
}

TEST_F(RenderStateTest, HoverMoveDirtiesBothWidgetsClippedAndNoFocusBounds) {
  // Widget 5 sits inside a scroll view that clips half of it; widget 7 is
  // free. Widget 7 also holds focus, which the hover move must not repaint.
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                      {1, scroll_view, 2, {0, 0, 100, 100}},
                      {2, button, 5, {50, 10, 100, 20}},
                      {1, button, 7, {200, 200, 50, 30}}}));
  view().focused = true;
  view().canvas.focused_widget_id = 7;
  view().canvas.focus_visible_widget_id = 7;
  view().canvas.hovered_widget_id = 5;
  // Taken before the id changes: the invalidation compares two snapshots and needs the old one to
  // repaint the widget that lost the hover.
  const CanvasWidgetRenderState before = canvasWidgetRenderState(view());
  view().canvas.hovered_widget_id = 7;
  const CanvasWidgetRenderState after = canvasWidgetRenderState(view());
  ASSERT_TRUE(invalidateForCanvasWidgetRenderStateChange(runtime(), 0, before, after).has_value());
  // The first rectangle is the invalidation's; the refresh that follows adds
  // what its diff found.
  ASSERT_GE(runtime().dirty_count, 1u);
  // Button 5 runs to x 150 but the scroll view cuts it at 100. Were the focus ring of button 7
  // counted, which reaches 3 units past its frame, the join would end at (253,233) instead.
  EXPECT_EQ(runtime().dirty_rects[0], (Rect{50, 10, 200, 220}));  // (50,10)-(100,30) joined with (200,200)-(250,230)
  EXPECT_TRUE(runtime().frame_needed);
  EXPECT_EQ(runtime().change_marker, 3);

  // From 7 to nothing repaints only 7; an unchanged state repaints nothing.
  runtime().dirty_count = 0;
  view().canvas.hovered_widget_id = 0;
  ASSERT_TRUE(invalidateForCanvasWidgetRenderStateChange(runtime(), 0, after, canvasWidgetRenderState(view())).has_value());
  // Kept as a value rather than expected to be 1, because the refresh may have added rectangles
  // after the first.
  const std::uint64_t dirty_count = runtime().dirty_count;
  ASSERT_GE(dirty_count, 1u);
  EXPECT_EQ(runtime().dirty_rects[0], (Rect{200, 200, 50, 30}));
  ASSERT_TRUE(invalidateForCanvasWidgetRenderStateChange(runtime(), 0, after, after).has_value());
  EXPECT_EQ(runtime().dirty_count, dirty_count);
}

TEST_F(RenderStateTest, RepaintBoundsFollowWhatTheDrawingPaints) {
  // A checkbox repaints its box, not its frame; a focus ring reaches outside
  // the button's frame; focusing a field inside an input group repaints the
  // group's focus-within ring.
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                      {1, checkbox, 4, {10, 100, 200, 20}},
                      {1, button, 7, {200, 200, 50, 30}},
                      {1, input_group, 8, {10, 150, 200, 30}},
                      {2, text_field, 9, {12, 152, 100, 26}}}));
  view().focused = true;
  view().canvas.widget_display = false;  // only the invalidation's own rectangle
  const struct {
    const char* what;
    std::uint64_t hovered;
    std::uint64_t focused;
    // The checkbox is a 16 unit square centred in a row 20 high, so its y is 100 + (20 - 16) / 2 =
    // 102. The rings grow a frame by 3 on every side: 200 becomes 197, 50 becomes 56 and 30
    // becomes 36. For field 9 the grown frame is that of group 8.
    Rect dirty;
  } cases[] = {
      {"hover a checkbox", 4, 0, {10, 102, 16, 16}},
      {"focus ring of a button", 0, 7, {197, 197, 56, 36}},
      {"focus within an input group", 0, 9, {7, 147, 206, 36}},
  };
  for (const auto& c : cases) {
    // Clearing hover and focus gives each case the same empty starting state; otherwise the widget
    // of the previous case would be repainted too.
    view().canvas.hovered_widget_id = 0;
    view().canvas.focused_widget_id = view().canvas.focus_visible_widget_id = 0;
    const CanvasWidgetRenderState before = canvasWidgetRenderState(view());
    view().canvas.hovered_widget_id = c.hovered;
    // Both focus ids are set together, as a keyboard focus move does, so that the ring is part of
    // the new state.
    view().canvas.focused_widget_id = view().canvas.focus_visible_widget_id = c.focused;
    runtime().dirty_count = 0;
    ASSERT_TRUE(
        invalidateForCanvasWidgetRenderStateChange(runtime(), 0, before, canvasWidgetRenderState(view())).has_value());
    ASSERT_EQ(runtime().dirty_count, 1u) << c.what;
    EXPECT_EQ(runtime().dirty_rects[0], c.dirty) << c.what;
  }
}

TEST_F(RenderStateTest, HoveringAChartRepaintsItsDetailBox) {
  const float values[] = {1, 2, 3, 4};
  const ChartSeries series[] = {{.values = values, .label = "sales"}};
  // Kept in a local so that the chart data can be set on node 1 before the tree is installed.
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, chart, 4, {10, 10, 120, 60}}});
  nodes[1].node.chart_series = series;
  nodes[1].node.chart_hover_detail = 1;
  install(nodes);
  view().canvas.widget_display = false;  // only the invalidation's own rectangle
  const CanvasWidgetRenderState before = canvasWidgetRenderState(view());
  view().canvas.hovered_widget_id = 4;
  view().canvas.pointer_present = true;
  // The point (100, 30) lies inside the chart, which covers x 10 to 130 and y 10 to 70. The hover
  // id has to be set as well, because the state leaves out the pointer while nothing is hovered.
  view().canvas.pointer_x = 100;
  view().canvas.pointer_y = 30;
  ASSERT_TRUE(
      invalidateForCanvasWidgetRenderStateChange(runtime(), 0, before, canvasWidgetRenderState(view())).has_value());
  ASSERT_EQ(runtime().dirty_count, 1u);
  const Rect dirty = runtime().dirty_rects[0];
  // The chart's frame and the detail box beside the pointer, which reaches
  // past the small chart.
  EXPECT_LE(dirty.x, 10);
  EXPECT_LE(dirty.y, 10);
  EXPECT_GE(dirty.x + dirty.width, 130);
  EXPECT_GE(dirty.y + dirty.height, 70);
  // The size of the detail box is not pinned down: the area just has to exceed the chart's own
  // 7200.
  EXPECT_GT(dirty.width * dirty.height, 120.0f * 60.0f) << dirty.x << " " << dirty.y << " " << dirty.width << " " << dirty.height;
}

TEST_F(RenderStateTest, DirtyListKeepsEightAndOutsideRectanglesRepaintTheView) {
  harness().addView(1, "child", ViewKind::gpu_surface, "canvas");
  view(1).frame = Rect{10, 20, 50, 50};  // relative to its parent at (0, 0)
  view(0).frame = Rect{100, 100, 400, 300};
  // This rectangle ends at x -20, left of the child, so clipping leaves nothing of it. The call
  // then repaints the whole child rather than skipping the repaint.
  ASSERT_TRUE(invalidateForCanvasWidgetDirty(runtime(), 1, Rect{-30, 0, 10, 10}).has_value());
  ASSERT_EQ(runtime().dirty_count, 1u);
  EXPECT_EQ(runtime().dirty_rects[0], (Rect{110, 120, 50, 50}));  // the whole child, in window coordinates
  ASSERT_TRUE(invalidateForCanvasWidgetDirty(runtime(), 1, Rect{5, 5, 10, 10}).has_value());
  // The offsets add up along the parents: 100 + 10 + 5 is 115 and 100 + 20 + 5 is 125.
  EXPECT_EQ(runtime().dirty_rects[1], (Rect{115, 125, 10, 10}));
  // Two rectangles are already listed, so nine more would make eleven. Equal rectangles are not
  // merged, and a call that finds the list full still succeeds.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(invalidateForCanvasWidgetDirty(runtime(), 0, Rect{0, 0, 1, 1}).has_value());
  EXPECT_EQ(runtime().dirty_count, 8u);
  EXPECT_TRUE(runtime().frame_needed);

  // Inside a refresh batch the view is only marked.
  runtime().refresh_batch_depth = 1;
  ASSERT_TRUE(invalidateForCanvasWidgetDirty(runtime(), 0, Rect{0, 0, 1, 1}).has_value());
  // The pending flags are kept per view; index 0 is the view passed to the call.
  EXPECT_TRUE(runtime().refresh_pending[0]);
  EXPECT_TRUE(runtime().accessibility_pending[0]);
}

TEST_F(RenderStateTest, ReconcileAfterScrollMovesHoverFocusAndPress) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                      {1, scroll_view, 2, {0, 0, 200, 200}},
                      {2, button, 3, {0, 0, 100, 30}},
                      {2, search_field, 4, {0, 250, 100, 30}}}));
  view().focused = true;
  view().canvas.focused_widget_id = 4;  // scrolled out: no focus target
  view().canvas.focus_visible_widget_id = 4;
  view().canvas.hovered_widget_id = 3;
  view().canvas.pressed_widget_id = 3;
  // Content scrolls up by 240: the field comes under the still pointer.
  view().canvas.layout_nodes[2].frame.y = -240;
  // The field moves from 250 to 10 and now covers y 10 to 40, so the point (20, 20) lies on it.
  // The frames are moved by hand, which leaves the stored ids stale for the call below to correct.
  view().canvas.layout_nodes[3].frame.y = 10;
  reconcileCanvasWidgetRenderStateAfterScroll(view(), Point{20, 20}, true);
  EXPECT_EQ(view().canvas.hovered_widget_id, 4u);
  // The cursor follows the newly hovered widget, a search field.
  EXPECT_EQ(view().canvas.cursor, static_cast<std::uint8_t>(ViewCursor::text));
  EXPECT_EQ(view().canvas.pressed_widget_id, 0u);  // the button left the clip
  EXPECT_EQ(view().canvas.focused_widget_id, 4u);  // the field is visible again
  EXPECT_EQ(view().canvas.focus_visible_widget_id, 4u);

  // Back at 250 the field is below the scroll view's lower edge at 200, so it has no focus target
  // any more.
  view().canvas.layout_nodes[3].frame.y = 250;
  // With false there is no pointer to test against, so hover ends and the cursor returns to the
  // arrow.
  reconcileCanvasWidgetRenderStateAfterScroll(view(), Point{}, false);
  EXPECT_EQ(view().canvas.hovered_widget_id, 0u);
  EXPECT_EQ(view().canvas.focused_widget_id, 0u);
  EXPECT_EQ(view().canvas.focus_visible_widget_id, 0u);
  EXPECT_EQ(view().canvas.cursor, static_cast<std::uint8_t>(ViewCursor::arrow));
}

TEST_F(RenderStateTest, TextEditableOnlyForVisibleEnabledInputs) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, text_area, 2, {0, 0, 100, 50}}, {1, text, 3, {0, 60, 100, 20}}}));
  EXPECT_TRUE(canEditCanvasWidgetText(view(), 2));
  EXPECT_FALSE(canEditCanvasWidgetText(view(), 3));
  EXPECT_FALSE(canEditCanvasWidgetText(view(), 0));
  // The flag is set on the root, not on the text area: a hidden ancestor is enough to refuse
  // editing.
  view().canvas.layout_nodes[0].node.hidden = 1;
  EXPECT_FALSE(canEditCanvasWidgetText(view(), 2));
}

}  // namespace
}  // namespace teskar
