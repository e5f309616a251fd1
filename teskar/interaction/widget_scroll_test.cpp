/*
 * Checks how wheel, keyboard and caret scrolling change a view's stored nodes, scroll states and
 * pending scroll events. Most tests build a small layout tree, install it in the fixture's view,
 * call a scroll function on a node index, then read back the live nodes. Offsets live in the
 * scroll view's value, while its content moves through the frames below it, so both are checked.
 * Events are only listed by a scroll and go out when the pending list is dispatched, which the
 * last tests drive with a recording app.
 */
#include "teskar/interaction/widget_scroll.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "teskar/interaction/byte_measure_fixture.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/runtime/view_registry.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

// A 200 × 100 scroll view (node 1) whose column reaches 300 points down, and a
// tall later sibling (node 4) that is not part of its content.
std::vector<WidgetLayoutNode> scrollTree() {
  // Each row gives depth, kind, widget id and frame, with parents before children. A scroll view's
  // content is the run of deeper rows after it, so node 4, back at depth 1, ends the run; counted
  // in, its 500 points would raise the extent from 300 to 500. Ids equal indexes for nodes 1 to 4,
  // which lets the tests use 1 for both.
  return layoutTree({{0, stack, 100, {0, 0, 400, 300}},
                     {1, scroll_view, 1, {0, 0, 200, 100}},
                     {2, column, 2, {0, 0, 200, 300}},
                     {3, button, 3, {0, 280, 50, 20}},
                     {1, button, 4, {250, 0, 50, 500}}});
}

class ScrollTest : public ByteMeasuredViewTest {
 protected:
  // Reaches the node stored in the view, which scrolling changes; the vector a test built keeps
  // its starting frames and can be compared against.
  WidgetLayoutNode& node(std::size_t i) { return view().canvas.layout_nodes[i]; }
};

TEST_F(ScrollTest, WheelPastTheEndStopsThereWithoutVelocity) {
  install(scrollTree());
  EXPECT_EQ(canvasWidgetScrollContentExtent(view(), 1, Rect{0, 0, 200, 100}), 300);
  const std::uint64_t revision = view().canvas.widget_revision;

  CanvasWidgetControlChange change = *applyCanvasWidgetScroll(view(), 1, 150, true, true);
  EXPECT_EQ(change.changed, 1);
  EXPECT_EQ(change.dirty, (Rect{0, 0, 200, 100}));
  // 150 points move the offset by 150 and leave a velocity of 60 times that, 9000.
  EXPECT_EQ(view().canvas.scroll_states[1], (ScrollState{150, 9000, 100, 300}));

  change = *applyCanvasWidgetScroll(view(), 1, 150, true, true);
  EXPECT_EQ(change.changed, 1);
  EXPECT_EQ(node(1).node.value, 200);
  // 150 + 150 is 300, but the largest offset is 300 of content less the 100-point viewport, so it
  // stops at 200 and the velocity drops to 0.
  EXPECT_EQ(view().canvas.scroll_states[1], (ScrollState{200, 0, 100, 300}));
  // The subtree moved; the later sibling did not, and the content extent
  // reads the same once scrolled.
  EXPECT_EQ(node(2).frame.y, -200);
  // 280 − 200. The laid-out frame and the node's own frame must agree, as translating the
  // descendants writes both.
  EXPECT_EQ(node(3).frame.y, 80);
  EXPECT_EQ(node(3).node.frame.y, 80);
  EXPECT_EQ(node(4).frame.y, 0);
  EXPECT_EQ(canvasWidgetScrollContentExtent(view(), 1, Rect{0, 0, 200, 100}), 300);
  EXPECT_EQ(view().canvas.widget_revision, revision + 2);

  // At the end a further wheel changes nothing.
  change = *applyCanvasWidgetScroll(view(), 1, 10, true, true);
  // The clamped offset equals the old one, so the move returns before it touches frames, semantics
  // or the pending list.
  EXPECT_EQ(change.changed, 0);
  EXPECT_EQ(view().canvas.widget_revision, revision + 2);
  // Two changes were written, yet the id is listed once because noting an event skips an id
  // already pending.
  ASSERT_EQ(view().canvas.pending_scroll_ids.size(), 1u);
  EXPECT_EQ(view().canvas.pending_scroll_ids[0], 1u);
}

