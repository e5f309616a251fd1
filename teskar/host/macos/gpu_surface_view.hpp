#pragma once

// TeskarMetalSurfaceView: the native view behind every GPU-surface view.
// Its backing layer shows frames drawn by the GPU; it owns the surface's
// GPU objects, drawable size and backing scale, the canvas texture and the
// presenter, the retained canvas state, and the pacing of its frame events.
// Events leave through the host's event emitter; the view never calls the
// runtime.
//
// Everything runs on the main thread, except GPU completion handlers, which
// only read the sampled pixel and hop to the main queue holding the view
// weakly.
//
// The class is implemented across nine files; each section below names
// its file:
//   native_views.cpp             create
//   gpu_surface_view.cpp         life cycle, geometry, cursor, tracking area,
//                                occlusion, packet entry points, resizes
//   gpu_surface_present.cpp      the canvas texture, present pixels,
//                                rendering a frame, the frame trace
//   gpu_surface_composite.cpp    the GPU compositor and its checking modes
//   gpu_surface_packets.cpp      packet application on the view's state
//   gpu_surface_pacing.cpp       frame events and their pacing
//   gpu_surface_input.cpp        pointer, wheel and key input; event records
//   gpu_surface_text_input.cpp   the text-input client, Edit-menu actions
//   gpu_surface_accessibility.cpp  the widget accessibility elements
//   gpu_surface_scroll_drivers.cpp scroll drivers and their offsets
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/appkit_interface.hpp"
#include "teskar/host/macos/stand_in/accessibility.hpp"
#include "teskar/host/macos/stand_in/controls.hpp"
#include "teskar/host/macos/stand_in/cursors.hpp"
#include "teskar/host/macos/stand_in/gpu.hpp"
#include "teskar/host/macos/stand_in/input_events.hpp"
#include "teskar/host/macos/stand_in/window.hpp"
#include "teskar/host/macos/surface/frame_pacing.hpp"
#include "teskar/host/macos/surface/gpu_packet_frame.hpp"
#include "teskar/host/macos/surface/surface_state.hpp"

namespace teskar {

class TeskarAppKitHost;
class TeskarWidgetAccessibilityElement;
class TeskarScrollDriverView;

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

class TeskarMetalSurfaceView;

// Host input kinds of a kind-13 record.
enum class SurfaceInputKind : std::int32_t {
  pointer_down = 0,
  pointer_up = 1,
  pointer_move = 2,
  pointer_drag = 3,
  wheel = 4,
  key_down = 5,
  key_up = 6,
  committed_text = 7,
  composition_update = 8,
  composition_commit = 9,
  composition_cancel = 10,
  pointer_leave = 11,
};

// A range of UTF-16 units; location kNotFound marks an absent range.
using TextRange = stand_in::Range;
using stand_in::kNotFound;

// The selection of a widget accessibility action, as byte offsets into the
// element's value text.
struct WidgetSelectionBytes {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The focused canvas text field as the text-input client sees it: its frame
// in the view's coordinates (bottom-left origin) and its length in UTF-16
// units.
struct FocusedTextField {
  stand_in::Rect frame;
  std::int64_t character_count = 0;
};

// Applies a command packet to a surface and answers 1 done, 0 refused or −1
// unavailable. Every view starts with the packet application installed;
// tests may put another in its place, and without one an available surface
// answers 0.
using GpuPacketApplier =
    std::function<std::int64_t(TeskarMetalSurfaceView& view, const GpuPacketFrame& packet, bool binary)>;

// Interval of the start-up display timer, which animates the placeholder
// until the first frame event or the first present, and its tolerance.
inline constexpr double kDisplayTimerIntervalSeconds = 1.0 / 60.0;
inline constexpr double kDisplayTimerToleranceSeconds = 1.0 / 240.0;
// Options of the tracking area the view installs.
inline constexpr std::uint64_t kSurfaceTrackingOptions =
    stand_in::kTrackingMouseEnteredAndExited | stand_in::kTrackingMouseMoved | stand_in::kTrackingActiveInKeyWindow |
    stand_in::kTrackingInVisibleRect;
// Bytes of the one-pixel read-back buffer.
inline constexpr std::uint64_t kSampleBufferBytes = 256;
inline constexpr std::string_view kFrameChannelActivityReason = "armed gpu-surface frame channel";

class TeskarMetalSurfaceView : public stand_in::View {
 public:
  // Creation: the GPU objects, the layer and the start-up display timer
  // (none of them without a GPU device: the view is then unavailable).
  static std::shared_ptr<TeskarMetalSurfaceView> create(stand_in::World& world, stand_in::Rect frame);
  explicit TeskarMetalSurfaceView(stand_in::World& world);
  ~TeskarMetalSurfaceView() override;
  const char* kindName() const override { return "gpu_surface"; }

