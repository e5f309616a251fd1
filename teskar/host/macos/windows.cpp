/*
 * Creates, shows, measures and closes the host's windows and reports their changes as events.
 * createWindow enters a window, its delegate and its label under one id, and later operations find
 * it by that id. Notifications come back through TeskarWindowDelegate with the same id and become
 * frame and resize events. A deferred window stays pending until it is shown, focused or closed,
 * with a timer as the last resort. windowWillClose removes what is kept under the id and stops the
 * host after the last window.
 */
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/base/byte_writer.hpp"
#include "teskar/base/clock.hpp"
#include "teskar/host/macos/stand_in/url.hpp"
#include "teskar/host/macos/window_delegate.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/runtime/launch_timing.hpp"

namespace teskar {
namespace {

// One second in nanoseconds: the longest a deferred window waits before the timer shows it.
constexpr std::uint64_t kDeferredShowFallbackNs = 1'000'000'000;

std::uint64_t styleMaskFor(int titlebar_style, bool resizable) {
  using namespace stand_in;
  std::uint64_t mask = 0;
  switch (titlebar_style) {
    case 1:
    case 2:
      mask = kWindowStyleTitled | kWindowStyleClosable | kWindowStyleMiniaturizable | kWindowStyleFullSizeContentView;
      break;
    case 3:
      // Has no titled bit, which closeWindow later tests to choose how the window is closed.
      mask = kWindowStyleClosable | kWindowStyleMiniaturizable;
      break;
    default:
      mask = kWindowStyleTitled | kWindowStyleClosable | kWindowStyleMiniaturizable;
      break;
  }
  if (resizable) mask |= kWindowStyleResizable;
  return mask;
}

// Clamps a content rectangle into the visible frame of the screen.
stand_in::Rect clampToVisible(stand_in::Rect r, const stand_in::Rect& v) {
  // The size is cut before the position is corrected, so moving the rectangle back from the right
  // or top edge cannot push it past the left or bottom one. In a visible frame 1000 wide starting
  // at 0, a window at x 900 with width 300 moves to x 700.
  r.width = std::min(r.width, v.width);
  r.height = std::min(r.height, v.height);
  r.x = std::max(r.x, v.x);
  r.y = std::max(r.y, v.y);
  if (r.x + r.width > v.x + v.width) r.x = v.x + v.width - r.width;
  if (r.y + r.height > v.y + v.height) r.y = v.y + v.height - r.height;
  return r;
}

// The path of a file URL ("file:" with an empty or "localhost" host), with
// its escapes decoded. A path holding a 0 byte has no place in the dropped
// paths, where 0 separates paths: it is skipped like a path that is not
// UTF-8.
std::optional<std::string> filePathFromURL(std::string_view text) {
  auto url = parseUrl(text);
  if (!url || !schemeIs(*url, "file")) return std::nullopt;
  if (!url->host.empty() && url->host != "localhost") return std::nullopt;
  // Decoding never makes the text longer, so the encoded length is room enough; the string is then
  // cut to what was written. For example, /a%20b takes 6 bytes and becomes /a b with 4.
  std::string decoded(url->path.size(), '\0');
  ByteWriter writer(decoded.data(), decoded.size());
  if (!percentDecode(url->path, writer)) return std::nullopt;
  decoded.resize(writer.length());
  if (decoded.empty() || decoded.find('\0') != std::string::npos) return std::nullopt;
  return decoded;
}

}  // namespace

std::shared_ptr<stand_in::Window> TeskarAppKitHost::windowForId(std::uint64_t id) const {
  // The map comes first, and only id 1 falls back to the main window pointer. A window returned
  // for id 1 is therefore no proof that the id is still registered, which is why
  // showDeferredWindowIfPending also checks the map.
  if (auto it = windows_.find(id); it != windows_.end()) return it->second;
  if (id == 1) return window_;
  return nullptr;
}

std::optional<std::string> TeskarAppKitHost::labelForWindow(std::uint64_t id) const {
  if (auto it = window_labels_.find(id); it != window_labels_.end()) return it->second;
  return std::nullopt;
}

// --- Creation ---------------------------------------------------------------------

bool TeskarAppKitHost::createWindow(std::uint64_t id, std::string_view title, std::string_view label, double x,
                                    double y, double width, double height, bool restore_frame, bool resizable,
                                    int titlebar_style, int show_policy, bool make_main) {
  // An id in use is refused before anything is built, so the existing window and its entries stay
  // as they are.
  if (windows_.contains(id)) return false;

  stand_in::Rect content{x, y, width, height};
  // A restored position is brought back onto the main screen, or kept as given when there is no
  // screen. Otherwise the requested x and y are ignored, because center() places the window below,
  // and the requested size is used without clamping.
  if (restore_frame) {
    if (world_.hasMainScreen()) content = clampToVisible(content, world_.mainScreen().visible_frame);
  } else {
    content.x = 0;
    content.y = 0;
  }

  // Unknown styles become 0, the plain title bar, so the later comparisons see only 0 to 3.
  int style = titlebar_style >= 0 && titlebar_style <= 3 ? titlebar_style : 0;
  auto window = stand_in::Window::create(world_, content, styleMaskFor(style, resizable), style == 3);
  // An AppKit window may release itself on closing. Here the shared pointers own it, so that has
  // to be turned off.
  window->setReleasedWhenClosed(false);
  window->setTitle(title.empty() ? app_name_ : std::string(title));

  auto delegate = std::make_shared<TeskarWindowDelegate>(weakSelf(), id);
  delegate->setWindow(window);
  if (style == 1 || style == 2) {
    window->setTitlebarAppearsTransparent(true);
    window->setTitleHidden(true);
  }
  if (style == 2) {
    stand_in::Toolbar toolbar;
    toolbar.identifier = "teskar-tall-titlebar";
    toolbar.allows_user_customization = false;
    toolbar.unified_style = true;
    window->setToolbar(toolbar);
    window->setTitlebarSeparatorNone(true);
  }
  if (!restore_frame) window->center();
  if (make_main) lapOnce("window_chrome_ready");

  auto content_view = std::make_shared<stand_in::View>();
  content_view->setAutoresizesWithSuperview(true);
  window->setContentView(content_view);
  window->registerForDraggedTypes({"public.file-url"});

  // Attached only after the position, toolbar and content view are set, so those changes are not
  // reported through the delegate as if they came from the user.
  window->setDelegate(delegate);
  // With the tall title bar the content layout can change without a window resize, so only this
  // style listens for it.
  if (style == 2) delegate->setObservesContentLayout(true);

  windows_[id] = window;
  delegates_[id] = delegate;
  window_labels_[id] = label.empty() ? std::string("main") : std::string(label);

  // The window stays hidden for now. Its creation time marks it as pending and later serves to
  // compute how long the showing took.
  if (show_policy == 1) {
    deferred_show_windows_[id] = world_.nowNs();
    lapOnce("window_created");
    std::weak_ptr<TeskarAppKitHost> weak = weakSelf();
    // The weak pointer keeps the timer from extending the host's life. If the window was shown,
    // focused or closed in the meantime, its pending entry is gone and the call does nothing.
    world_.dispatchAfterMain(kDeferredShowFallbackNs, [weak, id] {
      if (auto host = weak.lock()) host->showDeferredWindowIfPending(id, "fallback-deadline");
    });
    if (make_main) {
      window_ = window;
      delegate_ = delegate;
      window_label_ = window_labels_[id];
    }
  } else if (make_main) {
    // A main window is only recorded here; unlike the branch below, this one does not bring it to
    // the front.
    window_ = window;
    delegate_ = delegate;
    window_label_ = window_labels_[id];
  } else {
    window->makeKeyAndOrderFront();
    world_.application().activateIgnoringOtherApps();
    // Shown now, so it says where it is, on the next turn of the main queue:
    // the caller takes the window's record from this creation's answer, and
    // of several windows shown in one turn only the last becomes the key
    // window and hears so.
    emitDeferredResizeForWindowId(id);
  }
  return true;
}

bool TeskarAppKitHost::setWindowContentMinSize(std::uint64_t id, double min_width, double min_height) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return false;
  // A dimension of zero or less keeps its present minimum. With a current minimum of 300 by 200, a
  // request for 400 by 0 gives 400 by 200.
  stand_in::Rect current = it->second->contentMinSizeOrZero();
  double w = min_width > 0 ? min_width : current.width;
  double h = min_height > 0 ? min_height : current.height;
  it->second->setContentMinSize(w, h);
  return true;
}

