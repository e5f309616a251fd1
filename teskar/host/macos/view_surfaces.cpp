// The canvas image store, the forwarding of GPU-surface operations to the
// surface view under a view key, and external views adopted into native
// view slots with the click monitor that gives them keyboard focus.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/stand_in/controls.hpp"
#include "teskar/host/macos/surface/rgba8_image.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"

namespace teskar {
namespace {

// Pixel counts of uploaded images stay below 2^62.
constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 62;

}  // namespace

// --- Canvas image store -------------------------------------------------------------------

bool TeskarAppKitHost::uploadGpuSurfaceImage(std::uint64_t image_id, std::uint64_t width, std::uint64_t height,
                                             const std::uint8_t* rgba8, std::uint64_t byte_length) {
  // Id 0 is refused here and in removeGpuSurfaceImage, so it never names a stored image.
  if (image_id == 0 || width == 0 || height == 0 || !rgba8) return false;
  std::uint64_t pixels = 0;
  // The limit keeps the multiplication by 4 below from wrapping: 2^62 pixels times 4 would be
  // 2^64, which wraps to 0 and would match an empty buffer.
  if (__builtin_mul_overflow(width, height, &pixels) || pixels >= kMaxImagePixels) return false;
  // The buffer must be tightly packed at four bytes a pixel: a 36 by 36 image needs exactly 5184
  // bytes.
  if (byte_length != pixels * 4) return false;
  std::shared_ptr<const stand_in::Image> image = TeskarCreateRGBA8Image(width, height, rgba8, byte_length);
  if (!image) return false;
  // Uploading under a used id replaces the image in the store; holders of the earlier shared
  // pointer keep theirs.
  canvas_image_store_.images.insert_or_assign(std::to_string(image_id), std::move(image));
  return true;
}

bool TeskarAppKitHost::removeGpuSurfaceImage(std::uint64_t image_id) {
  if (image_id == 0) return false;
  canvas_image_store_.images.erase(std::to_string(image_id));
  // True means the id was valid, not that an image was stored under it.
  return true;
}

std::shared_ptr<const stand_in::Image> TeskarAppKitHost::canvasImage(std::uint64_t image_id) const {
  auto it = canvas_image_store_.images.find(std::to_string(image_id));
  return it == canvas_image_store_.images.end() ? nullptr : it->second;
}

// --- Forwarding to GPU-surface views ----------------------------------------------------------

std::shared_ptr<TeskarMetalSurfaceView> TeskarAppKitHost::gpuSurfaceView(std::uint64_t id,
                                                                         std::string_view label) const {
  // Null covers two cases, no view under the key and a view of another kind, so the forwarding
  // methods below need just one check.
  return std::dynamic_pointer_cast<TeskarMetalSurfaceView>(nativeView(id, label));
}

// The returned shared pointers keep the views alive even if their entries leave native_views_
// while the caller works through the list.
std::vector<std::shared_ptr<TeskarMetalSurfaceView>> TeskarAppKitHost::gpuSurfaceViews() const {
  std::vector<std::shared_ptr<TeskarMetalSurfaceView>> out;
  for (const auto& [key, view] : native_views_) {
    if (auto surface = std::dynamic_pointer_cast<TeskarMetalSurfaceView>(view)) out.push_back(std::move(surface));
  }
  return out;
}

void TeskarAppKitHost::flushQueuedSurfaceFrames() {
  // The event handler may close views: the list is taken first.
  for (const auto& surface : gpuSurfaceViews()) surface->flushQueuedFirstCanvasFrameRequestNow();
}

// Passes the window's content view on for the resize events; an unknown window or one without a
// content view is skipped.
void TeskarAppKitHost::emitGpuSurfaceResizesInWindow(std::uint64_t id) {
  auto window = windowForId(id);
  if (window && window->contentView()) TeskarEmitGpuSurfaceResizes(window->contentView().get());
}

// Runs after a successful present. A packet brings the window's clear color, which is applied
// before a deferred window is shown; pixel frames pass null and leave the color alone.
void TeskarAppKitHost::notePresented(std::uint64_t id, const GpuPacketFrame* packet) {
  if (packet) applyWindowClearColor(id, packet->clear_r, packet->clear_g, packet->clear_b, packet->clear_a);
  showDeferredWindowIfPending(id, "first-present");
}

bool TeskarAppKitHost::presentGpuSurfacePixels(std::uint64_t id, std::string_view label, const GpuPixelFrame& frame) {
  auto surface = gpuSurfaceView(id, label);
  if (!surface) return false;
  // The retained state is cleared before the attempt, so it stays cleared even when the pixels are
  // not presented.
  surface->setHasCanvasRetainedState(false);
  if (!surface->presentPixels(frame)) return false;
  notePresented(id, nullptr);
  return true;
}

std::int64_t TeskarAppKitHost::presentGpuSurfacePacket(std::uint64_t id, std::string_view label,
                                                       const GpuPacketFrame& packet) {
  auto surface = gpuSurfaceView(id, label);
  if (!surface) return -1;
  std::int64_t status = surface->presentGpuPacket(packet);
  // Only status 1 counts as presented; any other status goes back to the caller without touching
  // the window. A missing surface view gives -1.
  if (status == 1) notePresented(id, &packet);
  return status;
}

std::int64_t TeskarAppKitHost::presentGpuSurfacePacketBinary(std::uint64_t id, std::string_view label,
                                                             const GpuPacketFrame& packet) {
  auto surface = gpuSurfaceView(id, label);
  if (!surface) return -1;
  if (!first_packet_lap_done_) {
    // Set before the environment is checked, so the variable is read at most once per host and the
    // line can appear only for the first binary packet that finds a surface view, whether or not
    // its present succeeds.
    first_packet_lap_done_ = true;
    if (world_.env("TESKAR_WINDOW_TIMING")) {
      char line[96];
      int n = std::snprintf(line, sizeof line, "teskar: launch first_packet_present_begin wall_ns=%" PRIu64 "\n",
                            world_.wallNs());
      // snprintf returns the length it wanted to write, so this test drops the line on an error or
      // a truncation.
      if (n > 0 && static_cast<std::size_t>(n) < sizeof line) world_.writeStderr({line, static_cast<std::size_t>(n)});
    }
  }
  std::int64_t status = surface->presentGpuPacketBinary(packet);
  if (status == 1) notePresented(id, &packet);
  return status;
}

// Like the three methods after it, returns false only when no GPU-surface view is found; true says
// that the call was forwarded, not what came of it.
bool TeskarAppKitHost::requestGpuSurfaceFrame(std::uint64_t id, std::string_view label) {
  auto surface = gpuSurfaceView(id, label);
  if (!surface) return false;
  surface->requestRetainedCanvasFrame();
  return true;
}

bool TeskarAppKitHost::noteGpuSurfaceInput(std::uint64_t id, std::string_view label) {
  auto surface = gpuSurfaceView(id, label);
  if (!surface) return false;
  surface->noteGpuSurfaceInputActivity();
  return true;
}

bool TeskarAppKitHost::setGpuSurfaceScrollDrivers(std::uint64_t id, std::string_view label,
                                                  const TeskarScrollDriverRecord* drivers, std::uint64_t count) {
  auto surface = gpuSurfaceView(id, label);
  if (!surface) return false;
  surface->setScrollDrivers(drivers, count);
  return true;
}

bool TeskarAppKitHost::updateWidgetAccessibility(std::uint64_t id, std::string_view label,
                                                 const WidgetAccessibilityNode* nodes, std::uint64_t count) {
  auto surface = gpuSurfaceView(id, label);
  if (!surface) return false;
  surface->updateWidgetAccessibilityWithNodes(nodes, count);
  return true;
}

// --- Adopted view surfaces ----------------------------------------------------------------

std::shared_ptr<stand_in::View> TeskarAppKitHost::adoptedViewSurface(std::uint64_t id, std::string_view label) const {
  auto it = adopted_view_surfaces_.find(viewKey(id, label));
  return it == adopted_view_surfaces_.end() ? nullptr : it->second;
}

// Puts an external view into the slot of an existing native view. All checks come before the first
// change, so a refused call leaves the present adoption in place. A surface is held under one key
// at most, and a key holds one surface.
bool TeskarAppKitHost::adoptViewSurface(std::uint64_t id, std::string_view label, const void* surface_pointer) {
  if (label.empty()) return false;
  // The raw pointer is looked up among live views rather than cast, and the shared pointer
  // obtained keeps the view alive through the steps below.
  std::shared_ptr<stand_in::View> surface = stand_in::liveViewAt(surface_pointer);
  if (!surface) return false;
  const std::string key = viewKey(id, label);
  auto slot_it = native_views_.find(key);
  if (slot_it == native_views_.end()) return false;
  std::shared_ptr<stand_in::View> slot = slot_it->second;
  // A surface that holds its own slot cannot go inside it.
  for (const stand_in::View* v = slot.get(); v; v = v->superview()) {
    // The walk starts at the slot itself, so a slot cannot be adopted into itself either.
    if (v == surface.get()) return false;
  }

  // If the same surface is adopted again under this key, it is taken out here and added back
  // below.
  dropAdoptedViewSurfaceForKey(key);
  // A surface moves out of any other slot that held it.
  std::erase_if(adopted_view_surfaces_, [&](const auto& entry) { return entry.second == surface; });
  // The slot's bounds, not its frame, because a subview's frame is in its parent's coordinates;
  // the mask then lets it follow the slot's size.
  surface->setFrame(slot->bounds());
  surface->setAutoresizingMask(stand_in::kViewWidthSizable | stand_in::kViewHeightSizable);
  slot->addSubviewAbove(surface);
  // Recorded after the erase above, which would otherwise remove this new entry too.
  adopted_view_surfaces_[key] = surface;
  // A slot that is not in a window gets no focus here; a later click can still give it through the
  // monitor.
  if (stand_in::Window* window = slot->window()) window->makeFirstResponder(surface.get());
  installAdoptedSurfaceClickMonitor();
  scheduleFrame();
  return true;
}

bool TeskarAppKitHost::releaseViewSurface(std::uint64_t id, std::string_view label) {
  const std::string key = viewKey(id, label);
  // Tells a key without a surface apart, so that false means nothing changed and no frame is
  // scheduled.
  if (!adopted_view_surfaces_.contains(key)) return false;
  dropAdoptedViewSurfaceForKey(key);
  scheduleFrame();
  return true;
}

void TeskarAppKitHost::dropAdoptedViewSurfaceForKey(const std::string& key) {
  auto it = adopted_view_surfaces_.find(key);
  if (it == adopted_view_surfaces_.end()) return;
  // This copy keeps the view alive once its map entry is gone; the entry goes first, so lookups
  // during the removal no longer find it as adopted.
  std::shared_ptr<stand_in::View> surface = it->second;
  adopted_view_surfaces_.erase(it);
  surface->removeFromSuperview();
}

// Climbs from the view through its superviews and compares each with the adopted surfaces, so a
// surface counts as its own descendant and a null view gives false.
bool TeskarAppKitHost::viewIsAdoptedSurfaceDescendant(const stand_in::View* view) const {
  for (const stand_in::View* v = view; v; v = v->superview()) {
    for (const auto& [key, surface] : adopted_view_surfaces_) {
      if (surface.get() == v) return true;
    }
  }
  return false;
}

void TeskarAppKitHost::installAdoptedSurfaceClickMonitor() {
  // One monitor serves all surfaces, so later adoptions reuse it.
  if (adopted_surface_click_monitor_) return;
  // The handler holds the host weakly; a strong pointer would keep the host alive for as long as
  // the handler exists.
  std::weak_ptr<TeskarAppKitHost> weak = weakSelf();
  adopted_surface_click_monitor_ = world_.application().addLocalMouseMonitor(
      stand_in::kEventMaskLeftMouseDown, [weak](const stand_in::MouseEvent& event) {
        if (auto host = weak.lock()) host->adoptedSurfaceClicked(event);
        return false;  // always passed on
      });
}

void TeskarAppKitHost::adoptedSurfaceClicked(const stand_in::MouseEvent& event) {
  // The monitor can outlast the last adopted surface, and clicks then need no lookup.
  if (adopted_view_surfaces_.empty()) return;
  std::shared_ptr<stand_in::Window> window = world_.windowWithNumber(event.window_number);
  if (!window || !window->contentView()) return;
  // The content view sits at the window's origin: window coordinates are its
  // superview's.
  stand_in::View* hit = window->contentView()->hitTest({event.x, event.y, 0, 0});
  // Focus moves only for a hit on an adopted surface or a view inside one, and a view that already
  // has it is not made first responder again.
  if (!hit || !viewIsAdoptedSurfaceDescendant(hit) || window->firstResponder() == hit) return;
  // The view that was hit gets focus, which may be a control deep inside the surface rather than
  // the surface itself.
  window->makeFirstResponder(hit);
}

}  // namespace teskar
