/*
 * Exercises keyboard and pointer focus against small widget trees. Most cases install a tree in
 * the fixture's view, put the focus ids straight into its canvas state, send a key through
 * moveCanvasWidgetFocusForKey and read the ids back. A result that is used but not moved means
 * focus was kept on purpose; one that is not used means the key passes on. Focus carries over
 * between the steps of a test, so their order matters wherever focus() does not set it anew. The
 * last test needs no view and asks the pure tree functions directly.
 */
#include "teskar/interaction/widget_focus.hpp"

#include <gtest/gtest.h>

#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/widget_targets.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

// Rows are recognised by their explicit role, not by their kind, and role_override takes the raw
// number, hence the cast.
constexpr auto kTreeItem = static_cast<std::uint8_t>(SemanticRole::treeitem);

// Only Shift and Control can be asked for here; a test that needs another modifier sets it on the
// returned input.
CanvasWidgetKeyboardInput key(std::string_view name, bool shift = false, bool control = false) {
  CanvasWidgetKeyboardInput input;
  input.window_id = 1;
  input.view_label = "canvas";
  input.key = name;
  input.shift = shift ? 1 : 0;
  input.control = control ? 1 : 0;
  return input;
}

// An id of 0 leaves the target absent, which stands for a press on empty space. Any other id must
// be in the installed tree, as the lookup is dereferenced unchecked. The index belongs to that
// tree, so build the press after the install it is meant for.
RoutedPointerInput pressOn(const RuntimeView& view, std::uint64_t id) {
  RoutedPointerInput input;
  input.window_id = 1;
  input.view_label = "canvas";
  input.kind = WidgetPointerKind::down;
  if (id != 0) {
    const std::size_t index = *canvasWidgetNodeIndexById(view, id);
    input.target.widget_id = id;
    input.target.node_index = index;
    input.target.kind = static_cast<std::uint8_t>(view.canvas.layout_nodes[index].node.kind);
    input.target.present = 1;
  }
  return input;
}

// The focus ids are read and written in the view's canvas state itself, so a test can start from
// any widget without going through the code under test.
class FocusTest : public CanvasViewTest {
 protected:
  // The base set-up goes first, so the flag lands on the view as the base leaves it.
  void SetUp() override {
    CanvasViewTest::SetUp();
    view().focused = true;
  }

  // Sends the key and answers {used, moved}; the focus ids are read after.
  static CanvasWidgetFocusKeyResult send(const CanvasWidgetKeyboardInput& input) {
    const Result<CanvasWidgetFocusKeyResult> result = moveCanvasWidgetFocusForKey(runtime(), 0, input);
    EXPECT_TRUE(result.has_value());
    // EXPECT_TRUE records an error but does not stop the test, so a failed call goes on as {false,
    // false} instead of reading a value that is not there.
    return result.value_or(CanvasWidgetFocusKeyResult{});
  }
  // Bypasses the focus-change step: no caret is placed and nothing is invalidated. An id of 0
  // clears both fields.
  static void focus(std::uint64_t id, bool visible = true) {
    view().canvas.focused_widget_id = id;
    view().canvas.focus_visible_widget_id = visible ? id : 0;
  }
  static std::uint64_t focused() { return view().canvas.focused_widget_id; }
  static std::uint64_t focusVisible() { return view().canvas.focus_visible_widget_id; }
};

// Toolbar 10 with buttons 11, 12, 13 above toolbar 20 with button 21; button
// 25 outside any group with a checkbox 30 beside it.
std::vector<WidgetLayoutNode> twoToolbars() {
  // The frames make the refusals meaningful: 21 lies straight below 11, and checkbox 30 straight
  // to the right of 25, so position alone would allow both moves.
  return layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                     {1, toolbar, 10, {0, 0, 300, 40}},
                     {2, button, 11, {0, 0, 80, 40}},
                     {2, button, 12, {100, 0, 80, 40}},
                     {2, button, 13, {200, 0, 80, 40}},
                     {1, toolbar, 20, {0, 100, 300, 40}},
                     {2, button, 21, {0, 100, 80, 40}},
                     {1, button, 25, {200, 100, 80, 40}},
                     {1, checkbox, 30, {320, 100, 40, 40}}});
}

