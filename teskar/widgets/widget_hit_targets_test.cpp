/*
 * Checks hover resolution and focus movement on small hand-written trees. Each tree lists depth,
 * kind, id and sometimes a frame, and a node's place in that list is the index used for hits and
 * for later changes to single nodes. The hover cases compare the id of the resolved record, and
 * the focus cases reduce the optional target to an id through idOf, where 0 means no target.
 */
#include "teskar/widgets/widget_hit_targets.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/widget_tree_builder.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {
namespace {

using K = WidgetKind;

// Fills the same fields as widgetHitRecord without calling it, so the input does not depend on the
// code under test.
WidgetHit hitOn(WidgetLayoutTree tree, std::size_t i) {
  return WidgetHit{.widget_id = tree[i].node.widget_id,
                   .depth = tree[i].depth,
                   .node_index = i,
                   .frame = tree[i].frame,
                   .kind = static_cast<std::uint8_t>(tree[i].node.kind),
                   .state = widgetStateBytes(tree[i].node),
                   .role = tree[i].node.role_override,
                   .present = 1};
}

TEST(WidgetHoverTarget, WalksUpToTheHoverableWidget) {
  auto t = layoutTree({
      {0, K::stack, 0},
      {1, K::button, 1},  {2, K::text, 2},                      // 1, 2
      {1, K::card, 3},    {2, K::text, 4},                      // 3, 4
      {1, K::card, 5},    {2, K::button, 6}, {3, K::text, 7},   // 5 pressable, 6 disabled
      {1, K::data_row, 8}, {2, K::data_cell, 9}, {3, K::text, 10},
      {1, K::button, 11}, {2, K::text, 12},                     // 12 a link
      {1, K::data_cell, 13},                                    // without a row
      {1, K::button, 0},  {2, K::text, 15},                     // 14 anonymous
      {1, K::button, 16}, {2, K::card, 17}, {3, K::text, 18},   // 17 a pointer target
  });
  // Indices equal ids in this tree, apart from node 14, whose id is 0.
  t[17].node.pointer_target = 1;
  t[5].node.actions.press = 1;
  t[6].node.disabled = 1;
  t[12].node.role_override = static_cast<std::uint8_t>(SemanticRole::link);
  const WidgetLayoutTree tree = t;
  struct Case {
    std::size_t hit;
    std::uint64_t expected_id;
  };
  // Text 7 passes the disabled button 6 and reaches the pressable card 5. Text 4 finds no taker
  // and stays itself, as does text 15, whose button has id 0. Hits 10 and 9 both end at row 8,
  // cell 13 has no row to hand over to, and text 18 stops at card 17 before the button around it.
  const Case cases[] = {{2, 1}, {4, 4}, {7, 5}, {10, 8}, {9, 8}, {12, 12}, {13, 13}, {15, 15}, {18, 17}};
  for (const Case& c : cases) {
    const WidgetHit target = hoverTargetForHit(tree, hitOn(tree, c.hit));
    EXPECT_EQ(target.widget_id, c.expected_id) << c.hit;
    EXPECT_EQ(target.present, 1) << c.hit;
  }
  const WidgetHit button = hoverTargetForHit(tree, hitOn(tree, 2));
  EXPECT_EQ(button.node_index, 1u);
  EXPECT_EQ(button.kind, static_cast<std::uint8_t>(WidgetKind::button));
  EXPECT_EQ(button.depth, 1u);
  // A default record has present 0, so it comes back as another default record.
  EXPECT_EQ(hoverTargetForHit(tree, WidgetHit{}), WidgetHit{});
}

// Four buttons in a 2 × 2 grid, then a text off to the far right.
std::vector<WidgetLayoutNode> focusFixture() {
  return layoutTree({
      {0, K::stack, 0, {0, 0, 1000, 1000}},
      {1, K::button, 1, {0, 0, 40, 20}},
      {1, K::button, 2, {100, 0, 40, 20}},
      {1, K::button, 3, {0, 100, 40, 20}},
      {1, K::button, 4, {100, 100, 40, 20}},
      {1, K::text, 5, {500, 0, 40, 20}},  // not focusable
  });
}

// Focusable nodes in these trees have non-zero ids, which keeps 0 free to mean no target.
std::uint64_t idOf(const std::optional<WidgetFocusTarget>& t) { return t ? t->widget_id : 0; }

// The view the trees below are drawn in.
constexpr Rect kView{0, 0, 1000, 1000};

TEST(WidgetFocusTarget, TabOrderWrapsAndDirectionsDoNot) {
  const auto nodes = focusFixture();
  const WidgetLayoutTree tree = nodes;
  using D = FocusDirection;
  struct Case {
    std::optional<std::uint64_t> from;
    FocusDirection direction;
    std::uint64_t expected;
  };
  // From 4, next passes text 5, wraps over the stack and lands on 1. Left from 4 prefers 3 at 4096
  // * 100 = 409600 to 1, which adds a vertical gap of 80 and scores 100 + 4096 * 180 = 737380.
  // Right from 2 gives 0 because text 5 is the one node there.
  const Case cases[] = {
      {4, D::next, 1},        {1, D::previous, 4},   {2, D::next, 3},        {std::nullopt, D::next, 1},
      {0, D::previous, 4},    {99, D::next, 1},      {99, D::right, 0},      {std::nullopt, D::left, 0},
      {1, D::right, 2},       {2, D::right, 0},      {1, D::down, 3},        {4, D::up, 2},
      {4, D::left, 3},        {3, D::up, 1},         {5, D::left, 0},  // the current node is not focusable
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idOf(focusTarget(tree, kView, c.from, c.direction)), c.expected)
        << (c.from ? *c.from : 0) << " " << static_cast<int>(c.direction);
  }
  EXPECT_FALSE(focusTarget({}, kView, std::nullopt, D::next));
  // The value 7 is neither next nor previous, so it runs the directional search and no candidate
  // passes.
  EXPECT_FALSE(focusTarget(tree, kView, 1, static_cast<FocusDirection>(7)));
}

