#include "teskar/vector/rasterizer.hpp"

#include <cmath>

#include "teskar/vector/path_walk.hpp"

namespace teskar {
namespace {


double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

bool insideFor(FillRule rule, std::int32_t winding, std::uint32_t parity) {
  return rule == FillRule::winding ? winding != 0 : (parity & 1u) != 0;
}

// Adds a quarter row of the span [start, end) (row-relative, clamped to the
// row) to the coverage of the pixels it passes.
void addSpan(float start, float end, std::span<float> coverage, std::size_t width) {
  const float w = static_cast<float>(width);
  start = std::clamp(start, 0.0f, w);
  end = std::clamp(end, 0.0f, w);
  if (!(end > start)) return;
  for (auto p = static_cast<std::size_t>(std::floor(start)); p < width; ++p) {
    const float left = std::max(start, static_cast<float>(p));
    const float right = std::min(end, static_cast<float>(p + 1));
    if (right <= left) break;
    coverage[p] += (right - left) * 0.25f;
  }
}

// Inserts `crossing` after every stored crossing with an x not above it, so
// crossings of equal x keep the order of collection.
void insertCrossing(std::span<RasterCrossing> list, std::size_t count, RasterCrossing crossing) {
  std::size_t at = count;
  while (at > 0 && list[at - 1].x > crossing.x) {
    list[at] = list[at - 1];
    --at;
  }
  list[at] = crossing;
}

}  // namespace

Status Rasterizer::addEdge(Point p, Point q) {
  if (p.y == q.y) return {};
  if (!isFinitePoint(p) || !isFinitePoint(q)) return {};
  if (count_ >= capacity_ && !grow()) return fail(Error::VectorPathTooComplex);
  edges_[count_] = {p.x, p.y, q.x, q.y, q.y > p.y ? 1.0f : -1.0f};
  const RasterBounds edge{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
  if (count_ == 0) {
    bounds_ = edge;
  } else {
    bounds_ = {std::min(bounds_.min_x, edge.min_x), std::min(bounds_.min_y, edge.min_y),
               std::max(bounds_.max_x, edge.max_x), std::max(bounds_.max_y, edge.max_y)};
  }
  ++count_;
  return {};
}

Status Rasterizer::addPolygon(std::span<const Point> points) {
  const std::size_t n = points.size();
  if (n < 3) return {};
  float area = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point p = points[i];
    const Point q = points[(i + 1) % n];
    area += p.x * q.y - p.y * q.x;
  }
  if (!(std::fabs(area) > 1e-9f)) return {};
  if (area >= 0) {
    for (std::size_t i = 0; i < n; ++i) TRY(addEdge(points[i], points[(i + 1) % n]));
  } else {
    for (std::size_t i = n; i-- > 0;) TRY(addEdge(points[(i + 1) % n], points[i]));
  }
  return {};
}

Result<SweepRange> Rasterizer::sweepRange(RasterClip clip, std::size_t max_columns) const {
  // Clamped in double before conversion, so huge finite bounds cannot overflow.
  const double y0 = std::max<double>(clip.y0, finiteOrZero(std::floor(double{bounds_.min_y})));
  const double y1 = std::min<double>(clip.y1, finiteOrZero(std::ceil(double{bounds_.max_y})));
  const double x0 = std::max<double>(clip.x0, finiteOrZero(std::floor(double{bounds_.min_x})));
  const double x1 = std::min<double>(clip.x1, finiteOrZero(std::ceil(double{bounds_.max_x})));
  if (x1 <= x0 || y1 <= y0) return SweepRange{};
  const SweepRange range{static_cast<std::int64_t>(x0), static_cast<std::int64_t>(y0), static_cast<std::int64_t>(x1),
                         static_cast<std::int64_t>(y1)};
  if (static_cast<std::uint64_t>(range.x1 - range.x0) > max_columns) return fail(Error::VectorRasterTooWide);
  return range;
}

Status Rasterizer::rowCoverage(FillRule rule, std::int64_t y, const SweepRange& range, SweepScratch scratch) const {
  const auto width = static_cast<std::size_t>(range.x1 - range.x0);
  const float x0 = static_cast<float>(range.x0);
  std::fill_n(scratch.coverage.begin(), width, 0.0f);
  for (int s = 0; s < 4; ++s) {
    const float sy = static_cast<float>(y) + (static_cast<float>(s) + 0.5f) * 0.25f;
    std::size_t count = 0;
    for (const RasterEdge& e : edges()) {
      if (!(std::min(e.y0, e.y1) <= sy && sy < std::max(e.y0, e.y1))) continue;
      if (count == scratch.crossings.size()) return fail(Error::VectorPathTooComplex);
      const float x = e.x0 + (sy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
      insertCrossing(scratch.crossings, count++, {x, e.winding});
    }
    std::int32_t winding = 0;
    std::uint32_t parity = 0;
    float span_start = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const RasterCrossing c = scratch.crossings[i];
      const bool was_inside = insideFor(rule, winding, parity);
      winding += c.winding > 0 ? 1 : -1;
      ++parity;
      const bool now_inside = insideFor(rule, winding, parity);
      if (!was_inside && now_inside) span_start = c.x;
      if (was_inside && !now_inside) addSpan(span_start - x0, c.x - x0, scratch.coverage, width);
    }
  }
  return {};
}

Status accumulateFillEdges(Rasterizer& rasterizer, std::span<const PathElement> elements,
                           const AffineTransform& transform) {
  // Edges join consecutive points; every polyline is closed by a straight edge.
  struct FillVisitor {
    Rasterizer& rasterizer;
    Point last;

    Status start(Point p) {
      last = p;
      return {};
    }
    Status to(Point p) {
      TRY(rasterizer.addEdge(last, p));
      last = p;
      return {};
    }
    Status end(bool, Point start) { return rasterizer.addEdge(last, start); }
  } visitor{rasterizer, {}};
  return walkFlattenedPath(elements, transform, visitor);
}

}  // namespace teskar
