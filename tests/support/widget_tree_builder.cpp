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
      if (nodes[i].depth + 1 == entry.depth) {
        laid_out.parent_index = {i, true};
        break;
      }
    }
    nodes.push_back(laid_out);
  }
  return nodes;
}

}  // namespace teskar
