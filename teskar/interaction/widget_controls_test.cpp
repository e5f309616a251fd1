/*
 * Checks the canvas control operations by building small layout trees, installing them into the
 * fixture's view, running one operation and reading the result back. The change record returned by
 * a call is compared together with the node state and with the lists the view keeps beside it:
 * toggled accordions, pending slider and resize ids, layout tweens. Operations mostly name a
 * widget by id, while the checks read nodes by their position in the tree, so inserting a row
 * shifts the expectations. A tree has to be installed before its nodes are read, and the focused
 * widget set before a key is applied.
 */
#include "teskar/interaction/widget_controls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/widget_targets.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

// Comparing a whole result with this record also requires an empty dirty rectangle, which a check
// of `changed` alone would miss.
constexpr CanvasWidgetControlChange kNoChange{};

// Leaves the other modifiers at their defaults; a test that needs Control sets it on the returned
// input.
CanvasWidgetKeyboardInput key(std::string_view name, bool shift = false) {
  CanvasWidgetKeyboardInput input;
  input.key = name;
  input.shift = shift ? 1 : 0;
  return input;
}

// Access to nodes by position. In several trees the ids count from 1, so node(1) is then the
// widget with id 2.
class ControlTest : public CanvasViewTest {
 protected:
  static WidgetLayoutNode& node(std::size_t index) { return view().canvas.layout_nodes[index]; }
  // Unwraps a result. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value; after an error the test is marked failed and goes on with kNoChange.
  static CanvasWidgetControlChange ok(const Result<CanvasWidgetControlChange>& result) {
    EXPECT_TRUE(result.has_value());
    return result.value_or(kNoChange);
  }
};

TEST_F(ControlTest, ValuesClampToTheUnitRangeAndNaNBecomesOne) {
  // Each row gives depth, kind, id and frame (x, y, width, height); a row belongs to the nearest
  // row above it that is one level shallower.
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, progress, 2, {10, 10, 100, 10}}}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The cases share one node, so their order matters: each starts from the value the previous one
  // stored. NaN counts as a change because -2 left 0 behind, and the second 0.25 does not because
  // the first already stored it.
  const struct {
    float in;
    float stored;
    bool changed;
  } cases[] = {{1.5f, 1, true}, {1, 1, false}, {-2, 0, true}, {nan, 1, true}, {0.25f, 0.25f, true}, {0.25f, 0.25f, false}};
  for (const auto& c : cases) {
    // Read before the call, since the counter runs on across the cases: a real change adds exactly
    // 1, a repeated value adds nothing.
    const std::uint64_t revision = view().canvas.widget_revision;
    const CanvasWidgetControlChange change = ok(setCanvasWidgetValue(view(), 1, c.in));
    EXPECT_EQ(node(1).node.value, c.stored) << c.in;
    EXPECT_EQ(change.changed != 0, c.changed) << c.in;
    EXPECT_EQ(view().canvas.widget_revision, revision + (c.changed ? 1 : 0)) << c.in;
    if (c.changed) {
      EXPECT_EQ(change.dirty, (Rect{10, 10, 100, 10}));
    }
  }
}

TEST_F(ControlTest, BooleanControlsFlipAndAccordionsAreRemembered) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, checkbox, 2, {0, 0, 20, 20}},
                                                    {1, accordion, 3, {0, 30, 200, 20}},
                                                    {1, checkbox, 4, {0, 60, 20, 20}},
                                                    {1, button, 5, {0, 90, 20, 20}}});
  nodes[1].node.value = 0.7f;  // on without the selected flag
  // Position 3 is the checkbox with id 4, used below as the disabled control that must not flip.
  nodes[3].node.disabled = 1;
  install(nodes);
  // The value 0.7 is at least 0.5, so the checkbox counts as on and the first flip turns it off.
  // Flips write value and selected flag together, which brings the two into agreement.
  EXPECT_EQ(ok(toggleCanvasWidgetBooleanControl(view(), 2)).changed, 1u);
  EXPECT_EQ(node(1).node.value, 0.0f);
  EXPECT_EQ(node(1).node.selected, 0u);
  EXPECT_EQ(ok(toggleCanvasWidgetBooleanControl(view(), 2)).changed, 1u);
  EXPECT_EQ(node(1).node.value, 1.0f);
  EXPECT_EQ(node(1).node.selected, 1u);

  // Three flips must leave one entry for the accordion, not one for each flip.
  for (int i = 0; i < 3; ++i) ok(toggleCanvasWidgetBooleanControl(view(), 3));
  ASSERT_EQ(view().canvas.toggled_accordion_ids.size(), 1u);
  EXPECT_EQ(view().canvas.toggled_accordion_ids[0], 3u);

  // None of these may flip: 0 and 99 are not in the tree, 4 is disabled and 5 is a plain button.
  for (std::uint64_t id : {0u, 4u, 5u, 99u}) EXPECT_EQ(ok(toggleCanvasWidgetBooleanControl(view(), id)), kNoChange) << id;
}

