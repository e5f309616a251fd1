/*
 * Turns the points of a path into filled polygons for a rasterizer. The path walker feeds
 * flattened points to a StrokeSink, which only stores them; when a sub-path ends, subpathEnd emits
 * its segments, then its joins, then its caps. These pieces go through addPiece, which applies the
 * optional placing transform. begin has to run before the first append, because it sets the
 * rasterizer and style that subpathEnd reads.
 */
#include "teskar/vector/stroke.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/vector/curve_flatten.hpp"
#include "teskar/vector/path_walk.hpp"

namespace teskar {
namespace {

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, float s) { return {a.x * s, a.y * s}; }
Point operator/(Point a, float s) { return {a.x / s, a.y / s}; }
float dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
float length(Point a) { return std::sqrt(dot(a, a)); }

// Distance of a quarter arc's cubic control points from the arc's ends, as a fraction of the
// radius: about 1.105 for radius 2.
constexpr float kDiscControl = 0.5522848f;

// Adds one piece of an outline, mapped by `place` when given.
Status addPiece(Rasterizer& rasterizer, const AffineTransform* place, std::span<const Point> points) {
  if (place == nullptr) return rasterizer.addPolygon(points);
  Point placed[kDiscPointCapacity];
  // The largest piece built here is a disc of at most 4 * kMaxCurveSegments points, which the
  // static_assert in discPiece holds within this array.
  const std::size_t n = std::min(points.size(), kDiscPointCapacity);
  for (std::size_t i = 0; i < n; ++i) placed[i] = place->map(points[i]);
  return rasterizer.addPolygon({placed, n});
}

Status joinPiece(Rasterizer& rasterizer, const AffineTransform* place, Point vertex, bool round_join, Point previous,
                 Point next, float half_width, float miter_limit, float tolerance);
Status discPiece(Rasterizer& rasterizer, const AffineTransform* place, Point centre, float radius, float tolerance);

}  // namespace

// Keeps a pointer to the rasterizer, which must stay alive until the last subpathEnd. Points left
// over from a walk that failed midway are dropped.
void StrokeSink::begin(Rasterizer& rasterizer, const StrokeStyle& style, const AffineTransform* place) {
  rasterizer_ = &rasterizer;
  place_ = place;
  count_ = 0;
  half_width_ = style.width * 0.5f;
  width_ = style.width;
  miter_limit_ = style.miter_limit;
  round_cap_ = style.round_cap;
  round_join_ = style.round_join;
  tolerance_ = kStrokeTolerance;
}

Status StrokeSink::append(Point p) {
  if (count_ > 0) {
    const Point d = p - points_[count_ - 1];
    // This test comes before the capacity check, so a repeated point succeeds even when the store
    // is full.
    if (dot(d, d) <= 1e-12f) return {};
  }
  if (count_ >= capacity_ && !grow()) return fail(Error::VectorPathTooComplex);
  points_[count_++] = p;
  return {};
}

Status StrokeSink::subpathEnd(bool closed) {
  std::uint64_t n = count_;
  // Emptied before the pieces go out, so a return on a failed piece still leaves the sink ready
  // for the next sub-path.
  count_ = 0;
  // A closed path that comes back to its start holds that point twice; a square stored as 5 points
  // counts as 4.
  if (closed && n > 1) {
    const Point d = points_[n - 1] - points_[0];
    if (dot(d, d) <= 1e-12f) --n;
  }
  if (n == 0) return {};
  const float h = half_width_;
  if (n == 1) return round_cap_ ? discPiece(*rasterizer_, place_, points_[0], h, tolerance_) : Status{};
  const std::uint64_t segments = closed ? n : n - 1;
  for (std::uint64_t i = 1; i <= segments; ++i) {
    const Point p = points_[i - 1];
    const Point q = points_[i % n];
    const Point d = q - p;
    const float l = length(d);
    if (l <= 1e-6f) continue;
    // The direction turned by a quarter and scaled to the half width. From (10, 10) to (20, 10)
    // with h = 1 it is (0, -1), so the quad spans y from 9 to 11.
    const Point o = Point{h * d.y, h * -d.x} / l;
    const Point quad[] = {p + o, q + o, q - o, p - o};
    TRY(addPiece(*rasterizer_, place_, quad));
  }
  // An open path joins only at inner points, 1 and 2 of four; a closed one also joins at its first
  // and last. Adding n before subtracting 1 keeps the unsigned index from wrapping below zero at k
  // = 0.
  const std::uint64_t first_join = closed ? 0 : 1;
  const std::uint64_t end_join = closed ? n : n - 1;
  for (std::uint64_t k = first_join; k < end_join; ++k) {
    TRY(joinPiece(*rasterizer_, place_, points_[k], round_join_ != 0, points_[(k + n - 1) % n], points_[(k + 1) % n],
                  h, miter_limit_, tolerance_));
  }
  if (!closed && round_cap_) {
    TRY(discPiece(*rasterizer_, place_, points_[0], h, tolerance_));
    TRY(discPiece(*rasterizer_, place_, points_[n - 1], h, tolerance_));
  }
  return {};
}

