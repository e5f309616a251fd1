#include "teskar/widgets/widget_hit_targets.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "teskar/widgets/widget_layout_fixture.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {
namespace {

using testing::LayoutTreeBuilder;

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
  LayoutTreeBuilder b;
  b.add(0, WidgetKind::stack, 0);
  b.add(1, WidgetKind::button, 1);  // 1
  b.add(2, WidgetKind::text, 2);    // 2
  b.add(1, WidgetKind::card, 3);    // 3
  b.add(2, WidgetKind::text, 4);    // 4
  b.add(1, WidgetKind::card, 5).actions.press = 1;  // 5
  b.add(2, WidgetKind::button, 6).disabled = 1;     // 6
  b.add(3, WidgetKind::text, 7);                    // 7
  b.add(1, WidgetKind::data_row, 8);                // 8
  b.add(2, WidgetKind::data_cell, 9);               // 9
  b.add(3, WidgetKind::text, 10);                   // 10
  b.add(1, WidgetKind::button, 11);                 // 11
  b.add(2, WidgetKind::text, 12).role_override = static_cast<std::uint8_t>(SemanticRole::link);  // 12
  b.add(1, WidgetKind::data_cell, 13);              // 13 without a row
  b.add(1, WidgetKind::button, 0);                  // 14 anonymous
  b.add(2, WidgetKind::text, 15);                   // 15
  const WidgetLayoutTree tree = b.tree();
  struct Case {
    std::size_t hit;
    std::uint64_t expected_id;
  };
  const Case cases[] = {{2, 1}, {4, 4}, {7, 5}, {10, 8}, {9, 8}, {12, 12}, {13, 13}, {15, 15}};
  for (const Case& c : cases) {
    const WidgetHit target = hoverTargetForHit(tree, hitOn(tree, c.hit));
    EXPECT_EQ(target.widget_id, c.expected_id) << c.hit;
    EXPECT_EQ(target.present, 1) << c.hit;
  }
  const WidgetHit button = hoverTargetForHit(tree, hitOn(tree, 2));
  EXPECT_EQ(button.node_index, 1u);
  EXPECT_EQ(button.kind, static_cast<std::uint8_t>(WidgetKind::button));
  EXPECT_EQ(button.depth, 1u);
  EXPECT_EQ(hoverTargetForHit(tree, WidgetHit{}), WidgetHit{});
}

// Four buttons in a 2 × 2 grid, then a fifth off to the far right.
LayoutTreeBuilder focusFixture() {
  LayoutTreeBuilder b;
  b.add(0, WidgetKind::stack, 0, {0, 0, 1000, 1000});
  b.add(1, WidgetKind::button, 1, {0, 0, 40, 20});
  b.add(1, WidgetKind::button, 2, {100, 0, 40, 20});
  b.add(1, WidgetKind::button, 3, {0, 100, 40, 20});
  b.add(1, WidgetKind::button, 4, {100, 100, 40, 20});
  b.add(1, WidgetKind::text, 5, {500, 0, 40, 20});  // not focusable
  return b;
}

std::uint64_t idOf(const std::optional<WidgetFocusTarget>& t) { return t ? t->widget_id : 0; }

TEST(WidgetFocusTarget, TabOrderWrapsAndDirectionsDoNot) {
  const LayoutTreeBuilder b = focusFixture();
  const WidgetLayoutTree tree = b.tree();
  using D = FocusDirection;
  struct Case {
    std::optional<std::uint64_t> from;
    FocusDirection direction;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {4, D::next, 1},        {1, D::previous, 4},   {2, D::next, 3},        {std::nullopt, D::next, 1},
      {0, D::previous, 4},    {99, D::next, 1},      {99, D::right, 0},      {std::nullopt, D::left, 0},
      {1, D::right, 2},       {2, D::right, 0},      {1, D::down, 3},        {4, D::up, 2},
      {4, D::left, 3},        {3, D::up, 1},         {5, D::left, 0},  // the current node is not focusable
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idOf(focusTarget(tree, c.from, c.direction)), c.expected)
        << (c.from ? *c.from : 0) << " " << static_cast<int>(c.direction);
  }
  EXPECT_FALSE(focusTarget({}, std::nullopt, D::next));
  EXPECT_FALSE(focusTarget(tree, 1, static_cast<FocusDirection>(7)));
}

TEST(WidgetFocusTarget, SingleFocusableNodeHasNowhereToGo) {
  LayoutTreeBuilder b;
  b.add(0, WidgetKind::text, 1);
  b.add(0, WidgetKind::button, 2);
  EXPECT_FALSE(focusTarget(b.tree(), 2, FocusDirection::next));
  EXPECT_FALSE(focusTarget(b.tree(), 2, FocusDirection::previous));
  EXPECT_EQ(idOf(focusTarget(b.tree(), std::nullopt, FocusDirection::previous)), 2u);
}

TEST(WidgetFocusTarget, CandidatesScoresAndTies) {
  LayoutTreeBuilder b;
  b.add(0, WidgetKind::button, 1, {0, 40, 40, 20});    // current, centre (20, 50)
  b.add(0, WidgetKind::button, 2, {10, 0, 40, 20});    // left edge 10 < 20: no candidate to the right
  b.add(0, WidgetKind::button, 3, {100, 0, 40, 20});   // tie with 4: same distance above and below
  b.add(0, WidgetKind::button, 4, {100, 80, 40, 20});
  b.add(0, WidgetKind::button, 5, {300, 40, 40, 20});  // in line but far: the gap weighs most
  EXPECT_EQ(idOf(focusTarget(b.tree(), 1, FocusDirection::right)), 3u);
  b.nodes[3].frame.x = 99;  // now strictly nearer
  EXPECT_EQ(idOf(focusTarget(b.tree(), 1, FocusDirection::right)), 4u);
  b.nodes[3].frame.x = NAN;  // a NaN score never wins
  b.nodes[2].frame.x = NAN;
  EXPECT_EQ(idOf(focusTarget(b.tree(), 1, FocusDirection::right)), 5u);
}

TEST(WidgetFocusTarget, ConcealedAndClippedNodesAreSkipped) {
  LayoutTreeBuilder b;
  b.add(0, WidgetKind::button, 1, {0, 0, 40, 20});
  b.add(0, WidgetKind::accordion, 2, {0, 30, 100, 20});
  b.add(1, WidgetKind::button, 3, {0, 40, 40, 5});
  b.add(0, WidgetKind::scroll_view, 4, {0, 100, 100, 50}).focusable = 0;
  b.add(1, WidgetKind::button, 5, {0, 160, 40, 20});
  b.add(0, WidgetKind::button, 6, {0, 300, 40, 20});
  std::vector<std::uint64_t> order;
  std::optional<std::uint64_t> at;
  for (int i = 0; i < 5; ++i) {
    at = idOf(focusTarget(b.tree(), at, FocusDirection::next));
    order.push_back(*at);
  }
  EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 4, 6, 1}));
  EXPECT_EQ(idOf(focusTarget(b.tree(), 4, FocusDirection::down)), 6u);
}

}  // namespace
}  // namespace teskar
