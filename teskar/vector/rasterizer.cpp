#include "teskar/vector/rasterizer.hpp"

#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "teskar/vector/path_walk.hpp"

namespace teskar {
namespace {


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
void insertCrossing(RasterCrossing* list, std::size_t count, RasterCrossing crossing) {
  std::size_t at = count;
  while (at > 0 && list[at - 1].x > crossing.x) {
    list[at] = list[at - 1];
    --at;
  }
  list[at] = crossing;
}

// Up to this many crossings are sorted by insertion; more by radix.
constexpr std::size_t kInsertionSortCrossings = 32;

// An unsigned key in the order of the floats (not NaN); -0 and +0 alike.
std::uint32_t radixKey(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x + 0.0f);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// Sorts n crossings by x, keeping crossings of equal x in their order, with
// `spare` as the second buffer; answers the buffer that holds the result.
RasterCrossing* radixSort(RasterCrossing* from, RasterCrossing* spare, std::size_t n) {
  for (int shift = 0; shift < 32; shift += 8) {
    std::uint32_t counts[256] = {};
    for (std::size_t i = 0; i < n; ++i) ++counts[(radixKey(from[i].x) >> shift) & 0xFFu];
    if (std::find(std::begin(counts), std::end(counts), n) != std::end(counts)) continue;
    std::uint32_t at = 0;
    for (std::uint32_t& count : counts) at += std::exchange(count, at);
    for (std::size_t i = 0; i < n; ++i) spare[counts[(radixKey(from[i].x) >> shift) & 0xFFu]++] = from[i];
    std::swap(from, spare);
  }
  return from;
}

// The y of sub-scanline k of the rows from y0: four per row, at y + 0.125,
// 0.375, 0.625 and 0.875.
float subScanlineY(std::int64_t y0, std::uint64_t k) {
  const std::int64_t y = y0 + static_cast<std::int64_t>(k / 4);
  return static_cast<float>(y) + (static_cast<float>(k % 4) + 0.5f) * 0.25f;
}

// The first of the `count` sub-scanlines from y0 whose y is at least v;
// `count` when none is.
std::uint64_t firstSubScanlineFrom(float v, std::int64_t y0, std::uint64_t count) {
  const double estimate = (double{v} - static_cast<double>(y0)) * 4.0 - 0.5;
  std::uint64_t k = 0;
  if (estimate >= static_cast<double>(count)) {
    k = count;
  } else if (estimate > 0) {
    k = static_cast<std::uint64_t>(std::ceil(estimate));
  }
  while (k > 0 && subScanlineY(y0, k - 1) >= v) --k;
  while (k < count && subScanlineY(y0, k) < v) ++k;
  return k;
}

// The sub-scanlines [first, end) an edge crosses: those whose y lies in
// [top, bottom); empty when it crosses none.
struct SubScanlines {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

// The first sub-scanline an edge crosses; `count` when it crosses none.
std::uint64_t firstCrossedSubScanline(const RasterEdge& e, std::int64_t y0, std::uint64_t count) {
  const std::uint64_t first = firstSubScanlineFrom(std::min(e.y0, e.y1), y0, count);
  if (first == count || !(subScanlineY(y0, first) < std::max(e.y0, e.y1))) return count;
  return first;
}

SubScanlines crossedSubScanlines(const RasterEdge& e, std::int64_t y0, std::uint64_t count) {
  const std::uint64_t first = firstCrossedSubScanline(e, y0, count);
  if (first == count) return {count, count};
  return {first, firstSubScanlineFrom(std::max(e.y0, e.y1), y0, count)};
}

// Sub-scanlines of a range; VectorRasterTooWide when they do not fit the
// 32-bit keys.
Result<std::uint64_t> subScanlineCount(const SweepRange& range) {
  const auto rows = static_cast<std::uint64_t>(range.y1 - range.y0);
  if (rows >= std::numeric_limits<std::uint32_t>::max() / 4) return fail(Error::VectorRasterTooWide);
  return rows * 4;
}

}  // namespace

void Rasterizer::reset(const RasterClip& target) {
  reset();
  culling_ = true;
  if (target.y1 <= target.y0) {
    // No rows: no sub-scanline, so no edge is kept.
    first_sub_y_ = std::numeric_limits<float>::infinity();
    last_sub_y_ = -std::numeric_limits<float>::infinity();
    return;
  }
  // The same sub-scanlines, computed alike, as a sweep of those rows visits.
  const auto rows = static_cast<std::uint64_t>(std::int64_t{target.y1} - target.y0);
  first_sub_y_ = subScanlineY(target.y0, 0);
  last_sub_y_ = subScanlineY(target.y0, rows * 4 - 1);
}

Status Rasterizer::addEdge(Point p, Point q) {
  if (p.y == q.y) return {};
  if (!isFinitePoint(p) || !isFinitePoint(q)) return {};
  const RasterBounds edge{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
  // An edge crosses the sub-scanlines whose y lies in [min_y, max_y): one
  // that crosses none of the target's is left out.
  const bool kept = !culling_ || (edge.min_y <= last_sub_y_ && first_sub_y_ < edge.max_y);
  if (kept && count_ >= capacity_ && !grow()) return fail(Error::VectorPathTooComplex);
  if (!has_bounds_) {
    bounds_ = edge;
    has_bounds_ = true;
  } else {
    bounds_ = {std::min(bounds_.min_x, edge.min_x), std::min(bounds_.min_y, edge.min_y),
               std::max(bounds_.max_x, edge.max_x), std::max(bounds_.max_y, edge.max_y)};
  }
  if (!kept) return {};
  edges_[count_] = {p.x, p.y, q.x, q.y, q.y > p.y ? 1.0f : -1.0f};
  ++count_;
  return {};
}

Status Rasterizer::addPolygon(std::span<const Point> points) {
  const std::size_t n = points.size();
  if (n < 3) return {};
  // Twice the signed area, summed in double over triangles from the first
  // point: the differences and their products stay exact, where products of
  // coordinates far from the origin would round the area away or flip it.
  if (!std::ranges::all_of(points, isFinitePoint)) return {};
  const Point o = points[0];
  double area = 0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double ax = double{points[i].x} - o.x;
    const double ay = double{points[i].y} - o.y;
    const double bx = double{points[i + 1].x} - o.x;
    const double by = double{points[i + 1].y} - o.y;
    area += ax * by - ay * bx;
  }
  if (!(std::fabs(area) > 1e-9)) return {};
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

std::size_t Rasterizer::peakCrossings(const SweepRange& range, std::span<std::uint32_t> buckets) const {
  const Result<std::uint64_t> count = subScanlineCount(range);
  if (range.empty() || !count || buckets.size() <= *count) return 0;
  std::fill_n(buckets.begin(), *count + 1, 0u);
  for (const RasterEdge& e : edges()) {
    const SubScanlines crossed = crossedSubScanlines(e, range.y0, *count);
    if (crossed.first == *count) continue;
    ++buckets[crossed.first];
    --buckets[crossed.end];  // wraps; the running sum below never goes negative
  }
  std::uint32_t running = 0;
  std::uint32_t peak = 0;
  for (std::uint64_t k = 0; k < *count; ++k) peak = std::max(peak, running += buckets[k]);
  return peak;
}

RowSweep::RowSweep(const Rasterizer& rasterizer, FillRule rule, const SweepRange& range, SweepScratch scratch)
    : edges_(rasterizer.edges().data()), rule_(rule), range_(range), scratch_(scratch) {}

Result<RowSweep> RowSweep::begin(const Rasterizer& rasterizer, FillRule rule, const SweepRange& range,
                                 SweepScratch scratch) {
  const std::span<const RasterEdge> edges = rasterizer.edges();
  if (scratch.order.size() < edges.size() || scratch.keys.size() < edges.size()) {
    return fail(Error::VectorPathTooComplex);
  }
  RowSweep sweep(rasterizer, rule, range, scratch);
  if (range.empty()) return sweep;
  sweep.width_ = static_cast<std::size_t>(range.x1 - range.x0);
  if (scratch.coverage.size() < sweep.width_) return fail(Error::VectorRasterTooWide);
  const std::uint64_t count = TRY(subScanlineCount(range));
  sweep.sub_count_ = count;
  // Each edge keyed by its first sub-scanline (count: none), then ordered by
  // key and, within one key, as added.
  std::uint32_t* keys = scratch.keys.data();
  std::uint32_t* order = scratch.order.data();
  std::size_t reached = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    keys[i] = static_cast<std::uint32_t>(firstCrossedSubScanline(edges[i], range.y0, count));
    reached += keys[i] < count ? 1 : 0;
  }
  if (scratch.buckets.size() > count) {
    std::uint32_t* buckets = scratch.buckets.data();
    std::fill_n(buckets, count + 1, 0u);
    for (std::size_t i = 0; i < edges.size(); ++i) ++buckets[keys[i]];
    std::uint32_t at = 0;
    for (std::uint64_t k = 0; k <= count; ++k) at += std::exchange(buckets[k], at);
    for (std::size_t i = 0; i < edges.size(); ++i) order[buckets[keys[i]]++] = static_cast<std::uint32_t>(i);
  } else {
    std::size_t n = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (keys[i] < count) order[n++] = static_cast<std::uint32_t>(i);
    }
    std::sort(order, order + n, [keys](std::uint32_t a, std::uint32_t b) {
      return keys[a] < keys[b] || (keys[a] == keys[b] && a < b);
    });
  }
  sweep.ordered_ = reached;
  return sweep;
}

Status RowSweep::next() {
  std::fill_n(scratch_.coverage.begin(), width_, 0.0f);
  for (int s = 0; s < 4 && !done(); ++s) TRY(subScanline());
  return {};
}

Status RowSweep::subScanline() {
  const std::uint64_t k = sub_++;
  const float sy = subScanlineY(range_.y0, k);
  std::uint32_t* active = scratch_.active.data();
  RasterCrossing* crossings = scratch_.crossings.data();
  const auto crossing = [sy](const RasterEdge& e) {
    return RasterCrossing{e.x0 + (sy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.winding};
  };
  // Edges ending at or above this sub-scanline leave the list; the others
  // cross it.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < active_count_; ++i) {
    const RasterEdge& e = edges_[active[i]];
    if (!(sy < std::max(e.y0, e.y1))) continue;
    active[kept] = active[i];
    crossings[kept++] = crossing(e);
  }
  // Edges starting here join it, the list kept in the order edges were added.
  const std::uint32_t* order = scratch_.order.data() + pending_;
  std::size_t arriving = 0;
  while (pending_ + arriving < ordered_ && scratch_.keys[order[arriving]] == k) ++arriving;
  if (kept + arriving > scratch_.active.size()) return fail(Error::VectorPathTooComplex);
  for (std::size_t w = kept + arriving, i = kept, j = arriving; j > 0;) {
    --w;
    if (i > 0 && active[i - 1] > order[j - 1]) {
      --i;
      active[w] = active[i];
      crossings[w] = crossings[i];
    } else {
      --j;
      active[w] = order[j];
      crossings[w] = crossing(edges_[order[j]]);
    }
  }
  pending_ += arriving;
  active_count_ = kept + arriving;
  spans(active_count_);
  return {};
}

// Walks crossings sorted by x, adding each span where the fill rule turns
// inside and back. Coordinates are relative to the row's first column.
struct CrossingWalk {
  FillRule rule;
  float x0;
  std::span<float> coverage;
  std::size_t width;
  std::int32_t winding = 0;
  std::uint32_t parity = 0;
  bool inside = false;
  float span_start = 0;

