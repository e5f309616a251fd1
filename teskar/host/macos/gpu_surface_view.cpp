// The GPU surface view's life cycle and geometry: creation, configuration,
// drawable size, resize events, cursor, tracking area, occlusion
// observation and teardown.
#include "teskar/host/macos/gpu_surface_view.hpp"

#include <cmath>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/stand_in/process_info.hpp"

namespace teskar {

// Sizes a GPU-backed view's drawable from its bounds and backing scale, and tells the host when
// that size changes. Creation makes the GPU objects and starts the display timer; configuring then
// supplies the host and label, without which no resize event leaves. Frame, window and backing
// changes all funnel into one size update, which compares against the last recorded size and scale
// before it reports. Host events can run code that moves or releases the view, so paths that go on
// afterwards hold a strong reference or read the window again. Timer, main-queue and occlusion
// callbacks hold the view weakly.
std::uint64_t TeskarTimestampNanoseconds(const stand_in::World& world) { return world.wallNs(); }

std::uint64_t TeskarMonotonicNanoseconds(const stand_in::World& world) { return world.nowNs(); }

TeskarMetalSurfaceView::TeskarMetalSurfaceView(stand_in::World& world) : world_(world) {}

// Set-up runs after the shared pointer exists because it takes weak references to the view, which
// a constructor could not yet obtain.
std::shared_ptr<TeskarMetalSurfaceView> TeskarMetalSurfaceView::create(stand_in::World& world, stand_in::Rect frame) {
  auto view = std::make_shared<TeskarMetalSurfaceView>(world);
  view->initialise(frame);
  return view;
}

// Null once the last owner has let go, so the destructor cannot use it.
std::shared_ptr<TeskarMetalSurfaceView> TeskarMetalSurfaceView::self() {
  return std::static_pointer_cast<TeskarMetalSurfaceView>(weak_from_this().lock());
}

std::weak_ptr<TeskarMetalSurfaceView> TeskarMetalSurfaceView::weakSelf() { return self(); }

std::shared_ptr<TeskarAppKitHost> TeskarMetalSurfaceView::liveHost() const { return host_.lock(); }

void TeskarMetalSurfaceView::initialise(stand_in::Rect frame) {
  View::setFrame(frame);
  setAcceptsFirstResponder(true);
  installPacketApplication();
  device_ = world_.gpu().createSystemDefaultDevice();
  // The packet applier is already installed here, but presentPacket checks availability first and
  // answers −1.
  if (!device_) return;  // unavailable: no layer, no timer
  command_queue_ = device_->newCommandQueue();
  metal_layer_ = world_.gpu().makeLayer();
  metal_layer_->device = device_;
  metal_layer_->pixel_format = stand_in::kPixelFormatBGRA8Unorm;
  metal_layer_->framebuffer_only = false;  // the drawable is read back
  metal_layer_->opaque = true;
  metal_layer_->contents_gravity = "topLeft";
  metal_layer_->allows_next_drawable_timeout = false;
  setWantsLayer(true);
  setAccessibilityRole(std::string(stand_in::kRoleGroup));
  surface_cursor_ = stand_in::kCursorArrow;
  updateDrawableSize();
  std::weak_ptr<TeskarMetalSurfaceView> weak = weakSelf();
  // A strong capture would let the repeating timer keep its own view alive, and the destructor
  // that stops it might never run.
  display_timer_ = world_.scheduleTimer(kDisplayTimerIntervalSeconds, true, [weak](stand_in::Timer&) {
    if (auto view = weak.lock()) view->renderFrame();
  });
  display_timer_->setTolerance(kDisplayTimerToleranceSeconds);
  renderFrame();
}

TeskarMetalSurfaceView::~TeskarMetalSurfaceView() {
  stopDisplayTimer();
  stopObservingOcclusion();
  // An armed emission dies with the view: so does its activity hint.
  endFrameChannelActivity();
}

void TeskarMetalSurfaceView::configureWithHost(std::weak_ptr<TeskarAppKitHost> host, std::uint64_t window_id,
                                               std::string_view label) {
  host_ = std::move(host);
  window_id_ = window_id;
  surface_label_ = std::string(label);
  configured_ = true;
  std::weak_ptr<TeskarMetalSurfaceView> weak = weakSelf();
  // The resize is sent explicitly, since updateDrawableSize reports only a change and creation has
  // already recorded a size while there was no host to tell.
  world_.dispatchAsyncMain([weak] {
    auto view = weak.lock();
    if (!view) return;
    view->updateDrawableSize();
    view->emitResizeEvent();
    view->renderFrame();
  });
}

double TeskarMetalSurfaceView::backingScale() const {
  double scale = 0;
  if (const stand_in::Window* w = window()) scale = w->backingScaleFactor();
  // The negated test also catches a NaN scale, which a plain <= 0 would let through.
  if (!(scale > 0) && world_.hasMainScreen()) scale = world_.mainScreen().backing_scale;
  return scale > 0 ? scale : 1.0;
}

void TeskarMetalSurfaceView::updateDrawableSize() {
  if (!metal_layer_) return;
  const double scale = backingScale();
  const stand_in::Rect b = bounds();
  // Rounding up keeps a partly covered pixel: 100.25 points at scale 2 give 200.5, so 201 pixels.
  // Empty bounds still give a 1 by 1 drawable.
  const double width = std::max(std::ceil(scale * b.width), 1.0);
  const double height = std::max(std::ceil(scale * b.height), 1.0);
  // Both sizes are whole numbers, so the 0.5 threshold catches a change of a single pixel.
  const bool changed = std::fabs(width - last_drawable_width_) > 0.5 ||
                       std::fabs(height - last_drawable_height_) > 0.5 || std::fabs(scale - last_scale_) > 0.001;
  metal_layer_->contents_scale = scale;
  metal_layer_->drawable_width = width;
  metal_layer_->drawable_height = height;
  // Recorded before the event goes out, so a handler that calls back in with the same geometry
  // finds no change and the reporting does not recurse.
  last_drawable_width_ = width;
  last_drawable_height_ = height;
  last_scale_ = scale;
  if (!changed) return;
  auto keep = self();  // the event may close the view
  emitResizeEvent();
  requestRetainedCanvasFrame();
}

void TeskarMetalSurfaceView::emitResizeEvent() {
  auto host = liveHost();
  if (!host || surface_label_.empty()) return;
  const stand_in::Rect f = frame();
  const stand_in::View* parent = superview();
  TeskarAppKitEvent event{};
  event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::gpu_surface_resized);
  event.window_id = window_id_;
  event.width = f.width;
  event.height = f.height;
  event.scale = last_scale_ > 0 ? last_scale_ : 1.0;
  event.x = f.x;
  // Flips from a bottom-left to a top-left origin: in a parent 600 high, a view at y 100 with
  // height 200 reports 600 − 300 = 300.
  event.y = parent ? parent->bounds().height - (f.y + f.height) : f.y;
  // The event borrows the label's bytes from this view; they stay valid only while the view lives
  // and its label is unchanged.
  event.view_label = surface_label_.data();
  event.view_label_len = surface_label_.size();
  host->emitEvent(event);
}

