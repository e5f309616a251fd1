#pragma once

// The GPU compositor's work for one packet: its pipelines and flat texture,
// the classified items drawn as quads into a render-target texture (flat
// colours, cached or scratch rasters, blurs as a read-back round trip), the
// counters of the composite, and the reading back of textures the checking
// modes compare.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/stand_in/gpu.hpp"
#include "teskar/host/macos/surface/composite_plan.hpp"
#include "teskar/host/macos/surface/surface_state.hpp"

namespace teskar {

inline constexpr std::string_view kCompositeBlendLabel = "teskar composite blend";
inline constexpr std::string_view kCompositeCopyLabel = "teskar composite copy";

struct CompositeGpu {
  stand_in::Device* device = nullptr;
  stand_in::CommandQueue* queue = nullptr;
};

// Makes the blend and copy pipelines and the flat texture once; true when
// all three exist. Without a device, a queue or unified memory, or when a
// step fails, nothing is kept and the next call tries again.
bool ensureCompositorObjects(SurfaceCanvasState& state, const CompositeGpu& gpu);

struct CompositeCall {
  std::span<const PacketValue> commands;
  const PacketValue* keys = nullptr;  // an array parallel to the commands, or none
  double scale = 1;
  stand_in::DeviceColor clear_color;  // straight alpha
  bool full_surface_pass = false;
  bool has_scissor = false;
  stand_in::Rect scissor_rect;
  std::span<const stand_in::Rect> dirty_rects;
  bool wait_until_completed = false;
};

// Composites the commands into `target` (RGBA8, render target): 1 done, 0
// when a command cannot be composited (nothing encoded), −1 on failure.
// Waits first for the previous composite; resets and fills the counters.
std::int64_t compositePacketCommands(SurfaceCanvasState& state, const CompositeGpu& gpu,
                                     const std::shared_ptr<stand_in::Texture>& target, const CompositeCall& call);

// Paints one command into a scratch raster and uploads it: a pooled texture
// under `pool_key`, or one of its own without a key. `region` receives the
// pixel area covered. None when the command has no bounds, nothing of it
// remains inside the repaint rectangle, the painting fails or no texture
// fits.
std::shared_ptr<stand_in::Texture> compositeScratchTextureForCommand(SurfaceCanvasState& state,
                                                                     stand_in::Device& device,
                                                                     const PacketValue& command,
                                                                     std::optional<std::uint64_t> pool_key,
                                                                     const CompositeTarget& target,
                                                                     std::optional<stand_in::Rect> repaint,
                                                                     CompositePixelRect& region);

// The whole texture's bytes, rows of 4 × width bytes, red first.
std::vector<std::uint8_t> readTextureBytes(const stand_in::Texture& texture);

// The compositor's draw-trace line of a presented composite.
struct CompositeTraceFigures {
  std::string_view action;
  bool has_scissor = false;
  stand_in::Rect scissor;
  std::size_t rects = 0;
  std::uint64_t draw_ns = 0;
  std::uint64_t present_ns = 0;
};
std::string compositeDrawTraceLine(const SurfaceCanvasState& state, const CompositeTraceFigures& figures);

}  // namespace teskar
