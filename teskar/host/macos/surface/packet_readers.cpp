/*
 * Turns untyped packet values into rectangles, points, transforms, colours and radii, and does the
 * rectangle and transform arithmetic on them. A reader first asks TeskarPacketArray for an array
 * of a minimum length, then takes each element through elementOr, which puts a default in place of
 * anything that is not a number. So a missing or short array fails as a whole, while one bad
 * element costs only itself. The transform functions take the raw value and read it anew on each
 * call. No state is kept.
 */
#include "teskar/host/macos/surface/packet_readers.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/vector/geometry.hpp"

namespace teskar {
namespace {

// Element `i` of an array as a number, `fallback` when it is not one.
double elementOr(const PacketValue& array, std::size_t i, double fallback) {
  // The index is not checked here: callers pass only indices below a length they have already made
  // sure of.
  return packetNumberOr(&array.items()[i], fallback);
}

}  // namespace

double packetNumberOr(const PacketValue* value, double fallback) {
  return value != nullptr && value->isNumber() ? value->asDouble() : fallback;
}

// A NaN fails the first comparison and so ends at 0; reordering the tests could let it through.
double packetClampUnit(double value) { return value > 0 ? (value < 1 ? value : 1) : 0; }

stand_in::Rect TeskarPacketRect(const PacketValue* value) {
  const PacketValue* array = TeskarPacketArray(value, 4);
  if (array == nullptr) return {};
  // Negative sizes are passed on as they are; the rectangle functions below standardise them.
  return {elementOr(*array, 0, 0), elementOr(*array, 1, 0), elementOr(*array, 2, 0), elementOr(*array, 3, 0)};
}

PacketPoint TeskarPacketPoint(const PacketValue* value) { return TeskarPacketReadPoint(value).value_or(PacketPoint{}); }

std::optional<PacketPoint> TeskarPacketReadPoint(const PacketValue* value) {
  const PacketValue* array = TeskarPacketArray(value, 2);
  if (array == nullptr) return std::nullopt;
  return PacketPoint{elementOr(*array, 0, 0), elementOr(*array, 1, 0)};
}

std::optional<stand_in::TransformStruct> packetTransform(const PacketValue* value) {
  const PacketValue* array = TeskarPacketArray(value, 6);
  if (array == nullptr) return std::nullopt;
  // The defaults are those of the identity, so a bad element leaves its part of the mapping
  // neutral.
  return stand_in::TransformStruct{elementOr(*array, 0, 1), elementOr(*array, 1, 0), elementOr(*array, 2, 0),
                                   elementOr(*array, 3, 1), elementOr(*array, 4, 0), elementOr(*array, 5, 0)};
}

stand_in::Rect packetRectIntersection(stand_in::Rect a, stand_in::Rect b) {
  a = standardizedRect(a);
  b = standardizedRect(b);
  const double x0 = std::max(a.x, b.x);
  const double y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.width, b.x + b.width);
  const double y1 = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that only touch count as apart: {0, 0, 10, 10} and {10, 0, 5, 5} give x0 = x1 = 10.
  if (!(x1 > x0) || !(y1 > y0)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

bool packetRectHoldsArea(stand_in::Rect r) {
  r = standardizedRect(r);
  // Comparing edges rather than sizes also rejects a width lost in rounding: 1e17 + 1 is 1e17
  // again in a double.
  return r.x + r.width > r.x && r.y + r.height > r.y;
}

bool TeskarPacketRectIntersects(stand_in::Rect a, stand_in::Rect b) {
  a = standardizedRect(a);
  b = standardizedRect(b);
  if (!(a.width > 0) || !(a.height > 0) || !(b.width > 0) || !(b.height > 0)) return false;
  const stand_in::Rect common = packetRectIntersection(a, b);
  return common.width > 0 && common.height > 0;
}

bool TeskarPacketBoundsCull(const PacketValue* bounds, bool has_clip, stand_in::Rect clip_rect) {
  if (bounds == nullptr) return false;
  const stand_in::Rect b = TeskarPacketRect(bounds);
  // Tested before the scissor, so it applies without one too. A "bounds" value that is present but
  // too short reads as the empty rectangle and leaves the command out, whereas absent bounds keep
  // it.
  if (!packetRectHoldsArea(b)) return true;
  return has_clip && !TeskarPacketRectIntersects(b, clip_rect);
}

PacketPoint TeskarPacketTransformPoint(const PacketValue* transform, PacketPoint point) {
  const auto m = packetTransform(transform);
  if (!m) return point;
  return {m->a * point.x + m->c * point.y + m->tx, m->b * point.x + m->d * point.y + m->ty};
}

stand_in::Rect TeskarPacketTransformRect(const PacketValue* transform, stand_in::Rect rect) {
  if (!packetTransform(transform)) return rect;
  const stand_in::Rect r = standardizedRect(rect);
  const PacketPoint corners[] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height},
                                 {r.x, r.y + r.height}};
  // The box starts from a real corner; starting from (0, 0) would stretch it to the origin. All
  // four corners are needed because a rotation or shear can make any of them the outermost.
  PacketPoint low = TeskarPacketTransformPoint(transform, corners[0]);
  PacketPoint high = low;
  for (const PacketPoint& corner : corners) {
    const PacketPoint p = TeskarPacketTransformPoint(transform, corner);
    low = {std::min(low.x, p.x), std::min(low.y, p.y)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y)};
  }
  return {low.x, low.y, high.x - low.x, high.y - low.y};
}

double TeskarPacketTransformScale(const PacketValue* transform) {
  const auto m = packetTransform(transform);
  if (!m) return 1;
  // The lengths that the unit steps along x and y get. The floor keeps a transform that collapses
  // everything from giving 0.
  return std::max({std::sqrt(m->a * m->a + m->b * m->b), std::sqrt(m->c * m->c + m->d * m->d), 0.0001});
}

std::optional<stand_in::DeviceColor> TeskarPacketColor(const PacketValue* value, double opacity) {
  const PacketValue* array = TeskarPacketArray(value, 4);
  if (array == nullptr) return std::nullopt;
  // Alpha is clamped after the multiplication, so alpha 0.5 at opacity 2 gives 1.
  return stand_in::DeviceColor{packetClampUnit(elementOr(*array, 0, 0)), packetClampUnit(elementOr(*array, 1, 0)),
                               packetClampUnit(elementOr(*array, 2, 0)),
                               packetClampUnit(elementOr(*array, 3, 1) * opacity)};
}

double TeskarPacketRadiusAt(const PacketValue* radii, std::size_t corner, double max_radius) {
  const PacketValue* array = TeskarPacketArray(radii, 1);
  if (array == nullptr) return 0;
  // Element 0 replaces only an element past the end; one that is present but not a number gives 0.
  const double r = elementOr(*array, corner < array->items().size() ? corner : 0, 0);
  if (!(r > 0)) return 0;
  // A limit that is negative or NaN ends in 0, never in a negative radius.
  return r < max_radius ? r : (max_radius > 0 ? max_radius : 0);
}

}  // namespace teskar
