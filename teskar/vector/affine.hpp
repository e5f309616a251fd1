#pragma once

// A 2-D affine transform (a, b, c, d, tx, ty): a point (x, y) maps to
// (a·x + c·y + tx, b·x + d·y + ty).
#include <type_traits>

#include "teskar/vector/geometry.hpp"

namespace teskar {

struct AffineTransform {
  float a = 1;
  float b = 0;
  float c = 0;
  float d = 1;
  float tx = 0;
  float ty = 0;

  constexpr Point map(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

  bool operator==(const AffineTransform&) const = default;
};

static_assert(sizeof(AffineTransform) == 24);
static_assert(std::is_trivially_copyable_v<AffineTransform>);

}  // namespace teskar
