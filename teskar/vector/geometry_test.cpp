#include "teskar/vector/geometry.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace teskar {
namespace {

TEST(Geometry, AreaNeedsTwoNonZeroSidesOfEitherSignAndNoNaN) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    Rect rect;
    bool area;
  } cases[] = {
      {{0, 0, 2, 3}, true},    {{5, 5, -2, -3}, true}, {{0, 0, 0, 3}, false},  {{0, 0, 2, -0.0f}, false},
      {{0, 0, kNan, 3}, false}, {{0, 0, 2, kNan}, false}, {{0, 0, kInf, 3}, true}, {{kNan, kNan, 1, 1}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hasArea(c.rect), c.area) << c.rect.x << " " << c.rect.y << " " << c.rect.width << " " << c.rect.height;
  }
  EXPECT_TRUE(isFinitePoint({1, -1}));
  EXPECT_FALSE(isFinitePoint({kNan, 0}));
  EXPECT_FALSE(isFinitePoint({0, -kInf}));
}

TEST(Geometry, HalfOpenContainmentKeepsLeftAndTopEdgesOnly) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    Rect rect;
    Point p;
    bool inside;
  } cases[] = {
      {{10, 20, 30, 40}, {10, 20}, true},    {{10, 20, 30, 40}, {39.9f, 59.9f}, true},
      {{10, 20, 30, 40}, {40, 30}, false},   {{10, 20, 30, 40}, {20, 60}, false},
      {{40, 60, -30, -40}, {10, 20}, true},  {{40, 60, -30, -40}, {40, 30}, false},
      {{10, 20, 0, 40}, {10, 30}, false},    {{10, 20, 30, 40}, {kNan, 30}, false},
      {{10, 20, kNan, 40}, {15, 30}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(containsHalfOpen(c.rect, c.p), c.inside) << c.rect.x << " " << c.rect.width << " at " << c.p.x;
  }
  EXPECT_EQ(centre({10, 20, 30, -40}), (Point{25, 0}));
}

}  // namespace
}  // namespace teskar