void TeskarAppKitHost::showDeferredWindowIfPending(std::uint64_t id, std::string_view reason) {
  auto pending = deferred_show_windows_.find(id);
  if (pending == deferred_show_windows_.end()) return;
  const std::uint64_t created_ns = pending->second;  // on the world's monotonic clock
  // Erased before the window is shown, so a second request, whether from the timer or from a
  // callback during the showing, finds nothing pending.
  deferred_show_windows_.erase(pending);
  auto window = windowForId(id);
  if (!window || !windows_.contains(id)) return;
  if (windowTimingEnabled()) {
    const std::uint64_t shown_ns = world_.nowNs();
    const double after_ms = static_cast<double>(elapsedNs(created_ns, shown_ns)) / 1e6;
    const std::uint64_t wall_ns = world_.wallNs();
    char line[160];
    int n = std::snprintf(line, sizeof line, "teskar: window %" PRIu64 " shown (%.*s) %.1f ms after create wall_ns=%" PRIu64 "\n",
                          id, static_cast<int>(reason.size()), reason.data(), after_ms, wall_ns);
    // snprintf returns the length the full text would have had, which can exceed the buffer. The
    // cap of 159 keeps the view inside the 160 bytes and leaves out the terminating 0.
    if (n > 0) world_.writeStderr(std::string_view(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1)));
  }
  window->makeKeyAndOrderFront();
  world_.application().activateIgnoringOtherApps();
  emitWindowFrameForWindowId(id, true);
  scheduleFrame();
}

