/*
 * Advances the scroll views of one GPU-surface view by a single time step, gliding inside the
 * range and pulling back from outside it. settleCanvasWidgetScroll resolves the view, then has
 * settleNode step each scroll view that takes part; settleNode measures the range, gets the new
 * offset and velocity from stepMotion and writes them to the layout node and scroll state.
 * Semantics, repaint and publication follow once, after the loop, and only when an offset changed.
 * canvasWidgetScrollNeedsSettling applies the same rest thresholds without changing anything.
 */
#include "teskar/canvas/scroll_settling.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "teskar/canvas/frame_tick.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/interaction/scroll_views.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_scroll.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/model/scroll_physics.hpp"
#include "teskar/widgets/widget_semantics.hpp"

namespace teskar {

namespace {

// Offsets this close to the range count as inside it, whatever the token.
constexpr float kRestDistanceFloor = 0.01f;

// Both public functions filter with this, so a scroll view under a native driver is neither
// reported as moving nor stepped, and its stored velocity stays as it is.
bool takesPart(const ViewCanvasState& canvas, std::size_t index) {
  return canvasScrollViewScrolls(canvas.layout_nodes[index].node) && canvas.scroll_driver_managed[index] == 0;
}

bool positive(Rect r) { return r.width > 0 && r.height > 0; }

// The range 0..max of a scroll view and how far outside it the offset lies.
struct ScrollRange {
  float max = 0;
  float extent = 0;
  float outside = 0;  // |o - clamp(o, 0, max)|
};

// `max` is held at 0 or more, so clamp gets ordered bounds: 1,000 points of content in a 400-point
// viewport give 600, content that fits gives 0. An offset of 610 is then 10 outside.
ScrollRange rangeOf(const RuntimeView& view, std::size_t index, Rect viewport) {
  ScrollRange r;
  r.extent = canvasWidgetScrollContentExtent(view, index, viewport);
  r.max = std::max(std::max(r.extent, 0.0f) - viewport.height, 0.0f);
  const float o = view.canvas.layout_nodes[index].node.value;
  r.outside = std::fabs(o - std::clamp(o, 0.0f, r.max));
  return r;
}

// One settling step of offset `o` and velocity `v`: where the scroll view
// goes and how fast it then moves.
struct Motion {
  float offset = 0;
  float velocity = 0;
};

// Moves `p` by a share of its distance to the range end `q`; the velocity only decays here and
// adds nothing to the offset. The share is capped at 1, so a long interval lands on `q` instead of
// passing it. With a share of 0.3 and q = 600, 610 goes to 607.
Motion elasticReturn(const ScrollPhysicsTokens& k, float p, float w, float q, float dt, float vmin) {
  const float step = std::clamp(dt * std::max(k.return_rate, 0.0f), 0.0f, 1.0f);
  Motion m{p - step * (p - q), w * std::pow(std::clamp(k.return_velocity_retention, 0.0f, 1.0f), dt)};
  // The snap ends the return exactly on `q`; without it settleNode would call the view at rest
  // while still slightly outside the range.
  if (std::fabs(m.offset - q) <= std::max(k.rest_distance, 0.0f) && std::fabs(m.velocity) <= 4 * vmin) m = {q, 0};
  return m;
}

// How far an elastic scroll view may overshoot either end; 0 for none.
float overscrollLimit(const ScrollPhysicsTokens& k, float viewport_height) {
  float limit = std::max(k.overscroll_fraction, 0.0f) * viewport_height;
  if (k.overscroll_limit > 0) limit = std::min(limit, k.overscroll_limit);
  return limit;
}

// A non-elastic view starts from the clamped offset and loses its velocity if clamping changed it,
// so it is back in range within one step and never reaches elasticReturn.
Motion stepMotion(const ScrollPhysicsTokens& k, bool elastic, float o, float v, float max, float vh, float dt) {
  const float vmin = std::max(k.min_velocity, 0.0f);
  const float c = std::clamp(o, 0.0f, max);
  const float p = elastic ? o : c;
  const float w = elastic || c == o ? v : 0.0f;
  const float q = std::clamp(p, 0.0f, max);
  Motion m;
  if (std::fabs(p - q) > kRestDistanceFloor) {
    m = elasticReturn(k, p, w, q, dt, vmin);
  } else if (std::fabs(w) <= vmin) {
    return {p, 0};  // at rest: no limiting
  } else {
    // Friction is the share of speed kept over a whole second, as the exponent is in seconds: at
    // 0.86, a velocity of 600 over 1/60 s moves 10 points and drops to about 598.5.
    m = {p + dt * w, w * std::pow(std::clamp(k.friction, 0.0f, 1.0f), dt)};
    if (std::fabs(m.velocity) <= vmin) m.velocity = 0;
  }
  const float limit = elastic ? overscrollLimit(k, vh) : 0.0f;
  if (limit > 0) return {std::clamp(m.offset, -limit, max + limit), m.velocity};
  const float clamped = std::clamp(m.offset, 0.0f, max);
  // A hard end stops the glide, whereas the elastic clamp above keeps the velocity for the return
  // to decay.
  return {clamped, clamped != m.offset ? 0.0f : m.velocity};
}

// What one settling step changed in a view.
struct SettleResult {
  bool moved = false;
  std::optional<Rect> dirty;
};

// Settles the scroll view at `index`; its offset, state and subtree change
// in place.
void settleNode(RuntimeView& view, std::size_t index, const ScrollPhysicsTokens& k, float dt, SettleResult& result) {
  ViewCanvasState& canvas = view.canvas;
  WidgetLayoutNode& layout = canvas.layout_nodes[index];
  ScrollState& state = canvas.scroll_states[index];
  const Rect viewport = canvasWidgetScrollViewport(layout);
  if (!positive(viewport)) {
    state.velocity = 0;
    return;
  }
  const ScrollRange range = rangeOf(view, index, viewport);
  const float vmin = std::max(k.min_velocity, 0.0f);
  const float o = layout.node.value;
  // A view may rest up to the rest distance outside its range: its offset is left there and only
  // the velocity is cleared.
  if (std::fabs(state.velocity) <= vmin && range.outside <= std::max(k.rest_distance, kRestDistanceFloor)) {
    state.velocity = 0;
    return;
  }
  const bool elastic = canvasScrollViewElastic(layout.node, k.elastic);
  const Motion m = stepMotion(k, elastic, o, state.velocity, range.max, viewport.height, dt);
  state = ScrollState{m.offset, m.velocity, viewport.height, range.extent};
  // Velocity against a hard end leaves the offset unchanged; the state is stored by now, but no
  // event or repaint is due.
  if (m.offset == o) return;
  layout.node.value = m.offset;
  // Content shifts against the offset: going from 100 to 110 moves the descendants by -10.
  translateCanvasWidgetScrollDescendants(view, index, o - m.offset);
  if (layout.node.widget_id != 0) noteCanvasWidgetScrollEvent(view, layout.node.widget_id);
  result.moved = true;
  result.dirty = commands::unionOptionalBounds(result.dirty, canvasWidgetDirtyBounds(view, index, layout.frame));
}

Result<std::uint32_t> settlingView(const Runtime& runtime, std::uint64_t window_id, std::string_view label) {
  const std::optional<std::uint32_t> window = findWindowIndex(runtime, window_id);
  if (!window || !runtime.windows[*window].open) return fail(Error::WindowNotFound);
  if (label.empty()) return fail(Error::InvalidViewOptions);
  if (label.size() > kViewLabelBytes) return fail(Error::ViewLabelTooLarge);
  const std::optional<std::uint32_t> index = findViewIndex(runtime, window_id, label);
  if (!index) return fail(Error::ViewNotFound);
  if (runtime.views[*index].kind != ViewKind::gpu_surface) return fail(Error::InvalidViewOptions);
  return *index;
}

// The time step of a frame interval, in seconds.
float stepSeconds(std::uint64_t interval_ns) {
  // A zero interval gives a step of 0, with which a glide neither advances nor slows.
  const float ms = static_cast<float>(interval_ns) / 1'000'000.0f;
  return std::max(ms, 0.0f) / 1000.0f;
}

}  // namespace

bool canvasWidgetScrollNeedsSettling(const RuntimeView& view) {
  const ViewCanvasState& canvas = view.canvas;
  const ScrollPhysicsTokens k = scrollPhysicsTokens(canvas.theme);
  const std::size_t count = std::min<std::size_t>(canvas.layout_node_count, kWidgetNodeCapacity);
  for (std::size_t i = 0; i < count; ++i) {
    if (!takesPart(canvas, i)) continue;
    const Rect viewport = canvasWidgetScrollViewport(canvas.layout_nodes[i]);
    if (!positive(viewport)) continue;
    if (std::fabs(canvas.scroll_states[i].velocity) > std::max(k.min_velocity, 0.0f)) return true;
    if (rangeOf(view, i, viewport).outside > std::max(k.rest_distance, kRestDistanceFloor)) return true;
  }
  return false;
}

Status settleCanvasWidgetScroll(Runtime& runtime, std::uint64_t window_id, std::string_view label,
                                std::uint64_t interval_ns) {
  const std::uint32_t view_index = TRY(settlingView(runtime, window_id, label));
  RuntimeView& view = runtime.views[view_index];
  ViewCanvasState& canvas = view.canvas;
  const ScrollPhysicsTokens k = scrollPhysicsTokens(canvas.theme);
  const float dt = stepSeconds(interval_ns);
  SettleResult result;
  const std::size_t count = std::min<std::size_t>(canvas.layout_node_count, kWidgetNodeCapacity);
  for (std::size_t i = 0; i < count; ++i) {
    if (takesPart(canvas, i)) settleNode(view, i, k, dt, result);
  }
  if (!result.moved) return {};
  // The offsets have already changed here, so an error from this point on is returned with the
  // views moved.
  const std::size_t semantics = TRY(collectSemantics(canvasWidgetTree(view), canvas.semantics));
  canvas.semantics_count = static_cast<std::uint32_t>(semantics);
  ++canvas.widget_revision;
  // With nothing of the moved views on the surface, the list still takes
  // their offsets.
  if (result.dirty) TRY(repaintAfterCanvasScroll(runtime, view_index, *result.dirty));
  return publishAfterCanvasMotion(runtime, view_index);
}

}  // namespace teskar
