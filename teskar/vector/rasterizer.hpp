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
// Sub-scanline buckets of the standard scratch: rows × 4 + 1 up to 256 rows;
// taller sweeps order their edges by comparison instead.
inline constexpr std::size_t kRasterBucketCapacity = 4 * 256 + 1;
// Pixels with this coverage or less are not delivered.
inline constexpr float kRasterMinCoverage = 0.0009f;
// Target sides beyond this behave as this (no sweep reaches it).
inline constexpr std::uint64_t kRasterTargetLimit = std::uint64_t{1} << 40;

// What a sweep counts of the crossings in one cell of a row.
struct RasterCell {
  std::uint32_t count = 0;
  std::int32_t winding = 0;
  std::uint32_t falling = 0;  // crossings of winding -1
  std::uint32_t next = 0;
};

// The sweep's working storage. `coverage` bounds the swept width; `order`
// and `keys` hold one entry per edge; `buckets` one per sub-scanline of the
// range and one more (fewer only makes ordering the edges slower); `active`
// bounds the crossings of one sub-scanline, and `crossings` and `sorted` hold
// at least as many. `cells`, when it holds at least one per column, lets
// rows crossed by very many edges order only the crossings that can turn
// the fill state.
struct SweepScratch {
  std::span<float> coverage;
  std::span<std::uint32_t> order;
  std::span<std::uint32_t> keys;
  std::span<std::uint32_t> buckets;
  std::span<std::uint32_t> active;
  std::span<RasterCrossing> crossings;
  std::span<RasterCrossing> sorted;
  std::span<RasterCell> cells = {};
};

template <std::size_t Columns, std::size_t Edges, std::size_t Crossings>
struct FixedSweepScratch {
  float coverage[Columns];
  std::uint32_t order[Edges];
  std::uint32_t keys[Edges];
  std::uint32_t buckets[kRasterBucketCapacity];
  std::uint32_t active[Crossings];
  RasterCrossing crossings[Crossings];
  RasterCrossing sorted[Crossings];

  SweepScratch view() { return {coverage, order, keys, buckets, active, crossings, sorted, {}}; }
};
using StandardSweepScratch = FixedSweepScratch<kRasterColumnCapacity, kRasterEdgeCapacity, kRasterCrossingCapacity>;

// The clipped pixel range a sweep covers.
struct SweepRange {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

class Rasterizer;
struct CrossingWalk;

// The rows of one sweep, top to bottom. Edges are ordered once by the
// sub-scanline where they start; each sub-scanline then keeps the list of
// edges that reach it (in the order they were added) and measures only their
// crossings, so a row costs what crosses it rather than the whole shape.
class RowSweep {
 public:
  // VectorPathTooComplex when `order` or `keys` is shorter than the edge
  // list, VectorRasterTooWide when `coverage` is narrower than the range.
  static Result<RowSweep> begin(const Rasterizer& rasterizer, FillRule rule, const SweepRange& range,
                                SweepScratch scratch);

  bool done() const { return sub_ >= sub_count_; }
  // The row the next call measures.
  std::int64_t row() const { return range_.y0 + static_cast<std::int64_t>(sub_ / 4); }
  // Fills the first range-width entries of the scratch's coverage with the
  // next row. VectorPathTooComplex when a sub-scanline crosses more edges
  // than `active` holds (rows before it were measured).
  Status next();

 private:
  RowSweep(const Rasterizer& rasterizer, FillRule rule, const SweepRange& range, SweepScratch scratch);
  Status subScanline();
  void spans(std::size_t count);
  void walkCells(CrossingWalk& walk, std::size_t within);

  const RasterEdge* edges_;
  FillRule rule_;
  SweepRange range_;
  SweepScratch scratch_;
  std::size_t width_ = 0;
  std::uint64_t sub_count_ = 0;
  std::uint64_t sub_ = 0;
  std::size_t pending_ = 0;  // edges of `order` not yet reached
  std::size_t ordered_ = 0;  // edges of `order` that reach some sub-scanline
  std::size_t active_count_ = 0;
};

// One shape at a time: reset, add edges, sweep (as often as wanted), reset.
// The edge store belongs to the derived record; a store that can grow
// overrides grow().
class Rasterizer {
 public:
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  // Forgets the edges and the bounds; every edge added from now on is kept.
  void reset() {
    count_ = 0;
    bounds_ = {};
    has_bounds_ = false;
    culling_ = false;
  }
  // The same for a shape swept only inside `target`: from now on an edge is
  // kept only when it reaches a sub-scanline of the target's rows, so the
  // store holds what those rows cross however far the shape runs above or
  // below them. The bounds still take in every edge added, so a sweep whose
  // clip lies inside `target` measures exactly what it would with every edge
  // kept. (Edges beside the rows are kept: those to the left set the winding
  // a row starts with, those to the right close the spans open at its end.)
  void reset(const RasterClip& target);

