#include "teskar/widgets/drawn_place.hpp"

#include <algorithm>
#include <cmath>

namespace teskar {

namespace {

constexpr float kSingularTransformLimit = 1e-6f;

float determinant(const float (&t)[6]) { return t[0] * t[3] - t[1] * t[2]; }

// Whether a transform keeps a rectangle's sides on the axes: moves, scales,
// mirrors and quarter turns.
bool keepsAxes(const float (&t)[6]) { return (t[1] == 0 && t[2] == 0) || (t[0] == 0 && t[3] == 0); }

struct Vertex {
  double x;
  double y;
};

// The part of a frame kept within the clips met so far, as a convex polygon
// (its corners in order) in the coordinates of the node reached. Each side
// of a clip cuts a convex polygon along one line, which adds at most one
// corner, so a path of at most kWidgetDepthLimit nodes never fills the
// corners (the room is twice that, and a cut never writes past it).
class KeptFrame {
 public:
  explicit KeptFrame(Rect frame) {
    const Rect r = standardizedRect(frame);
    const float right = r.x + r.width;
    const float bottom = r.y + r.height;
    Vertex* at = corners();
    at[0] = {r.x, r.y};
    at[1] = {right, r.y};
    at[2] = {right, bottom};
    at[3] = {r.x, bottom};
    count_ = 4;
  }

  // Into the parent's coordinates through the node's transform.
  void map(const float (&t)[6]) {
    Vertex* at = corners();
    for (std::size_t i = 0; i < count_; ++i) {
      const Vertex v = at[i];
      at[i] = {t[0] * v.x + t[2] * v.y + t[4], t[1] * v.x + t[3] * v.y + t[5]};
    }
  }

  // Keeps what lies within the rectangle, its edges included.
  void clip(Rect frame) {
    const Rect r = standardizedRect(frame);
    keep(true, r.x, true);
    keep(true, r.x + r.width, false);
    keep(false, r.y, true);
    keep(false, r.y + r.height, false);
  }

  bool empty() const { return count_ < 3; }

  // Whether what is kept has area. Along the axes the polygon is a
  // rectangle, and its sides are compared as they are.
  bool hasArea(bool along_axes) const {
    if (empty()) return false;
    const Vertex* at = buffers_[current_].data();
    if (along_axes) {
      double x0 = at[0].x, x1 = at[0].x, y0 = at[0].y, y1 = at[0].y;
      for (std::size_t i = 1; i < count_; ++i) {
        x0 = std::min(x0, at[i].x);
        x1 = std::max(x1, at[i].x);
        y0 = std::min(y0, at[i].y);
        y1 = std::max(y1, at[i].y);
      }
      return x1 - x0 > 0 && y1 - y0 > 0;
    }
    // Twice the area, the corners taken from the first (which keeps the
    // products small beside a far origin); either turn.
    double twice = 0;
    const Vertex o = at[0];
    for (std::size_t i = 1; i + 1 < count_; ++i) {
      twice += (at[i].x - o.x) * (at[i + 1].y - o.y) - (at[i + 1].x - o.x) * (at[i].y - o.y);
    }
    return std::fabs(twice) > 0;
  }

 private:
  static double along(const Vertex& v, bool x_axis) { return x_axis ? v.x : v.y; }

  // Keeps the side of the line `x = edge` (or `y = edge`) at or above it
  // (`above`) or at or below it. A corner on the line is kept as it is,
  // and a side crossing the line is cut exactly at it, so a rectangle cut
  // along the axes stays exact.
  void keep(bool x_axis, double edge, bool above) {
    const auto inside = [&](const Vertex& v) { return above ? along(v, x_axis) >= edge : along(v, x_axis) <= edge; };
    const Vertex* at = corners();
    Vertex* out = buffers_[1 - current_].data();
    std::size_t n = 0;
    for (std::size_t i = 0; i < count_ && n + 2 <= kCapacity; ++i) {
      const Vertex& u = at[(i + count_ - 1) % count_];
      const Vertex& v = at[i];
      const bool in_u = inside(u);
      const bool in_v = inside(v);
      if (in_u != in_v) out[n++] = crossing(u, v, x_axis, edge);
      if (in_v) out[n++] = v;
    }
    current_ = 1 - current_;
    count_ = n;
  }

