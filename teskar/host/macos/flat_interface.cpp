#include "teskar/host/macos/flat_interface.hpp"

#include <cstring>
#include <memory>
#include <string>

#include "teskar/host/macos/appkit_host.hpp"

namespace teskar {
namespace {

// The handle holds one reference to the host.
struct HostHandle {
  std::shared_ptr<TeskarAppKitHost> host;
};

TeskarAppKitHost* host(TeskarAppKitHandle handle) { return hostFromHandle(handle); }

// A string argument, or `fallback` for a null pointer or invalid UTF-8.
std::string_view arg(const char* bytes, std::uint64_t length, std::string_view fallback = {}) {
  return flatStringArgument(bytes, length).value_or(fallback);
}

using U64 = std::uint64_t;
using I32 = std::int32_t;
using U32 = std::uint32_t;
using Str = const char*;

}  // namespace

TeskarAppKitHost* hostFromHandle(TeskarAppKitHandle handle) {
  return handle ? static_cast<HostHandle*>(handle)->host.get() : nullptr;
}

}  // namespace teskar

using namespace teskar;

extern "C" {

// --- Life cycle, run loop and timers --------------------------------------------------

TeskarAppKitHandle teskar_appkit_create(Str app_name, U64 app_name_len, Str display_name, U64 display_name_len,
                                        Str version, U64 version_len, Str about, U64 about_len, double x, double y,
                                        double width, double height, I32 has_web_content, Str window_title,
                                        U64 window_title_len, Str bundle_identifier, U64 bundle_identifier_len,
                                        Str icon_path, U64 icon_path_len, Str window_label, U64 window_label_len,
                                        I32 restore_frame, I32 resizable, I32 titlebar_style, I32 show_policy) {
  TeskarHostOptions options;
  options.app_name = arg(app_name, app_name_len, "teskar");
  options.display_name = arg(display_name, display_name_len);
  options.version = arg(version, version_len);
  options.about = arg(about, about_len);
  options.x = x;
  options.y = y;
  options.width = width;
  options.height = height;
  options.has_web_content = has_web_content != 0;
  options.window_title = arg(window_title, window_title_len, options.app_name);
  options.bundle_identifier = arg(bundle_identifier, bundle_identifier_len, kTeskarDefaultBundleIdentifier);
  options.icon_path = arg(icon_path, icon_path_len);
  options.window_label = arg(window_label, window_label_len, "main");
  options.restore_frame = restore_frame != 0;
  options.resizable = resizable != 0;
  options.titlebar_style = titlebar_style;
  options.show_policy = show_policy;
  return new HostHandle{TeskarAppKitHost::create(stand_in::World::shared(), options)};
}

void teskar_appkit_destroy(TeskarAppKitHandle handle) { delete static_cast<HostHandle*>(handle); }

void teskar_appkit_set_dock_icon_rgba(TeskarAppKitHandle handle, const std::uint8_t* pixels, U64 width, U64 height) {
  TeskarAppKitHost* h = host(handle);
  if (!h || !pixels || width == 0 || height == 0) return;
  if (width > (1u << 16) || height > (1u << 16)) return;  // the bitmap cannot be made
  auto image = std::make_shared<stand_in::Image>();
  image->width = width;
  image->height = height;
  image->source = "rgba";
  image->rgba.assign(pixels, pixels + width * height * 4);
  std::weak_ptr<TeskarAppKitHost> weak = h->weak_from_this();
  h->world().dispatchAsyncMain([weak, image] {
    if (auto strong = weak.lock()) strong->adoptDockIcon(image);
  });
}

void teskar_appkit_run(TeskarAppKitHandle handle, TeskarEventCallback callback, void* context) {
  if (TeskarAppKitHost* h = host(handle)) h->runWithCallback(callback, context);
}

void teskar_appkit_stop(TeskarAppKitHandle handle) {
  TeskarAppKitHost* h = host(handle);
  if (!h) return;
  h->emitShutdown();
  h->stop();
}

void teskar_appkit_request_frame(TeskarAppKitHandle handle) {
  if (TeskarAppKitHost* h = host(handle)) h->requestFrameFromAnyThread();
}

void teskar_appkit_wake(TeskarAppKitHandle handle) {
  if (TeskarAppKitHost* h = host(handle)) h->wakeFromAnyThread();
}

void teskar_appkit_start_timer(TeskarAppKitHandle handle, U64 timer_id, U64 interval_ns, I32 repeats) {
  if (TeskarAppKitHost* h = host(handle)) h->startAppTimer(timer_id, interval_ns, repeats != 0);
}

void teskar_appkit_cancel_timer(TeskarAppKitHandle handle, U64 timer_id) {
  if (TeskarAppKitHost* h = host(handle)) h->cancelAppTimer(timer_id);
}

void teskar_appkit_set_bridge_callback(TeskarAppKitHandle, TeskarBridgeCallback, void*) {}

void teskar_appkit_set_tray_callback(TeskarAppKitHandle, TeskarTrayCallback, void*) {}

// --- Windows ----------------------------------------------------------------------------

bool teskar_appkit_create_window(TeskarAppKitHandle handle, U64 id, Str title, U64 title_len, Str label,
                                 U64 label_len, double x, double y, double width, double height, I32 restore_frame,
                                 I32 resizable, I32 titlebar_style, I32 show_policy) {
  TeskarAppKitHost* h = host(handle);
  if (!h) return false;
  return h->createWindow(id, arg(title, title_len), arg(label, label_len), x, y, width, height, restore_frame != 0,
                         resizable != 0, titlebar_style, show_policy, false);
}

bool teskar_appkit_set_window_content_min_size(TeskarAppKitHandle handle, U64 id, double min_width,
                                               double min_height) {
  TeskarAppKitHost* h = host(handle);
  return h && h->setWindowContentMinSize(id, min_width, min_height);
}

bool teskar_appkit_focus_window(TeskarAppKitHandle handle, U64 id) {
  TeskarAppKitHost* h = host(handle);
  if (!h || !h->hasWindow(id)) return false;
  h->focusWindow(id);
  return true;
}

bool teskar_appkit_close_window(TeskarAppKitHandle handle, U64 id) {
  TeskarAppKitHost* h = host(handle);
  if (!h || !h->hasWindow(id)) return false;
  h->closeWindow(id);
  return true;
}

bool teskar_appkit_minimize_window(TeskarAppKitHandle handle, U64 id) {
  TeskarAppKitHost* h = host(handle);
  if (!h || !h->hasWindow(id)) return false;
  h->miniaturizeWindow(id);
  return true;
}

bool teskar_appkit_start_window_drag(TeskarAppKitHandle handle, U64 id) {
  TeskarAppKitHost* h = host(handle);
  return h && h->startWindowDrag(id);
}

bool teskar_appkit_window_chrome_insets(TeskarAppKitHandle handle, U64 id, double* top, double* left,
                                        double* bottom, double* right, double* buttons_x, double* buttons_y,
                                        double* buttons_width, double* buttons_height) {
  TeskarAppKitHost* h = host(handle);
  return h && h->chromeInsets(id, top, left, bottom, right, buttons_x, buttons_y, buttons_width, buttons_height);
}

}  // extern "C"
