#pragma once

// The checking modes of a GPU surface: after an incremental update the
// packet is rendered again whole and compared with what the update left
// (the compositor's through a check texture, the CPU path's through the
// reference buffer), and a composite is compared with the CPU render of the
// same packet. They write their lines through the surface's trace output
// and never change what is shown.
#include <cstdint>
#include <memory>
#include <span>

#include "teskar/host/macos/stand_in/gpu.hpp"
#include "teskar/host/macos/surface/composite_encoder.hpp"
#include "teskar/host/macos/surface/surface_state.hpp"

namespace teskar {

// The packet a check renders again, always as a full pass.
struct CheckedPacket {
  std::span<const PacketValue> commands;
  const PacketValue* keys = nullptr;
  std::uint64_t pixel_width = 0;
  std::uint64_t pixel_height = 0;
  double scale = 1;
  double surface_width = 0;
  double surface_height = 0;
  stand_in::DeviceColor clear_color;
  stand_in::Rect scissor_rect;  // reported in the mismatch line
};

// The compositor's check: composites the packet whole into the check
// texture and compares it with the canvas texture.
void verifyCompositeIncremental(SurfaceCanvasState& state, const CompositeGpu& gpu,
                                const std::shared_ptr<stand_in::Texture>& canvas, const CheckedPacket& packet);

// The CPU path's check: renders the packet whole into the reference buffer
// and compares it with the retained pixels.
void verifyIncrementalBacking(SurfaceCanvasState& state, const CheckedPacket& packet);

// Renders the packet on the CPU and compares it pixel by pixel with the
// canvas texture.
void compareCompositeAgainstReference(SurfaceCanvasState& state, const std::shared_ptr<stand_in::Texture>& canvas,
                                      const CheckedPacket& packet);

}  // namespace teskar