TEST_F(FocusTest, ToolbarArrowsStayInTheGroupAndSpatialMovesNeedLikeSiblings) {
  install(twoToolbars());
  focus(13);
  CanvasWidgetFocusKeyResult r = send(key("ArrowRight"));  // last of the group: used, kept
  EXPECT_TRUE(r.used);
  EXPECT_FALSE(r.moved);
  EXPECT_EQ(focused(), 13u);
  // The lower-case name shows that the case of a key name does not matter.
  r = send(key("arrowleft"));
  EXPECT_TRUE(r.moved);
  EXPECT_EQ(focused(), 12u);
  EXPECT_EQ(focusVisible(), 12u);

  // Down from 11 would reach 21 in the other toolbar: refused, the key passes.
  focus(11);
  // Down is no step along a toolbar either, or focus would have gone on to 12.
  r = send(key("ArrowDown"));
  EXPECT_FALSE(r.used);
  EXPECT_EQ(focused(), 11u);
  // Button 25 to the checkbox on its right: unlike kinds.
  focus(25);
  EXPECT_FALSE(send(key("ArrowRight")).used);
  // Command-modified arrows are not focus keys.
  focus(12);
  // From 12 a plain ArrowLeft would reach 11, so only the modifier can explain the refusal.
  CanvasWidgetKeyboardInput command = key("ArrowLeft");
  command.primary_or_command = 1;
  EXPECT_FALSE(send(command).used);
}

TEST_F(FocusTest, DataCellsMoveInAllFourDirections) {
  install(layoutTree({{0, data_grid, 1, {0, 0, 200, 80}},
                      {1, data_row, 2, {0, 0, 200, 40}},
                      {2, data_cell, 3, {0, 0, 100, 40}},
                      {2, data_cell, 4, {100, 0, 100, 40}},
                      {1, data_row, 5, {0, 40, 200, 40}},
                      {2, data_cell, 6, {0, 40, 100, 40}},
                      {2, data_cell, 7, {100, 40, 100, 40}}}));
  // The steps run in a ring, 3 to 4 to 7 to 6 and back to 3, each starting where the last one
  // ended. The vertical ones cross from one data_row to the other, so cells need no common parent.
  focus(3);
  const struct {
    std::string_view key;
    std::uint64_t to;
  } steps[] = {{"ArrowRight", 4}, {"ArrowDown", 7}, {"ArrowLeft", 6}, {"ArrowUp", 3}};
  for (const auto& step : steps) {
    EXPECT_TRUE(send(key(step.key)).moved) << step.key;
    EXPECT_EQ(focused(), step.to) << step.key;
  }
}

// Tree 1: row 2 (expanded) holding row 3 (marked collapsed) holding row 4,
// then row 5.
std::vector<WidgetLayoutNode> treeRows() {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, WidgetKind::tree, 1, {0, 0, 200, 200}},
                                                    {1, list_item, 2, {0, 0, 200, 30}},
                                                    {2, list_item, 3, {0, 30, 200, 30}},
                                                    {3, list_item, 4, {0, 60, 200, 30}},
                                                    {1, list_item, 5, {0, 90, 200, 30}}});
  // Starts at 1 because node 0 is the tree itself, known by its kind.
  for (std::size_t i = 1; i < nodes.size(); ++i) nodes[i].node.role_override = kTreeItem;
  // The second value says that the state is set at all, so {false, true} is a row marked
  // collapsed, unlike one with no expanded state.
  nodes[1].node.expanded = {true, true};
  nodes[2].node.expanded = {false, true};
  return nodes;
}

TEST_F(FocusTest, TreeRowsMoveToParentChildAndNeighbourRows) {
  install(treeRows());
  const struct {
    std::uint64_t from;
    std::string_view key;
    bool used;
    std::uint64_t to;
  } cases[] = {
      {3, "ArrowLeft", true, 2},    // collapsed: to the parent row
      {2, "ArrowLeft", false, 2},   // expanded: nowhere (the control collapses it)
      {2, "ArrowRight", true, 3},   // expanded: the first child row
      {3, "ArrowRight", false, 3},  // collapsed: nowhere (the control expands it)
      {2, "ArrowLeft", false, 2},
      {4, "ArrowDown", true, 5},  {5, "ArrowUp", true, 4},
      {5, "ArrowDown", true, 5},    // the last row keeps focus
      {4, "Home", true, 2},       {2, "End", true, 5},
  };
  // Each case sets its own start. Up and Down follow tree order across depths: 4, two levels
  // deeper than 5, is its direct neighbour. Row 4 is reached although its parent 3 is marked
  // collapsed, since the mark alone does not take laid-out rows out of the walk.
  for (const auto& c : cases) {
    focus(c.from);
    EXPECT_EQ(send(key(c.key)).used, c.used) << c.from << " " << c.key;
    EXPECT_EQ(focused(), c.to) << c.from << " " << c.key;
  }
  focus(4);
  // Plain Home from row 4 was used above, so Shift alone makes the difference.
  EXPECT_FALSE(send(key("Home", /*shift=*/true)).used);
}

