/*
 * Turns a pass request into a short list of pixel-aligned regions, then sorts packet commands into
 * work for the canvas. compositeRegions has to run first for a partial pass, because
 * classifyCompositeCommand reads its result through input.regions to leave out commands that miss
 * the repainted area; a null pointer there turns that test off. Blurs go to planBlur and solid
 * fills to tryFlatQuad, and accepted commands that neither settles get mode raster. The counters
 * belong to the caller and accumulate across commands, while the item is reset for each one.
 */
#include "teskar/host/macos/surface/composite_plan.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/host/macos/surface/packet_readers.hpp"
#include "teskar/host/macos/surface/present_math.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {
namespace {

using stand_in::Rect;

// In pixels: enough to absorb floating-point error in scale times coordinate, far too small to let
// an edge at 20.6 pass for whole.
constexpr double kWholePixelTolerance = 1e-6;

// The spans must already be clamped and ordered: converting a negative double to an unsigned
// integer is undefined, so neither a negative origin nor hi below lo may arrive here.
CompositePixelRect pixelRect(PixelSpan x, PixelSpan y) {
  return {static_cast<std::uint32_t>(x.lo), static_cast<std::uint32_t>(y.lo), static_cast<std::uint32_t>(x.hi - x.lo),
          static_cast<std::uint32_t>(y.hi - y.lo)};
}

// Zero, negative and NaN scales become 1, so callers can divide by the result.
double positiveScale(double scale) { return scale > 0 ? scale : 1; }

// Merges overlapping rectangles until no pair overlaps: the first
// overlapping pair (i, j) becomes their union in slot i, the last rectangle
// moves into slot j, and the scan starts again.
void mergeOverlapping(std::array<CompositeRegion, kCompositeRegionSlots>& slots, std::size_t& count) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < count && !merged; ++i) {
      for (std::size_t j = i + 1; j < count && !merged; ++j) {
        if (!TeskarPacketRectIntersects(slots[i].rect, slots[j].rect)) continue;
        // The union can reach rectangles that were already compared and passed over, which is why
        // the scan restarts. Each merge lowers count by one, so the loop ends.
        slots[i].rect = boundingBox(standardizedRect(slots[i].rect), standardizedRect(slots[j].rect));
        slots[j] = slots[count - 1];
        --count;
        merged = true;
      }
    }
  }
}

void snapRegion(CompositeRegion& region, const CompositeTarget& target) {
  const double s = positiveScale(target.scale);
  const Rect r = standardizedRect(region.rect);
  const PixelSpan x = snapOutward(r.x, r.width, s, static_cast<double>(target.pixel_width), 0);
  const PixelSpan y = snapOutward(r.y, r.height, s, static_cast<double>(target.pixel_height), 0);
  region.rect = {x.lo / s, y.lo / s, (x.hi - x.lo) / s, (y.hi - y.lo) / s};
  // Dividing by s and multiplying back can land just under a whole number, and the cast truncates,
  // so round comes first. At scale 2, {0.3, 0.3, 1, 1} spans pixels 0.6 to 2.6, snaps to 0 to 3,
  // and gives a rect 1.5 points wide with a scissor 3 pixels wide.
  region.scissor = {static_cast<std::uint32_t>(std::round(region.rect.x * s)),
                    static_cast<std::uint32_t>(std::round(region.rect.y * s)),
                    static_cast<std::uint32_t>(std::round(region.rect.width * s)),
                    static_cast<std::uint32_t>(std::round(region.rect.height * s))};
}

// Whether a non-partial pass or `bounds` overlaps some region.
bool touchesRegions(const CompositeRegions& regions, const Rect& bounds) {
  return std::ranges::any_of(regions.regions(),
                             [&](const CompositeRegion& r) { return TeskarPacketRectIntersects(bounds, r.rect); });
}

const PacketValue* arrayOf4(const PacketValue& command, std::string_view key) {
  return TeskarPacketArray(command.find(key), 4);
}

double opacityOf(const PacketValue& command) { return packetClampUnit(packetNumberOr(command.find("opacity"), 1)); }

// Takes back the count classifyCompositeCommand made before calling planBlur, so a dropped blur
// leaves both counters as they were.
void dropBlur(CompositeCounters& counters, CompositeItem& item) {
  --counters.drawn;
  item.mode = CompositeMode::skip;
}

