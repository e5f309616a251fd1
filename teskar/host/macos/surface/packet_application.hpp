#pragma once

// Application of one command packet to a GPU surface: the entry checks and
// decoding, the load action against the retained command set ("clear",
// "load", "patch"), image actions, scissor and dirty rectangles snapped to
// device pixels, the CPU render into the surface's pixels, presentation,
// and the retained state later "patch" packets build on.
//
// Results: 1 done (decoded, drawn, presented); 0 refused (bad arguments or
// packet, nothing changed on screen); −1 unavailable (no surface objects,
// no pixel buffer or drawing target, or presentation failed).
#include <cstdint>
#include <span>

#include "teskar/host/macos/surface/gpu_packet_frame.hpp"
#include "teskar/host/macos/surface/surface_state.hpp"

namespace teskar {

std::int64_t presentGpuPacketJson(SurfaceCanvasState& state, const GpuPacketFrame& frame);
std::int64_t presentGpuPacketBinary(SurfaceCanvasState& state, const GpuPacketFrame& frame);

// The common step after decoding.
std::int64_t presentGpuPacketObject(SurfaceCanvasState& state, const PacketValue& packet, double surface_width,
                                    double surface_height, double scale, std::uint8_t clear_r, std::uint8_t clear_g,
                                    std::uint8_t clear_b, std::uint8_t clear_a, std::uint64_t command_count);

// After a successful present: keeps a keyed "clear" as the retained set;
// drops the retained state (and wipes the raster cache) for a "load" or a
// "clear" whose keys cannot be kept. A "patch" changed the set already.
void recordCanvasRetainedStateForPacket(SurfaceCanvasState& state, const PacketValue& packet,
                                        std::span<const PacketValue> commands, bool is_patch, bool is_clear);

// The GPU compositor of the surface; not part of this build, so it is never
// ready and every packet takes the CPU path.
bool ensureCanvasCompositor(SurfaceCanvasState& state);

}  // namespace teskar
