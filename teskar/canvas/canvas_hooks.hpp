#pragma once

// Installs the runtime's gpu_surface_frame hook: the frame tick of
// GPU-surface views (frame_tick.hpp).
namespace teskar {

struct Runtime;

void installCanvasHooks(Runtime& runtime);

}  // namespace teskar
