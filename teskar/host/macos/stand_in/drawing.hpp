#pragma once

// The stand-in's 2-D drawing: a bitmap context over caller memory, the
// flipped graphics context that wraps it, Bézier paths, device colours and
// axial gradients.
//
// Pixels are premultiplied RGBA8 (bytes R, G, B, A), top row first, device
// RGB without colour management: a component c of 0..1 maps linearly onto the
// bytes 0..255. As on the platform, device space has its origin at the
// bottom-left corner of the bitmap with y growing upwards, one unit a pixel;
// the current transform maps user space onto it.
//
// There is no "current context" per thread: every drawing call names its
// context, so threads drawing on their own contexts never meet. A context
// keeps its working stores (edge lists, stroke points, coverage rows, clip
// masks) and reuses them, so steady drawing allocates nothing, and the stores
// grow as far as memory allows, so no path is refused for its length.
//
// Faces: the calls of the host (create, state, transforms, clips, fills,
// strokes, gradients), and an observe face (pixel, stateDepth, clip
// coverage). Nothing is injected.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "teskar/base/result.hpp"
#include "teskar/vector/path.hpp"

namespace teskar {
class Rasterizer;
struct RasterClip;
struct SweepRange;
}

namespace teskar::stand_in {

// Line cap and join styles with the platform's numbers.
enum class LineCapStyle : std::uint8_t { butt = 0, round = 1 };
enum class LineJoinStyle : std::uint8_t { miter = 0, round = 1 };
// The platform's default miter limit.
inline constexpr double kDefaultMiterLimit = 10;

// Compositing operations of rectangle fills, with the platform's numbers.
enum class CompositingOperation : std::uint8_t { copy = 1, source_over = 2 };

// Most stops of one gradient the stand-in holds; it refuses to build one
// with more.
inline constexpr std::size_t kMaxGradientStops = 16;

// A device RGB colour with straight alpha; components are taken clamped to
// 0..1 when drawn (a component that is not a number counts as 0).
struct DeviceColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  bool operator==(const DeviceColor&) const = default;
};

// An affine map (a, b, c, d, tx, ty): (x, y) ↦ (a·x + c·y + tx, b·x + d·y + ty).
struct TransformStruct {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 1;
  double tx = 0;
  double ty = 0;

  bool operator==(const TransformStruct&) const = default;
};

// `outer` after `inner`: the map that applies `inner` first.
TransformStruct concatTransforms(const TransformStruct& inner, const TransformStruct& outer);

struct DeviceShadow {
  DeviceColor color{0, 0, 0, 0};
  double offset_x = 0;
  double offset_y = 0;
  double blur_radius = 0;

  bool operator==(const DeviceShadow&) const = default;
};

// A path in user space with its own line attributes (width 1, butt caps,
// miter joins and the default miter limit until set). Clearing it keeps its
// storage.
class BezierPath {
 public:
  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void curveTo(double x, double y, double control1_x, double control1_y, double control2_x, double control2_y);
  void closePath();
  // A closed rectangle: the four corners from (x, y) round, then close.
  void appendRect(double x, double y, double width, double height);
  void removeAllPoints() { elements_.clear(); }
  // Back to a new path: no elements, the default line attributes.
  void reset() {
    removeAllPoints();
    line_width_ = 1;
    cap_ = LineCapStyle::butt;
    join_ = LineJoinStyle::miter;
  }

  void setLineWidth(double width) { line_width_ = width; }
  void setLineCapStyle(LineCapStyle cap) { cap_ = cap; }
  void setLineJoinStyle(LineJoinStyle join) { join_ = join; }
  double lineWidth() const { return line_width_; }
  LineCapStyle lineCapStyle() const { return cap_; }
  LineJoinStyle lineJoinStyle() const { return join_; }

  bool isEmpty() const { return elements_.empty(); }
  std::span<const PathElement> elements() const { return elements_; }

 private:
  std::vector<PathElement> elements_;
  double line_width_ = 1;
  LineCapStyle cap_ = LineCapStyle::butt;
  LineJoinStyle join_ = LineJoinStyle::miter;
};

// An axial gradient of 1 to 16 colours at locations in 0..1, kept in the
// order given. Between two neighbouring locations the straight components
// blend linearly; before the first location the first colour holds, after
// the last the last one.
class Gradient {
 public:
  // None for no colours, more than 16, or counts that differ.
  static std::optional<Gradient> create(std::span<const DeviceColor> colors, std::span<const double> locations);

  std::size_t count() const { return count_; }
  // The colour at `t` along the axis (0 at the start, 1 at the end).
  DeviceColor colorAt(double t) const;

 private:
  DeviceColor colors_[kMaxGradientStops];
  double locations_[kMaxGradientStops] = {};
  std::size_t count_ = 0;
};

// A bitmap context over caller memory. The memory must outlive the context.
class BitmapContext {
 public:
  // Largest width or height.
  static constexpr std::uint64_t kMaxSide = 16384;

  // None when `data` is null, a side is 0 or above kMaxSide, or a row holds
  // fewer than 4 × width bytes.
  static std::unique_ptr<BitmapContext> create(std::uint8_t* data, std::uint64_t width, std::uint64_t height,
                                               std::uint64_t bytes_per_row);
  ~BitmapContext();
  BitmapContext(const BitmapContext&) = delete;
  // Contexts and their working stores are kept per thread when released
  // and taken again by the thread's next contexts, so a thread that makes
  // context after context (a render, its raster entries) grows and faults
  // in their storage only once.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* p, std::size_t bytes);
  BitmapContext& operator=(const BitmapContext&) = delete;

