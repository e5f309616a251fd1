#pragma once

// Where a node is on the surface, as the painter draws it: its frame taken
// through its own and every ancestor's transform, up to the first floating
// node (the overlay pass draws a floating node from the view's coordinates);
// cut by the clip each clipping ancestor pushes, which the frame planner
// keeps as the box around that ancestor's frame as drawn, within the clips
// pushed before it (pushedRenderClip); and cut by the view's own bounds,
// whether or not any node clips to them. A node that draws nothing (hidden,
// at opacity 0, with a frame that is not finite or a transform that cannot
// be drawn and undone) puts nothing on the surface, nor does anything
// inside it. Hit tests, focus targets, editing, the caret, pointer capture,
// file drops and repaint bounds all ask here. Nothing allocates; each
// answer walks the node's path once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "teskar/canvas/model/canvas_frame.hpp"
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

// Whether the painter clips the node's children: a scroll_view, a node
// whose clip-children flag is set, and a virtualised list, grid, table or
// data_grid (which draws its rows within its frame).
bool widgetClipsChildren(const WidgetNode& node);

// Whether the node's transform can be drawn and undone: the identity, or six
// finite values whose determinant is above 1e-6 in magnitude and whose
// inverse is finite. A node whose transform cannot is neither drawn nor hit,
// nor anything inside it: a transform of infinity, or one whose determinant
// overflows (a scale of 1e20), hides its node and nothing else.
bool widgetTransformInvertible(const WidgetNode& node);

// Whether the painter draws the node and its subtree at all: not hidden,
// at an opacity above 0, with a finite frame and a transform that can be
// drawn and undone.
bool widgetNodeDraws(const WidgetLayoutNode& node);

// `p`, given where the node's parent draws, in the node's own coordinates
// (those its frame is given in): through the inverse of its transform;
// none when the transform cannot be undone.
std::optional<Point> widgetLocalPoint(const WidgetNode& node, Point p);

// A view point in the coordinates of node `index`'s frame, mapped down its
// drawn path as a hit test maps it; none when a transform on the way cannot
// be undone or the path is longer than the drawing goes. Clips play no part.
std::optional<Point> widgetPointInNode(WidgetLayoutTree tree, std::size_t index, Point p);

// How the painter places what a node draws: the transform from the node's
// own coordinates to the view's, and the clip in force on it (view
// coordinates; none when no ancestor clips), as a walk over the list
// follows them.
struct WidgetDrawnPlace {
  Affine transform{};
  std::optional<Rect> clip;
};

// The place of a node drawn where `outer` places its parent's children (the
// view's own place, identity and no clip, for a root or a floating node);
// none when the node draws nothing (widgetNodeDraws).
std::optional<WidgetDrawnPlace> widgetEnteredPlace(const WidgetLayoutNode& node, const WidgetDrawnPlace& outer);

// Where a node whose place is `own` places its children: within the clip it
// pushes (the box around its frame as drawn) when it clips them.
WidgetDrawnPlace widgetChildrenPlace(const WidgetLayoutNode& node, const WidgetDrawnPlace& own);

// The place of node `index`, down its drawn path; none when the path is
// longer than the drawing goes or a node on it draws nothing.
std::optional<WidgetDrawnPlace> widgetDrawnPlace(WidgetLayoutTree tree, std::size_t index);

// The transform node `index` is drawn under, its own included, composed
// down its drawn path as the painter composes it (identity for an index
// outside the tree); transforms that cannot be drawn are composed as they
// are.
Affine widgetDrawnTransform(WidgetLayoutTree tree, std::size_t index);

// Whether a view point lands on the node as drawn: inside the view's bounds
// (`view`, (0, 0, width, height) in view coordinates), inside the clip in
// force on the node and inside its frame in its own coordinates (edges as
// in containsHalfOpen), every node on its path drawn. Whether another node
// is drawn over it plays no part.
bool widgetHoldsSurfacePoint(WidgetLayoutTree tree, Rect view, std::size_t index, Point p);

// Whether any of the node's frame is on the surface: the part of its frame
// as drawn (exactly, turned or not) inside the clip in force on it and the
// view's bounds (`view`) has area, every node on its path drawn. A node hit
// at some point is on the surface; a node with no point inside the clip and
// the view is not. A frame without area and a path longer than the drawing
// goes answer false.
bool widgetFrameOnSurface(WidgetLayoutTree tree, Rect view, std::size_t index);

}  // namespace teskar
