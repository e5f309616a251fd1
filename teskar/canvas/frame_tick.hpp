#pragma once

// The GPU-surface frame tick, and the pieces of it that layout motion and
// scroll settling share.
#include <cstdint>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/gpu_surface_frame.hpp"
#include "teskar/runtime/app_handle.hpp"

namespace teskar {

struct Runtime;

// One gpu_surface_frame tick of a canvas view.
Status dispatchGpuSurfaceFrame(Runtime& runtime, const AppHandle& app, const GpuSurfaceFrame& frame);

// Asks the host for another frame of the view in slot `view_index`, as
// requestCanvasWidgetFrame does: a refusal is logged and leaves the
// further-frame flag clear, and the motion goes on. ViewNotFound for a slot
// past the table's end.
Status requestFurtherGpuSurfaceFrame(Runtime& runtime, std::uint32_t view_index);

// After motion moved a view's widgets: inside a refresh batch the view is
// marked for a refresh and a publication; otherwise its accessibility is
// published (deferred while publications are held back) and its display
// list refreshed when the view shows its widgets.
Status publishAfterCanvasMotion(Runtime& runtime, std::uint32_t view_index);

// Publishes the native scroll drivers of the view's scroll views to the
// host when the platform takes them. Never fails: a refusal other than
// UnsupportedService is a warning on standard error.
void syncGpuSurfaceScrollDrivers(Runtime& runtime, std::uint32_t view_index);

}  // namespace teskar
