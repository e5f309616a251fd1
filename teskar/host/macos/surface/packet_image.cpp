// Images, shadows and blurs of the packet painter.
#include <algorithm>
#include <cmath>

#include "teskar/base/number_text.hpp"
#include "teskar/base/try_allocate.hpp"
#include "teskar/host/macos/stand_in/image_drawing.hpp"
#include "teskar/host/macos/surface/packet_content.hpp"
#include "teskar/host/macos/surface/packet_painter.hpp"
#include "teskar/host/macos/surface/packet_readers.hpp"
#include "teskar/host/macos/surface/present_math.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {
namespace {

constexpr int kMaxBlurRadius = 64;
constexpr double kShadowShapeAlpha = 0.01;

stand_in::Rect fitted(std::string_view fit, const stand_in::Rect& source, const stand_in::Rect& d) {
  const bool contain = fit == "contain";
  if ((!contain && fit != "cover") || isEmptyRect(d)) return d;
  const double sa = source.width / source.height;
  const double da = d.width / d.height;
  // contain with a wider destination, or cover with a narrower one, keeps
  // the destination's height.
  const bool keep_height = contain == (da > sa);
  const double w = keep_height ? sa * d.height : d.width;
  const double h = keep_height ? d.height : d.width / sa;
  return {d.x + (d.width - w) / 2, d.y + (d.height - h) / 2, w, h};
}

// The largest of the first four radii is above 0.
bool rounds(const PacketValue* radius) {
  const PacketValue* four = TeskarPacketArray(radius, 4);
  if (four == nullptr) return false;
  double largest = 0;
  for (std::size_t i = 0; i < 4; ++i) largest = std::max(largest, packetNumberOr(&four->items()[i], 0));
  return largest > 0;
}

bool drawShadow(const PacketValue& effect, const stand_in::GraphicsContext& target, double opacity, double scale) {
  const std::optional<stand_in::DeviceColor> color = TeskarPacketColor(effect.find("color"), opacity);
  if (!color) return false;
  stand_in::BitmapContext& context = target.cgContext();
  stand_in::BezierPath& shape = context.scratchPath();
  shape.reset();
  TeskarPacketRoundedRectPath(effect.find("radius"), TeskarPacketRect(effect.find("rect")), shape);
  stand_in::DeviceShadow shadow{*color, 0, 0, std::fmax(packetNumberOr(effect.find("blur"), 0), 0)};
  if (const PacketValue* offset = TeskarPacketArray(effect.find("offset"), 2)) {
    shadow.offset_x = packetNumberOr(&offset->items()[0], 0);
    shadow.offset_y = packetNumberOr(&offset->items()[1], 0);
  }
  stand_in::DeviceColor fill = *color;
  fill.alpha = kShadowShapeAlpha;
  context.saveGState();
  context.setShadow(shadow);
  const Status drawn = stand_in::fillPathWithShadow(context, shape, fill, scale);
  context.restoreGState();
  return drawn.has_value();
}

// --- Blur ------------------------------------------------------------------------------------

struct BlurRegion {
  std::int64_t x0, y0, x1, y1;     // pixels that change
  std::int64_t ex0, ey0, ex1, ey1;  // pixels that are read
  int r;
};

std::uint8_t roundByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

// Where pixel (x, y) of the working region sits in a copy of it.
std::size_t workingIndex(const BlurRegion& g, std::int64_t x, std::int64_t y) {
  return static_cast<std::size_t>(((y - g.ey0) * (g.ex1 - g.ex0) + (x - g.ex0)) * 4);
}

// The horizontal running mean of the working copy `a` into `b`, for every
// row of the working region and the columns of the region.
void horizontalPass(const BlurRegion& g, std::int64_t W, const std::uint8_t* a, std::uint8_t* b) {
  for (std::int64_t y = g.ey0; y < g.ey1; ++y) {
    std::uint32_t sum[4] = {};
    std::int64_t lo = std::max<std::int64_t>(g.x0 - g.r, 0);
    std::int64_t hi = std::min<std::int64_t>(g.x0 + g.r, W - 1);
    for (std::int64_t x = lo; x <= hi; ++x) {
      for (int k = 0; k < 4; ++k) sum[k] += a[workingIndex(g, x, y) + k];
    }
    for (std::int64_t x = g.x0; x < g.x1; ++x) {
      const std::int64_t n = hi - lo + 1;
      for (int k = 0; k < 4; ++k) b[workingIndex(g, x, y) + k] = static_cast<std::uint8_t>(sum[k] / n);
      if (x + 1 == g.x1) break;  // the window reads nothing past the region's margin
      const std::int64_t next_lo = std::max<std::int64_t>(x + 1 - g.r, 0);
      const std::int64_t next_hi = std::min<std::int64_t>(x + 1 + g.r, W - 1);
      if (next_lo > lo) for (int k = 0; k < 4; ++k) sum[k] -= a[workingIndex(g, lo, y) + k];
      if (next_hi > hi) for (int k = 0; k < 4; ++k) sum[k] += a[workingIndex(g, next_hi, y) + k];
      lo = next_lo;
      hi = next_hi;
    }
  }
}

// Adds (or takes away) row y of `b` to the column sums of the region.
void addRow(const BlurRegion& g, const std::uint8_t* b, std::int64_t y, std::uint32_t* sums, bool take_away) {
  const std::uint8_t* row = b + workingIndex(g, g.x0, y);
  const auto count = static_cast<std::size_t>(g.x1 - g.x0) * 4;
  for (std::size_t i = 0; i < count; ++i) sums[i] = take_away ? sums[i] - row[i] : sums[i] + row[i];
}

// The vertical running mean of `b` back into the target, row by row with a
// running sum per column (`sums`, 4 per column of the region), each pixel
// moved towards its blurred value as far as the opacity and the clip's
// coverage let it: `mask` (rows of W bytes from the top) when kMasked,
// else every pixel of the region whole.
template <bool kMasked>
void verticalPass(const BlurRegion& g, std::int64_t W, std::int64_t H, const std::uint8_t* a, const std::uint8_t* b,
                  std::uint32_t* sums, stand_in::BitmapContext& target, const std::uint8_t* mask, double alpha) {
  std::int64_t lo = std::max<std::int64_t>(g.y0 - g.r, 0);
  std::int64_t hi = std::min<std::int64_t>(g.y0 + g.r, H - 1);
  std::fill(sums, sums + (g.x1 - g.x0) * 4, 0u);
  for (std::int64_t y = lo; y <= hi; ++y) addRow(g, b, y, sums, false);
  for (std::int64_t y = g.y0; y < g.y1; ++y) {
    const std::int64_t m = hi - lo + 1;
    std::uint8_t* row = target.data() + static_cast<std::uint64_t>(y) * target.bytesPerRow();
    const std::uint8_t* old = a + workingIndex(g, g.x0, y);
    for (std::int64_t x = g.x0; x < g.x1; ++x) {
      const std::uint8_t coverage = kMasked ? mask[y * W + x] : 255;
      const double weight = coverage == 255 ? alpha : alpha * coverage / 255;
      const std::uint32_t* sum = sums + (x - g.x0) * 4;
      const std::uint8_t* o = old + (x - g.x0) * 4;
      std::uint8_t* px = row + static_cast<std::uint64_t>(x) * 4;
      for (int k = 0; k < 4 && coverage != 0; ++k) {
        const double before = o[k];
        const double v = sum[k] / m;
        px[k] = roundByte(before + (v - before) * weight);
      }
    }
    if (y + 1 == g.y1) break;  // the window reads nothing past the region's margin
    const std::int64_t next_lo = std::max<std::int64_t>(y + 1 - g.r, 0);
    const std::int64_t next_hi = std::min<std::int64_t>(y + 1 + g.r, H - 1);
    if (next_lo > lo) addRow(g, b, lo, sums, true);
    if (next_hi > hi) addRow(g, b, next_hi, sums, false);
    lo = next_lo;
    hi = next_hi;
  }
}

// Whether a blur's changes are weighed by the target's clip or reach every
// pixel of its region.
enum class BlurCoverage { clip, whole };

bool applyBlur(const PacketValue* effect, stand_in::BitmapContext* target, const PacketValue* transform,
               bool has_clip, double opacity, double scale, stand_in::Rect clip_rect, BlurCoverage coverage) {
  if (effect == nullptr || target == nullptr) return false;
  const auto W = static_cast<std::int64_t>(target->width());
  const auto H = static_cast<std::int64_t>(target->height());
  if (target->data() == nullptr || W == 0 || H == 0 || target->bytesPerRow() < 4 * target->width()) return false;
  stand_in::Rect rect = TeskarPacketTransformRect(transform, TeskarPacketRect(effect->find("rect")));
  if (has_clip) rect = packetRectIntersection(rect, clip_rect);
  if (isEmptyRect(rect)) return true;
  const double s = scale > 0 ? scale : 1;
  const PixelSpan xs = snapOutward(rect.x, rect.width, s, static_cast<double>(W));
  const PixelSpan ys = snapOutward(rect.y, rect.height, s, static_cast<double>(H));
  BlurRegion g{};
  g.x0 = static_cast<std::int64_t>(xs.lo);
  g.y0 = static_cast<std::int64_t>(ys.lo);
  g.x1 = static_cast<std::int64_t>(xs.hi);
  g.y1 = static_cast<std::int64_t>(ys.hi);
  // The pixels outside the spans the clip lets through keep their bytes:
  // the region is cut to those spans (each pixel left blurs from the same
  // window), and only a mask is asked for pixel by pixel.
  const stand_in::BitmapContext::ClipRows clip =
      coverage == BlurCoverage::clip ? target->clipRows()
                                     : stand_in::BitmapContext::ClipRows{0, 0, target->width(), target->height()};
  g.x0 = std::max(g.x0, static_cast<std::int64_t>(clip.x0));
  g.y0 = std::max(g.y0, static_cast<std::int64_t>(clip.y0));
  g.x1 = std::min(g.x1, static_cast<std::int64_t>(clip.x1));
  g.y1 = std::min(g.y1, static_cast<std::int64_t>(clip.y1));
  if (g.x1 <= g.x0 || g.y1 <= g.y0) return true;
  const double R =
      std::round(std::fmax(s * packetNumberOr(effect->find("radius"), 0) * TeskarPacketTransformScale(transform), 0));
  if (!(R > 0)) return true;
  g.r = static_cast<int>(std::min<double>(R, kMaxBlurRadius));
  const double a = packetClampUnit(opacity);
  if (!(a > 0)) return true;
  g.ex0 = g.x0 >= g.r ? g.x0 - g.r : 0;
  g.ex1 = std::min(W, g.x1 + g.r);
  g.ey0 = g.y0 >= g.r ? g.y0 - g.r : 0;
  g.ey1 = std::min(H, g.y1 + g.r);
  const auto ew = static_cast<std::size_t>(g.ex1 - g.ex0);
  const auto eh = static_cast<std::size_t>(g.ey1 - g.ey0);
  auto copy = tryAllocate<std::uint8_t>(ew * eh * 4);
  auto work = tryAllocate<std::uint8_t>(ew * eh * 4);
  auto sums = tryAllocate<std::uint32_t>(static_cast<std::size_t>(g.x1 - g.x0) * 4);
  if (!copy || !work || !sums) return false;
  for (std::size_t row = 0; row < eh; ++row) {
    const std::uint8_t* from = target->data() + (g.ey0 + row) * target->bytesPerRow() + g.ex0 * 4;
    std::copy(from, from + ew * 4, copy.get() + row * ew * 4);
  }
  horizontalPass(g, W, copy.get(), work.get());
  if (clip.mask != nullptr) {
    verticalPass<true>(g, W, H, copy.get(), work.get(), sums.get(), *target, clip.mask, a);
  } else {
    verticalPass<false>(g, W, H, copy.get(), work.get(), sums.get(), *target, nullptr, a);
  }
  return true;
}

}  // namespace