  // The state after the crossings left of the row; a span open there is
  // cut at the row's start.
  void enter(std::int32_t w, std::uint32_t p) {
    winding = w;
    parity = p;
    inside = insideFor(rule, winding, parity);
    span_start = -1.0f;
  }
  void run(const RasterCrossing* list, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const RasterCrossing c = list[i];
      winding += c.winding > 0 ? 1 : -1;
      ++parity;
      const bool now_inside = insideFor(rule, winding, parity);
      if (!inside && now_inside) span_start = c.x - x0;
      if (inside && !now_inside) addSpan(span_start, c.x - x0, coverage, width);
      inside = now_inside;
    }
  }
  // Crossings that cannot turn the state, taken in any order.
  void pass(std::int32_t w, std::uint32_t n) {
    winding += w;
    parity += n;
  }
  // A span still open is closed by a crossing right of the row.
  void leave() {
    if (inside) addSpan(span_start, static_cast<float>(width), coverage, width);
  }
};

namespace {

void sortByInsertion(RasterCrossing* list, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) insertCrossing(list, i, list[i]);
}

// Sorts a list whose crossings came in order of insertion, keeping that
// order among equal x; answers where the result lies (`list` or `spare`).
RasterCrossing* sortCrossings(RasterCrossing* list, RasterCrossing* spare, std::size_t n) {
  if (n <= kInsertionSortCrossings) {
    sortByInsertion(list, n);
    return list;
  }
  return radixSort(list, spare, n);
}

