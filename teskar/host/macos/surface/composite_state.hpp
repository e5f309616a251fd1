#pragma once

// What the GPU compositor of one surface keeps between packets: its two
// pipelines and the flat texture, the last committed composite, whether the
// canvas texture holds a complete composite, the present count and the
// counters of the latest composite, the scratch-texture pool; and what the
// checking modes keep: their counters, the check texture and the reference
// buffer.
#include <cstdint>
#include <memory>
#include <vector>

#include "teskar/host/macos/stand_in/gpu.hpp"
#include "teskar/host/macos/surface/composite_scratch_pool.hpp"

namespace teskar {

struct CanvasCompositorState {
  std::shared_ptr<stand_in::RenderPipelineState> blend_pipeline;   // premultiplied source-over
  std::shared_ptr<stand_in::RenderPipelineState> opaque_pipeline;  // replaces the target
  std::shared_ptr<stand_in::Texture> flat_texture;                 // 1 × 1, all bytes 0
  std::shared_ptr<stand_in::CommandBuffer> last_command_buffer;
  // The canvas texture holds a completed full-surface composite.
  bool content_valid = false;
  std::uint64_t present_count = 0;
  std::uint64_t quad_count = 0;
  std::uint64_t bind_count = 0;
  CompositeScratchPool scratch_pool;

  bool ready() const { return blend_pipeline && opaque_pipeline && flat_texture; }
  // Waits for the last committed composite, then forgets it.
  void waitForLastComposite() {
    if (last_command_buffer) last_command_buffer->waitUntilCompleted();
    last_command_buffer.reset();
  }
};

struct DebugCheckState {
  std::uint64_t verify_checks = 0;      // incremental checks, both paths
  std::uint64_t verify_mismatches = 0;  // of those, failed
  std::uint64_t compare_checks = 0;
  std::vector<std::uint8_t> verify_pixels;             // the reference render
  std::shared_ptr<stand_in::Texture> verify_texture;  // the compositor's full re-render
};

}  // namespace teskar