void PacketImageTable::put(std::uint64_t id, std::shared_ptr<const stand_in::Image> image) {
  char key[kNumberTextCapacity];
  images.insert_or_assign(std::string(formatU64(id, key)), std::move(image));
}

// Looked up without a string of its own, so drawing an image takes no memory
// (the raster prefill draws on worker threads).
const stand_in::Image* PacketImageTable::find(std::uint64_t id) const {
  char key[kNumberTextCapacity];
  const auto it = images.find(formatU64(id, key));
  return it == images.end() ? nullptr : it->second.get();
}

std::optional<PacketImageGeometry> packetImageGeometry(const PacketValue& record, double image_width,
                                                       double image_height) {
  const stand_in::Rect whole{0, 0, image_width, image_height};
  stand_in::Rect source = whole;
  if (const PacketValue* src = TeskarPacketArray(record.find("src"), 4)) {
    source = packetRectIntersection(standardizedRect(TeskarPacketRect(src)), whole);
  }
  if (isEmptyRect(source)) return std::nullopt;
  stand_in::Rect destination = standardizedRect(TeskarPacketRect(record.find("dst")));
  if (isEmptyRect(destination)) destination = {};
  const PacketValue* fit = record.find("fit");
  destination = fitted(fit != nullptr ? fit->text() : std::string_view{}, source, destination);
  if (!(std::min(destination.width, destination.height) > 0)) return std::nullopt;
  return PacketImageGeometry{source, destination};
}