TEST_F(ScrollTest, ElasticWheelIsResistedAndStopsAShareOfTheViewportBeyondTheEdge) {
  std::vector<WidgetLayoutNode> tree = scrollTree();
  // Mode 2 turns elastic on whatever the theme says.
  tree[1].node.elastic_override = 2;
  install(tree);
  ASSERT_EQ(applyCanvasWidgetScroll(view(), 1, 200, true, true)->changed, 1);
  // Reaching the edge exactly is not overscroll, so the full 200 points count.
  EXPECT_EQ(node(1).node.value, 200);

  ASSERT_EQ(applyCanvasWidgetScroll(view(), 1, 50, true, true)->changed, 1);
  // Past the edge a step counts for 0.38 of its length: 50 points add 19, giving 219. The velocity
  // below still comes from the full step, 50 × 60.
  EXPECT_EQ(node(1).node.value, 200 + 50 * 0.38f);
  EXPECT_EQ(view().canvas.scroll_states[1].velocity, 3000);
  applyCanvasWidgetScroll(view(), 1, 100, true, true);
  // 219 + 38 would be 257; the limit is the edge at 200 plus 35 points.
  EXPECT_EQ(node(1).node.value, 235);  // 0.35 of the 100-point viewport
  EXPECT_EQ(view().canvas.scroll_states[1].velocity, 6000);
  EXPECT_EQ(node(3).frame.y, 280 - 235);

  // The same view under the non-elastic flag, or without elastic allowed,
  // stops at the edge.
  for (const bool non_elastic : {true, false}) {
    tree[1].node.non_elastic = non_elastic;
    install(tree);
    // The loop variable is passed as the elastic permission too, so each pass has exactly one
    // reason to stop at the edge: first the node's flag, then the missing permission. Both take
    // the plain clamping path, where 0 − 40 becomes 0 and the cut-off step leaves no velocity.
    applyCanvasWidgetScroll(view(), 1, -40, true, non_elastic);
    EXPECT_EQ(node(1).node.value, 0) << non_elastic;
    EXPECT_EQ(view().canvas.scroll_states[1].velocity, 0) << non_elastic;
  }
}

TEST_F(ScrollTest, ElasticFollowsTheOverrideElseTheTheme) {
  const struct {
    std::uint8_t override_mode;
    bool theme_elastic;
    float offset;
  } cases[] = {{0, false, 0}, {0, true, -10 * 0.38f}, {1, true, 0}, {2, false, -10 * 0.38f}};
  for (const auto& c : cases) {
    std::vector<WidgetLayoutNode> tree = scrollTree();
    tree[1].node.elastic_override = c.override_mode;
    // The theme is read at the time of the scroll, so it has to be set before the wheel below.
    // Mode 0 follows it, 1 and 2 overrule it.
    view().canvas.theme.motion_flags[0] = c.theme_elastic;
    install(tree);
    applyCanvasWidgetScroll(view(), 1, -10, true, true);
    EXPECT_EQ(node(1).node.value, c.offset) << int(c.override_mode) << c.theme_elastic;
  }
}

TEST_F(ScrollTest, KeyboardScrollHasNoVelocityAndStartAndEndJump) {
  install(scrollTree());
  applyCanvasWidgetScroll(view(), 1, 120, true, true);
  // 120 + 500 is clamped to 200. A step that is not from the wheel writes a velocity of 0, which
  // clears what the wheel before it left.
  ASSERT_EQ(applyCanvasWidgetScroll(view(), 1, 500, false, false)->changed, 1);
  EXPECT_EQ(view().canvas.scroll_states[1], (ScrollState{200, 0, 100, 300}));

  applyCanvasWidgetScroll(view(), 1, -30, true, true);
  // Makes sure there is a velocity for the jump to stop; otherwise the zero expected below would
  // prove nothing.
  ASSERT_NE(view().canvas.scroll_states[1].velocity, 0);
  ASSERT_EQ(applyCanvasWidgetScrollKeyboardTarget(view(), 1, false)->changed, 1);
  EXPECT_EQ(node(1).node.value, 0);
  EXPECT_EQ(node(3).frame.y, 280);
  EXPECT_EQ(view().canvas.scroll_states[1], (ScrollState{0, 0, 100, 300}));
  ASSERT_EQ(applyCanvasWidgetScrollKeyboardTarget(view(), 1, true)->changed, 1);
  EXPECT_EQ(node(1).node.value, 200);
  // Already at 200, so the jump finds no difference and reports no change.
  EXPECT_EQ(applyCanvasWidgetScrollKeyboardTarget(view(), 1, true)->changed, 0);
  // Only scroll views take the keyboard jumps.
  EXPECT_EQ(applyCanvasWidgetScrollKeyboardTarget(view(), 2, true)->changed, 0);
}