TEST_F(ControlTest, SelectionTurnsOffOnlyTheItemsGroup) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, radio_group, 2, {0, 0, 300, 20}},
                                                    {2, radio, 3, {0, 0, 100, 20}},
                                                    {2, radio, 4, {100, 0, 100, 20}},
                                                    {1, radio_group, 5, {0, 40, 300, 20}},
                                                    {2, radio, 6, {0, 40, 100, 20}}});
  // One radio starts on in each group, so the test can tell clearing the group from clearing every
  // radio in the view.
  nodes[2].node.selected = 1;
  nodes[5].node.selected = 1;
  install(nodes);
  const CanvasWidgetControlChange change = ok(setCanvasWidgetSelected(view(), 4));
  EXPECT_EQ(change.dirty, (Rect{0, 0, 200, 20}));  // both radios of the group
  EXPECT_EQ(node(2).node.selected, 0u);
  EXPECT_EQ(node(3).node.selected, 1u);
  EXPECT_EQ(node(3).node.value, 1.0f);
  EXPECT_EQ(node(5).node.selected, 1u);  // another group
  // The group is already in the wanted state, so a repeated selection reports nothing to redraw.
  EXPECT_EQ(ok(setCanvasWidgetSelected(view(), 4)), kNoChange);
  EXPECT_EQ(ok(setCanvasWidgetSelected(view(), 2)), kNoChange);  // a group is not selectable
}

TEST_F(ControlTest, MenuItemsSelectOnlyInMenusWithACheckedItem) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, menu, 1, {0, 0, 200, 60}},
                                                    {1, menu_item, 2, {0, 0, 200, 30}},
                                                    {1, menu_item, 3, {0, 30, 200, 30}}});
  install(nodes);
  // With no item on, the menu is treated as a list of commands, and choosing one must not leave a
  // mark.
  EXPECT_EQ(ok(setCanvasWidgetSelected(view(), 3)), kNoChange);
  EXPECT_EQ(node(2).node.selected, 0u);
  // The same tree is installed again with item 2 on, which makes the menu one that carries a
  // selection.
  nodes[1].node.selected = 1;
  install(nodes);
  EXPECT_EQ(ok(setCanvasWidgetSelected(view(), 3)).changed, 1u);
  EXPECT_EQ(node(1).node.selected, 0u);
  EXPECT_EQ(node(2).node.selected, 1u);
}

TEST_F(ControlTest, TreeRowsSelectWithinTheirTree) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, WidgetKind::tree, 2, {0, 0, 200, 100}},
                                                    {2, list_item, 3, {0, 0, 200, 30}},
                                                    {3, list_item, 4, {0, 30, 200, 30}},
                                                    {1, WidgetKind::tree, 5, {200, 0, 200, 100}},
                                                    {2, list_item, 6, {200, 0, 200, 30}}});
  // The role makes these list items tree rows. Row 4 is a child of row 3, so grouping by parent,
  // as for ordinary list items, would leave row 3 on.
  for (std::size_t i : {2u, 3u, 5u}) nodes[i].node.role_override = static_cast<std::uint8_t>(SemanticRole::treeitem);
  nodes[2].node.selected = 1;
  nodes[5].node.selected = 1;
  install(nodes);
  ok(setCanvasWidgetSelected(view(), 4));  // a row of another depth, same tree
  EXPECT_EQ(node(2).node.selected, 0u);
  EXPECT_EQ(node(3).node.selected, 1u);
  EXPECT_EQ(node(5).node.selected, 1u);
}