bool TeskarPacketDrawImage(const PacketValue* record, const PacketImageTable* table, double opacity,
                           const stand_in::GraphicsContext& target) {
  if (record == nullptr || !record->isRecord() || table == nullptr) return false;
  const PacketValue* id_value = record->find("image");
  if (id_value == nullptr || !id_value->isNumber()) return false;
  const std::optional<std::uint64_t> id = packetKey(id_value);
  const stand_in::Image* image = id ? table->find(*id) : nullptr;
  if (image == nullptr) return true;
  const auto geometry =
      packetImageGeometry(*record, static_cast<double>(image->width), static_cast<double>(image->height));
  if (!geometry) return false;
  const double fraction = opacity * packetClampUnit(packetNumberOr(record->find("opacity"), 1));
  stand_in::BitmapContext& context = target.cgContext();
  context.saveGState();
  bool clipped = true;
  if (rounds(record->find("radius"))) {
    stand_in::BezierPath& clip = context.scratchPath();
    clip.reset();
    TeskarPacketRoundedRectPath(record->find("radius"), standardizedRect(TeskarPacketRect(record->find("dst"))), clip);
    clipped = context.clipToPath(clip).has_value();
  }
  // A covered image overflows its destination on two sides; it is cut to
  // the destination, which is all its bounds hold (and all a cached raster
  // or a screenshot shows of it).
  const PacketValue* fit = record->find("fit");
  if (clipped && fit != nullptr && fit->text() == "cover") {
    const stand_in::Rect d = standardizedRect(TeskarPacketRect(record->find("dst")));
    clipped = context.clipToRect(d.x, d.y, d.width, d.height).has_value();
  }
  const PacketValue* sampling = record->find("sampling");
  const auto interpolation = sampling != nullptr && sampling->text() == "nearest" ? stand_in::ImageInterpolation::none
                                                                                   : stand_in::ImageInterpolation::high;
  if (clipped) {
    stand_in::drawImageInRect(context, *image, geometry->source, geometry->destination, interpolation, fraction);
  }
  context.restoreGState();
  return clipped;
}

