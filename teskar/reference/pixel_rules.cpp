/*
 * Computes reference pixels on the CPU: blending, gradient and image sampling, pixel bounds, and
 * rounded-rectangle hit tests and coverage. Colours travel as unit floats, pixels as bytes with
 * unpremultiplied alpha. Gradients, smooth image sampling and blendLinearEdge mix colour in linear
 * light, while blendRgba8 mixes the encoded values directly. The functions keep no state between
 * calls, apart from the shared transfer tables that some of them fetch.
 */
#include "teskar/reference/pixel_rules.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/reference/transfer_tables.hpp"

namespace teskar {
namespace {

float mix(float a, float b, float t) { return a + (b - a) * t; }

// A radius clamped to [0, limit]; NaN becomes 0.
float clampRadius(float r, float limit) { return std::fmin(std::fmax(r, 0.0f), limit); }

float channel(Color c, int i) { return i == 0 ? c.r : i == 1 ? c.g : c.b; }
std::uint8_t channel(Rgba8 c, int i) { return i == 0 ? c.r : i == 1 ? c.g : c.b; }

Rgba8 withChannels(const std::uint8_t (&rgb)[3], std::uint8_t a) { return {rgb[0], rgb[1], rgb[2], a}; }

float imageCoordinate(float origin, float fraction, float extent) { return origin + clampUnit(fraction) * extent; }

// Size must be at least 1, because size - 1 would wrap at 0. The range is tested before the cast,
// since converting a negative or too large double to an unsigned integer is undefined. With size
// 4, -1 gives 0, 2.7 gives 2 and 9 gives 3.
std::uint64_t clampIndex(double value, std::uint64_t size) {
  value = finiteOrZero(value);
  if (value <= 0) return 0;
  if (value >= static_cast<double>(size - 1)) return size - 1;
  return static_cast<std::uint64_t>(value);
}

}  // namespace


Rgba8 colorToRgba8(Color color) {
  return {unitToByte(color.r), unitToByte(color.g), unitToByte(color.b), unitToByte(color.a)};
}

namespace {

// The source's share of a blend.
float sourceAlpha(Color source, float coverage) { return clampUnit(clampUnit(coverage) * source.a); }

}  // namespace

// At full source alpha the destination's weight, 1 - as, is zero, so blending over an empty pixel
// gives the result for every destination. A caller can then write the pixel without reading the
// old one.
std::optional<Rgba8> blendReplaces(Color source, float coverage) {
  if (!(sourceAlpha(source, coverage) >= 1)) return std::nullopt;
  return blendRgba8({}, source, coverage);
}

// Source-over on encoded values. With as = 0.5 and ad = 0.5, ao is 0.5 + 0.5 * 0.5 = 0.75.
Rgba8 blendRgba8(Rgba8 destination, Color source, float coverage) {
  const float as = sourceAlpha(source, coverage);
  const float ad = static_cast<float>(destination.a) / 255.0f;
  const float ao = as + ad * (1 - as);
  // Nothing visible remains, and the division by ao below needs a positive value.
  if (!(ao > 0)) return {};
  std::uint8_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    // The weighted sum is premultiplied; dividing by ao turns it back into the unpremultiplied
    // form that pixels store.
    const float mixed =
        (as * clampUnit(channel(source, i)) + ad * (1 - as) * static_cast<float>(channel(destination, i)) / 255.0f) /
        ao;
    rgb[i] = unitToByte(mixed);
  }
  return withChannels(rgb, unitToByte(ao));
}

// Weighs the source by coverage alone; its alpha is not read. White over opaque black at coverage
// 0.5 gives 0.5 in linear light, which encodes to about 0.735, where blendRgba8 would give 0.5.
Rgba8 blendLinearEdge(Rgba8 destination, Color source, float coverage) {
  const TransferTables& tables = ensureTransferTables();
  const Rgba8 s = colorToRgba8(source);
  const float c = clampUnit(coverage);
  const float ad = static_cast<float>(destination.a) / 255.0f;
  const float ao = c + (1 - c) * ad;
  std::uint8_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    const float linear =
        (c * tables.srgb_to_linear[channel(s, i)] + (1 - c) * ad * tables.srgb_to_linear[channel(destination, i)]) / ao;
    // The clamp keeps the index within 0 to 4095, so the table must have at least 4096 entries.
    const auto index = static_cast<int>(std::round(clampUnit(linear) * 4095.0f));
    rgb[i] = unitToByte(tables.linear_to_srgb[index]);
  }
  return withChannels(rgb, unitToByte(ao));
}