TEST_F(ScrollTest, NodesThatDoNotScrollAnswerTheEmptyResult) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    void (*adjust)(std::vector<WidgetLayoutNode>&);
    std::size_t node;
    float delta;
  } cases[] = {
      {"virtual list with explicit count 0", [](auto& t) { t[1].node.virtualised = 1; }, 1, 50},
      {"empty viewport", [](auto& t) { t[1].node.padding[0] = 100; }, 1, 50},
      {"not a scroll kind", [](auto&) {}, 2, 50},
      {"past the nodes", [](auto&) {}, 9, 50},
      {"delta not a number", [](auto&) {}, 1, nan},
      {"content fits", [](auto& t) { t[2].frame.height = 50; t[3].frame.y = 0; }, 1, 50},
  };
  for (const auto& c : cases) {
    std::vector<WidgetLayoutNode> tree = scrollTree();
    c.adjust(tree);
    install(tree);
    // Each case is turned away at a different point: the index and the NaN before the kind is
    // looked at, the column by its kind, the uncounted list and the zero-height viewport (100 −
    // 100 of padding) by the viewport check. Content that fits gets through to the clamp, where an
    // extent of 100 leaves a largest offset of 0.
    const CanvasWidgetControlChange change = *applyCanvasWidgetScroll(view(), c.node, c.delta, true, true);
    EXPECT_EQ(change.changed, 0) << c.what;
    EXPECT_EQ(change.dirty, Rect{}) << c.what;
    EXPECT_TRUE(view().canvas.pending_scroll_ids.empty()) << c.what;
    EXPECT_EQ(node(2).frame.y, tree[2].frame.y) << c.what;
  }
}

TEST_F(ScrollTest, VirtualScrollViewScrollsOverItsItemCount) {
  std::vector<WidgetLayoutNode> tree = scrollTree();
  tree[1].node.virtualised = 1;
  tree[1].node.virtual_item_count = 1000;
  tree[1].node.virtual_item_extent = 20;
  install(tree);
  // 1000 items of 20 points. A virtual view takes its extent from the item count and ignores the
  // 300-point column below it.
  EXPECT_EQ(canvasWidgetScrollContentExtent(view(), 1, Rect{0, 0, 200, 100}), 20000);
  applyCanvasWidgetScrollKeyboardTarget(view(), 1, true);
  // 20000 − 100, the extent less the viewport.
  EXPECT_EQ(node(1).node.value, 19900);
}

TEST_F(ScrollTest, WheelOnATextAreaMovesItsOffsetOnly) {
  std::vector<WidgetLayoutNode> tree = layoutTree({{0, text_area, 5, {0, 0, 200, 60}}});
  const std::string text = "1\n2\n3\n4\n5\n6\n7\n8";
  tree[0].node.text = text;
  install(tree);
  const WidgetNode& area = node(0).node;
  const float max_offset = textInputMaxScrollOffsetForWidget(area, view().canvas.theme);
  // The text must be taller than the area, or the wheel step below would have nowhere to go.
  ASSERT_GT(max_offset, 0);
  const CanvasWidgetControlChange change = *applyCanvasWidgetScroll(view(), 0, 1000, true, true);
  EXPECT_EQ(change.changed, 1);
  EXPECT_EQ(change.dirty, (Rect{0, 0, 200, 60}));
  EXPECT_EQ(area.value, max_offset);
  // A text area lists no scroll event and leaves its scroll state slot alone; the offset is held
  // in the node's value only.
  EXPECT_TRUE(view().canvas.pending_scroll_ids.empty());
  EXPECT_EQ(view().canvas.scroll_states[0], ScrollState{});
  EXPECT_EQ(applyCanvasWidgetScroll(view(), 0, 5, false, false)->changed, 0);

  // A disabled text area has no viewport and does not scroll.
  tree[0].node.disabled = 1;
  install(tree);
  EXPECT_EQ(applyCanvasWidgetScroll(view(), 0, -10, true, true)->changed, 0);

  // An offset that is not a number counts as 0: a step starts from the top
  // instead of carrying NaN on.
  tree[0].node.disabled = 0;
  tree[0].node.value = std::numeric_limits<float>::quiet_NaN();
  install(tree);
  ASSERT_EQ(applyCanvasWidgetScroll(view(), 0, 5, false, false)->changed, 1);
  EXPECT_EQ(area.value, 5);
}

