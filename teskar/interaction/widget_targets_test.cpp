#include "teskar/interaction/widget_targets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

// Stack 1 (0,0,400,300); inside it scroll view 2 (0,0,200,100) holding
// button 3 (10,80,100,40), which sticks out below the scroll view.
std::vector<WidgetLayoutNode> scrolledButton() {
  return layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                     {1, scroll_view, 2, {0, 0, 200, 100}},
                     {2, button, 3, {10, 80, 100, 40}}});
}

// The view the trees below are drawn in.
constexpr Rect kView{0, 0, 400, 300};

std::uint64_t hitId(const std::vector<WidgetLayoutNode>& nodes, Point p) {
  const WidgetHit hit = hitTestWidgetLayout(nodes, kView, p, WidgetRenderTheme{});
  return hit.present != 0 ? hit.widget_id : 0;
}

TEST(HitTest, ClippingDisabledNodesAndHalfOpenEdges) {
  std::vector<WidgetLayoutNode> nodes = scrolledButton();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    Point point;
    std::uint64_t id;
  } cases[] = {
      {{50, 90}, 3}, {{50, 110}, 0}, {{110, 90}, 2}, {{10, 80}, 3},  // left and top edges hit
      {{110, 80}, 2},                                                // the button's right edge misses
      {{200, 50}, 0},                                                // so does the scroll view's
      {{nan, 90}, 0}, {{50, nan}, 0},
      {{std::numeric_limits<float>::infinity(), 90}, 0}, {{50, -std::numeric_limits<float>::infinity()}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(hitId(nodes, c.point), c.id) << c.point.x << "," << c.point.y;
  EXPECT_EQ(hitTestWidgetLayout(nodes, kView, {50, 110}, WidgetRenderTheme{}), WidgetHit{});

  const WidgetHit hit = hitTestWidgetLayout(nodes, kView, {50, 90}, WidgetRenderTheme{});
  EXPECT_EQ(hit.node_index, 2u);
  EXPECT_EQ(hit.depth, 2u);
  EXPECT_EQ(hit.frame, (Rect{10, 80, 100, 40}));
  EXPECT_EQ(hit.kind, static_cast<std::uint8_t>(button));

  nodes[2].node.disabled = 1;  // no hit and no block: the container takes it
  EXPECT_EQ(hitId(nodes, {50, 90}), 2u);
}

TEST(HitTest, SingularTransformsHideTheSubtreeAndRotationMapsThePoint) {
  for (const float a : {0.0f, 5e-7f}) {
    std::vector<WidgetLayoutNode> nodes = scrolledButton();
    nodes[1].node.transform[0] = a;  // scroll view flattened on x
    EXPECT_EQ(hitId(nodes, {50, 90}), 0u) << a;
    EXPECT_EQ(hitId(nodes, {0, 0}), 0u) << a;
  }
  // A quarter turn: local (X, Y) lands at (-Y, X) + (300, 0).
  std::vector<WidgetLayoutNode> nodes =
      layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, button, 2, {0, 0, 100, 20}}, {2, button, 3, {0, 0, 10, 10}}});
  const float turn[6] = {0, 1, -1, 0, 300, 0};
  std::copy(std::begin(turn), std::end(turn), nodes[1].node.transform);
  EXPECT_EQ(hitId(nodes, {295, 50}), 2u);  // local (50, 5)
  EXPECT_EQ(hitId(nodes, {295, 5}), 3u);   // local (5, 5): the child, in the same local space
  EXPECT_EQ(hitId(nodes, {50, 5}), 0u);
}