constexpr std::uint32_t kNotWalked = std::numeric_limits<std::uint32_t>::max();
// Above this many crossings within the row, cells are tried before sorting.
constexpr std::size_t kCellCrossings = 256;

// Whether the crossings of a cell entered at winding w may turn the fill
// state: under even_odd any does; under winding not when the winding cannot
// reach 0 however they are ordered.
bool mayTurn(FillRule rule, std::int32_t w, const RasterCell& cell) {
  if (cell.count == 0) return false;
  if (rule == FillRule::even_odd) return true;
  const auto falling = static_cast<std::int64_t>(cell.falling);
  const auto rising = static_cast<std::int64_t>(cell.count) - falling;
  return !(w - falling > 0 || w + rising < 0);
}

}  // namespace

// Crossings left of the row only set the state it starts in and those right
// of it only whether a span open at its end closes, so only those within the
// row are ordered, unless the crossings do not add up to outside (then all
// are) or one is not a number (then they are taken exactly in the order of
// insertion).
void RowSweep::spans(std::size_t count) {
  RasterCrossing* crossings = scratch_.crossings.data();
  RasterCrossing* spare = scratch_.sorted.data();
  const float x0 = static_cast<float>(range_.x0);
  const float width = static_cast<float>(width_);
  CrossingWalk walk{rule_, x0, scratch_.coverage, width_};
  if (count <= kInsertionSortCrossings) {
    sortByInsertion(crossings, count);
    walk.run(crossings, count);
    return;
  }
  std::int32_t left_winding = 0;
  std::int32_t total_winding = 0;
  std::uint32_t left_parity = 0;
  std::size_t within = 0;
  bool not_a_number = false;
  for (std::size_t i = 0; i < count; ++i) {
    const float d = crossings[i].x - x0;
    const std::int32_t step = crossings[i].winding > 0 ? 1 : -1;
    total_winding += step;
    if (d < 0) {
      left_winding += step;
      ++left_parity;
    } else if (d < width) {
      spare[within++] = crossings[i];
    } else if (!(d >= width)) {
      not_a_number = true;
    }
  }
  if (not_a_number) {
    sortByInsertion(crossings, count);
    walk.run(crossings, count);
    return;
  }
  if (insideFor(rule_, total_winding, static_cast<std::uint32_t>(count))) {
    walk.run(radixSort(crossings, spare, count), count);
    return;
  }
  walk.enter(left_winding, left_parity);
  if (within > kCellCrossings && scratch_.cells.size() >= width_) {
    walkCells(walk, within);
  } else {
    walk.run(sortCrossings(spare, crossings, within), within);
  }
  walk.leave();
}

