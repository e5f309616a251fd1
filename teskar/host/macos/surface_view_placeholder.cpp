/*
 * Keeps counters, copies and an ordered call list of what the host hands the view, and answers
 * each presentation with a value set beforehand. Pixel and packet contents are not read here; of a
 * packet only its byte length is kept.
 */
#include "teskar/host/macos/surface_view_placeholder.hpp"

namespace teskar {

// Without a GPU device the view has no device, queue or layer: unavailable.
TeskarMetalSurfaceView::TeskarMetalSurfaceView(stand_in::World& world) : available_(world.hasGpuDevice()) {
  setWantsLayer(true);
  setFlipped(true);
  setAcceptsFirstResponder(true);
  setAccessibilityRole(std::string(stand_in::kRoleGroup));
}

void TeskarMetalSurfaceView::configureWithHost(std::weak_ptr<TeskarAppKitHost> host, std::uint64_t window_id,
                                               std::string_view label) {
  host_ = std::move(host);
  window_id_ = window_id;
  label_ = std::string(label);
  configured_ = true;
}

bool TeskarMetalSurfaceView::presentPixels(const GpuPixelFrame&) {
  ++pixel_frames_;
  // The retained flag is read at the moment of the call, so the list shows whether the host had
  // dropped the retained canvas state before these pixels came.
  calls_.push_back(has_retained_state_ ? "pixels retained" : "pixels");
  return pixel_answer_;
}

std::int64_t TeskarMetalSurfaceView::presentGpuPacket(const GpuPacketFrame& packet) {
  ++json_packets_;
  last_packet_bytes_ = packet.byte_length;
  calls_.push_back("json");
  return packet_answer_;
}

std::int64_t TeskarMetalSurfaceView::presentGpuPacketBinary(const GpuPacketFrame& packet) {
  ++binary_packets_;
  last_packet_bytes_ = packet.byte_length;
  calls_.push_back("binary");
  return packet_answer_;
}

void TeskarMetalSurfaceView::setScrollDrivers(const TeskarScrollDriverRecord* drivers, std::uint64_t count) {
  scroll_drivers_.clear();
  // Clearing first makes each call replace the earlier drivers; a null array then leaves the list
  // empty, whatever count says.
  if (drivers) scroll_drivers_.assign(drivers, drivers + count);
}

void TeskarMetalSurfaceView::updateWidgetAccessibilityWithNodes(const WidgetAccessibilityNode* nodes,
                                                                std::uint64_t count) {
  accessibility_node_count_ = nodes ? count : 0;
}

}  // namespace teskar
