#pragma once

// Pure questions about the nodes of a laid-out widget tree: concealment by a collapsed disclosure, visibility
// inside clipping ancestors, the focus target a node stands for and the
// semantic actions a node offers by default.
#include <cstddef>
#include <optional>

#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_targets.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// True when the node or one of its ancestors is hidden (or the index is
// outside the tree).
bool widgetLayoutNodeHiddenOrInHidden(WidgetLayoutTree tree, std::size_t node_index);

// An accordion is open while selected or while its value is at least 0.5.
bool widgetAccordionOpen(const WidgetNode& node);
// True when an open accordion's in-flow content reaches more than 0.5 below
// its own frame.
bool widgetAccordionOverflows(WidgetLayoutTree tree, std::size_t accordion_index);
// True when the accordion at the index hides its content: closed, or open
// and overflowing.
bool widgetAccordionConcealsContent(WidgetLayoutTree tree, std::size_t accordion_index);

// True when a collapsed disclosure ancestor hides the node.
bool isWidgetConcealedByDisclosure(WidgetLayoutTree tree, std::size_t node_index);

// True when some of the node's frame is on the surface of a view whose
// bounds are `view`: through every transform, within every clipping
// ancestor as drawn and within the view, the node and every ancestor on its
// drawn path drawn (widgetFrameOnSurface).
bool canvasWidgetLayoutNodeFrameVisible(WidgetLayoutTree tree, Rect view, std::size_t node_index);

// The node a file drop at the view-local point lands on: the last node, in
// tree order, with an id that is enabled, accepts file drops, is neither
// hidden (nor inside a hidden node) nor concealed by a collapsed disclosure,
// and on which the point lands as the node is drawn in a view whose bounds
// are `view` (widgetHoldsSurfacePoint). Frames hold their left and top
// edges, not their right and bottom ones.
std::optional<std::size_t> widgetFileDropTarget(WidgetLayoutTree tree, Rect view, Point point);

// The ten state bytes of a node as hit and focus records carry them.
WidgetStateBytes widgetStateBytes(const WidgetNode& node);

// The focus target of a node of a view whose bounds are `view`: none unless
// it has something on the surface (canvasWidgetLayoutNodeFrameVisible).
std::optional<WidgetFocusTarget> focusTargetFromLayoutNode(WidgetLayoutTree tree, Rect view, std::size_t node_index);

// The eleven actions a node offers when it declares none of its own.
WidgetSemanticActions defaultSemanticActions(const WidgetNode& node);

}  // namespace teskar
