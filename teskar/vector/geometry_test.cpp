/*
 * Pins the edge cases of the geometry helpers with tables of inputs and expected answers, chiefly
 * zero, negative, infinite and NaN values. Each table row runs through the helper under test and
 * prints its input on failure. Expected values are compared exactly.
 */
#include "teskar/vector/geometry.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace teskar {
namespace {

// Only the sides decide: negative zero counts as zero, an infinite side still gives area, and a
// NaN origin is ignored.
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

// The frame {40, 60, -30, -40} standardises to {10, 20, 30, 40}, so (10, 20) is its included
// corner and x = 40 its excluded right edge. NaN fails every comparison, which puts the point
// outside.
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
  // The negative height needs no folding here: 20 + -40 / 2 = 0.
  EXPECT_EQ(centre({10, 20, 30, -40}), (Point{25, 0}));
}

// NaN ends differ by how each clamp is built: `v > 0` is false and yields 0, while fmin drops the
// NaN and yields 1.
TEST(Geometry, ClampsTakeANaNToAFixedEnd) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    float in;
    float at_least_zero;
    float unit;
  } cases[] = {{-2, 0, 0}, {0.25f, 0.25f, 0.25f}, {3, 3, 1}, {kNan, 0, 1}, {kInf, kInf, 1}, {-kInf, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(atLeastZero(c.in), c.at_least_zero) << c.in;
    EXPECT_EQ(clampUnit(c.in), c.unit) << c.in;
  }
  // EXPECT_EQ treats -0 and 0 as equal, so the sign bit needs its own check.
  EXPECT_FALSE(std::signbit(atLeastZero(-0.0f)));
  EXPECT_EQ(finiteOrZero(2.5), 2.5);
  EXPECT_EQ(finiteOrZero(std::nan("")), 0.0);
  EXPECT_EQ(finiteOrZero(-std::numeric_limits<double>::infinity()), 0.0);
}

TEST(Geometry, OutsetBoundingBoxAndIdentity) {
  EXPECT_EQ(outset({10, 20, 4, 6}, 1.5f), (Rect{8.5f, 18.5f, 7, 9}));
  EXPECT_EQ(outset({10, 20, 4, 6}, -1), (Rect{11, 21, 2, 4}));
  // Right edges 2 and 6 and bottom edges 2 and 0 give a far corner of (6, 2), hence 6 by 3 from
  // (0, -1).
  EXPECT_EQ(boundingBox(Rect{0, 0, 2, 2}, Rect{5, -1, 1, 1}), (Rect{0, -1, 6, 3}));
  EXPECT_EQ(boundingBox(Rect{1, 1, 8, 8}, Rect{2, 2, 1, 1}), (Rect{1, 1, 8, 8}));  // one inside the other
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  const float moved[6] = {1, 0, 0, 1, 0, 0.5f};
  const float negative_zero[6] = {1, -0.0f, 0, 1, 0, 0};
  EXPECT_TRUE(isIdentity(identity));
  EXPECT_FALSE(isIdentity(moved));
  // Negative zero compares equal to zero, so it still counts as the identity.
  EXPECT_TRUE(isIdentity(negative_zero));
}

}  // namespace
}  // namespace teskar
