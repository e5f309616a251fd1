/*
 * Paints filled and stroked paths, rectangles and linear gradients with soft edges into a bitmap
 * of four bytes a pixel that the caller owns. A shape's edges are gathered in one shared
 * rasterizer, which is first reset to the clip box, and are then swept into rows of coverage;
 * these rows either narrow the clip or are blended into the bitmap. Rectangles on whole pixels can
 * skip the sweep. Transform, clip and styles live in a state that is saved and restored as a unit,
 * while the working stores pass between contexts through a small per-thread cache.
 */
#include "teskar/host/macos/stand_in/drawing.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "teskar/vector/affine.hpp"
#include "teskar/vector/rasterizer.hpp"
#include "teskar/vector/stroke.hpp"

namespace teskar::stand_in {
namespace {

// A store that grows by doubling, keeps what it holds and answers false
// instead of throwing when memory runs out.
template <class T>
class GrowableBuffer {
 public:
  // Makes room for at least n elements, with a floor of 64: asking for 1 gives 64, and asking for
  // 65 then gives 128. Growth replaces the storage, so a pointer from data() must be fetched again
  // after a reserve.
  bool reserve(std::size_t n) {
    if (n <= capacity_) return true;
    std::size_t wanted = std::max<std::size_t>({n, capacity_ * 2, 64});
    // When the doubled size would overflow in bytes, the exact request is tried instead; the next
    // line refuses that too if it cannot be represented.
    if (wanted > std::numeric_limits<std::size_t>::max() / sizeof(T)) wanted = n;
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) return false;
    std::unique_ptr<T[]> grown(new (std::nothrow) T[wanted]);
    if (!grown) return false;
    // The whole old capacity is copied because the buffer does not know how much of it is in use.
    if (capacity_ > 0) std::copy_n(data_.get(), capacity_, grown.get());
    data_ = std::move(grown);
    capacity_ = wanted;
    return true;
  }
  T* data() const { return data_.get(); }
  std::size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t capacity_ = 0;
};

class GrowableRasterizer final : public Rasterizer {
 public:
  GrowableRasterizer() : Rasterizer(nullptr, 0) {}

 private:
  bool grow() override {
    // Asking for one more than the capacity always forces a growth step, which reserve rounds up
    // to 64 or to double.
    if (!store_.reserve(store_.capacity() + 1)) return false;
    // The storage has moved, so the base class needs the new address as well as the new size.
    setStorage(store_.data(), store_.capacity());
    return true;
  }
  GrowableBuffer<RasterEdge> store_;
};

class GrowableStrokeSink final : public StrokeSink {
 public:
  GrowableStrokeSink() : StrokeSink(nullptr, 0) {}

