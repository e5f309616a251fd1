#include "teskar/vector/path_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace teskar {
namespace {

TEST(PathBuilder, SegmentsWithoutAMoveOpenASubpathAtTheOrigin) {
  PathBuilder<8> path;
  ASSERT_TRUE(path.lineTo({4, 5}).has_value());
  ASSERT_EQ(path.count, 2u);
  EXPECT_EQ(path.elements[0], (PathElement{PathVerb::move_to, {{0, 0}, {}, {}}}));
  EXPECT_EQ(path.elements[1], (PathElement{PathVerb::line_to, {{4, 5}, {}, {}}}));

  ASSERT_TRUE(path.close().has_value());
  EXPECT_EQ(path.elements[2].verb, PathVerb::close);
  EXPECT_EQ(path.current, (Point{0, 0}));
  // A second close with no open subpath adds nothing.
  ASSERT_TRUE(path.close().has_value());
  EXPECT_EQ(path.count, 3u);

  ASSERT_TRUE(path.quadTo({1, 1}, {2, 0}).has_value());
  ASSERT_EQ(path.count, 5u);
  EXPECT_EQ(path.elements[3].verb, PathVerb::move_to);
  EXPECT_EQ(path.elements[4], (PathElement{PathVerb::quad_to, {{1, 1}, {2, 0}, {}}}));
  EXPECT_EQ(path.current, (Point{2, 0}));
}

TEST(PathBuilder, CloseReturnsToTheSubpathStart) {
  PathBuilder<8> path;
  ASSERT_TRUE(path.moveTo({3, 3}).has_value());
  ASSERT_TRUE(path.lineTo({9, 3}).has_value());
  ASSERT_TRUE(path.close().has_value());
  EXPECT_EQ(path.current, (Point{3, 3}));
}

TEST(PathBuilder, AFullPathIsTooComplex) {
  PathBuilder<2> path;
  ASSERT_TRUE(path.moveTo({0, 0}).has_value());
  ASSERT_TRUE(path.lineTo({1, 0}).has_value());
  EXPECT_EQ(path.lineTo({2, 0}).error(), Error::VectorPathTooComplex);
  EXPECT_EQ(path.count, 2u);
  // The implicit move of a fresh subpath needs room too.
  PathBuilder<1> tight;
  EXPECT_EQ(tight.lineTo({1, 1}).error(), Error::VectorPathTooComplex);
  ASSERT_EQ(tight.count, 1u);
  EXPECT_EQ(tight.elements[0].verb, PathVerb::move_to);
}

TEST(PathBuilder, ArcTo) {
  // A radius of 0 is a straight line.
  PathBuilder<64> line;
  ASSERT_TRUE(line.moveTo({0, 0}).has_value());
  ASSERT_TRUE(line.arcTo({10, 0}, 0, 5).has_value());
  ASSERT_EQ(line.count, 2u);
  EXPECT_EQ(line.elements[1], (PathElement{PathVerb::line_to, {{10, 0}, {}, {}}}));

  // An end at the current point adds nothing.
  ASSERT_TRUE(line.arcTo({10, 0}, 5, 5).has_value());
  EXPECT_EQ(line.count, 2u);

  // Radii 1 for a chord of 10 grow to 5: a half circle of four cubics, each
  // ending on the circle around (5, 0), turning towards positive angles
  // (from 180 through 270 degrees, so through y < 0).
  PathBuilder<64> half;
  ASSERT_TRUE(half.moveTo({0, 0}).has_value());
  ASSERT_TRUE(half.arcTo({10, 0}, 1, 1).has_value());
  ASSERT_EQ(half.count, 5u);
  for (std::uint32_t i = 1; i < 5; ++i) {
    const PathElement& e = half.elements[i];
    ASSERT_EQ(e.verb, PathVerb::cubic_to);
    EXPECT_NEAR(std::hypot(e.points[2].x - 5, e.points[2].y), 5, 1e-4);
  }
  EXPECT_NEAR(half.elements[2].points[2].x, 5, 1e-4);
  EXPECT_NEAR(half.elements[2].points[2].y, -5, 1e-4);
  EXPECT_EQ(half.elements[4].points[2], (Point{10, 0}));
  EXPECT_EQ(half.current, (Point{10, 0}));
  // 45-degree pieces: controls at 4/3 · tan(π/16) · r from the ends.
  const Point c1 = half.elements[1].points[0];
  EXPECT_NEAR(std::hypot(c1.x, c1.y), 5 * 4.0 / 3.0 * std::tan(M_PI / 16), 1e-4);

  // A quarter ellipse with room enough: two pieces around the centre (0, 10),
  // from 270 to 360 degrees.
  PathBuilder<64> quarter;
  ASSERT_TRUE(quarter.moveTo({0, 0}).has_value());
  ASSERT_TRUE(quarter.arcTo({20, 10}, 20, 10).has_value());
  ASSERT_EQ(quarter.count, 3u);
  EXPECT_NEAR(quarter.elements[1].points[2].x, 20 * std::cos(M_PI / 4), 1e-3);
  EXPECT_NEAR(quarter.elements[1].points[2].y, 10 - 10 * std::sin(M_PI / 4), 1e-3);

  // Without a current point the arc starts at (0, 0).
  PathBuilder<64> fresh;
  ASSERT_TRUE(fresh.arcTo({10, 0}, 5, 5).has_value());
  EXPECT_EQ(fresh.elements[0], (PathElement{PathVerb::move_to, {{0, 0}, {}, {}}}));
  EXPECT_EQ(fresh.count, 5u);
}

TEST(PathBuilder, ArcsFillTheBuilderToItsCapacity) {
  PathBuilder<64> path;
  ASSERT_TRUE(path.moveTo({0, 0}).has_value());
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(path.lineTo({float(i + 1), 0}).has_value());
  EXPECT_EQ(path.arcTo({0, 0}, 5, 5).error(), Error::VectorPathTooComplex);
  EXPECT_EQ(path.cubicTo({1, 1}, {2, 2}, {3, 3}).error(), Error::VectorPathTooComplex);
  EXPECT_EQ(path.count, 64u);
}

}  // namespace
}  // namespace teskar
