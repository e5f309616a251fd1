/*
 * Turns PNG or vector artwork into the bytes of a 1024-pixel icon. iconFromPng decodes and
 * linearises a bitmap, then either scales it or sets it under the mask; iconFromScene draws a
 * small probe to make the same choice and then draws the scene afresh at its final size. Both end
 * in rgba8FromLinear, which undoes the premultiplication. In between, pixels live in LinearImage,
 * and the first error is passed up through TRY until buildDockIcon drops it.
 */
#include "teskar/host/macos/app_icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "teskar/vector/path_builder.hpp"
#include "teskar/vector/rasterizer.hpp"
#include "teskar/vector/stroke.hpp"

namespace teskar::app_icon {
namespace {

// Fractions of the side; twice the margin plus the body makes 1. At side 1024 they give 100, 824
// and 185.4, so the mask's straight edges meet kBodyOffset and kBodySide: change them together.
constexpr float kMaskMargin = 0.09765625f;
constexpr float kMaskBody = 0.8046875f;
constexpr float kMaskRadius = 0.1810546875f;
constexpr float kMiterLimit = 4.0f;
constexpr float kVisibleAlpha = 0.0001f;
constexpr std::size_t kMaskPathCapacity = 64;
constexpr std::uint64_t kMaxCanvasSide = 2147483647;

// IEC 61966-2-1, both ways.
float srgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float linearToSrgb(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

// Filled once, on the first call; initialisation of a static local is thread-safe, and later calls
// only read.
const std::array<float, 256>& linearTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = srgbToLinear(static_cast<float>(i) / 255.0f);
    return t;
  }();
  return table;
}

// Divides the premultiplied channel by alpha before encoding, then rounds to the nearest byte.
// Channel 0.25 at alpha 0.5 is 0.5 in linear light, about 0.735 in sRGB, so byte 188. Alpha must
// be above 0, which rgba8FromLinear ensures.
std::uint8_t colourByte(float channel, float alpha) {
  const float c = std::clamp(channel / alpha, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::clamp(std::floor(linearToSrgb(c) * 255.0f + 0.5f), 0.0f, 255.0f));
}

// Adds each delivered coverage to the mask, kept within 0..1.
struct MaskSink {
  Coverage* coverage;

