#pragma once

// Builds small laid-out trees for tests: nodes in pre-order by depth, with
// parent links filled from the depths.
#include <cstdint>
#include <vector>

#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar::testing {

struct LayoutTreeBuilder {
  std::vector<WidgetLayoutNode> nodes;

  // Appends a node under the nearest earlier node one level up.
  WidgetNode& add(std::uint64_t depth, WidgetKind kind, std::uint64_t id, Rect frame = {0, 0, 10, 10}) {
    WidgetLayoutNode layout;
    layout.node.kind = kind;
    layout.node.widget_id = id;
    layout.node.frame = frame;
    layout.frame = frame;
    layout.depth = depth;
    for (std::size_t i = nodes.size(); depth > 0 && i > 0; --i) {
      if (nodes[i - 1].depth == depth - 1) {
        layout.parent_index = {i - 1, true};
        break;
      }
    }
    nodes.push_back(layout);
    return nodes.back().node;
  }

  WidgetLayoutTree tree() const { return nodes; }
};

}  // namespace teskar::testing