// A node is hit where the painter draws it and nowhere else: the view's
// edge cuts every node, a node at opacity 0 (or inside one) is neither hit
// nor in the way, a turned clip lets through what the painter draws within
// the box around it, and a transform that cannot be drawn hides its node
// alone.
TEST(HitTest, ANodeIsHitWhereThePainterDrawsIt) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::size_t node;  // 1 the panel, 2 its field, 3 the button below both
    float opacity;
    float transform[6];
    bool clips;
    Point at;
    std::uint64_t id;
  };
  const Case cases[] = {
      {"the field", 2, 1, {1, 0, 0, 1, 0, 0}, false, {120, 110}, 3},
      {"the field at opacity 0: the panel below", 2, 0, {1, 0, 0, 1, 0, 0}, false, {120, 110}, 2},
      {"the panel at opacity 0: the button below", 1, 0, {1, 0, 0, 1, 0, 0}, false, {120, 110}, 4},
      {"the field past the view's right edge", 2, 1, {1, 0, 0, 1, 300, 0}, false, {420, 110}, 0},
      {"the field moved in from past the edge", 2, 1, {1, 0, 0, 1, 300, 0}, false, {390, 110}, 3},
      {"the field moved by infinity: the panel", 2, 1, {1, 0, 0, 1, kInfinity, 0}, false, {120, 110}, 2},
      {"the panel scaled by 1e20: the button", 1, 1, {1e20f, 0, 0, 1e20f, 0, 0}, false, {120, 110}, 4},
      // The panel (20..320, 20..220) turned 45 degrees about its middle
      // clips its children to the box around it as drawn (x -7..347,
      // y -57..297): a point in that box's corner, outside the turned panel
      // itself, lands on the field where the field is drawn there.
      {"in the box of a turned clip", 1, 1, {0.70710678f, 0.70710678f, -0.70710678f, 0.70710678f, 134.6447f, -85.0610f},
       true, {26, 126}, 3},
      // The field turned with it reaches below that box, where nothing of
      // it is drawn.
      {"past the box of a turned clip", 1, 1, {0.70710678f, 0.70710678f, -0.70710678f, 0.70710678f, 134.6447f, -85.0610f},
       true, {220, 298.5f}, 4},
  };
  for (const Case& c : cases) {
    // The button lies below the panel, which holds a field reaching past
    // its bottom.
    auto nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                             {1, button, 4, {0, 0, 400, 300}, "OK"},
                             {1, panel, 2, {20, 20, 300, 200}},
                             {2, text_field, 3, {40, 100, 320, 140}, "hello"}});
    const std::size_t at = c.node == 1 ? 2 : c.node == 2 ? 3 : 1;
    nodes[at].node.opacity = c.opacity;
    std::copy(c.transform, c.transform + 6, nodes[at].node.transform);
    nodes[2].node.clips_children = c.clips ? 1 : 0;
    EXPECT_EQ(hitId(nodes, c.at), c.id) << c.what;
  }
}

TEST(HitTest, ZOrderAnchoredSurfacesAndDisclosures) {
  // Two overlapping siblings: the later wins at equal z; an explicit z of 1
  // beats a later sibling at the default 0.
  std::vector<WidgetLayoutNode> nodes = layoutTree(
      {{0, stack, 1, {0, 0, 400, 300}}, {1, button, 2, {0, 0, 100, 100}}, {1, button, 3, {50, 50, 100, 100}}});
  EXPECT_EQ(hitId(nodes, {60, 60}), 3u);
  nodes[1].node.z_index = {1, true};
  EXPECT_EQ(hitId(nodes, {60, 60}), 2u);

  // An anchored popover wins over a button below it, even though its
  // trigger's scroll view clips it away; a hidden one does not.
  nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                      {1, scroll_view, 2, {0, 0, 100, 50}},
                      {2, select, 3, {0, 0, 100, 30}},
                      {3, popover, 4, {0, 30, 150, 100}},
                      {1, button, 5, {0, 60, 150, 40}}});
  nodes[3].node.floating = 1;
  EXPECT_EQ(hitId(nodes, {20, 70}), 4u);
  nodes[3].node.hidden = 1;
  EXPECT_EQ(hitId(nodes, {20, 70}), 5u);

  // A closed accordion takes presses over its content; once open the
  // content is hit, unless it sticks out more than 0.5 below the accordion.
  nodes = layoutTree({{0, accordion, 1, {0, 0, 100, 100}}, {1, button, 2, {0, 40, 100, 40}}});
  EXPECT_EQ(hitId(nodes, {10, 50}), 1u);
  nodes[0].node.selected = 1;
  EXPECT_EQ(hitId(nodes, {10, 50}), 2u);
  nodes[1].frame.height = 60.6f;
  EXPECT_EQ(hitId(nodes, {10, 50}), 1u);
}

std::vector<WidgetLayoutNode> chain(std::size_t length) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({});
  for (std::size_t i = 0; i < length; ++i) {
    WidgetLayoutNode layout;
    layout.node.kind = button;
    layout.node.widget_id = i + 1;
    layout.depth = i;
    if (i > 0) layout.parent_index = {i - 1, true};
    nodes.push_back(layout);
  }
  return nodes;
}