TEST(WidgetFocusTarget, SingleFocusableNodeHasNowhereToGo) {
  const auto t = layoutTree({{0, K::text, 1, {0, 0, 10, 10}}, {0, K::button, 2, {0, 20, 10, 10}}});
  // Both scans leave out the current node, and the text does not qualify.
  EXPECT_FALSE(focusTarget(t, kView, 2, FocusDirection::next));
  EXPECT_FALSE(focusTarget(t, kView, 2, FocusDirection::previous));
  EXPECT_EQ(idOf(focusTarget(t, kView, std::nullopt, FocusDirection::previous)), 2u);
}

TEST(WidgetFocusTarget, CandidatesScoresAndTies) {
  auto t = layoutTree({
      {0, K::button, 1, {0, 40, 40, 20}},    // current, centre (20, 50)
      {0, K::button, 2, {10, 0, 40, 20}},    // left edge 10 < 20: no candidate to the right
      {0, K::button, 3, {100, 0, 40, 20}},   // tie with 4: same distance above and below
      {0, K::button, 4, {100, 80, 40, 20}},
      {0, K::button, 5, {300, 40, 40, 20}},  // in line but far: the distance along weighs most
  });
  // Buttons 3 and 4 both score 40 + 4096 * (100 + 20) = 491560, and the tie goes to the earlier
  // node. Button 5 has no sideways offset but scores 4096 * 300 = 1228800.
  EXPECT_EQ(idOf(focusTarget(t, kView, 1, FocusDirection::right)), 3u);
  // Index 3 is button 4. Its distance along the move drops to 99, so it scores 487464 and beats
  // button 3.
  t[3].frame.x = 99;  // now strictly nearer
  EXPECT_EQ(idOf(focusTarget(t, kView, 1, FocusDirection::right)), 4u);
  // Both NaN nodes precede button 5 in the tree, so the valid candidate must win although it is
  // met last.
  t[3].frame.x = NAN;  // a NaN score never wins
  t[2].frame.x = NAN;
  EXPECT_EQ(idOf(focusTarget(t, kView, 1, FocusDirection::right)), 5u);
}

TEST(WidgetFocusTarget, ConcealedAndClippedNodesAreSkipped) {
  auto t = layoutTree({
      {0, K::button, 1, {0, 0, 40, 20}},
      {0, K::accordion, 2, {0, 30, 100, 20}},  // closed
      {1, K::button, 3, {0, 40, 40, 5}},
      {0, K::scroll_view, 4, {0, 100, 100, 50}},
      {1, K::button, 5, {0, 160, 40, 20}},  // clipped out
      {0, K::button, 6, {0, 300, 40, 20}},
      {0, K::button, 7, {0, 1000, 40, 20}},  // past the view's bottom edge
      {0, K::panel, 8, {0, 400, 100, 50}},   // at opacity 0
      {1, K::button, 9, {0, 400, 40, 20}},
  });
  // Index 7 is panel 8, since ids run one above the indices here. Its child, button 9, has to drop
  // out with it.
  t[7].node.opacity = 0;
  std::vector<std::uint64_t> order;
  // Starts without focus, and each step feeds the last result back in as the current id.
  std::optional<std::uint64_t> at;
  for (int i = 0; i < 5; ++i) {
    at = idOf(focusTarget(t, kView, at, FocusDirection::next));
    order.push_back(*at);
  }
  // The fifth step wraps back to 1, which shows that nothing after 6 qualifies.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 4, 6, 1}));
  // Button 5 starts at 160, below the centre 125 of node 4, and would be nearer than 6 if clipping
  // did not exclude it.
  EXPECT_EQ(idOf(focusTarget(t, kView, 4, FocusDirection::down)), 6u);
}

}  // namespace
}  // namespace teskar
