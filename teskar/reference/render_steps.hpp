#pragma once

// Pieces shared by the command kinds of the reference renderer.
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "teskar/base/hash.hpp"
#include "teskar/base/result.hpp"
#include "teskar/canvas/model/render_command.hpp"
#include "teskar/reference/pixel_rules.hpp"
#include "teskar/reference/render_memo.hpp"
#include "teskar/reference/render_surface.hpp"
#include "teskar/vector/affine.hpp"
#include "teskar/vector/rasterizer.hpp"

namespace teskar::render_steps {

// One render command being drawn.
struct Step {
  ReferenceRenderSurface& surface;
  const RenderCommand& render;
  const CanvasCommand& command;
  AffineTransform transform;
  float scale;  // command lengths to device pixels
  Rect area;    // the drawing area: bounds within the clip
};

inline AffineTransform transformOf(const RenderCommand& render) {
  const float* t = render.transform;
  return {t[0], t[1], t[2], t[3], t[4], t[5]};
}

// The overlap of two standardised rectangles; size 0 when they do not meet.
Rect intersect(Rect a, Rect b);

inline std::optional<PixelRect> pixelRectOf(const ReferenceRenderSurface& surface, Rect rect) {
  return referencePixelRect(rect, surface.width(), surface.height());
}

// Visits every pixel of `rect` row by row with its centre.
template <class Visit>
void forEachPixel(PixelRect rect, Visit visit) {
  for (std::uint64_t y = rect.y; y < rect.y + rect.height; ++y) {
    for (std::uint64_t x = rect.x; x < rect.x + rect.width; ++x) {
      visit(x, y, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    }
  }
}

// The paint's colour at pixel centres; a solid colour is read once.
class PaintSampler {
 public:
  PaintSampler(const Paint& paint, const AffineTransform& transform) : paint_(paint), transform_(transform) {}
  Color at(float x, float y) const {
    return paint_.kind == PaintKind::solid ? paint_.color : referenceSampleFill(paint_, transform_, x, y);
  }

 private:
  const Paint& paint_;
  AffineTransform transform_;
};

// Paints runs of a row whole, as a fully covered pixel is painted: the paint
// at the pixel centre, source-over at the render opacity. A solid colour
// that covers the pixels wholly is stored; other solid colours blend each
// run of equal pixels once.
class SpanPainter {
 public:
  SpanPainter(ReferenceRenderSurface& surface, const Paint& paint, const AffineTransform& transform, float opacity);
  // Pixels [x0, x1) of row y.
  void run(std::uint64_t y, std::uint64_t x0, std::uint64_t x1);

 private:
  ReferenceRenderSurface& surface_;
  PaintSampler sampler_;
  float opacity_;
  bool solid_;
  bool each_pixel_;
  std::optional<Rgba8> replaced_;
  Rgba8 last_in_;
  Rgba8 last_out_;
  bool has_last_ = false;
};

// Paints each pixel whose centre passes `inside` whole: source-over at the
// render opacity.
template <class Inside>
void paintWhole(const Step& step, PixelRect rect, const Paint& paint, Inside inside) {
  SpanPainter painter(step.surface, paint, step.transform, step.render.opacity);
  for (std::uint64_t y = rect.y; y < rect.y + rect.height; ++y) {
    const float cy = static_cast<float>(y) + 0.5f;
    const std::uint64_t end = rect.x + rect.width;
    for (std::uint64_t x = rect.x; x < end;) {
      if (!inside(static_cast<float>(x) + 0.5f, cy)) {
        ++x;
        continue;
      }
      std::uint64_t run_end = x + 1;
      while (run_end < end && inside(static_cast<float>(run_end) + 0.5f, cy)) ++run_end;
      painter.run(y, x, run_end);
      x = run_end;
    }
  }
}

// Blends pixel (x, y) at the coverage its centre gets, nothing when none;
// anti-aliased edges of opaque colours mix in linear light.
inline void blendCovered(const Step& step, const PaintSampler& sampler, std::uint64_t x, std::uint64_t y, float c) {
  if (!(c > 0)) return;
  const float cx = static_cast<float>(x) + 0.5f;
  const float cy = static_cast<float>(y) + 0.5f;
  step.surface.blendPixelCoverage(x, y, sampler.at(cx, cy), c, step.render.opacity, false);
}

// Blends each pixel with the coverage `coverage` gives its centre, skipping
// uncovered ones; anti-aliased edges of opaque colours mix in linear light.
// Runs of full coverage are painted whole.
template <class Coverage>
void paintCoverage(const Step& step, PixelRect rect, const Paint& paint, Coverage coverage) {
  const PaintSampler sampler(paint, step.transform);
  SpanPainter painter(step.surface, paint, step.transform, step.render.opacity);
  const bool each_pixel = step.surface.eachPixelMeasured();
  for (std::uint64_t y = rect.y; y < rect.y + rect.height; ++y) {
    const float cy = static_cast<float>(y) + 0.5f;
    const std::uint64_t end = rect.x + rect.width;
    if (each_pixel) {
      for (std::uint64_t x = rect.x; x < end; ++x) blendCovered(step, sampler, x, y, coverage(static_cast<float>(x) + 0.5f, cy));
      continue;
    }
    std::uint64_t run = end;  // start of the current run of full pixels, `end` when none
    for (std::uint64_t x = rect.x; x < end; ++x) {
      const float c = coverage(static_cast<float>(x) + 0.5f, cy);
      if (c >= 1) {
        if (run == end) run = x;
        continue;
      }
      if (run != end) painter.run(y, std::exchange(run, end), x);
      blendCovered(step, sampler, x, y, c);
    }
    if (run != end) painter.run(y, run, end);
  }
}

// The rasterizer's sink: the paint sampled at each pixel centre and blended
// at the delivered coverage; fully covered runs painted whole.
struct PaintSink {
  ReferenceRenderSurface& surface;
  PaintSampler sampler;
  float opacity;
  bool plain;
  SpanPainter painter;

  PaintSink(ReferenceRenderSurface& target, const Paint& paint, const AffineTransform& transform, float alpha,
            bool plain_blend)
      : surface(target),
        sampler(paint, transform),
        opacity(alpha),
        plain(plain_blend),
        painter(target, paint, transform, alpha) {}

  std::uint64_t width() const { return surface.width(); }
  std::uint64_t height() const { return surface.height(); }
  void pixel(std::uint64_t x, std::uint64_t y, float coverage) {
    const Color color = sampler.at(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    surface.blendPixelCoverage(x, y, color, coverage, opacity, plain);
  }
  void span(std::uint64_t x, std::uint64_t count, std::uint64_t y) {
    if (!surface.eachPixelMeasured()) return painter.run(y, x, x + count);
    for (std::uint64_t i = 0; i < count; ++i) pixel(x + i, y, 1);
  }
};

inline RasterClip rasterClipOf(PixelRect rect) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
  const auto limited = [](std::uint64_t v) { return static_cast<std::int32_t>(v < kMax ? v : kMax); };
  return {limited(rect.x), limited(rect.y), limited(rect.x + rect.width), limited(rect.y + rect.height)};
}

// Sweeps the rasterizer's edges into the surface.
Status sweepInto(const Step& step, PixelRect rect, FillRule rule, const Paint& paint, bool plain);

// The command key of a memoised kind: its tag, the render opacity and
// transform and the diff id, then what `fields` feeds.
template <class Fields>
std::uint64_t memoKey(const Step& step, std::uint8_t tag, Fields fields) {
  Wyhash hasher(step.surface.memo()->keySeed());
  memoHashU8(hasher, tag);
  memoHashF32(hasher, step.render.opacity);
  for (float t : step.render.transform) memoHashF32(hasher, t);
  memoHashU64(hasher, step.command.diff_id);
  fields(hasher);
  return hasher.final();
}

void hashRect(Wyhash& hasher, Rect rect);
void hashRadii(Wyhash& hasher, CornerRadii radii);
void hashColor(Wyhash& hasher, Color color);

// Draws through the command memo when the surface has one: a replay ends the
// command, else `draw` runs and its pixels are kept.
template <class Key, class Draw>
Status memoised(const Step& step, PixelRect rect, std::uint64_t margin_rows, Key key, Draw draw) {
  std::optional<ReferenceMemoProbe> probe;
  const ReferenceRenderMemo* memo = step.surface.memo();
  if (memo != nullptr && rect.width * rect.height >= memo->minimumArea()) {
    probe = memoProbe(step.surface, rect, margin_rows, key());
  }
  if (memoReplay(step.surface, probe, rect)) return {};
  TRY(draw());
  memoStore(step.surface, probe, rect);
  return {};
}

Status drawImage(const Step& step);
Status drawText(const Step& step);
Status drawBlur(const Step& step);

}  // namespace teskar::render_steps