TEST(WidgetRoutes, CaptureTargetBubbleAndDepthLimit) {
  WidgetRoute route;
  const std::vector<WidgetLayoutNode> deep = chain(32);
  ASSERT_TRUE(routeWidgetEventPath(deep.data(), deep.size(), 31, route).has_value());
  ASSERT_EQ(route.size(), 63u);
  for (std::size_t k = 0; k < 31; ++k) {
    EXPECT_EQ(route[k].node_index, k);
    EXPECT_EQ(route[k].phase, WidgetRoutePhase::capture);
    EXPECT_EQ(route[32 + k].node_index, 30 - k);
    EXPECT_EQ(route[32 + k].phase, WidgetRoutePhase::bubble);
  }
  EXPECT_EQ(route[31].widget_id, 32u);
  EXPECT_EQ(route[31].phase, WidgetRoutePhase::target);

  ASSERT_TRUE(routeWidgetEventPath(deep.data(), deep.size(), 0, route).has_value());
  ASSERT_EQ(route.size(), 1u);
  EXPECT_EQ(route[0].phase, WidgetRoutePhase::target);

  const std::vector<WidgetLayoutNode> deeper = chain(33);
  const Status refused = routeWidgetEventPath(deeper.data(), deeper.size(), 32, route);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), Error::WidgetDepthExceeded);
  EXPECT_TRUE(route.empty());
}

TEST(WidgetInputRules, KeysSelectionRangesAndReleaseBounds) {
  for (std::string_view key : {"space", "SPACE", "Enter", "enter"}) EXPECT_TRUE(isWidgetActivationKey(key)) << key;
  for (std::string_view key : {"spacebar", "return", "", "arrowdown"}) EXPECT_FALSE(isWidgetActivationKey(key)) << key;
  EXPECT_TRUE(isWidgetMenuOpenArrowKey("ArrowDown"));
  EXPECT_FALSE(isWidgetMenuOpenArrowKey("arrowleft"));

  WidgetNode node;
  node.kind = text_field;
  node.text = "a\xC3\xA9" "cd";  // é at bytes 1 and 2
  node.selection_range = {{5, 2}, true};
  const std::optional<ByteRange> range = widgetTextSelectionRange(node);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->start, 1u);
  EXPECT_EQ(range->end, 5u);
  node.selection_range = {{99, 0}, true};
  EXPECT_EQ(widgetTextSelectionRange(node)->end, 5u);
  // A stray continuation byte after a whole character is a character of its
  // own, as the text layer draws it: the range does not swallow the é.
  node.text = "\xC3\xA9\x80x";
  node.selection_range = {{2, 4}, true};
  EXPECT_EQ(widgetTextSelectionRange(node), (ByteRange{2, 4}));
  node.selection_range = {{1, 3}, true};
  EXPECT_EQ(widgetTextSelectionRange(node), (ByteRange{0, 3}));
  node.kind = button;
  EXPECT_FALSE(widgetTextSelectionRange(node));

  // A label inside a button: a release inside the label but outside the
  // button still counts; one outside both does not.
  const WidgetHit button_hit{.widget_id = 1, .frame = {0, 0, 50, 20}, .present = 1};
  const WidgetHit label_hit{.widget_id = 2, .frame = {40, 0, 30, 20}, .present = 1};
  EXPECT_TRUE(canvasWidgetPressReleaseInBounds({}, button_hit, label_hit, 60, 10));
  EXPECT_FALSE(canvasWidgetPressReleaseInBounds({}, button_hit, label_hit, 80, 10));
  EXPECT_FALSE(canvasWidgetPressReleaseInBounds({}, button_hit, button_hit, 60, 10));
}

class PointerRoutingTest : public CanvasViewTest {
 protected:
  RoutedPointerInput route(InputKind kind, Point p, std::string_view label = "canvas", std::uint64_t window = 1) {
    GpuSurfaceInput input;
    input.window_id = window;
    input.view_label = label;
    input.kind = kind;
    input.x = p.x;
    input.y = p.y;
    return routeCanvasWidgetPointerInput(runtime(), input);
  }
};