// Split view S (0,0,400,300) with pane A, divider D (8 wide) and pane B
// holding a button; fraction 0.25 laid out.
std::vector<WidgetLayoutNode> splitView() {
  // The divider takes 8 of the 400 points, leaving 392 for the panes: 0.25 x 392 = 98 for A, so
  // the divider starts at 98 and B at 106 with 294. The button follows B one level deeper and is
  // therefore its child.
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, split_view, 1, {0, 0, 400, 300}},
                                                    {1, panel, 2, {0, 0, 98, 300}},
                                                    {1, split_divider, 3, {98, 0, 8, 300}},
                                                    {1, panel, 4, {106, 0, 294, 300}},
                                                    {2, button, 5, {116, 10, 50, 20}}});
  // The split view's own value holds the fraction; it has to agree with the frames above.
  nodes[0].node.value = 0.25f;
  return nodes;
}

TEST_F(ControlTest, SplitFractionLaysOutPanesAndMovesTheSecondPanesContent) {
  install(splitView());
  const CanvasWidgetControlChange change = ok(applyCanvasWidgetSplitFractionMoved(view(), 0, 0.5f, true));
  EXPECT_EQ(change.dirty, (Rect{0, 0, 400, 300}));
  // 0.5 x 392 gives each pane 196. B starts after the divider at 196 + 8 = 204, which is 98
  // further right than before, and its button moves by the same amount.
  EXPECT_EQ(node(1).frame, (Rect{0, 0, 196, 300}));
  EXPECT_EQ(node(2).frame.x, 196.0f);
  EXPECT_EQ(node(3).frame, (Rect{204, 0, 196, 300}));
  // A layout node holds its frame twice, and both copies have to move together.
  EXPECT_EQ(node(3).node.frame, node(3).frame);
  EXPECT_EQ(node(4).frame.x, 214.0f);  // +98
  EXPECT_EQ(node(4).node.frame.x, 214.0f);
  EXPECT_EQ(node(0).node.value, 0.5f);
  // The divider carries the fraction as its value too, in step with the split view.
  EXPECT_EQ(node(2).node.value, 0.5f);
  ASSERT_EQ(view().canvas.pending_resize_ids.size(), 1u);
  EXPECT_EQ(view().canvas.pending_resize_ids[0], 1u);

  // Neither the fraction already stored, nor NaN, nor a node of another kind changes anything;
  // position 1 is pane A.
  EXPECT_EQ(ok(applyCanvasWidgetSplitFractionMoved(view(), 0, 0.5f, true)), kNoChange);
  EXPECT_EQ(ok(applyCanvasWidgetSplitFractionMoved(view(), 0, std::nanf(""), true)), kNoChange);
  EXPECT_EQ(ok(applyCanvasWidgetSplitFractionMoved(view(), 1, 0.3f, true)), kNoChange);  // not a split
}

TEST_F(ControlTest, SplitFractionKeepsTheMinimumWidths) {
  // With 392 points to share, B's 39.2 caps the fraction at 1 - 39.2 / 392 = 0.9, and A's 50 sets
  // a floor of 50 / 392 = 0.127551. Without minimums a request for 0 still ends at 0.0001. In the
  // last case 300 + 200 exceeds 392, so 0.25 stays stored.
  const struct {
    float first_min;
    float second_min;
    float fraction;
    float expected;
  } cases[] = {
      {0, 39.2f, 0.95f, 0.9f},    // B keeps 10 % of the 392 available points
      {50, 0, 0.1f, 0.127551f},   // A keeps 50 points
      {0, 0, 0, 0.0001f},
      // Both minimums cannot be met: the range shrinks to the proportional
      // fraction, and the stored fraction clamped to it counts as unchanged.
      {300, 200, 0.1f, 0.25f},
  };
  for (const auto& c : cases) {
    // A fresh tree for each case, so that every move starts from 0.25.
    std::vector<WidgetLayoutNode> nodes = splitView();
    nodes[1].node.min_size[0] = c.first_min;
    nodes[3].node.min_size[0] = c.second_min;
    install(nodes);
    ok(applyCanvasWidgetSplitFractionMoved(view(), 0, c.fraction, false));
    EXPECT_NEAR(node(0).node.value, c.expected, 1e-5) << c.first_min << " " << c.second_min << " " << c.fraction;
    // Without `note_event` the move stays silent and queues no resize event.
    EXPECT_EQ(view().canvas.pending_resize_ids.size(), 0u);
  }
}

