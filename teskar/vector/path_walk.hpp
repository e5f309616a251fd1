#pragma once

// Walks a path through a transform as flattened polylines in device space,
// the one reading of path elements shared by fills and strokes:
//   visitor.start(p)        a polyline begins at p (its first segment follows);
//   visitor.to(p)           the polyline runs on to p;
//   visitor.end(closed, s)  the polyline ends, closed or open, s its sub-path start.
// A line_to without a current point only sets it; a curve without one is
// ignored; an open polyline ends at the next move_to, at close (closed) and
// after the last element.
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/vector/affine.hpp"
#include "teskar/vector/curve_flatten.hpp"
#include "teskar/vector/path.hpp"

namespace teskar {

template <class Visitor>
Status walkFlattenedPath(std::span<const PathElement> elements, const AffineTransform& transform, Visitor& visitor) {
  Point start;
  Point current;
  bool has_current = false;
  bool open = false;
  CurvePoints chords;
  for (const PathElement& element : elements) {
    if (element.verb == PathVerb::move_to || element.verb == PathVerb::close) {
      if (open) TRY(visitor.end(element.verb == PathVerb::close, start));
      open = false;
      if (element.verb == PathVerb::close) {
        if (has_current) current = start;
        continue;
      }
      start = current = transform.map(element.points[0]);
      has_current = true;
      continue;
    }
    if (element.verb == PathVerb::line_to && !has_current) {
      start = current = transform.map(element.points[0]);
      has_current = true;
      continue;
    }
    if (!has_current) continue;
    if (!open) TRY(visitor.start(current));
    open = true;
    const Point c1 = transform.map(element.points[0]);
    if (element.verb == PathVerb::line_to) {
      TRY(visitor.to(c1));
      current = c1;
      continue;
    }
    const Point c2 = transform.map(element.points[1]);
    const bool quad = element.verb == PathVerb::quad_to;
    const Point end = quad ? c2 : transform.map(element.points[2]);
    const std::uint32_t n =
        quad ? flattenQuad(current, c1, c2, chords) : flattenCubic(current, c1, c2, end, kCurveTolerance, chords);
    for (std::uint32_t i = 0; i < n; ++i) TRY(visitor.to(chords[i]));
    current = end;
  }
  if (open) TRY(visitor.end(false, start));
  return {};
}

}  // namespace teskar
