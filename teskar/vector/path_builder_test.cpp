#include "teskar/vector/path_builder.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace teskar
