#pragma once

// Hit testing, event routes, focus targets and the default semantic actions
// of a laid-out widget tree.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/result.hpp"
#include "teskar/interaction/model/accessibility_element.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/widgets/model/widget_tree.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {

struct RuntimeView;

using WidgetRoute = BoundedList<WidgetRouteEntry, kWidgetRouteCapacity>;

// The topmost hittable node under a view-local point.
std::optional<WidgetHit> hitTestWidgetLayout(WidgetLayoutTree tree, Point point);

// Capture (root down), target, then bubble (parent up) entries of the node at
// `target_index`, appended to `route`.
Status routeWidgetEventPath(const WidgetLayoutNode* nodes, std::size_t count, std::size_t target_index,
                            WidgetRoute& route);

// The key an accessibility increment or decrement of a widget stands for.
std::string_view canvasWidgetStepKey(const RuntimeView& view, std::uint64_t widget_id, bool decrement);

}  // namespace teskar
