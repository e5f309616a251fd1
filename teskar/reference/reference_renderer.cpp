/*
 * Draws one render command onto a pixel surface. renderCommand narrows the bounds by the optional
 * clip, gathers surface, transform, scale and area into a Step, and lets a table indexed by kind
 * choose the drawing function. Rectangles, stroked rectangles and shadows hand a key and a drawing
 * lambda to memoised, while paths load the rasterizer in the surface's context with edges and then
 * sweep it. That rasterizer is shared between draws, so it is reset before each path. An empty
 * area or shape counts as success.
 */
#include "teskar/reference/reference_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "teskar/reference/render_context.hpp"
#include "teskar/reference/render_steps.hpp"
#include "teskar/reference/render_surface.hpp"
#include "teskar/vector/stroke.hpp"

namespace teskar {

namespace render_steps {

// Rectangles that don't overlap, or only touch, give size 0, which renderCommand takes as nothing
// to draw.
Rect intersect(Rect a, Rect b) {
  const float x0 = std::fmax(a.x, b.x);
  const float y0 = std::fmax(a.y, b.y);
  const float x1 = std::fmin(a.x + a.width, b.x + b.width);
  const float y1 = std::fmin(a.y + a.height, b.y + b.height);
  if (!(x1 > x0) || !(y1 > y0)) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Sweeps whatever edges the context's rasterizer holds, so the caller must have reset it and added
// its own edges first.
Status sweepInto(const Step& step, PixelRect rect, FillRule rule, const Paint& paint, bool plain) {
  ReferenceRenderContext& context = step.surface.context();
  PaintSink sink(step.surface, paint, step.transform, step.render.opacity, plain);
  return context.rasterizer.sweep(rule, rasterClipOf(rect), sink, context.sweep.view());
}

// replaced_ is computed from solid_ and each_pixel_, which must therefore be declared before it in
// the class: members are initialised in declaration order, whatever the order here.
SpanPainter::SpanPainter(ReferenceRenderSurface& surface, const Paint& paint, const AffineTransform& transform,
                         float opacity)
    : surface_(surface),
      sampler_(paint, transform),
      opacity_(opacity),
      solid_(paint.kind == PaintKind::solid),
      each_pixel_(surface.eachPixelMeasured()),
      replaced_(solid_ && !each_pixel_ ? blendReplaces(paint.color, opacity) : std::nullopt) {}

// Paints the half-open run x0 to x1 of row y without checking it against the surface, so callers
// must pass columns already clipped.
void SpanPainter::run(std::uint64_t y, std::uint64_t x0, std::uint64_t x1) {
  std::uint8_t* p = surface_.pixels().data() + (y * surface_.width() + x0) * 4;
  if (replaced_) {
    // The first pixel, then the filled part copied onto the rest, doubling.
    if (x1 <= x0) return;
    std::memcpy(p, &*replaced_, 4);
    const std::uint64_t count = x1 - x0;
    // For 10 pixels, done goes 1, 2, 4, 8, 10. As more never exceeds done, source and target never
    // overlap, which memcpy requires.
    for (std::uint64_t done = 1; done < count;) {
      const std::uint64_t more = std::min(done, count - done);
      std::memcpy(p + done * 4, p, more * 4);
      done += more;
    }
    return;
  }
  const float cy = static_cast<float>(y) + 0.5f;
  for (std::uint64_t x = x0; x < x1; ++x, p += 4) {
    Rgba8 in;
    std::memcpy(&in, p, 4);
    if (!solid_ || each_pixel_) {
      const Rgba8 out = blendRgba8(in, sampler_.at(static_cast<float>(x) + 0.5f, cy), opacity_);
      std::memcpy(p, &out, 4);
      continue;
    }
    // A solid paint gives the same result over the same backdrop, so the last blend is reused
    // while the pixel below repeats, even across runs. has_last_ keeps the first pixel from
    // matching the initial last_in_.
    if (!has_last_ || !(in == last_in_)) {
      last_in_ = in;
      last_out_ = blendRgba8(in, sampler_.at(0, 0), opacity_);
      has_last_ = true;
    }
    std::memcpy(p, &last_out_, 4);
  }
}

void hashRect(Wyhash& hasher, Rect rect) {
  memoHashF32(hasher, rect.x);
  memoHashF32(hasher, rect.y);
  memoHashF32(hasher, rect.width);
  memoHashF32(hasher, rect.height);
}

void hashRadii(Wyhash& hasher, CornerRadii radii) {
  memoHashF32(hasher, radii.top_left);
  memoHashF32(hasher, radii.top_right);
  memoHashF32(hasher, radii.bottom_right);
  memoHashF32(hasher, radii.bottom_left);
}

void hashColor(Wyhash& hasher, Color color) {
  memoHashF32(hasher, color.r);
  memoHashF32(hasher, color.g);
  memoHashF32(hasher, color.b);
  memoHashF32(hasher, color.a);
}

}  // namespace render_steps

namespace {

using namespace render_steps;

// Memo tags of the memoised kinds.
enum MemoTag : std::uint8_t { kTagFillRect = 1, kTagRoundedRect = 2, kTagShadow = 3, kTagBlur = 4, kTagStrokeRect = 5 };

CornerRadii scaledRadii(CornerRadii radii, float scale) {
  return {radii.top_left * scale, radii.top_right * scale, radii.bottom_right * scale, radii.bottom_left * scale};
}

bool allAtMostZero(CornerRadii r) {
  return r.top_left <= 0 && r.top_right <= 0 && r.bottom_right <= 0 && r.bottom_left <= 0;
}

// Widens or narrows each corner and stops at 0: radius 3 offset by 5 gives 8, by -5 gives 0. A
// square corner offset by 5 becomes round with radius 5.
CornerRadii radiiOffset(CornerRadii r, float by) {
  const auto one = [by](float v) { return std::fmax(v + by, 0.0f); };
  return {one(r.top_left), one(r.top_right), one(r.bottom_right), one(r.bottom_left)};
}

Status drawFillRect(const Step& step) {
  const auto rect = pixelRectOf(step.surface, step.area);
  if (!rect) return {};
  const auto key = [&] {
    // The command values that shape the pixels have to be hashed here, or two different commands
    // could share a key and one get the other's pixels. The tag keeps kinds with equal fields
    // apart.
    return memoKey(step, kTagFillRect, [&](Wyhash& h) {
      hashRect(h, step.command.rect);
      referenceMemoHashValue(h, step.command.paint);
    });
  };
  return memoised(step, *rect, 0, key, [&]() -> Status {
    // Accepts every pixel: the shape is step.area, already cut from bounds and clip.
    paintWhole(step, *rect, step.command.paint, [](float, float) { return true; });
    return {};
  });
}

Status drawStrokeRect(const Step& step) {
  const CanvasCommand& c = step.command;
  const float width = std::fmax(c.stroke.width, 0.0f) * step.scale;
  if (!(width > 0)) return {};
  const float half = width / 2;
  const Rect r = referenceDeviceRect(c.rect, step.transform);
  const Rect outer{r.x - half, r.y - half, r.width + width, r.height + width};
  // Capped at half the shorter side so that a thick stroke can't turn the hole inside out: a 10 ×
  // 4 rectangle with half 3 gets inset 2 and a hole of 6 × 0.
  const float inset = std::fmin(std::fmin(r.width, r.height) / 2, half);
  const Rect inner{r.x + inset, r.y + inset, std::fmax(r.width - 2 * inset, 0.0f),
                   std::fmax(r.height - 2 * inset, 0.0f)};
  const CornerRadii radii = scaledRadii(c.radii, step.scale);
  const CornerRadii outer_radii = radiiOffset(radii, half);
  const CornerRadii inner_radii = radiiOffset(radii, -half);
  const auto rect = pixelRectOf(step.surface, step.area);
  if (!rect) return {};
  const auto key = [&] {
    return memoKey(step, kTagStrokeRect, [&](Wyhash& h) {
      hashRect(h, c.rect);
      hashRadii(h, c.radii);
      referenceMemoHashValue(h, c.stroke.paint);
      memoHashF32(h, c.stroke.width);
    });
  };
  return memoised(step, *rect, 0, key, [&]() -> Status {
    if (allAtMostZero(radii)) {
      paintWhole(step, *rect, c.stroke.paint, [&](float x, float y) {
        return referencePointInRoundedRect(outer, outer_radii, x, y) &&
               !referencePointInRoundedRect(inner, inner_radii, x, y);
      });
      return {};
    }
    // Coverage is the outer shape's minus the hole's: 1 and 0.25 blend the pixel at 0.75.
    paintCoverage(step, *rect, c.stroke.paint, [&](float x, float y) {
      return std::clamp(referenceRoundedRectCoverage(outer, outer_radii, x, y) -
                            referenceRoundedRectCoverage(inner, inner_radii, x, y),
                        0.0f, 1.0f);
    });
    return {};
  });
}

// The first column of `rect` whose centre lies at or right of `x`.
std::uint64_t firstColumnFrom(PixelRect rect, float x) {
  const std::uint64_t end = rect.x + rect.width;
  // A centre v + 0.5 reaches x once v is at least x - 0.5: for x 10.2 the estimate is ceil(9.7) =
  // 10. The two loops at the end correct it against the float centres that the painting uses.
  const double estimate = std::ceil(static_cast<double>(x) - 0.5);
  std::uint64_t column = rect.x;
  // Also catches NaN, and with the next test leaves only estimates inside the row for the cast. A
  // result equal to end means that no column qualifies.
  if (!(estimate > static_cast<double>(rect.x))) {
    column = rect.x;
  } else if (estimate >= static_cast<double>(end)) {
    column = end;
  } else {
    column = static_cast<std::uint64_t>(estimate);
  }
  while (column > rect.x && static_cast<float>(column - 1) + 0.5f >= x) --column;
  while (column < end && static_cast<float>(column) + 0.5f < x) ++column;
  return column;
}

// An anti-aliased rounded rectangle row by row. On each side of the centre
// the coverage of a row's pixels only grows towards the centre, so the
// pixels covered wholly are contiguous next to it: each side is measured
// from its outer end until the first such pixel, and the rest painted whole.
void paintRoundedRect(const Step& step, PixelRect rect, const Paint& paint, Rect r, CornerRadii radii) {
  const PaintSampler sampler(paint, step.transform);
  SpanPainter painter(step.surface, paint, step.transform, step.render.opacity);
  const std::uint64_t end = rect.x + rect.width;
  const std::uint64_t middle = firstColumnFrom(rect, referenceRoundedRectCentreX(r));
  const auto centre = [](std::uint64_t v) { return static_cast<float>(v) + 0.5f; };
  const bool each_pixel = step.surface.eachPixelMeasured();
  for (std::uint64_t y = rect.y; y < rect.y + rect.height; ++y) {
    const float cy = centre(y);
    // Blends pixel x at its coverage; answers whether that was whole.
    const auto measured = [&](std::uint64_t x) {
      // A whole pixel is reported but not blended, because painter.run starts with it and would
      // blend it a second time. When the surface measures each pixel, this never answers true, so
      // both scans cross their whole half and no run is painted.
      const float c = referenceRoundedRectCoverage(r, radii, centre(x), cy);
      if (c >= 1 && !each_pixel) return true;
      blendCovered(step, sampler, x, y, c);
      return false;
    };
    std::uint64_t x = rect.x;
    while (x < middle && !measured(x)) ++x;
    if (x < middle) painter.run(y, x, middle);
    // right is an exclusive end. With middle 8, end 16 and partial columns 14 and 15, the scan
    // stops at 14 and the run covers 8 to 13.
    std::uint64_t right = end;
    while (right > middle && !measured(right - 1)) --right;
    if (right > middle) painter.run(y, middle, right);
  }
}

Status drawRoundedRect(const Step& step) {
  const CanvasCommand& c = step.command;
  const Rect r = referenceDeviceRect(c.rect, step.transform);
  const CornerRadii radii = scaledRadii(c.radii, step.scale);
  const auto rect = pixelRectOf(step.surface, step.area);
  if (!rect) return {};
  const auto key = [&] {
    return memoKey(step, kTagRoundedRect, [&](Wyhash& h) {
      hashRect(h, c.rect);
      hashRadii(h, c.radii);
      referenceMemoHashValue(h, c.paint);
    });
  };
  return memoised(step, *rect, 0, key, [&]() -> Status {
    if (allAtMostZero(radii)) {
      paintWhole(step, *rect, c.paint, [&](float x, float y) {
        return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
      });
      return {};
    }
    if (!(std::fmin(r.width, r.height) > 0)) return {};
    paintRoundedRect(step, *rect, c.paint, r, radii);
    return {};
  });
}

Status drawLine(const Step& step) {
  const CanvasCommand& c = step.command;
  const float width = std::fmax(c.stroke.width, 0.0f) * step.scale;
  if (!(width > 0)) return {};
  const float half = width / 2;
  const auto rect = pixelRectOf(step.surface, step.area);
  if (!rect) return {};
  const Point p = step.transform.map(c.from);
  const Point q = step.transform.map(c.to);
  const Point d{q.x - p.x, q.y - p.y};
  const float length2 = d.x * d.x + d.y * d.y;
  // Paints by distance to the segment, t being the nearest point's place along it. Clamping t
  // gives round ends: from (0, 0) to (10, 0), the point (12, 1) has t 1.2 held at 1 and lies about
  // 2.24 away, so half 3 paints it. A line of almost no length keeps t 0, which avoids a division
  // by zero and draws a dot.
  paintWhole(step, *rect, c.stroke.paint, [&](float x, float y) {
    float t = 0;
    if (length2 > 1e-6f) t = std::clamp(((x - p.x) * d.x + (y - p.y) * d.y) / length2, 0.0f, 1.0f);
    const float dx = x - (p.x + t * d.x);
    const float dy = y - (p.y + t * d.y);
    return std::sqrt(dx * dx + dy * dy) <= half;
  });
  return {};
}

Status unsupportedOnFailure(Status status) {
  if (!status) return fail(Error::ReferenceRenderUnsupportedCommand);
  return {};
}

Status drawFillPath(const Step& step) {
  const auto rect = pixelRectOf(step.surface, step.area);
  if (!rect) return {};
  Rasterizer& rasterizer = step.surface.context().rasterizer;
  rasterizer.reset();
  TRY(unsupportedOnFailure(accumulateFillEdges(rasterizer, step.command.elements, step.transform)));
  // Under even-odd, a contour nested in another cuts a hole whatever its direction.
  return unsupportedOnFailure(sweepInto(step, *rect, FillRule::even_odd, step.command.paint, false));
}

Status drawStrokePath(const Step& step) {
  const CanvasCommand& c = step.command;
  const float width = std::fmax(c.stroke.width, 0.0f) * step.scale;
  if (!(width > 0)) return {};
  const auto rect = pixelRectOf(step.surface, step.area);
  if (!rect) return {};
  ReferenceRenderContext& context = step.surface.context();
  context.rasterizer.reset();
  const StrokeStyle style{width, 4.0f, static_cast<std::uint8_t>(c.round_cap ? 1 : 0), 1};
  TRY(unsupportedOnFailure(
      accumulateStrokeEdges(context.rasterizer, context.stroke_points, c.elements, step.transform, style)));
  // Winding rather than even-odd: where parts of the outline running the same way overlap, the
  // area stays filled instead of being cut out.
  return unsupportedOnFailure(sweepInto(step, *rect, FillRule::winding, c.stroke.paint, false));
}

// Distance from (x, y) to the rounded rectangle, 0 inside: to the corner
// circle in a corner region, to the rectangle elsewhere.
float distanceToRoundedRect(Rect r, CornerRadii radii, float x, float y) {
  if (referencePointInRoundedRect(r, radii, x, y)) return 0;
  const auto corner = roundedRectCornerAt(r, radii, x, y);
  if (corner && corner->radius > 0) {
    // With a corner centre at (4, 4) and radius 4, the point (1, 0) is 5 from the centre, so 1
    // from the shape.
    return std::fmax(std::hypot(x - corner->centre.x, y - corner->centre.y) - corner->radius, 0.0f);
  }
  const float right = r.x + r.width;
  const float bottom = r.y + r.height;
  const float dx = std::fmax(std::fmax(r.x - x, x - right), 0.0f);
  const float dy = std::fmax(std::fmax(r.y - y, y - bottom), 0.0f);
  return std::sqrt(dx * dx + dy * dy);
}

// The shadow's shape: the rectangle moved by the offset, grown by a positive
// spread or shrunk by a negative one.
Rect shadowShape(const CanvasCommand& c) {
  Rect shape = standardizedRect(c.rect);
  shape.x += c.offset.x;
  shape.y += c.offset.y;
  if (c.spread >= 0) return {shape.x - c.spread, shape.y - c.spread, shape.width + 2 * c.spread,
                             shape.height + 2 * c.spread};
  const float shrink = std::fabs(c.spread);
  // Shrinking takes the spread from both sides and stops at size 0: width 10 with spread -3 moves
  // x by 3 and leaves 4; spread -8 leaves 0, which drawShadow skips.
  return {shape.x + std::fmin(shrink, shape.width), shape.y + std::fmin(shrink, shape.height),
          std::fmax(shape.width + 2 * c.spread, 0.0f), std::fmax(shape.height + 2 * c.spread, 0.0f)};
}

Status drawShadow(const Step& step) {
  const CanvasCommand& c = step.command;
  const Rect shape = referenceDeviceRect(shadowShape(c), step.transform);
  if (!(shape.width > 0) || !(shape.height > 0)) return {};
  const float limit = std::fmin(shape.width, shape.height) / 2;
  const auto device = [&](float radius) {
    // The size check above keeps limit from being negative, as std::clamp requires. Radius 4 with
    // spread 2 at scale 2 gives 12, cut to 10 in a shape whose shorter side is 20.
    return std::clamp(std::fmax(radius + c.spread, 0.0f) * step.scale, 0.0f, limit);
  };
  const CornerRadii radii{device(c.radii.top_left), device(c.radii.top_right), device(c.radii.bottom_right),
                          device(c.radii.bottom_left)};
  const float blur = std::fmax(c.blur, 0.0f) * step.scale;
  const auto rect = pixelRectOf(step.surface, step.area);
  if (!rect) return {};
  const auto key = [&] {
    return memoKey(step, kTagShadow, [&](Wyhash& h) {
      hashRect(h, c.rect);
      hashRadii(h, c.radii);
      memoHashF32(h, c.offset.x);
      memoHashF32(h, c.offset.y);
      memoHashF32(h, c.blur);
      memoHashF32(h, c.spread);
      hashColor(h, c.color);
    });
  };
  return memoised(step, *rect, 0, key, [&]() -> Status {
    const auto blendAt = [&](std::uint64_t x, std::uint64_t y, float cx, float cy) {
      const float d = distanceToRoundedRect(shape, radii, cx, cy);
      float factor = 1;
      if (blur > 0) {
        const float t = std::clamp(1 - d / blur, 0.0f, 1.0f);
        // Eases the fade at both ends: at distance 0 the factor is 1, at a quarter of blur about
        // 0.84, at half 0.5, and from blur outwards the pixel is left alone.
        factor = t * t * (3 - 2 * t);
        if (!(factor > 0)) return;
      } else if (d > 0) {
        return;
      }
      const Color color{c.color.r, c.color.g, c.color.b, c.color.a * std::clamp(factor, 0.0f, 1.0f)};
      step.surface.setPixel(x, y, blendRgba8(step.surface.pixel(x, y), color, step.render.opacity));
    };
    if (step.surface.eachPixelMeasured()) {
      forEachPixel(*rect, blendAt);
      return {};
    }
    // Inside the shape the distance is 0 and the factor 1: runs of whole
    // pixels of the shadow colour.
    Paint paint;
    paint.color = c.color;
    SpanPainter painter(step.surface, paint, step.transform, step.render.opacity);
    for (std::uint64_t y = rect->y; y < rect->y + rect->height; ++y) {
      const float cy = static_cast<float>(y) + 0.5f;
      const std::uint64_t end = rect->x + rect->width;
      // Holds the first column of the open run; end means none, which works since x never reaches
      // end inside the loop.
      std::uint64_t run = end;
      for (std::uint64_t x = rect->x; x < end; ++x) {
        const float cx = static_cast<float>(x) + 0.5f;
        if (referencePointInRoundedRect(shape, radii, cx, cy)) {
          if (run == end) run = x;
          continue;
        }
        // exchange hands over the start and closes the run in one step: with columns 5 to 9
        // inside, column 10 paints those five and is then blended by its own distance.
        if (run != end) painter.run(y, std::exchange(run, end), x);
        blendAt(x, y, cx, cy);
      }
      // A run reaching the right edge meets no outside pixel to close it.
      if (run != end) painter.run(y, run, end);
    }
    return {};
  });
}

using KindDraw = Status (*)(const Step&);

// Drawing of the kinds fill_rect .. blur, in kind order.
constexpr KindDraw kKindDraws[] = {
    drawFillRect, drawStrokeRect, drawRoundedRect, drawLine, drawFillPath,
    drawStrokePath, drawImage, drawText, drawShadow, drawBlur,
};
// Catches a missing or extra entry but not a wrong order, so a change to the enum's order must be
// repeated in the table.
static_assert(std::size(kKindDraws) == kCanvasCommandKindCount - static_cast<std::size_t>(CanvasCommandKind::fill_rect));

}  // namespace

// The upright box around the mapped corners, all four being needed because a rotation can put any
// of them outermost: a unit square turned by 45 degrees gives a side of about 1.41.
Rect referenceDeviceRect(Rect rect, const AffineTransform& transform) {
  const Rect r = standardizedRect(rect);
  const Point corners[4] = {transform.map({r.x, r.y}), transform.map({r.x + r.width, r.y}),
                            transform.map({r.x, r.y + r.height}), transform.map({r.x + r.width, r.y + r.height})};
  float x0 = corners[0].x;
  float y0 = corners[0].y;
  float x1 = corners[0].x;
  float y1 = corners[0].y;
  for (const Point& p : corners) {
    x0 = std::fmin(x0, p.x);
    y0 = std::fmin(y0, p.y);
    x1 = std::fmax(x1, p.x);
    y1 = std::fmax(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// The longer of the two mapped unit axes, so scaling by 2 and 3 gives 3. The floor keeps the scale
// above 0 for a collapsed transform.
float referenceTransformScale(const AffineTransform& t) {
  return std::fmax(std::fmax(std::sqrt(t.a * t.a + t.b * t.b), std::sqrt(t.c * t.c + t.d * t.d)), 0.0001f);
}

Rect referenceScaledRect(Rect r, float s) { return {r.x * s, r.y * s, r.width * s, r.height * s}; }

// The drawing command's own rect, radii and widths stay as they are, because the scaled transform
// carries the factor to them when drawn; scaling both would apply it twice.
RenderCommand referenceScaledCommand(const RenderCommand& command, float scale) {
  RenderCommand copy = command;
  if (scale == 1) return copy;
  for (float& value : copy.transform) value *= scale;
  if (copy.clip_present != 0) copy.clip = referenceScaledRect(copy.clip, scale);
  copy.local_bounds = referenceScaledRect(copy.local_bounds, scale);
  copy.bounds = referenceScaledRect(copy.bounds, scale);
  return copy;
}

Status renderCommand(ReferenceRenderSurface& surface, const RenderCommand& command, std::optional<Rect> clip) {
  Rect area = standardizedRect(command.bounds);
  if (clip) area = intersect(area, standardizedRect(*clip));
  // Comes before the kind is looked at, so an unsupported kind with an empty area succeeds.
  if (!(area.width > 0) || !(area.height > 0)) return {};
  // Rejects kinds before the table's first entry, for which the unsigned subtraction below would
  // wrap.
  if (command.command.kind < CanvasCommandKind::fill_rect) return fail(Error::ReferenceRenderUnsupportedCommand);
  const auto index = static_cast<std::size_t>(command.command.kind) - static_cast<std::size_t>(CanvasCommandKind::fill_rect);
  if (index >= std::size(kKindDraws)) return fail(Error::ReferenceRenderUnsupportedCommand);
  const AffineTransform transform = transformOf(command);
  const Step step{surface, command, command.command, transform, referenceTransformScale(transform), area};
  return kKindDraws[index](step);
}

}  // namespace teskar
