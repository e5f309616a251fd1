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

// Files dropped at a point of the canvas view at `view_index`: the widget
// under the point that accepts files gets a canvas_widget_file_drop event
// with its hit record and route; nothing happens without one.
Status dropFilesOnCanvasWidget(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                               const FilesDropped& drop);
// The keyboard focus of the canvas view at `view_index` changed from
// `was_focused`: what its focused widget shows is redrawn.
Status redrawCanvasViewFocus(Runtime& runtime, std::uint32_t view_index, bool was_focused);

// Installs the entry points above as the runtime's hooks.
void installInteractionHooks(Runtime& runtime);

}  // namespace teskar
