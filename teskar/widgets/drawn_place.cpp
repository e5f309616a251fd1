#include "teskar/widgets/drawn_place.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/canvas/model/render_bounds.hpp"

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

// A node's frame as drawn, a convex polygon (its corners in order) in the
// view's coordinates, cut to what lies within rectangles. Each side of a
// rectangle cuts along one line, which adds at most one corner: the four
// corners and two cuts by four sides each stay within the room.
class DrawnFrame {
 public:
  DrawnFrame(Rect frame, const Affine& t) {
    const Rect r = standardizedRect(frame);
    const double right = double{r.x} + r.width;
    const double bottom = double{r.y} + r.height;
    const Vertex corners[4] = {{r.x, r.y}, {right, r.y}, {right, bottom}, {r.x, bottom}};
    const float* m = t.m;
    for (const Vertex& v : corners) {
      buffers_[0][count_++] = {m[0] * v.x + m[2] * v.y + m[4], m[1] * v.x + m[3] * v.y + m[5]};
    }
    along_axes_ = keepsAxes(t.m);
  }

  // Keeps what lies within the rectangle, its edges included.
  void clip(Rect frame) {
    const Rect r = standardizedRect(frame);
    keep(true, r.x, true);
    keep(true, double{r.x} + r.width, false);
    keep(false, r.y, true);
    keep(false, double{r.y} + r.height, false);
  }

  // Whether what is kept has area. Along the axes the polygon is a
  // rectangle, and its sides are compared as they are.
  bool hasArea() const {
    if (count_ < 3) return false;
    const Vertex* at = buffers_[current_].data();
    if (along_axes_) {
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
    const Vertex* at = buffers_[current_].data();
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

  static Vertex crossing(const Vertex& u, const Vertex& v, bool x_axis, double edge) {
    const double ua = along(u, x_axis), va = along(v, x_axis);
    const double ub = along(u, !x_axis), vb = along(v, !x_axis);
    const double other = ub == vb ? ub : ub + (edge - ua) * (vb - ub) / (va - ua);
    return x_axis ? Vertex{edge, other} : Vertex{other, edge};
  }

  static constexpr std::size_t kCapacity = 16;
  // The corners, and the room a cut writes the next ones into.
  std::array<std::array<Vertex, kCapacity>, 2> buffers_{};
  std::size_t current_ = 0;
  std::size_t count_ = 0;
  bool along_axes_ = true;
};

bool virtualisedRows(const WidgetNode& node) {
  switch (node.kind) {
    case WidgetKind::grid:
    case WidgetKind::list:
    case WidgetKind::table:
    case WidgetKind::data_grid:
      return node.virtualised != 0;
    default:
      return false;
  }
}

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
  return node.kind == WidgetKind::scroll_view || node.clips_children != 0 || virtualisedRows(node);
}

bool widgetTransformInvertible(const WidgetNode& node) {
  if (isIdentity(node.transform)) return true;
  const float det = determinant(node.transform);
  return std::isfinite(det) && std::fabs(det) > kSingularTransformLimit &&
         drawableInverse(affineOf(node.transform)).has_value();
}

bool widgetNodeDraws(const WidgetLayoutNode& layout) {
  const WidgetNode& node = layout.node;
  return node.hidden == 0 && node.opacity > 0 && isFiniteRect(layout.frame) && widgetTransformInvertible(node);
}

std::optional<Point> widgetLocalPoint(const WidgetNode& node, Point p) {
  const float* t = node.transform;
  if (isIdentity(node.transform)) return p;
  if (!widgetTransformInvertible(node)) return std::nullopt;
  const float det = determinant(node.transform);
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

std::optional<WidgetDrawnPlace> widgetEnteredPlace(const WidgetLayoutNode& node, const WidgetDrawnPlace& outer) {
  if (!widgetNodeDraws(node)) return std::nullopt;
  if (isIdentity(node.node.transform)) return outer;
  return WidgetDrawnPlace{composeAffine(outer.transform, affineOf(node.node.transform)), outer.clip};
}

WidgetDrawnPlace widgetChildrenPlace(const WidgetLayoutNode& node, const WidgetDrawnPlace& own) {
  if (!widgetClipsChildren(node.node)) return own;
  return {own.transform, pushedRenderClip(own.transform, node.frame, own.clip)};
}

std::optional<WidgetDrawnPlace> widgetDrawnPlace(WidgetLayoutTree tree, std::size_t index) {
  const std::optional<WidgetDrawnPath> path = widgetDrawnPath(tree, index);
  if (!path) return std::nullopt;
  WidgetDrawnPlace place;
  for (std::size_t k = path->count; k > 0; --k) {
    const WidgetLayoutNode& node = tree[path->nodes[k - 1]];
    const std::optional<WidgetDrawnPlace> own = widgetEnteredPlace(node, place);
    if (!own) return std::nullopt;
    place = k > 1 ? widgetChildrenPlace(node, *own) : *own;
  }
  return place;
}

Affine widgetDrawnTransform(WidgetLayoutTree tree, std::size_t index) {
  const std::optional<WidgetDrawnPath> path = widgetDrawnPath(tree, index);
  Affine transform{};
  for (std::size_t k = path ? path->count : 0; k > 0; --k) {
    const WidgetNode& node = tree[path->nodes[k - 1]].node;
    if (!isIdentity(node.transform)) transform = composeAffine(transform, affineOf(node.transform));
  }
  return transform;
}

bool widgetHoldsSurfacePoint(WidgetLayoutTree tree, Rect view, std::size_t index, Point p) {
  if (!containsHalfOpen(view, p)) return false;
  const std::optional<WidgetDrawnPlace> place = widgetDrawnPlace(tree, index);
  if (!place || (place->clip && !containsHalfOpen(*place->clip, p))) return false;
  const std::optional<Point> local = widgetPointInNode(tree, index, p);
  return local && containsHalfOpen(tree[index].frame, *local);
}

bool widgetFrameOnSurface(WidgetLayoutTree tree, Rect view, std::size_t index) {
  if (index >= tree.size() || !hasArea(standardizedRect(tree[index].frame))) return false;
  const std::optional<WidgetDrawnPlace> place = widgetDrawnPlace(tree, index);
  if (!place) return false;
  DrawnFrame drawn(tree[index].frame, place->transform);
  if (place->clip) drawn.clip(*place->clip);
  drawn.clip(view);
  return drawn.hasArea();
}

}  // namespace teskar
