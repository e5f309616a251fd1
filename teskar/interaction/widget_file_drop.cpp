// Files dropped on a canvas view go to the widget under the point that
// accepts them, as a canvas_widget_file_drop event with its hit record and
// route.
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/widgets/widget_hit_targets.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {

Status dropFilesOnCanvasWidget(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                               const FilesDropped& drop) {
  if (view_index >= runtime.view_count) return {};
  const WidgetLayoutTree tree = canvasWidgetTree(runtime.views[view_index]);
  const std::optional<std::size_t> target =
      widgetFileDropTarget(tree, canvasWidgetViewBounds(runtime.views[view_index]), {drop.x, drop.y});
  if (!target) return {};
  // The route lives here, not in the runtime's route buffer, so that input
  // dispatched while the application handles the drop cannot overwrite it.
  WidgetRoute route;
  TRY(routeWidgetEventPath(tree.data(), tree.size(), *target, route));
  const CanvasWidgetFileDrop event{.window_id = drop.window_id,
                                   .view_label = drop.view_label,
                                   .paths = drop.paths,
                                   .x = drop.x,
                                   .y = drop.y,
                                   .target = widgetHitRecord(tree, *target),
                                   .route = std::span<const WidgetRouteEntry>(route.begin(), route.size())};
  return dispatchEvent(runtime, app, Event::canvasWidgetFileDrop(event));
}

}  // namespace teskar