void TeskarAppKitHost::applyWindowClearColor(std::uint64_t id, std::uint8_t red, std::uint8_t green,
                                             std::uint8_t blue, std::uint8_t alpha) {
  // Red takes the highest byte and alpha the lowest: 255, 0, 128, 255 becomes 0xFF0080FF.
  std::uint32_t packed = (std::uint32_t{red} << 24) | (std::uint32_t{green} << 16) | (std::uint32_t{blue} << 8) | alpha;
  // An unchanged colour is not set again. The colour is remembered only once the window is found,
  // so one sent for an unknown id does not suppress the same colour later.
  if (auto it = window_clear_colors_.find(id); it != window_clear_colors_.end() && it->second == packed) return;
  auto window = windows_.find(id);
  if (window == windows_.end()) return;
  window_clear_colors_[id] = packed;
  window->second->setBackgroundColor(packed);
}

// --- Operations ----------------------------------------------------------------------

void TeskarAppKitHost::focusWindow(std::uint64_t id) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return;
  // This copy keeps the window alive if showing it or the event callback leads to its removal from
  // the map.
  auto window = it->second;
  // Focusing also shows the window, so the pending show is withdrawn and the fallback timer will
  // find nothing to do.
  deferred_show_windows_.erase(id);
  window->makeKeyAndOrderFront();
  world_.application().activateIgnoringOtherApps();
  emitWindowFrameForWindowId(id, true);
  scheduleFrame();
}

void TeskarAppKitHost::closeWindow(std::uint64_t id) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return;
  auto window = it->second;  // kept alive through the tear-down
  // performClose works through the close button, as if the user had pressed it. A window without a
  // title bar is closed directly instead.
  if (window->styleMask() & stand_in::kWindowStyleTitled) {
    window->performClose();
  } else {
    window->close();
  }
}

void TeskarAppKitHost::miniaturizeWindow(std::uint64_t id) {
  if (auto it = windows_.find(id); it != windows_.end()) it->second->miniaturize();
}

bool TeskarAppKitHost::startWindowDrag(std::uint64_t id) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return false;
  auto window = it->second;
  const stand_in::CurrentEvent* event = world_.application().currentEvent();
  // The answer tells only whether the window exists: without a current event nothing is dragged,
  // yet the result is true.
  if (!event) return true;
  // The double click is tested before the plain press, because both are left mouse down events and
  // would otherwise start a drag.
  if (event->type == stand_in::kEventTypeLeftMouseDown && event->click_count >= 2) {
    // Follows the user's system setting for double clicks on a title bar. A missing setting, or a
    // value other than Minimize and None, zooms the window.
    std::string action = world_.userDefault("AppleActionOnDoubleClick").value_or("Maximize");
    if (action == "Minimize") {
      window->performMiniaturize();
    } else if (action != "None") {
      window->performZoom();
    }
  } else if (event->type == stand_in::kEventTypeLeftMouseDown || event->type == stand_in::kEventTypeLeftMouseDragged) {
    window->performWindowDragWithEvent();
  }
  return true;
}

