/*
 * Exercises surface dismissal on small hand-built layout trees. Each test that closes a surface
 * installs a tree in the fixture's view, writes the focus, hover or press ids straight into the
 * canvas, and sends a key or a press through the runtime entry points. It then compares the
 * returned record with the state left in the canvas. Several steps run on one tree in sequence, so
 * a surface closed early in a test stays closed for the later checks unless the tree is installed
 * again.
 */
#include "teskar/interaction/widget_surfaces.hpp"

#include <gtest/gtest.h>

#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/widget_targets.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

// The phase keeps its default, which has to be key_down, since the entry point ignores other
// phases.
CanvasWidgetKeyboardInput key(std::string_view name, bool shift = false) {
  CanvasWidgetKeyboardInput input;
  input.key = name;
  input.shift = shift ? 1 : 0;
  return input;
}

class SurfaceTest : public CanvasViewTest {
 protected:
  void SetUp() override {
    CanvasViewTest::SetUp();
    // The entry points drop input for a view without keyboard focus, so every test would see empty
    // records without this.
    view().focused = true;
  }
  static ViewCanvasState& canvas() { return view().canvas; }
  // Takes a tree index, not a widget id: hidden(2) asks about widget 20 in the shared tree.
  static bool hidden(std::size_t index) { return canvas().layout_nodes[index].node.hidden != 0; }
  static CanvasWidgetDismissal sendKey(const CanvasWidgetKeyboardInput& input) {
    const Result<CanvasWidgetDismissal> result = dismissCanvasWidgetSurfaceForKey(runtime(), 0, input);
    EXPECT_TRUE(result.has_value());
    // An error has already failed the expectation above; the empty record lets the test run on
    // without reading a missing value.
    return result.value_or(CanvasWidgetDismissal{});
  }
};

// 0 stack; 1 menu button 10 with 2 its anchored menu 20 (items 21, 22);
// 5 button 30; 6 dialog 40 (not anchored) with text field 41.
std::vector<WidgetLayoutNode> menuAndDialog() {
  // Each row gives depth, kind, id and frame. Depth and order together define the parents: the
  // button at index 5 returns to depth 1, which ends the subtree of the menu button.
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, button, 10, {0, 0, 80, 30}},
                                                    {2, menu, 20, {0, 30, 120, 60}},
                                                    {3, menu_item, 21, {0, 30, 120, 30}},
                                                    {3, menu_item, 22, {0, 60, 120, 30}},
                                                    {1, button, 30, {200, 0, 80, 30}},
                                                    {1, dialog, 40, {100, 100, 200, 150}},
                                                    {2, text_field, 41, {110, 110, 150, 30}}});
  // Marks the menu as anchored to its parent, button 10. The dialog keeps the default and so has
  // no trigger.
  nodes[2].node.floating = 1;
  return nodes;
}

TEST_F(SurfaceTest, OwningSurfaceAndAnchorTrigger) {
  install(menuAndDialog());
  const WidgetLayoutTree tree = canvasWidgetTree(view());
  EXPECT_EQ(canvasWidgetDismissibleSurfaceIndexForTarget(tree, 3), 2u);  // inside the menu
  EXPECT_EQ(canvasWidgetDismissibleSurfaceIndexForTarget(tree, 1), 2u);  // the trigger owns its menu
  EXPECT_EQ(canvasWidgetDismissibleSurfaceIndexForTarget(tree, 7), 6u);
  // Button 30 is no surface and has no children. Its parent, the stack, has the dialog as a direct
  // child, but that is not anchored, and the menu is a grandchild, so nothing owns the button.
  EXPECT_EQ(canvasWidgetDismissibleSurfaceIndexForTarget(tree, 5), std::nullopt);
  EXPECT_EQ(canvasWidgetAnchorTriggerFocusId(tree, canvasWidgetViewBounds(view()), 2), 10u);
  EXPECT_EQ(canvasWidgetAnchorTriggerFocusId(tree, canvasWidgetViewBounds(view()), 6), std::nullopt);  // not anchored
}

TEST_F(SurfaceTest, EscapeInAMenuFocusesTheTriggerWithItsRing) {
  install(menuAndDialog());
  // Focus, ring, hover and press all start inside the menu, so each repair has something to do.
  canvas().focused_widget_id = canvas().focus_visible_widget_id = 21;
  canvas().hovered_widget_id = 22;
  canvas().cursor = static_cast<std::uint8_t>(ViewCursor::pointing_hand);
  canvas().pressed_widget_id = 22;
  const std::uint64_t revision = canvas().widget_revision;

  const CanvasWidgetDismissal dismissal = sendKey(key("Escape"));
  EXPECT_EQ(dismissal.widget_id, 20u);
  EXPECT_EQ(dismissal.dismissed, 1u);
  EXPECT_EQ(dismissal.dirty, (Rect{0, 30, 120, 60}));
  EXPECT_TRUE(hidden(2));
  EXPECT_EQ(canvas().focused_widget_id, 10u);
  EXPECT_EQ(canvas().focus_visible_widget_id, 10u);
  EXPECT_EQ(canvas().hovered_widget_id, 0u);
  EXPECT_EQ(canvas().cursor, static_cast<std::uint8_t>(ViewCursor::arrow));
  EXPECT_EQ(canvas().pressed_widget_id, 0u);
  // One dismissal raises the revision by exactly one, however many ids it repaired.
  EXPECT_EQ(canvas().widget_revision, revision + 1);
  EXPECT_GT(runtime().dirty_count, 0u);

  // Dismissing it again answers the empty record and touches nothing.
  EXPECT_EQ(dismissCanvasWidgetSurfaceAtIndex(view(), 2).value(), CanvasWidgetDismissal{});
  EXPECT_EQ(canvas().widget_revision, revision + 1);
}

