#include "teskar/interaction/interaction_hooks.hpp"

#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar {

// Routing, widget state and the widget events join these entry points as
// canvas interaction lands; until then raw input reaches the application.
Status dispatchGpuSurfaceInput(Runtime& runtime, const AppHandle& app, const GpuSurfaceInput& input) {
  return dispatchEvent(runtime, app, Event::gpuSurfaceInput(input));
}

Status handleContextMenuAction(Runtime& runtime, const AppHandle&, const ContextMenuAction&) {
  runtime.context_menu.present = false;
  return {};
}

Status handleWidgetAccessibilityAction(Runtime&, const AppHandle&, const WidgetAccessibilityAction&) { return {}; }

void installInteractionHooks(Runtime& runtime) {
  RuntimeHooks& hooks = runtime.hooks;
  hooks.gpu_surface_input = [](Runtime& rt, const AppHandle& app, const PlatformEvent& event) {
    return dispatchGpuSurfaceInput(rt, app, event.payload.gpu_surface_input);
  };
  hooks.gpu_surface_scroll_driver = [](Runtime& rt, const AppHandle& app, const PlatformEvent& event) {
    return handleGpuSurfaceScrollDriver(rt, app, event.payload.gpu_surface_scroll_driver);
  };
  hooks.context_menu_action = [](Runtime& rt, const AppHandle& app, const PlatformEvent& event) {
    return handleContextMenuAction(rt, app, event.payload.context_menu_action);
  };
  hooks.widget_accessibility_action = [](Runtime& rt, const AppHandle& app, const PlatformEvent& event) {
    return handleWidgetAccessibilityAction(rt, app, event.payload.widget_accessibility_action);
  };
}

}  // namespace teskar
