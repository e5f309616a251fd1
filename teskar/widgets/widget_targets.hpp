#pragma once

// Pure questions about the nodes of a laid-out widget tree: concealment by a
// collapsed disclosure, the focus target a node stands for and the semantic
// actions a node offers by default.
#include <cstddef>
#include <optional>

#include "teskar/widgets/model/widget_targets.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// True when a collapsed disclosure ancestor hides the node.
bool isWidgetConcealedByDisclosure(const WidgetLayoutNode* nodes, std::size_t count, std::size_t node_index);

std::optional<WidgetFocusTarget> focusTargetFromLayoutNode(WidgetLayoutTree tree, std::size_t node_index);

// The eleven actions a node offers when it declares none of its own.
WidgetSemanticActions defaultSemanticActions(const WidgetNode& node);

}  // namespace teskar