  // --- Life cycle and geometry (gpu_surface_view.cpp)
  void configureWithHost(std::weak_ptr<TeskarAppKitHost> host, std::uint64_t window_id, std::string_view label);
  bool isAvailable() const { return device_ && command_queue_ && metal_layer_; }
  bool isOpaque() const { return true; }
  void updateDrawableSize();
  void emitResizeEvent();
  // An empty name shows the arrow cursor.
  void setSurfaceCursor(std::string_view cursor);
  void resetCursorRects();
  void updateSurfaceTrackingArea();
  void updateTrackingAreas() { updateSurfaceTrackingArea(); }
  void setFrame(stand_in::Rect frame) override;
  void viewDidMoveToWindow() override;
  void viewDidChangeBackingProperties() override;
  void windowOcclusionStateChanged(const stand_in::Window* object);
  void stopDisplayTimer();

  // --- Presentation (gpu_surface_present.cpp; the compositor in
  // gpu_surface_composite.cpp)
  // Takes a whole pixel buffer or its dirty rectangles (the single one of
  // `frame`, or the list when one is given) into the canvas texture and
  // renders a frame; false when refused.
  bool presentPixels(const GpuPixelFrame& frame, const std::vector<stand_in::Rect>* dirty_rects = nullptr);
  bool ensureCanvasPresenter();
  // The compositor's GPU objects (made once; nothing kept on failure).
  bool ensureCanvasCompositor();
  // Composites a packet into the canvas texture and renders it: 1 done, 0
  // not handled (the texture unchanged), −1 failed.
  std::int64_t presentCompositePacket(const CompositePacketRequest& request);
  void renderFrame();

  // --- Packets, applied through the packet applier (gpu_surface_view.cpp)
  std::int64_t presentGpuPacket(const GpuPacketFrame& packet);
  std::int64_t presentGpuPacketBinary(const GpuPacketFrame& packet);
  void setHasCanvasRetainedState(bool on) { canvas_.has_retained_state = on; }
  void setPacketApplier(GpuPacketApplier applier) { packet_applier_ = std::move(applier); }

  // --- Frame events and pacing (gpu_surface_pacing.cpp)
  void requestRetainedCanvasFrame();
  void noteGpuSurfaceInputActivity();
  void flushQueuedFirstCanvasFrameRequestNow();
  void scheduleFrameEventEmission() { scheduleFrameEventEmissionForPresentCompletion(false); }
  void scheduleFrameEventEmissionForPresentCompletion(bool present_completion);
  void rescheduleParkedFrameEventEmission();
  void emitFrameEventWithFrameIndex(std::uint64_t frame_index, std::uint32_t sample_color, bool nonblank,
                                    bool occluded);
  // The interval of the window's screen (the main screen's without one).
  std::uint64_t frameIntervalNs() const;
  bool occludedFramePacingActive() const;

