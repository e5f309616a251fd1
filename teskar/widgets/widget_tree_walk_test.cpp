#include <gtest/gtest.h>

#include "teskar/widgets/model/widget_tree.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

// Walks to the root through the one accessor, counting the steps.
std::size_t stepsToRoot(WidgetLayoutTree tree, std::size_t index) {
  std::size_t steps = 0;
  for (auto parent = widgetParentIndex(tree, index); parent; parent = widgetParentIndex(tree, *parent)) ++steps;
  return steps;
}

TEST(WidgetParentLinks, OnlyBackwardLinksInsideTheTreeCount) {
  auto nodes = layoutTree({
      {0, WidgetKind::stack, 1},
      {1, WidgetKind::row, 2},
      {2, WidgetKind::button, 3},
      {1, WidgetKind::text, 4},
  });
  EXPECT_EQ(widgetParentIndex(nodes, 2), 1u);
  EXPECT_EQ(widgetParentIndex(nodes, 3), 0u);
  EXPECT_EQ(stepsToRoot(nodes, 2), 2u);
  EXPECT_FALSE(widgetParentIndex(nodes, 0).has_value());
  EXPECT_FALSE(widgetParentIndex(nodes, 4).has_value());  // past the tree

  // Malformed links: to itself, forwards, past the end. Each node is a root
  // for every walk, so no walk loops.
  nodes[1].parent_index = {1, true};
  nodes[2].parent_index = {3, true};
  nodes[3].parent_index = {1000, true};
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    EXPECT_FALSE(widgetParentIndex(nodes, i).has_value()) << i;
    EXPECT_EQ(stepsToRoot(nodes, i), 0u) << i;
  }
  // A cycle through a forward link is cut at the forward link.
  nodes[1].parent_index = {2, true};
  nodes[2].parent_index = {1, true};
  EXPECT_EQ(stepsToRoot(nodes, 2), 1u);
  EXPECT_FALSE(widgetParentIndex(nullptr, 4, 2).has_value());
}

}  // namespace
}  // namespace teskar
