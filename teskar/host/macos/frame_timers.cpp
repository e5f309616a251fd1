/*
 * Turns timers and requests from other threads into events that the host emits. Frame ticks come
 * from a one-shot timer that is armed again after a tick while a keepalive count lasts. Requests
 * from other threads hop to the main queue first and hold the host weakly, so a hop that outlives
 * the host does nothing. Application timers live in a map by id, and an id has at most one live
 * timer there.
 */
#include "teskar/host/macos/appkit_host.hpp"

namespace teskar {

// --- Frame timer ------------------------------------------------------------------

void TeskarAppKitHost::scheduleFrame() {
  if (timer_) return;
  auto fire = [token = token_](stand_in::Timer&) {
    if (TeskarAppKitHost* host = token.get()) host->emitFrame();
  };
  static_assert(kInlineClosure<decltype(fire)>);
  timer_ = world_.scheduleTimer(kFrameIntervalSeconds, false, fire);
}

void TeskarAppKitHost::emitFrame() {
  // Cleared before the event goes out, since the guard in scheduleFrame would otherwise refuse to
  // arm the next tick.
  timer_.reset();
  TeskarAppKitEvent event{};
  event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::frame_requested);
  emitEvent(event);
  if (bridge_frame_keepalive_ > 0) {
    --bridge_frame_keepalive_;
    scheduleFrame();
  }
}

void TeskarAppKitHost::scheduleBridgeFrames() {
  // A count of 600 gives 601 ticks, because the tick that finds 0 still emits and only then stops.
  bridge_frame_keepalive_ = kBridgeFrameKeepaliveTicks;
  scheduleFrame();
}

// --- Cross-thread frame requests and wakes ----------------------------------------

void TeskarAppKitHost::requestFrameFromAnyThread() {
  if (cross_thread_frame_pending_.exchange(true)) return;
  std::weak_ptr<TeskarAppKitHost> weak = weakSelf();
  world_.dispatchAsyncMain([weak] {
    auto host = weak.lock();
    if (!host) return;
    // Reset before emitting, and even after shutdown, so that a request made from now on posts a
    // new hop.
    host->cross_thread_frame_pending_.store(false);
    if (host->did_shutdown_) return;
    TeskarAppKitEvent event{};
    event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::frame_requested);
    host->emitEvent(event);
  });
}

void TeskarAppKitHost::wakeFromAnyThread() {
  std::weak_ptr<TeskarAppKitHost> weak = weakSelf();
  world_.dispatchAsyncMain([weak] {
    auto host = weak.lock();
    if (!host || host->did_shutdown_) return;
    TeskarAppKitEvent event{};
    event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::wake);
    event.timestamp_ns = host->world_.wallNs();
    host->emitEvent(event);
  });
}

// --- Application timers ------------------------------------------------------------

void TeskarAppKitHost::startAppTimer(std::uint64_t timer_id, std::uint64_t interval_ns, bool repeats) {
  if (auto it = app_timers_.find(timer_id); it != app_timers_.end()) it->second->invalidate();
  std::weak_ptr<TeskarAppKitHost> weak = weakSelf();
  double interval_s = static_cast<double>(interval_ns) / 1e9;
  app_timers_[timer_id] = world_.scheduleTimer(interval_s, repeats, [weak, timer_id, repeats](stand_in::Timer& fired) {
    auto host = weak.lock();
    if (!host) return;
    if (!repeats) {
      auto it = host->app_timers_.find(timer_id);
      // A restart under the same id may have replaced the entry, so a fired timer removes it only
      // if the entry is still its own.
      if (it != host->app_timers_.end() && it->second.get() == &fired) host->app_timers_.erase(it);
    }
    TeskarAppKitEvent event{};
    event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::timer);
    event.timestamp_ns = host->world_.wallNs();
    event.timer_id = timer_id;
    host->emitEvent(event);
  });
}

void TeskarAppKitHost::cancelAppTimer(std::uint64_t timer_id) {
  auto it = app_timers_.find(timer_id);
  if (it == app_timers_.end()) return;
  it->second->invalidate();
  app_timers_.erase(it);
}

void TeskarAppKitHost::invalidateAppTimers() {
  for (auto& [id, timer] : app_timers_) timer->invalidate();
  app_timers_.clear();
}

}  // namespace teskar
