// Frame events of a GPU surface and their pacing: on demand (runtime
// requests, input, size changes, completed renders of content, one start-up
// event),
// at most one per display interval, one per second while the window is
// hidden. Delayed work holds the view weakly and carries a generation
// number; a fired timer of an older generation does nothing.
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/stand_in/process_info.hpp"
#include "teskar/host/macos/surface/frame_pacing.hpp"

namespace teskar {

// Uses the screen of the window, then the main screen for a view without one, then the default for
// an unknown rate. The calls are qualified because this method hides the free function of the same
// name.
std::uint64_t TeskarMetalSurfaceView::frameIntervalNs() const {
  const stand_in::Window* w = window();
  const stand_in::Screen* screen = w ? w->screen() : nullptr;
  if (!screen && world_.hasMainScreen()) screen = &world_.mainScreen();
  if (!screen) return ::teskar::frameIntervalNs(std::nullopt);
  return ::teskar::frameIntervalNs(screen->maximum_frames_per_second);
}

bool TeskarMetalSurfaceView::occludedFramePacingActive() const {
  const stand_in::Window* w = window();
  // A view that has never presented is not slowed down, so its first content does not wait for the
  // one-second pace.
  return w && !(w->occlusionState() & stand_in::kWindowOcclusionStateVisible) && has_ever_presented_;
}

// Checked when an event is scheduled and again when it fires, because the view may be hidden or
// shrink to nothing in between.
bool TeskarMetalSurfaceView::emissionGuardPasses() const {
  const stand_in::Rect b = bounds();
  return isAvailable() && !isHidden() && b.width > 0 && b.height > 0;
}

void TeskarMetalSurfaceView::endFrameChannelActivity() {
  // Zero means no activity is open, so calling this twice ends it once.
  if (frame_channel_activity_ == 0) return;
  world_.processInfo().endActivity(frame_channel_activity_);
  frame_channel_activity_ = 0;
}

void TeskarMetalSurfaceView::scheduleFrameEventEmissionForPresentCompletion(bool present_completion) {
  if (!emissionGuardPasses()) return;
  // A waiting event also serves further requests. A completed present replaces it: the new
  // generation turns the old timer into a no-op, so a one-second wait can become one display
  // interval.
  if (frame_event_emission_scheduled_) {
    if (!present_completion) return;
    ++frame_event_emission_generation_;
    frame_event_emission_scheduled_ = false;
  }
  frame_event_emission_scheduled_ = true;
  // One activity spans successive frames; it is begun only when none is open.
  if (frame_channel_activity_ == 0) {
    frame_channel_activity_ = world_.processInfo().beginActivity(
        stand_in::kActivityUserInitiatedAllowingIdleSystemSleep | stand_in::kActivityLatencyCritical,
        kFrameChannelActivityReason);
  }
  const std::uint64_t now = TeskarMonotonicNanoseconds(world_);
  std::uint64_t interval = frameIntervalNs();
  // The slow pace applies to plain requests. A completed present or pending input keeps the
  // display interval even while the window is hidden.
  if (!present_completion && !input_driven_frame_pending_ && occludedFramePacingActive()) {
    interval = kParkedFrameIntervalNs;
  }
  const std::uint64_t delay = emissionDelayNs(retained_frame_last_emit_ns_, now, interval);
  // Read after the possible increment above, so the new timer matches and the replaced one does
  // not.
  const std::uint64_t generation = frame_event_emission_generation_;
  std::weak_ptr<TeskarMetalSurfaceView> weak = weakSelf();
  world_.dispatchAfterMain(delay, [weak, generation] {
    auto view = weak.lock();
    if (!view || view->frame_event_emission_generation_ != generation) return;
    // Cleared before emitting so that a frame requested by the host during the event can be
    // scheduled.
    view->frame_event_emission_scheduled_ = false;
    view->emitScheduledFrameEvent();
    // If the event led to another one, the activity stays open for it; otherwise it ends here.
    if (!view->frame_event_emission_scheduled_) view->endFrameChannelActivity();
  });
}

void TeskarMetalSurfaceView::emitScheduledFrameEvent() {
  if (!emissionGuardPasses()) return;
  auto keep = self();
  // The input flag and the pacing clock are updated before the host is called, so requests made
  // while it handles the event are paced from this frame.
  input_driven_frame_pending_ = false;
  updateDrawableSize();
  retained_frame_last_emit_ns_ =
      advancedPacingClockNs(retained_frame_last_emit_ns_, TeskarMonotonicNanoseconds(world_), frameIntervalNs());
  const std::uint64_t index = frame_index_++;
  // Content without a verified sample still counts as nonblank, but its sample colour is reported
  // as 0.
  const bool nonblank = verified_nonblank_frame_ || has_canvas_texture_;
  const std::uint32_t sample = verified_nonblank_frame_ ? last_sample_color_ : 0;
  emitFrameEventWithFrameIndex(index, sample, nonblank, occludedFramePacingActive());
}

void TeskarMetalSurfaceView::emitFrameEventWithFrameIndex(std::uint64_t frame_index, std::uint32_t sample_color,
                                                         bool nonblank, bool occluded) {
  auto host = liveHost();
  if (!host || surface_label_.empty()) return;
  // The timings are taken and reset, so each measurement is reported in one event. Without a host
  // they are kept, since the return above comes first.
  const std::uint64_t decode_ns = canvas_.last_packet_decode_ns;
  const std::uint64_t draw_ns = canvas_.last_packet_draw_ns;
  canvas_.last_packet_decode_ns = 0;
  canvas_.last_packet_draw_ns = 0;
  const stand_in::Rect b = bounds();
  TeskarAppKitEvent event{};
  event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::gpu_surface_frame);
  event.window_id = window_id_;
  event.width = b.width;
  event.height = b.height;
  event.scale = last_scale_ > 0 ? last_scale_ : 1.0;
  event.view_label = surface_label_.data();
  event.view_label_len = surface_label_.size();
  event.frame_index = frame_index;
  event.timestamp_ns = TeskarTimestampNanoseconds(world_);
  event.frame_interval_ns = frameIntervalNs();
  event.nonblank = nonblank ? 1 : 0;
  event.sample_color = sample_color;
  event.decode_ns = decode_ns;
  event.draw_ns = draw_ns;
  event.occluded = occluded ? 1 : 0;
  // The placeholder covers the wait for the runtime's first frame; from
  // here on the view renders only for a reason (content, visibility).
  stopDisplayTimer();
  host->emitEvent(event);
  host->scheduleFrame();
}

