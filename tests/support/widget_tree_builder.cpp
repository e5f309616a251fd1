/*
 * Builds flat, tree-ordered node lists in which depth and parent index carry the hierarchy. The
 * fixture goes through the depth-based builder and then sets values by index, while the grid fills
 * its nodes directly under one root.
 */
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {

std::vector<WidgetLayoutNode> layoutTree(std::initializer_list<LayoutEntry> entries) {
  std::vector<WidgetLayoutNode> nodes;
  nodes.reserve(entries.size());
  for (const LayoutEntry& entry : entries) {
    WidgetLayoutNode laid_out;
    laid_out.node.kind = entry.kind;
    laid_out.node.widget_id = entry.widget_id;
    laid_out.node.frame = entry.frame;
    laid_out.node.text = entry.text;
    laid_out.depth = entry.depth;
    laid_out.frame = entry.frame;
    // The parent is the nearest earlier node one level up.
    for (std::size_t i = nodes.size(); entry.depth > 0 && i-- > 0;) {
      // With depths 0, 1, 2, 1 the last entry passes indexes 2 and 1 and takes 0. With no match
      // the default parent index stays.
      if (nodes[i].depth + 1 == entry.depth) {
        laid_out.parent_index = {i, true};
        break;
      }
    }
    nodes.push_back(laid_out);
  }
  return nodes;
}

std::vector<WidgetLayoutNode> widgetFixtureTree() {
  // Static storage keeps the items alive after the nodes are returned.
  static constexpr WidgetMenuItem kMenu[] = {{"", 1, 1}, {"Copy", 1, 0}, {"Paste", 0, 0}};
  std::vector<WidgetLayoutNode> nodes = layoutTree({
      {0, WidgetKind::column, 1, {0, 0, 720, 480}},
      {1, WidgetKind::checkbox, 42, {10, 20, 120, 24}, "Remember me"},
      {1, WidgetKind::slider, 7, {10, 100, 200, 20}},
      {1, WidgetKind::button, 9, {10, 140, 80, 28}, "Menu"},
      {1, WidgetKind::text_field, 12, {10, 180, 200, 28}, "hello"},
      {1, WidgetKind::toggle, 15, {10, 220, 60, 24}},
  });
  // These indexes follow the list order above, so reordering entries means renumbering them.
  nodes[1].node.selected = 1;
  nodes[1].node.value = 1;
  nodes[2].node.value = 0.5f;
  nodes[3].node.context_menu = kMenu;
  return nodes;
}

std::vector<WidgetLayoutNode> buttonGridTree(std::size_t count, std::string_view text) {
  std::vector<WidgetLayoutNode> nodes(count + 1);
  nodes[0].node.kind = WidgetKind::stack;
  nodes[0].node.widget_id = 1;
  nodes[0].frame = nodes[0].node.frame = {0, 0, 800, 600};
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    WidgetLayoutNode& n = nodes[i];
    n.node.kind = WidgetKind::button;
    n.node.widget_id = i + 1;
    n.node.text = text;
    n.depth = 1;
    n.parent_index = {0, true};
    // Button 31 lands at x 775, y 0 and button 32 at x 0, y 18. Past 1055 buttons, rows extend
    // below the 600-high stack.
    n.frame = n.node.frame = {static_cast<float>(i % 32) * 25, static_cast<float>(i / 32) * 18, 24, 16};
  }
  return nodes;
}

}  // namespace teskar