void TeskarMetalSurfaceView::setSurfaceCursor(std::string_view cursor) {
  surface_cursor_ = cursor.empty() ? stand_in::kCursorArrow : cursor;
  if (window()) {
    world_.cursors().invalidateCursorRects();
    resetCursorRects();  // what the window does for an invalidated view
  }
  world_.cursors().set(surface_cursor_);
}

void TeskarMetalSurfaceView::resetCursorRects() { cursor_rect_ = bounds(); }

void TeskarMetalSurfaceView::updateSurfaceTrackingArea() {
  surface_tracking_area_.reset();
  if (!window()) return;
  // The empty rectangle is deliberate: with the in-visible-rect option AppKit ignores it and
  // tracks the visible area.
  surface_tracking_area_ = stand_in::TrackingArea{{0, 0, 0, 0}, kSurfaceTrackingOptions};
}

// Moving the view without changing its size or scale sends no resize event from here.
void TeskarMetalSurfaceView::setFrame(stand_in::Rect frame) {
  View::setFrame(frame);
  updateDrawableSize();
}

void TeskarMetalSurfaceView::viewDidMoveToWindow() {
  stand_in::Window* w = window();
  if (w) w->setAcceptsMouseMovedEvents(true);
  auto keep = self();
  updateDrawableSize();
  updateSurfaceTrackingArea();
  // There is room for one token, so the old window's observer must go before a new one is stored,
  // or it could no longer be removed.
  stopObservingOcclusion();
  w = window();  // sizing emits events, which may move the view
  if (!w) return;
  std::weak_ptr<TeskarMetalSurfaceView> weak = weakSelf();
  // Kept only as an identity to compare with the current window; it is never dereferenced.
  const stand_in::Window* observed = w;
  occlusion_token_ = w->addOcclusionObserver([weak, observed] {
    if (auto view = weak.lock()) view->windowOcclusionStateChanged(observed);
  });
  observed_window_ = w->weak_from_this();
}

