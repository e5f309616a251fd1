// Scroll drivers of a GPU surface view: one invisible platform scroll view
// per scrollable canvas region, reconciled by id with the runtime's
// records, wheel events routed to them, and their offsets reported as
// kind-18 records merged to one per frame interval.
#include <algorithm>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/scroll_driver_view.hpp"
#include "teskar/host/macos/surface/frame_pacing.hpp"

namespace teskar {

// The record layout the platform layer writes and the view reads.
static_assert(offsetof(TeskarScrollDriverRecord, x) == 8);
// The asserted offsets leave bytes 8 to 39 for x, y, width and height; a field added, dropped or
// moved stops the build here instead of shifting every later value at run time.
static_assert(offsetof(TeskarScrollDriverRecord, content_width) == 40);
static_assert(offsetof(TeskarScrollDriverRecord, offset_y) == 56);
static_assert(offsetof(TeskarScrollDriverRecord, apply_offset) == 64);
static_assert(offsetof(TeskarScrollDriverRecord, vertical_elastic) == 68);
static_assert(sizeof(TeskarScrollDriverRecord) == 72);

namespace {

// Half-open test: the left and bottom edges belong to the frame, the right and top ones don't. For
// drivers spanning x 0 to 100 and 100 to 200, a point at x 100 falls in the second alone, and a
// frame of zero width or height contains nothing.
bool contains(const stand_in::Rect& frame, stand_in::Rect point) {
  return point.x >= frame.x && point.y >= frame.y && point.x < frame.x + frame.width &&
         point.y < frame.y + frame.height;
}

}  // namespace

// Filters the base class's hit by the event being handled. A wheel event keeps any hit, other
// events keep it only on a scroller, and nullptr lets a click through to the canvas underneath.
stand_in::View* TeskarScrollDriverView::hitTest(stand_in::Rect point) const {
  stand_in::View* hit = ScrollView::hitTest(point);
  if (!hit) return nullptr;
  const stand_in::CurrentEvent* event = application_.currentEvent();
  if (event && event->type == stand_in::kEventTypeScrollWheel) return hit;
  // The hit may be nested inside a scroller, so its ancestors are checked too. Stopping at this
  // driver keeps a scroller further up the hierarchy from counting.
  for (const stand_in::View* v = hit; v && v != this; v = v->superview()) {
    if (dynamic_cast<const stand_in::Scroller*>(v)) return hit;
  }
  return nullptr;
}

// --- Reconciliation

std::shared_ptr<TeskarScrollDriverView> TeskarMetalSurfaceView::makeScrollDriver(
    const TeskarScrollDriverRecord& record) {
  auto driver = std::make_shared<TeskarScrollDriverView>(world_.application(), record.id);
  // Provisional frame, at least 1 by 1; setScrollDrivers compares it with the record's real frame
  // right afterwards and replaces it.
  driver->setFrame({0, 0, std::max(record.width, 1.0), std::max(record.height, 1.0)});
  driver->setDrawsBackground(false);
  driver->setHasVerticalScroller(true);
  driver->setHasHorizontalScroller(false);
  driver->setScrollerStyle(stand_in::ScrollerStyle::overlay);
  driver->setAutohidesScrollers(true);
  driver->setHorizontalScrollElasticity(stand_in::ScrollElasticity::none);
  driver->setAutomaticallyAdjustsContentInsets(false);
  auto document = std::make_shared<TeskarScrollDriverDocumentView>();
  document->setFrame({0, 0, std::max(record.content_width, 1.0), std::max(record.content_height, 1.0)});
  driver->setDocumentView(document);
  stand_in::ClipView& clip = driver->contentView();
  clip.setPostsBoundsChangedNotifications(true);
  // The observer holds weak references, as strong ones would let the driver's own clip view keep
  // the driver and the surface view alive.
  std::weak_ptr<TeskarMetalSurfaceView> weak = weakSelf();
  std::weak_ptr<TeskarScrollDriverView> weak_driver = driver;
  const std::uint64_t token = clip.addBoundsObserver([weak, weak_driver] {
    auto view = weak.lock();
    auto moved = weak_driver.lock();
    if (view && moved) view->scrollDriverBoundsDidChange(*moved);
  });
  addSubviewAbove(driver);
  // The two vectors run in parallel: the token at index i belongs to the driver at index i, so
  // both must grow and shrink together.
  scroll_drivers_.push_back(driver);
  scroll_driver_observers_.push_back(token);
  return driver;
}

void TeskarMetalSurfaceView::removeScrollDriver(std::size_t index) {
  // A shared_ptr copy, not a reference into the vector, so the driver outlives the erase below.
  // The index must be in range.
  const std::shared_ptr<TeskarScrollDriverView> driver = scroll_drivers_[index];
  driver->contentView().removeBoundsObserver(scroll_driver_observers_[index]);
  driver->removeFromSuperview();
  scroll_drivers_.erase(scroll_drivers_.begin() + static_cast<std::ptrdiff_t>(index));
  scroll_driver_observers_.erase(scroll_driver_observers_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Makes the set of drivers match the records in two passes: drivers whose id is no longer listed
// go first, then each record updates its driver or creates one. Null records count as an empty
// list and remove every driver. If an id is listed twice, the later record updates the driver that
// the earlier one found or made.
void TeskarMetalSurfaceView::setScrollDrivers(const TeskarScrollDriverRecord* records, std::uint64_t count) {
  // Holds the view for the whole call, in case a callback run from one of the setters drops its
  // last other owner.
  auto keep = self();
  const std::span<const TeskarScrollDriverRecord> list(records, records ? static_cast<std::size_t>(count) : 0);
  // Runs backwards because removeScrollDriver erases from the vector, which would shift the
  // indices still to be visited.
  for (std::size_t i = scroll_drivers_.size(); i-- > 0;) {
    const std::uint64_t id = scroll_drivers_[i]->driverId();
    if (std::ranges::none_of(list, [id](const TeskarScrollDriverRecord& r) { return r.id == id; })) {
      removeScrollDriver(i);
    }
  }
  const double height = bounds().height;
  for (const TeskarScrollDriverRecord& record : list) {
    auto found = std::ranges::find_if(scroll_drivers_, [&](const auto& d) { return d->driverId() == record.id; });
    // Settled before makeScrollDriver runs, since its push_back can invalidate the iterator.
    const bool created = found == scroll_drivers_.end();
    const std::shared_ptr<TeskarScrollDriverView> driver = created ? makeScrollDriver(record) : *found;
    const auto elasticity =
        record.vertical_elastic ? stand_in::ScrollElasticity::allowed : stand_in::ScrollElasticity::none;
    if (driver->verticalScrollElasticity() != elasticity) driver->setVerticalScrollElasticity(elasticity);
    // Records measure y from the top, the view from the bottom. In a view 100 high, y 20 with
    // height 50 becomes 100 - 20 - 50 = 30.
    const stand_in::Rect frame{record.x, height - record.y - record.height, record.width, record.height};
    if (driver->frame() != frame) driver->setFrame(frame);
    const stand_in::Rect content{0, 0, std::max(record.content_width, 1.0), std::max(record.content_height, 1.0)};
    const auto& document = driver->documentView();
    if (document && document->frame() != content) document->setFrame(content);
    // An existing driver keeps the offset the user scrolled to unless the record asks for its own.
    // This comes last, when the frame and the document already have their new sizes.
    if (created || record.apply_offset) applyScrollDriverOffset(*driver, record.offset_y);
  }
}

void TeskarMetalSurfaceView::applyScrollDriverOffset(TeskarScrollDriverView& driver, double offset_y) {
  // Moving the bounds fires the observer, and the flag makes scrollDriverBoundsDidChange ignore
  // it. Without it, the runtime would get its own offset back as a user scroll.
  applying_scroll_driver_offset_ = true;
  stand_in::ClipView& clip = driver.contentView();
  clip.setBoundsOrigin(0, offset_y);
  driver.reflectScrolledClipView(clip);
  applying_scroll_driver_offset_ = false;
}

// --- Wheel routing

std::shared_ptr<TeskarScrollDriverView> TeskarMetalSurfaceView::scrollDriverForPoint(stand_in::Rect point) const {
  // Searched from the end because new drivers are appended and added above the others, so where
  // frames overlap the most recently created one wins.
  for (auto it = scroll_drivers_.rbegin(); it != scroll_drivers_.rend(); ++it) {
    if (contains((*it)->frame(), point)) return *it;
  }
  return nullptr;
}

std::shared_ptr<TeskarScrollDriverView> TeskarMetalSurfaceView::scrollDriverForWheelEvent(
    const stand_in::InputEvent& event) {
  if (scroll_drivers_.empty()) return nullptr;
  const stand_in::Rect point = viewPoint(event);
  // With neither phase set, as from a plain mouse wheel, each event goes by its own point and
  // leaves the latch alone.
  if (event.phase == stand_in::kEventPhaseNone && event.momentum_phase == stand_in::kEventPhaseNone) {
    return scrollDriverForPoint(point);
  }
  // The start of a gesture latches the driver under it, or none, and later events follow the latch
  // wherever the pointer goes.
  if (event.phase == stand_in::kEventPhaseBegan || event.phase == stand_in::kEventPhaseMayBegin) {
    active_wheel_driver_ = scrollDriverForPoint(point);
  }
  // Locked before the reset below, so the last momentum event still reaches its driver. The end of
  // the gesture itself doesn't clear the latch, as momentum may follow.
  std::shared_ptr<TeskarScrollDriverView> latched = active_wheel_driver_.lock();
  if (event.momentum_phase == stand_in::kEventPhaseEnded || event.momentum_phase == stand_in::kEventPhaseCancelled) {
    active_wheel_driver_.reset();
  }
  return latched;
}

// --- Reporting offsets

void TeskarMetalSurfaceView::scrollDriverBoundsDidChange(const TeskarScrollDriverView& driver) {
  if (applying_scroll_driver_offset_) return;
  queueScrollDriverEvent(driver.driverId(), driver.contentView().boundsOriginY());
}

void TeskarMetalSurfaceView::queueScrollDriverEvent(std::uint64_t driver_id, double offset_y) {
  if (!inputOpen()) return;
  // Each driver's last offset leaves before another driver's.
  if (scroll_driver_event_pending_ && pending_scroll_driver_id_ != driver_id) emitQueuedScrollDriverEvent();
  // Overwrites any unsent offset of the same driver, which is how a burst merges into its last
  // value.
  pending_scroll_driver_id_ = driver_id;
  pending_scroll_driver_offset_y_ = offset_y;
  if (scroll_driver_event_pending_) return;
  scroll_driver_event_pending_ = true;
  // A timer armed for an offset that a driver switch flushed early is
  // stale: the new pending offset waits for its own timer, so offsets still
  // leave at most once per interval after the flush.
  const std::uint64_t generation = ++scroll_driver_event_generation_;
  // Measured on the monotonic clock, so setting the wall clock back can't stretch the delay.
  const std::uint64_t delay =
      emissionDelayNs(scroll_driver_event_last_emit_ns_, TeskarMonotonicNanoseconds(world_), frameIntervalNs());
  std::weak_ptr<TeskarMetalSurfaceView> weak = weakSelf();
  world_.dispatchAfterMain(delay, [weak, generation] {
    auto view = weak.lock();
    if (view && view->scroll_driver_event_generation_ == generation) view->emitQueuedScrollDriverEvent();
  });
}

void TeskarMetalSurfaceView::emitQueuedScrollDriverEvent() {
  if (!scroll_driver_event_pending_) return;
  const std::uint64_t id = pending_scroll_driver_id_;
  const double offset_y = pending_scroll_driver_offset_y_;
  // Cleared before the host and label are checked: an offset that can't be delivered is dropped,
  // not kept for later.
  scroll_driver_event_pending_ = false;
  auto host = liveHost();
  if (!host || surface_label_.empty()) return;
  auto keep = self();
  // Stored before the host is called, so an offset queued from inside emitEvent is already paced
  // against this emission.
  scroll_driver_event_last_emit_ns_ = TeskarMonotonicNanoseconds(world_);
  TeskarAppKitEvent record =
      surfaceRecord(TeskarAppKitEventKind::gpu_surface_scroll_driver, TeskarTimestampNanoseconds(world_));
  record.target_id = id;
  record.scroll_offset_y = offset_y;
  host->emitEvent(record);
}

}  // namespace teskar