// Builds a key press with no modifier held; tests set a modifier or another phase on the record
// afterwards.
CanvasWidgetKeyboardInput keyDown(std::string_view key) {
  CanvasWidgetKeyboardInput record;
  record.key = key;
  record.phase = CanvasWidgetKeyboardPhase::key_down;
  return record;
}

TEST(ScrollKeys, LinesArePartsOfThePageWithAFloor) {
  WidgetNode tall;
  tall.frame = Rect{0, 0, 100, 420};
  tall.padding[0] = 10;
  tall.padding[2] = 10;  // a page of 400
  // With no padding the page is 40: 0.35 of it is 14, raised to the 24-point floor, while a page
  // step is 0.85 × 40 = 34, above the line and so kept.
  WidgetNode short_one;
  short_one.frame = Rect{0, 0, 100, 40};
  const struct {
    const WidgetNode* node;
    std::string_view key;
    ScrollKeyAction action;
    float delta;
  } cases[] = {
      {&tall, "ArrowDown", ScrollKeyAction::by_delta, 140},  {&tall, "arrowright", ScrollKeyAction::by_delta, 140},
      {&tall, "arrowup", ScrollKeyAction::by_delta, -140},   {&tall, "ARROWLEFT", ScrollKeyAction::by_delta, -140},
      {&tall, "pagedown", ScrollKeyAction::by_delta, 340},   {&tall, "PageUp", ScrollKeyAction::by_delta, -340},
      {&short_one, "arrowdown", ScrollKeyAction::by_delta, 24}, {&short_one, "pagedown", ScrollKeyAction::by_delta, 34},
      {&tall, "Home", ScrollKeyAction::to_start, 0},         {&tall, "end", ScrollKeyAction::to_end, 0},
      {&tall, "arrowdow", ScrollKeyAction::none, 0},         {&tall, "space", ScrollKeyAction::none, 0},
  };
  for (const auto& c : cases) {
    const ScrollKeyIntent intent = widgetScrollKeyboardIntent(*c.node, keyDown(c.key));
    // Names match whole and in any letter case, so "arrowdow" asks for nothing. Home and End carry
    // a delta of 0, since the intent knows only the node and not its content extent.
    EXPECT_EQ(intent.action, c.action) << c.key;
    EXPECT_EQ(intent.delta, c.delta) << c.key;
    EXPECT_EQ(intent.present, c.action != ScrollKeyAction::none) << c.key;
  }
  CanvasWidgetKeyboardInput with_option = keyDown("arrowdown");
  with_option.option = 1;
  EXPECT_EQ(widgetScrollKeyboardIntent(tall, with_option).present, 0);
  CanvasWidgetKeyboardInput up = keyDown("arrowdown");
  up.phase = CanvasWidgetKeyboardPhase::key_up;
  EXPECT_EQ(widgetScrollKeyboardIntent(tall, up).present, 0);
  WidgetNode disabled = tall;
  disabled.disabled = 1;
  EXPECT_EQ(widgetScrollKeyboardIntent(disabled, keyDown("home")).present, 0);
  CanvasWidgetKeyboardInput shifted = keyDown("pagedown");
  shifted.shift = 1;
  // Shift is not among the modifiers that cancel a scroll key, so the full page step remains.
  EXPECT_EQ(widgetScrollKeyboardIntent(tall, shifted).delta, 340);
}

TEST_F(ScrollTest, PendingEventsListEachScrollViewOnceAndAtMostEight) {
  // The second 5 is a duplicate. After 5, 1, 2, 3, 4, 6, 7, 8 the list is full, so 9 is dropped
  // silently, and the last 1 is already there.
  for (std::uint64_t id : {5, 5, 1, 2, 3, 4, 6, 7, 8, 9, 1}) noteCanvasWidgetScrollEvent(view(), id);
  const auto& pending = view().canvas.pending_scroll_ids;
  ASSERT_EQ(pending.size(), 8u);
  EXPECT_EQ(pending[0], 5u);
  EXPECT_EQ(pending[7], 8u);
}