TEST_F(FocusTest, TabCyclesFocusableNodesOnlyAndStartsAtTheEnds) {
  // Only 2, 6 and 11 can take focus. The accordion is a stop itself while its child 7 is not, and
  // 9 starts at y 260, below the bottom edge of stack 8 at 250.
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, button, 2, {0, 0, 50, 20}},
                                                    {1, button, 3, {0, 30, 50, 20}},   // disabled
                                                    {1, button, 4, {0, 60, 50, 20}},   // hidden
                                                    {1, button, 0, {0, 90, 50, 20}},   // anonymous
                                                    {1, accordion, 6, {0, 120, 100, 20}},
                                                    {2, button, 7, {0, 150, 50, 20}},  // concealed
                                                    {1, stack, 8, {0, 200, 100, 50}},
                                                    {2, button, 9, {0, 260, 50, 20}},  // clipped away
                                                    {1, text, 10, {0, 280, 50, 20}},   // not focusable
                                                    {1, button, 11, {200, 0, 50, 20}}});
  // These are positions, not ids: 2, 3 and 7 are the nodes with ids 3, 4 and 8. Without
  // clips_children on 8, node 9 would count as visible.
  nodes[2].node.disabled = 1;
  nodes[3].node.hidden = 1;
  nodes[7].node.clips_children = 1;
  install(nodes);

  EXPECT_TRUE(send(key("Tab")).moved);
  EXPECT_EQ(focused(), 2u);
  // With focus cleared, Shift-Tab starts from the far end. That is 11, last in the tree although
  // it is drawn at the top, so Tab follows tree order and not position.
  focus(0);
  send(key("Tab", /*shift=*/true));
  EXPECT_EQ(focused(), 11u);

  std::vector<std::uint64_t> order;
  // Focus rests on 11 here, so the first Tab wraps round to 2; the second and fourth presses carry
  // Control.
  for (int i = 0; i < 4; ++i) {
    send(key("tab", false, /*control=*/i % 2 == 1));  // Control-Tab moves like Tab
    order.push_back(focused());
  }
  EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 6, 11, 2}));
}

TEST_F(FocusTest, AnOverflowingVirtualListTakesFocus) {
  std::vector<WidgetLayoutNode> nodes =
      layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, WidgetKind::list, 2, {0, 0, 200, 100}}});
  install(nodes);
  EXPECT_FALSE(send(key("Tab")).used);
  // 100 items of 20 make 2000 of content in a frame 100 high, so the list overflows. Before this
  // it was no Tab stop, and the key found no target.
  nodes[1].node.virtualised = 1;
  nodes[1].node.virtual_item_count = 100;
  nodes[1].node.virtual_item_extent = 20;
  install(nodes);
  EXPECT_TRUE(send(key("Tab")).moved);
  EXPECT_EQ(focused(), 2u);
}

TEST_F(FocusTest, TabStaysInsideTheSurfaceHoldingFocus) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                      {1, button, 2, {0, 0, 50, 20}},
                      {1, dialog, 3, {100, 0, 200, 200}},
                      {2, button, 4, {110, 10, 50, 20}},
                      {2, text_field, 5, {110, 40, 100, 20}},
                      {1, button, 6, {0, 250, 50, 20}}}));
  // The focused node decides the scope: starting in the dialog keeps Tab between 4 and 5, though
  // buttons 2 and 6 lie before and after it in the tree.
  focus(4);
  send(key("Tab"));
  EXPECT_EQ(focused(), 5u);
  send(key("Tab"));
  EXPECT_EQ(focused(), 4u);
  send(key("Tab", /*shift=*/true));
  EXPECT_EQ(focused(), 5u);

  // A dialog with a single focusable node keeps it.
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                      {1, button, 2, {0, 0, 50, 20}},
                      {1, dialog, 3, {100, 0, 200, 200}},
                      {2, button, 4, {110, 10, 50, 20}}}));
  focus(4);
  // Wrapping lands on the same button in both directions. The key still counts as used, so it does
  // not pass on.
  for (bool shift : {false, true}) {
    const CanvasWidgetFocusKeyResult r = send(key("Tab", shift));
    EXPECT_TRUE(r.used);
    EXPECT_FALSE(r.moved);
    EXPECT_EQ(focused(), 4u);
  }
}