void planBlur(const PacketValue& command, const CompositeClassifyInput& input, CompositeCounters& counters,
              CompositeItem& item) {
  const auto [clip, clip_applies] = compositeBlurClip(command, input.has_scissor, input.scissor_rect);
  const PacketValue* effect = command.find("effect");
  if (effect == nullptr || !effect->isRecord() || opacityOf(command) == 0) return dropBlur(counters, item);
  const PacketValue* transform = command.find("transform");
  // The transform applies to the effect rectangle only; the clip is intersected afterwards,
  // untransformed.
  Rect area = standardizedRect(TeskarPacketTransformRect(transform, TeskarPacketRect(effect->find("rect"))));
  if (clip_applies) area = packetRectIntersection(area, clip);
  const double s = positiveScale(input.target.scale);
  const PixelSpan x = snapOutward(area.x, area.width, s, static_cast<double>(input.target.pixel_width), 0);
  const PixelSpan y = snapOutward(area.y, area.height, s, static_cast<double>(input.target.pixel_height), 0);
  const double radius = packetNumberOr(effect->find("radius"), 0);
  const double radius_px = std::round(std::max(s * radius * TeskarPacketTransformScale(transform), 0.0));
  // The negated comparisons also catch NaN, which would slip through a plain x.hi <= x.lo. A
  // radius of 0.2 at scale 2 is 0.4 pixels, rounds to 0 and drops the blur.
  if (isEmptyRect(area) || !(x.hi > x.lo) || !(y.hi > y.lo) || !(radius_px >= 1)) return dropBlur(counters, item);
  item.mode = CompositeMode::blur;
  item.pixels = pixelRect(x, y);
  // Capped at the largest uint32 value, since converting a larger double, infinity included, is
  // undefined.
  item.blur_radius_px = static_cast<std::uint32_t>(std::min(radius_px, 4294967295.0));
  ++counters.direct;
}

bool nearWhole(double value) { return std::fabs(value - std::round(value)) <= kWholePixelTolerance; }

// The opaque colour of a solid fill, or none when it is not one.
std::optional<std::array<float, 4>> opaqueFillColor(const PacketValue& command) {
  const PacketValue* paint = command.find("paint");
  const PacketValue* shape = command.find("shape");
  if (paint == nullptr || !paint->isRecord() || shape == nullptr || !shape->isRecord()) return std::nullopt;
  const PacketValue* paint_kind = paint->find("kind");
  if (paint_kind == nullptr || paint_kind->text() != "color") return std::nullopt;
  const PacketValue* color = TeskarPacketArray(paint->find("color"), 4);
  if (color == nullptr || opacityOf(command) != 1) return std::nullopt;
  const auto entries = color->items();
  // A fourth entry that is not a number counts as opaque; a number below 1, or NaN, does not.
  if (entries[3].isNumber() && !(entries[3].asDouble() >= 1)) return std::nullopt;
  std::array<float, 4> rgba{0, 0, 0, 1};
  for (std::size_t i = 0; i < 3; ++i) rgba[i] = static_cast<float>(packetClampUnit(packetNumberOr(&entries[i], 0)));
  return rgba;
}

bool tryFlatQuad(const PacketValue& command, const CompositeClassifyInput& input, CompositeCounters& counters,
                 CompositeItem& item) {
  const auto color = opaqueFillColor(command);
  if (!color) return false;
  Rect rect = standardizedRect(TeskarPacketRect(command.find("shape")->find("rect")));
  if (const PacketValue* clip = command.find("clip")) {
    const PacketValue* clip_array = TeskarPacketArray(clip, 4);
    // A malformed clip sends the fill to the raster road, whereas compositeBlurClip falls back to
    // the scissor for one.
    if (clip_array == nullptr) return false;
    rect = packetRectIntersection(rect, TeskarPacketRect(clip_array));
  }
  const double s = input.target.scale;
  // Left, top, right and bottom in pixels. One fractional edge is enough to refuse: at scale 2 an
  // x of 10.3 gives 20.6. NaN and infinite edges fail too, because nearWhole then compares NaN.
  const double edges[4] = {s * rect.x, s * rect.y, s * (rect.x + rect.width), s * (rect.y + rect.height)};
  if (!std::ranges::all_of(edges, nearWhole) || isEmptyRect(rect)) return false;
  const double w = static_cast<double>(input.target.pixel_width);
  const double h = static_cast<double>(input.target.pixel_height);
  const double x0 = clampPixel(std::round(edges[0]), 0, w);
  // The lower bound is x0, so the span cannot become negative; a quad wholly outside the target
  // collapses to zero width or height and is refused below.
  const double x1 = clampPixel(std::round(edges[2]), x0, w);
  const double y0 = clampPixel(std::round(edges[1]), 0, h);
  const double y1 = clampPixel(std::round(edges[3]), y0, h);
  if (!(x1 > x0) || !(y1 > y0)) return false;
  item.mode = CompositeMode::flat;
  item.pixels = pixelRect({x0, x1}, {y0, y1});
  item.color = *color;
  ++counters.direct;
  return true;
}

}  // namespace

CompositeBlurClip compositeBlurClip(const PacketValue& command, bool has_scissor, stand_in::Rect scissor_rect) {
  if (const PacketValue* clip_array = arrayOf4(command, "clip")) {
    const stand_in::Rect clip = TeskarPacketRect(clip_array);
    return {has_scissor ? packetRectIntersection(clip, scissor_rect) : clip, true};
  }
  return {scissor_rect, has_scissor};
}