TEST_F(ControlTest, DividerDragDropsTheRunningTweenOfItsSplit) {
  install(splitView());
  view().canvas.layout_tweens.count = 0;
  // The split's tween goes in the middle, so its removal shows how the gap is filled.
  for (std::uint64_t id : {7u, 1u, 8u}) (void)view().canvas.layout_tweens.push({.widget_id = id}, Error::NoSpaceLeft);
  // The divider's centre follows the pointer: x = 200 + 4 puts it at 0.5.
  EXPECT_EQ(ok(applyCanvasWidgetSplitDividerPointer(view(), 3, 200)).changed, 1u);
  // A pointer at 200 centres the 8 wide divider over 196 to 204, which gives A 196 of 392 points.
  EXPECT_EQ(node(0).node.value, 0.5f);
  // The pointer call names divider 3, but the tween dropped is the one of its split view, id 1.
  ASSERT_EQ(view().canvas.layout_tweens.size(), 2u);
  EXPECT_EQ(view().canvas.layout_tweens[0].widget_id, 7u);
  EXPECT_EQ(view().canvas.layout_tweens[1].widget_id, 8u);  // the last took the freed slot
  // An id without a tween leaves the list as it is.
  removeCanvasWidgetLayoutTween(view(), 99);
  EXPECT_EQ(view().canvas.layout_tweens.size(), 2u);
}

TEST_F(ControlTest, SlidersFollowThePointerAndQueueAtMostFourChanges) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}}});
  for (std::uint64_t id = 10; id < 15; ++id) {
    // A tree built from a single row has no parent to link to, so the next line ties the slider to
    // the stack at position 0. Ids 10 to 14 end up at positions 1 to 5.
    nodes.push_back(layoutTree({{1, slider, id, {0, static_cast<float>(id - 10) * 30, 200, 20}}})[0]);
    nodes.back().parent_index = {0, true};
  }
  install(nodes);
  // The slider spans 0 to 200, so x = 50 means 50 / 200 = 0.25; further down, x = -40 lies left of
  // it and clamps to 0.
  EXPECT_EQ(ok(applyCanvasWidgetSliderValue(view(), 10, 50)).changed, 1u);
  EXPECT_EQ(node(1).node.value, 0.25f);
  EXPECT_EQ(ok(applyCanvasWidgetSliderValue(view(), 10, 50)), kNoChange);
  EXPECT_EQ(ok(applyCanvasWidgetSliderValue(view(), 10, -40)).changed, 1u);
  EXPECT_EQ(node(1).node.value, 0.0f);
  // With slider 10 that makes five sliders moved, one more than the queue holds.
  for (std::uint64_t id = 11; id < 15; ++id) ok(applyCanvasWidgetSliderValue(view(), id, 100));
  ASSERT_EQ(view().canvas.pending_slider_ids.size(), 4u);

  // Forgets the events recorded so far, so that the count covers this dispatch alone.
  harness().app().clear();
  ASSERT_TRUE(dispatchPendingCanvasWidgetChangeEvents(runtime(), harness().app().handle(), 0).has_value());
  EXPECT_EQ(harness().app().count(EventKind::canvas_widget_change), 4u);
  EXPECT_EQ(view().canvas.pending_slider_ids.size(), 0u);
}

TEST_F(ControlTest, ResizeEventsCarryATweensTargetAndStopAtADeliveryError) {
  std::vector<WidgetLayoutNode> nodes = splitView();
  // A second split view without panes is enough here, because sending its event needs only the
  // node itself.
  nodes.push_back(layoutTree({{0, split_view, 9, {0, 300, 400, 10}}})[0]);
  install(nodes);
  noteCanvasWidgetResizeEvent(view(), 1);
  noteCanvasWidgetResizeEvent(view(), 9);
  // Noting split 1 a second time adds no entry, hence two events below.
  noteCanvasWidgetResizeEvent(view(), 1);
  (void)view().canvas.layout_tweens.push({.widget_id = 1, .target = 0.75f}, Error::NoSpaceLeft);
  harness().app().clear();
  ASSERT_TRUE(dispatchPendingCanvasWidgetResizeEvents(runtime(), harness().app().handle(), 0).has_value());
  const auto& events = harness().app().events();
  ASSERT_EQ(events.size(), 2u);
  // The stored fraction is still 0.25, so finding 0.75 shows that the tween's target was sent.
  // Split 1 comes first because it was noted first.
  EXPECT_NE(events[0].json.find("0.75"), std::string::npos) << events[0].json;

  // Lets the failure of the app come back as the result of the dispatch.
  runtime().propagate_dispatch_errors = true;
  harness().app().failWith(Error::InvalidRequest);
  noteCanvasWidgetResizeEvent(view(), 1);
  noteCanvasWidgetResizeEvent(view(), 9);
  EXPECT_FALSE(dispatchPendingCanvasWidgetResizeEvents(runtime(), harness().app().handle(), 0).has_value());
  EXPECT_EQ(view().canvas.pending_resize_ids.size(), 0u);  // the rest is lost
  // Failure and flag are both put back, so that neither reaches whatever uses the same runtime
  // next.
  harness().app().succeed();
  runtime().propagate_dispatch_errors = false;
}

