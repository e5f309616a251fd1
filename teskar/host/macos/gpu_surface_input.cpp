// Pointer, wheel and key input of a GPU surface view: one kind-13 record
// per input, with pointer motion and wheel scrolling merged to at most one
// record each per frame interval. Button and exit records flush pending
// motion first so they stay behind it; key records flush nothing.
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/scroll_driver_view.hpp"
#include "teskar/host/macos/widget_accessibility_element.hpp"
#include "teskar/host/macos/surface/frame_pacing.hpp"
#include "teskar/host/macos/surface/shortcut_key.hpp"

namespace teskar {
namespace {

// Pairs one platform modifier flag with the record bits it turns into. One flag may set several
// bits, as Command does.
struct ModifierFlag {
  std::uint64_t flag;
  std::uint32_t bits;
};

// Command is the primary shortcut modifier and also reports itself.
constexpr ModifierFlag kModifierFlags[] = {
    {stand_in::kModifierFlagCommand, kTeskarModifierPrimary | kTeskarModifierCommand},
    {stand_in::kModifierFlagControl, kTeskarModifierControl},
    {stand_in::kModifierFlagOption, kTeskarModifierOption},
    {stand_in::kModifierFlagShift, kTeskarModifierShift},
};

// Flags missing from the table are dropped. Command with Shift gives 0x3 | 0x10 = 0x13.
std::uint32_t modifierBits(std::uint64_t flags) {
  std::uint32_t bits = 0;
  for (const ModifierFlag& m : kModifierFlags) {
    if (flags & m.flag) bits |= m.bits;
  }
  return bits;
}

// The platform's button number goes into the record unchanged, so button 3 is reported as 3; the
// left and right handlers pass 0 and 1 themselves.
std::int32_t otherButton(const stand_in::InputEvent& event) { return static_cast<std::int32_t>(event.button_number); }

}  // namespace

// The queueing methods check this before they store anything, so a view without a label or a live
// host keeps no pending input and starts no timer.
bool TeskarMetalSurfaceView::inputOpen() const { return !surface_label_.empty() && liveHost() != nullptr; }

// Only x and y of the result carry meaning. The point is still measured from the view's
// bottom-left corner; emitInputEventAt flips it.
stand_in::Rect TeskarMetalSurfaceView::viewPoint(const stand_in::InputEvent& event) const {
  return convertPointFromWindow({event.window_x, event.window_y, 0, 0});
}

// Without a window this does nothing, and the press is still reported.
void TeskarMetalSurfaceView::becomeFirstResponder() {
  if (stand_in::Window* w = window()) w->makeFirstResponder(this);
}

// --- Responder methods

void TeskarMetalSurfaceView::mouseDown(const stand_in::InputEvent& event) {
  // Emitting hands control to the host, which may let go of the view; this reference keeps the
  // view alive until the handler has finished with its members.
  auto keep = self();
  emitQueuedPointerMotionInputEvent();
  becomeFirstResponder();
  // A Control-click counts as a press of button 1. The flag remembers that until the release,
  // because the user may let go of Control before the mouse button.
  if (event.modifier_flags & stand_in::kModifierFlagControl) {
    control_click_active_ = true;
    emitInputEvent(SurfaceInputKind::pointer_down, &event, 1, 0, 0);
    return;
  }
  emitInputEvent(SurfaceInputKind::pointer_down, &event, 0, 0, 0);
}

void TeskarMetalSurfaceView::mouseUp(const stand_in::InputEvent& event) {
  auto keep = self();
  emitQueuedPointerMotionInputEvent();
  // The button comes from the remembered press and not from the modifiers of this event. Clearing
  // the flag makes the next plain release report button 0 again.
  const std::int32_t button = control_click_active_ ? 1 : 0;
  control_click_active_ = false;
  emitInputEvent(SurfaceInputKind::pointer_up, &event, button, 0, 0);
}

void TeskarMetalSurfaceView::mouseMoved(const stand_in::InputEvent& event) {
  queuePointerMotionInputEvent(event, SurfaceInputKind::pointer_move, 0);
}

void TeskarMetalSurfaceView::mouseDragged(const stand_in::InputEvent& event) {
  queuePointerMotionInputEvent(event, SurfaceInputKind::pointer_drag, 0);
}

void TeskarMetalSurfaceView::mouseExited(const stand_in::InputEvent& event) {
  auto keep = self();
  emitQueuedPointerMotionInputEvent();
  emitInputEvent(SurfaceInputKind::pointer_leave, &event, 0, 0, 0);
}

// A real right button reports 1 directly and leaves control_click_active_ alone, so it cannot
// change what the next left release reports.
void TeskarMetalSurfaceView::rightMouseDown(const stand_in::InputEvent& event) {
  auto keep = self();
  emitQueuedPointerMotionInputEvent();
  becomeFirstResponder();
  emitInputEvent(SurfaceInputKind::pointer_down, &event, 1, 0, 0);
}

void TeskarMetalSurfaceView::rightMouseUp(const stand_in::InputEvent& event) {
  auto keep = self();
  emitQueuedPointerMotionInputEvent();
  emitInputEvent(SurfaceInputKind::pointer_up, &event, 1, 0, 0);
}

void TeskarMetalSurfaceView::rightMouseDragged(const stand_in::InputEvent& event) {
  queuePointerMotionInputEvent(event, SurfaceInputKind::pointer_drag, 1);
}

void TeskarMetalSurfaceView::otherMouseDown(const stand_in::InputEvent& event) {
  auto keep = self();
  emitQueuedPointerMotionInputEvent();
  becomeFirstResponder();
  emitInputEvent(SurfaceInputKind::pointer_down, &event, otherButton(event), 0, 0);
}

void TeskarMetalSurfaceView::otherMouseUp(const stand_in::InputEvent& event) {
  auto keep = self();
  emitQueuedPointerMotionInputEvent();
  emitInputEvent(SurfaceInputKind::pointer_up, &event, otherButton(event), 0, 0);
}

void TeskarMetalSurfaceView::otherMouseDragged(const stand_in::InputEvent& event) {
  queuePointerMotionInputEvent(event, SurfaceInputKind::pointer_drag, otherButton(event));
}

void TeskarMetalSurfaceView::scrollWheel(const stand_in::InputEvent& event) {
  // A scroll driver found for the event takes it whole, and no wheel record is queued. Otherwise
  // both deltas change sign: (2, -5) is queued as (-2, 5).
  if (auto driver = scrollDriverForWheelEvent(event)) {
    auto keep = self();
    driver->scrollWheel(event);
    return;
  }
  queueScrollInputEvent(event, -event.scrolling_delta_x, -event.scrolling_delta_y);
}

// The order depends on focus. Without a focused text element the raw key goes out first and its
// interpretation follows, so "a" gives a key record and then a text record. With one,
// interpretation runs first and the raw key is sent only if that produced no input.
void TeskarMetalSurfaceView::keyDown(const stand_in::KeyEvent& event) {
  auto keep = self();
  const stand_in::KeyBinding binding = stand_in::interpretKeyBinding(event);
  auto interpret = [&] {
    if (binding.kind == stand_in::KeyBinding::Kind::insert_text) insertText(binding.text);
    if (binding.kind == stand_in::KeyBinding::Kind::command) doCommandBySelector(binding.selector);
  };
  // The record points into this string without copying it, so it has to stay in scope until the
  // emit call returns.
  const std::string key = TeskarShortcutKeyForEvent(event);
  const std::uint32_t modifiers = modifierBits(event.modifier_flags);
  if (focusedTextAccessibilityElement()) {
    // Cleared before interpreting, so that a value left by earlier input cannot suppress the raw
    // key record of this press.
    interpreted_key_event_emitted_input_ = false;
    interpret();
    if (!interpreted_key_event_emitted_input_) {
      emitInputEventAt(SurfaceInputKind::key_down, {}, TeskarTimestampNanoseconds(world_), modifiers, key, 0, 0, 0);
    }
    interpreted_key_event_emitted_input_ = false;
    return;
  }
  emitInputEventAt(SurfaceInputKind::key_down, {}, TeskarTimestampNanoseconds(world_), modifiers, key, 0, 0, 0);
  interpret();
}

// A release is never interpreted as text or a command. The temporary key string lives until the
// end of the full call, long enough for the record that points into it.
void TeskarMetalSurfaceView::keyUp(const stand_in::KeyEvent& event) {
  emitInputEventAt(SurfaceInputKind::key_up, {}, TeskarTimestampNanoseconds(world_),
                   modifierBits(event.modifier_flags), TeskarShortcutKeyForEvent(event), 0, 0, 0);
}

// --- Emitters

void TeskarMetalSurfaceView::emitInputEvent(SurfaceInputKind kind, const stand_in::InputEvent* event,
                                            std::int32_t button, double delta_x, double delta_y,
                                            std::string_view key) {
  // A null event gives a zero point and no modifiers.
  const stand_in::Rect point = event ? viewPoint(*event) : stand_in::Rect{};
  const std::uint32_t modifiers = event ? modifierBits(event->modifier_flags) : 0;
  emitInputEventAt(kind, point, TeskarTimestampNanoseconds(world_), modifiers, key, button, delta_x, delta_y);
}

void TeskarMetalSurfaceView::emitInputEventAt(SurfaceInputKind kind, stand_in::Rect point,
                                              std::uint64_t timestamp_ns, std::uint32_t modifiers,
                                              std::string_view key, std::int32_t button, double delta_x,
                                              double delta_y) {
  TeskarAppKitEvent record = inputRecord(kind, timestamp_ns);
  record.x = point.x;
  // Records count y downwards from the top edge while the view counts upwards: in a view 100 high,
  // y = 80 becomes 20. Positions are not clamped to the bounds.
  record.y = bounds().height - point.y;
  record.modifiers = modifiers;
  // A default string_view has a null data pointer, so an empty key is replaced by "" and the
  // record never carries null here. The text need not be terminated; key_text_len gives its end.
  record.key_text = key.empty() ? "" : key.data();
  record.key_text_len = key.size();
  record.input_text = "";
  record.button = button;
  record.delta_x = delta_x;
  record.delta_y = delta_y;
  emitInputRecord(record);
}

// Fields not set here stay zero. The label is borrowed from the view, so the record may be used
// only while the view lives and its label is unchanged.
TeskarAppKitEvent TeskarMetalSurfaceView::surfaceRecord(TeskarAppKitEventKind kind, std::uint64_t timestamp_ns) const {
  TeskarAppKitEvent record{};
  record.kind = static_cast<std::uint32_t>(kind);
  record.window_id = window_id_;
  record.view_label = surface_label_.data();
  record.view_label_len = surface_label_.size();
  record.timestamp_ns = timestamp_ns;
  return record;
}

TeskarAppKitEvent TeskarMetalSurfaceView::inputRecord(SurfaceInputKind kind, std::uint64_t timestamp_ns) const {
  TeskarAppKitEvent record = surfaceRecord(TeskarAppKitEventKind::gpu_surface_input, timestamp_ns);
  record.input_kind = static_cast<std::int32_t>(kind);
  return record;
}

// Returns false, with nothing sent, when the host is gone or the label is empty. After a record is
// sent a frame is requested, so the content can react to the input.
bool TeskarMetalSurfaceView::emitInputRecord(TeskarAppKitEvent& record) {
  auto host = liveHost();
  if (!host || surface_label_.empty()) return false;
  // The view is used again after emitEvent, so it must outlive whatever the host does during that
  // call.
  auto keep = self();
  host->emitEvent(record);
  requestRetainedCanvasFrame();
  return true;
}

// --- Merging

// Schedules `emit` after the wait the interval leaves since the last
// emission (both on the monotonic clock): at once after a quiet period,
// never longer than one interval.
void TeskarMetalSurfaceView::scheduleMergedEmission(std::uint64_t last_emit_ns,
                                                    void (*emit)(TeskarMetalSurfaceView&)) {
  // With an emission 2 ms ago and an interval of 16,666,666 ns the wait is 14,666,666 ns.
  const std::uint64_t delay = emissionDelayNs(last_emit_ns, TeskarMonotonicNanoseconds(world_), frameIntervalNs());
  // The timer must not keep a closed view alive. It is not cancelled by an early flush either; if
  // nothing was queued since, the emitter finds its pending flag clear and returns.
  std::weak_ptr<TeskarMetalSurfaceView> weak = weakSelf();
  world_.dispatchAfterMain(delay, [weak, emit] {
    if (auto view = weak.lock()) emit(*view);
  });
}

void TeskarMetalSurfaceView::queuePointerMotionInputEvent(const stand_in::InputEvent& event, SurfaceInputKind kind,
                                                          std::int32_t button) {
  if (!inputOpen()) return;
  // Each event overwrites the one before, kind and button included, so a move followed by a drag
  // inside one interval leaves as a single drag.
  pending_pointer_motion_kind_ = kind;
  pending_pointer_motion_point_ = viewPoint(event);
  pending_pointer_motion_button_ = button;
  pending_pointer_motion_modifiers_ = modifierBits(event.modifier_flags);
  pending_pointer_motion_timestamp_ns_ = TeskarTimestampNanoseconds(world_);
  // The timer already running will send the values just stored; a second one is not needed.
  if (pointer_motion_input_pending_) return;
  pointer_motion_input_pending_ = true;
  scheduleMergedEmission(pointer_motion_input_last_emit_ns_,
                         [](TeskarMetalSurfaceView& view) { view.emitQueuedPointerMotionInputEvent(); });
}

void TeskarMetalSurfaceView::emitQueuedPointerMotionInputEvent() {
  if (!pointer_motion_input_pending_) return;
  const std::uint64_t now = TeskarTimestampNanoseconds(world_);
  // Everything is copied to locals and the pending state cleared before the record goes out, so
  // motion queued while the host handles it starts a new round and is not wiped afterwards.
  const SurfaceInputKind kind = pending_pointer_motion_kind_;
  const stand_in::Rect point = pending_pointer_motion_point_;
  const std::int32_t button = pending_pointer_motion_button_;
  const std::uint32_t modifiers = pending_pointer_motion_modifiers_;
  // Zero marks a timestamp that was not set. Otherwise the record carries the time of the last
  // merged event, not of its emission.
  const std::uint64_t timestamp = pending_pointer_motion_timestamp_ns_ != 0 ? pending_pointer_motion_timestamp_ns_ : now;
  pointer_motion_input_pending_ = false;
  pending_pointer_motion_kind_ = SurfaceInputKind::pointer_move;
  pending_pointer_motion_button_ = 0;
  pending_pointer_motion_modifiers_ = 0;
  pending_pointer_motion_timestamp_ns_ = 0;
  // Also set when a button press forces the flush, so the next motion is spaced from that moment.
  pointer_motion_input_last_emit_ns_ = TeskarMonotonicNanoseconds(world_);
  emitInputEventAt(kind, point, timestamp, modifiers, {}, button, 0, 0);
}

void TeskarMetalSurfaceView::queueScrollInputEvent(const stand_in::InputEvent& event, double delta_x,
                                                   double delta_y) {
  // An event without movement must not start a timer or replace the position of a waiting scroll.
  if (!inputOpen() || (delta_x == 0 && delta_y == 0)) return;
  pending_scroll_point_ = viewPoint(event);
  // Deltas add up so that no distance is lost, while point, modifiers and timestamp are those of
  // the latest event.
  pending_scroll_delta_x_ += delta_x;
  pending_scroll_delta_y_ += delta_y;
  pending_scroll_modifiers_ = modifierBits(event.modifier_flags);
  pending_scroll_timestamp_ns_ = TeskarTimestampNanoseconds(world_);
  if (scroll_input_pending_) return;
  scroll_input_pending_ = true;
  scheduleMergedEmission(scroll_input_last_emit_ns_,
                         [](TeskarMetalSurfaceView& view) { view.emitQueuedScrollInputEvent(); });
}

void TeskarMetalSurfaceView::emitQueuedScrollInputEvent() {
  if (!scroll_input_pending_) return;
  const std::uint64_t now = TeskarTimestampNanoseconds(world_);
  const stand_in::Rect point = pending_scroll_point_;
  const double delta_x = pending_scroll_delta_x_;
  const double delta_y = pending_scroll_delta_y_;
  const std::uint32_t modifiers = pending_scroll_modifiers_;
  const std::uint64_t timestamp = pending_scroll_timestamp_ns_ != 0 ? pending_scroll_timestamp_ns_ : now;
  scroll_input_pending_ = false;
  pending_scroll_delta_x_ = 0;
  pending_scroll_delta_y_ = 0;
  pending_scroll_modifiers_ = 0;
  pending_scroll_timestamp_ns_ = 0;
  // The emission time is left as it was, because nothing was sent; the next scroll is spaced from
  // the last real record.
  if (delta_x == 0 && delta_y == 0) return;  // deltas that cancelled out
  scroll_input_last_emit_ns_ = TeskarMonotonicNanoseconds(world_);
  emitInputEventAt(SurfaceInputKind::wheel, point, timestamp, modifiers, {}, 0, delta_x, delta_y);
}

}  // namespace teskar
