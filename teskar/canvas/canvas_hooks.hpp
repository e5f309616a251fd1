#pragma once

// The frame tick of GPU-surface views, reached through the runtime's hook.
#include "teskar/base/result.hpp"
#include "teskar/canvas/model/gpu_surface_frame.hpp"
#include "teskar/runtime/app_handle.hpp"

namespace teskar {

struct Runtime;

// One gpu_surface_frame tick of a canvas view.
Status dispatchGpuSurfaceFrame(Runtime& runtime, const AppHandle& app, const GpuSurfaceFrame& frame);

void installCanvasHooks(Runtime& runtime);

}  // namespace teskar
