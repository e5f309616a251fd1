/*
 * Turns opaque handles and raw C arguments into calls on a shared host object. A handle made by
 * create owns one reference to the host, and each call looks the host up through it, so a null
 * handle or one that holds no host is turned away before any host method runs. A watching handle
 * deliberately holds no host, which leaves it useful for the dock icon alone. That icon is copied
 * on the calling thread and then queued to the main one. Both kinds of handle are the same heap
 * object and must be released exactly once.
 */
#include "teskar/host/macos/flat_interface.hpp"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/surface/rgba8_image.hpp"

namespace teskar {
namespace {

// The handle holds one reference to the host. A watching handle holds none:
// it only reaches the host's world and, while the host lives, the host itself,
// for the dock-icon hand-over from a background thread.
struct HostHandle {
  // Set in handles from create and left null in watching ones; that null is what makes
  // hostFromHandle turn a watching handle away.
  std::shared_ptr<TeskarAppKitHost> host;
  // Filled only in a watching handle. It has to be locked before use, because the host may already
  // be gone.
  std::weak_ptr<TeskarAppKitHost> watched;
  // A plain pointer that keeps nothing alive, so the world must outlive each watching handle that
  // points to it.
  stand_in::World* world = nullptr;
};

// A short local name for the lookup. The result is borrowed from the handle and can be null, so
// callers test it before use.
TeskarAppKitHost* host(TeskarAppKitHandle handle) { return hostFromHandle(handle); }

using U64 = std::uint64_t;
using I32 = std::int32_t;
using U32 = std::uint32_t;
using Str = const char*;

}  // namespace

// The pointer stays valid only while the handle, or someone else, keeps its reference to the host;
// don't store it beyond the call.
TeskarAppKitHost* hostFromHandle(TeskarAppKitHandle handle) {
  return handle ? static_cast<HostHandle*>(handle)->host.get() : nullptr;
}

// The weak reference and the world are both taken now, while the host is known to exist, so later
// use of the new handle needs nothing from the original one, which may be destroyed first.
TeskarAppKitHandle watchingHandle(TeskarAppKitHandle handle) {
  TeskarAppKitHost* h = hostFromHandle(handle);
  if (h == nullptr) return nullptr;
  return new (std::nothrow) HostHandle{nullptr, h->weak_from_this(), &h->world()};
}

// Drops only the weak reference, so it can't be what ends the host. Null is accepted, as deleting
// null does nothing.
void releaseWatchingHandle(TeskarAppKitHandle handle) { delete static_cast<HostHandle*>(handle); }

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
  // The fallback covers a null pointer or bytes that are not UTF-8. A name that is present but
  // empty stays empty.
  options.app_name = textArgument(app_name, app_name_len, "teskar");
  options.display_name = textArgument(display_name, display_name_len);
  options.version = textArgument(version, version_len);
  options.about = textArgument(about, about_len);
  options.x = x;
  options.y = y;
  options.width = width;
  options.height = height;
  options.has_web_content = has_web_content != 0;
  // Must come after app_name is set, since that is the fallback: with a null title, an app named
  // "Notes" gets the title "Notes", and with both null the title is "teskar".
  options.window_title = textArgument(window_title, window_title_len, options.app_name);
  options.bundle_identifier = textArgument(bundle_identifier, bundle_identifier_len, kTeskarDefaultBundleIdentifier);
  options.icon_path = textArgument(icon_path, icon_path_len);
  options.window_label = textArgument(window_label, window_label_len, "main");
  options.restore_frame = restore_frame != 0;
  options.resizable = resizable != 0;
  options.titlebar_style = titlebar_style;
  options.show_policy = show_policy;
  // The caller owns this handle and gives it back through destroy.
  auto* handle = new HostHandle;
  handle->host = TeskarAppKitHost::create(stand_in::World::shared(), options);
  return handle;
}

// Gives up the handle's reference; the host itself goes only when no other strong reference is
// left. Watching handles made from it stay usable, and their lock then fails.
void teskar_appkit_destroy(TeskarAppKitHandle handle) { delete static_cast<HostHandle*>(handle); }

