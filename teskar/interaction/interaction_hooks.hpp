#pragma once

// Entry points of canvas widget interaction that the runtime's dispatcher
// reaches through its hooks.
#include "teskar/base/result.hpp"
#include "teskar/platform/platform_event.hpp"
#include "teskar/runtime/app_handle.hpp"

namespace teskar {

struct Runtime;

// One gpu_surface_input event of a canvas view.
Status dispatchGpuSurfaceInput(Runtime& runtime, const AppHandle& app, const GpuSurfaceInput& input);
// A native scroll driver moved.
Status handleGpuSurfaceScrollDriver(Runtime& runtime, const AppHandle& app, const GpuSurfaceScrollDriverMoved& moved);
// The answer to a context menu the runtime showed.
Status handleContextMenuAction(Runtime& runtime, const AppHandle& app, const ContextMenuAction& action);
// An assistive technology acted on a canvas widget.
Status handleWidgetAccessibilityAction(Runtime& runtime, const AppHandle& app,
                                       const WidgetAccessibilityAction& action);

// Installs the four entry points above as the runtime's hooks.
void installInteractionHooks(Runtime& runtime);

}  // namespace teskar
