#pragma once

// Stroked paths as filled pieces: one quadrilateral per segment, one wedge or
// disc per join, one disc per round cap, each added to the rasterizer as a
// polygon of one orientation, so overlapping pieces are covered once under the
// winding rule.
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/vector/affine.hpp"
#include "teskar/vector/rasterizer.hpp"

namespace teskar {

struct StrokeStyle {
  float width = 0;  // full width, device pixels
  float miter_limit = 4;
  std::uint8_t round_cap = 0;   // open sub-paths end in discs, else flat at the endpoints
  std::uint8_t round_join = 0;  // every join a disc, else miter or bevel
};

inline constexpr std::size_t kStrokePointCapacity = 512;
// Distance tolerance of joins and discs, device pixels.
inline constexpr float kStrokeTolerance = 0.25f;
// Room for a flattened disc: four quarters of at most 48 chords.
inline constexpr std::size_t kDiscPointCapacity = 196;

// The device-space points of one sub-path; its pieces are emitted when the
// sub-path ends. The point store belongs to the derived record; a store that
// can grow overrides grow().
class StrokeSink {
 public:
  StrokeSink(const StrokeSink&) = delete;
  StrokeSink& operator=(const StrokeSink&) = delete;

  // `place`, when given, maps every piece before it is added (pieces are
  // then built in a space of their own, for example a uniformly scaled one
  // where round parts stay round); it must outlive the sink's use.
  void begin(Rasterizer& rasterizer, const StrokeStyle& style, const AffineTransform* place = nullptr);
  // Stores `p` unless it repeats the last point (squared distance at most
  // 1e-12); a full store that cannot grow fails with VectorPathTooComplex.
  Status append(Point p);
  bool empty() const { return count_ == 0; }
  // Emits the segments, joins and caps of the stored points and empties the
  // store.
  Status subpathEnd(bool closed);

 protected:
  StrokeSink(Point* storage, std::size_t capacity) : points_(storage), capacity_(capacity) {}
  ~StrokeSink() = default;

  // Called when the store is full: a growable store makes room, keeps the
  // stored points, updates the storage with setStorage and answers true.
  virtual bool grow() { return false; }
  void setStorage(Point* storage, std::size_t capacity) {
    points_ = storage;
    capacity_ = capacity;
  }

 private:
  Rasterizer* rasterizer_ = nullptr;
  const AffineTransform* place_ = nullptr;
  Point* points_;
  std::size_t capacity_;
  std::uint64_t count_ = 0;
  float half_width_ = 0;
  float width_ = 0;
  float miter_limit_ = 0;
  std::uint8_t round_cap_ = 0;
  std::uint8_t round_join_ = 0;
  float tolerance_ = kStrokeTolerance;
};

template <std::size_t N>
class FixedStrokeSink final : public StrokeSink {
 public:
  FixedStrokeSink() : StrokeSink(storage_, N) {}

 private:
  Point storage_[N];
};
using StandardStrokeSink = FixedStrokeSink<kStrokePointCapacity>;

// Transforms the path and adds its stroked outline; a width not above 0 (NaN
// included) adds nothing. The second form collects in the caller's sink and
// maps the pieces by `place` when given (see StrokeSink::begin).
Status accumulateStrokeEdges(Rasterizer& rasterizer, std::span<const PathElement> elements,
                             const AffineTransform& transform, const StrokeStyle& style);
Status accumulateStrokeEdges(Rasterizer& rasterizer, StrokeSink& sink, std::span<const PathElement> elements,
                             const AffineTransform& transform, const StrokeStyle& style,
                             const AffineTransform* place = nullptr);

// The join at `vertex` between the segments from `previous` and to `next`: a
// disc when round, otherwise a miter, or a bevel past the miter limit.
Status emitJoin(Rasterizer& rasterizer, Point vertex, bool round_join, Point previous, Point next, float half_width,
                float miter_limit, float tolerance);
// A disc of four flattened cubic quarters; a radius not above 0 adds nothing.
Status emitDisc(Rasterizer& rasterizer, Point centre, float radius, float tolerance);

}  // namespace teskar