TEST_F(PointerRoutingTest, AddressingErrorsAreData) {
  harness().addView(1, "web", ViewKind::webview);
  const std::string long_label(65, 'x');
  const struct {
    std::uint64_t window;
    std::string_view label;
    InputKind kind;
    Error error;
  } cases[] = {
      {9, "canvas", InputKind::down, Error::WindowNotFound},
      {1, "", InputKind::down, Error::InvalidViewOptions},
      {1, long_label, InputKind::down, Error::ViewLabelTooLarge},
      {1, "nothing", InputKind::down, Error::ViewNotFound},
      {1, "web", InputKind::move, Error::InvalidViewOptions},
  };
  for (const auto& c : cases) {
    const RoutedPointerInput record = route(c.kind, {1, 1}, c.label, c.window);
    EXPECT_EQ(record.error, static_cast<std::uint16_t>(c.error)) << c.label;
    EXPECT_EQ(record.valid, 0);
  }
  const RoutedPointerInput key = route(InputKind::key_down, {1, 1});
  EXPECT_EQ(key.valid, 0);
  EXPECT_EQ(key.error, 0);
}

TEST_F(PointerRoutingTest, PressedButtonCapturesDragsUntilDisabledOrHidden) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                      {1, button, 3, {10, 10, 100, 40}},
                      {2, text, 4, {20, 20, 40, 20}, "OK"},
                      {1, button, 5, {200, 10, 100, 40}}}));
  // A label inside a button: the target is the label, the hover target the button.
  RoutedPointerInput down = route(InputKind::down, {30, 25});
  ASSERT_EQ(down.valid, 1);
  EXPECT_EQ(down.target.widget_id, 4u);
  EXPECT_EQ(down.hover_target.widget_id, 3u);
  EXPECT_EQ(down.capture_present, 0);
  ASSERT_EQ(down.route.size(), 5u);
  EXPECT_EQ(down.route[2].widget_id, 4u);

  view().canvas.pressed_widget_id = 3;
  RoutedPointerInput drag = route(InputKind::drag, {250, 25});  // over button 5
  EXPECT_EQ(drag.capture_id, 3u);
  EXPECT_EQ(drag.target.widget_id, 3u);
  ASSERT_EQ(drag.route.size(), 3u);
  EXPECT_EQ(drag.route[1].phase, WidgetRoutePhase::target);

  for (const bool hide : {false, true}) {
    WidgetNode& pressed = view().canvas.layout_nodes[1].node;
    (hide ? pressed.hidden : pressed.disabled) = 1;
    drag = route(InputKind::drag, {250, 25});
    EXPECT_EQ(drag.valid, 1);
    EXPECT_EQ(drag.target.present, 0) << hide;
    EXPECT_TRUE(drag.route.empty());
    pressed.hidden = pressed.disabled = 0;
  }
  // A move is hit-tested again whatever was pressed.
  EXPECT_EQ(route(InputKind::move, {250, 25}).target.widget_id, 5u);
}

TEST_F(PointerRoutingTest, HoverTargetsAgreeBetweenRoutesAndHover) {
  // Inside a button, a card that takes pointer input by its flag, a card with
  // an own toggle action and a plain card: the first two take the hover from
  // the button, the third hands it on.
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, button, 2, {0, 0, 300, 100}},
                                                    {2, card, 3, {0, 0, 100, 100}},
                                                    {3, text, 4, {10, 10, 50, 20}, "a"},
                                                    {2, card, 5, {100, 0, 100, 100}},
                                                    {3, text, 6, {110, 10, 50, 20}, "b"},
                                                    {2, card, 7, {200, 0, 100, 100}},
                                                    {3, text, 8, {210, 10, 50, 20}, "c"}});
  nodes[2].node.pointer_target = 1;
  nodes[4].node.actions.toggle = 1;
  install(nodes);
  const struct {
    Point at;
    std::uint64_t hover;
  } cases[] = {{{20, 20}, 3}, {{120, 20}, 5}, {{220, 20}, 2}};
  for (const auto& c : cases) {
    const RoutedPointerInput routed = route(InputKind::move, c.at);
    EXPECT_EQ(routed.hover_target.widget_id, c.hover) << c.at.x;
    const WidgetLayoutTree tree = canvasWidgetTree(view());
    const WidgetHit hovered =
        hoverTargetForHit(tree, hitTestWidgetLayout(tree, canvasWidgetViewBounds(view()), c.at, view().canvas.theme));
    EXPECT_EQ(hovered.widget_id, c.hover) << c.at.x;
  }
}

