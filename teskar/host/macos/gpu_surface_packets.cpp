// Command packets on a GPU surface view: the packet application runs on the
// view's own state record, presents through the view, reads images from the
// host's canvas image store, and takes its switches, trace output and clock
// from the view's world (its monotonic clock: the times it measures never
// step with the wall clock).
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/surface/packet_application.hpp"

namespace teskar {

void TeskarMetalSurfaceView::installPacketApplication() {
  SurfaceCanvasState& state = canvas_;
  stand_in::World* world = &world_;
  state.environment = [world](std::string_view name) { return world->env(name); };
  state.switches = gpuSurfaceSwitches(state.environment);
  state.now_ns = [world] { return world->nowNs(); };
  state.trace_sink = [world](std::string_view line) { world->writeStderr(line); };
  // The state lives inside this view, so the hooks never outlive it.
  state.view.present_pixels = [this](const PresentedPixels& p, const std::uint8_t* rgba8) {
    GpuPixelFrame frame;
    frame.width = p.width;
    frame.height = p.height;
    frame.scale = p.scale;
    frame.has_dirty_rect = p.has_dirty_rect;
    frame.dirty_x = p.dirty_rect.x;
    frame.dirty_y = p.dirty_rect.y;
    frame.dirty_width = p.dirty_rect.width;
    frame.dirty_height = p.dirty_rect.height;
    frame.rgba8 = rgba8;
    frame.byte_length = p.byte_length;
    if (p.dirty_rect_count == 0) return presentPixels(frame);
    const std::vector<stand_in::Rect> rects(p.dirty_rects.begin(), p.dirty_rects.begin() + p.dirty_rect_count);
    return presentPixels(frame, &rects);
  };
  state.view.ensure_compositor = [this] { return ensureCanvasCompositor(); };
  state.view.present_composite = [this](const CompositePacketRequest& r) { return presentCompositePacket(r); };
  packet_applier_ = [](TeskarMetalSurfaceView& view, const GpuPacketFrame& packet, bool binary) {
    return view.applyPacket(packet, binary);
  };
}

std::int64_t TeskarMetalSurfaceView::applyPacket(const GpuPacketFrame& packet, bool binary) {
  SurfaceCanvasState& state = canvas_;
  state.available = isAvailable();
  if (state.view_label != surface_label_) state.view_label = surface_label_;
  // The host's store is read during this call only: the host may go away.
  auto host = liveHost();
  state.host_image_store = host ? &host->canvasImageStore() : nullptr;
  const std::int64_t result = binary ? teskar::presentGpuPacketBinary(state, packet) : presentGpuPacketJson(state, packet);
  state.host_image_store = nullptr;
  return result;
}

}  // namespace teskar
