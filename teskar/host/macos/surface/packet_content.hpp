#pragma once

// The packet painter's text, images, shadows and blurs: the "draw_text",
// "draw_image", "shadow" and "blur" commands, reached from the painter's
// dispatch with the command's opacity (and, for effects, its transform,
// scissor and the backing scale).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "teskar/host/macos/stand_in/drawing.hpp"
#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/host/macos/surface/packet_model.hpp"

namespace teskar {

// The surface's decoded images (straight-alpha RGBA8, size in points equal
// to size in pixels), keyed by the image id in unsigned decimal.
struct PacketImageTable {
  std::map<std::string, std::shared_ptr<const stand_in::Image>, std::less<>> images;

  void put(std::uint64_t id, std::shared_ptr<const stand_in::Image> image);
  const stand_in::Image* find(std::uint64_t id) const;
};

// --- Text ------------------------------------------------------------------------------

// A surface paints a text only inside the bounds its command carries, as
// the frame's plan gives them: when `command` is a "draw_text" with
// "bounds", the target's clip is narrowed to them, widened to whole pixels
// at `scale`; they hold everything the text draws in the embedded faces, and
// what a face they cannot know draws past them is cut, on every draw as on
// a raster cache entry, so that a repaint of the bounds leaves nothing of
// it. Call it before a command's transform applies. False when the clip
// cannot be set.
bool TeskarPacketConfineText(const PacketValue& command, std::string_view kind, double scale,
                             const stand_in::GraphicsContext& target);

// Draws a text record: one line at the origin, a box of wrapped text (with
// "layout"), or pre-broken lines (with "layout" and "lines"). False for no
// record, an invalid colour, or a line that is not a record (the lines
// before it stay drawn).
bool TeskarPacketDrawText(const PacketValue* text, double opacity, const stand_in::GraphicsContext& target);

// --- Images ------------------------------------------------------------------------------

struct PacketImageGeometry {
  stand_in::Rect source;       // in image pixels, y from the top edge
  stand_in::Rect destination;  // fitted, in the command's coordinates
};

// The source rectangle ("src" normalised and cut to the image, else the
// whole image) and the destination ("dst" normalised, fitted by "fit"), or
// none for an empty source or destination.
std::optional<PacketImageGeometry> packetImageGeometry(const PacketValue& record, double image_width,
                                                       double image_height);

bool TeskarPacketDrawImage(const PacketValue* image, const PacketImageTable* table, double opacity,
                           const stand_in::GraphicsContext& target);

// --- Effects -----------------------------------------------------------------------------

bool TeskarPacketDrawEffect(const PacketValue* effect, const stand_in::GraphicsContext& target,
                            const PacketValue* transform, bool has_clip, double opacity, double scale,
                            stand_in::Rect clip_rect);

// The integer box blur of "rect" (under the transform, cut by the scissor)
// on the target's premultiplied pixels, radius r = min(round(scale ×
// "radius" × transform scale), 64) pixels, blended back by the opacity and
// by the target's clip coverage: only the pixels of the region that the
// target's clip lets through change (so a render limited to dirty
// rectangles blurs nothing outside them); r pixels around it are read.
bool TeskarPacketApplyBlur(const PacketValue* effect, stand_in::BitmapContext* target, const PacketValue* transform,
                           bool has_clip, double opacity, double scale, stand_in::Rect clip_rect);
// The same blur changing every pixel of its region whatever the target's
// clip lets through: the blur alone, which benchmarks set beside the one
// that honours the clip.
bool packetApplyBlurIgnoringClip(const PacketValue* effect, stand_in::BitmapContext* target,
                                 const PacketValue* transform, bool has_clip, double opacity, double scale,
                                 stand_in::Rect clip_rect);

}  // namespace teskar
