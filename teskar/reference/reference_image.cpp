// draw_image: the image's source rectangle fitted into the destination and
// sampled at every pixel centre, through a scaled copy when the surface's
// memo holds or can make one.
#include <cmath>

#include "teskar/canvas/model/render_fingerprints.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_steps.hpp"

namespace teskar::render_steps {
namespace {

// Largest |x|, |y|, width and height of a fitted rectangle a copy is made for.
constexpr float kImageScaleMaxExtent = 4194304.0f;

// Linear scan in which the first image with a matching id wins. The pointer aims into the
// surface's list; null makes drawImage return success without touching a pixel.
const ReferenceImage* findImage(const ReferenceRenderSurface& surface, std::uint64_t id) {
  for (const ReferenceImage& image : surface.images()) {
    if (image.image_id == id) return &image;
  }
  return nullptr;
}

// True when the image's pixel slice holds width × height × 4 bytes, the
// product checked at every step.
bool pixelsComplete(const ReferenceImage& image) {
  std::uint64_t bytes = 0;
  // The second product is tried only if the first fitted, so the size test sees an exact byte
  // count: 2 × 3 pixels need 24 bytes.
  return !__builtin_mul_overflow(image.width, image.height, &bytes) && !__builtin_mul_overflow(bytes, 4, &bytes) &&
         image.pixels.size() >= bytes;
}

// The source rectangle within the image; size 0 when nothing is left.
Rect clampedSource(const CanvasCommand& c, const ReferenceImage& image) {
  const Rect s = c.src_present ? standardizedRect(c.src)
                               : Rect{0, 0, static_cast<float>(image.width), static_cast<float>(image.height)};
  // With an image 100 wide, a source at x -10 and width 30 gives x0 0 and x1 20, so 20 columns
  // remain. The fit then uses this trimmed shape, not the one the command asked for.
  const float x0 = std::fmax(s.x, 0.0f);
  const float y0 = std::fmax(s.y, 0.0f);
  const float x1 = std::fmin(s.x + s.width, static_cast<float>(image.width));
  const float y1 = std::fmin(s.y + s.height, static_cast<float>(image.height));
  if (!(x1 > x0) || !(y1 > y0)) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Keeps the source's aspect ratio unless stretching. A 200 × 100 source in a 100 × 100 destination
// has ra 2 and rd 1: contain gives 100 × 50 placed 25 lower, the remaining case 200 × 100 starting
// 50 further left. Sizes must be positive, as the heights are divisors; drawImage checks that
// first.
Rect fitted(ImageFit fit, Rect source, Rect dst) {
  if (fit == ImageFit::stretch) return dst;
  const float ra = source.width / source.height;
  const float rd = dst.width / dst.height;
  const bool wider = rd > ra;
  const bool by_height = fit == ImageFit::contain ? wider : !wider;
  const float w = by_height ? dst.height * ra : dst.width;
  const float h = by_height ? dst.height : dst.width / ra;
  return {dst.x + (dst.width - w) / 2, dst.y + (dst.height - h) / 2, w, h};
}

struct Placement {
  Rect fitted;  // device pixels
  CornerRadii radii;
  bool rounded = false;
  PixelRect rect;  // pixels drawn
  float coverage = 0;

  // Left and top edges belong to the rectangle, right and bottom don't, so two rectangles sharing
  // an edge never both claim a centre lying on it.
  bool covers(float x, float y) const {
    const Rect& f = fitted;
    if (!(f.x <= x && x < f.x + f.width && f.y <= y && y < f.y + f.height)) return false;
    return !rounded || referencePointInRoundedRect(f, radii, x, y);
  }
};

Color byteColor(Rgba8 p) {
  return {static_cast<float>(p.r) / 255.0f, static_cast<float>(p.g) / 255.0f, static_cast<float>(p.b) / 255.0f,
          static_cast<float>(p.a) / 255.0f};
}

void drawSampled(const Step& step, const Placement& place, const ReferenceImage& image, Rect source, bool smooth) {
  const Rect& f = place.fitted;
  forEachPixel(place.rect, [&](std::uint64_t x, std::uint64_t y, float cx, float cy) {
    if (!place.covers(cx, cy)) return;
    // Fractions are taken of the whole fitted rectangle, not of the clipped pixels, so clipping
    // hides part of the image without shifting it. With f.x 10 and width 4, the centre 11.5 gives
    // u 0.375.
    const float u = clampUnit((cx - f.x) / f.width);
    const float v = clampUnit((cy - f.y) / f.height);
    const Color color = byteColor(referenceSampleImage(image, source, smooth, u, v));
    step.surface.setPixel(x, y, blendRgba8(step.surface.pixel(x, y), color, place.coverage));
  });
}

void drawFromCopy(const Step& step, const Placement& place, const ImageScaleKey& key, const std::uint8_t* copy) {
  const double left = std::floor(double{place.fitted.x});
  const double top = std::floor(double{place.fitted.y});
  forEachPixel(place.rect, [&](std::uint64_t x, std::uint64_t y, float cx, float cy) {
    if (!place.covers(cx, cy)) return;
    const double i = static_cast<double>(x) - left;
    const double j = static_cast<double>(y) - top;
    // Must come before the casts below, since converting a negative double to an unsigned integer
    // is undefined; it also keeps the read inside the copy.
    if (i < 0 || j < 0 || i >= static_cast<double>(key.copy_width) || j >= static_cast<double>(key.copy_height)) return;
    const std::uint8_t* p = copy + (static_cast<std::uint64_t>(j) * key.copy_width + static_cast<std::uint64_t>(i)) * 4;
    step.surface.setPixel(x, y, blendRgba8(step.surface.pixel(x, y), byteColor({p[0], p[1], p[2], p[3]}), place.coverage));
  });
}

void fillCopy(std::uint8_t* copy, const ImageScaleKey& key, const ReferenceImage& image) {
  for (std::uint64_t j = 0; j < key.copy_height; ++j) {
    for (std::uint64_t i = 0; i < key.copy_width; ++i) {
      // The same position as in drawSampled, measured from the copy's corner: for a fitted x of
      // 10.25, column 0 lies at 0.5 - 0.25 = 0.25, just as centre 10.5 does. Centres outside the
      // fitted rectangle are clamped to its edge, and covers drops them when drawing.
      const float u = clampUnit((static_cast<float>(i) + 0.5f - key.offset_x) / key.fitted_width);
      const float v = clampUnit((static_cast<float>(j) + 0.5f - key.offset_y) / key.fitted_height);
      const Rgba8 p = referenceSampleImage(image, key.source, key.smooth != 0, u, v);
      std::uint8_t* out = copy + (j * key.copy_width + i) * 4;
      out[0] = p.r;
      out[1] = p.g;
      out[2] = p.b;
      out[3] = p.a;
    }
  }
}

// Draws through the memo's scaled copies; false when the image must be
// sampled directly.
bool drawThroughCopy(const Step& step, const Placement& place, const ReferenceImage& image, Rect source, bool smooth) {
  ReferenceRenderMemo* memo = step.surface.memo();
  const Rect& f = place.fitted;
  if (memo == nullptr || !(f.width > 0) || !(f.height > 0)) return false;
  // Negated comparisons refuse NaN too, and the limit keeps the conversions to unsigned sizes
  // below in range.
  if (!(std::fabs(f.x) <= kImageScaleMaxExtent) || !(std::fabs(f.y) <= kImageScaleMaxExtent) ||
      !(f.width <= kImageScaleMaxExtent) || !(f.height <= kImageScaleMaxExtent)) {
    return false;
  }
  const float left = std::floor(f.x);
  const float top = std::floor(f.y);
  const RenderImageResource resource{image.image_id, {image.description[0], image.description[1]}, 0, image.pixels};
  // Only the fraction of the position enters, so an image moved by whole pixels can find its copy
  // again: 10.25 and 37.25 both give offset 0.25. Width 4.5 at 10.25 spans columns 10 to 14, so
  // copy_width is 5. Opacity and corner radii are left out because they are applied while drawing.
  const ImageScaleKey key{
      .image_fingerprint = renderImageFingerprintForResource(image.image_id, &resource),
      .copy_width = static_cast<std::uint64_t>(std::ceil(f.x + f.width) - left),
      .copy_height = static_cast<std::uint64_t>(std::ceil(f.y + f.height) - top),
      .source = source,
      .fitted_width = f.width,
      .fitted_height = f.height,
      .offset_x = f.x - left,
      .offset_y = f.y - top,
      .smooth = static_cast<std::uint8_t>(smooth ? 1 : 0),
  };
  if (const std::uint8_t* copy = memo->findImageScale(key)) {
    drawFromCopy(step, place, key, copy);
    return true;
  }
  // A copy already held serves clipped draws too, but a new one is made only when nothing of it is
  // clipped away, so no hidden part is sampled just to fill it.
  const bool whole = place.rect.width == key.copy_width && place.rect.height == key.copy_height;
  if (!whole || memo->image_stores >= kImageScaleMaxStores) return false;
  std::uint8_t* copy = memo->storeImageScale(key);
  if (copy == nullptr) return false;
  fillCopy(copy, key, image);
  ++memo->image_stores;
  drawFromCopy(step, place, key, copy);
  return true;
}

}  // namespace

Status drawImage(const Step& step) {
  const CanvasCommand& c = step.command;
  const ReferenceImage* image = findImage(step.surface, c.image);
  if (image == nullptr) return {};
  if (!pixelsComplete(*image)) return fail(Error::ReferenceRenderUnsupportedCommand);
  const Rect source = clampedSource(c, *image);
  if (!(source.width > 0) || !(source.height > 0)) return {};
  const Rect dst = standardizedRect(c.dst);
  if (!(dst.width > 0) || !(dst.height > 0)) return {};
  Placement place;
  // Fitting happens in the command's own space and the result is mapped afterwards. The mapping
  // returns an upright bounding box, which a rotated image fills unrotated.
  place.fitted = referenceDeviceRect(fitted(c.fit, source, dst), step.transform);
  place.radii = {c.radii.top_left * step.scale, c.radii.top_right * step.scale, c.radii.bottom_right * step.scale,
                 c.radii.bottom_left * step.scale};
  place.rounded = place.radii.top_left > 0 || place.radii.top_right > 0 || place.radii.bottom_right > 0 ||
                  place.radii.bottom_left > 0;
  const auto rect = pixelRectOf(step.surface, intersect(place.fitted, step.area));
  if (!rect) return {};
  place.rect = *rect;
  place.coverage = clampUnit(c.opacity) * step.render.opacity;
  const bool smooth = c.sampling == ImageSampling::linear;
  // A false answer means nothing has been blended yet, so sampling directly afterwards can't blend
  // a pixel twice.
  if (!drawThroughCopy(step, place, *image, source, smooth)) drawSampled(step, place, *image, source, smooth);
  return {};
}

}  // namespace teskar::render_steps