// The row cut into cells of 1 / 2^k pixel: only the crossings of cells where
// the fill state may turn are gathered, sorted and walked; the others only
// move the state along.
void RowSweep::walkCells(CrossingWalk& walk, std::size_t within) {
  const RasterCrossing* middle = scratch_.sorted.data();
  RasterCrossing* gathered = scratch_.crossings.data();
  const std::size_t limit = std::max(width_, std::min(scratch_.cells.size(), within / 4));
  std::uint32_t per_pixel = 1;
  while (per_pixel < (1u << 16) && width_ * per_pixel * 2 <= limit) per_pixel *= 2;
  const std::size_t cell_count = width_ * per_pixel;
  RasterCell* cells = scratch_.cells.data();
  std::fill_n(cells, cell_count, RasterCell{});
  const float scale = static_cast<float>(per_pixel);
  const auto cellOf = [&](const RasterCrossing& c) {
    return std::min(static_cast<std::size_t>((c.x - walk.x0) * scale), cell_count - 1);
  };
  for (std::size_t i = 0; i < within; ++i) {
    RasterCell& cell = cells[cellOf(middle[i])];
    ++cell.count;
    const bool falling = !(middle[i].winding > 0);
    cell.winding += falling ? -1 : 1;
    cell.falling += falling ? 1 : 0;
  }
  std::int32_t winding = walk.winding;
  std::uint32_t at = 0;
  for (std::size_t c = 0; c < cell_count; ++c) {
    RasterCell& cell = cells[c];
    cell.next = kNotWalked;
    if (mayTurn(rule_, winding, cell)) {
      cell.next = at;
      at += cell.count;
    }
    winding += cell.winding;
  }
  for (std::size_t i = 0; i < within; ++i) {
    RasterCell& cell = cells[cellOf(middle[i])];
    if (cell.next != kNotWalked) gathered[cell.next++] = middle[i];
  }
  RasterCrossing* spare = scratch_.sorted.data();
  for (std::size_t c = 0; c < cell_count; ++c) {
    const RasterCell& cell = cells[c];
    if (cell.next == kNotWalked) {
      walk.pass(cell.winding, cell.count);
      continue;
    }
    RasterCrossing* group = gathered + (cell.next - cell.count);
    walk.run(sortCrossings(group, spare, cell.count), cell.count);
  }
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
