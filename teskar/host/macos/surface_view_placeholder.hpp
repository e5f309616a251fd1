#pragma once

// The GPU surface view as far as the host's native-view and forwarding code
// reaches it: a small view that records what the host hands it and answers
// what a test sets. The full surface view (rendering, pacing, input) takes
// its place with the same entry points.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/appkit_interface.hpp"
#include "teskar/host/macos/stand_in/controls.hpp"
#include "teskar/host/macos/stand_in/window.hpp"
#include "teskar/host/macos/surface/gpu_packet_frame.hpp"

namespace teskar {

class TeskarAppKitHost;

// One pixel frame handed to a surface view: whole-pixel size, scale and an
// optional dirty rectangle; the bytes are the caller's, valid during the call.
struct GpuPixelFrame {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  double scale = 1;
  bool has_dirty_rect = false;
  double dirty_x = 0;
  double dirty_y = 0;
  double dirty_width = 0;
  double dirty_height = 0;
  const std::uint8_t* rgba8 = nullptr;
  std::uint64_t byte_length = 0;
};

class TeskarMetalSurfaceView : public stand_in::View {
 public:
  explicit TeskarMetalSurfaceView(stand_in::World& world);
  const char* kindName() const override { return "gpu_surface"; }

  // --- Entry points the host calls
  bool isAvailable() const { return available_; }
  void configureWithHost(std::weak_ptr<TeskarAppKitHost> host, std::uint64_t window_id, std::string_view label);
  void setSurfaceCursor(std::string_view cursor) { cursor_ = cursor.empty() ? stand_in::kCursorArrow : cursor; }
  void setHasCanvasRetainedState(bool on) { has_retained_state_ = on; }
  bool presentPixels(const GpuPixelFrame& frame);
  std::int64_t presentGpuPacket(const GpuPacketFrame& packet);
  std::int64_t presentGpuPacketBinary(const GpuPacketFrame& packet);
  void requestRetainedCanvasFrame() { ++frame_requests_; }
  void noteGpuSurfaceInputActivity() { ++input_notes_; }
  void setScrollDrivers(const TeskarScrollDriverRecord* drivers, std::uint64_t count);
  void updateWidgetAccessibilityWithNodes(const WidgetAccessibilityNode* nodes, std::uint64_t count);

  // --- Inject: the answers of later presentations
  void setPixelAnswer(bool answer) { pixel_answer_ = answer; }
  void setPacketAnswer(std::int64_t status) { packet_answer_ = status; }

  // --- Observe
  bool isConfigured() const { return configured_; }
  std::uint64_t windowId() const { return window_id_; }
  const std::string& label() const { return label_; }
  std::string_view cursor() const { return cursor_; }
  bool hasCanvasRetainedState() const { return has_retained_state_; }
  int pixelFrames() const { return pixel_frames_; }
  int jsonPackets() const { return json_packets_; }
  int binaryPackets() const { return binary_packets_; }
  // What was presented, in order: "pixels" ("pixels retained" when the view
  // still held retained canvas state), "json", "binary".
  const std::vector<std::string>& calls() const { return calls_; }
  int frameRequests() const { return frame_requests_; }
  int inputNotes() const { return input_notes_; }
  std::size_t scrollDriverCount() const { return scroll_drivers_.size(); }
  std::size_t accessibilityNodeCount() const { return accessibility_node_count_; }
  std::uint64_t lastPacketBytes() const { return last_packet_bytes_; }

 private:
  bool available_ = true;
  bool configured_ = false;
  std::weak_ptr<TeskarAppKitHost> host_;
  std::uint64_t window_id_ = 0;
  std::string label_;
  std::string_view cursor_ = stand_in::kCursorArrow;
  bool has_retained_state_ = false;
  bool pixel_answer_ = true;
  std::int64_t packet_answer_ = 1;
  int pixel_frames_ = 0;
  int json_packets_ = 0;
  int binary_packets_ = 0;
  int frame_requests_ = 0;
  int input_notes_ = 0;
  std::uint64_t last_packet_bytes_ = 0;
  std::vector<TeskarScrollDriverRecord> scroll_drivers_;
  std::size_t accessibility_node_count_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace teskar