void teskar_appkit_set_dock_icon_rgba(TeskarAppKitHandle handle, const std::uint8_t* pixels, U64 width, U64 height) {
  if (!handle || !pixels || width == 0 || height == 0) return;
  // The icon is adopted on the main queue, and only while the host still
  // exists; no strong reference is taken here, so the host is never released
  // on the calling thread.
  const HostHandle& h = *static_cast<HostHandle*>(handle);
  // An owning handle makes its weak reference on the spot, while a watching handle copies the one
  // stored when it was made, which may have expired by now.
  std::weak_ptr<TeskarAppKitHost> weak = h.host ? h.host->weak_from_this() : h.watched;
  // The world is reached without locking the host, so a watching handle can still queue its icon
  // after the host is gone.
  stand_in::World* world = h.host ? &h.host->world() : h.world;
  // Reached with null only when the handle has neither a host nor a stored world; there is then no
  // queue to post to.
  if (world == nullptr) return;
  // The one RGBA8 maker refuses what the image decoder refuses (a side above
  // 8,192) before it looks at the byte count, so the copy made on this
  // thread stays bounded.
  std::shared_ptr<const stand_in::Image> image = TeskarCreateRGBA8Image(width, height, pixels, width * 4 * height);
  if (!image) return;
  // Both captures are by value: the task owns its share of the image and can run long after this
  // function has returned.
  world->dispatchAsyncMain([weak, image] {
    // The lock keeps the host alive just while the icon is adopted. If it fails, the image is
    // dropped along with the task.
    if (auto strong = weak.lock()) strong->adoptDockIcon(image);
  });
}

void teskar_appkit_run(TeskarAppKitHandle handle, TeskarEventCallback callback, void* context) {
  if (TeskarAppKitHost* h = host(handle)) h->runWithCallback(callback, context);
}

void teskar_appkit_stop(TeskarAppKitHandle handle) {
  TeskarAppKitHost* h = host(handle);
  if (!h) return;
  // The shutdown event goes out before the stop; with the two calls swapped, the host would
  // already have been told to stop when the event is emitted.
  h->emitShutdown();
  h->stop();
}

// Uses the host's any-thread entry, but the handle is read without a lock, so it must not be
// destroyed while another thread is in this call.
void teskar_appkit_request_frame(TeskarAppKitHandle handle) {
  if (TeskarAppKitHost* h = host(handle)) h->requestFrameFromAnyThread();
}

// The same rule holds as for request_frame: the handle has to stay alive for the length of the
// call.
void teskar_appkit_wake(TeskarAppKitHandle handle) {
  if (TeskarAppKitHost* h = host(handle)) h->wakeFromAnyThread();
}

// The interval is in nanoseconds and is passed on unchanged, so 16 milliseconds is 16,000,000. Any
// nonzero repeats value means a repeating timer.
void teskar_appkit_start_timer(TeskarAppKitHandle handle, U64 timer_id, U64 interval_ns, I32 repeats) {
  if (TeskarAppKitHost* h = host(handle)) h->startAppTimer(timer_id, interval_ns, repeats != 0);
}

void teskar_appkit_cancel_timer(TeskarAppKitHandle handle, U64 timer_id) {
  if (TeskarAppKitHost* h = host(handle)) h->cancelAppTimer(timer_id);
}

// --- Windows ----------------------------------------------------------------------------

bool teskar_appkit_create_window(TeskarAppKitHandle handle, U64 id, Str title, U64 title_len, Str label,
                                 U64 label_len, double x, double y, double width, double height, I32 restore_frame,
                                 I32 resizable, I32 titlebar_style, I32 show_policy) {
  TeskarAppKitHost* h = host(handle);
  if (!h) return false;
  // The last argument is fixed to false for windows made through this function; callers have no
  // say in it. A null title or label reaches the host as empty text.
  return h->createWindow(id, textArgument(title, title_len), textArgument(label, label_len), x, y, width, height,
                         restore_frame != 0, resizable != 0, titlebar_style, show_policy, false);
}

bool teskar_appkit_set_window_content_min_size(TeskarAppKitHandle handle, U64 id, double min_width,
                                               double min_height) {
  TeskarAppKitHost* h = host(handle);
  return h && h->setWindowContentMinSize(id, min_width, min_height);
}

bool teskar_appkit_focus_window(TeskarAppKitHandle handle, U64 id) {
  TeskarAppKitHost* h = host(handle);
  // The focus call's own outcome is not reported, so the window is looked up first. True therefore
  // means that the id was known and the request was made, not that the window gained focus.
  if (!h || !h->hasWindow(id)) return false;
  h->focusWindow(id);
  return true;
}

