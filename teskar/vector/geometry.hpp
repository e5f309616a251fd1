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

static_assert(sizeof(Point) == 8);
static_assert(sizeof(Rect) == 16);
static_assert(sizeof(CornerRadii) == 16);
static_assert(std::is_trivially_copyable_v<Rect>);

}  // namespace teskar
