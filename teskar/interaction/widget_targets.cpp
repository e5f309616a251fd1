#include "teskar/interaction/widget_targets.hpp"

#include "teskar/runtime/runtime_view.hpp"

namespace teskar {

// Hit testing, routing and focus resolution land with canvas interaction;
// until then nothing is hit and no node takes focus.
std::optional<WidgetHit> hitTestWidgetLayout(WidgetLayoutTree, Point) { return std::nullopt; }

Status routeWidgetEventPath(const WidgetLayoutNode*, std::size_t, std::size_t, WidgetRoute&) { return {}; }

std::string_view canvasWidgetStepKey(const RuntimeView&, std::uint64_t, bool decrement) {
  return decrement ? "arrowleft" : "arrowright";
}

}  // namespace teskar
