#pragma once

// Readers of the geometry and colours in packet command records, and the
// transform arithmetic the painters share. Every value's type is checked
// here: a value of the wrong type counts as absent and each reader names
// what stands in for it.
#include <cstddef>
#include <optional>

#include "teskar/host/macos/stand_in/drawing.hpp"
#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/host/macos/surface/packet_model.hpp"

namespace teskar {

struct PacketPoint {
  double x = 0;
  double y = 0;

  bool operator==(const PacketPoint&) const = default;
};

// A number field: the number, or `fallback` when absent or not a number.
double packetNumberOr(const PacketValue* value, double fallback);
// `value` limited to 0..1; a NaN gives 0.
double packetClampUnit(double value);

// [x, y, width, height]: an array shorter than 4 (or no array) gives the
// empty rectangle; an element that is not a number reads 0.
stand_in::Rect TeskarPacketRect(const PacketValue* value);
// [x, y]: a shorter array or no array gives (0, 0); an element that is not
// a number reads 0.
PacketPoint TeskarPacketPoint(const PacketValue* value);
// The same, but a shorter array or no array is none.
std::optional<PacketPoint> TeskarPacketReadPoint(const PacketValue* value);
// [a, b, c, d, tx, ty]: an array shorter than 6 (or no array) is none; an
// element that is not a number reads 1 for a and d, 0 for the others.
std::optional<stand_in::TransformStruct> packetTransform(const PacketValue* value);

// The common part of two standardised rectangles; the empty rectangle
// (0, 0, 0, 0) when they do not overlap.
stand_in::Rect packetRectIntersection(stand_in::Rect a, stand_in::Rect b);
// Whether the standardised rectangle holds any area: its far edges lie past
// its near ones. A NaN anywhere (or an edge that an infinity leaves
// undefined) holds none, as no intersection with it has any.
bool packetRectHoldsArea(stand_in::Rect r);
// False when either standardised rectangle is empty, else whether they
// overlap.
bool TeskarPacketRectIntersects(stand_in::Rect a, stand_in::Rect b);
// Whether a command whose "bounds" are `bounds` (an array of at least 4, or
// null when it has none) is left out: bounds that hold no area say it draws
// nothing (even where a fractional clip edge and its own edge would share a
// pixel), and with a scissor, bounds that miss it. A command without bounds
// is never left out. The rule is that of a repaint limited to dirty
// rectangles, which draws a command only where its bounds meet one: bounds
// holding a NaN meet none, so neither pass draws that command.
bool TeskarPacketBoundsCull(const PacketValue* bounds, bool has_clip, stand_in::Rect clip_rect);

// Transform arithmetic over a command's "transform" value; without a valid
// transform points and rectangles stay as they are and the scale is 1.
PacketPoint TeskarPacketTransformPoint(const PacketValue* transform, PacketPoint point);
// The bounding box of the standardised rectangle's transformed corners.
stand_in::Rect TeskarPacketTransformRect(const PacketValue* transform, stand_in::Rect rect);
// max(√(a² + b²), √(c² + d²), 0.0001).
double TeskarPacketTransformScale(const PacketValue* transform);

// [red, green, blue, alpha] with straight alpha: none unless an array of at
// least 4 elements. Red, green and blue are clamped to 0..1 (not a number:
// 0); alpha (not a number: 1) times `opacity`, clamped to 0..1.
std::optional<stand_in::DeviceColor> TeskarPacketColor(const PacketValue* value, double opacity);

// The radius of corner `corner` (0 top-left, 1 top-right, 2 bottom-right,
// 3 bottom-left) from a radius array: element `corner`, or element 0 when the
// array is shorter; 0 when `radii` is not an array of at least one element
// or the element is not a number; clamped to 0..max_radius.
double TeskarPacketRadiusAt(const PacketValue* radii, std::size_t corner, double max_radius);

}  // namespace teskar
