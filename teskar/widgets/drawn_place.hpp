#pragma once

// Where a node is on the surface: its frame taken through its own and every
// ancestor's transform, up to the first floating node (the overlay pass
// draws a floating node from the view's coordinates), and kept within each
// clipping ancestor (a scroll_view, or a node that clips its children) as
// that ancestor's frame is drawn, its own transform applied. Hit tests,
// focus targets, editing, the caret, pointer capture, file drops and repaint
// bounds all ask here. Nothing allocates; each answer walks the node's path
// once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// The nodes a node is drawn within: the node itself first, then its
// ancestors up to and including the first floating one (or the root).
struct WidgetDrawnPath {
  std::array<std::uint32_t, kWidgetDepthLimit> nodes{};
  std::size_t count = 0;
};

// None for an index outside the tree, and for a path longer than the
// drawing goes (a node at the depth limit or below is neither drawn nor hit).
std::optional<WidgetDrawnPath> widgetDrawnPath(WidgetLayoutTree tree, std::size_t index);

// A scroll_view, or a node whose clip-children flag is set.
bool widgetClipsChildren(const WidgetNode& node);

// Whether the node's transform can be undone: the identity, or a
// determinant above 1e-6 in magnitude. A node whose transform cannot is
// neither drawn nor hit, nor anything inside it.
bool widgetTransformInvertible(const WidgetNode& node);

// `p`, given where the node's parent draws, in the node's own coordinates
// (those its frame is given in): through the inverse of its transform;
// none when the transform cannot be undone.
std::optional<Point> widgetLocalPoint(const WidgetNode& node, Point p);

// A view point in the coordinates of node `index`'s frame, mapped down its
// drawn path as a hit test maps it; none when a transform on the way cannot
// be undone or the path is longer than the drawing goes. Clips play no part.
std::optional<Point> widgetPointInNode(WidgetLayoutTree tree, std::size_t index, Point p);

// Whether a view point lands on the node as drawn: inside its frame and
// inside every clipping ancestor on its drawn path, each in its own
// coordinates (edges as in containsHalfOpen). Whether another node is drawn
// over it plays no part.
bool widgetHoldsSurfacePoint(WidgetLayoutTree tree, std::size_t index, Point p);

// Whether any of the node's frame is on the surface: the part of its frame
// inside every clipping ancestor on its drawn path at once has area. For a
// turned node or a turned clip the answer is exact (the frame is followed as
// a polygon into each clip's own coordinates), so it agrees with the hit
// test: a node hit at some point is on the surface, a node with no point
// inside every clip is not. A frame without area, a transform that cannot
// be undone and a path longer than the drawing goes answer false. Without
// transforms the frame is kept within the clips as a rectangle, exactly.
bool widgetFrameOnSurface(WidgetLayoutTree tree, std::size_t index);

}  // namespace teskar