 private:
  bool grow() override {
    if (!store_.reserve(store_.capacity() + 1)) return false;
    setStorage(store_.data(), store_.capacity());
    return true;
  }
  GrowableBuffer<Point> store_;
};

// Clamps to 0..1. NaN fails the first comparison and becomes 0.
double unit(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Rounds to the nearest byte, so 127.5 gives 128. The two tests keep NaN, negative and too large
// values away from the cast, whose result would be undefined for them.
std::uint8_t toByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

// Premultiplied components scaled to 0..255.
struct PremultipliedColor {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;
};

// Red 1 at alpha 0.5 gives r 127.5 and a 127.5. The values stay fractional so that rounding
// happens once, when a pixel is stored.
PremultipliedColor premultiplied(const DeviceColor& color) {
  const double a = unit(color.alpha);
  return {static_cast<float>(unit(color.red) * a * 255), static_cast<float>(unit(color.green) * a * 255),
          static_cast<float>(unit(color.blue) * a * 255), static_cast<float>(a * 255)};
}

// Source-over of a premultiplied colour scaled by the coverage. An opaque
// colour over a fully covered pixel is its own bytes, stored directly.
struct SourceOver {
  PremultipliedColor source;
  // Both this and the flag below are derived from source, so source has to stay the first member;
  // callers initialise the struct with the colour alone.
  std::uint8_t opaque[4] = {toByte(source.r), toByte(source.g), toByte(source.b), toByte(source.a)};
  bool is_opaque = source.a >= 255;

  // Whether a full coverage gives every pixel the same bytes.
  bool constant() const { return is_opaque; }

  void operator()(std::uint8_t* px, float coverage) const {
    if (is_opaque && coverage >= 1) {
      std::memcpy(px, opaque, 4);
      return;
    }
    // The share of the old pixel that shows through. Black at alpha 0.5 and full coverage gives
    // 0.5, so a white channel of 255 becomes 127.5 and is stored as 128.
    const float keep = 1 - source.a / 255 * coverage;
    px[0] = toByte(source.r * coverage + px[0] * keep);
    px[1] = toByte(source.g * coverage + px[1] * keep);
    px[2] = toByte(source.b * coverage + px[2] * keep);
    px[3] = toByte(source.a * coverage + px[3] * keep);
  }
};

// The colour replaces the pixel as far as the coverage reaches.
struct Copy {
  PremultipliedColor source;

  // Full coverage leaves no share for the old pixel, so even a translucent colour gives the same
  // bytes everywhere.
  bool constant() const { return true; }

  void operator()(std::uint8_t* px, float coverage) const {
    // Unlike source-over, the colour's alpha plays no part here. A clear colour at coverage 0.5
    // therefore halves an opaque white pixel, alpha included, to 128 in each byte.
    const float keep = 1 - coverage;
    px[0] = toByte(source.r * coverage + px[0] * keep);
    px[1] = toByte(source.g * coverage + px[1] * keep);
    px[2] = toByte(source.b * coverage + px[2] * keep);
    px[3] = toByte(source.a * coverage + px[3] * keep);
  }
};

Point mapPoint(const TransformStruct& m, double x, double y) {
  return {static_cast<float>(m.a * x + m.c * y + m.tx), static_cast<float>(m.b * x + m.d * y + m.ty)};
}

AffineTransform toAffine(const TransformStruct& m) {
  return {static_cast<float>(m.a),  static_cast<float>(m.b),  static_cast<float>(m.c),
          static_cast<float>(m.d),  static_cast<float>(m.tx), static_cast<float>(m.ty)};
}

// The finiteness test is needed because infinity equals its own floor.
bool integral(double v) { return std::isfinite(v) && std::floor(v) == v; }

// The pixels [x0, x1) × [y0, y1) of a quadrilateral that is a rectangle
// with sides along the pixel grid on whole pixels, in either order of its
// corners; none for any other. An empty one gives an empty box.
std::optional<RasterClip> wholePixelRect(std::span<const Point, 4> c) {
  // The corners go round the shape, so its first side runs either along a row or, after a quarter
  // turn, along a column. The comparisons are exact: the slightest slant leaves the shape to the
  // sweep.
  const bool rows_first = c[0].y == c[1].y && c[1].x == c[2].x && c[2].y == c[3].y && c[3].x == c[0].x;
  const bool columns_first = c[0].x == c[1].x && c[1].y == c[2].y && c[2].x == c[3].x && c[3].y == c[0].y;
  if (!rows_first && !columns_first) return std::nullopt;
  for (const Point& p : c) {
    if (!integral(p.x) || !integral(p.y)) return std::nullopt;
  }
  // Beyond the largest bitmap side either way is as far as needed.
  const auto side = [](float v) {
    // Clamping comes before the cast because a float outside the integer range cannot be
    // converted. One past the largest side is still off every bitmap, so the later intersection is
    // unaffected.
    return static_cast<std::int32_t>(std::clamp<double>(v, -1.0 - BitmapContext::kMaxSide, 1.0 + BitmapContext::kMaxSide));
  };
  return RasterClip{side(std::min(c[0].x, c[2].x)), side(std::min(c[0].y, c[2].y)), side(std::max(c[0].x, c[2].x)),
                    side(std::max(c[0].y, c[2].y))};
}

constexpr RasterClip kEmptyBox{0, 0, 0, 0};

bool boxEmpty(const RasterClip& box) { return box.x1 <= box.x0 || box.y1 <= box.y0; }

// `box` ∩ [x0, x1) × [y0, y1), all whole and finite.
RasterClip intersectBox(const RasterClip& box, double x0, double y0, double x1, double y1) {
  // Each edge is clamped into the box, so a disjoint rectangle collapses: columns 20 to 30 against
  // a box of 0 to 10 give 10 to 10, which is empty. The clamp requires a box whose edges are in
  // order.
  const RasterClip out{static_cast<std::int32_t>(std::clamp<double>(x0, box.x0, box.x1)),
                       static_cast<std::int32_t>(std::clamp<double>(y0, box.y0, box.y1)),
                       static_cast<std::int32_t>(std::clamp<double>(x1, box.x0, box.x1)),
                       static_cast<std::int32_t>(std::clamp<double>(y1, box.y0, box.y1))};
  return boxEmpty(out) ? kEmptyBox : out;
}

}  // namespace

// The result applies inner first and outer second. With inner moving by 10 and outer scaling by 2,
// tx is 2 * 10 = 20; with the roles exchanged it is 10.
TransformStruct concatTransforms(const TransformStruct& inner, const TransformStruct& outer) {
  return {outer.a * inner.a + outer.c * inner.b,
          outer.b * inner.a + outer.d * inner.b,
          outer.a * inner.c + outer.c * inner.d,
          outer.b * inner.c + outer.d * inner.d,
          outer.a * inner.tx + outer.c * inner.ty + outer.tx,
          outer.b * inner.tx + outer.d * inner.ty + outer.ty};
}

// --- BezierPath

void BezierPath::moveTo(double x, double y) {
  elements_.push_back({PathVerb::move_to, {{static_cast<float>(x), static_cast<float>(y)}, {}, {}}});
}

void BezierPath::lineTo(double x, double y) {
  elements_.push_back({PathVerb::line_to, {{static_cast<float>(x), static_cast<float>(y)}, {}, {}}});
}

void BezierPath::curveTo(double x, double y, double control1_x, double control1_y, double control2_x,
                         double control2_y) {
  // The end point arrives first but is stored last, after the two control points.
  elements_.push_back({PathVerb::cubic_to,
                       {{static_cast<float>(control1_x), static_cast<float>(control1_y)},
                        {static_cast<float>(control2_x), static_cast<float>(control2_y)},
                        {static_cast<float>(x), static_cast<float>(y)}}});
}

void BezierPath::closePath() { elements_.push_back({PathVerb::close, {}}); }

// A negative width or height is allowed but reverses the direction of the outline, which matters
// where it overlaps another outline, since fills use the winding rule.
void BezierPath::appendRect(double x, double y, double width, double height) {
  moveTo(x, y);
  lineTo(x + width, y);
  lineTo(x + width, y + height);
  lineTo(x, y + height);
  closePath();
}

// --- Gradient

std::optional<Gradient> Gradient::create(std::span<const DeviceColor> colors, std::span<const double> locations) {
  // Each colour needs its own location, and the count must fit the fixed arrays.
  if (colors.empty() || colors.size() > kMaxGradientStops || colors.size() != locations.size()) return std::nullopt;
  Gradient gradient;
  gradient.count_ = colors.size();
  for (std::size_t i = 0; i < colors.size(); ++i) {
    gradient.colors_[i] = colors[i];
    gradient.locations_[i] = locations[i];
  }
  return gradient;
}

// Takes the colour of the nearest end stop outside the range and interpolates between neighbours
// inside it. With stops at 0 and 0.5, t 0.25 gives an even mix. The search relies on locations
// that do not descend.
DeviceColor Gradient::colorAt(double t) const {
  if (count_ == 0) return {0, 0, 0, 0};
  if (t <= locations_[0]) return colors_[0];
  for (std::size_t i = 1; i < count_; ++i) {
    // Reached only when t lies beyond the previous location.
    if (!(t <= locations_[i])) continue;
    // The divisor is positive here, since t is above the previous location and not above this one.
    // Two stops at one location thus make a hard edge: the earlier colour holds at the location
    // itself, the later one just past it.
    const double f = (t - locations_[i - 1]) / (locations_[i] - locations_[i - 1]);
    const DeviceColor& p = colors_[i - 1];
    const DeviceColor& q = colors_[i];
    const auto mix = [f](double u, double v) { return unit(u) + (unit(v) - unit(u)) * f; };
    return {mix(p.red, q.red), mix(p.green, q.green), mix(p.blue, q.blue), mix(p.alpha, q.alpha)};
  }
  return colors_[count_ - 1];
}

// --- BitmapContext

namespace {

// Saving copies this struct whole, but a mask is only an index, so its bytes are shared between
// the copies. A layer that a saved state uses must therefore not be written.
struct GraphicsState {
  TransformStruct ctm;
  RasterClip box;       // pixels the clip lets through at all, from the top
  std::int32_t mask = -1;  // clip mask layer, -1 when the box is the whole clip
  DeviceColor fill;
  DeviceColor stroke;
  double line_width = 1;
  LineCapStyle cap = LineCapStyle::butt;
  LineJoinStyle join = LineJoinStyle::miter;
  double miter_limit = kDefaultMiterLimit;
  DeviceShadow shadow;
};

}  // namespace

struct BitmapContext::Stores {
  GraphicsState state;
  std::vector<GraphicsState> saved;
  // Clip masks, one byte a pixel, valid inside the box of the states using
  // them. A state's layer is never below a saved state's, so a clip makes a
  // new layer above the current one unless the current one is its own.
  std::vector<GrowableBuffer<std::uint8_t>> masks;
  // Reset to the state's clip box before each shape, so that it keeps only
  // the edges the box's rows cross.
  GrowableRasterizer shape;
  GrowableStrokeSink stroke_points;
  // The sweep's rows: sized to the swept width, the edge count, the
  // sub-scanlines and the most crossings of one sub-scanline.
  GrowableBuffer<float> coverage;
  GrowableBuffer<std::uint32_t> order;
  GrowableBuffer<std::uint32_t> keys;
  GrowableBuffer<std::uint32_t> buckets;
  GrowableBuffer<std::uint32_t> active;
  GrowableBuffer<RasterCrossing> crossings;
  GrowableBuffer<RasterCrossing> sorted;
  GrowableBuffer<RasterCell> cells;
  BezierPath scratch_path;
};

namespace {

// Working stores and context records a thread has finished with, kept for
// its next contexts: every packet render and raster-cache entry makes a new
// context, and fresh stores would fault in their pages and grow again for
// each. A few are kept, enough for the contexts one thread has open at once
// (a surface, a raster entry inside it, an image cover inside that).
constexpr std::size_t kKeptPerThread = 4;

// A small stack of owned pointers. Only the first count entries are owned: taking an item lowers
// the count and leaves the old pointer in its slot.
template <class T>
struct ThreadKept {
  std::array<T*, kKeptPerThread> items{};
  std::size_t count = 0;
  ~ThreadKept() {
    // The flag is a plain bool outside this object, so a context destroyed later during thread
    // exit can still read it and will not touch the dead array.
    gone = true;
    for (std::size_t i = 0; i < count; ++i) release(items[i]);
  }
  static void release(T* item);
  // Set for good once the thread's keeper is destroyed (thread exit): later
  // returns are released at once.
  static thread_local bool gone;
};
template <class T>
thread_local bool ThreadKept<T>::gone = false;

template <>
void ThreadKept<BitmapContext::Stores>::release(BitmapContext::Stores* stores) {
  delete stores;
}

// Raw room for one context, aligned for any ordinary type. All blocks have this one size, so a
// block given back by one context fits the next.
struct ContextBlock {
  alignas(std::max_align_t) unsigned char bytes[sizeof(void*) * 8];
};

template <>
void ThreadKept<ContextBlock>::release(ContextBlock* block) {
  ::operator delete(block);
}

template <class T>
ThreadKept<T>& threadKept() {
  // Built on a thread's first use and seen by that thread alone, so no lock is needed.
  static thread_local ThreadKept<T> kept;
  return kept;
}

// One kept item, or null when there is none.
template <class T>
T* takeKept() {
  if (ThreadKept<T>::gone) return nullptr;
  ThreadKept<T>& kept = threadKept<T>();
  return kept.count > 0 ? kept.items[--kept.count] : nullptr;
}

// Keeps `item` for this thread, or releases it when the thread keeps enough.
template <class T>
void keep(T* item) {
  // The item goes to the calling thread's cache, even if another thread allocated it.
  if (item == nullptr) return;
  if (!ThreadKept<T>::gone) {
    ThreadKept<T>& kept = threadKept<T>();
    if (kept.count < kKeptPerThread) {
      kept.items[kept.count++] = item;
      return;
    }
  }
  ThreadKept<T>::release(item);
}

}  // namespace

// Even a smaller request gets a full block, because operator delete may hand it to a later
// context. The size test must match the one in operator delete, or a block of the wrong size would
// enter the cache.
void* BitmapContext::operator new(std::size_t bytes) {
  static_assert(sizeof(BitmapContext) <= sizeof(ContextBlock));
  if (bytes <= sizeof(ContextBlock)) {
    if (ContextBlock* block = takeKept<ContextBlock>()) return block;
    return ::operator new(sizeof(ContextBlock));
  }
  return ::operator new(bytes);
}

void BitmapContext::operator delete(void* p, std::size_t bytes) {
  if (bytes <= sizeof(ContextBlock)) {
    keep(static_cast<ContextBlock*>(p));
    return;
  }
  ::operator delete(p);
}

BitmapContext::BitmapContext(std::uint8_t* data, std::uint64_t width, std::uint64_t height,
                             std::uint64_t bytes_per_row)
    : data_(data), width_(width), height_(height), bytes_per_row_(bytes_per_row) {
  // Kept stores come back with a fresh state but with their grown buffers, whose old contents must
  // not be relied on.
  Stores* kept = takeKept<Stores>();
  stores_.reset(kept != nullptr ? kept : new Stores);
  // The casts fit because create() has already bounded both sides.
  stores_->state.box = {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

BitmapContext::~BitmapContext() {
  // Back to a new context's state; the stores keep their storage.
  Stores& s = *stores_;
  // This returns the mask index to -1, so the old bytes left in the mask layers are not read again
  // before a new clip has written them.
  s.state = {};
  s.saved.clear();
  s.scratch_path.reset();
  keep(stores_.release());
}

std::unique_ptr<BitmapContext> BitmapContext::create(std::uint8_t* data, std::uint64_t width, std::uint64_t height,
                                                     std::uint64_t bytes_per_row) {
  if (data == nullptr || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  // The bounded width keeps the product from overflowing. Rows may be longer than their pixels;
  // painting leaves the extra bytes alone. The context borrows the memory, so it has to outlive
  // the context.
  if (bytes_per_row < 4 * width) return nullptr;
  return std::unique_ptr<BitmapContext>(new BitmapContext(data, width, height, bytes_per_row));
}

void BitmapContext::saveGState() { stores_->saved.push_back(stores_->state); }

void BitmapContext::restoreGState() {
  // A restore without a matching save changes nothing.
  if (stores_->saved.empty()) return;
  stores_->state = stores_->saved.back();
  stores_->saved.pop_back();
}

void BitmapContext::translateCTM(double tx, double ty) { concatCTM({1, 0, 0, 1, tx, ty}); }
void BitmapContext::scaleCTM(double sx, double sy) { concatCTM({sx, 0, 0, sy, 0, 0}); }
void BitmapContext::concatCTM(const TransformStruct& transform) {
  // The new transform acts on points before the existing one. After translateCTM(10, 0) and then
  // scaleCTM(2, 2), x 3 maps to 3 * 2 + 10 = 16.
  stores_->state.ctm = concatTransforms(transform, stores_->state.ctm);
}
const TransformStruct& BitmapContext::ctm() const { return stores_->state.ctm; }
void BitmapContext::setFillColor(const DeviceColor& color) { stores_->state.fill = color; }
void BitmapContext::setStrokeColor(const DeviceColor& color) { stores_->state.stroke = color; }
void BitmapContext::setLineWidth(double width) { stores_->state.line_width = width; }
void BitmapContext::setLineCap(LineCapStyle cap) { stores_->state.cap = cap; }
void BitmapContext::setLineJoin(LineJoinStyle join) { stores_->state.join = join; }
void BitmapContext::setMiterLimit(double limit) { stores_->state.miter_limit = limit; }
void BitmapContext::setShadow(const DeviceShadow& shadow) { stores_->state.shadow = shadow; }
const DeviceShadow& BitmapContext::shadow() const { return stores_->state.shadow; }
BezierPath& BitmapContext::scratchPath() { return stores_->scratch_path; }
std::size_t BitmapContext::stateDepth() const { return stores_->saved.size(); }

TransformStruct BitmapContext::userToPixels() const {
  // Device space counts rows from the bottom; memory from the top.
  const TransformStruct flip{1, 0, 0, -1, 0, static_cast<double>(height_)};
  // The flip comes last, after the user's own transform. In a bitmap 100 high with an identity
  // transform, y 10 lands at 90 from the top.
  return concatTransforms(stores_->state.ctm, flip);
}

// Sweeps the shape over the range and hands visit each row number with one coverage value per
// column from range.x0. Running out of memory for the stores is reported before the first visit,
// but a failure during the sweep can come after some rows have been visited.
template <class Visit>
Status BitmapContext::forEachCoverageRow(const Rasterizer& shape, const SweepRange& range, Visit&& visit) {
  Stores& s = *stores_;
  const auto columns = static_cast<std::size_t>(range.x1 - range.x0);
  const std::size_t edges = shape.edges().size();
  // Four buckets for each pixel row and one more: 10 rows need 41.
  const std::size_t buckets = static_cast<std::size_t>(range.y1 - range.y0) * 4 + 1;
  if (!s.coverage.reserve(columns) || !s.order.reserve(edges) || !s.keys.reserve(edges) ||
      !s.buckets.reserve(buckets)) {
    return fail(Error::OutOfMemory);
  }
  // The count borrows the bucket storage, so that has to be reserved first. The floor of 1 keeps
  // the later sizes above zero.
  const std::size_t crossings = std::max<std::size_t>(shape.peakCrossings(range, {s.buckets.data(), buckets}), 1);
  // A cell per column at least, and about one per four crossings.
  const std::size_t cells = std::max(columns, crossings / 4);
  if (!s.active.reserve(crossings) || !s.crossings.reserve(crossings) || !s.sorted.reserve(crossings) ||
      !s.cells.reserve(cells)) {
    return fail(Error::OutOfMemory);
  }
  // The spans are taken only now, after the last reserve, because growing a buffer would leave
  // them pointing at old storage.
  const SweepScratch scratch{{s.coverage.data(), columns},  {s.order.data(), edges},
                             {s.keys.data(), edges},        {s.buckets.data(), buckets},
                             {s.active.data(), crossings},  {s.crossings.data(), crossings},
                             {s.sorted.data(), crossings},  {s.cells.data(), cells}};
  RowSweep rows = TRY(RowSweep::begin(shape, FillRule::winding, range, scratch));
  const std::span<const float> coverage{s.coverage.data(), columns};
  while (!rows.done()) {
    // Read before next(), so that visit gets the number of the row just computed.
    const std::int64_t y = rows.row();
    TRY(rows.next());
    visit(y, coverage);
  }
  return {};
}

Status BitmapContext::clipToRect(double x, double y, double width, double height) {
  const TransformStruct m = userToPixels();
  const Point p0 = mapPoint(m, x, y);
  const Point p2 = mapPoint(m, x + width, y + height);
  GraphicsState& state = stores_->state;
  // Without rotation or shear the edges stay axis-aligned. They are sorted by min and max because
  // the flip swaps top and bottom and sizes may be negative: y 20 with height 40 in a bitmap 300
  // high gives rows 240 to 280.
  if (m.b == 0 && m.c == 0) {
    // An axis-aligned rectangle on whole pixels needs no mask.
    const double x0 = std::min(m.a * x + m.tx, m.a * (x + width) + m.tx);
    const double x1 = std::max(m.a * x + m.tx, m.a * (x + width) + m.tx);
    const double y0 = std::min(m.d * y + m.ty, m.d * (y + height) + m.ty);
    const double y1 = std::max(m.d * y + m.ty, m.d * (y + height) + m.ty);
    if (integral(x0) && integral(x1) && integral(y0) && integral(y1)) {
      // An existing mask stays in force, since the box only shrinks within the area where its
      // bytes are valid.
      state.box = intersectBox(state.box, x0, y0, x1, y1);
      return {};
    }
  }
  Rasterizer& shape = stores_->shape;
  shape.reset(stores_->state.box);
  const Point corners[] = {p0, mapPoint(m, x + width, y), p2, mapPoint(m, x, y + height)};
  TRY(shape.addPolygon(corners));
  return intersectClip(shape);
}

Status BitmapContext::clipToPath(const BezierPath& path) {
  Rasterizer& shape = stores_->shape;
  // The reset discards the previous shape's edges, which would otherwise join this clip, and
  // limits the collection to the current box.
  shape.reset(stores_->state.box);
  TRY(accumulateFillEdges(shape, path.elements(), toAffine(userToPixels())));
  return intersectClip(shape);
}

Status BitmapContext::intersectClip(Rasterizer& shape) {
  GraphicsState& state = stores_->state;
  // A shape with no edges in the box lets nothing through. The empty box makes later painting stop
  // early, so no mask is written.
  if (shape.edges().empty()) {
    state.box = kEmptyBox;
    return {};
  }
  const SweepRange range = TRY(shape.sweepRange(state.box, std::numeric_limits<std::size_t>::max()));
  if (range.empty()) {
    state.box = kEmptyBox;
    return {};
  }
  // Decides whether the current layer may be overwritten. The first clip makes layer 0; after a
  // save, the next clip sees that layer shared and makes layer 1; a further clip rewrites layer 1
  // in place. After a restore the state names layer 0 again and layer 1 can be reused. Checking
  // only the newest saved state is enough because saved layers never lie above the current one.
  const bool shared = !stores_->saved.empty() && stores_->saved.back().mask == state.mask;
  const std::int32_t layer = state.mask >= 0 && !shared ? state.mask : state.mask + 1;
  if (stores_->masks.size() <= static_cast<std::size_t>(layer)) stores_->masks.resize(layer + 1);
  // A layer covers the whole bitmap, whatever the box, so that a pixel's index is the same in each
  // layer.
  if (!stores_->masks[layer].reserve(width_ * height_)) return fail(Error::OutOfMemory);
  const std::uint8_t* old = state.mask >= 0 ? stores_->masks[state.mask].data() : nullptr;
  std::uint8_t* mask = stores_->masks[layer].data();
  TRY(forEachCoverageRow(shape, range, [&](std::int64_t y, std::span<const float> coverage) {
    const std::size_t row = static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(range.x0);
    for (std::size_t p = 0; p < coverage.size(); ++p) {
      // The same threshold as in paintCoverage, so a pixel too faint to be painted is also shut
      // out by a clip.
      const float c = coverage[p] > kRasterMinCoverage ? std::min(coverage[p], 1.0f) : 0.0f;
      // Clips multiply: coverage 0.5 over an old value of 128 gives 64. The old and new layer may
      // be the same memory, which works because each byte is read just before it is replaced.
      mask[row + p] = toByte(c * (old ? old[row + p] : 255));
    }
  }));
  // Mask and box change together, after the sweep has succeeded. Bytes outside the swept range
  // were not written, so the new box must not reach beyond it.
  state.mask = layer;
  state.box = {static_cast<std::int32_t>(range.x0), static_cast<std::int32_t>(range.y0),
               static_cast<std::int32_t>(range.x1), static_cast<std::int32_t>(range.y1)};
  return {};
}

// Blends the edges already gathered in the shared shape, so the caller must have reset and filled
// it for this drawing. An empty shape or clip succeeds without touching a pixel.
template <class Blend>
Status BitmapContext::paintCoverage(Blend& blend) {
  const Rasterizer& shape = stores_->shape;
  const GraphicsState& state = stores_->state;
  if (shape.edges().empty() || boxEmpty(state.box)) return {};
  const SweepRange range = TRY(shape.sweepRange(state.box, std::numeric_limits<std::size_t>::max()));
  if (range.empty()) return {};
  const std::uint8_t* mask = state.mask >= 0 ? stores_->masks[state.mask].data() : nullptr;
  return forEachCoverageRow(shape, range, [&](std::int64_t y, std::span<const float> coverage) {
    const auto x0 = static_cast<std::size_t>(range.x0);
    std::uint8_t* row = data_ + static_cast<std::size_t>(y) * bytes_per_row_ + x0 * 4;
    // Mask rows are width_ bytes apart, while bitmap rows are bytes_per_row_ apart; the two
    // strides must not be mixed.
    const std::uint8_t* mask_row = mask ? mask + static_cast<std::size_t>(y) * width_ + x0 : nullptr;
    for (std::size_t p = 0; p < coverage.size(); ++p) {
      float c = coverage[p];
      // Written as a negated comparison so that NaN is skipped as well.
      if (!(c > kRasterMinCoverage)) continue;
      c = std::min(c, 1.0f);
      // The mask scales the coverage: 0.5 under a mask byte of 128 becomes about 0.25.
      if (mask_row) c *= static_cast<float>(mask_row[p]) / 255;
      if (!(c > 0)) continue;
      blend(row + p * 4, c);
    }
  });
}



Status BitmapContext::fillPath(const BezierPath& path) {
  Rasterizer& shape = stores_->shape;
  shape.reset(stores_->state.box);
  TRY(accumulateFillEdges(shape, path.elements(), toAffine(userToPixels())));
  SourceOver blend{premultiplied(stores_->state.fill)};
  return paintCoverage(blend);
}

Status BitmapContext::collectStroke(const BezierPath& path, double width, LineCapStyle cap, LineJoinStyle join,
                                    double miter) {
  Rasterizer& shape = stores_->shape;
  shape.reset(stores_->state.box);
  const TransformStruct m = userToPixels();
  // The outline is built in user space scaled by the transform's larger axis
  // scale, so round caps and joins stay round under any transform; each
  // piece is then placed in pixels by the rest of the transform.
  const double k = std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
  // An unusable width or transform leaves the shape without edges, so the paint that follows draws
  // nothing. This depends on the reset above having removed the previous shape.
  if (!(width > 0) || !(k > 0) || !std::isfinite(k) || !std::isfinite(width * k)) return {};
  const float scale = static_cast<float>(k);
  // Only round is told apart here; any other cap or join is passed as 0.
  const StrokeStyle style{static_cast<float>(width * k), static_cast<float>(miter),
                          static_cast<std::uint8_t>(cap == LineCapStyle::round),
                          static_cast<std::uint8_t>(join == LineJoinStyle::round)};
  // For a transform scaling x by 2 and y by 1, k is 2 and a line of width 3 is outlined at width
  // 6. The remainder scales by 1 and 0.5, which restores the intended proportions. The offset is
  // not divided, since it applies after the scaling.
  const AffineTransform rest = toAffine({m.a / k, m.b / k, m.c / k, m.d / k, m.tx, m.ty});
  return accumulateStrokeEdges(shape, stores_->stroke_points, path.elements(), {scale, 0, 0, scale, 0, 0}, style,
                               &rest);
}

Status BitmapContext::strokePath(const BezierPath& path) {
  const GraphicsState& state = stores_->state;
  TRY(collectStroke(path, state.line_width, state.cap, state.join, state.miter_limit));
  SourceOver blend{premultiplied(state.stroke)};
  return paintCoverage(blend);
}

// Paints a box at full coverage. The box must be non-empty and inside the bitmap, because the
// constant case writes its first pixel without checking.
template <class Blend>
void BitmapContext::paintWhole(Blend& blend, const RasterClip& cells) {
  const auto x0 = static_cast<std::size_t>(cells.x0);
  const auto count = static_cast<std::size_t>(cells.x1 - cells.x0);
  std::uint8_t* first = data_ + static_cast<std::size_t>(cells.y0) * bytes_per_row_ + x0 * 4;
  // A translucent source-over depends on what each pixel held, so no row can be copied from
  // another.
  if (!blend.constant()) {
    for (std::int32_t y = cells.y0; y < cells.y1; ++y) {
      std::uint8_t* row = data_ + static_cast<std::size_t>(y) * bytes_per_row_ + x0 * 4;
      for (std::size_t p = 0; p < count; ++p) blend(row + p * 4, 1.0f);
    }
    return;
  }
  // Every pixel becomes the same bytes: one row, then copies of it.
  blend(first, 1.0f);
  for (std::size_t p = 1; p < count; ++p) std::memcpy(first + p * 4, first, 4);
  for (std::int32_t y = cells.y0 + 1; y < cells.y1; ++y) {
    // Copies only the box's own columns, leaving the pixels on either side and any row padding as
    // they were.
    std::memcpy(data_ + static_cast<std::size_t>(y) * bytes_per_row_ + x0 * 4, first, count * 4);
  }
}

Status BitmapContext::fillRect(double x, double y, double width, double height, CompositingOperation operation) {
  const TransformStruct m = userToPixels();
  const Point corners[] = {mapPoint(m, x, y), mapPoint(m, x + width, y), mapPoint(m, x + width, y + height),
                           mapPoint(m, x, y + height)};
  const PremultipliedColor source = premultiplied(stores_->state.fill);
  // A rectangle on whole pixels covers each pixel inside it fully and no
  // other, so without a clip mask its rows are written directly: the bytes
  // the sweep would give, without sweeping.
  const GraphicsState& state = stores_->state;
  // A mask can vary from pixel to pixel, so it rules out the direct route, as do edges such as x
  // 0.5 that cover pixels partly.
  if (state.mask < 0) {
    if (const std::optional<RasterClip> cells = wholePixelRect(corners)) {
      // The corners were tested without regard to the clip, so the box is applied here; it also
      // keeps the writes inside the bitmap.
      const RasterClip inside = intersectBox(state.box, cells->x0, cells->y0, cells->x1, cells->y1);
      if (boxEmpty(inside)) return {};
      if (operation == CompositingOperation::copy) {
        Copy blend{source};
        paintWhole(blend, inside);
      } else {
        SourceOver blend{source};
        paintWhole(blend, inside);
      }
      return {};
    }
  }
  Rasterizer& shape = stores_->shape;
  shape.reset(stores_->state.box);
  TRY(shape.addPolygon(corners));
  if (operation == CompositingOperation::copy) {
    Copy blend{source};
    return paintCoverage(blend);
  }
  SourceOver blend{source};
  return paintCoverage(blend);
}

// Colours the pixels of the current clip by their position along the axis from start to end. There
// is no shape of its own, so callers bound the area by clipping first.
void BitmapContext::drawLinearGradient(const Gradient& gradient, double start_x, double start_y, double end_x,
                                       double end_y) {
  const GraphicsState& state = stores_->state;
  const TransformStruct m = userToPixels();
  const double det = m.a * m.d - m.b * m.c;
  const double ax = end_x - start_x;
  const double ay = end_y - start_y;
  const double length2 = ax * ax + ay * ay;
  // A transform that cannot be inverted or an axis without length draws nothing. The negated tests
  // also catch NaN, and passing them makes the divisions below well defined.
  if (!(det != 0) || !std::isfinite(det) || !(length2 > 0) || !std::isfinite(length2)) return;
  // Pixel centres back to user space, then onto the axis.
  const TransformStruct inverse{m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.ty - m.d * m.tx) / det,
                                (m.b * m.tx - m.a * m.ty) / det};
  const std::uint8_t* mask = state.mask >= 0 ? stores_->masks[state.mask].data() : nullptr;
  for (std::int32_t y = state.box.y0; y < state.box.y1; ++y) {
    std::uint8_t* row = data_ + static_cast<std::size_t>(y) * bytes_per_row_;
    for (std::int32_t x = state.box.x0; x < state.box.x1; ++x) {
      const float weight =
          mask ? static_cast<float>(mask[static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)]) / 255
               : 1.0f;
      if (!(weight > 0)) continue;
      // Sampling at the centre avoids shifting the gradient by half a pixel.
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double ux = inverse.a * px + inverse.c * py + inverse.tx;
      const double uy = inverse.b * px + inverse.d * py + inverse.ty;
      // Projects the point onto the axis, so points across from each other share a colour. On an
      // axis from x 0 to 100, a point at x 25 gives 2500 / 10000 = 0.25 whatever its y.
      const double t = ((ux - start_x) * ax + (uy - start_y) * ay) / length2;
      // Pixels before the start or past the end are left as they are; the end colours are not
      // extended.
      if (!(t >= 0 && t <= 1)) continue;
      SourceOver{premultiplied(gradient.colorAt(t))}(row + static_cast<std::size_t>(x) * 4, weight);
    }
  }
}

// Counts y from the top of memory and puts the first byte highest, so opaque red reads 0xFF0000FF.
// Outside the bitmap the answer is 0, the same as for a fully clear pixel.
std::uint32_t BitmapContext::pixel(std::uint64_t x, std::uint64_t y) const {
  if (x >= width_ || y >= height_) return 0;
  const std::uint8_t* px = data_ + y * bytes_per_row_ + x * 4;
  return (std::uint32_t{px[0]} << 24) | (std::uint32_t{px[1]} << 16) | (std::uint32_t{px[2]} << 8) | px[3];
}

std::uint8_t BitmapContext::clipCoverage(std::uint64_t x, std::uint64_t y) const {
  const GraphicsState& state = stores_->state;
  if (x >= width_ || y >= height_) return 0;
  const auto sx = static_cast<std::int64_t>(x);
  const auto sy = static_cast<std::int64_t>(y);
  // The box is checked before the mask, whose bytes outside it may be left over from other clips.
  if (sx < state.box.x0 || sx >= state.box.x1 || sy < state.box.y0 || sy >= state.box.y1) return 0;
  return state.mask >= 0 ? stores_->masks[state.mask].data()[y * width_ + x] : 255;
}

BitmapContext::ClipRows BitmapContext::clipRows() const {
  const GraphicsState& state = stores_->state;
  // [lo, hi) within 0..limit, hi at least lo.
  const auto span = [](std::int32_t lo, std::int32_t hi, std::uint64_t limit) {
    // Negative edges are raised to 0 before the conversion, which would otherwise turn them into
    // huge unsigned numbers.
    const std::uint64_t a = std::min(static_cast<std::uint64_t>(std::max(lo, 0)), limit);
    const std::uint64_t b = std::min(static_cast<std::uint64_t>(std::max(hi, 0)), limit);
    return std::pair{a, std::max(a, b)};
  };
  const auto [x0, x1] = span(state.box.x0, state.box.x1, width_);
  const auto [y0, y1] = span(state.box.y0, state.box.y1, height_);
  // The mask is lent, not copied, and a later clip can rewrite it. Null means that the box alone
  // is the clip.
  return {x0, y0, x1, y1, state.mask >= 0 ? stores_->masks[state.mask].data() : nullptr};
}

// --- Calls on a graphics context

void setFill(const DeviceColor& color, const GraphicsContext& context) { context.cgContext().setFillColor(color); }
void setStroke(const DeviceColor& color, const GraphicsContext& context) {
  context.cgContext().setStrokeColor(color);
}
void concat(const TransformStruct& transform, const GraphicsContext& context) {
  context.cgContext().concatCTM(transform);
}
Status fill(const BezierPath& path, const GraphicsContext& context) { return context.cgContext().fillPath(path); }

// Draws with the path's own line settings in place of the context's. The save and restore around
// the call leave the context's settings as they were.
Status stroke(const BezierPath& path, const GraphicsContext& context) {
  BitmapContext& cg = context.cgContext();
  cg.saveGState();
  cg.setLineWidth(path.lineWidth());
  cg.setLineCap(path.lineCapStyle());
  cg.setLineJoin(path.lineJoinStyle());
  cg.setMiterLimit(kDefaultMiterLimit);
  // The status is held rather than returned at once, so that the state is restored after a failed
  // stroke too.
  const Status drawn = cg.strokePath(path);
  cg.restoreGState();
  return drawn;
}

// The clip can only narrow; restoring an earlier saved state is the way to widen it again.
Status addClip(const BezierPath& path, const GraphicsContext& context) {
  return context.cgContext().clipToPath(path);
}

Status clipRect(double x, double y, double width, double height, const GraphicsContext& context) {
  return context.cgContext().clipToRect(x, y, width, height);
}

Status rectFillUsingOperation(double x, double y, double width, double height, CompositingOperation operation,
                              const GraphicsContext& context) {
  return context.cgContext().fillRect(x, y, width, height, operation);
}

// Returns no status because the gradient is computed pixel by pixel, without the sweep and its
// stores that could run out of memory.
void drawFromPointToPoint(const Gradient& gradient, double start_x, double start_y, double end_x, double end_y,
                          const GraphicsContext& context) {
  context.cgContext().drawLinearGradient(gradient, start_x, start_y, end_x, end_y);
}

}  // namespace teskar::stand_in