CompositeRegions compositeRegions(const CompositeTarget& target, const CompositePassRequest& request) {
  CompositeRegions out;
  out.partial = !request.full_surface_pass && request.has_scissor;
  const double s = positiveScale(target.scale);
  if (!out.partial) {
    out.slots[0].rect = {0, 0, static_cast<double>(target.pixel_width) / s,
                         static_cast<double>(target.pixel_height) / s};
    out.count = 1;
  } else if (!request.dirty_rects.empty()) {
    // span::first requires a count within the span, hence the min; nine rectangles at most also
    // fit the ten slots.
    for (const stand_in::Rect& r : request.dirty_rects.first(std::min(request.dirty_rects.size(), kCompositeDirtyRectsRead))) {
      out.slots[out.count++].rect = r;
    }
  } else {
    out.slots[0].rect = request.scissor_rect;
    out.count = 1;
  }
  mergeOverlapping(out.slots, out.count);
  for (std::size_t i = 0; i < out.count; ++i) {
    snapRegion(out.slots[i], target);
    // The first region seeds the union, so the default-constructed repaint never takes part in it.
    out.repaint = i == 0 ? out.slots[i].rect : boundingBox(out.repaint, out.slots[i].rect);
  }
  return out;
}

bool compositeAcceptsKind(std::string_view kind) {
  static constexpr std::string_view kPrefixes[] = {"fill_rect", "fill_rounded_rect", "stroke_rect", "draw_line"};
  static constexpr std::string_view kExact[] = {"fill_path", "stroke_path", "draw_text", "shadow", "blur", "draw_image"};
  return std::ranges::any_of(kPrefixes, [&](std::string_view p) { return kind.starts_with(p); }) ||
         std::ranges::find(kExact, kind) != std::end(kExact);
}

CompositeVerdict classifyCompositeCommand(const PacketValue& command, const CompositeClassifyInput& input,
                                          CompositeCounters& counters, CompositeItem& item) {
  item = CompositeItem{};
  if (!command.isRecord()) return CompositeVerdict::refuse;
  const PacketValue* kind_value = command.find("kind");
  const std::string_view kind = kind_value != nullptr ? kind_value->text() : std::string_view{};
  if (const PacketValue* bounds = arrayOf4(command, "bounds")) {
    item.has_bounds = true;
    item.bounds = standardizedRect(TeskarPacketRect(bounds));
  }
  // Tested before the area and region tests, so an unknown kind is refused even when its bounds
  // miss the repainted area.
  if (!compositeAcceptsKind(kind)) return CompositeVerdict::refuse;
  if (item.has_bounds && !packetRectHoldsArea(item.bounds)) return CompositeVerdict::done;  // draws nothing
  if (input.regions != nullptr && input.regions->partial && item.has_bounds &&
      !touchesRegions(*input.regions, item.bounds)) {
    return CompositeVerdict::done;
  }
  ++counters.drawn;
  if (kind == "blur") {
    planBlur(command, input, counters, item);
    return CompositeVerdict::done;
  }
  // The mere presence of a transform, even the identity, rules out the flat quad.
  if (kind == "fill_rect_solid" && command.find("transform") == nullptr && tryFlatQuad(command, input, counters, item)) {
    return CompositeVerdict::done;
  }
  item.mode = CompositeMode::raster;
  return CompositeVerdict::raster_road;
}

bool compositeItemDrawsInRegion(const CompositeItem& item, const CompositeRegion& region, bool partial) {
  return !partial || !item.has_bounds || TeskarPacketRectIntersects(item.bounds, region.rect);
}

std::optional<CompositePixelRect> compositeScratchRegion(stand_in::Rect bounds, const CompositeTarget& target,
                                                         std::optional<stand_in::Rect> repaint) {
  stand_in::Rect area = standardizedRect(bounds);
  if (repaint) area = packetRectIntersection(area, *repaint);
  // Has to precede the widening: a zero-width area at x 10 would otherwise grow to pixels 9 to 11
  // and look drawable.
  if (isEmptyRect(area)) return std::nullopt;
  const double s = target.scale;
  const PixelSpan x = snapOutward(area.x, area.width, s, static_cast<double>(target.pixel_width), 1);
  const PixelSpan y = snapOutward(area.y, area.height, s, static_cast<double>(target.pixel_height), 1);
  if (!(x.hi > x.lo) || !(y.hi > y.lo)) return std::nullopt;
  return pixelRect(x, y);
}

std::optional<std::uint32_t> compositeScratchTextureSide(std::uint32_t pixels) {
  // The limit check also keeps the addition below from overflowing. 65 becomes (65 + 63) / 64 * 64
  // = 128, and 8192 is itself a multiple of 64, so rounding never passes the limit.
  if (pixels == 0 || pixels > kCompositeTextureMaxSide) return std::nullopt;
  return (pixels + kCompositeTextureStep - 1) / kCompositeTextureStep * kCompositeTextureStep;
}

}  // namespace teskar