// Rounds outward, so partly touched pixels are included, then clips to the surface. A rect at x
// 1.2 with width 2 spans pixels 1 to 4, the end excluded, which makes the width 3.
std::optional<PixelRect> referencePixelRect(Rect rect, std::uint64_t surface_width, std::uint64_t surface_height) {
  if (std::fabs(rect.width) <= 0 || std::fabs(rect.height) <= 0) return std::nullopt;
  if (surface_width == 0 || surface_height == 0) return std::nullopt;
  rect = standardizedRect(rect);
  const double x0 = finiteOrZero(std::floor(rect.x));
  const double y0 = finiteOrZero(std::floor(rect.y));
  const double x1 = finiteOrZero(std::ceil(rect.x + std::fabs(rect.width)));
  const double y1 = finiteOrZero(std::ceil(rect.y + std::fabs(rect.height)));
  const double cx0 = std::max(x0, 0.0);
  const double cy0 = std::max(y0, 0.0);
  const double cx1 = std::min(std::max(x1, 0.0), static_cast<double>(surface_width));
  const double cy1 = std::min(std::max(y1, 0.0), static_cast<double>(surface_height));
  // Catches rects wholly outside: one from x -5 to -2 clips to 0 and 0. It also keeps the unsigned
  // subtractions below from wrapping.
  if (cx0 >= cx1 || cy0 >= cy1) return std::nullopt;
  const auto x = std::min(static_cast<std::uint64_t>(cx0), surface_width);
  const auto y = std::min(static_cast<std::uint64_t>(cy0), surface_height);
  return PixelRect{x, y, static_cast<std::uint64_t>(cx1) - x, static_cast<std::uint64_t>(cy1) - y};
}

Color referenceSampleFill(const Paint& paint, const AffineTransform& transform, float x, float y) {
  if (paint.kind == PaintKind::solid) return paint.color;
  const LinearGradient& g = paint.gradient;
  return referenceSampleGradient(g.start, g.end, g.stops, transform, x, y);
}

Color referenceSampleGradient(Point start, Point end, std::span<const GradientStop> stops,
                              const AffineTransform& transform, float x, float y) {
  if (stops.empty()) return {};
  if (stops.size() == 1) return stops[0].color;
  // Only the end points are transformed, so x and y must already be in the mapped space, and the
  // colour bands stay at right angles to the mapped axis even under a skew.
  const Point s = transform.map(start);
  const Point e = transform.map(end);
  const Point d{e.x - s.x, e.y - s.y};
  const float length2 = d.x * d.x + d.y * d.y;
  // Position along the axis, 0 at the start and 1 at the end: from (0,0) to (10,0), x = 2.5 gives
  // 0.25. An axis of almost no length counts as 0 instead of being divided by.
  const float t = length2 > 1e-6f ? ((x - s.x) * d.x + (y - s.y) * d.y) / length2 : 0.0f;
  if (t <= stops[0].offset) return stops[0].color;
  // Finds the first stop at or beyond t, which relies on offsets in ascending order. Past the last
  // stop, its colour continues.
  std::size_t k = 1;
  while (k < stops.size() && !(t <= stops[k].offset)) ++k;
  if (k == stops.size()) return stops.back().color;
  const GradientStop& a = stops[k - 1];
  const GradientStop& b = stops[k];
  const float span = b.offset - a.offset;
  // Stops almost on top of each other form a hard edge that takes the later colour.
  const float f = std::fabs(span) <= 1e-6f ? 1.0f : clampUnit((t - a.offset) / span);
  const auto linearMix = [f](float from, float to) {
    return srgbEncode(clampUnit(mix(srgbDecode(clampUnit(from)), srgbDecode(clampUnit(to)), f)));
  };
  return {linearMix(a.color.r, b.color.r), linearMix(a.color.g, b.color.g), linearMix(a.color.b, b.color.b),
          mix(a.color.a, b.color.a, f)};
}

// Does no bounds check: x and y must lie inside the image. Rows are packed without padding, so in
// an image 4 wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
Rgba8 referenceImagePixel(const ReferenceImage& image, std::uint64_t x, std::uint64_t y) {
  const std::uint8_t* p = image.pixels.data() + (y * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

Rgba8 referenceSampleImage(const ReferenceImage& image, Rect source, bool smooth, float u, float v) {
  if (image.width == 0 || image.height == 0) return {};
  const float fu = imageCoordinate(source.x, u, source.width);
  const float fv = imageCoordinate(source.y, v, source.height);
  if (!smooth) {
    return referenceImagePixel(image, clampIndex(std::floor(fu), image.width),
                               clampIndex(std::floor(fv), image.height));
  }
  // Pixel centres lie at half coordinates. For fu = 2.75, fx is 2.25, so columns 2 and 3 mix with
  // tx = 0.25.
  const float fx = fu - 0.5f;
  const float fy = fv - 0.5f;
  const auto x0 = static_cast<float>(finiteOrZero(std::floor(fx)));
  const auto y0 = static_cast<float>(finiteOrZero(std::floor(fy)));
  const float tx = clampUnit(fx - x0);
  const float ty = clampUnit(fy - y0);
  // Clamping repeats the border pixel at the image's edge. The limit is the image, not the source
  // rect, so neighbours just outside the source can blend in. Widening to double keeps the + 1
  // from being lost in large floats.
  const std::uint64_t cols[2] = {clampIndex(x0, image.width), clampIndex(double{x0} + 1, image.width)};
  const std::uint64_t rows[2] = {clampIndex(y0, image.height), clampIndex(double{y0} + 1, image.height)};
  Rgba8 n[2][2];
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) n[j][i] = referenceImagePixel(image, cols[i], rows[j]);
  }
  const auto alpha = [](Rgba8 p) { return static_cast<float>(p.a) / 255.0f; };
  const auto bilinear = [&](auto value) {
    return mix(mix(value(n[0][0]), value(n[0][1]), tx), mix(value(n[1][0]), value(n[1][1]), tx), ty);
  };
  const float a = bilinear(alpha);
  if (a <= 1e-6f) return {};
  const TransferTables& tables = ensureTransferTables();
  std::uint8_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    // Weighting by alpha keeps the hidden colour of transparent neighbours out of the result;
    // dividing by a below undoes the weight.
    const float premultiplied = bilinear([&](Rgba8 p) { return alpha(p) * tables.srgb_to_linear[channel(p, i)]; });
    rgb[i] = unitToByte(srgbEncode(clampUnit(premultiplied / a)));
  }
  return withChannels(rgb, unitToByte(a));
}

