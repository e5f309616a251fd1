/*
 * Connects the runtime's dispatcher to canvas interaction by filling its hooks. Input, scroll
 * driver, context menu and accessibility events go through small lambdas that take the matching
 * payload out of the platform event; the other hooks point directly at their functions.
 */
#include "teskar/interaction/interaction_hooks.hpp"

#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar {


void installInteractionHooks(Runtime& runtime) {
  RuntimeHooks& hooks = runtime.hooks;
  // The lambdas capture nothing and get the runtime as an argument, so they hold no reference to
  // the one being installed.
  hooks.gpu_surface_input = [](Runtime& rt, const AppHandle& app, const PlatformEvent& event) {
    return dispatchGpuSurfaceInput(rt, app, event.payload.gpu_surface_input);
  };
  hooks.gpu_surface_scroll_driver = [](Runtime& rt, const AppHandle& app, const PlatformEvent& event) {
    return handleGpuSurfaceScrollDriver(rt, app, event.payload.gpu_surface_scroll_driver);
  };
  hooks.context_menu_action = [](Runtime& rt, const AppHandle& app, const PlatformEvent& event) {
    return handleContextMenuAction(rt, app, event.payload.context_menu_action);
  };
  hooks.canvas_file_drop = &dropFilesOnCanvasWidget;
  hooks.view_focus_changed = &redrawCanvasViewFocus;
  hooks.gpu_surface_resized = &refreshCanvasWidgetTextForSurface;
  hooks.widget_accessibility_action = [](Runtime& rt, const AppHandle& app, const PlatformEvent& event) {
    return handleWidgetAccessibilityAction(rt, app, event.payload.widget_accessibility_action);
  };
}

}  // namespace teskar