Status emitJoin(Rasterizer& rasterizer, Point vertex, bool round_join, Point previous, Point next, float half_width,
                float miter_limit, float tolerance) {
  return joinPiece(rasterizer, nullptr, vertex, round_join, previous, next, half_width, miter_limit, tolerance);
}

Status emitDisc(Rasterizer& rasterizer, Point centre, float radius, float tolerance) {
  return discPiece(rasterizer, nullptr, centre, radius, tolerance);
}

namespace {

Status joinPiece(Rasterizer& rasterizer, const AffineTransform* place, Point vertex, bool round_join, Point previous,
                 Point next, float half_width, float miter_limit, float tolerance) {
  const Point a = vertex - previous;
  const Point b = next - vertex;
  const float la = length(a);
  const float lb = length(b);
  if (la <= 1e-6f || lb <= 1e-6f) return {};
  const Point ua = a / la;
  const Point ub = b / lb;
  const float cos_turn = dot(ua, ub);
  // Skips joins whose gap is too small to see, so the chords of a flattened curve don't each cost
  // a disc. With tolerance 0.25 and half width 1 this covers turns up to about 20 degrees.
  // Requiring a positive cosine keeps sharp turns of very thin strokes from being skipped.
  if (cos_turn > 0 && half_width * (1 - cos_turn) < 0.25f * tolerance) return {};
  if (round_join) return discPiece(rasterizer, place, vertex, half_width, tolerance);
  const float cross = ua.x * ub.y - ua.y * ub.x;
  // A full reversal has no outer side to fill, so it gets no wedge; a round join has already
  // returned its disc by now.
  if (std::fabs(cross) <= 1e-6f) return {};
  // Picks the outer side of the turn, where the ends of the two quads leave a gap.
  const float s = cross > 0 ? 1.0f : -1.0f;
  const Point na = Point{ua.y, -ua.x} * (half_width * s);
  const Point nb = Point{ub.y, -ub.x} * (half_width * s);
  const Point mid = na + nb;
  const float lmid = length(mid);
  if (lmid <= 1e-6f) return {};
  const Point um = mid / lmid;
  const float cos_half = dot(na, um) / half_width;
  if (cos_half <= 1e-6f) return {};
  // Miter length over half width. A 90 degree turn gives about 1.414, so with half width 2 the tip
  // lies 2.83 from the vertex; a limit of 4 keeps it, a limit of 1 bevels it.
  const float ratio = 1 / cos_half;
  if (ratio > std::max(miter_limit, 1.0f)) {
    const Point bevel[] = {vertex, vertex + na, vertex + nb};
    return addPiece(rasterizer, place, bevel);
  }
  const Point miter[] = {vertex, vertex + na, vertex + um * half_width * ratio, vertex + nb};
  return addPiece(rasterizer, place, miter);
}

Status discPiece(Rasterizer& rasterizer, const AffineTransform* place, Point centre, float radius, float tolerance) {
  if (!(radius > 0)) return {};
  const float cx = centre.x;
  const float cy = centre.y;
  const float r = radius;
  const float k = kDiscControl * r;
  // Each quarter: start, two controls, end.
  const Point quarters[4][4] = {
      {{cx + r, cy}, {cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r}},
      {{cx, cy + r}, {cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy}},
      {{cx - r, cy}, {cx - r, cy - k}, {cx - k, cy - r}, {cx, cy - r}},
      {{cx, cy - r}, {cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy}},
  };
  const float t = std::max(tolerance, 0.01f);
  static_assert(4 * kMaxCurveSegments <= kDiscPointCapacity);
  Point polygon[1 + 4 * kMaxCurveSegments];
  std::size_t count = 0;
  polygon[count++] = quarters[0][0];
  CurvePoints chords;
  for (const auto& q : quarters) {
    // The start of each quarter is already there as the end of the one before. With 8 chords a
    // quarter, the count reaches 33 and drops to 32 without the closing point.
    const std::uint32_t n = flattenCubic(q[0], q[1], q[2], q[3], t, chords);
    std::copy_n(chords, n, polygon + count);
    count += n;
  }
  // The closing point repeats the first.
  --count;
  return addPiece(rasterizer, place, {polygon, count});
}

}  // namespace

Status accumulateStrokeEdges(Rasterizer& rasterizer, std::span<const PathElement> elements,
                             const AffineTransform& transform, const StrokeStyle& style) {
  // Holds kStrokePointCapacity points per sub-path and cannot grow; longer sub-paths need the
  // other overload with a growing sink.
  StandardStrokeSink sink;
  return accumulateStrokeEdges(rasterizer, sink, elements, transform, style);
}

Status accumulateStrokeEdges(Rasterizer& rasterizer, StrokeSink& sink, std::span<const PathElement> elements,
                             const AffineTransform& transform, const StrokeStyle& style,
                             const AffineTransform* place) {
  if (!(style.width > 0)) return {};
  sink.begin(rasterizer, style, place);
  // Both start and to simply append, so end must be called before the next start, or two sub-paths
  // would run together.
  struct StrokeVisitor {
    StrokeSink& sink;

    Status start(Point p) { return sink.append(p); }
    Status to(Point p) { return sink.append(p); }
    Status end(bool closed, Point) { return sink.subpathEnd(closed); }
  } visitor{sink};
  return walkFlattenedPath(elements, transform, visitor);
}

}  // namespace teskar
