// The flat functions of native views, GPU surfaces, adopted surfaces and the
// canvas image store.
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"

using namespace teskar;

namespace {

using H = TeskarAppKitHandle;
using Str = const char*;
using U64 = std::uint64_t;
using I32 = std::int32_t;
using U32 = std::uint32_t;

// Keeps "not mentioned" apart from "set to empty". With has 0 the bytes are ignored and the result
// holds no value; with has 1 and a null pointer the result holds empty text, which is still a
// change to apply.
std::optional<std::string_view> flagged(I32 has, Str bytes, U64 length) {
  return has ? std::optional<std::string_view>(textArgument(bytes, length)) : std::nullopt;
}

// Shared by the JSON and binary packet calls, so both fill the frame in the same way.
GpuPacketFrame packetFrame(double surface_width, double surface_height, double scale, U32 clear_r, U32 clear_g,
                           U32 clear_b, U32 clear_a, I32 requires_render, U64 command_count,
                           U64 unsupported_command_count, I32 representable, const std::uint8_t* bytes,
                           U64 byte_length) {
  GpuPacketFrame packet;
  packet.surface_width = surface_width;
  packet.surface_height = surface_height;
  packet.scale = scale;
  // Each clear channel keeps just its low eight bits. Values from 0 to 255 pass unchanged, but
  // larger ones wrap and are not clamped: 256 becomes 0 and 300 becomes 44.
  packet.clear_r = static_cast<std::uint8_t>(clear_r & 0xff);
  packet.clear_g = static_cast<std::uint8_t>(clear_g & 0xff);
  packet.clear_b = static_cast<std::uint8_t>(clear_b & 0xff);
  packet.clear_a = static_cast<std::uint8_t>(clear_a & 0xff);
  packet.requires_render = requires_render != 0;
  packet.command_count = command_count;
  packet.unsupported_command_count = unsupported_command_count;
  packet.representable = representable != 0;
  // Borrowed, not copied: the caller's buffer must stay valid for as long as the packet is read.
  packet.bytes = bytes;
  packet.byte_length = byte_length;
  return packet;
}

}  // namespace

extern "C" {

bool teskar_appkit_create_view(H handle, U64 id, Str label, U64 label_len, I32 kind, Str parent, U64 parent_len,
                               I32 layer, double x, double y, double width, double height, I32 visible, I32 enabled,
                               Str role, U64 role_len, Str accessibility_label, U64 accessibility_label_len, Str text,
                               U64 text_len, Str command, U64 command_len) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  // The order differs between the two sides: layer comes before the frame in the flat call and
  // after it in the host's. Check this when adding an argument, as a swap between number types can
  // compile silently.
  return h && h->createNativeView(id, textArgument(label, label_len), kind, textArgument(parent, parent_len), x, y,
                                  width, height, layer, visible != 0, enabled != 0, textArgument(role, role_len),
                                  textArgument(accessibility_label, accessibility_label_len),
                                  textArgument(text, text_len), textArgument(command, command_len));
}

bool teskar_appkit_update_view(H handle, U64 id, Str label, U64 label_len, I32 has_frame, double x, double y,
                               double width, double height, I32 has_layer, I32 layer, I32 has_visible, I32 visible,
                               I32 has_enabled, I32 enabled, I32 has_role, Str role, U64 role_len,
                               I32 has_accessibility_label, Str accessibility_label, U64 accessibility_label_len,
                               I32 has_text, Str text, U64 text_len, I32 has_command, Str command, U64 command_len) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  if (!h) return false;
  // Starts with no fields chosen. Only those whose flag is nonzero are filled, so the host can
  // tell a field to change from one the caller left out.
  NativeViewUpdate update;
  // One flag covers all four numbers, so moving a view means passing its current size as well.
  if (has_frame) update.frame = stand_in::Rect{x, y, width, height};
  if (has_layer) update.layer = layer;
  // The flag and the value are separate: has_visible 1 with visible 0 asks to hide the view, while
  // has_visible 0 leaves the field unset whatever visible says.
  if (has_visible) update.visible = visible != 0;
  if (has_enabled) update.enabled = enabled != 0;
  // The four text fields follow the same rule through flagged, so a text can be cleared by setting
  // its flag and passing no bytes.
  update.role = flagged(has_role, role, role_len);
  update.accessibility_label = flagged(has_accessibility_label, accessibility_label, accessibility_label_len);
  update.text = flagged(has_text, text, text_len);
  update.command = flagged(has_command, command, command_len);
  // The label only names the view to update; it is not among the fields that can change.
  return h->updateNativeView(id, textArgument(label, label_len), update);
}

bool teskar_appkit_set_view_frame(H handle, U64 id, Str label, U64 label_len, double x, double y, double width,
                                  double height) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  // Sets the frame alone; update_view is the way to change it together with other fields in one
  // call.
  return h && h->setNativeViewFrame(id, textArgument(label, label_len), x, y, width, height);
}

bool teskar_appkit_set_view_visible(H handle, U64 id, Str label, U64 label_len, I32 visible) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  // Any nonzero value shows the view, not just 1.
  return h && h->setNativeViewVisible(id, textArgument(label, label_len), visible != 0);
}

bool teskar_appkit_set_view_cursor(H handle, U64 id, Str label, U64 label_len, I32 cursor) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  // The cursor number goes on unchecked, so which values are accepted is up to the host.
  return h && h->setNativeViewCursor(id, textArgument(label, label_len), cursor);
}

bool teskar_appkit_focus_view(H handle, U64 id, Str label, U64 label_len) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  return h && h->focusNativeView(id, textArgument(label, label_len));
}

