#pragma once

// The whole-packet CPU render of a GPU surface: clears what the pass
// covers, clips to it, builds missing raster-cache entries in parallel, then
// draws every command in order through the raster cache into the surface's
// pixels (premultiplied RGBA8, rows from the top).
#include <cstdint>
#include <span>

#include "teskar/host/macos/stand_in/drawing.hpp"
#include "teskar/host/macos/surface/surface_state.hpp"

namespace teskar {

// The smallest pixel-aligned rectangle (in points at `scale`) covering the
// part of `rect` inside a pixel_width × pixel_height surface.
stand_in::Rect TeskarPacketAlignRectToPixels(std::uint64_t pixel_width, std::uint64_t pixel_height,
                                             stand_in::Rect rect, double scale);

struct PacketRenderPass {
  double scale = 1;
  double surface_width = 0;   // points; carried along
  double surface_height = 0;  // points; carried along
  stand_in::DeviceColor clear_color;
  bool full_surface_pass = false;
  bool has_scissor = false;
  stand_in::Rect scissor_rect;                     // snapped
  std::span<const stand_in::Rect> dirty_rects;  // snapped, inside the scissor
};

// Draws `commands` (keys[i] belongs to commands[i]; `keys` may be null)
// into the pixels. 1 when every command was drawn, 0 when one failed (the
// render stops there), −1 when no drawing target could be made.
std::int8_t drawPacketCommands(SurfaceCanvasState& state, std::span<const PacketValue> commands, const PacketValue* keys,
                               std::uint8_t* pixels, std::uint64_t pixel_width, std::uint64_t pixel_height,
                               const PacketRenderPass& pass);

}  // namespace teskar
