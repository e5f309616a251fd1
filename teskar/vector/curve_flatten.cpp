/*
 * Turns quadratic and cubic Bézier segments into chord endpoints. A segment count is first derived
 * from the control points' second differences, then the curve is evaluated at equal steps of t.
 * The count stays between 1 and kMaxCurveSegments, which is what keeps the writes inside
 * CurvePoints.
 */
#include "teskar/vector/curve_flatten.hpp"

#include <cmath>

namespace teskar {
namespace {

std::uint32_t segmentsFor(float root) {
  const float n = std::ceil(root);
  // Negated so that a NaN or infinite root also takes the cap; casting either to an integer would
  // be undefined.
  if (!(n < static_cast<float>(kMaxCurveSegments))) return kMaxCurveSegments;
  return n < 1 ? 1 : static_cast<std::uint32_t>(n);
}

}  // namespace

std::uint32_t quadSegmentCount(Point p0, Point control, Point end) {
  const float dd = std::fmax(std::fabs(p0.x - 2 * control.x + end.x), std::fabs(p0.y - 2 * control.y + end.y));
  // Controls (0,0), (10,10), (20,0) give dd = 20, √20 ≈ 4.47 and so 5 chords.
  return dd > 1 ? segmentsFor(std::sqrt(dd)) : 1;
}

std::uint32_t cubicSegmentCount(Point p0, Point c1, Point c2, Point end, float tolerance) {
  const float first = std::fmax(std::fabs(p0.x - 2 * c1.x + c2.x), std::fabs(p0.y - 2 * c1.y + c2.y));
  const float second = std::fmax(std::fabs(c1.x - 2 * c2.x + end.x), std::fabs(c1.y - 2 * c2.y + end.y));
  // A chord strays by at most an eighth of the second derivative over n², and a cubic's is up to 6
  // second differences: 6/8 = 0.75.
  const float dd = 0.75f * std::fmax(first, second);
  return dd > tolerance ? segmentsFor(std::sqrt(dd / tolerance)) : 1;
}

Point quadPoint(Point p0, Point control, Point end, float t) {
  const float mt = 1 - t;
  const float w0 = mt * mt;
  const float w1 = 2 * t * mt;
  const float w2 = t * t;
  return {w0 * p0.x + w1 * control.x + w2 * end.x, w0 * p0.y + w1 * control.y + w2 * end.y};
}

Point cubicPoint(Point p0, Point c1, Point c2, Point end, float t) {
  const float mt = 1 - t;
  const float w0 = mt * mt * mt;
  const float w1 = 3 * t * mt * mt;
  const float w2 = 3 * t * t * mt;
  const float w3 = t * t * t;
  return {w0 * p0.x + w1 * c1.x + w2 * c2.x + w3 * end.x, w0 * p0.y + w1 * c1.y + w2 * c2.y + w3 * end.y};
}

std::uint32_t flattenQuad(Point p0, Point control, Point end, CurvePoints& out) {
  const std::uint32_t n = quadSegmentCount(p0, control, end);
  for (std::uint32_t i = 1; i <= n; ++i) {
    // The last t is exactly 1, so finite curves finish on `end` itself and the next segment can
    // join there.
    out[i - 1] = quadPoint(p0, control, end, static_cast<float>(i) / static_cast<float>(n));
  }
  return n;
}

std::uint32_t flattenCubic(Point p0, Point c1, Point c2, Point end, float tolerance, CurvePoints& out) {
  const std::uint32_t n = cubicSegmentCount(p0, c1, c2, end, tolerance);
  for (std::uint32_t i = 1; i <= n; ++i) {
    out[i - 1] = cubicPoint(p0, c1, c2, end, static_cast<float>(i) / static_cast<float>(n));
  }
  return n;
}

}  // namespace teskar