bool teskar_appkit_close_window(TeskarAppKitHandle handle, U64 id) {
  TeskarAppKitHost* h = host(handle);
  // An id the host doesn't know, such as one already removed, gives false and no close request.
  if (!h || !h->hasWindow(id)) return false;
  h->closeWindow(id);
  return true;
}

bool teskar_appkit_minimize_window(TeskarAppKitHandle handle, U64 id) {
  TeskarAppKitHost* h = host(handle);
  // As with focus, true says the window existed when it was asked to minimize.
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
  // The output pointers go to the host as they are. With no host, nothing is written through them,
  // so read them only after a true result.
  return h && h->chromeInsets(id, top, left, bottom, right, buttons_x, buttons_y, buttons_width, buttons_height);
}

// --- Web content and navigation policy -------------------------------------------------

void teskar_appkit_load_window_webview(TeskarAppKitHandle handle, U64 id, Str source, U64 source_len, I32 kind,
                                       Str asset_root, U64 asset_root_len, Str entry, U64 entry_len, Str origin,
                                       U64 origin_len, I32 spa_fallback) {
  // Nothing is returned, so a missing host is silent here. The window id moves from first place in
  // the flat call to last in the host's.
  if (TeskarAppKitHost* h = host(handle)) {
    h->loadSource(textArgument(source, source_len), kind, textArgument(asset_root, asset_root_len),
                  textArgument(entry, entry_len), textArgument(origin, origin_len), spa_fallback != 0, id);
  }
}

bool teskar_appkit_create_webview(TeskarAppKitHandle handle, U64 id, Str label, U64 label_len, Str url, U64 url_len,
                                  double x, double y, double width, double height, I32 layer, I32 transparent,
                                  I32 bridge_enabled) {
  TeskarAppKitHost* h = host(handle);
  return h && h->createWebView(id, textArgument(label, label_len), textArgument(url, url_len), x, y, width, height,
                               layer, transparent != 0, bridge_enabled != 0);
}

bool teskar_appkit_set_webview_frame(TeskarAppKitHandle handle, U64 id, Str label, U64 label_len, double x, double y,
                                     double width, double height) {
  TeskarAppKitHost* h = host(handle);
  return h && h->setWebViewFrame(id, textArgument(label, label_len), x, y, width, height);
}

bool teskar_appkit_navigate_webview(TeskarAppKitHandle handle, U64 id, Str label, U64 label_len, Str url,
                                    U64 url_len) {
  TeskarAppKitHost* h = host(handle);
  return h && h->navigateWebView(id, textArgument(label, label_len), textArgument(url, url_len));
}

bool teskar_appkit_set_webview_zoom(TeskarAppKitHandle handle, U64 id, Str label, U64 label_len, double zoom) {
  TeskarAppKitHost* h = host(handle);
  return h && h->setWebViewZoom(id, textArgument(label, label_len), zoom);
}

bool teskar_appkit_set_webview_layer(TeskarAppKitHandle handle, U64 id, Str label, U64 label_len, I32 layer) {
  TeskarAppKitHost* h = host(handle);
  return h && h->setWebViewLayer(id, textArgument(label, label_len), layer);
}

bool teskar_appkit_close_webview(TeskarAppKitHandle handle, U64 id, Str label, U64 label_len) {
  TeskarAppKitHost* h = host(handle);
  return h && h->closeWebView(id, textArgument(label, label_len));
}

void teskar_appkit_set_security_policy(TeskarAppKitHandle handle, Str navigation_origins, U64 navigation_origins_len,
                                       Str external_urls, U64 external_urls_len, I32 external_link_action) {
  TeskarAppKitHost* h = host(handle);
  if (!h) return;
  // A null list reads as no text, so its default applies; so does text that
  // is not UTF-8.
  std::string_view navigation = navigation_origins ? std::string_view(navigation_origins, navigation_origins_len) : "";
  // These two lists skip textArgument and go on as raw bytes; the policy reader decides on their
  // encoding. The null test comes first so that a null pointer with a nonzero length is never made
  // into a view.
  std::string_view external = external_urls ? std::string_view(external_urls, external_urls_len) : "";
  NavigationPolicy policy = navigationPolicyFromText(navigation, external, external_link_action);
  // The action is taken from the policy that was read, not from the raw argument, so the host gets
  // the value the reader settled on. The lists are moved because the local policy ends here.
  h->setAllowedNavigationOrigins(std::move(policy.allowedNavigationOrigins), std::move(policy.allowedExternalUrls),
                                 policy.externalLinkAction);
}

}  // extern "C"
