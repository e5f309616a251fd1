#pragma once

// The flat host interface bound to this host: one table of the
// `teskar_appkit_*` functions, for the macOS platform layer and the entry
// point.
#include <optional>
#include <string>
#include <string_view>

#include "teskar/host/macos/appkit_interface.hpp"

#include <type_traits>

// Every flat function: (table member, function name), in table order.
#define TESKAR_APPKIT_FUNCTIONS(X) \
  X(create, teskar_appkit_create) \
  X(destroy, teskar_appkit_destroy) \
  X(setDockIconRgba, teskar_appkit_set_dock_icon_rgba) \
  X(run, teskar_appkit_run) \
  X(stop, teskar_appkit_stop) \
  X(requestFrame, teskar_appkit_request_frame) \
  X(wake, teskar_appkit_wake) \
  X(startTimer, teskar_appkit_start_timer) \
  X(cancelTimer, teskar_appkit_cancel_timer) \
  X(setBridgeCallback, teskar_appkit_set_bridge_callback) \
  X(setTrayCallback, teskar_appkit_set_tray_callback) \
  X(createWindow, teskar_appkit_create_window) \
  X(setWindowContentMinSize, teskar_appkit_set_window_content_min_size) \
  X(focusWindow, teskar_appkit_focus_window) \
  X(closeWindow, teskar_appkit_close_window) \
  X(minimizeWindow, teskar_appkit_minimize_window) \
  X(startWindowDrag, teskar_appkit_start_window_drag) \
  X(windowChromeInsets, teskar_appkit_window_chrome_insets) \
  X(loadWindowWebview, teskar_appkit_load_window_webview) \
  X(createWebview, teskar_appkit_create_webview) \
  X(setWebviewFrame, teskar_appkit_set_webview_frame) \
  X(navigateWebview, teskar_appkit_navigate_webview) \
  X(setWebviewZoom, teskar_appkit_set_webview_zoom) \
  X(setWebviewLayer, teskar_appkit_set_webview_layer) \
  X(closeWebview, teskar_appkit_close_webview) \
  X(bridgeRespond, teskar_appkit_bridge_respond) \
  X(bridgeRespondWindow, teskar_appkit_bridge_respond_window) \
  X(bridgeRespondWebview, teskar_appkit_bridge_respond_webview) \
  X(emitWindowEvent, teskar_appkit_emit_window_event) \
  X(setSecurityPolicy, teskar_appkit_set_security_policy) \
  X(createView, teskar_appkit_create_view) \
  X(updateView, teskar_appkit_update_view) \
  X(setViewFrame, teskar_appkit_set_view_frame) \
  X(setViewVisible, teskar_appkit_set_view_visible) \
  X(setViewCursor, teskar_appkit_set_view_cursor) \
  X(focusView, teskar_appkit_focus_view) \
  X(closeView, teskar_appkit_close_view) \
  X(adoptViewSurface, teskar_appkit_adopt_view_surface) \
  X(releaseViewSurface, teskar_appkit_release_view_surface) \
  X(presentGpuSurfacePixels, teskar_appkit_present_gpu_surface_pixels) \
  X(presentGpuSurfacePacket, teskar_appkit_present_gpu_surface_packet) \
  X(presentGpuSurfacePacketBinary, teskar_appkit_present_gpu_surface_packet_binary) \
  X(requestGpuSurfaceFrame, teskar_appkit_request_gpu_surface_frame) \
  X(noteGpuSurfaceInput, teskar_appkit_note_gpu_surface_input) \
  X(setGpuSurfaceScrollDrivers, teskar_appkit_set_gpu_surface_scroll_drivers) \
  X(updateWidgetAccessibility, teskar_appkit_update_widget_accessibility) \
  X(showContextMenu, teskar_appkit_show_context_menu) \
  X(uploadGpuSurfaceImage, teskar_appkit_upload_gpu_surface_image) \
  X(removeGpuSurfaceImage, teskar_appkit_remove_gpu_surface_image) \
  X(setMenus, teskar_appkit_set_menus) \
  X(setShortcuts, teskar_appkit_set_shortcuts) \
  X(createTray, teskar_appkit_create_tray) \
  X(updateTrayMenu, teskar_appkit_update_tray_menu) \
  X(updateTrayTitle, teskar_appkit_update_tray_title) \
  X(removeTray, teskar_appkit_remove_tray) \
  X(clipboardRead, teskar_appkit_clipboard_read) \
  X(clipboardReadData, teskar_appkit_clipboard_read_data) \
  X(clipboardWrite, teskar_appkit_clipboard_write) \
  X(clipboardWriteData, teskar_appkit_clipboard_write_data) \
  X(showNotification, teskar_appkit_show_notification) \
  X(openExternalUrl, teskar_appkit_open_external_url) \
  X(revealPath, teskar_appkit_reveal_path) \
  X(addRecentDocument, teskar_appkit_add_recent_document) \
  X(clearRecentDocuments, teskar_appkit_clear_recent_documents) \
  X(setCredential, teskar_appkit_set_credential) \
  X(getCredential, teskar_appkit_get_credential) \
  X(deleteCredential, teskar_appkit_delete_credential) \
  X(showOpenDialog, teskar_appkit_show_open_dialog) \
  X(showSaveDialog, teskar_appkit_show_save_dialog) \
  X(showMessageDialog, teskar_appkit_show_message_dialog) \
  X(audioLoad, teskar_appkit_audio_load) \
  X(audioLoadUrl, teskar_appkit_audio_load_url) \
  X(audioPlay, teskar_appkit_audio_play) \
  X(audioPause, teskar_appkit_audio_pause) \
  X(audioStop, teskar_appkit_audio_stop) \
  X(audioSeek, teskar_appkit_audio_seek) \
  X(audioSetVolume, teskar_appkit_audio_set_volume) \
  X(registerFont, teskar_appkit_register_font) \
  X(measureText, teskar_appkit_measure_text) \
  X(measureTextAdvances, teskar_appkit_measure_text_advances) \
  X(decodeImage, teskar_appkit_decode_image)

// The functions themselves, typed from the table so that a definition that
// drifts from it does not compile.
#define TESKAR_DECLARE_APPKIT_FUNCTION(member, name) \
  extern "C" std::remove_pointer_t<decltype(::teskar::TeskarAppKitInterface::member)> name;
TESKAR_APPKIT_FUNCTIONS(TESKAR_DECLARE_APPKIT_FUNCTION)
#undef TESKAR_DECLARE_APPKIT_FUNCTION

namespace teskar {

const TeskarAppKitInterface& teskarAppKitFunctions();

// A handle for a background thread that outlives the host safely: only the
// dock-icon hand-over works through it, it keeps the host alive for nobody,
// and an icon handed over after the host is destroyed is never adopted. Null
// when `handle` holds no host or memory is short; release it with
// releaseWatchingHandle.
TeskarAppKitHandle watchingHandle(TeskarAppKitHandle handle);
void releaseWatchingHandle(TeskarAppKitHandle handle);

// A string argument of the flat interface: the decoded text, or nothing when
// the pointer is null or the bytes are not valid UTF-8.
std::optional<std::string_view> flatStringArgument(const char* bytes, std::uint64_t length);

// A text argument: the decoded text, or `fallback` when the pointer is null
// or the bytes are not UTF-8.
std::string_view textArgument(const char* bytes, std::uint64_t length, std::string_view fallback = {});

// A text field that may be left out: given when the pointer is not null and
// the length is not 0; given bytes that are not UTF-8 read as empty.
std::optional<std::string_view> givenText(const char* bytes, std::uint64_t length);

}  // namespace teskar
