#pragma once

// Plain geometry in points shared by every layer: widget layout, canvas
// commands, paths and platform calls. Origin at the top-left, y downwards.
#include <cmath>
#include <type_traits>

namespace teskar {

struct Point {
  float x = 0;
  float y = 0;

  bool operator==(const Point&) const = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  bool operator==(const Rect&) const = default;
};

// Radii of a rounded rectangle's four corners.
struct CornerRadii {
  float top_left = 0;
  float top_right = 0;
  float bottom_right = 0;
  float bottom_left = 0;

  bool operator==(const CornerRadii&) const = default;
};

// The same rectangle with a negative width or height folded into the origin;
// also for the other rectangle records with x, y, width and height.
template <class R = Rect>
constexpr R standardizedRect(R r) {
  if (r.width < 0) {
    r.x += r.width;
    r.width = -r.width;
  }
  if (r.height < 0) {
    r.y += r.height;
    r.height = -r.height;
  }
  return r;
}

// Whether both coordinates are finite numbers.
inline bool isFinitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Whether every member of a rectangle is a finite number.
inline bool isFiniteRect(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Whether a rectangle covers any area: both sides non-zero, of either sign
// (the standardised rectangle has positive sides). A NaN side covers none.
constexpr bool hasArea(const Rect& r) {
  return (r.width > 0 || r.width < 0) && (r.height > 0 || r.height < 0);
}

// Point rules of hit tests and synthetic input.

// Whether `p` lies in the standardised rectangle with its left and top edges
// inside and its right and bottom edges outside. A rectangle without area
// holds no point, and a NaN coordinate lies in none.
constexpr bool containsHalfOpen(Rect frame, Point p) {
  const Rect r = standardizedRect(frame);
  return r.x <= p.x && p.x < r.x + r.width && r.y <= p.y && p.y < r.y + r.height;
}

// The middle of a rectangle as given (not standardised).
constexpr Point centre(Rect r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// --- Small rules of numbers, rectangles and transforms -----------------------------------

// max(v, 0) with a NaN counting as 0.
constexpr float atLeastZero(float v) { return v > 0 ? v : 0.0f; }

// v limited to 0..1; a NaN gives 1.
inline float clampUnit(float v) { return std::fmax(std::fmin(v, 1.0f), 0.0f); }

// v, or 0 when it is infinite or NaN.
inline double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// The rectangle grown by `by` on every side (shrunk for a negative `by`).
constexpr Rect outset(Rect r, float by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

// Whether an affine transform (a, b, c, d, tx, ty) is exactly the identity.
constexpr bool isIdentity(const float (&m)[6]) {
  return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
}

// The smallest rectangle holding both, sides taken as they are (a NaN
// compares as std::min and std::max do); also for the other rectangle records.
template <class R = Rect>
constexpr R boundingBox(const R& a, const R& b) {
  const auto x0 = b.x < a.x ? b.x : a.x;
  const auto y0 = b.y < a.y ? b.y : a.y;
  const auto ax1 = a.x + a.width, bx1 = b.x + b.width;
  const auto ay1 = a.y + a.height, by1 = b.y + b.height;
  const auto x1 = ax1 < bx1 ? bx1 : ax1;
  const auto y1 = ay1 < by1 ? by1 : ay1;
  return {x0, y0, x1 - x0, y1 - y0};
}

// Whether a rectangle lacks a positive width or height (a NaN side counts as
// lacking); also for the other rectangle records.
template <class R = Rect>
constexpr bool isEmptyRect(const R& r) {
  return !(r.width > 0) || !(r.height > 0);
}

// --- End of the small rules --------------------------------------------------------------

static_assert(sizeof(Point) == 8);
static_assert(sizeof(Rect) == 16);
static_assert(sizeof(CornerRadii) == 16);
static_assert(std::is_trivially_copyable_v<Rect>);

}  // namespace teskar
