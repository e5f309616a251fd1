/*
 * Checks the scanline rasterizer by building edge lists from paths, strokes, polygons or single
 * edges, sweeping them into sinks, and comparing the delivered pixels with known numbers or with a
 * second measurement. Early tests work with shapes whose coverage can be computed by hand, and
 * with the limits of stores and scratch. Later ones feed seeded random shapes to the sweep and
 * demand bit-for-bit agreement, first with directCoverage, a plain reference that scans all edges,
 * then between a rasterizer culled to a target and one that keeps everything. Edges pile up in a
 * rasterizer until reset(), so tests that reuse one reset it between unrelated shapes. The last
 * test checks how ColorSink blends what a sweep delivers.
 */
#include "teskar/vector/rasterizer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "teskar/vector/color_sink.hpp"
#include "teskar/vector/raster_fixture.hpp"
#include "teskar/vector/stroke.hpp"

namespace teskar {
namespace {

using namespace raster_fixture;

constexpr RasterClip kClip{0, 0, 1000, 1000};

// One pixel to look up after a sweep. An expected 0 is compared like any other value, so a pixel
// that was wrongly delivered fails the sample.
struct Expect {
  std::uint64_t x;
  std::uint64_t y;
  float coverage;  // 0: not delivered
};

// `pixels` is the number of delivered pixels and `total` the sum of their coverage. Together they
// catch what the samples miss: a stray pixel changes the count, a wrong partial coverage changes
// the sum.
struct ShapeCase {
  const char* name;
  std::vector<std::vector<PathElement>> paths;  // each through accumulateFillEdges
  FillRule rule;
  std::size_t pixels;
  float total;
  std::vector<Expect> samples;
};

// Puts both outlines into one path, so a single accumulateFillEdges call sees them as two
// sub-paths. `a` is taken by value and extended, leaving the caller's vectors as they were.
std::vector<PathElement> joined(std::vector<PathElement> a, const std::vector<PathElement>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Totals follow from four sub-scanlines per row at 0.125, 0.375, 0.625 and 0.875. A top edge at
// 10.3 misses 10.125 but not 10.375, so row 10 gets 3/4: 1000 × 0.75 + 1000 × 1 = 1750.
// Horizontally the coverage is exact: a square from 10.5 to 20.5 gives two half columns and nine
// full ones, so 11 × 10 pixels sum to 100.
TEST(Rasterizer, CoverageOfShapes) {
  const std::vector<ShapeCase> cases = {
      {"square covers its 100 pixels fully",
       {rect(10, 10, 20, 20)},
       FillRule::winding,
       100,
       100,
       {{10, 10, 1}, {19, 19, 1}, {9, 10, 0}, {20, 10, 0}, {10, 20, 0}}},
      {"half-pixel edges give half columns",
       {rect(10.5f, 10, 20.5f, 20)},
       FillRule::winding,
       110,
       100,
       {{10, 12, 0.5f}, {20, 12, 0.5f}, {15, 12, 1}}},
      {"top edge at 10.3 misses the first sub-scanline",
       {rect(0, 10.3f, 1000, 12)},
       FillRule::winding,
       2000,
       1750,
       {{0, 10, 0.75f}, {999, 10, 0.75f}, {500, 11, 1}}},
      {"a sliver at or below 0.0009 is not delivered", {rect(10, 0, 10.0008f, 1)}, FillRule::winding, 0, 0, {}},
      {"a thin sliver above 0.0009 is", {rect(10, 0, 10.002f, 1)}, FillRule::winding, 1, 0.002f, {}},
      {"same-orientation overlap counts once under winding",
       {joined(rect(0, 0, 10, 10), rect(5, 0, 15, 10))},
       FillRule::winding,
       150,
       150,
       {{7, 5, 1}}},
      {"even_odd leaves the overlap empty",
       {joined(rect(0, 0, 10, 10), rect(5, 0, 15, 10))},
       FillRule::even_odd,
       100,
       100,
       {{7, 5, 0}, {2, 5, 1}, {12, 5, 1}}},
      {"horizontal lines alone add nothing",
       {{moveTo(0, 5), lineTo(50, 5), lineTo(0, 5)}},
       FillRule::winding,
       0,
       0,
       {}},
      {"a first quad_to is ignored, a first line_to only starts",
       {{quadTo(100, 100, 0, 50), lineTo(10, 10), lineTo(20, 10), lineTo(20, 20), lineTo(10, 20)}},
       FillRule::winding,
       100,
       100,
       {}},
      {"a first cubic_to is ignored",
       {{cubicTo(0, 0, 9, 9, 5, 5), moveTo(0, 0), lineTo(4, 0), lineTo(4, 4), lineTo(0, 4)}},
       FillRule::winding,
       16,
       16,
       {}},
      {"an open sub-path is closed before the next move",
       {{moveTo(0, 0), lineTo(4, 0), lineTo(4, 4), lineTo(0, 4), moveTo(10, 10)}},
       FillRule::winding,
       16,
       16,
       {}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // On the heap because the edge store sits inside the object: 4096 edges of 20 bytes, about 80
    // KB. A new one per case also means no edges carry over.
    auto rasterizer = std::make_unique<StandardRasterizer>();
    for (const auto& path : c.paths) ASSERT_TRUE(accumulateFillEdges(*rasterizer, path, {}).has_value());
    RecordingSink sink;
    ASSERT_TRUE(rasterizer->sweep(c.rule, kClip, sink).has_value());
    EXPECT_EQ(sink.coverage.size(), c.pixels);
    float total = 0;
    for (const auto& [pixel, coverage] : sink.coverage) {
      EXPECT_GT(coverage, kRasterMinCoverage);
      EXPECT_LE(coverage, 1.0f);
      total += coverage;
    }
    // The sum of up to 2000 floats gathers rounding error, hence a tolerance here while single
    // samples are compared to within a few units.
    EXPECT_NEAR(total, c.total, 1e-3);
    for (const Expect& e : c.samples) EXPECT_FLOAT_EQ(sink.at(e.x, e.y), e.coverage) << e.x << "," << e.y;
    EXPECT_TRUE(sink.inOrder());
  }
}

TEST(Rasterizer, CubicsFlattenWithinAQuarterPixel) {
  // Four cubic quarters of a circle of radius 10: each becomes 4 chords (their
  // second differences give dd = 3.36), so the fill is the inscribed 16-gon.
  constexpr float k = 5.522848f;
  // Starts and ends at (60, 50) and runs through the lowest, leftmost and topmost points of the
  // circle, with k as the distance of the control points from the ends of each quarter.
  const std::vector<PathElement> circle = {
      moveTo(60, 50), cubicTo(60, 50 + k, 50 + k, 60, 50, 60), cubicTo(50 - k, 60, 40, 50 + k, 40, 50),
      cubicTo(40, 50 - k, 50 - k, 40, 50, 40), cubicTo(50 + k, 40, 60, 50 - k, 60, 50)};
  auto rasterizer = std::make_unique<StandardRasterizer>();
  ASSERT_TRUE(accumulateFillEdges(*rasterizer, circle, {}).has_value());
  // No chord is lost as horizontal: the polygon has corners at the topmost and lowest points, so
  // the chords beside them slope. Four quarters of 4 chords give 16 edges.
  EXPECT_EQ(rasterizer->edges().size(), 16u);
  RecordingSink sink;
  ASSERT_TRUE(rasterizer->sweep(FillRule::winding, kClip, sink).has_value());
  float total = 0;
  for (const auto& [pixel, coverage] : sink.coverage) total += coverage;
  // Area of a regular n-gon inscribed in radius r: n/2 · r² · sin(2π/n), here 800 · sin(22.5°) ≈
  // 306.15. The full disc would be about 314.16, far outside the tolerance, so a different number
  // of chords shows up here as well.
  const double polygon_area = 0.5 * 16 * 100 * std::sin(2 * M_PI / 16);
  EXPECT_NEAR(total, polygon_area, 0.15);
  EXPECT_FLOAT_EQ(sink.at(50, 50), 1);
  EXPECT_EQ(sink.at(39, 50), 0);
}

TEST(Rasterizer, PolygonsOfEitherOrderFillUnderWinding) {
  auto rasterizer = std::make_unique<StandardRasterizer>();
  const Point clockwise[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Runs the other way round than the first square and overlaps it in columns 5 to 9. Without
  // being turned to one orientation, the two would cancel there (+1 - 1 = 0) and leave 100 pixels;
  // turned, they add to ±2 and the union of 150 is filled.
  const Point counter[] = {{5, 0}, {5, 10}, {15, 10}, {15, 0}};
  ASSERT_TRUE(rasterizer->addPolygon(clockwise).has_value());
  ASSERT_TRUE(rasterizer->addPolygon(counter).has_value());
  RecordingSink sink;
  ASSERT_TRUE(rasterizer->sweep(FillRule::winding, kClip, sink).has_value());
  EXPECT_EQ(sink.coverage.size(), 150u);
  EXPECT_FLOAT_EQ(sink.at(7, 5), 1);

  // Two points, or no area, add nothing.
  rasterizer->reset();
  const Point two[] = {{0, 0}, {10, 10}};
  // Three points are enough to pass the count check, but they lie on one line, so the area check
  // has to drop them.
  const Point flat[] = {{0, 0}, {5, 5}, {10, 10}};
  ASSERT_TRUE(rasterizer->addPolygon(two).has_value());
  ASSERT_TRUE(rasterizer->addPolygon(flat).has_value());
  EXPECT_TRUE(rasterizer->edges().empty());
}

// Far from the origin products of coordinates round to many units, so an
// area summed from them can vanish: these small rectangles are drawn.
TEST(Rasterizer, PolygonsFarFromTheOriginKeepTheirArea) {
  auto rasterizer = std::make_unique<StandardRasterizer>();
  // For the last one, 16001 × 16001 is about 2.56e8, where neighbouring floats are 16 apart, while
  // the area is only 6. The other two have products where floats are 4 apart, against areas of 2
  // and 1.
  const struct {
    float x, y, w, h;
  } squares[] = {{4208, 8156, 2, 1}, {3950, 15090, 1, 1}, {16001, 16001, 3, 2}};
  for (const auto& q : squares) {
    rasterizer->reset();
    const Point corners[] = {{q.x, q.y}, {q.x + q.w, q.y}, {q.x + q.w, q.y + q.h}, {q.x, q.y + q.h}};
    ASSERT_TRUE(rasterizer->addPolygon(corners).has_value());
    RecordingSink sink;
    // The target must reach past column 16003 and row 16002, since a sweep does not deliver pixels
    // outside what width() and height() answer.
    sink.target_width = sink.target_height = 20000;
    const auto x = static_cast<std::int32_t>(q.x);
    const auto y = static_cast<std::int32_t>(q.y);
    // The clip leaves a margin around the rectangle on all sides, so pixels delivered beside it
    // would raise the count.
    ASSERT_TRUE(rasterizer->sweep(FillRule::winding, {x - 2, y - 2, x + 6, y + 6}, sink).has_value());
    EXPECT_EQ(sink.coverage.size(), static_cast<std::size_t>(q.w * q.h)) << q.x << "," << q.y;
    EXPECT_EQ(sink.at(static_cast<std::uint64_t>(q.x), static_cast<std::uint64_t>(q.y)), 1.0f);
  }
  // A point that is not finite leaves the whole polygon out.
  rasterizer->reset();
  // Dropping only the edges that touch the infinite point would still leave the edge from (0, 10)
  // to (0, 0), which opens a span that nothing closes. The empty list shows that the polygon is
  // judged as a whole.
  const Point open[] = {{0, 0}, {10, 0}, {std::numeric_limits<float>::infinity(), 10}, {0, 10}};
  ASSERT_TRUE(rasterizer->addPolygon(open).has_value());
  EXPECT_TRUE(rasterizer->edges().empty());
}

TEST(Rasterizer, TransformAndClip) {
  auto rasterizer = std::make_unique<StandardRasterizer>();
  // Scale by 2 and move by (10, 0): the unit square (0,0)-(5,5) lands on (10,0)-(20,10).
  ASSERT_TRUE(accumulateFillEdges(*rasterizer, rect(0, 0, 5, 5), {2, 0, 0, 2, 10, 0}).has_value());
  RecordingSink sink;
  // The clip cuts the square on the left, at the top and at the bottom, but not on the right: 8
  // columns by 2 rows remain.
  ASSERT_TRUE(rasterizer->sweep(FillRule::winding, {12, 2, 100, 4}, sink).has_value());
  EXPECT_EQ(sink.coverage.size(), 16u);  // columns 12..19, rows 2..3
  EXPECT_FLOAT_EQ(sink.at(12, 2), 1);
  // The sink's own target bounds the delivery too.
  RecordingSink small;
  small.target_width = 15;
  small.target_height = 3;
  // kClip does not cut the square here, so the smaller result comes from width() and height()
  // alone. The same edges are swept a second time, which needs no reset.
  ASSERT_TRUE(rasterizer->sweep(FillRule::winding, kClip, small).has_value());
  EXPECT_EQ(small.coverage.size(), 15u);  // columns 10..14, rows 0..2
}

TEST(Rasterizer, NonFiniteAndHugeCoordinates) {
  auto rasterizer = std::make_unique<StandardRasterizer>();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(rasterizer->addEdge({nan, 0}, {0, 10}).has_value());
  ASSERT_TRUE(rasterizer->addEdge({0, 0}, {0, std::numeric_limits<float>::infinity()}).has_value());
  EXPECT_TRUE(rasterizer->edges().empty());
  // Bounds far beyond any integer range are clamped to the clip first.
  ASSERT_TRUE(accumulateFillEdges(*rasterizer, rect(-1e30f, -1e30f, 1e30f, 1e30f), {}).has_value());
  RecordingSink sink;
  // With target and clip both 4 by 4, the expected 16 pixels mean a span from -1e30 to 1e30 was
  // cut to the row and still counts as full coverage.
  sink.target_width = sink.target_height = 4;
  ASSERT_TRUE(rasterizer->sweep(FillRule::winding, {0, 0, 4, 4}, sink).has_value());
  EXPECT_EQ(sink.coverage.size(), 16u);
}

// Counts pixels without storing them. It has no span(), so fully covered runs arrive one pixel at
// a time and `count` is a number of pixels, not of runs. The default width lies beyond the widths
// swept here, leaving the scratch as the limit under test, and a height of 1 keeps row 0 only.
struct CountingSink {
  std::uint64_t target_width = 100000;
  std::uint64_t count = 0;
  std::uint64_t width() const { return target_width; }
  std::uint64_t height() const { return 1; }
  void pixel(std::uint64_t, std::uint64_t, float) { ++count; }
};

TEST(Rasterizer, Limits) {
  auto rasterizer = std::make_unique<StandardRasterizer>();
  // Wider than both clips below. The width that counts is the clipped one, so a narrower shape
  // would not reach the 8192-column limit.
  ASSERT_TRUE(accumulateFillEdges(*rasterizer, rect(0, 0, 9000, 1), {}).has_value());
  CountingSink sink;
  ASSERT_TRUE(rasterizer->sweep(FillRule::winding, {0, 0, 8192, 1}, sink).has_value());
  EXPECT_EQ(sink.count, 8192u);
  sink.count = 0;
  // One column more than the standard scratch holds. The range is checked before the first row is
  // measured, so the sink receives nothing.
  EXPECT_EQ(rasterizer->sweep(FillRule::winding, {0, 0, 8193, 1}, sink).error(), Error::VectorRasterTooWide);
  EXPECT_EQ(sink.count, 0u);

  rasterizer->reset();
  // These and the next edge fill the 4096 places exactly, and the one after that must fail. The
  // base grow() answers false, so a fixed store stays full.
  for (int i = 0; i < 4095; ++i) ASSERT_TRUE(rasterizer->addEdge({0, 0}, {1, 1}).has_value());
  ASSERT_TRUE(rasterizer->addEdge({0, 0}, {1, 2}).has_value());
  EXPECT_EQ(rasterizer->addEdge({0, 0}, {1, 3}).error(), Error::VectorPathTooComplex);
  EXPECT_EQ(rasterizer->edges().size(), 4096u);
  // The refused edge ends at y = 3. A maximum still at 2 shows that an edge which could not be
  // stored leaves the bounds alone.
  EXPECT_EQ(rasterizer->bounds().max_y, 2);

  // 257 crossings on one sub-scanline fail the sweep after the rows above
  // were delivered.
  rasterizer->reset();
  ASSERT_TRUE(accumulateFillEdges(*rasterizer, rect(0, 0, 1, 1), {}).has_value());
  // Vertical edges on row 1, one more than the 256 crossings of the standard scratch. The square
  // lies on row 0 and its edges end at y = 1, above the first sub-scanline of row 1 at 1.125, so
  // its single pixel is delivered before the failure.
  for (int i = 0; i < 257; ++i) ASSERT_TRUE(rasterizer->addEdge({float(i), 1}, {float(i), 2}).has_value());
  RecordingSink recorded;
  EXPECT_EQ(rasterizer->sweep(FillRule::even_odd, kClip, recorded).error(), Error::VectorPathTooComplex);
  EXPECT_EQ(recorded.coverage.size(), 1u);
}

// An edge store that grows on demand, as a caller with growable stores
// keeps one.
class GrowingRasterizer final : public Rasterizer {
 public:
  // The base is constructed before `store_` exists, so it cannot be given the vector's memory yet.
  // With a capacity of 0, the first edge to be kept already calls grow().
  GrowingRasterizer() : Rasterizer(nullptr, 0) {}

 private:
  // Doubling keeps the number of moves small: 16, 32, 64 and so on, reaching 8192 for 5000 edges.
  // resize() carries the old edges over but may move them, so setStorage must follow at once;
  // otherwise the base would go on writing through a pointer to freed memory.
  bool grow() override {
    store_.resize(store_.empty() ? 16 : store_.size() * 2);
    setStorage(store_.data(), store_.size());
    return true;
  }
  // Owns the edges, while the base only holds a pointer into it. Nothing but grow() may resize it.
  std::vector<RasterEdge> store_;
};

TEST(Rasterizer, StoresAndScratchOfOtherSizes) {
  GrowingRasterizer rasterizer;
  // More edges than the standard store holds. Checking the first and the last afterwards shows
  // that the edges survived the moves between buffers.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(rasterizer.addEdge({0, float(i)}, {1, float(i + 1)}).has_value());
  ASSERT_EQ(rasterizer.edges().size(), 5000u);
  EXPECT_EQ(rasterizer.edges()[4999].y1, 5000);
  EXPECT_EQ(rasterizer.edges()[0].y0, 0);

  // A wider scratch sweeps wider spans; a smaller crossing list fails sooner.
  rasterizer.reset();
  ASSERT_TRUE(accumulateFillEdges(rasterizer, rect(0, 0, 9000, 1), {}).has_value());
  // Room for 9000 columns, 16 edges and 4 crossings. The first rectangle crosses a sub-scanline
  // twice and fits. With the two added below there are 6 crossings, so the sweep fails on
  // crossings while 6 edges still fit the edge lists.
  auto wide = std::make_unique<FixedSweepScratch<9000, 16, 4>>();
  CountingSink sink;
  ASSERT_TRUE(rasterizer.sweep(FillRule::winding, {0, 0, 9000, 1}, sink, wide->view()).has_value());
  EXPECT_EQ(sink.count, 9000u);
  ASSERT_TRUE(accumulateFillEdges(rasterizer, rect(0, 0, 10, 1), {}).has_value());
  ASSERT_TRUE(accumulateFillEdges(rasterizer, rect(20, 0, 30, 1), {}).has_value());
  EXPECT_EQ(rasterizer.sweep(FillRule::winding, {0, 0, 9000, 1}, sink, wide->view()).error(),
            Error::VectorPathTooComplex);
}

TEST(Rasterizer, ResetForgetsEdgesAndASweepLeavesThem) {
  auto rasterizer = std::make_unique<StandardRasterizer>();
  ASSERT_TRUE(accumulateFillEdges(*rasterizer, rect(2, 2, 4, 4), {}).has_value());
  RecordingSink first;
  RecordingSink second;
  ASSERT_TRUE(rasterizer->sweep(FillRule::winding, kClip, first).has_value());
  ASSERT_TRUE(rasterizer->sweep(FillRule::winding, kClip, second).has_value());
  EXPECT_EQ(first.coverage, second.coverage);
  rasterizer->reset();
  RecordingSink after;
  // With no edges, sweep returns success before it asks for a range, so an empty shape is not an
  // error.
  ASSERT_TRUE(rasterizer->sweep(FillRule::winding, kClip, after).has_value());
  EXPECT_TRUE(after.coverage.empty());
}

// The sweep measured directly: every sub-scanline scans every edge and
// sorts its crossings by insertion. The sweep must deliver exactly this.
std::map<std::pair<std::uint64_t, std::uint64_t>, float> directCoverage(const Rasterizer& rasterizer, FillRule rule,
                                                                       RasterClip clip, std::uint64_t target_side) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, float> out;
  // The range comes from the rasterizer itself, so this reference checks what is measured inside
  // the range, not how the range is chosen.
  const SweepRange range = rasterizer.sweepRange(clip, kRasterColumnCapacity).value();
  if (rasterizer.edges().empty() || range.empty()) return out;
  const auto width = static_cast<std::size_t>(range.x1 - range.x0);
  const float x0 = static_cast<float>(range.x0);
  std::vector<float> coverage(width);
  // Adds one sub-scanline's span, given relative to the range's left side, at a quarter weight. A
  // span from 0.5 to 10.5 gives column 0 0.5 × 0.25 = 0.125, and four such sub-scanlines make 0.5.
  // The test is written as !(end > start) so that a span with an end that is not a number is
  // dropped too.
  const auto add = [&](float start, float end) {
    start = std::clamp(start, 0.0f, static_cast<float>(width));
    end = std::clamp(end, 0.0f, static_cast<float>(width));
    if (!(end > start)) return;
    for (auto p = static_cast<std::size_t>(std::floor(start)); p < width; ++p) {
      const float left = std::max(start, static_cast<float>(p));
      const float right = std::min(end, static_cast<float>(p + 1));
      if (right <= left) break;
      // Results are compared by their bits, so the arithmetic must stay in float and in this
      // order; an equivalent formula could round differently in the last place.
      coverage[p] += (right - left) * 0.25f;
    }
  };
  for (std::int64_t y = range.y0; y < range.y1; ++y) {
    std::fill(coverage.begin(), coverage.end(), 0.0f);
    for (int s = 0; s < 4; ++s) {
      const float sy = static_cast<float>(y) + (static_cast<float>(s) + 0.5f) * 0.25f;
      std::vector<RasterCrossing> list;
      for (const RasterEdge& e : rasterizer.edges()) {
        // An edge counts from its upper end up to, but not including, its lower end. Where one
        // edge ends and the next begins exactly on a sub-scanline, only the lower one is crossed,
        // so the winding does not change twice. It also keeps the division below from meeting a
        // zero height.
        if (!(std::min(e.y0, e.y1) <= sy && sy < std::max(e.y0, e.y1))) continue;
        const RasterCrossing c{e.x0 + (sy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.winding};
        std::size_t at = list.size();
        list.push_back(c);
        // The strict comparison keeps equal crossings in the order their edges were added. A
        // crossing that is not a number compares false both ways: it stays where it was appended,
        // and later ones do not move past it. The outcome then depends on the edge order, which
        // the sweep has to reproduce.
        while (at > 0 && list[at - 1].x > c.x) {
          list[at] = list[at - 1];
          --at;
        }
        list[at] = c;
      }
      std::int32_t winding = 0;
      std::uint32_t parity = 0;
      float start = 0;
      for (const RasterCrossing& c : list) {
        // Evaluated before and after each crossing, so only changes between outside and inside
        // matter. Under winding, two overlapping shapes go 0, 1, 2, 1, 0 and form one span; under
        // even_odd the same crossings form two.
        const auto inside = [&] { return rule == FillRule::winding ? winding != 0 : (parity & 1u) != 0; };
        const bool was = inside();
        winding += c.winding > 0 ? 1 : -1;
        ++parity;
        const bool now = inside();
        if (!was && now) start = c.x;
        // A span is measured only when it closes. Loose edges can leave the fill open at the end
        // of the list, and such a span adds nothing.
        if (was && !now) add(start - x0, c.x - x0);
      }
    }
    for (std::size_t p = 0; p < width; ++p) {
      const std::int64_t x = range.x0 + static_cast<std::int64_t>(p);
      // The same filters as in Rasterizer::sweep: the coverage threshold and the target, here a
      // square. Rows and columns below zero are measured but left out, which also makes the casts
      // to unsigned valid.
      if (!(coverage[p] > kRasterMinCoverage) || x < 0 || y < 0 || static_cast<std::uint64_t>(x) >= target_side ||
          static_cast<std::uint64_t>(y) >= target_side) {
        continue;
      }
      out[{static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y)}] = std::min(coverage[p], 1.0f);
    }
  }
  return out;
}

// Counts the full runs a sink with span() is given, and records every pixel.
struct SpanSink : RecordingSink {
  std::uint64_t runs = 0;
  // Its presence alone makes sweep hand over full runs here instead of through pixel(). Unrolling
  // them into pixel() with coverage 1 keeps the recorded map comparable with that of a sink
  // without span().
  void span(std::uint64_t x, std::uint64_t count, std::uint64_t y) {
    ++runs;
    for (std::uint64_t i = 0; i < count; ++i) pixel(x + i, y, 1);
  }
};

bool sameBits(const std::map<std::pair<std::uint64_t, std::uint64_t>, float>& a,
              const std::map<std::pair<std::uint64_t, std::uint64_t>, float>& b) {
  // Equal sizes are needed before the walk, as only `i` is checked against its end. Both maps are
  // sorted by (x, y), so the entries pair up in step.
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    // Compares bits, since == would accept 0.0 for -0.0 and reject equal values that are not a
    // number.
    if (i->first != j->first || std::bit_cast<std::uint32_t>(i->second) != std::bit_cast<std::uint32_t>(j->second)) {
      return false;
    }
  }
  return true;
}

// Random shapes (star polygons crossing themselves, thin slivers, shared
// vertical edges, curves through transforms) swept under both rules and
// through clips that cut them, with and without sub-scanline buckets, agree
// with the direct measurement to the bit.
TEST(Rasterizer, SweepMatchesDirectMeasurement) {
  // A fixed seed, so a failing round named by the trace can be run again with the same shapes.
  std::mt19937 random(60);
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  auto rasterizer = std::make_unique<StandardRasterizer>();
  // An ordinary scratch; its buckets are taken away from the view further down, which forces the
  // edges to be ordered by comparison.
  auto no_buckets = std::make_unique<StandardSweepScratch>();
  // Room for every edge on one sub-scanline, with cells.
  auto roomy = std::make_unique<FixedSweepScratch<kRasterColumnCapacity, kRasterEdgeCapacity, kRasterEdgeCapacity>>();
  std::vector<RasterCell> cells(kRasterColumnCapacity);
  for (int round = 0; round < 72; ++round) {
    SCOPED_TRACE(round);
    rasterizer->reset();
    const int shapes = 1 + round % 4;
    for (int shape = 0; shape < shapes; ++shape) {
      // Steps through all six kinds as rounds go on and mixes neighbouring kinds within a round.
      // Kind 4 is the final else branch.
      const int kind = (round + shape) % 6;
      const float cx = uniform(-10, 70);
      const float cy = uniform(-10, 70);
      if (kind == 0) {  // a star of many crossing edges
        std::vector<Point> points;
        const int n = 3 + static_cast<int>(random() % 90);
        for (int i = 0; i < n; ++i) points.push_back({cx + uniform(-40, 40), cy + uniform(-40, 40)});
        ASSERT_TRUE(rasterizer->addPolygon(points).has_value());
      } else if (kind == 1) {  // stacked rectangles on whole and half pixels: equal crossings
        // Positions snapped to whole and half pixels make many vertical sides coincide, which
        // exercises the order of equal crossings.
        for (int i = 0; i < 20; ++i) {
          const float x = std::round(cx + uniform(-30, 30)) + (i % 2) * 0.5f;
          const float y = std::round(cy + uniform(-30, 30));
          ASSERT_TRUE(accumulateFillEdges(*rasterizer, rect(x, y, x + 8, y + uniform(1, 20)), {}).has_value());
        }
      } else if (kind == 2) {  // curves through a rotating, scaling transform
        const float angle = uniform(0, 6.3f);
        const float scale = uniform(0.2f, 3);
        const AffineTransform t{scale * std::cos(angle), scale * std::sin(angle), -scale * std::sin(angle),
                                scale * std::cos(angle), cx, cy};
        const std::vector<PathElement> path = {moveTo(0, 0), cubicTo(40, -30, -20, 50, 30, 30),
                                               quadTo(-40, 10, 5, -25), lineTo(-0.0f, 12), close()};
        ASSERT_TRUE(accumulateFillEdges(*rasterizer, path, t).has_value());
      } else if (kind == 3) {  // slivers thinner than a pixel
        // Widths from 0.0005 to 0.6 lie on both sides of the 0.0009 delivery threshold.
        for (int i = 0; i < 12; ++i) {
          const float x = cx + uniform(-40, 40);
          ASSERT_TRUE(accumulateFillEdges(*rasterizer, rect(x, cy, x + uniform(0.0005f, 0.6f), cy + 30), {}).has_value());
        }
      } else if (kind == 5) {  // a scribbled stroke: hundreds of crossings on one sub-scanline
        std::vector<PathElement> path = {moveTo(cx, cy)};
        for (int i = 0; i < 250; ++i) {
          const Point p{cx + uniform(-20, 20), cy + uniform(-20, 20)};
          path.push_back(lineTo(p.x, p.y));
        }
        ASSERT_TRUE(accumulateStrokeEdges(*rasterizer, path, {}, {uniform(0.5f, 3), 4, 0, 0}).has_value());
      } else {  // loose edges that need not add up, one of them measuring not a number
        for (int i = 0; i < 40; ++i) {
          const Point p{cx + uniform(-40, 40), cy + uniform(-40, 40)};
          const Point q{cx + uniform(-40, 40), cy + uniform(-40, 40)};
          ASSERT_TRUE(rasterizer->addEdge(p, q).has_value());
        }
        // The difference 3e38 - (-3e38) exceeds the largest float, about 3.4e38, and becomes
        // infinite. Interpolation then divides infinity by infinity, so this edge has a crossing
        // that is not a number on each sub-scanline swept.
        if (round % 3 == 0) {
          ASSERT_TRUE(rasterizer->addEdge({-3e38f, -3e38f}, {3e38f, 3e38f}).has_value());
        }
      }
    }
    const auto column = static_cast<std::int32_t>(random() % 70);
    // The first clip starts at negative columns and rows, which are swept but never delivered. The
    // second is three columns wide, so many spans start left of it or end right of it and must be
    // cut.
    const RasterClip clips[] = {{-20, -20, 90, 90}, {column, -5, column + 3, 90}};
    for (const RasterClip& clip : clips) {
      for (const FillRule rule : {FillRule::winding, FillRule::even_odd}) {
        const auto direct = directCoverage(*rasterizer, rule, clip, 1000);
        SweepScratch with_cells = roomy->view();
        with_cells.cells = cells;
        RecordingSink celled;
        // Must succeed for every shape: this scratch has as many crossing places as the store has
        // edges. It therefore covers the rounds in which the standard scratch below gives up.
        ASSERT_TRUE(rasterizer->sweep(rule, clip, celled, with_cells).has_value());
        EXPECT_TRUE(sameBits(celled.coverage, direct));
        SpanSink swept;
        const Status status = rasterizer->sweep(rule, clip, swept);
        // A scribble can cross one sub-scanline more than 256 times, and only that failure is
        // accepted. The bucketless sweep is skipped as well, since it has the same room for
        // crossings; after a success here it must succeed too.
        if (!status) {
          EXPECT_EQ(status.error(), Error::VectorPathTooComplex);
          continue;
        }
        EXPECT_TRUE(sameBits(swept.coverage, direct)) << swept.coverage.size() << " vs " << direct.size();
        EXPECT_TRUE(swept.inOrder());
        RecordingSink ordered;
        SweepScratch view = no_buckets->view();
        view.buckets = {};
        ASSERT_TRUE(rasterizer->sweep(rule, clip, ordered, view).has_value());
        EXPECT_TRUE(sameBits(ordered.coverage, direct));
      }
    }
  }
}

// The most crossings of one sub-scanline is what the crossing lists must
// hold: a sweep with exactly that room succeeds, one less fails.
TEST(Rasterizer, PeakCrossingsSizeTheCrossingLists) {
  auto rasterizer = std::make_unique<StandardRasterizer>();
  // Square i covers columns 3i and 3i + 1 from row i down to 40.5, so one more joins on each row.
  // From row 9 on all ten are crossed, giving the peak of 20.
  for (int i = 0; i < 10; ++i) {
    const float x = static_cast<float>(3 * i);
    ASSERT_TRUE(accumulateFillEdges(*rasterizer, rect(x, static_cast<float>(i), x + 2, 40.5f), {}).has_value());
  }
  const SweepRange range = rasterizer->sweepRange({0, 0, 100, 100}, kRasterColumnCapacity).value();
  // The shapes end at 40.5, so 41 rows are swept and rows × 4 + 1 = 165 entries are needed. One
  // fewer makes peakCrossings answer 0.
  std::vector<std::uint32_t> buckets(4 * 41 + 1);
  EXPECT_EQ(rasterizer->peakCrossings(range, buckets), 20u);
  EXPECT_EQ(rasterizer->peakCrossings(range, std::span(buckets).first(4 * 41)), 0u);  // too short
  auto scratch = std::make_unique<StandardSweepScratch>();
  for (const std::size_t room : {20u, 19u}) {
    SweepScratch view = scratch->view();
    view.active = view.active.first(room);
    RecordingSink sink;
    const Status status = rasterizer->sweep(FillRule::winding, {0, 0, 100, 100}, sink, view);
    EXPECT_EQ(status.has_value(), room == 20u);
    // Rows 0 to 8 (row y holds y + 1 squares, 2 pixels wide) come before the
    // first with 20 crossings.
    if (room == 19u) {
      // 1 + 2 + ... + 9 = 45 squares across rows 0 to 8, each 2 pixels wide.
      EXPECT_EQ(sink.coverage.size(), 90u);
    }
  }
}

// A rasterizer reset to a target keeps only the edges its rows cross, and a
// sweep inside the target then measures every pixel to the bit as it does
// with every edge kept: random fills, strokes and loose edges that leave the
// target above, below, left and right, swept through the target and through
// clips inside it.
TEST(Rasterizer, CullingToTheTargetRowsKeepsEveryPixel) {
  std::mt19937 random(66);
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  const RasterClip target{20, 30, 60, 50};
  // This one keeps every edge, so it needs a growing store. The sweeps below use the standard
  // scratch all the same, so a round must stay within 4096 edges and 256 crossings or the
  // assertions fail.
  GrowingRasterizer all;
  GrowingRasterizer culled;
  std::size_t kept = 0;
  std::size_t added = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    all.reset();
    culled.reset(target);
    // Runs the same addition on both rasterizers. `add` is called twice, so random values must be
    // drawn before it is passed in; drawn inside, they would give the two different shapes. A
    // failed assertion leaves only this lambda, not the whole test.
    const auto both = [&](auto&& add) {
      ASSERT_TRUE(add(all).has_value());
      ASSERT_TRUE(add(culled).has_value());
    };
    for (int shape = 0; shape < 1 + round % 3; ++shape) {
      // Somewhere within 200 pixels of the target on any side.
      const float cx = uniform(-180, 260);
      const float cy = uniform(-170, 250);
      const int kind = (round + shape) % 4;
      if (kind == 0) {  // a curved fill reaching far beyond the target
        const Point c[] = {{cx + uniform(-300, 300), cy + uniform(-300, 300)},
                           {uniform(0, 80), uniform(0, 80)},
                           {cx + uniform(-200, 200), cy + uniform(-200, 200)},
                           {uniform(-100, 180), uniform(-100, 180)},
                           {cx, cy + uniform(-50, 50)}};
        const std::vector<PathElement> path = {moveTo(cx, cy), cubicTo(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y),
                                               quadTo(c[3].x, c[3].y, c[4].x, c[4].y), close()};
        both([&](Rasterizer& r) { return accumulateFillEdges(r, path, {}); });
      } else if (kind == 1) {  // a tall scribbled stroke crossing the target's rows again and again
        std::vector<PathElement> path = {moveTo(uniform(0, 80), -300)};
        for (int i = 0; i < 10; ++i) {  // within the standard stroke point store
          const Point c[] = {{uniform(-60, 140), uniform(-300, 380)},
                             {uniform(-60, 140), uniform(-300, 380)},
                             {uniform(-60, 140), i % 2 == 0 ? 380.0f : -300.0f}};
          // The curves end alternately at y = 380 and y = -300, so each one passes through the
          // target's rows 30 to 49.
          path.push_back(cubicTo(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y));
        }
        // The last two fields take all four combinations of 0 and 1 over four rounds.
        const StrokeStyle style{uniform(0.5f, 6), 4, static_cast<std::uint8_t>(round % 2),
                                static_cast<std::uint8_t>(round / 2 % 2)};
        both([&](Rasterizer& r) { return accumulateStrokeEdges(r, path, {}, style); });
      } else if (kind == 2) {  // star polygons crossing themselves
        std::vector<Point> points;
        for (int i = 0; i < 40; ++i) points.push_back({cx + uniform(-150, 150), cy + uniform(-150, 150)});
        both([&](Rasterizer& r) { return r.addPolygon(points); });
      } else {  // loose edges that need not add up
        for (int i = 0; i < 30; ++i) {
          const Point p{cx + uniform(-120, 120), cy + uniform(-120, 120)};
          const Point q{cx + uniform(-120, 120), cy + uniform(-120, 120)};
          both([&](Rasterizer& r) { return r.addEdge(p, q); });
        }
      }
    }
    // Edges that are not kept must still widen the bounds, because the swept range is taken from
    // them. With different ranges the two sweeps would not be comparable.
    EXPECT_EQ(culled.bounds().min_x, all.bounds().min_x);
    EXPECT_EQ(culled.bounds().max_y, all.bounds().max_y);
    kept += culled.edges().size();
    added += all.edges().size();
    // Columns 27 to 54 and rows 33 to 40. Culling is only valid for clips within the target, so
    // this one must stay inside it.
    const RasterClip inner{target.x0 + 7, target.y0 + 3, target.x1 - 5, target.y1 - 9};
    for (const RasterClip& clip : {target, inner}) {
      for (const FillRule rule : {FillRule::winding, FillRule::even_odd}) {
        SpanSink expected;
        SpanSink swept;
        ASSERT_TRUE(all.sweep(rule, clip, expected).has_value());
        ASSERT_TRUE(culled.sweep(rule, clip, swept).has_value());
        EXPECT_TRUE(sameBits(swept.coverage, expected.coverage));
        // The pixels alone would not show a full run delivered in two pieces, as SpanSink unrolls
        // runs; the number of runs does.
        EXPECT_EQ(swept.runs, expected.runs);
      }
    }
  }
  // The shapes reach hundreds of pixels beyond 20 rows: most edges go.
  EXPECT_LT(kept * 4, added);
}

TEST(Rasterizer, CullingLeavesOutEdgesAboveAndBelowTheRows) {
  GrowingRasterizer rasterizer;
  rasterizer.reset({0, 10, 5, 12});  // sub-scanlines at 10.125 .. 11.875
  const struct {
    Point p, q;
    bool kept;
  } cases[] = {
      {{0, 0}, {0, 10.125f}, false},      // ends where the first begins: not crossed
      {{0, 0}, {0, 10.126f}, true},
      {{0, 11.875f}, {0, 20}, true},     // starts on the last
      {{0, 11.876f}, {0, 20}, false},
      {{-500, 0}, {-400, 30}, true},     // far to the left, across the rows
      {{900, 30}, {800, 0}, true},       // far to the right
  };
  for (const auto& c : cases) {
    // Comparing the count before and after each edge tells which edge was wrongly kept or dropped,
    // which a final total would not.
    const std::size_t before = rasterizer.edges().size();
    ASSERT_TRUE(rasterizer.addEdge(c.p, c.q).has_value());
    EXPECT_EQ(rasterizer.edges().size() - before, c.kept ? 1u : 0u) << c.p.x << "," << c.p.y << " " << c.q.y;
  }
  EXPECT_EQ(rasterizer.bounds().min_y, 0);  // every edge counts for the bounds
  EXPECT_EQ(rasterizer.bounds().min_x, -500);
  // An empty target has no sub-scanlines, so even an edge running straight through y = 10 is not
  // kept.
  rasterizer.reset({0, 10, 5, 10});  // no rows
  ASSERT_TRUE(rasterizer.addEdge({0, 0}, {0, 20}).has_value());
  EXPECT_TRUE(rasterizer.edges().empty());
  // The edge added next lies above the earlier target rows, so it is stored only if this reset has
  // ended the culling.
  rasterizer.reset();  // keeps everything again
  ASSERT_TRUE(rasterizer.addEdge({0, 0}, {0, 1}).has_value());
  EXPECT_EQ(rasterizer.edges().size(), 1u);
}

TEST(ColorSink, PaintsSourceOverWithCoverage) {
  // One row of two pixels, four floats each. The first starts empty, the second holds
  // half-strength colour in its third channel.
  float image[2 * 1 * 4] = {0, 0, 0, 0, 0, 0, 0.5f, 0.5f};
  ColorSink sink{image, 2, 1, {0.5f, 0, 0, 0.5f}};
  auto rasterizer = std::make_unique<StandardRasterizer>();
  ASSERT_TRUE(accumulateFillEdges(*rasterizer, rect(0, 0, 1.5f, 1), {}).has_value());
  ASSERT_TRUE(rasterizer->sweep(FillRule::winding, {0, 0, 2, 1}, sink).has_value());
  // Full coverage over an empty pixel leaves the colour as given. It is not multiplied by its own
  // alpha of 0.5 again, which would give 0.25 here.
  EXPECT_FLOAT_EQ(image[0], 0.5f);
  EXPECT_FLOAT_EQ(image[3], 0.5f);
  // Half covered over (0, 0, 0.5, 0.5): 0.5 · colour + (1 - 0.25) · old.
  EXPECT_FLOAT_EQ(image[4], 0.25f);
  EXPECT_FLOAT_EQ(image[6], 0.375f);
  EXPECT_FLOAT_EQ(image[7], 0.25f + 0.375f);
}

}  // namespace
}  // namespace teskar
