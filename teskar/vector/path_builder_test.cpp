#include "teskar/vector/path_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace teskar {
namespace {

TEST(PathBuilder, EveryAppenderAddsOneElement) {
  // A line without a current point starts its subpath where it ends.
  PathBuilder<8> path;
  ASSERT_TRUE(path.lineTo({4, 5}).has_value());
  ASSERT_EQ(path.count, 1u);
  EXPECT_EQ(path.elements[0], (PathElement{PathVerb::line_to, {{4, 5}, {}, {}}}));
  EXPECT_EQ(path.start, (Point{4, 5}));
  EXPECT_EQ(path.current, (Point{4, 5}));

  // Every close is an element; the current point goes back to the start.
  ASSERT_TRUE(path.lineTo({8, 5}).has_value());
  ASSERT_TRUE(path.close().has_value());
  ASSERT_TRUE(path.close().has_value());
  EXPECT_EQ(path.count, 4u);
  EXPECT_EQ(path.elements[3].verb, PathVerb::close);
  EXPECT_EQ(path.current, (Point{4, 5}));

  // A curve without a current point sets none, as readers skip it.
  PathBuilder<8> curve;
  ASSERT_TRUE(curve.quadTo({1, 1}, {2, 0}).has_value());
  ASSERT_TRUE(curve.cubicTo({1, 1}, {2, 2}, {3, 0}).has_value());
  EXPECT_EQ(curve.count, 2u);
  EXPECT_FALSE(curve.has_current);
}

TEST(PathBuilder, SegmentsAfterCloseContinueFromTheSubpathStart) {
  PathBuilder<8> path;
  ASSERT_TRUE(path.moveTo({3, 3}).has_value());
  ASSERT_TRUE(path.lineTo({9, 3}).has_value());
  ASSERT_TRUE(path.close().has_value());
  EXPECT_EQ(path.current, (Point{3, 3}));
  ASSERT_TRUE(path.lineTo({9, 9}).has_value());
  const PathElement expected[] = {{PathVerb::move_to, {{3, 3}, {}, {}}},
                                  {PathVerb::line_to, {{9, 3}, {}, {}}},
                                  {PathVerb::close, {}},
                                  {PathVerb::line_to, {{9, 9}, {}, {}}}};
  ASSERT_EQ(path.count, std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(path.elements[i], expected[i]) << i;

  // An arc after a close starts at the subpath's start too: a half circle
  // from (3, 3) to (9, 3) of radius 3 around (6, 3).
  PathBuilder<8> arc;
  ASSERT_TRUE(arc.moveTo({3, 3}).has_value());
  ASSERT_TRUE(arc.lineTo({3, 0}).has_value());
  ASSERT_TRUE(arc.close().has_value());
  ASSERT_TRUE(arc.arcTo({9, 3}, 3, 3).has_value());
  ASSERT_EQ(arc.count, 7u);
  for (std::uint32_t i = 3; i < 7; ++i) {
    ASSERT_EQ(arc.elements[i].verb, PathVerb::cubic_to) << i;
    EXPECT_NEAR(std::hypot(arc.elements[i].points[2].x - 6, arc.elements[i].points[2].y - 3), 3, 1e-4) << i;
  }
  EXPECT_EQ(arc.current, (Point{9, 3}));

  // Cleared, the builder has no current point again.
  arc.clear();
  EXPECT_EQ(arc.count, 0u);
  EXPECT_FALSE(arc.has_current);
}

TEST(PathBuilder, AFullPathIsTooComplex) {
  PathBuilder<2> path;
  ASSERT_TRUE(path.moveTo({0, 0}).has_value());
  ASSERT_TRUE(path.lineTo({1, 0}).has_value());
  EXPECT_EQ(path.lineTo({2, 0}).error(), Error::VectorPathTooComplex);
  EXPECT_EQ(path.close().error(), Error::VectorPathTooComplex);
  EXPECT_EQ(path.count, 2u);
  // The implicit move of an arc without a current point needs room too.
  PathBuilder<1> tight;
  EXPECT_EQ(tight.arcTo({1, 1}, 1, 1).error(), Error::VectorPathTooComplex);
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