// Finds the corner square that holds the point, with the arc's centre. It expects a standardized
// rect and radii already limited to half the shorter side; with larger ones the squares overlap
// and the first match wins.
std::optional<RoundedCorner> roundedRectCornerAt(Rect r, CornerRadii radii, float x, float y) {
  const float right = r.x + r.width;
  const float bottom = r.y + r.height;
  const float r0 = radii.top_left;
  const float r1 = radii.top_right;
  const float r2 = radii.bottom_right;
  const float r3 = radii.bottom_left;
  if (x < r.x + r0 && y < r.y + r0) return RoundedCorner{r0, {r.x + r0, r.y + r0}};
  if (x >= right - r1 && y < r.y + r1) return RoundedCorner{r1, {right - r1, r.y + r1}};
  if (x >= right - r2 && y >= bottom - r2) return RoundedCorner{r2, {right - r2, bottom - r2}};
  if (x < r.x + r3 && y >= bottom - r3) return RoundedCorner{r3, {r.x + r3, bottom - r3}};
  return std::nullopt;
}

bool referencePointInRoundedRect(Rect rect, CornerRadii radii, float x, float y) {
  const Rect r = standardizedRect(rect);
  if (r.width <= 0 || r.height <= 0) return false;
  // Left and top edges belong to the shape, right and bottom do not, so rects that share an edge
  // never both claim a point.
  if (!(r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height)) return false;
  const float limit = std::min(r.width, r.height) / 2;
  const CornerRadii clamped{clampRadius(radii.top_left, limit), clampRadius(radii.top_right, limit),
                            clampRadius(radii.bottom_right, limit), clampRadius(radii.bottom_left, limit)};
  const auto corner = roundedRectCornerAt(r, clamped, x, y);
  if (!corner) return true;
  const float dx = x - corner->centre.x;
  const float dy = y - corner->centre.y;
  return corner->radius > 0 && dx * dx + dy * dy <= corner->radius * corner->radius;
}

// Turns the signed distance to the outline into coverage over a ramp one unit wide: 0.5 on the
// edge, and 0.75 at a quarter unit inside a straight edge. The quadrant around the centre picks
// the radius.
float referenceRoundedRectCoverage(Rect rect, CornerRadii radii, float x, float y) {
  const Rect r = standardizedRect(rect);
  if (!(std::min(r.width, r.height) > 0)) return 0;
  const float hx = r.width / 2;
  const float hy = r.height / 2;
  const Point c{r.x + hx, r.y + hy};
  const bool top = y < c.y;
  const bool left = x < c.x;
  const float radius =
      top ? (left ? radii.top_left : radii.top_right) : (left ? radii.bottom_left : radii.bottom_right);
  const float rr = clampRadius(radius, std::min(r.width, r.height) / 2);
  const float qx = std::fabs(x - c.x) - hx + rr;
  const float qy = std::fabs(y - c.y) - hy + rr;
  const float m = std::max(qx, qy);
  // Both early exits agree with the ramp: here the point is at least half a unit inside, and on
  // the next line at least half a unit beyond a straight edge.
  if (m <= -0.5f) return 1;
  if (qx - rr >= 0.5f || qy - rr >= 0.5f) return 0;
  const float ox = std::max(qx, 0.0f);
  const float oy = std::max(qy, 0.0f);
  const float d = std::sqrt(ox * ox + oy * oy) + std::min(m, 0.0f) - rr;
  return clampUnit(0.5f - d);
}

// The x at which referenceRoundedRectCoverage changes from the left radii to the right ones.
float referenceRoundedRectCentreX(Rect rect) {
  const Rect r = standardizedRect(rect);
  return r.x + r.width / 2;
}

}  // namespace teskar