bool teskar_appkit_close_view(H handle, U64 id, Str label, U64 label_len) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  return h && h->closeNativeView(id, textArgument(label, label_len));
}

bool teskar_appkit_adopt_view_surface(H handle, U64 id, Str label, U64 label_len, void* surface) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  // A null surface is refused before the host is asked, so passing null is not a way to let a
  // surface go; release_view_surface does that.
  if (!h || !surface) return false;
  return h->adoptViewSurface(id, textArgument(label, label_len), surface);
}

bool teskar_appkit_release_view_surface(H handle, U64 id, Str label, U64 label_len) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  return h && h->releaseViewSurface(id, textArgument(label, label_len));
}

bool teskar_appkit_present_gpu_surface_pixels(H handle, U64 id, Str label, U64 label_len, U64 width, U64 height,
                                              double scale, I32 has_dirty_rect, double dirty_x, double dirty_y,
                                              double dirty_width, double dirty_height, const std::uint8_t* rgba8,
                                              U64 byte_length) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  // Needs its own early return because the frame is built before the host call; the shorter
  // functions fold the same test into their return.
  if (!h) return false;
  // Filled by position, so the order must match the members of GpuPixelFrame. The pixels are
  // borrowed from the caller. The dirty numbers are copied even when has_dirty_rect is 0, so read
  // them only after checking the flag.
  GpuPixelFrame frame{width, height, scale, has_dirty_rect != 0, dirty_x, dirty_y, dirty_width, dirty_height,
                      rgba8, byte_length};
  return h->presentGpuSurfacePixels(id, textArgument(label, label_len), frame);
}

std::int64_t teskar_appkit_present_gpu_surface_packet(H handle, U64 id, Str label, U64 label_len,
                                                      double surface_width, double surface_height, double scale,
                                                      U32 clear_r, U32 clear_g, U32 clear_b, U32 clear_a,
                                                      I32 requires_render, U64 command_count,
                                                      U64 unsupported_command_count, I32 representable,
                                                      const std::uint8_t* json, U64 byte_length) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  // The result is a number, not a bool, so a missing host answers -1. Testing the result for
  // nonzero would take that for success.
  if (!h) return -1;
  // The host's number is returned unchanged. The bytes are passed as JSON here; the binary form
  // has its own function, and nothing at this level checks that the right one was called.
  return h->presentGpuSurfacePacket(
      id, textArgument(label, label_len),
      packetFrame(surface_width, surface_height, scale, clear_r, clear_g, clear_b, clear_a, requires_render,
                  command_count, unsupported_command_count, representable, json, byte_length));
}

std::int64_t teskar_appkit_present_gpu_surface_packet_binary(H handle, U64 id, Str label, U64 label_len,
                                                             double surface_width, double surface_height,
                                                             double scale, U32 clear_r, U32 clear_g, U32 clear_b,
                                                             U32 clear_a, I32 requires_render, U64 command_count,
                                                             U64 unsupported_command_count, I32 representable,
                                                             const std::uint8_t* packet, U64 byte_length) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  if (!h) return -1;
  // Takes the same fields as the JSON call and differs only in the host method, so a change to the
  // shared arguments belongs in both functions and in packetFrame.
  return h->presentGpuSurfacePacketBinary(
      id, textArgument(label, label_len),
      packetFrame(surface_width, surface_height, scale, clear_r, clear_g, clear_b, clear_a, requires_render,
                  command_count, unsupported_command_count, representable, packet, byte_length));
}

bool teskar_appkit_request_gpu_surface_frame(H handle, U64 id, Str label, U64 label_len) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  // The window id and label together name the surface. A null label is looked up as empty text and
  // is not refused here.
  return h && h->requestGpuSurfaceFrame(id, textArgument(label, label_len));
}

bool teskar_appkit_note_gpu_surface_input(H handle, U64 id, Str label, U64 label_len) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  // Carries no event data: it tells the host only which surface had input.
  return h && h->noteGpuSurfaceInput(id, textArgument(label, label_len));
}

bool teskar_appkit_set_gpu_surface_scroll_drivers(H handle, U64 id, Str label, U64 label_len,
                                                  const TeskarScrollDriverRecord* drivers, U64 count) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  // The array and its count are handed over as a pair with no check here, so count must not exceed
  // the records that drivers points to.
  return h && h->setGpuSurfaceScrollDrivers(id, textArgument(label, label_len), drivers, count);
}

bool teskar_appkit_update_widget_accessibility(H handle, U64 id, Str label, U64 label_len,
                                               const WidgetAccessibilityNode* nodes, U64 count) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  // Like the scroll drivers, the nodes are read from the caller's array, which must hold count
  // entries and stay valid during the call.
  return h && h->updateWidgetAccessibility(id, textArgument(label, label_len), nodes, count);
}

bool teskar_appkit_upload_gpu_surface_image(H handle, U64 image_id, U64 width, U64 height,
                                            const std::uint8_t* rgba8, U64 byte_length) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  // Images are keyed by image_id alone, with no window or label, so they belong to the host and
  // not to one surface. The sizes and byte_length are passed on as given for the host to compare.
  return h && h->uploadGpuSurfaceImage(image_id, width, height, rgba8, byte_length);
}

bool teskar_appkit_remove_gpu_surface_image(H handle, U64 image_id) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  // Uses the same id as the upload. False can mean either that there is no host or that the host
  // refused.
  return h && h->removeGpuSurfaceImage(image_id);
}

}  // extern "C"
