#pragma once

// Flattening of quadratic and cubic Bézier segments into chords, shared by
// the fill edges, the stroke outline and the discs. The segment counts keep
// the distance between curve and chords within the tolerance (device pixels).
#include <cstdint>

#include "teskar/vector/geometry.hpp"

namespace teskar {

inline constexpr std::uint32_t kMaxCurveSegments = 48;

// Quadratic: ceil(√dd) chords when dd > 1, dd the larger absolute second
// difference of the control polygon.
std::uint32_t quadSegmentCount(Point p0, Point control, Point end);
// Cubic: ceil(√(dd / tolerance)) chords when dd > tolerance, dd = 0.75 × the
// largest absolute second difference per axis.
std::uint32_t cubicSegmentCount(Point p0, Point c1, Point c2, Point end, float tolerance);

Point quadPoint(Point p0, Point control, Point end, float t);
Point cubicPoint(Point p0, Point c1, Point c2, Point end, float t);

// The chord endpoints after the start point, the last being the end point;
// answers their count.
using CurvePoints = Point[kMaxCurveSegments];
std::uint32_t flattenQuad(Point p0, Point control, Point end, CurvePoints& out);
std::uint32_t flattenCubic(Point p0, Point c1, Point c2, Point end, float tolerance, CurvePoints& out);

// Tolerance of fill edges and stroke outlines: a quarter pixel.
inline constexpr float kCurveTolerance = 0.25f;

}  // namespace teskar