bool TeskarAppKitHost::chromeInsets(std::uint64_t id, double* top, double* left, double* bottom, double* right,
                                    double* buttons_x, double* buttons_y, double* buttons_width,
                                    double* buttons_height) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return false;
  // Cleared only after the window is found, so a false answer leaves the caller's values alone and
  // each early return below reports zeros. Any of the pointers may be null.
  for (double* out : {top, left, bottom, right, buttons_x, buttons_y, buttons_width, buttons_height}) {
    if (out) *out = 0;
  }
  const auto& window = *it->second;
  if (!(window.styleMask() & stand_in::kWindowStyleFullSizeContentView)) return true;
  const auto& content = window.contentView();
  if (!content) return true;
  stand_in::Rect b = content->bounds();
  stand_in::Rect l = window.contentLayoutRect();
  // Coordinates start at the bottom, so this is the distance between the two top edges. With
  // bounds 600 high and a layout rectangle from 0 to 548 the inset is 52; half a point or less
  // counts as none.
  double top_inset = (b.y + b.height) - (l.y + l.height);
  if (top_inset <= 0.5) return true;
  if (top) *top = top_inset;

  std::optional<stand_in::Rect> united;
  for (int which = 0; which < 3; ++which) {
    auto button = window.standardButton(which);
    // Hidden or detached buttons are left out. If none remain, as when the toolbar and title bar
    // are out of sight, only the top inset is reported.
    if (!button || button->hidden || !button->has_superview) continue;
    united = united ? boundingBox(*united, button->frame) : button->frame;
  }
  if (!united) return true;
  const stand_in::Rect& u = *united;
  if (buttons_x) *buttons_x = u.x;
  // Converted to a distance from the top: in a content view 600 high, buttons at y 566 with height
  // 14 give 20.
  if (buttons_y) *buttons_y = (b.y + b.height) - (u.y + u.height);
  if (buttons_width) *buttons_width = u.width;
  if (buttons_height) *buttons_height = u.height;
  // The half in which the buttons begin decides which side gets the inset. The gap outside the
  // buttons is repeated on their inner side: at x 20 with width 54, left becomes 20 + 74 = 94.
  if (u.x < b.x + b.width * 0.5) {
    if (left) *left = (u.x - b.x) + (u.x + u.width);
  } else {
    if (right) *right = (b.x + b.width - u.x) + (b.x + b.width - (u.x + u.width));
  }
  return true;
}

// --- Geometry reports ---------------------------------------------------------------------

void TeskarAppKitHost::emitResizeForWindowId(std::uint64_t id) {
  auto it = windows_.find(id);
  // An id that is not in the map falls back to the main window for its measurements, while the
  // event still carries the id that was passed.
  auto window = it != windows_.end() ? it->second : window_;
  if (!window) return;
  TeskarAppKitEvent event{};
  event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::surface_resized);
  event.window_id = id;
  stand_in::Rect bounds = window->contentView() ? window->contentView()->bounds() : stand_in::Rect{};
  event.width = bounds.width;
  event.height = bounds.height;
  event.scale = window->backingScaleFactor();
  emitEvent(event);
}

void TeskarAppKitHost::emitWindowFrameForWindowId(std::uint64_t id, bool open) {
  auto it = windows_.find(id);
  auto window = it != windows_.end() ? it->second : window_;
  if (!window) return;
  // A copy on the stack: the callback may close the window and drop its
  // label. Labels the runtime gives are far shorter than the copy; a longer
  // one is sent as none (the platform layer then names the window by id).
  std::string_view label;
  if (auto l = window_labels_.find(id); l != window_labels_.end()) {
    label = l->second;
  } else if (id == 1) {
    label = window_label_;
  }
  char label_copy[kHostLabelCopyBytes];
  if (label.size() > sizeof label_copy) label = {};
  if (!label.empty()) std::memcpy(label_copy, label.data(), label.size());
  // Points the view at the copy, which lives only until this method returns, so a receiver that
  // needs the label later must copy it during the callback.
  label = {label_copy, label.size()};
  TeskarAppKitEvent event{};
  event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::window_frame_changed);
  event.window_id = id;
  stand_in::Rect frame = window->frame();
  event.width = frame.width;
  event.height = frame.height;
  event.scale = window->backingScaleFactor();
  event.x = frame.x;
  event.y = frame.y;
  // Only windowWillClose passes false, which makes this event the notice that the window is
  // closing.
  event.open = open ? 1 : 0;
  event.focused = window->isKeyWindow() ? 1 : 0;
  event.window_label = label.data();
  event.window_label_len = label.size();
  emitEvent(event);
}

void TeskarAppKitHost::emitDeferredResizeForWindowId(std::uint64_t id) {
  auto report = [token = token_, id] {
    TeskarAppKitHost* host = token.get();
    // The report runs on a later turn, when the host may be gone or the window closed. The map
    // check also prevents the fallback to the main window in the two emit methods.
    if (host == nullptr || !host->windows_.contains(id)) return;
    host->emitWindowFrameForWindowId(id, true);
    host->emitResizeForWindowId(id);
    host->scheduleFrame();
  };
  // Further captures may break this limit, so the closure holds just the token and the id and
  // looks up the rest when it runs.
  static_assert(kInlineClosure<decltype(report)>);
  world_.dispatchAsyncMain(report);
}