  // --- Pointer, wheel and key input, responder methods (gpu_surface_input.cpp)
  void mouseDown(const stand_in::InputEvent& event);
  void mouseUp(const stand_in::InputEvent& event);
  void mouseMoved(const stand_in::InputEvent& event);
  void mouseDragged(const stand_in::InputEvent& event);
  void mouseExited(const stand_in::InputEvent& event);
  void rightMouseDown(const stand_in::InputEvent& event);
  void rightMouseUp(const stand_in::InputEvent& event);
  void rightMouseDragged(const stand_in::InputEvent& event);
  void otherMouseDown(const stand_in::InputEvent& event);
  void otherMouseUp(const stand_in::InputEvent& event);
  void otherMouseDragged(const stand_in::InputEvent& event);
  void scrollWheel(const stand_in::InputEvent& event);
  void keyDown(const stand_in::KeyEvent& event);
  void keyUp(const stand_in::KeyEvent& event);
  // Emits pending merged motion (the flush before buttons and exits).
  void emitQueuedPointerMotionInputEvent();
  void emitQueuedScrollInputEvent();

  // --- Text-input client, ranges in UTF-16 units (gpu_surface_text_input.cpp)
  bool hasMarkedText() const { return !marked_text_.empty(); }
  TextRange markedRange() const { return marked_text_range_; }
  TextRange selectedRange() const { return selected_text_range_; }
  void setMarkedText(std::string_view text, TextRange selected);
  void unmarkText();
  void insertText(std::string_view text);
  void doCommandBySelector(std::string_view selector);
  // A screen point's character index in the focused text field.
  std::int64_t characterIndexForPoint(double screen_x, double screen_y) const;
  // The screen rectangle of a range of the focused text field.
  stand_in::Rect firstRectForCharacterRange(TextRange range, TextRange* actual) const;
  // The focused text element's frame and length (none without one).
  std::optional<FocusedTextField> focusedTextField() const;
  // Edit-menu actions ("copy:", "cut:", "paste:", "selectAll:") and their
  // validation; false for an action the view does not handle.
  bool performEditAction(std::string_view action);
  bool validateMenuItem(std::string_view action) const;
  // The same actions reached through the responder chain (the Edit menu).
  bool respondsToAction(std::string_view action) const override;
  bool validateAction(std::string_view action) const override { return validateMenuItem(action); }
  void performAction(std::string_view action) override { performEditAction(action); }

  // --- Accessibility elements (gpu_surface_accessibility.cpp)
  // Replaces the elements with fresh ones built from the nodes and posts
  // the layout-changed notification (also for no nodes).
  void updateWidgetAccessibilityWithNodes(const WidgetAccessibilityNode* nodes, std::uint64_t count);
  const std::vector<std::shared_ptr<TeskarWidgetAccessibilityElement>>& accessibilityChildren() const {
    return widget_accessibility_elements_;
  }
  // The first focused element with the text-field role, or null.
  TeskarWidgetAccessibilityElement* focusedTextAccessibilityElement() const;
  // One kind-14 record and a frame request; false without host or label,
  // or for widget id 0.
  bool emitWidgetAccessibilityAction(std::uint64_t widget_id, std::int32_t action, std::string_view text = {},
                                     std::optional<WidgetSelectionBytes> selection = std::nullopt);

  // --- Scroll drivers (gpu_surface_scroll_drivers.cpp)
  // Reconciles the drivers with the records, by id.
  void setScrollDrivers(const TeskarScrollDriverRecord* drivers, std::uint64_t count);
  // Moves a driver without reporting it.
  void applyScrollDriverOffset(TeskarScrollDriverView& driver, double offset_y);
  // The last driver whose frame holds the point (view coordinates,
  // bottom-left origin), or null.
  std::shared_ptr<TeskarScrollDriverView> scrollDriverForPoint(stand_in::Rect point) const;
  // The driver a wheel event goes to (a trackpad gesture stays with the
  // driver it began over), or null.
  std::shared_ptr<TeskarScrollDriverView> scrollDriverForWheelEvent(const stand_in::InputEvent& event);
  const std::vector<std::shared_ptr<TeskarScrollDriverView>>& scrollDrivers() const { return scroll_drivers_; }
  void emitQueuedScrollDriverEvent();