bool TeskarPacketDrawEffect(const PacketValue* effect, const stand_in::GraphicsContext& target,
                            const PacketValue* transform, bool has_clip, double opacity, double scale,
                            stand_in::Rect clip_rect) {
  if (effect == nullptr || !effect->isRecord()) return false;
  const PacketValue* kind = effect->find("kind");
  const std::string_view name = kind != nullptr ? kind->text() : std::string_view{};
  if (name == "blur") {
    return TeskarPacketApplyBlur(effect, &target.cgContext(), transform, has_clip, opacity, scale, clip_rect);
  }
  if (name == "shadow") return drawShadow(*effect, target, opacity, scale);
  return false;
}

bool TeskarPacketApplyBlur(const PacketValue* effect, stand_in::BitmapContext* target, const PacketValue* transform,
                           bool has_clip, double opacity, double scale, stand_in::Rect clip_rect) {
  return applyBlur(effect, target, transform, has_clip, opacity, scale, clip_rect, BlurCoverage::clip);
}

bool packetApplyBlurIgnoringClip(const PacketValue* effect, stand_in::BitmapContext* target,
                                 const PacketValue* transform, bool has_clip, double opacity, double scale,
                                 stand_in::Rect clip_rect) {
  return applyBlur(effect, target, transform, has_clip, opacity, scale, clip_rect, BlurCoverage::whole);
}

}  // namespace teskar