TEST_F(ScrollTest, ThreeChangesInOneBatchSendOneEvent) {
  install(scrollTree());
  testing::AppRecorder& app = harness().app();
  app.clear();
  applyCanvasWidgetScroll(view(), 1, 20, true, true);
  applyCanvasWidgetScroll(view(), 1, 20, false, false);
  applyCanvasWidgetScroll(view(), 1, 20, true, true);
  ASSERT_TRUE(dispatchPendingCanvasWidgetScrollEvents(runtime(), app.handle(), 0).has_value());
  ASSERT_EQ(app.count(EventKind::canvas_widget_scroll), 1u);
  const std::string& json = app.events().back().json;
  EXPECT_NE(json.find("\"widgetId\":1"), std::string::npos) << json;
  // The event is built at dispatch from the view's current state, so it carries the sum of the
  // three steps. Its velocity is that of the last wheel step alone, 20 × 60, as the keyboard step
  // in between had reset it.
  EXPECT_NE(json.find("\"offset\":60"), std::string::npos) << json;
  EXPECT_NE(json.find("\"velocity\":1200"), std::string::npos) << json;
  EXPECT_NE(json.find("\"viewportHeight\":100"), std::string::npos) << json;
  EXPECT_NE(json.find("\"contentExtent\":300"), std::string::npos) << json;
  EXPECT_TRUE(view().canvas.pending_scroll_ids.empty());
  // The list was emptied by the first dispatch, so a second one sends nothing.
  ASSERT_TRUE(dispatchPendingCanvasWidgetScrollEvents(runtime(), app.handle(), 0).has_value());
  EXPECT_EQ(app.count(EventKind::canvas_widget_scroll), 1u);
}

TEST_F(ScrollTest, ADeliveryErrorEndsTheLoopAndDropsTheRest) {
  install(layoutTree({{0, stack, 100, {0, 0, 400, 300}},
                      {1, scroll_view, 1, {0, 0, 200, 100}},
                      {2, column, 2, {0, 0, 200, 300}},
                      {1, scroll_view, 3, {200, 0, 200, 100}},
                      {2, column, 4, {200, 0, 200, 300}}}));
  noteCanvasWidgetScrollEvent(view(), 77);  // no longer in the tree: skipped
  applyCanvasWidgetScroll(view(), 1, 10, true, true);
  applyCanvasWidgetScroll(view(), 3, 10, true, true);
  testing::AppRecorder& app = harness().app();
  app.clear();
  runtime().propagate_dispatch_errors = true;
  app.failWith(Error::InvalidCommand, EventKind::canvas_widget_scroll);
  const Status status = dispatchPendingCanvasWidgetScrollEvents(runtime(), app.handle(), 0);
  // The recorder and the flag are put back before the asserts, because a failing ASSERT leaves the
  // test at once and would skip the reset.
  app.succeed();
  runtime().propagate_dispatch_errors = false;
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), Error::InvalidCommand);
  // The list is cleared before the first delivery, so the event for widget 3, never sent after the
  // failure on widget 1, is not kept for a later dispatch.
  EXPECT_TRUE(view().canvas.pending_scroll_ids.empty());
  EXPECT_EQ(app.count(EventKind::canvas_widget_scroll), 1u);
}

TEST_F(ScrollTest, CaretIntoViewStoresTheLargestOffsetAtTheEndOfALongField) {
  std::vector<WidgetLayoutNode> tree = layoutTree({{0, text_field, 5, {0, 0, 224, 32}}});
  const std::string text(100, 'a');
  tree[0].node.text = text;
  // An empty selection after the last of the 100 characters puts the caret at the end of the text.
  tree[0].node.selection_range = {{100, 100}, true};
  install(tree);
  // Starts from 0 so that the offset checked below can only come from the call.
  node(0).node.value = 0;
  scrollCanvasTextInputCaretIntoView(view(), 0);
  // A clip 200 wide (224 less 12 on each side): W(text) − 199.
  EXPECT_EQ(node(0).node.value, 700 - 199);
}

}  // namespace
}  // namespace teskar
