#pragma once

// The widget a pointer hovers, given the topmost node under it, and the
// widget keyboard focus moves to, given the focused widget and a direction.
#include <cstdint>
#include <optional>

#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_targets.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// A node's own hover-target or press-target flag: its pointer-target flag or
// an own press or toggle action.
bool widgetHasPointerTargetFlag(const WidgetNode& node);

// Whether a node takes the hover, and draws the press, for what lies under
// it: an enabled node with an id that has a hover-target or press-target
// flag or a hoverable kind.
bool widgetTakesHover(const WidgetNode& node);

// The hit record of node `i`: its id, depth, index, frame, kind, state bytes
// and role.
WidgetHit widgetHitRecord(WidgetLayoutTree tree, std::size_t i);

// The hover target of a hit: a link, else the nearest node (the hit node
// first) that takes the hover, else the hit itself; a data cell hands hover
// to its row. No hit (present 0) gives the record with
// every field 0.
WidgetHit hoverTargetForHit(WidgetLayoutTree tree, const WidgetHit& hit);

// Where focus goes from the widget `current_id` (nothing or 0: no focus; an
// id no node carries acts the same), among the nodes with something on the
// surface of a view whose bounds are `view`. Next and previous wrap around
// the tree; the four directions pick the nearest candidate wholly beyond
// the current centre and never wrap.
std::optional<WidgetFocusTarget> focusTarget(WidgetLayoutTree tree, Rect view, std::optional<std::uint64_t> current_id,
                                             FocusDirection direction);

}  // namespace teskar