bool TeskarAppKitHost::emitDroppedFileURLs(const std::vector<std::string>& urls, std::uint64_t id) {
  std::string joined;
  for (const std::string& url : urls) {
    auto path = filePathFromURL(url);
    if (!path || path->empty()) continue;
    // The 0 byte goes between paths, with none at the end: /a and /b give 5 bytes. Entries that
    // are not usable file URLs are skipped without failing the rest.
    if (!joined.empty()) joined.push_back('\0');
    joined += *path;
  }
  // A drop without a single usable path sends no event and is reported as not handled.
  if (joined.empty()) return false;
  TeskarAppKitEvent event{};
  event.kind = static_cast<std::uint32_t>(TeskarAppKitEventKind::files_dropped);
  event.window_id = id;
  event.paths = joined.data();
  event.paths_len = joined.size();
  emitEvent(event);
  return true;
}

// --- Delegate notifications -----------------------------------------------------------------

void TeskarAppKitHost::windowDidResize(std::uint64_t id) {
  // Frame and size are reported at once and again on the next main queue turn, so the receiver
  // also gets the values that hold after the current turn.
  emitWindowFrameForWindowId(id, true);
  emitResizeForWindowId(id);
  emitDeferredResizeForWindowId(id);
  scheduleFrame();
}

void TeskarAppKitHost::windowDidMove(std::uint64_t id) {
  emitWindowFrameForWindowId(id, true);
  scheduleFrame();
}

void TeskarAppKitHost::windowDidBecomeKey(std::uint64_t id) {
  emitWindowFrameForWindowId(id, true);
  emitResizeForWindowId(id);
  emitDeferredResizeForWindowId(id);
  scheduleFrame();
}

void TeskarAppKitHost::windowContentLayoutChanged(std::uint64_t id) {
  emitResizeForWindowId(id);
  // The layout rectangle can move while the window's frame stays the same, so the surfaces are
  // told but no frame event is sent.
  emitGpuSurfaceResizesInWindow(id);
  scheduleFrame();
}

void TeskarAppKitHost::windowWillClose(std::uint64_t id) {
  // Switched off first, so layout changes during the tear-down no longer reach the host.
  if (auto d = delegates_.find(id); d != delegates_.end()) d->second->setObservesContentLayout(false);
  // Sent while the window and its label are still in the maps, since the event reads both. Erasing
  // them first would lose the label and could report the main window's frame instead.
  emitWindowFrameForWindowId(id, false);
  // Web views and native views are closed before the maps lose their entries for this id.
  closeWebViewsInWindow(id);
  closeNativeViewsInWindow(id);
  windows_.erase(id);
  web_views_.erase(id);
  delegates_.erase(id);
  bridge_script_handlers_.erase(id);
  asset_scheme_handlers_.erase(id);
  window_labels_.erase(id);
  // Without this the fallback timer would still find the closed window pending.
  deferred_show_windows_.erase(id);
  window_clear_colors_.erase(id);
  // The shutdown event goes out before the host is stopped, and only when no window is left,
  // hidden deferred ones included.
  if (windows_.empty()) {
    emitShutdown();
    stop();
  }
}

// --- TeskarWindowDelegate --------------------------------------------------------------------

void TeskarWindowDelegate::windowDidResize() {
  if (auto host = host_.lock()) host->windowDidResize(window_id_);
}

void TeskarWindowDelegate::windowDidMove() {
  if (auto host = host_.lock()) host->windowDidMove(window_id_);
}

void TeskarWindowDelegate::windowDidBecomeKey() {
  if (auto host = host_.lock()) host->windowDidBecomeKey(window_id_);
}

void TeskarWindowDelegate::contentLayoutRectDidChange() {
  if (!observes_content_layout_) return;
  if (auto host = host_.lock()) host->windowContentLayoutChanged(window_id_);
}

bool TeskarWindowDelegate::performDragOperation(const std::vector<std::string>& urls) {
  auto host = host_.lock();
  // False when the host is gone or none of the URLs gives a path, so the drop counts as refused.
  return host && host->emitDroppedFileURLs(urls, window_id_);
}

void TeskarWindowDelegate::windowWillClose() {
  if (auto host = host_.lock()) host->windowWillClose(window_id_);
}

void TeskarWindowDelegate::setToolbarVisible(bool visible) {
  // The window is held weakly, so a full-screen notification arriving after its end changes
  // nothing.
  if (auto window = window_.lock()) window->setToolbarVisible(visible);
}

}  // namespace teskar