  // --- Shared with packet application
  SurfaceCanvasState& canvasState() { return canvas_; }
  const SurfaceCanvasState& canvasState() const { return canvas_; }

  // --- Observe
  bool isConfigured() const { return configured_; }
  std::uint64_t windowId() const { return window_id_; }
  const std::string& label() const { return surface_label_; }
  std::string_view cursor() const { return surface_cursor_; }
  bool hasCanvasRetainedState() const { return canvas_.has_retained_state; }
  const std::shared_ptr<stand_in::MetalLayer>& metalLayer() const { return metal_layer_; }
  const std::shared_ptr<stand_in::Texture>& canvasTexture() const { return canvas_texture_; }
  bool canvasTextureRenderable() const { return canvas_texture_renderable_; }
  double lastDrawableWidth() const { return last_drawable_width_; }
  double lastDrawableHeight() const { return last_drawable_height_; }
  double lastScale() const { return last_scale_; }
  std::uint64_t frameIndex() const { return frame_index_; }
  bool hasCanvasTexture() const { return has_canvas_texture_; }
  bool hasEverPresented() const { return has_ever_presented_; }
  bool renderedFrame() const { return rendered_frame_; }
  bool verifiedNonblankFrame() const { return verified_nonblank_frame_; }
  std::uint32_t lastSampleColor() const { return last_sample_color_; }
  bool glassFlushPending() const { return glass_flush_pending_; }
  bool displayTimerRunning() const { return display_timer_ != nullptr; }
  const stand_in::TimerRef& displayTimer() const { return display_timer_; }
  bool frameEventEmissionScheduled() const { return frame_event_emission_scheduled_; }
  bool holdsFrameChannelActivity() const { return frame_channel_activity_ != 0; }
  const std::optional<stand_in::TrackingArea>& surfaceTrackingArea() const { return surface_tracking_area_; }
  const std::optional<stand_in::Rect>& cursorRect() const { return cursor_rect_; }
  bool observesWindowOcclusion() const { return occlusion_token_ != 0; }
  int pixelFrames() const { return pixel_frames_; }
  int jsonPackets() const { return json_packets_; }
  int binaryPackets() const { return binary_packets_; }
  std::size_t scrollDriverCount() const { return scroll_drivers_.size(); }
  std::size_t accessibilityNodeCount() const { return widget_accessibility_elements_.size(); }

 private:
  void initialise(stand_in::Rect frame);
  std::shared_ptr<TeskarMetalSurfaceView> self();
  std::weak_ptr<TeskarMetalSurfaceView> weakSelf();
  std::shared_ptr<TeskarAppKitHost> liveHost() const;
  double backingScale() const;
  void stopObservingOcclusion();
  // Presentation steps (gpu_surface_present.cpp).
  bool ensureCanvasTexture(std::uint64_t width, std::uint64_t height);
  void keepRetainedCopy(const GpuPixelFrame& frame, std::unique_ptr<std::uint8_t[]>& previous);
  void uploadRegion(const GpuPixelFrame& frame, std::uint64_t x0, std::uint64_t y0, std::uint64_t x1,
                    std::uint64_t y1, bool whole);
  void writeFrameTrace(std::string_view path, std::uint64_t frame, std::optional<std::uint64_t> vend_us);
  void renderCompleted(bool nonblank, std::uint32_t sample);
  void frameEventAfterRender(bool completed);
  // Pacing steps (gpu_surface_pacing.cpp); presentPacket is in
  // gpu_surface_view.cpp.
  bool emissionGuardPasses() const;
  void emitScheduledFrameEvent();
  void emitFirstCanvasFrameRequest();
  void endFrameChannelActivity();
  std::int64_t presentPacket(const GpuPacketFrame& packet, bool binary);
  // Packet application (gpu_surface_packets.cpp): the state's hooks, switches, clock and trace lines
  // go through this view and its world.
  void installPacketApplication();
  std::int64_t applyPacket(const GpuPacketFrame& packet, bool binary);
  // Checking modes after a presented composite (gpu_surface_composite.cpp).
  void runCompositeDebugHooks(const CompositePacketRequest& request, std::uint64_t draw_ns, std::uint64_t present_ns);