TEST_F(ControlTest, ResizablePanelsNeverShrinkBelowTheirFloor) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, resizable_panel, 2, {10, 10, 200, 30}}}));
  // The dirty rectangle covers the old and the new width, here the wider 220.
  EXPECT_EQ(ok(applyCanvasWidgetResizableDelta(view(), 2, 20)).dirty, (Rect{10, 10, 220, 30}));
  EXPECT_EQ(node(1).frame.width, 220.0f);
  // 220 - 500 is negative, so the floor applies: max(30, 48) = 48, written to both copies of the
  // frame.
  ok(applyCanvasWidgetResizableDelta(view(), 2, -500));
  EXPECT_EQ(node(1).frame.width, 48.0f);
  EXPECT_EQ(node(1).node.frame.width, 48.0f);
  // At the floor a further -1 clamps back to 48 and changes nothing, like a delta of 0; an
  // infinite delta is ignored.
  for (float dx : {-1.0f, 0.0f, std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(ok(applyCanvasWidgetResizableDelta(view(), 2, dx)), kNoChange) << dx;
  }
}

TEST_F(ControlTest, ToggleKnobTravel) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, toggle, 2, {0, 0, 60, 30}},
                                                    {1, toggle, 3, {0, 40, 4, 4}},
                                                    {1, checkbox, 4, {0, 80, 30, 30}}});
  nodes[1].node.selected = 1;
  install(nodes);
  // Track 52.5 x 24 (1.75 x the height), inset 2, knob 20: from 2 to 30.5.
  const CanvasWidgetToggleTravel travel = canvasWidgetToggleAnimation(view(), 2);
  EXPECT_EQ(travel.present, 1u);
  // The knob's right end is 52.5 - 2 - 20 = 30.5, and 30.5 - 2 = 28.5.
  EXPECT_EQ(travel.travel, 28.5f);
  EXPECT_EQ(travel.on, 1u);
  // The whole frame of the widget has to be redrawn, not just the narrower track.
  EXPECT_EQ(travel.dirty, (Rect{0, 0, 60, 30}));
  EXPECT_EQ(canvasWidgetToggleAnimation(view(), 3), CanvasWidgetToggleTravel{});  // too small for its knob
  EXPECT_EQ(canvasWidgetToggleAnimation(view(), 4), CanvasWidgetToggleTravel{});
}

