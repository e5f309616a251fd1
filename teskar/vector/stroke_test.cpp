#include "teskar/vector/stroke.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "teskar/vector/raster_fixture.hpp"

namespace teskar {
namespace {

using namespace raster_fixture;

constexpr RasterClip kClip{0, 0, 1000, 1000};

RecordingSink strokeOf(const std::vector<PathElement>& path, StrokeStyle style, Status* status = nullptr) {
  auto rasterizer = std::make_unique<StandardRasterizer>();
  RecordingSink sink;
  const Status added = accumulateStrokeEdges(*rasterizer, path, {}, style);
  if (status) *status = added;
  EXPECT_TRUE(rasterizer->sweep(FillRule::winding, kClip, sink).has_value());
  return sink;
}

TEST(Stroke, OpenLineWithFlatAndRoundCaps) {
  const std::vector<PathElement> line = {moveTo(10, 10), lineTo(20, 10)};
  const RecordingSink flat = strokeOf(line, {2, 4, 0, 1});
  ASSERT_EQ(flat.coverage.size(), 20u);
  for (int y = 9; y <= 10; ++y) {
    for (int x = 10; x <= 19; ++x) EXPECT_FLOAT_EQ(flat.at(x, y), 1) << x << "," << y;
  }
  const RecordingSink round = strokeOf(line, {2, 4, 1, 1});
  // The discs of radius 1 reach into columns 9 and 20 and cover the body once.
  EXPECT_GT(round.at(9, 9), 0.3f);
  EXPECT_GT(round.at(20, 10), 0.3f);
  EXPECT_EQ(round.at(8, 9), 0);
  EXPECT_EQ(round.at(21, 9), 0);
  EXPECT_FLOAT_EQ(round.at(10, 9), 1);
  EXPECT_FLOAT_EQ(round.at(15, 10), 1);
}

TEST(Stroke, DotsAndWidthsThatDrawNothing) {
  const std::vector<PathElement> dot = {moveTo(10, 10), lineTo(10, 10)};
  const RecordingSink capped = strokeOf(dot, {4, 4, 1, 0});
  EXPECT_FLOAT_EQ(capped.at(9, 9), 1);
  EXPECT_FLOAT_EQ(capped.at(10, 10), 1);
  EXPECT_EQ(capped.at(12, 10), 0);
  EXPECT_TRUE(strokeOf(dot, {4, 4, 0, 1}).coverage.empty());

  const std::vector<PathElement> line = {moveTo(10, 10), lineTo(20, 10)};
  for (float width : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    Status status;
    EXPECT_TRUE(strokeOf(line, {width, 4, 1, 1}, &status).coverage.empty()) << width;
    EXPECT_TRUE(status.has_value());
  }
}

TEST(Stroke, JoinsOfAClosedSquare) {
  const std::vector<PathElement> square = rect(10, 10, 30, 30);
  // Mitred: the outer corner pixel is full.
  const RecordingSink mitred = strokeOf(square, {4, 4, 0, 0});
  EXPECT_FLOAT_EQ(mitred.at(8, 8), 1);
  EXPECT_FLOAT_EQ(mitred.at(31, 31), 1);
  // Past the limit the corner is bevelled along x + y = 18: the corner pixel
  // lies beyond the cut, the one beside it is halved.
  const RecordingSink bevelled = strokeOf(square, {4, 1, 0, 0});
  EXPECT_EQ(bevelled.at(8, 8), 0);
  EXPECT_FLOAT_EQ(bevelled.at(8, 9), 0.5f);
  EXPECT_FLOAT_EQ(bevelled.at(9, 9), 1);
  // Round: a disc of radius 2 on each vertex.
  const RecordingSink rounded = strokeOf(square, {4, 4, 0, 1});
  EXPECT_FLOAT_EQ(rounded.at(9, 9), 1);
  EXPECT_GT(rounded.at(8, 8), 0);
  EXPECT_LT(rounded.at(8, 8), 0.5f);
  EXPECT_GT(rounded.at(31, 8), 0);
  EXPECT_LT(rounded.at(31, 8), 0.5f);
  // The inside of the ring stays empty and the sides are covered once.
  EXPECT_EQ(mitred.at(20, 20), 0);
  EXPECT_FLOAT_EQ(rounded.at(20, 11), 1);
}

TEST(Stroke, ReversalsAndSlightTurns) {
  const std::vector<PathElement> back = {moveTo(10, 10), lineTo(20, 10), lineTo(15, 10)};
  EXPECT_EQ(strokeOf(back, {2, 4, 0, 0}).at(20, 10), 0);
  EXPECT_GT(strokeOf(back, {2, 4, 0, 1}).at(20, 10), 0);

  auto rasterizer = std::make_unique<StandardRasterizer>();
  // h · (1 - cos) = 10 · (1 - cos 5°) ≈ 0.038 < 0.0625: nothing, even round.
  const float turn = 5 * 3.14159265f / 180;
  ASSERT_TRUE(
      emitJoin(*rasterizer, {0, 0}, true, {-10, 0}, {10 * std::cos(turn), 10 * std::sin(turn)}, 10, 4, kStrokeTolerance)
          .has_value());
  EXPECT_TRUE(rasterizer->edges().empty());
  ASSERT_TRUE(emitDisc(*rasterizer, {0, 0}, 0, kStrokeTolerance).has_value());
  EXPECT_TRUE(rasterizer->edges().empty());
}

TEST(Stroke, CurvesAreFlattenedIntoTheOutline) {
  const std::vector<PathElement> arch = {moveTo(10, 50), quadTo(50, 0, 90, 50)};
  const RecordingSink sink = strokeOf(arch, {2, 4, 0, 1});
  // The curve's top is at y = 25 at x = 50.
  EXPECT_GT(sink.at(50, 24) + sink.at(50, 25), 0.9f);
  EXPECT_EQ(sink.at(50, 40), 0);
}

TEST(Stroke, PointCapacityOfOneSubpath) {
  auto rasterizer = std::make_unique<StandardRasterizer>();
  std::vector<PathElement> path = {moveTo(0, 0)};
  for (int i = 1; i < 512; ++i) path.push_back(lineTo(float(i), float(i % 2)));
  ASSERT_TRUE(accumulateStrokeEdges(*rasterizer, path, {}, {1, 4, 0, 0}).has_value());
  // Repeated points are merged and do not count.
  path.push_back(lineTo(511, 1));
  rasterizer->reset();
  ASSERT_TRUE(accumulateStrokeEdges(*rasterizer, path, {}, {1, 4, 0, 0}).has_value());
  path.push_back(lineTo(512, 0));
  rasterizer->reset();
  EXPECT_EQ(accumulateStrokeEdges(*rasterizer, path, {}, {1, 4, 0, 0}).error(), Error::VectorPathTooComplex);

  // A point store that grows takes the same sub-path, and its every segment.
  class GrowingSink final : public StrokeSink {
   public:
    GrowingSink() : StrokeSink(nullptr, 0) {}

   private:
    bool grow() override {
      store_.resize(store_.empty() ? 16 : store_.size() * 2);
      setStorage(store_.data(), store_.size());
      return true;
    }
    std::vector<Point> store_;
  } growing;
  rasterizer->reset();
  ASSERT_TRUE(accumulateStrokeEdges(*rasterizer, growing, path, {}, {1, 4, 0, 0}).has_value());
  // The last segment, to (512, 0), is in the outline.
  EXPECT_GT(rasterizer->bounds().max_x, 512.2f);
}

}  // namespace
}  // namespace teskar
