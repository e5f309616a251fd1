#pragma once

// The per-surface canvas state a GPU surface view owns beside its GPU
// objects: the retained CPU copy of the surface's pixels, whether retained
// packet state is held, and the decode and draw times of the last packet
// (reported by the next frame event, then reset).
#include <cstdint>
#include <vector>

namespace teskar {

struct SurfaceCanvasState {
  // The retained pixels: width × height RGBA8, top row first; valid once a
  // whole buffer was copied in.
  std::vector<std::uint8_t> packet_pixels;
  std::uint64_t packet_pixel_width = 0;
  std::uint64_t packet_pixel_height = 0;
  bool packet_pixels_valid = false;
  // A packet that builds on retained state may be applied.
  bool has_retained_state = false;
  std::uint64_t last_packet_decode_ns = 0;
  std::uint64_t last_packet_draw_ns = 0;
};

}  // namespace teskar