  // Appends the edge p -> q. Horizontal edges and edges with a coordinate that
  // is not finite are dropped; a full store fails with VectorPathTooComplex.
  Status addEdge(Point p, Point q);
  // Appends one closed polygon, turned to one orientation so that overlapping
  // polygons add up under the winding rule. Fewer than three points or an
  // area within 1e-9 add nothing.
  Status addPolygon(std::span<const Point> points);

  std::span<const RasterEdge> edges() const { return {edges_, count_}; }
  // The extremes of the endpoints of every edge added since the reset, kept
  // or not; meaningful once an edge was added.
  const RasterBounds& bounds() const { return bounds_; }

  // The rows and columns a sweep visits; VectorRasterTooWide when the
  // clipped width exceeds `max_columns`.
  Result<SweepRange> sweepRange(RasterClip clip, std::size_t max_columns) const;
  // The most edges any one sub-scanline of `range` crosses, counted in
  // `buckets` (at least rows × 4 + 1 entries): what a sweep's `active`,
  // `crossings` and `sorted` must hold. 0 when `buckets` is too short.
  std::size_t peakCrossings(const SweepRange& range, std::span<std::uint32_t> buckets) const;

  // Hands every covered pixel inside `clip` and the sink's target to
  // sink.pixel(x, y, coverage): rows downwards, pixels of a row left to
  // right, coverage in (0.0009, 1]. The sink also answers width() and
  // height() of its target. A sink with span(x, count, y) gets each run of
  // fully covered pixels there instead, as one call.
  template <class Sink>
  Status sweep(FillRule rule, RasterClip clip, Sink& sink, SweepScratch scratch) const {
    if (count_ == 0) return {};
    const SweepRange range = TRY(sweepRange(clip, scratch.coverage.size()));
    if (range.empty()) return {};
    RowSweep rows = TRY(RowSweep::begin(*this, rule, range, scratch));
    const std::int64_t width = range.x1 - range.x0;
    const std::uint64_t target_width = sink.width();
    const std::uint64_t target_height = sink.height();
    // Columns of the row inside the target.
    const std::int64_t limit = target_width < kRasterTargetLimit ? static_cast<std::int64_t>(target_width)
                                                                 : static_cast<std::int64_t>(kRasterTargetLimit);
    const std::int64_t first = std::max<std::int64_t>(0, -range.x0);
    const std::int64_t last = std::min<std::int64_t>(width, limit - range.x0);
    while (!rows.done()) {
      const std::int64_t y = rows.row();
      TRY(rows.next());
      if (y < 0 || static_cast<std::uint64_t>(y) >= target_height) continue;
      const auto row = static_cast<std::uint64_t>(y);
      for (std::int64_t p = first; p < last; ++p) {
        const float coverage = scratch.coverage[p];
        if (!(coverage > kRasterMinCoverage)) continue;
        const auto x = static_cast<std::uint64_t>(range.x0 + p);
        if constexpr (requires { sink.span(x, std::uint64_t{1}, row); }) {
          if (coverage >= 1) {
            std::int64_t end = p + 1;
            while (end < last && scratch.coverage[end] >= 1) ++end;
            sink.span(x, static_cast<std::uint64_t>(end - p), row);
            p = end - 1;
            continue;
          }
        }
        sink.pixel(x, row, std::min(coverage, 1.0f));
      }
    }
    return {};
  }

  // The same with the standard scratch on the stack.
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
  bool has_bounds_ = false;
  // While culling: the y of the first and the last sub-scanline of the
  // target's rows.
  bool culling_ = false;
  float first_sub_y_ = 0;
  float last_sub_y_ = 0;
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