TEST_F(PointerRoutingTest, StepKeysPageThroughContainersAndStepEverythingElse) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                      {1, grid, 2, {0, 0, 10, 10}},
                      {1, table, 3, {0, 0, 10, 10}},
                      {1, data_grid, 4, {0, 0, 10, 10}},
                      {1, scroll_view, 5, {0, 0, 10, 10}},
                      {1, list, 6, {0, 0, 10, 10}},
                      {1, slider, 7, {0, 0, 10, 10}},
                      {1, row, 8, {0, 0, 10, 10}}}));
  const struct {
    std::uint64_t id;
    std::string_view increment;
    std::string_view decrement;
  } cases[] = {{2, "pagedown", "pageup"},      {3, "pagedown", "pageup"},      {4, "pagedown", "pageup"},
               {5, "pagedown", "pageup"},      {6, "pagedown", "pageup"},      {7, "arrowright", "arrowleft"},
               {8, "arrowright", "arrowleft"}, {0, "arrowright", "arrowleft"}, {99, "arrowright", "arrowleft"}};
  for (const auto& c : cases) {
    EXPECT_EQ(canvasWidgetStepKey(view(), c.id, false), c.increment) << c.id;
    EXPECT_EQ(canvasWidgetStepKey(view(), c.id, true), c.decrement) << c.id;
  }
}

TEST_F(PointerRoutingTest, HitTestThroughTheView) {
  install(scrolledButton());
  EXPECT_EQ(route(InputKind::down, {50, 90}).target.widget_id, 3u);
  EXPECT_EQ(route(InputKind::down, {110, 90}).target.widget_id, 2u);
  const RoutedPointerInput none = route(InputKind::move, {50, 110});
  EXPECT_EQ(none.valid, 1);
  EXPECT_EQ(none.target.present, 0);
  EXPECT_EQ(none.hover_target.present, 0);
}

TEST_F(PointerRoutingTest, CommandsFollowTheNameRules) {
  const std::string longest(128, 'c');
  const std::string too_long(129, 'c');
  const struct {
    WidgetKind kind;
    std::string name;
    bool raised;
    std::optional<Error> error;
  } cases[] = {
      {button, "save", true, std::nullopt},    {button, longest, true, std::nullopt},
      {button, too_long, false, Error::InvalidCommand}, {button, "a/b", false, Error::InvalidCommand},
      {button, ".", false, Error::InvalidCommand},      {button, "", false, std::nullopt},
      {text, "save", false, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<WidgetLayoutNode> nodes = layoutTree({{0, c.kind, 7, {0, 0, 10, 10}}});
    nodes[0].node.command = c.name;
    install(nodes);
    harness().app().clear();
    const Status status = dispatchCanvasWidgetCommandForId(runtime(), harness().app().handle(), 0, 7);
    EXPECT_EQ(status.has_value(), !c.error.has_value()) << c.name;
    if (c.error) {
      EXPECT_EQ(status.error(), *c.error);
    }
    EXPECT_EQ(harness().app().count(EventKind::command), c.raised ? 1u : 0u) << c.name;
  }
  EXPECT_EQ(dispatchCanvasWidgetCommandForId(runtime(), harness().app().handle(), 5, 7).error(), Error::ViewNotFound);
}

TEST_F(PointerRoutingTest, InteractionTargetsAreVisibleEnabledNodes) {
  install(scrolledButton());
  const WidgetLayoutTree tree = canvasWidgetTree(view());
  const Rect bounds = canvasWidgetViewBounds(view());
  EXPECT_TRUE(canvasWidgetInteractionTargetExists(tree, bounds, 3));
  EXPECT_FALSE(canvasWidgetInteractionTargetExists(tree, bounds, 1));  // a stack is never a target
  EXPECT_FALSE(canvasWidgetInteractionTargetExists(tree, bounds, 0));
  view().canvas.layout_nodes[2].frame.y = 120;  // scrolled out of its clip
  EXPECT_FALSE(canvasWidgetInteractionTargetExists(canvasWidgetTree(view()), bounds, 3));
  view().canvas.layout_nodes[2].frame.y = 80;
  view().frame.height = 60;  // the view cut above the button
  EXPECT_FALSE(canvasWidgetInteractionTargetExists(canvasWidgetTree(view()), canvasWidgetViewBounds(view()), 3));
}

}  // namespace
}  // namespace teskar
