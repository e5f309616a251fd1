#pragma once

// A fixed-capacity vector path: the software renderer's path record, also
// filled by the glyph outline reader and used for the icon's rounded outline.
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "teskar/base/result.hpp"
#include "teskar/vector/path.hpp"

namespace teskar {

// The ellipse an arc runs on: centre, radii and the rotation's cosine and
// sine.
struct ArcFrame {
  Point centre;
  float rx = 0;
  float ry = 0;
  float cos = 1;
  float sin = 0;
};

// Every appender adds one element; only an arc without a current point
// first moves to (0, 0). A line without a current point starts the subpath
// where it ends, and a curve without one sets no current point, as the
// readers of a path take them. Close makes the subpath's start the current
// point, so the next segment continues from there. A full path fails with
// VectorPathTooComplex.
template <std::size_t N>
struct PathBuilder {
  static constexpr std::size_t kCapacity = N;

  PathElement elements[N] = {};
  std::uint32_t count = 0;
  Point start;
  Point current;
  bool has_current = false;

  // Empty, without a current point.
  void clear() {
    count = 0;
    start = {};
    current = {};
    has_current = false;
  }

  Status moveTo(Point point) {
    TRY(append({PathVerb::move_to, {point, {}, {}}}));
    start = point;
    current = point;
    has_current = true;
    return {};
  }

  Status lineTo(Point point) {
    TRY(append({PathVerb::line_to, {point, {}, {}}}));
    if (!has_current) start = point;
    current = point;
    has_current = true;
    return {};
  }

  Status quadTo(Point control, Point end) {
    TRY(append({PathVerb::quad_to, {control, end, {}}}));
    if (has_current) current = end;
    return {};
  }

  Status cubicTo(Point control1, Point control2, Point end) {
    TRY(append({PathVerb::cubic_to, {control1, control2, end}}));
    if (has_current) current = end;
    return {};
  }

  // The elliptical arc (no rotation) from the current point to `end` that
  // takes the shorter way turning towards positive angles, as cubics of at
  // most about 84 degrees each. A radius of 0 or a degenerate arc gives a
  // straight line; an end at the current point adds nothing. Radii too small
  // for the chord grow until the arc is half an ellipse.
  Status arcTo(Point end, float rx, float ry) {
    if (!has_current) TRY(moveTo({0, 0}));
    if (rx == 0 || ry == 0) return lineTo(end);
    if (current == end) return {};
    const float x1 = (current.x - end.x) / 2;
    const float y1 = (current.y - end.y) / 2;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    const float lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
      const float grow = std::sqrt(lambda);
      rx *= grow;
      ry *= grow;
    }
    const float rx2 = rx * rx;
    const float ry2 = ry * ry;
    const float den = rx2 * y1 * y1 + ry2 * x1 * x1;
    if (!(den > 0)) return lineTo(end);
    const float f = std::sqrt(std::fmax((rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1) / den, 0.0f));
    const float cx = f * rx * y1 / ry;
    const float cy = -f * ry * x1 / rx;
    const ArcFrame frame{{cx + (current.x + end.x) / 2, cy + (current.y + end.y) / 2}, rx, ry, 1, 0};
    const Point u{(x1 - cx) / rx, (y1 - cy) / ry};
    const Point v{(-x1 - cx) / rx, (-y1 - cy) / ry};
    const float lu = std::sqrt(u.x * u.x + u.y * u.y);
    const float lv = std::sqrt(v.x * v.x + v.y * v.y);
    if (lu <= 1e-6f || lv <= 1e-6f) return lineTo(end);
    TRY(emitUnitArc(frame, {u.x / lu, u.y / lu}, {v.x / lv, v.y / lv}));
    current = end;
    return {};
  }

  // Appends the arc between the unit vectors `from` and `to` on `frame`,
  // halving it until each piece's end directions have a cosine of at least
  // 0.1.
  Status emitUnitArc(const ArcFrame& frame, Point from, Point to) {
    // Pending piece ends, innermost last; halving a turn of at most 180
    // degrees twice brings it under the limit.
    Point ends[8];
    std::size_t pending = 0;
    ends[pending++] = to;
    while (pending > 0) {
      const Point target = ends[pending - 1];
      if (from.x * target.x + from.y * target.y < 0.1f && pending < 8) {
        ends[pending++] = unitMidpoint(from, target);
        continue;
      }
      TRY(appendUnitPiece(frame, from, target));
      from = target;
      --pending;
    }
    return {};
  }

  Status close() {
    TRY(append({PathVerb::close, {}}));
    if (has_current) current = start;
    return {};
  }

 private:
  static Point unitMidpoint(Point s, Point t) {
    const Point sum{s.x + t.x, s.y + t.y};
    const float l = std::sqrt(sum.x * sum.x + sum.y * sum.y);
    if (l <= 1e-6f) return {-s.y, s.x};
    return {sum.x / l, sum.y / l};
  }

  static Point onFrame(const ArcFrame& frame, Point unit) {
    return {frame.centre.x + (frame.cos * frame.rx * unit.x - frame.sin * frame.ry * unit.y),
            frame.centre.y + (frame.sin * frame.rx * unit.x + frame.cos * frame.ry * unit.y)};
  }

  // One cubic from unit direction s to t; its controls lie at
  // 4/3 · tan(angle / 4) along the tangents.
  Status appendUnitPiece(const ArcFrame& frame, Point s, Point t) {
    const float c = std::fmax(std::fmin(s.x * t.x + s.y * t.y, 1.0f), -1.0f);
    const float k = (4.0f / 3.0f) * std::sqrt((1 - c) / 2) / (std::sqrt((1 + c) / 2) + 1);
    const Point c1{s.x + k * -s.y, s.y + k * s.x};
    const Point c2{t.x - k * -t.y, t.y - k * t.x};
    return cubicTo(onFrame(frame, c1), onFrame(frame, c2), onFrame(frame, t));
  }

  Status append(const PathElement& element) {
    if (count >= N) return fail(Error::VectorPathTooComplex);
    elements[count++] = element;
    return {};
  }
};

inline constexpr std::size_t kGlyphPathCapacity = 256;
using GlyphPath = PathBuilder<kGlyphPathCapacity>;

static_assert(std::is_trivially_copyable_v<GlyphPath>);

}  // namespace teskar