  std::uint8_t* data() const { return data_; }
  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }
  std::uint64_t bytesPerRow() const { return bytes_per_row_; }

  // --- Graphics state: transform, clip, colours, line attributes, shadow.
  // A restore without a matching save does nothing.
  void saveGState();
  void restoreGState();
  // Later transforms apply to user space first: translate, scale and
  // concatenate prepend their map to the current one.
  void translateCTM(double tx, double ty);
  void scaleCTM(double sx, double sy);
  void concatCTM(const TransformStruct& transform);
  const TransformStruct& ctm() const;
  void setFillColor(const DeviceColor& color);
  void setStrokeColor(const DeviceColor& color);
  void setLineWidth(double width);
  void setLineCap(LineCapStyle cap);
  void setLineJoin(LineJoinStyle join);
  void setMiterLimit(double limit);
  void setShadow(const DeviceShadow& shadow);
  const DeviceShadow& shadow() const;

  // --- Clips: each intersects the current clip. A rectangle or path that
  // covers a pixel partly keeps that part of it (an 8-bit coverage mask).
  Status clipToRect(double x, double y, double width, double height);
  Status clipToPath(const BezierPath& path);  // winding rule

  // --- Drawing, every pixel weighed by its coverage and the clip's.
  // Fill with the winding rule in the fill colour, source-over.
  Status fillPath(const BezierPath& path);
  // Stroke with the state's width, cap, join and miter limit in the stroke
  // colour, source-over. A width not above 0 draws nothing.
  Status strokePath(const BezierPath& path);
  // Fill a rectangle in the fill colour with `operation`; copy replaces the
  // pixels (alpha included) where the rectangle covers them fully.
  Status fillRect(double x, double y, double width, double height, CompositingOperation operation);
  // The gradient across the clip along the axis `start` → `end` (user
  // space); pixels whose position on the axis lies before the start or
  // beyond the end are left as they are. A zero-length axis draws nothing.
  void drawLinearGradient(const Gradient& gradient, double start_x, double start_y, double end_x, double end_y);

  // A path kept with the context for callers that build one path per call,
  // so building it allocates nothing once its storage has grown.
  BezierPath& scratchPath();

  // --- Observe face.
  // The stored bytes at column x, row y counted from the top; 0 outside.
  std::uint32_t pixel(std::uint64_t x, std::uint64_t y) const;
  std::size_t stateDepth() const;
  // How much of the pixel at column x, row y from the top the clip lets
  // through, 0 to 255.
  std::uint8_t clipCoverage(std::uint64_t x, std::uint64_t y) const;
  // The same for a run of pixels: the clip lets through pixels of columns
  // x0..x1 − 1 and rows y0..y1 − 1 only (within the bitmap; none when
  // either span is empty); `mask`, when set, holds the coverage of each of
  // them, one row of width() bytes per row from the top, and when null
  // every pixel of those spans passes whole.
  struct ClipRows {
    std::uint64_t x0 = 0;
    std::uint64_t y0 = 0;
    std::uint64_t x1 = 0;
    std::uint64_t y1 = 0;
    const std::uint8_t* mask = nullptr;
  };
  ClipRows clipRows() const;

  struct Stores;

 private:
  BitmapContext(std::uint8_t* data, std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_row);

  // The map from user space to memory pixels (x right, y down from the top).
  TransformStruct userToPixels() const;
  Status intersectClip(Rasterizer& shape);
  template <class Blend>
  Status paintCoverage(Blend& blend);
  // Blends every pixel of `cells` (inside the bitmap) at full coverage.
  template <class Blend>
  void paintWhole(Blend& blend, const RasterClip& cells);
  template <class Visit>
  Status forEachCoverageRow(const Rasterizer& shape, const SweepRange& range, Visit&& visit);
  Status collectStroke(const BezierPath& path, double width, LineCapStyle cap, LineJoinStyle join, double miter);

  std::uint8_t* data_;
  std::uint64_t width_;
  std::uint64_t height_;
  std::uint64_t bytes_per_row_;
  std::unique_ptr<Stores> stores_;
};

// A graphics context wrapping a bitmap context, marked flipped or not; a
// small value that names its bitmap context and is passed to every call.
class GraphicsContext {
 public:
  static GraphicsContext withBitmapContext(BitmapContext& context, bool flipped) {
    return GraphicsContext(context, flipped);
  }

  BitmapContext& cgContext() const { return *context_; }
  bool isFlipped() const { return flipped_; }
  void saveGraphicsState() const { context_->saveGState(); }
  void restoreGraphicsState() const { context_->restoreGState(); }

 private:
  GraphicsContext(BitmapContext& context, bool flipped) : context_(&context), flipped_(flipped) {}

  BitmapContext* context_;
  bool flipped_;
};

// Calls of the drawing objects on a graphics context, named after theirs.
void setFill(const DeviceColor& color, const GraphicsContext& context);
void setStroke(const DeviceColor& color, const GraphicsContext& context);
// Concatenate `transform` to the current transform.
void concat(const TransformStruct& transform, const GraphicsContext& context);
// Fill with the winding rule, stroke with the path's own line attributes,
// intersect the clip with the path.
Status fill(const BezierPath& path, const GraphicsContext& context);
Status stroke(const BezierPath& path, const GraphicsContext& context);
Status addClip(const BezierPath& path, const GraphicsContext& context);
Status clipRect(double x, double y, double width, double height, const GraphicsContext& context);
Status rectFillUsingOperation(double x, double y, double width, double height, CompositingOperation operation,
                              const GraphicsContext& context);
// The gradient from `start` to `end` without extension.
void drawFromPointToPoint(const Gradient& gradient, double start_x, double start_y, double end_x, double end_y,
                          const GraphicsContext& context);

}  // namespace teskar::stand_in
