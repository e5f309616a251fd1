#pragma once

// The CPU painter of GPU-surface packets: one command record of the packet
// model into the pixels of a drawing target. It culls by the command's
// bounds against the caller's scissor, sets up the command's clip, opacity
// and transform, and dispatches by kind to the shapes (rectangles, rounded
// rectangles, lines, paths), strokes and the two paints (solid colour and
// linear gradient).
//
// Drawing target: premultiplied RGBA8 in device RGB, top row first, in a
// flipped graphics context whose transform maps surface points to pixels:
// a point (x, y) lands on pixel column s·x and row s·y counted from the top,
// s the backing scale. The functions keep no state; each draws only on the
// target it is given, so threads drawing on their own targets never meet.
#include <cstdint>
#include <memory>
#include <string_view>

#include "teskar/host/macos/stand_in/drawing.hpp"
#include "teskar/host/macos/surface/packet_model.hpp"
#include "teskar/host/macos/surface/packet_readers.hpp"

namespace teskar {

// A linear gradient paints with its first 16 stops; later ones are not read.
inline constexpr std::size_t kPacketGradientStopLimit = 16;

// The surface's decoded images, by image id in decimal.
struct PacketImageTable;

// Maps surface points onto the pixels of `context` (its height in pixels
// taken from the context): translate by (0, height), scale by (s, −s), then,
// for a target that holds the surface pixels from (pixel_x, pixel_y) on,
// translate by (−pixel_x / s, −pixel_y / s). A point (x, y) then lands on
// column s·x − pixel_x and row s·y − pixel_y from the top.
void applyPacketSurfaceMapping(stand_in::BitmapContext& context, double scale, double pixel_x = 0,
                               double pixel_y = 0);

// A bitmap context over caller pixels (4 × pixel_width bytes a row) with the
// surface mapping applied; none when the pixels or the size are unusable.
// Wrap it with stand_in::GraphicsContext::withBitmapContext(context, true).
std::unique_ptr<stand_in::BitmapContext> makePacketBitmapContext(std::uint8_t* pixels, std::uint64_t pixel_width,
                                                                 std::uint64_t pixel_height, double scale,
                                                                 double pixel_x = 0, double pixel_y = 0);

// Draws one command. `has_clip` and `clip_rect` are the caller's scissor in
// surface points; `scale` is the backing scale. True when the command was
// drawn or skipped because its "bounds" miss the scissor; false when it
// cannot be drawn (no command, an unknown kind, a missing shape or paint, a
// rejected path, an invalid colour or stop list).
bool TeskarPacketDrawCommand(const PacketValue* command, const stand_in::GraphicsContext& target, bool has_clip,
                             const PacketImageTable* image_store, double scale, stand_in::Rect clip_rect);

// The dispatch by kind, without culling, clip or transform.
bool TeskarPacketDrawCommandBody(const PacketValue* command, std::string_view kind,
                                 const stand_in::GraphicsContext& target, bool has_clip,
                                 const PacketImageTable* image_store, double opacity, double scale,
                                 stand_in::Rect clip_rect);

// Builds the path of a shape record into `path` (reset first). False when
// there is no shape: not a record, an unknown kind or a rejected path.
bool TeskarPacketShapePath(const PacketValue* shape, stand_in::BezierPath& path);

// Appends the rounded-rectangle path of `rect` with the corner radii `radii`.
void TeskarPacketRoundedRectPath(const PacketValue* radii, stand_in::Rect rect, stand_in::BezierPath& path);

// Fills or strokes `path` with the paint record, the opacity folded into
// every colour. False without a path or paint, for an unknown paint kind,
// an invalid colour or an invalid stop list.
bool TeskarPacketDrawPaintedPath(const stand_in::GraphicsContext& target, const stand_in::BezierPath* path,
                                 const PacketValue* paint, bool stroke, double opacity);

}  // namespace teskar