TEST(ControlKeys, SliderAndDividerKeyValues) {
  // Every case starts from 0.5. The mixed spellings show that key names match in any letter case,
  // and an empty expectation means the control leaves that key alone.
  const struct {
    std::string_view key;
    bool shift;
    std::optional<float> slider;
    std::optional<float> divider;
  } cases[] = {
      {"ArrowRight", true, 0.6f, 0.6f},  {"arrowleft", false, 0.45f, 0.45f}, {"ArrowUp", false, 0.55f, std::nullopt},
      {"ArrowDown", true, 0.4f, std::nullopt}, {"Home", false, 0.0f, 0.0f}, {"END", true, 1.0f, 1.0f},
      {"a", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const CanvasWidgetKeyboardInput input = key(c.key, c.shift);
    EXPECT_EQ(widgetSliderKeyboardValue(0.5f, input).has_value(), c.slider.has_value()) << c.key;
    if (c.slider) {
      EXPECT_NEAR(*widgetSliderKeyboardValue(0.5f, input), *c.slider, 1e-6) << c.key;
    }
    EXPECT_EQ(widgetSplitDividerKeyboardValue(0.5f, input).has_value(), c.divider.has_value()) << c.key;
  }
  CanvasWidgetKeyboardInput control = key("ArrowRight");
  control.control = 1;
  EXPECT_FALSE(widgetSliderKeyboardValue(0.5f, control));
}

TEST_F(ControlTest, FocusedControlKeys) {
  std::vector<WidgetLayoutNode> nodes = splitView();
  // The rows added to the split tree land at position 5 (slider 20) and position 6 (checkbox 21).
  nodes.push_back(layoutTree({{0, slider, 20, {0, 300, 200, 20}}})[0]);
  nodes.push_back(layoutTree({{0, checkbox, 21, {0, 330, 20, 20}}})[0]);
  nodes.back().node.value = 0;
  nodes[5].node.value = 0.95f;
  install(nodes);
  // The key call takes no widget id; the focused id decides which control receives the key.
  view().canvas.focused_widget_id = 20;
  ok(applyCanvasWidgetFocusedControlKey(view(), key("ArrowRight", true), false));
  // 0.95 + 0.1 goes past the end and is clamped to 1.
  EXPECT_EQ(node(5).node.value, 1.0f);
  ok(applyCanvasWidgetFocusedControlKey(view(), key("Home"), false));
  EXPECT_EQ(node(5).node.value, 0.0f);
  EXPECT_EQ(view().canvas.pending_slider_ids.size(), 0u);  // keys queue no change event

  view().canvas.focused_widget_id = 3;  // the split divider
  EXPECT_EQ(ok(applyCanvasWidgetFocusedControlKey(view(), key("ArrowUp"), false)), kNoChange);
  // Shift steps by 0.1, from 0.25 to 0.35, and the split view at position 0 takes the new
  // fraction.
  ok(applyCanvasWidgetFocusedControlKey(view(), key("ArrowRight", true), false));
  EXPECT_NEAR(node(0).node.value, 0.35f, 1e-6);
  // Unlike the slider's keys, a divider step does queue the event of its split view.
  EXPECT_EQ(view().canvas.pending_resize_ids.size(), 1u);

  view().canvas.focused_widget_id = 21;
  EXPECT_EQ(ok(applyCanvasWidgetFocusedControlKey(view(), key("a"), false)), kNoChange);
  ok(applyCanvasWidgetFocusedControlKey(view(), key("Space"), false));
  EXPECT_EQ(node(6).node.selected, 1u);
}

TEST_F(ControlTest, FocusedTreeRowsSelectExpandAndCollapse) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, WidgetKind::tree, 1, {0, 0, 200, 100}},
                                                    {1, list_item, 2, {0, 0, 200, 30}},
                                                    {1, list_item, 3, {0, 30, 200, 30}}});
  for (std::size_t i : {1u, 2u}) nodes[i].node.role_override = static_cast<std::uint8_t>(SemanticRole::treeitem);
  // The state is present but false: row 2 can be expanded and starts collapsed.
  nodes[1].node.expanded = {false, true};
  install(nodes);
  view().canvas.focused_widget_id = 2;
  ok(applyCanvasWidgetFocusedControlKey(view(), key("ArrowRight"), false));
  EXPECT_TRUE(node(1).node.expanded.value);
  ok(applyCanvasWidgetFocusedControlKey(view(), key("ArrowLeft"), false));
  EXPECT_FALSE(node(1).node.expanded.value);
  ok(applyCanvasWidgetFocusedControlKey(view(), key("Enter"), false));
  EXPECT_EQ(node(1).node.selected, 1u);
  // A row reached by ArrowDown is selected; one the key did not reach is not.
  view().canvas.focused_widget_id = 3;
  // Focus was put on row 3 directly and the key is reported as not having moved it, so nothing is
  // selected.
  EXPECT_EQ(ok(applyCanvasWidgetFocusedControlKey(view(), key("ArrowDown"), false)), kNoChange);
  ok(applyCanvasWidgetFocusedControlKey(view(), key("ArrowDown"), true));
  EXPECT_EQ(node(2).node.selected, 1u);
  // Both rows share a tree, so selecting row 3 turns off row 2.
  EXPECT_EQ(node(1).node.selected, 0u);
}

TEST_F(ControlTest, StepKeysPageScrollContainers) {
  // The last argument of the step key asks for the backward direction. A scroll container answers
  // with page keys, a slider with horizontal arrows, and ids that are not in the tree (0 and 99)
  // fall back to the arrows.
  install(layoutTree({{0, scroll_view, 1, {0, 0, 200, 100}}, {1, slider, 2, {0, 0, 100, 20}}}));
  EXPECT_EQ(canvasWidgetStepKey(view(), 1, false), "pagedown");
  EXPECT_EQ(canvasWidgetStepKey(view(), 1, true), "pageup");
  EXPECT_EQ(canvasWidgetStepKey(view(), 2, true), "arrowleft");
  EXPECT_EQ(canvasWidgetStepKey(view(), 0, false), "arrowright");
  EXPECT_EQ(canvasWidgetStepKey(view(), 99, false), "arrowright");
}

}  // namespace
}  // namespace teskar
