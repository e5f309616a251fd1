/*
 * Hands the payload of a GPU-surface frame event to dispatchGpuSurfaceFrame through a captureless
 * lambda, so the hook works from its arguments alone.
 */
#include "teskar/canvas/canvas_hooks.hpp"

#include "teskar/canvas/frame_tick.hpp"
#include "teskar/platform/platform_event.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar {

void installCanvasHooks(Runtime& runtime) {
  runtime.hooks.gpu_surface_frame = [](Runtime& rt, const AppHandle& app, const PlatformEvent& event) {
    return dispatchGpuSurfaceFrame(rt, app, event.payload.gpu_surface_frame);
  };
}

}  // namespace teskar