// Before content the first request queues the start-up event, and requests
// while it is queued add nothing; every later request is paced like those
// with content (placeholder renders ask for no frame events).
void TeskarMetalSurfaceView::requestRetainedCanvasFrame() {
  const bool start_up_queued = retained_frame_request_pending_;
  // The first request without content falls through and is queued. Repeats stop at the next check
  // while it waits, and once it has run they are paced here.
  if (has_canvas_texture_ || (first_canvas_frame_request_emitted_ && !start_up_queued)) {
    scheduleFrameEventEmission();
    return;
  }
  if (start_up_queued) return;
  first_canvas_frame_request_emitted_ = true;
  retained_frame_request_pending_ = true;
  std::weak_ptr<TeskarMetalSurfaceView> weak = weakSelf();
  // The event is sent from a later turn of the main queue, not from inside the caller.
  world_.dispatchAsyncMain([weak] {
    if (auto view = weak.lock()) view->emitFirstCanvasFrameRequest();
  });
}

void TeskarMetalSurfaceView::emitFirstCanvasFrameRequest() {
  // A flush may already have sent the event; the queued task then ends here.
  if (!retained_frame_request_pending_) return;
  retained_frame_request_pending_ = false;
  // Content arrived while the event was waiting, so the request is paced like any other.
  if (has_canvas_texture_) {
    scheduleFrameEventEmission();
    return;
  }
  // The request is dropped if the view cannot show anything. Later requests then take the paced
  // path, as the first one counts as made.
  if (!emissionGuardPasses()) return;
  auto keep = self();
  updateDrawableSize();
  retained_frame_last_emit_ns_ = TeskarMonotonicNanoseconds(world_);
  const std::uint64_t index = frame_index_++;
  emitFrameEventWithFrameIndex(index, 0, false, false);
}

// Sends the waiting start-up event during the call instead of on the next turn.
void TeskarMetalSurfaceView::flushQueuedFirstCanvasFrameRequestNow() {
  if (retained_frame_request_pending_ && !has_canvas_texture_) emitFirstCanvasFrameRequest();
}

void TeskarMetalSurfaceView::noteGpuSurfaceInputActivity() {
  // Set before rescheduling, so the new delay uses the display interval and not the one for hidden
  // windows.
  input_driven_frame_pending_ = true;
  rescheduleParkedFrameEventEmission();
}

void TeskarMetalSurfaceView::rescheduleParkedFrameEventEmission() {
  if (!frame_event_emission_scheduled_) return;
  // The old timer cannot be cancelled, so it is made outdated and the delay worked out again from
  // the last emission.
  ++frame_event_emission_generation_;
  frame_event_emission_scheduled_ = false;
  scheduleFrameEventEmission();
  // Scheduling is refused when the view is hidden or empty. The outdated timer will not end the
  // activity, so it is ended here.
  if (!frame_event_emission_scheduled_) endFrameChannelActivity();
}

}  // namespace teskar