TEST_F(FocusTest, KeyboardFocusPutsTheCaretAtTheEndOnce) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, text_field, 2, {0, 0, 200, 20}, "hello"},
                                                    {1, text_field, 3, {0, 30, 200, 20}, "world"}});
  // Field 3 gets a selection of its own, while field 2 is left without one, so the two take
  // different paths when focused.
  nodes[2].node.selection_range = {{1, 2}, true};
  install(nodes);
  const std::uint64_t revision = view().canvas.widget_revision;
  // "hello" is 5 long, so the caret becomes the empty range 5 to 5. Writing it changes the node,
  // which raises the revision by one.
  ASSERT_EQ(setCanvasWidgetFocusFromKeyboardMoved(runtime(), 0, 0, 2), true);
  EXPECT_TRUE(view().canvas.layout_nodes[1].node.selection_range.set);
  EXPECT_EQ(view().canvas.layout_nodes[1].node.selection_range.value.start, 5u);
  EXPECT_EQ(view().canvas.layout_nodes[1].node.selection_range.value.end, 5u);
  EXPECT_EQ(view().canvas.widget_revision, revision + 1);
  EXPECT_GT(runtime().dirty_count, 0u);

  // The same id again writes nothing and does not count as a move.
  runtime().dirty_count = 0;
  ASSERT_EQ(setCanvasWidgetFocusFromKeyboardMoved(runtime(), 0, 2, 2), false);
  EXPECT_EQ(runtime().dirty_count, 0u);
  // An existing selection stays.
  ASSERT_EQ(setCanvasWidgetFocusFromKeyboardMoved(runtime(), 0, 2, 3), true);
  EXPECT_EQ(view().canvas.layout_nodes[2].node.selection_range.value.start, 1u);
  // Still one above the start: moving to a field that has its selection already changes no node.
  EXPECT_EQ(view().canvas.widget_revision, revision + 1);
}

TEST_F(FocusTest, PointerPressFocusesWithARingOnlyForTextInputs) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                      {1, button, 2, {0, 0, 50, 20}},
                      {1, text_field, 3, {0, 30, 200, 20}},
                      {1, text, 4, {0, 60, 200, 20}}}));
  // The cases share focus and must stay in order: text 4 clears the focus left on 3, and button 2
  // is pressed again so that the empty press has something to clear.
  const struct {
    std::uint64_t target;
    std::uint64_t focused;
    std::uint64_t visible;
  } cases[] = {{2, 2, 0}, {3, 3, 3}, {4, 0, 0}, {2, 2, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(updateCanvasWidgetFocusFromPointer(runtime(), pressOn(view(), c.target)).has_value());
    EXPECT_EQ(focused(), c.focused) << c.target;
    EXPECT_EQ(focusVisible(), c.visible) << c.target;
  }
  // Only a press does anything.
  RoutedPointerInput move = pressOn(view(), 3);
  // Target 3 would take focus on a press, so the 0 below is due to the pointer kind alone.
  move.kind = WidgetPointerKind::move;
  ASSERT_TRUE(updateCanvasWidgetFocusFromPointer(runtime(), move).has_value());
  EXPECT_EQ(focused(), 0u);
}

TEST_F(FocusTest, ArrowsAfterAPressOnAListItemDoNotMoveButAfterTabTheyDo) {
  install(layoutTree({{0, WidgetKind::list, 1, {0, 0, 200, 90}},
                      {1, list_item, 2, {0, 0, 200, 30}},
                      {1, list_item, 3, {0, 30, 200, 30}},
                      {1, list_item, 4, {0, 60, 200, 30}}}));
  // Focus is on 2 in both halves, and the difference is focus-visible: the press leaves it at 0
  // for a list item, while Tab sets it to 2.
  ASSERT_TRUE(updateCanvasWidgetFocusFromPointer(runtime(), pressOn(view(), 2)).has_value());
  EXPECT_FALSE(send(key("ArrowDown")).used);
  EXPECT_EQ(focused(), 2u);
  focus(0);
  send(key("Tab"));
  ASSERT_EQ(focused(), 2u);
  EXPECT_TRUE(send(key("ArrowDown")).moved);
  EXPECT_EQ(focused(), 3u);
  EXPECT_TRUE(send(key("End")).moved);
  EXPECT_EQ(focused(), 4u);
}