void TeskarMetalSurfaceView::viewDidChangeBackingProperties() { updateDrawableSize(); }

// Token 0 means not observing, so repeated calls do no harm; a window that is already gone needs
// no removal.
void TeskarMetalSurfaceView::stopObservingOcclusion() {
  if (occlusion_token_ != 0) {
    if (auto w = observed_window_.lock()) w->removeOcclusionObserver(occlusion_token_);
  }
  occlusion_token_ = 0;
  observed_window_.reset();
}

// Ignores notices from a window the view has left and changes that leave the window hidden. On
// becoming visible, parked frame events are rescheduled and a pending glass flush is rendered.
void TeskarMetalSurfaceView::windowOcclusionStateChanged(const stand_in::Window* object) {
  const stand_in::Window* w = window();
  if (!w || object != w || !(w->occlusionState() & stand_in::kWindowOcclusionStateVisible)) return;
  auto keep = self();
  rescheduleParkedFrameEventEmission();
  if (glass_flush_pending_) renderFrame();
}

void TeskarMetalSurfaceView::stopDisplayTimer() {
  if (display_timer_) display_timer_->invalidate();
  display_timer_.reset();
}

std::int64_t TeskarMetalSurfaceView::presentGpuPacket(const GpuPacketFrame& packet) {
  // Counted before the availability check, so refused packets are included.
  ++json_packets_;
  return presentPacket(packet, false);
}

std::int64_t TeskarMetalSurfaceView::presentGpuPacketBinary(const GpuPacketFrame& packet) {
  ++binary_packets_;
  return presentPacket(packet, true);
}

std::int64_t TeskarMetalSurfaceView::presentPacket(const GpuPacketFrame& packet, bool binary) {
  if (!isAvailable()) return -1;
  if (!packet_applier_) return 0;
  // Holds the view through the call, since the applier receives it only by reference.
  auto keep = self();
  return packet_applier_(*this, packet, binary);
}

void TeskarEmitGpuSurfaceResizes(stand_in::View* view) {
  if (!view) return;
  // Depth first, parents before their subviews, without recursion; a
  // resize handler may change the tree, so the walk holds views weakly.
  std::vector<std::weak_ptr<stand_in::View>> stack{view->weak_from_this()};
  std::size_t visited = 0;
  // The cap guarantees an end even if handlers keep adding views; expired entries do not count
  // towards it.
  while (!stack.empty() && visited < 65536) {
    auto current = stack.back().lock();
    stack.pop_back();
    if (!current) continue;
    ++visited;
    if (auto* surface = dynamic_cast<TeskarMetalSurfaceView*>(current.get())) surface->emitResizeEvent();
    // Read after the resize event, so the walk follows the children as the handler left them.
    const auto& subviews = current->subviews();
    // Pushed in reverse because the stack pops from the back: for children A and B, A and its
    // whole subtree come before B.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace teskar