  stand_in::World& world_;

  // GPU objects and geometry.
  std::shared_ptr<stand_in::Device> device_;
  std::shared_ptr<stand_in::CommandQueue> command_queue_;
  std::shared_ptr<stand_in::MetalLayer> metal_layer_;
  stand_in::TimerRef display_timer_;
  std::weak_ptr<TeskarAppKitHost> host_;
  bool configured_ = false;
  std::uint64_t window_id_ = 0;
  std::string surface_label_;
  double last_drawable_width_ = 0;
  double last_drawable_height_ = 0;
  double last_scale_ = 0;
  std::string surface_cursor_ = std::string(stand_in::kCursorArrow);
  std::optional<stand_in::Rect> cursor_rect_;
  std::optional<stand_in::TrackingArea> surface_tracking_area_;
  std::weak_ptr<stand_in::Window> observed_window_;
  std::uint64_t occlusion_token_ = 0;

  // Presentation.
  std::shared_ptr<stand_in::Texture> canvas_texture_;
  std::uint64_t canvas_texture_width_ = 0;
  std::uint64_t canvas_texture_height_ = 0;
  bool canvas_texture_renderable_ = false;
  bool has_canvas_texture_ = false;
  std::shared_ptr<stand_in::RenderPipelineState> canvas_render_pipeline_;
  std::shared_ptr<stand_in::SamplerState> canvas_sampler_;
  std::shared_ptr<stand_in::Buffer> sample_buffer_;
  bool verified_nonblank_frame_ = false;
  std::uint32_t last_sample_color_ = 0;
  bool rendered_frame_ = false;
  bool has_ever_presented_ = false;
  bool glass_flush_pending_ = false;
  std::uint64_t frame_index_ = 0;
  SurfaceCanvasState canvas_;
  GpuPacketApplier packet_applier_;

  // Pacing.
  std::uint64_t retained_frame_last_emit_ns_ = kNoEmissionNs;
  bool frame_event_emission_scheduled_ = false;
  std::uint64_t frame_event_emission_generation_ = 0;
  bool input_driven_frame_pending_ = false;
  bool retained_frame_request_pending_ = false;
  bool first_canvas_frame_request_emitted_ = false;
  std::uint64_t frame_channel_activity_ = 0;

  // Input (gpu_surface_input.cpp; the text events in gpu_surface_text_input.cpp).
  void emitInputEvent(SurfaceInputKind kind, const stand_in::InputEvent* event, std::int32_t button, double delta_x,
                      double delta_y, std::string_view key = {});
  void emitInputEventAt(SurfaceInputKind kind, stand_in::Rect point, std::uint64_t timestamp_ns,
                        std::uint32_t modifiers, std::string_view key, std::int32_t button, double delta_x,
                        double delta_y);
  void queuePointerMotionInputEvent(const stand_in::InputEvent& event, SurfaceInputKind kind, std::int32_t button);
  void queueScrollInputEvent(const stand_in::InputEvent& event, double delta_x, double delta_y);
  void scheduleMergedEmission(std::uint64_t last_emit_ns, void (*emit)(TeskarMetalSurfaceView&));
  void becomeFirstResponder();
  bool inputOpen() const;
  stand_in::Rect viewPoint(const stand_in::InputEvent& event) const;
  // A kind-13 record of this view with its kind and timestamp; the one
  // writer hands it to the host and requests a frame (false when the view
  // has no host or label).
  TeskarAppKitEvent inputRecord(SurfaceInputKind kind, std::uint64_t timestamp_ns) const;
  // A record of this view: kind, window id, label and timestamp.
  TeskarAppKitEvent surfaceRecord(TeskarAppKitEventKind kind, std::uint64_t timestamp_ns) const;
  bool emitInputRecord(TeskarAppKitEvent& record);
  void emitTextInputEvent(SurfaceInputKind kind, std::string_view text, std::int64_t cursor);
  void emitSyntheticKeyDown(std::string_view key, std::uint32_t modifiers);
  // Accessibility and scroll-driver steps (their sections' files).
  std::shared_ptr<TeskarWidgetAccessibilityElement> makeAccessibilityElement(const WidgetAccessibilityNode& node);
  void scrollDriverBoundsDidChange(const TeskarScrollDriverView& driver);
  void queueScrollDriverEvent(std::uint64_t driver_id, double offset_y);
  void removeScrollDriver(std::size_t index);
  std::shared_ptr<TeskarScrollDriverView> makeScrollDriver(const TeskarScrollDriverRecord& record);

