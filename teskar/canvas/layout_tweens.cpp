#include "teskar/canvas/layout_tweens.hpp"

#include <algorithm>
#include <optional>

#include "teskar/canvas/frame_tick.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/layout_motion.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/widgets/widget_semantics.hpp"

namespace teskar {

namespace {

// Removes tween `i`, moving the last one into its slot.
void dropTween(BoundedList<CanvasWidgetLayoutTween, kLayoutTweenCapacity>& tweens, std::size_t i) {
  tweens[i] = tweens[tweens.size() - 1];
  --tweens.count;
}

void queueResizeEvent(ViewCanvasState& canvas, std::uint64_t widget_id) {
  if (widget_id == 0) return;
  for (const std::uint64_t id : canvas.pending_resize_ids) {
    if (id == widget_id) return;
  }
  (void)canvas.pending_resize_ids.push(widget_id, Error::NoSpaceLeft);
}

SpringParameters springOf(float mass, float stiffness, float damping) { return {mass, stiffness, damping}; }

// Advances tween `i`; answers whether it finished (and was removed).
Result<bool> stepTween(Runtime& runtime, std::uint32_t view_index, std::size_t i, std::size_t node,
                       std::uint64_t now_ns) {
  RuntimeView& view = runtime.views[view_index];
  CanvasWidgetLayoutTween& tween = view.canvas.layout_tweens[i];
  const float t = layoutMotionProgress(tween.start_ns, tween.duration_ms, now_ns);
  const float e =
      easeMotion(tween.easing, t, springOf(tween.spring_mass, tween.spring_stiffness, tween.spring_damping));
  const bool finished = e >= 1.0f;
  const std::uint64_t widget_id = tween.widget_id;
  const float target = tween.target;
  const float value = finished ? target : tween.start_value + e * (target - tween.start_value);
  const CanvasWidgetControlChange change = TRY(applyCanvasWidgetSplitFractionMoved(view, node, value, finished));
  if (change.changed != 0) TRY(invalidateForCanvasWidgetDirty(runtime, view_index, change.dirty));
  if (!finished) return false;
  if (view_index >= runtime.view_count) return true;
  RuntimeView& after = runtime.views[view_index];
  if (change.changed == 0 && node < after.canvas.layout_node_count && after.canvas.layout_nodes[node].node.value == target) {
    queueResizeEvent(after.canvas, widget_id);
  }
  // The invalidation may have changed the list; remove this tween by slot
  // only while it is still the one stepped.
  auto& tweens = after.canvas.layout_tweens;
  if (i < tweens.size() && tweens[i].widget_id == widget_id) dropTween(tweens, i);
  return true;
}

// The transition's new y and height of one node at eased progress `e`.
struct TransitionPlace {
  float y = 0;
  float height = 0;
};

TransitionPlace placeAt(const LayoutTransitionNode& n, float e) {
  if (e >= 1.0f) return {n.to_y, n.to_height};
  return {n.from_y + e * (n.to_y - n.from_y), n.from_height + e * (n.to_height - n.from_height)};
}

// What the transition's moves cover on the view: where the nodes were and
// are drawn (none when nothing of them is on it), and whether any moved.
struct TransitionMoves {
  std::optional<Rect> dirty;
  bool moved = false;
};

// Where the node at `index` is drawn on the view, through transforms and
// clips.
std::optional<Rect> drawnAt(const RuntimeView& view, std::size_t index) {
  return canvasWidgetDirtyBounds(view, index, canvasWidgetDrawnExtent(view, index));
}

// Moves the transition's nodes.
TransitionMoves moveTransitionNodes(RuntimeView& view, const CanvasWidgetLayoutTransition& transition, float e) {
  ViewCanvasState& canvas = view.canvas;
  TransitionMoves moves;
  const std::size_t count = std::min<std::uint64_t>(transition.node_count, kLayoutTransitionNodeCapacity);
  const std::size_t node_count = std::min<std::size_t>(canvas.layout_node_count, kWidgetNodeCapacity);
  for (std::size_t k = 0; k < count; ++k) {
    const LayoutTransitionNode& n = transition.nodes[k];
    if (n.node_index >= node_count) continue;
    WidgetLayoutNode& layout = canvas.layout_nodes[n.node_index];
    const TransitionPlace place = placeAt(n, e);
    if (layout.frame.y == place.y && layout.frame.height == place.height) continue;
    moves.moved = true;
    moves.dirty = commands::unionOptionalBounds(moves.dirty, drawnAt(view, n.node_index));
    layout.frame.y = place.y;
    layout.frame.height = place.height;
    layout.node.frame = layout.frame;
    moves.dirty = commands::unionOptionalBounds(moves.dirty, drawnAt(view, n.node_index));
  }
  return moves;
}

}  // namespace

Status advanceCanvasWidgetLayoutTweens(Runtime& runtime, std::uint32_t view_index, std::uint64_t now_ns) {
  std::size_t i = 0;
  while (view_index < runtime.view_count && i < runtime.views[view_index].canvas.layout_tweens.size()) {
    RuntimeView& view = runtime.views[view_index];
    auto& tweens = view.canvas.layout_tweens;
    const std::uint64_t widget_id = tweens[i].widget_id;
    const std::optional<std::size_t> node =
        widget_id == 0 ? std::nullopt : canvasWidgetNodeIndexById(view, widget_id);
    if (!node) {
      dropTween(tweens, i);
      continue;
    }
    const bool finished = TRY(stepTween(runtime, view_index, i, *node, now_ns));
    if (!finished) ++i;
  }
  return {};
}

Status advanceCanvasWidgetLayoutTransition(Runtime& runtime, std::uint32_t view_index, std::uint64_t now_ns) {
  if (view_index >= runtime.view_count) return fail(Error::ViewNotFound);
  RuntimeView& view = runtime.views[view_index];
  CanvasWidgetLayoutTransition& transition = view.canvas.layout_transition;
  const float t = layoutMotionProgress(transition.start_ns, transition.duration_ms, now_ns);
  const float e = easeMotion(transition.easing, t,
                             springOf(transition.spring_mass, transition.spring_stiffness, transition.spring_damping));
  transition.eased_progress = e;
  const TransitionMoves moves = moveTransitionNodes(view, transition, e);
  if (e >= 1.0f) transition = CanvasWidgetLayoutTransition{};
  // Nodes moved with nothing of them on the surface: the list still takes
  // their places.
  if (moves.moved) {
    ViewCanvasState& canvas = view.canvas;
    ++canvas.widget_revision;
    const std::size_t count = TRY(collectSemantics(canvasWidgetTree(view), canvas.semantics));
    canvas.semantics_count = static_cast<std::uint32_t>(count);
    return invalidateForCanvasWidgetDirty(runtime, view_index, moves.dirty);
  }
  if (e >= 1.0f) return publishAfterCanvasMotion(runtime, view_index);
  return {};
}

}  // namespace teskar
