#pragma once

// Scanline coverage of polygons and flattened paths. Shapes become a list of
// straight, non-horizontal edges in device pixels; a sweep then measures for
// every pixel of every covered row how much of it lies inside, from four
// sub-scanlines per row with exact horizontal span coverage, and hands each
// covered pixel to a sink. Nothing here allocates: edges live in the store the
// caller gives, the sweep's coverage row and crossing list in its scratch.
#include <algorithm>
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/vector/affine.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/vector/path.hpp"

namespace teskar {

struct RasterEdge {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  float winding = 0;  // +1 when y1 > y0, -1 when y1 < y0
};
static_assert(sizeof(RasterEdge) == 20);

struct RasterBounds {
  float min_x = 0;
  float min_y = 0;
  float max_x = 0;
  float max_y = 0;
};

enum class FillRule : std::uint8_t { winding = 0, even_odd = 1 };

// Half-open pixel bounds: columns x0 .. x1 - 1, rows y0 .. y1 - 1.
struct RasterClip {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
};

struct RasterCrossing {
  float x = 0;
  float winding = 0;
};

inline constexpr std::size_t kRasterEdgeCapacity = 4096;
inline constexpr std::size_t kRasterCrossingCapacity = 256;
inline constexpr std::size_t kRasterColumnCapacity = 8192;
// Pixels with this coverage or less are not delivered.
inline constexpr float kRasterMinCoverage = 0.0009f;

// The sweep's working rows: its length bounds the swept width, the crossing
// list the crossings of one sub-scanline.
struct SweepScratch {
  std::span<float> coverage;
  std::span<RasterCrossing> crossings;
};

template <std::size_t Columns, std::size_t Crossings>
struct FixedSweepScratch {
  float coverage[Columns];
  RasterCrossing crossings[Crossings];

  SweepScratch view() { return {coverage, crossings}; }
};
using StandardSweepScratch = FixedSweepScratch<kRasterColumnCapacity, kRasterCrossingCapacity>;

// The clipped pixel range a sweep covers.
struct SweepRange {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// One shape at a time: reset, add edges, sweep (as often as wanted), reset.
// The edge store belongs to the derived record; a store that can grow
// overrides grow().
class Rasterizer {
 public:
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  // Forgets the edges and the bounds.
  void reset() {
    count_ = 0;
    bounds_ = {};
  }

  // Appends the edge p -> q. Horizontal edges and edges with a coordinate that
  // is not finite are dropped; a full store fails with VectorPathTooComplex.
  Status addEdge(Point p, Point q);
  // Appends one closed polygon, turned to one orientation so that overlapping
  // polygons add up under the winding rule. Fewer than three points or an
  // area within 1e-9 add nothing.
  Status addPolygon(std::span<const Point> points);

  std::span<const RasterEdge> edges() const { return {edges_, count_}; }
  // The extremes of the stored edges' endpoints; meaningful while edges exist.
  const RasterBounds& bounds() const { return bounds_; }

  // The rows and columns a sweep visits; VectorRasterTooWide when the
  // clipped width exceeds `max_columns`.
  Result<SweepRange> sweepRange(RasterClip clip, std::size_t max_columns) const;
  // Fills scratch.coverage[0, range width) with the coverage of row `y`.
  Status rowCoverage(FillRule rule, std::int64_t y, const SweepRange& range, SweepScratch scratch) const;

  // Hands every covered pixel inside `clip` and the sink's target to
  // sink.pixel(x, y, coverage): rows downwards, pixels of a row left to
  // right, coverage in (0.0009, 1]. The sink also answers width() and
  // height() of its target.
  template <class Sink>
  Status sweep(FillRule rule, RasterClip clip, Sink& sink, SweepScratch scratch) const {
    if (count_ == 0) return {};
    const SweepRange range = TRY(sweepRange(clip, scratch.coverage.size()));
    if (range.empty()) return {};
    const std::int64_t width = range.x1 - range.x0;
    const std::uint64_t target_width = sink.width();
    const std::uint64_t target_height = sink.height();
    for (std::int64_t y = range.y0; y < range.y1; ++y) {
      TRY(rowCoverage(rule, y, range, scratch));
      if (y < 0 || static_cast<std::uint64_t>(y) >= target_height) continue;
      for (std::int64_t p = 0; p < width; ++p) {
        const float coverage = scratch.coverage[p];
        const std::int64_t x = range.x0 + p;
        if (!(coverage > kRasterMinCoverage) || x < 0 || static_cast<std::uint64_t>(x) >= target_width) continue;
        sink.pixel(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), std::min(coverage, 1.0f));
      }
    }
    return {};
  }

  // The same with the standard scratch (8192 columns, 256 crossings) on the
  // stack.
  template <class Sink>
  Status sweep(FillRule rule, RasterClip clip, Sink& sink) const {
    StandardSweepScratch scratch;
    return sweep(rule, clip, sink, scratch.view());
  }

 protected:
  Rasterizer(RasterEdge* storage, std::size_t capacity) : edges_(storage), capacity_(capacity) {}
  ~Rasterizer() = default;

  // Called when the store is full: a growable store makes room, updates the
  // storage with setStorage and answers true.
  virtual bool grow() { return false; }
  void setStorage(RasterEdge* storage, std::size_t capacity) {
    edges_ = storage;
    capacity_ = capacity;
  }

 private:
  RasterEdge* edges_;
  std::size_t capacity_;
  std::uint64_t count_ = 0;
  RasterBounds bounds_;
};

template <std::size_t N>
class FixedRasterizer final : public Rasterizer {
 public:
  FixedRasterizer() : Rasterizer(storage_, N) {}

 private:
  RasterEdge storage_[N];
};
using StandardRasterizer = FixedRasterizer<kRasterEdgeCapacity>;

// Flattens `elements` through `transform` and appends their edges; open
// sub-paths are closed by a straight edge. A line_to without a current point
// only sets it; a curve without one is ignored.
Status accumulateFillEdges(Rasterizer& rasterizer, std::span<const PathElement> elements,
                           const AffineTransform& transform);

}  // namespace teskar