TEST_F(SurfaceTest, FocusFallsToAFocusableSiblingOrIsCleared) {
  // The trigger is a plain stack (no focus): focus goes to the menu's first
  // focusable sibling, else nowhere.
  for (const bool with_sibling : {true, false}) {
    std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                      {1, stack, 2, {0, 0, 200, 100}},
                                                      {2, popover, 3, {0, 30, 120, 60}},
                                                      {3, button, 4, {0, 30, 120, 30}},
                                                      {2, button, 5, {150, 0, 40, 30}}});
    nodes[2].node.floating = 1;
    // A disabled button can't take focus, so the second pass leaves no candidate and focus falls
    // to 0.
    nodes[4].node.disabled = with_sibling ? 0 : 1;
    install(nodes);
    canvas().focused_widget_id = canvas().focus_visible_widget_id = 4;
    ASSERT_EQ(sendKey(key("Escape")).widget_id, 3u);
    EXPECT_EQ(canvas().focused_widget_id, with_sibling ? 5u : 0u);
  }
}

TEST_F(SurfaceTest, EscapeSparesCompositionsAndUnanchoredDialogs) {
  std::vector<WidgetLayoutNode> nodes = menuAndDialog();
  // Node 7 is text field 41 inside the dialog; its active composition must hold off Escape.
  nodes[7].node.composition_range = {{0, 1}, true};
  install(nodes);
  canvas().focused_widget_id = 41;
  EXPECT_EQ(sendKey(key("Escape")), CanvasWidgetDismissal{});
  EXPECT_FALSE(hidden(6));

  // Nothing focused: the last open anchored surface closes, the dialog stays.
  canvas().focused_widget_id = 0;
  // The composition is still set, but it is looked at only on the focused node, so it doesn't stop
  // this dismissal. The key also covers the short, lower-case spelling.
  EXPECT_EQ(sendKey(key("esc")).widget_id, 20u);
  // The menu is now hidden and the dialog is not anchored, so the fallback finds nothing.
  EXPECT_EQ(sendKey(key("Escape")), CanvasWidgetDismissal{});
  EXPECT_FALSE(hidden(6));

  // With focus inside the dialog (no composition), it closes and focus clears.
  canvas().layout_nodes[7].node.composition_range = {};
  canvas().focused_widget_id = 41;
  // Escape with Shift is not a dismissal, so the dialog is still open for the plain Escape that
  // follows.
  EXPECT_EQ(sendKey(key("Escape", /*shift=*/true)), CanvasWidgetDismissal{});
  EXPECT_EQ(sendKey(key("Escape")).widget_id, 40u);
  EXPECT_EQ(canvas().focused_widget_id, 0u);

  // A view without keyboard focus takes no Escape.
  install(menuAndDialog());
  view().focused = false;
  EXPECT_EQ(sendKey(key("Escape")), CanvasWidgetDismissal{});
}

TEST_F(SurfaceTest, TabLeavesMenusButNotDialogs) {
  install(menuAndDialog());
  canvas().focused_widget_id = 41;
  // The dialog owns field 41 but is not a menu, so Tab leaves it open.
  EXPECT_EQ(sendKey(key("Tab")), CanvasWidgetDismissal{});
  canvas().focused_widget_id = 22;
  // Tab with Shift closes the menu as well, and focus moves from item 22 to the trigger.
  EXPECT_EQ(sendKey(key("Tab", /*shift=*/true)).widget_id, 20u);
  EXPECT_EQ(canvas().focused_widget_id, 10u);
}

TEST_F(SurfaceTest, PressesOutsideTheSurfaceAndItsTriggerCloseIt) {
  install(menuAndDialog());
  const auto pressAlong = [](std::initializer_list<std::uint64_t> node_indexes) {
    // The route refers to this array, which each call refills from the front; a route may have at
    // most eight entries.
    static WidgetRouteEntry entries[8];
    std::size_t n = 0;
    for (std::uint64_t index : node_indexes) entries[n++] = WidgetRouteEntry{.node_index = index};
    RoutedPointerInput input;
    input.kind = WidgetPointerKind::down;
    input.route = {entries, n};
    return dismissCanvasWidgetSurfaceForPress(runtime(), 0, input).value();
  };
  // Focus on a menu item makes the menu the surface that a press is tested against.
  canvas().focused_widget_id = 21;
  EXPECT_EQ(pressAlong({0, 2, 3}), CanvasWidgetDismissal{});  // inside the menu
  EXPECT_EQ(pressAlong({0, 1}), CanvasWidgetDismissal{});     // on the trigger
  // Runs last because it closes the menu; the two presses before it need the menu open to show
  // that they keep it.
  EXPECT_EQ(pressAlong({0, 5}).widget_id, 20u);               // elsewhere
  EXPECT_TRUE(hidden(2));
}

TEST_F(SurfaceTest, TheDismissEventNamesTheSurface) {
  // Drops events recorded so far, so the count below covers only the two calls in this test.
  harness().app().clear();
  const AppHandle app = harness().app().handle();
  ASSERT_TRUE(dispatchCanvasWidgetDismissEvent(runtime(), app, 0, 20).has_value());
  // Id 0 succeeds without sending anything, which is why the count stays at one.
  ASSERT_TRUE(dispatchCanvasWidgetDismissEvent(runtime(), app, 0, 0).has_value());
  ASSERT_EQ(harness().app().count(EventKind::canvas_widget_dismiss), 1u);
  EXPECT_NE(harness().app().events().back().json.find("20"), std::string::npos);
}

}  // namespace
}  // namespace teskar