TEST_F(FocusTest, ArrowsOnASelectEnterItsOpenMenu) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, select, 2, {0, 0, 200, 30}},
                                                    {2, menu, 3, {0, 30, 200, 90}},
                                                    {3, menu_item, 4, {0, 30, 200, 30}},
                                                    {3, menu_item, 5, {0, 60, 200, 30}},
                                                    {3, menu_item, 6, {0, 90, 200, 30}}});
  // Makes the menu an anchored surface of the select, which is what the arrows look for among its
  // children.
  nodes[2].node.floating = 1;
  install(nodes);
  const struct {
    std::string_view key;
    std::uint64_t to;
  } plain[] = {{"ArrowDown", 4}, {"ArrowUp", 6}};
  for (const auto& c : plain) {
    focus(2);
    send(key(c.key));
    EXPECT_EQ(focused(), c.to) << c.key;
  }
  // Position 4 is item 5. A selected item wins over the direction, so both keys enter there
  // instead of at 4 or 6.
  view().canvas.layout_nodes[4].node.selected = 1;
  for (std::string_view k : {"ArrowDown", "ArrowUp"}) {
    focus(2);
    send(key(k));
    EXPECT_EQ(focused(), 5u) << k;
  }
  // With the menu hidden the select has nothing to enter.
  view().canvas.layout_nodes[2].node.hidden = 1;
  focus(2);
  EXPECT_FALSE(send(key("ArrowDown")).used);
}

TEST(FocusGroups, RadioGroupsStepBothWaysAndEdgesNeedTheRightParent) {
  const std::vector<WidgetLayoutNode> nodes = layoutTree({{0, radio_group, 1, {0, 0, 300, 30}},
                                                          {1, radio, 2, {0, 0, 100, 30}},
                                                          {1, radio, 3, {100, 0, 100, 30}},
                                                          {1, radio, 4, {200, 0, 100, 30}},
                                                          {0, stack, 5, {0, 40, 300, 30}},
                                                          {1, button, 6, {0, 40, 100, 30}},
                                                          {1, button, 7, {100, 40, 100, 30}}});
  constexpr Rect view{0, 0, 400, 300};
  // The middle radio has a sibling on either side, so no direction ends in the answer that keeps
  // focus at an end.
  const WidgetFocusTarget middle = *canvasWidgetFocusTargetForId(nodes, view, 3);
  const struct {
    FocusDirection direction;
    std::uint64_t to;
  } steps[] = {{FocusDirection::left, 2}, {FocusDirection::up, 2}, {FocusDirection::right, 4},
               {FocusDirection::down, 4}};
  // The radios stand side by side, yet up and down step too: the group goes by sibling order, not
  // by position.
  for (const auto& s : steps) {
    EXPECT_EQ(canvasWidgetGroupDirectionalFocusTarget(nodes, view, middle, s.direction)->widget_id, s.to);
  }
  // next is a Tab direction and not an arrow, so the group has no answer for it.
  EXPECT_FALSE(canvasWidgetGroupDirectionalFocusTarget(nodes, view, middle, FocusDirection::next));
  EXPECT_EQ(canvasWidgetGroupFocusEdgeTarget(nodes, view, 2, radio, FocusEdge::last)->widget_id, 4u);
  // Buttons in a plain stack have no edges.
  EXPECT_FALSE(canvasWidgetGroupFocusEdgeTarget(nodes, view, 5, button, FocusEdge::first));
  // Allowed although the two radios are level: this asks about kind and group, not whether the
  // candidate really lies that way.
  EXPECT_TRUE(canvasWidgetSpatialFocusAllowed(nodes, 1, radio, 3, radio, FocusDirection::up));
  // The two buttons are alike and share a parent, but a plain stack is not a group.
  EXPECT_FALSE(canvasWidgetSpatialFocusAllowed(nodes, 5, button, 6, button, FocusDirection::right));
}

}  // namespace
}  // namespace teskar