  Vertex* corners() { return buffers_[current_].data(); }

  static Vertex crossing(const Vertex& u, const Vertex& v, bool x_axis, double edge) {
    const double ua = along(u, x_axis), va = along(v, x_axis);
    const double ub = along(u, !x_axis), vb = along(v, !x_axis);
    const double other = ub == vb ? ub : ub + (edge - ua) * (vb - ub) / (va - ua);
    return x_axis ? Vertex{edge, other} : Vertex{other, edge};
  }

  static constexpr std::size_t kCapacity = 2 * (4 + 4 * kWidgetDepthLimit);
  // The corners, and the room a cut writes the next ones into.
  std::array<std::array<Vertex, kCapacity>, 2> buffers_;
  std::size_t current_ = 0;
  std::size_t count_ = 0;
};

}  // namespace

std::optional<WidgetDrawnPath> widgetDrawnPath(WidgetLayoutTree tree, std::size_t index) {
  if (index >= tree.size()) return std::nullopt;
  WidgetDrawnPath path;
  for (std::optional<std::size_t> at = index; at; at = widgetParentIndex(tree, *at)) {
    if (path.count == path.nodes.size()) return std::nullopt;
    path.nodes[path.count++] = static_cast<std::uint32_t>(*at);
    if (tree[*at].node.floating != 0) break;
  }
  return path;
}

bool widgetClipsChildren(const WidgetNode& node) {
  return node.kind == WidgetKind::scroll_view || node.clips_children != 0;
}

bool widgetTransformInvertible(const WidgetNode& node) {
  return isIdentity(node.transform) || std::fabs(determinant(node.transform)) > kSingularTransformLimit;
}

std::optional<Point> widgetLocalPoint(const WidgetNode& node, Point p) {
  const float* t = node.transform;
  if (isIdentity(node.transform)) return p;
  const float det = determinant(node.transform);
  if (!(std::fabs(det) > kSingularTransformLimit)) return std::nullopt;
  const float dx = p.x - t[4];
  const float dy = p.y - t[5];
  return Point{(t[3] * dx - t[2] * dy) / det, (t[0] * dy - t[1] * dx) / det};
}

std::optional<Point> widgetPointInNode(WidgetLayoutTree tree, std::size_t index, Point p) {
  const std::optional<WidgetDrawnPath> path = widgetDrawnPath(tree, index);
  if (!path) return std::nullopt;
  std::optional<Point> at = p;
  for (std::size_t k = path->count; k > 0 && at; --k) at = widgetLocalPoint(tree[path->nodes[k - 1]].node, *at);
  return at;
}

bool widgetHoldsSurfacePoint(WidgetLayoutTree tree, std::size_t index, Point p) {
  const std::optional<WidgetDrawnPath> path = widgetDrawnPath(tree, index);
  if (!path) return false;
  Point at = p;
  for (std::size_t k = path->count; k > 0; --k) {
    const WidgetLayoutNode& layout = tree[path->nodes[k - 1]];
    const std::optional<Point> local = widgetLocalPoint(layout.node, at);
    if (!local) return false;
    at = *local;
    const bool bounds = k == 1 || widgetClipsChildren(layout.node);
    if (bounds && !containsHalfOpen(layout.frame, at)) return false;
  }
  return true;
}

bool widgetFrameOnSurface(WidgetLayoutTree tree, std::size_t index) {
  if (index >= tree.size() || !hasArea(standardizedRect(tree[index].frame))) return false;
  const std::optional<WidgetDrawnPath> path = widgetDrawnPath(tree, index);
  if (!path) return false;
  KeptFrame kept(tree[index].frame);
  bool along_axes = true;
  for (std::size_t k = 0; k < path->count; ++k) {
    const WidgetNode& node = tree[path->nodes[k]].node;
    if (!widgetTransformInvertible(node)) return false;
    if (k + 1 == path->count) break;
    if (!isIdentity(node.transform)) {
      kept.map(node.transform);
      along_axes = along_axes && keepsAxes(node.transform);
    }
    const WidgetLayoutNode& parent = tree[path->nodes[k + 1]];
    if (widgetClipsChildren(parent.node)) kept.clip(parent.frame);
    if (kept.empty()) return false;
  }
  return kept.hasArea(along_axes);
}

}  // namespace teskar