  bool control_click_active_ = false;
  bool pointer_motion_input_pending_ = false;
  SurfaceInputKind pending_pointer_motion_kind_ = SurfaceInputKind::pointer_move;
  stand_in::Rect pending_pointer_motion_point_;
  std::int32_t pending_pointer_motion_button_ = 0;
  std::uint32_t pending_pointer_motion_modifiers_ = 0;
  std::uint64_t pending_pointer_motion_timestamp_ns_ = 0;
  std::uint64_t pointer_motion_input_last_emit_ns_ = kNoEmissionNs;
  bool scroll_input_pending_ = false;
  stand_in::Rect pending_scroll_point_;
  double pending_scroll_delta_x_ = 0;
  double pending_scroll_delta_y_ = 0;
  std::uint32_t pending_scroll_modifiers_ = 0;
  std::uint64_t pending_scroll_timestamp_ns_ = 0;
  std::uint64_t scroll_input_last_emit_ns_ = kNoEmissionNs;
  bool interpreted_key_event_emitted_input_ = false;
  // Text input.
  std::string marked_text_;
  TextRange marked_text_range_{kNotFound, 0};
  TextRange selected_text_range_{0, 0};

  // Accessibility elements, replaced whole by each update.
  std::vector<std::shared_ptr<TeskarWidgetAccessibilityElement>> widget_accessibility_elements_;

  // Scroll drivers, in creation order, with the token of each one's
  // bounds observer.
  std::vector<std::shared_ptr<TeskarScrollDriverView>> scroll_drivers_;
  std::vector<std::uint64_t> scroll_driver_observers_;
  std::weak_ptr<TeskarScrollDriverView> active_wheel_driver_;
  bool applying_scroll_driver_offset_ = false;
  bool scroll_driver_event_pending_ = false;
  std::uint64_t pending_scroll_driver_id_ = 0;
  double pending_scroll_driver_offset_y_ = 0;
  std::uint64_t scroll_driver_event_last_emit_ns_ = kNoEmissionNs;
  std::uint64_t scroll_driver_event_generation_ = 0;

  // Counts of what was presented.
  int pixel_frames_ = 0;
  int json_packets_ = 0;
  int binary_packets_ = 0;
};

// Makes every GPU surface in the tree under `view` report its size, depth
// first, parents before their subviews, without recomputing drawable sizes.
void TeskarEmitGpuSurfaceResizes(stand_in::View* view);

// Wall-clock nanoseconds since 1970 (the world's clock): the stamps of
// events, never a span.
std::uint64_t TeskarTimestampNanoseconds(const stand_in::World& world);
// The world's monotonic clock, which is never set: every pace, wait and
// merge window of a surface is timed on it.
std::uint64_t TeskarMonotonicNanoseconds(const stand_in::World& world);

}  // namespace teskar
