#include "teskar/canvas/frame_tick.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/base/fixed_string.hpp"
#include "teskar/base/scoped_log.hpp"
#include "teskar/canvas/display_list.hpp"
#include "teskar/canvas/layout_tweens.hpp"
#include "teskar/canvas/model/frame_clock.hpp"
#include "teskar/canvas/model/render_animation.hpp"
#include "teskar/canvas/scroll_settling.hpp"
#include "teskar/interaction/scroll_views.hpp"
#include "teskar/interaction/widget_accessibility.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/interaction/widget_scroll.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/launch_timing.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"

namespace teskar {

namespace {

inline constexpr std::size_t kDriverWarningBytes = 160;

// A view's name, copied out of its slot so it survives calls that may move
// the table.
struct ViewKey {
  std::uint64_t window_id = 0;
  FixedString<kViewLabelBytes> label;

  std::optional<std::uint32_t> find(const Runtime& runtime) const {
    return findViewIndex(runtime, window_id, label.view());
  }
};

ViewKey keyOf(const RuntimeView& view) {
  ViewKey key;
  key.window_id = view.window_id;
  key.label = view.label;
  return key;
}

// What a tick knows before the plan: whether an input was waiting, whether
// this tick recorded the first present, and the motion clock's reading.
struct TickStart {
  bool input_pending = false;
  bool first_present_now = false;
  std::uint64_t motion_ns = 0;
};

// Steps 2 to 6: size, timing, latency budget, first present, host samples.
TickStart takeFrameTiming(Runtime& runtime, RuntimeView& view, const GpuSurfaceFrame& frame) {
  GpuFrameFigures& g = view.gpu_frame;
  ViewCanvasState& canvas = view.canvas;
  TickStart start;
  canvas.further_frame_requested = false;
  start.input_pending = canvas.pending_input_ns != 0;
  if (frame.width != view.gpu_width || frame.height != view.gpu_height || frame.scale != view.gpu_scale) {
    canvas.retained_frame = false;
  }
  view.gpu_scale = frame.scale;
  view.gpu_width = frame.width;
  view.gpu_height = frame.height;
  g.frame_index = frame.frame_index;

  const std::uint64_t interval = frame.frame_interval_ns != 0 ? frame.frame_interval_ns : kDefaultFrameIntervalNs;
  // Stamps that went back, or on by more than a host waits, are a step of
  // the wall clock: no interval sample, and the motion clock goes on by no
  // more than a host waits.
  const StampSpan since_last = stampSpan(g.last_frame_timestamp_ns, frame.timestamp_ns, kLongestFrameWaitNs);
  if (g.motion_started && since_last.trusted && since_last.ns != 0) {
    recordFrameProfileNs(runtime.frame_profile, FrameProfilePhase::interval, since_last.ns);
  }
  start.motion_ns = advanceViewMotionClock(g, frame.timestamp_ns);

  g.frame_interval_ns = interval;
  g.input_latency_budget_ns = interval;
  g.input_latency_exceeded_count = g.input_latency_ns > interval ? 1 : 0;
  g.input_latency_ok = g.input_latency_exceeded_count == 0;

  // The first frame's latency is the span from the view's making on the
  // monotonic clock, whatever the frame's stamp says.
  const std::uint64_t requested = g.first_frame_request_ns;
  if (!g.first_present_recorded && requested != 0) {
    g.first_present_recorded = true;
    g.first_frame_latency_ns = elapsedNs(requested, monotonicClockNs(runtime));
    lapOnce("first_present_recorded");
    const std::uint64_t budget = g.first_frame_latency_budget_ns;
    g.first_frame_latency_exceeded_count = budget != 0 && g.first_frame_latency_ns > budget ? 1 : 0;
    g.first_frame_latency_ok = g.first_frame_latency_exceeded_count == 0;
    start.first_present_now = true;
  }

  if (frame.host_decode_ns != 0) {
    recordFrameProfileNs(runtime.frame_profile, FrameProfilePhase::host_decode, frame.host_decode_ns);
  }
  if (frame.host_draw_ns != 0) {
    recordFrameProfileNs(runtime.frame_profile, FrameProfilePhase::host_draw, frame.host_draw_ns);
  }
  return start;
}

// Step 7: settling waits while an input is still unmeasured.
Status settleScrolling(Runtime& runtime, const ViewKey& key, const TickStart& start) {
  const std::optional<std::uint32_t> index = key.find(runtime);
  if (!index || !isGpuSurface(runtime, *index)) return {};
  RuntimeView& view = runtime.views[*index];
  if (!canvasWidgetScrollNeedsSettling(view)) return {};
  if (start.input_pending) return requestFurtherGpuSurfaceFrame(runtime, *index);
  return settleCanvasWidgetScroll(runtime, key.window_id, key.label.view(), view.gpu_frame.frame_interval_ns);
}

// Steps 8 and 9: layout tweens, then the layout transition; then frames
// for running render animations.
Status advanceLayoutMotion(Runtime& runtime, const ViewKey& key, std::uint64_t now_ns) {
  std::optional<std::uint32_t> index = key.find(runtime);
  if (index && isGpuSurface(runtime, *index) && !runtime.views[*index].canvas.layout_tweens.empty()) {
    TRY(advanceCanvasWidgetLayoutTweens(runtime, *index, now_ns));
    index = key.find(runtime);
    if (index && !runtime.views[*index].canvas.layout_tweens.empty()) {
      TRY(requestFurtherGpuSurfaceFrame(runtime, *index));
    }
  }
  index = key.find(runtime);
  if (index && isGpuSurface(runtime, *index) && runtime.views[*index].canvas.layout_transition.active != 0) {
    TRY(advanceCanvasWidgetLayoutTransition(runtime, *index, now_ns));
    index = key.find(runtime);
    if (index && runtime.views[*index].canvas.layout_transition.active != 0) {
      TRY(requestFurtherGpuSurfaceFrame(runtime, *index));
    }
  }
  // Render animations (a caret's blink, a spinner) change the frame without
  // a change of the list: frames go on while one runs.
  index = key.find(runtime);
  if (index && isGpuSurface(runtime, *index)) {
    const CanvasRenderAnimations& animations = runtime.views[*index].canvas.render_animations;
    const std::size_t count = std::min<std::size_t>(animations.count, kRenderAnimationCapacity);
    if (anyRenderAnimationRunning({animations.items, count}, now_ns)) {
      TRY(requestFurtherGpuSurfaceFrame(runtime, *index));
    }
  }
  return {};
}

// Step 10: the widget events that motion and earlier input left pending.
Status dispatchPendingWidgetEvents(Runtime& runtime, const AppHandle& app, const ViewKey& key) {
  if (const std::optional<std::uint32_t> index = key.find(runtime)) {
    TRY(dispatchPendingCanvasWidgetScrollEvents(runtime, app, *index));
  }
  if (const std::optional<std::uint32_t> index = key.find(runtime)) {
    TRY(dispatchPendingCanvasWidgetResizeEvents(runtime, app, *index));
  }
  return {};
}

// Steps 11 and 12: repaint when the surface's visibility changed, then keep
// what the host reported of the surface.
void takeSurfaceState(Runtime& runtime, RuntimeView& view, const GpuSurfaceFrame& frame, const TickStart& start) {
  GpuFrameFigures& g = view.gpu_frame;
  const GpuSurfaceFrameStatus& s = frame.status;
  if ((s.nonblank != 0) != g.nonblank || start.first_present_now) {
    runtime.frame_needed = true;
    addDirtyRect(runtime, view.frame);
  }
  g.nonblank = s.nonblank != 0;
  g.sample_color = frame.sample_color;
  view.gpu_settings.backend = s.backend;
  view.gpu_settings.pixel_format = s.pixel_format;
  view.gpu_settings.present_mode = s.present_mode;
  view.gpu_settings.alpha_mode = s.alpha_mode;
  view.gpu_settings.color_space = s.color_space;
  view.gpu_settings.vsync = s.vsync != 0;
  view.gpu_status = static_cast<GpuSurfaceStatus>(s.status & 3u);
}

// Step 13: the frame planned with the tick's inputs; the plan records its
// figures in the view, which the event then reports.
Status planTickFrame(Runtime& runtime, std::uint32_t index, const GpuSurfaceFrame& frame, std::uint64_t motion_ns) {
  CanvasFrameInputs inputs;
  inputs.frame_index = frame.frame_index;
  inputs.timestamp_ns = motion_ns;  // the render animations' clock
  inputs.width = frame.width;
  inputs.height = frame.height;
  inputs.scale = frame.scale;
  inputs.painter = CanvasFramePainter::surface;  // the surface presents what the tick plans
  TRY(planCanvasFrameForView(runtime, index, inputs));
  return {};
}

// Step 16: the host's record completed with the view's figures.
void completeFrameEvent(const RuntimeView& view, const CanvasFrameFigures& figures, GpuSurfaceFrame& out) {
  const GpuFrameFigures& g = view.gpu_frame;
  const ViewCanvasState& canvas = view.canvas;
  putCanvasFrameFigures(figures, out);
  out.frame_interval_ns = g.frame_interval_ns;
  out.input_timestamp_ns = g.input_timestamp_ns;
  out.input_latency_ns = g.input_latency_ns;
  out.input_latency_budget_ns = g.input_latency_budget_ns;
  out.input_latency_budget_exceeded_count = g.input_latency_exceeded_count;
  out.status.input_latency_budget_ok = g.input_latency_ok ? 1 : 0;
  out.first_frame_latency_ns = g.first_frame_latency_ns;
  out.first_frame_latency_budget_ns = g.first_frame_latency_budget_ns;
  out.first_frame_latency_budget_exceeded_count = g.first_frame_latency_exceeded_count;
  out.status.first_frame_latency_budget_ok = g.first_frame_latency_ok ? 1 : 0;
  out.display_list_revision = canvas.display_list.revision;
  out.display_list_command_count = canvas.display_list.count;
  out.widget_revision = canvas.widget_revision;
  out.widget_node_count = canvas.layout_node_count;
  out.semantics_count = canvas.semantics_count;
}

// Whether the input was stamped after the frame by less than a host waits
// for a frame, as one given while the frame is dispatched is.
bool inputAfterFrame(std::uint64_t input_ns, std::uint64_t frame_ns) {
  return input_ns > frame_ns && stampSpan(frame_ns, input_ns, kLongestFrameWaitNs).trusted;
}

// Step 17: the latency of an input the frame now shows; an occluded frame
// shows nothing, so the input is dropped unmeasured. A latency the stamps
// give negative, or longer than a host waits for a frame, is a step of the
// wall clock: the input counts as shown, its latency is not counted.
void measureInputLatency(Runtime& runtime, const ViewKey& key, const GpuSurfaceFrame& frame, const TickStart& start) {
  const std::optional<std::uint32_t> index = key.find(runtime);
  if (!index) return;
  RuntimeView& view = runtime.views[*index];
  GpuFrameFigures& g = view.gpu_frame;
  std::uint64_t& pending = view.canvas.pending_input_ns;
  const StampSpan latency = stampSpan(pending, frame.timestamp_ns, kLongestFrameWaitNs);
  if (frame.status.occluded != 0) {
    pending = 0;
  } else if (pending == 0 || inputAfterFrame(pending, frame.timestamp_ns)) {
    // Nothing waits, or the input came after this frame's stamp: the next
    // frame shows it.
  } else if (!latency.trusted) {
    pending = 0;
  } else {
    g.input_timestamp_ns = pending;
    g.input_latency_ns = latency.ns;
    pending = 0;
    const std::uint64_t budget = g.input_latency_budget_ns;
    g.input_latency_exceeded_count = budget != 0 && g.input_latency_ns > budget ? 1 : 0;
    g.input_latency_ok = g.input_latency_exceeded_count == 0;
  }
  if (start.input_pending && pending == 0) {
    runtime.frame_needed = true;
    addDirtyRect(runtime, view.frame);
  }
}

// Step 13 with its failure: planned again at every frame, a failure that
// lasts is the tick's error once, while it fails the same way; the ticks
// after it end there too, without an error. Answers whether the tick goes
// on.
Result<bool> planTickFrameOnce(Runtime& runtime, std::uint32_t index, const GpuSurfaceFrame& frame,
                               std::uint64_t motion_ns) {
  const Status planned = planTickFrame(runtime, index, frame, motion_ns);
  FailureRun& failure = runtime.views[index].canvas.tick_plan_failure;
  if (planned) {
    failure.ends();
    return true;
  }
  if (failure.starts(planned.error())) return fail(planned.error());
  return false;
}

// Steps 2 to 15 for the view the frame names; answers whether the frame's
// event follows.
Result<bool> tickView(Runtime& runtime, const AppHandle& app, const ViewKey& key, std::uint32_t index,
                      const GpuSurfaceFrame& frame, TickStart& start) {
  start = takeFrameTiming(runtime, runtime.views[index], frame);
  TRY(settleScrolling(runtime, key, start));
  TRY(advanceLayoutMotion(runtime, key, start.motion_ns));
  TRY(dispatchPendingWidgetEvents(runtime, app, key));
  std::optional<std::uint32_t> found = key.find(runtime);
  if (!found) return true;
  // The frame may bring a new surface size, and the list drawn for the old.
  TRY(refreshCanvasWidgetTextForSurface(runtime, *found));
  found = key.find(runtime);
  if (!found) return true;
  takeSurfaceState(runtime, runtime.views[*found], frame, start);
  if (!TRY(planTickFrameOnce(runtime, *found, frame, start.motion_ns))) return false;
  syncGpuSurfaceScrollDrivers(runtime, *found);
  return true;
}

// Whether the platform takes native scroll drivers: the feature when it can
// be asked, else the operation's presence.
bool takesScrollDrivers(const Platform& platform) {
  return platform.services.setGpuSurfaceScrollDrivers != nullptr &&
         platform.supports(PlatformFeature::gpu_surface_scroll_drivers);
}

// The driver of one scroll view, its apply flag set against the published
// list.
GpuSurfaceScrollDriver buildScrollDriver(const RuntimeView& view, std::size_t index, Rect viewport) {
  const WidgetLayoutNode& layout = view.canvas.layout_nodes[index];
  const ViewCanvasState& canvas = view.canvas;
  GpuSurfaceScrollDriver d;
  d.widget_id = layout.node.widget_id;
  d.x = layout.frame.x;
  d.y = layout.frame.y;
  d.width = layout.frame.width;
  d.height = layout.frame.height;
  d.content_width = layout.frame.width;
  const float extent = canvasWidgetScrollContentExtent(view, index, viewport);
  d.content_height = layout.frame.height + std::max(extent - viewport.height, 0.0f);
  d.offset_y = layout.node.value;
  d.apply_offset = 1;
  for (const PublishedScrollDriver& published : canvas.published_scroll_drivers) {
    if (published.widget_id != d.widget_id) continue;
    d.apply_offset = std::abs(published.offset - d.offset_y) > 0.5f ? 1 : 0;
    break;
  }
  d.vertical_elastic = canvasScrollViewElastic(layout.node, scrollPhysicsTokens(canvas.theme).elastic) ? 1 : 0;
  return d;
}

void warnDriverSyncFailed(std::string_view label, Error error) {
  FixedString<kDriverWarningBytes> text;
  (void)text.assign("scroll driver sync failed for view '", Error::NoSpaceLeft);
  (void)text.append(label, Error::NoSpaceLeft);
  (void)text.append("': ", Error::NoSpaceLeft);
  (void)text.append(errorName(error), Error::NoSpaceLeft);
  writeScopedWarning("quor_scroll_drivers", text.view());
}

}  // namespace

Status requestFurtherGpuSurfaceFrame(Runtime& runtime, std::uint32_t view_index) {
  if (view_index >= runtime.view_count) return fail(Error::ViewNotFound);
  requestCanvasWidgetFrame(runtime, view_index);
  return {};
}

Status publishAfterCanvasMotion(Runtime& runtime, std::uint32_t view_index) {
  if (view_index >= runtime.view_count) return {};
  if (runtime.refresh_batch_depth > 0) {
    runtime.refresh_pending[view_index] = true;
    runtime.accessibility_pending[view_index] = true;
    return {};
  }
  TRY(publishCanvasWidgetAccessibilityAfterChange(runtime, view_index));
  if (view_index >= runtime.view_count || !runtime.views[view_index].canvas.widget_display) return {};
  TRY(refreshCanvasWidgetDisplayList(runtime, view_index));
  return {};
}

void syncGpuSurfaceScrollDrivers(Runtime& runtime, std::uint32_t view_index) {
  if (view_index >= runtime.view_count) return;
  RuntimeView& view = runtime.views[view_index];
  if (!isGpuSurface(runtime, view_index) || !view.open || !takesScrollDrivers(runtime.platform)) return;
  ViewCanvasState& canvas = view.canvas;
  GpuSurfaceScrollDriver drivers[kScrollDriverCapacity];
  std::size_t count = 0;
  const std::size_t nodes = std::min<std::size_t>(canvas.layout_node_count, kWidgetNodeCapacity);
  for (std::size_t i = 0; i < nodes; ++i) {
    const WidgetLayoutNode& layout = canvas.layout_nodes[i];
    if (!canvasScrollViewScrolls(layout.node) || layout.node.widget_id == 0) continue;
    canvas.scroll_driver_managed[i] = 1;
    const Rect viewport = canvasWidgetScrollViewport(layout);
    if (count < kScrollDriverCapacity && viewport.width > 0 && viewport.height > 0) {
      drivers[count++] = buildScrollDriver(view, i, viewport);
    }
  }
  const ViewKey key = keyOf(view);
  const PlatformServices& services = runtime.platform.services;
  const Status status = services.setGpuSurfaceScrollDrivers(services.context, key.window_id, key.label.view(),
                                                            std::span<const GpuSurfaceScrollDriver>(drivers, count));
  // The platform call may have changed the table; find the view again.
  const std::optional<std::uint32_t> index = key.find(runtime);
  if (!status) {
    if (status.error() == Error::UnsupportedService) return;
    // Sent again every frame; the refusals in a row are warned of once.
    const bool warned = index && runtime.views[*index].canvas.scroll_drivers_refused;
    if (index) runtime.views[*index].canvas.scroll_drivers_refused = true;
    if (!warned) warnDriverSyncFailed(key.label.view(), status.error());
    return;
  }
  if (!index) return;
  runtime.views[*index].canvas.scroll_drivers_refused = false;
  auto& published = runtime.views[*index].canvas.published_scroll_drivers;
  published.clear();
  for (std::size_t i = 0; i < count; ++i) {
    (void)published.push({drivers[i].widget_id, drivers[i].offset_y}, Error::NoSpaceLeft);
  }
}

Status dispatchGpuSurfaceFrame(Runtime& runtime, const AppHandle& app, const GpuSurfaceFrame& frame) {
  const std::optional<std::uint32_t> index = findViewIndex(runtime, frame.window_id, frame.view_label);
  if (!index) return dispatchEvent(runtime, app, Event::gpuSurfaceFrame(frame));
  const ViewKey key = keyOf(runtime.views[*index]);
  TickStart start;
  if (!TRY(tickView(runtime, app, key, *index, frame, start))) return {};

  GpuSurfaceFrame out = frame;
  if (const std::optional<std::uint32_t> found = key.find(runtime)) {
    const RuntimeView& view = runtime.views[*found];
    completeFrameEvent(view, view.canvas.frame_figures, out);
  }
  TRY(dispatchEvent(runtime, app, Event::gpuSurfaceFrame(out)));
  measureInputLatency(runtime, key, frame, start);
  return flushDeferredCanvasWidgetAccessibility(runtime);
}

}  // namespace teskar
