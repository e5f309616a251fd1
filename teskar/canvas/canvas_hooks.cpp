#include "teskar/canvas/canvas_hooks.hpp"

#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar {

// Planning, recording and the frame figures join the tick as the frame
// pipeline lands; until then the host's frame reaches the application.
Status dispatchGpuSurfaceFrame(Runtime& runtime, const AppHandle& app, const GpuSurfaceFrame& frame) {
  return dispatchEvent(runtime, app, Event::gpuSurfaceFrame(frame));
}

void installCanvasHooks(Runtime& runtime) {
  runtime.hooks.gpu_surface_frame = [](Runtime& rt, const AppHandle& app, const PlatformEvent& event) {
    return dispatchGpuSurfaceFrame(rt, app, event.payload.gpu_surface_frame);
  };
}

}  // namespace teskar