  std::uint64_t width() const { return coverage->side; }
  std::uint64_t height() const { return coverage->side; }
  // Partial coverages of one pixel add up, so the values must start at 0; 0.7 followed by 0.5 ends
  // at 1, not 1.2.
  void pixel(std::uint64_t x, std::uint64_t y, float value) {
    float& cell = coverage->values[y * coverage->side + x];
    cell = std::clamp(cell + std::min(value, 1.0f), 0.0f, 1.0f);
  }
};

// Runs from the top edge's left end through the right, bottom and left sides, each line followed
// by its corner arc. At side 1024 it starts at (285.4, 100), goes straight to (738.6, 100) and
// curves to (924, 285.4).
Status addMaskPath(PathBuilder<kMaskPathCapacity>& path, float side) {
  const float m = side * kMaskMargin;
  const float b = side * kMaskBody;
  const float r = side * kMaskRadius;
  const float e = m + b;
  TRY(path.moveTo({m + r, m}));
  TRY(path.lineTo({e - r, m}));
  TRY(path.arcTo({e, m + r}, r, r));
  TRY(path.lineTo({e, e - r}));
  TRY(path.arcTo({e - r, e}, r, r));
  TRY(path.lineTo({m + r, e}));
  TRY(path.arcTo({m, e - r}, r, r));
  TRY(path.lineTo({m, m + r}));
  TRY(path.arcTo({m + r, m}, r, r));
  return path.close();
}

RasterClip wholeCanvas(std::uint64_t width, std::uint64_t height) {
  return {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

// The pixel's weighted share of one destination pixel's source interval.
struct Interval {
  double from = 0;
  double to = 0;
};

// Neighbours share a boundary computed by the same expression, so no source area is lost or
// counted twice. Three source pixels onto two give 0 to 1.5 and 1.5 to 3.
Interval sourceInterval(std::uint32_t index, std::uint32_t source, std::uint32_t destination) {
  return {double(index) * source / destination, double(index + 1) * source / destination};
}

// Weights each source pixel by its overlap with the intervals and divides by the total: the
// interval 0 to 1.5 takes pixel 0 with weight 1 and pixel 1 with 0.5, over 1.5. Premultiplied
// input keeps transparent pixels from tinting the mean. An empty source leaves the weight at 0 and
// gives zeros.
void resamplePixel(const LinearImage& image, Interval ys, Interval xs, float* out) {
  double sums[4] = {};
  double weight = 0;
  for (double sy = std::floor(ys.from); sy < image.height && sy < ys.to; ++sy) {
    const double oy = std::min(ys.to, sy + 1) - std::max(ys.from, sy);
    for (double sx = std::floor(xs.from); sx < image.width && sx < xs.to; ++sx) {
      const double ox = std::min(xs.to, sx + 1) - std::max(xs.from, sx);
      if (!(ox > 0 && oy > 0)) continue;
      const float* p = image.at(static_cast<std::uint64_t>(sx), static_cast<std::uint64_t>(sy));
      for (int k = 0; k < 4; ++k) sums[k] += ox * oy * p[k];
      weight += ox * oy;
    }
  }
  for (int k = 0; k < 4; ++k) out[k] = weight > 0 ? static_cast<float>(sums[k] / weight) : 0.0f;
}

bool isSquare(const Rgba8Image& image) { return image.width == image.height; }

// Shaped artwork scaled to the icon side.
Result<LinearImage> shapedIcon(LinearImage linear) {
  // Comparing the width is enough, because iconFromPng has already refused artwork that is not
  // square.
  if (linear.width == kIconSide) return linear;
  return boxResample(linear, kIconSide, kIconSide);
}

// Full-bleed artwork in the icon body, clipped by the mask.
Result<LinearImage> fullBleedIcon(const LinearImage& linear) {
  const LinearImage body = TRY(boxResample(linear, kBodySide, kBodySide));
  LinearImage canvas = TRY(transparentImage(kIconSide, kIconSide));
  for (std::uint32_t y = 0; y < kBodySide; ++y) {
    // Copies one row of 824 pixels, four floats each, starting 100 pixels in; the margin keeps its
    // zeros.
    std::memcpy(canvas.at(kBodyOffset, kBodyOffset + y), body.at(0, y), std::size_t{kBodySide} * 4 * sizeof(float));
  }
  const Coverage mask = TRY(macosMaskCoverage(kIconSide));
  applyMask(canvas, mask);
  return canvas;
}

// Paints the fill first and the stroke over it. Both use the caller's rasterizer, which is reset
// before each so that edges of an earlier outline do not join the next sweep.
Status drawShape(LinearImage& canvas, const VectorScene& scene, const IconShape& shape,
                 const AffineTransform& transform, float scale, Rasterizer& rasterizer) {
  // The start is clamped before the count, so the subtraction cannot wrap. With 10 elements, a
  // shape starting at 8 and asking for 5 gets 2.
  const std::uint64_t first = std::min<std::uint64_t>(shape.first_element, scene.elements.size());
  const std::uint64_t count = std::min<std::uint64_t>(shape.element_count, scene.elements.size() - first);
  const std::span<const PathElement> elements = scene.elements.subspan(first, count);
  const RasterClip clip = wholeCanvas(canvas.width, canvas.height);
  if (std::optional<ColorSink> sink = linearPaintSink(canvas, shape.fill)) {
    rasterizer.reset();
    TRY(accumulateFillEdges(rasterizer, elements, transform));
    TRY(rasterizer.sweep(FillRule::winding, clip, *sink));
  }
  // The stroke width is in scene units, so it is scaled like the path: 2 units at scale 3.2 make
  // 6.4 pixels.
  const float width = shape.stroke_width * scale;
  std::optional<ColorSink> stroke = linearPaintSink(canvas, shape.stroke);
  if (stroke && width > 0) {
    rasterizer.reset();
    const StrokeStyle style{width, kMiterLimit, shape.round_cap, shape.round_join};
    TRY(accumulateStrokeEdges(rasterizer, elements, transform, style));
    TRY(rasterizer.sweep(FillRule::winding, clip, *stroke));
  }
  return {};
}

// The limit of 0.004 lies just above 1/255, so a corner as faint as one 8-bit step still counts as
// clear.
bool probeCornersClear(const LinearImage& probe) {
  const std::uint64_t last = kProbeSide - 1;
  for (auto [x, y] : {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {last, 0}, {0, last}, {last, last}}) {
    if (probe.at(x, y)[3] > kProbeCornerAlpha) return false;
  }
  return true;
}

}  // namespace

Result<LinearImage> transparentImage(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t floats = std::uint64_t{width} * height * 4;
  auto pixels = tryAllocate<float>(floats);
  if (!pixels) return fail(Error::OutOfMemory);
  // Callers rely on these zeros: shapes are blended over them, and the margin around a full-bleed
  // body is never written.
  std::fill_n(pixels.get(), floats, 0.0f);
  return LinearImage{width, height, std::move(pixels)};
}

float linearFromByte(std::uint8_t byte) { return linearTable()[byte]; }

Result<LinearImage> linearFromRgba8(const Rgba8Image& image) {
  LinearImage linear = TRY(transparentImage(image.width, image.height));
  const std::uint64_t count = linear.pixelCount();
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* in = image.pixels.get() + i * 4;
    float* out = linear.pixels.get() + i * 4;
    // Alpha is a plain fraction and does not go through the sRGB curve. Multiplying by it discards
    // the colour of fully transparent pixels.
    const float a = static_cast<float>(in[3]) / 255.0f;
    for (int k = 0; k < 3; ++k) out[k] = a * linearFromByte(in[k]);
    out[3] = a;
  }
  return linear;
}

Result<Rgba8Image> rgba8FromLinear(const LinearImage& image) {
  Rgba8Image out{image.width, image.height, tryAllocate<std::uint8_t>(image.pixelCount() * 4)};
  if (!out.pixels) return fail(Error::OutOfMemory);
  for (std::uint64_t i = 0; i < image.pixelCount(); ++i) {
    const float* in = image.pixels.get() + i * 4;
    std::uint8_t* px = out.pixels.get() + i * 4;
    const float a = std::clamp(in[3], 0.0f, 1.0f);
    // Such a pixel would round to alpha byte 0 anyway; leaving here keeps colourByte from dividing
    // by almost nothing.
    if (!(a > kVisibleAlpha)) {
      std::memset(px, 0, 4);
      continue;
    }
    for (int k = 0; k < 3; ++k) px[k] = colourByte(in[k], a);
    px[3] = static_cast<std::uint8_t>(std::lround(a * 255.0f));
  }
  return out;
}

// Also enlarges: at twice the size each destination pixel covers half a source pixel, so pixels
// are repeated rather than blended.
Result<LinearImage> boxResample(const LinearImage& image, std::uint32_t width, std::uint32_t height) {
  LinearImage out = TRY(transparentImage(width, height));
  for (std::uint32_t i = 0; i < height; ++i) {
    const Interval ys = sourceInterval(i, image.height, height);
    for (std::uint32_t j = 0; j < width; ++j) {
      resamplePixel(image, ys, sourceInterval(j, image.width, width), out.at(j, i));
    }
  }
  return out;
}

Result<Coverage> macosMaskCoverage(std::uint32_t side) {
  Coverage coverage{side, tryAllocate<float>(std::uint64_t{side} * side)};
  if (!coverage.values) return fail(Error::OutOfMemory);
  // MaskSink adds to these values, so they must be zero before the sweep.
  std::fill_n(coverage.values.get(), coverage.count(), 0.0f);
  auto path = std::unique_ptr<PathBuilder<kMaskPathCapacity>>(new (std::nothrow) PathBuilder<kMaskPathCapacity>);
  auto rasterizer = std::unique_ptr<StandardRasterizer>(new (std::nothrow) StandardRasterizer);
  if (!path || !rasterizer) return fail(Error::OutOfMemory);
  TRY(addMaskPath(*path, static_cast<float>(side)));
  TRY(accumulateFillEdges(*rasterizer, {path->elements, path->count}, AffineTransform{}));
  MaskSink sink{&coverage};
  TRY(rasterizer->sweep(FillRule::winding, wholeCanvas(side, side), sink));
  return coverage;
}

// All four channels are scaled because colour is premultiplied; scaling alpha alone would brighten
// the edge. Pixels pair by index, so positions match only when both widths are equal.
void applyMask(LinearImage& image, const Coverage& coverage) {
  const std::uint64_t count = std::min(image.pixelCount(), coverage.count());
  for (std::uint64_t i = 0; i < count; ++i) {
    for (int k = 0; k < 4; ++k) image.pixels[i * 4 + k] *= coverage.values[i];
  }
}

// Needs at least one pixel. For a 4 × 3 image the indices are 0, 3, 8 and 11. Alpha must be
// exactly 0; a corner with alpha 1 makes the artwork full-bleed.
bool cornersTransparent(const Rgba8Image& image) {
  const std::uint64_t w = image.width;
  const std::uint64_t h = image.height;
  const std::uint8_t* p = image.pixels.get();
  const std::uint64_t corners[4] = {0, w - 1, (h - 1) * w, (h - 1) * w + w - 1};
  return std::all_of(std::begin(corners), std::end(corners), [&](std::uint64_t i) { return p[i * 4 + 3] == 0; });
}

Result<Rgba8Image> iconFromPng(std::span<const std::uint8_t> file) {
  const Rgba8Image decoded = TRY(decodeIconPng(file));
  if (!isSquare(decoded)) return fail(Error::ImageDecodeFailed);
  // Decided on the decoded bytes, before resampling can mix a corner with its neighbours.
  const bool shaped = cornersTransparent(decoded);
  LinearImage linear = TRY(linearFromRgba8(decoded));
  const LinearImage icon = shaped ? TRY(shapedIcon(std::move(linear))) : TRY(fullBleedIcon(linear));
  return rgba8FromLinear(icon);
}

// --- Vector artwork ---------------------------------------------------------

std::optional<ColorSink> linearPaintSink(LinearImage& canvas, const IconPaint& paint) {
  if (paint.kind == PaintKind::none) return std::nullopt;
  // The current colour is opaque black here; the paint's own colour and alpha are then ignored.
  const Color straight = paint.kind == PaintKind::current_colour ? Color{0, 0, 0, 1} : paint.colour;
  const float a = std::clamp(straight.a, 0.0f, 1.0f);
  auto channel = [&](float c) { return srgbToLinear(std::clamp(c, 0.0f, 1.0f)) * a; };
  const Color premultiplied{channel(straight.r), channel(straight.g), channel(straight.b), a};
  // The sink writes straight into the canvas's pixels, so the canvas must outlive it.
  return ColorSink{{canvas.pixels.get(), canvas.pixelCount() * 4}, canvas.width, canvas.height, premultiplied};
}

Status rasterizeSvg(LinearImage& canvas, const VectorScene& scene, float offset, float size) {
  const float m = std::max(scene.view_width, scene.view_height);
  // A scene without a view size, or an empty target, draws nothing and counts as success.
  if (!(m > 0) || !(size > 0)) return {};
  // The longer side sets the scale and the shorter one is centred. A 10 × 20 view in a 64 square
  // gets scale 3.2, is 32 wide and starts at x = 16.
  const float s = size / m;
  const float tx = offset + (size - scene.view_width * s) / 2 - scene.view_origin.x * s;
  const float ty = offset + (size - scene.view_height * s) / 2 - scene.view_origin.y * s;
  // Must come before drawShape, where wholeCanvas narrows both sides to 32-bit signed integers.
  if (canvas.width > kMaxCanvasSide || canvas.height > kMaxCanvasSide) return fail(Error::VectorRasterTooWide);
  const AffineTransform transform{s, 0, 0, s, tx, ty};
  auto rasterizer = std::unique_ptr<StandardRasterizer>(new (std::nothrow) StandardRasterizer);
  if (!rasterizer) return fail(Error::OutOfMemory);
  // Later shapes cover earlier ones. The clip is the whole canvas, not the target square, so parts
  // outside the view box may spill beyond it.
  for (const IconShape& shape : scene.shapes) TRY(drawShape(canvas, scene, shape, transform, s, *rasterizer));
  return {};
}

Result<Rgba8Image> iconFromScene(const VectorScene& scene) {
  LinearImage probe = TRY(transparentImage(kProbeSide, kProbeSide));
  TRY(rasterizeSvg(probe, scene, 0, kProbeSide));
  const bool shaped = probeCornersClear(probe);
  // Frees the probe's pixels before the large icon is allocated.
  probe = {};
  LinearImage icon = TRY(transparentImage(kIconSide, kIconSide));
  if (shaped) {
    TRY(rasterizeSvg(icon, scene, 0, kIconSide));
  } else {
    // The vectors are drawn again at body size instead of shrinking a bitmap; the mask then also
    // cuts off whatever spilled into the margin.
    TRY(rasterizeSvg(icon, scene, kBodyOffset, kBodySide));
    const Coverage mask = TRY(macosMaskCoverage(kIconSide));
    applyMask(icon, mask);
  }
  return rgba8FromLinear(icon);
}

void buildDockIcon(const TeskarAppKitInterface& host_functions, TeskarAppKitHandle host,
                   std::span<const std::uint8_t> artwork) {
  const Result<Rgba8Image> icon = iconFromPng(artwork);
  if (!icon) return;
  // Both routes of iconFromPng end at kIconSide, so the constants match the buffer. The pixels are
  // freed on return, so the pointer is good only for this call.
  host_functions.setDockIconRgba(host, icon->pixels.get(), kIconSide, kIconSide);
}

}  // namespace teskar::app_icon
