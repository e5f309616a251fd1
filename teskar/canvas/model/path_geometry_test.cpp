/*
 * Feeds small paths to consumePath and checks the counts, fingerprints and identities it records.
 * The count cases go through plan, which uses a new list per call; the other tests fill a list
 * directly to compare records or force the full-list error.
 */
#include "teskar/canvas/model/path_geometry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace teskar {
namespace {

using V = PathVerb;

PathElement el(V verb, Point a = {}, Point b = {}, Point c = {}) { return {verb, {a, b, c}}; }

struct Counted {
  std::uint64_t vertices, indices;
};

// Returns zeros when consumePath succeeds but appends nothing, which is how a skipped path shows
// up in the cases. A fill is passed width 0 whatever the argument.
Counted plan(bool stroke, std::vector<PathElement> elements, std::uint64_t key = 0, float width = 1) {
  auto planner = std::make_unique<RenderPathGeometryList>();
  RenderCommand rc;
  rc.key = key;
  rc.key_present = key != 0;
  EXPECT_TRUE(consumePath(*planner, stroke, rc, 0, elements, stroke ? width : 0));
  if (planner->empty()) return {0, 0};
  return {(*planner)[0].vertices, (*planner)[0].indices};
}

TEST(PathGeometry, VertexAndIndexCounts) {
  // Three points and, with the close, three segments: the fill has 3 vertices and 3 indices, the
  // stroke 3 × 4 = 12 and 3 × 6 = 18.
  const std::vector<PathElement> triangle = {el(V::move_to), el(V::line_to, {10, 0}), el(V::line_to, {0, 10}),
                                             el(V::close)};
  // The move gives one point and the curve 12 more, so the fill has 13 vertices and 11 × 3 = 33
  // indices. The stroke has 12 segments, hence 48 and 72.
  const std::vector<PathElement> cubic = {el(V::move_to), el(V::cubic_to, {1, 1}, {2, 2}, {3, 0})};
  struct Case {
    const char* name;
    std::vector<PathElement> elements;
    bool stroke;
    std::uint64_t vertices, indices;
  } cases[] = {
      {"triangle fill", triangle, false, 3, 3},
      {"triangle stroke", triangle, true, 12, 18},
      {"cubic fill", cubic, false, 13, 33},
      {"cubic stroke", cubic, true, 48, 72},
      // A leading line_to is a move: the same triangle.
      {"leading line_to", {el(V::line_to), el(V::line_to, {10, 0}), el(V::line_to, {0, 10}), el(V::close)}, false, 3,
       3},
      {"curve without a point", {el(V::quad_to, {1, 1}, {2, 2}), el(V::cubic_to), el(V::close)}, true, 0, 0},
      {"two points filled", {el(V::move_to), el(V::line_to, {5, 5})}, false, 0, 0},
      {"unknown verb skipped", {el(V::move_to), el(static_cast<V>(200)), el(V::line_to, {5, 5}), el(V::close)}, true,
       8, 12},
  };
  for (const Case& c : cases) {
    const Counted got = plan(c.stroke, c.elements);
    EXPECT_EQ(got.vertices, c.vertices) << c.name;
    EXPECT_EQ(got.indices, c.indices) << c.name;
  }
}

TEST(PathGeometry, FingerprintSeparatesFillFromStrokeAndKeys) {
  const std::vector<PathElement> path = {el(V::move_to), el(V::line_to, {10, 0}), el(V::line_to, {0, 10})};
  auto planner = std::make_unique<RenderPathGeometryList>();
  RenderCommand keyed;
  keyed.key = 5;
  keyed.key_present = 1;
  RenderCommand unkeyed;
  ASSERT_TRUE(consumePath(*planner, false, keyed, 0, path, 0));
  // Same key and path at another command index, which must not change the fingerprint.
  ASSERT_TRUE(consumePath(*planner, false, keyed, 1, path, 0));
  ASSERT_TRUE(consumePath(*planner, true, keyed, 2, path, 0));
  ASSERT_TRUE(consumePath(*planner, false, unkeyed, 3, path, 0));
  const auto& g = *planner;
  EXPECT_EQ(g[0].fingerprint, g[1].fingerprint);
  EXPECT_NE(g[0].fingerprint, g[2].fingerprint);
  EXPECT_NE(g[0].fingerprint, g[3].fingerprint);
  // Keyed identities carry index 0; unkeyed ones their index.
  EXPECT_EQ(pathGeometryIdentity(g[1]).command_index, 0u);
  EXPECT_EQ(pathGeometryIdentity(g[3]).command_index, 3u);
}

TEST(PathGeometry, FullPlannerFails) {
  const std::vector<PathElement> path = {el(V::move_to), el(V::line_to, {10, 0}), el(V::line_to, {0, 10})};
  auto planner = std::make_unique<RenderPathGeometryList>();
  // Raising the count alone makes the list full. The path needs its three points, as one without
  // triangles would return before the push.
  planner->count = kResourcePlanCapacity;
  EXPECT_EQ(consumePath(*planner, false, RenderCommand{}, 0, path, 0).error(), Error::PathGeometryListFull);
}

TEST(PathGeometry, StrokeWidthScalesByTheLongerColumn) {
  // The columns (0, 3) and (-2, 0) have lengths 3 and 2, so the width is 2 × 3 = 6. The
  // translation of 7 plays no part.
  const float rotate_scale[6] = {0, 3, -2, 0, 7, 7};
  EXPECT_EQ(deviceStrokeWidth(2, rotate_scale), 6);
  const float collapsed[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(deviceStrokeWidth(1, collapsed), 0.0001f);
}

}  // namespace
}  // namespace teskar
