/*
 * Keeps one main web view per window and labelled children, stacked with native views in the
 * window's content view. Creating, moving, relayering or closing a view leads to a reorder of its
 * window, which sorts by z position, works out what parts of each web view lie under others and
 * sends these areas to the page. The tables have to be up to date before a reorder, because it
 * finds the window's views through them. One policy decides main-frame navigations for all
 * windows, and asset requests are answered from settings put in place by loadSource.
 */
#include <algorithm>
#include <cstdio>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/asset_scheme.hpp"
#include "teskar/host/macos/stand_in/url.hpp"
#include "teskar/host/macos/web_view_host.hpp"
#include "teskar/resources/page_scripts.hpp"
#include "teskar/runtime/launch_timing.hpp"

namespace teskar {
namespace {

constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 5.0;

bool validFrame(double x, double y, double width, double height) {
  return x >= 0 && y >= 0 && width > 0 && height > 0;
}

// {0, 0, 100, 100} and {60, 80, 100, 100} give {60, 80, 40, 20}. Rectangles that merely touch,
// such as a second one starting at x 100, have x1 equal to x0 and give nothing.
std::optional<stand_in::Rect> intersection(const stand_in::Rect& a, const stand_in::Rect& b) {
  double x0 = std::max(a.x, b.x);
  double y0 = std::max(a.y, b.y);
  double x1 = std::min(a.x + a.width, b.x + b.width);
  double y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return stand_in::Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// The decimal id ends at the first colon, so "1:" is a prefix for window 1 and not for window 12.
// The searches over a whole window rely on that.
std::string TeskarAppKitHost::viewKey(std::uint64_t id, std::string_view label) const {
  return std::to_string(id) + ":" + std::string(label);
}

// Callers count y from the top of the content view. Where that view is not flipped, y is turned
// over: with a content height of 860, y 60 and height 100 become y 700.
stand_in::Rect TeskarAppKitHost::webViewFrameForWindow(const stand_in::View& content, double x, double y,
                                                       double width, double height) const {
  if (content.isFlipped()) return {x, y, width, height};
  return {x, content.bounds().height - y - height, width, height};
}

// A window without a main web view of its own gets web_view_, the one made for window_, so the
// result may sit in another window.
std::shared_ptr<TeskarWebView> TeskarAppKitHost::webViewForWindowId(std::uint64_t id) const {
  if (auto it = web_views_.find(id); it != web_views_.end()) return it->second;
  return web_view_;
}

std::shared_ptr<TeskarAssetSchemeHandler> TeskarAppKitHost::assetHandlerForWindowId(std::uint64_t id) const {
  if (auto it = asset_scheme_handlers_.find(id); it != asset_scheme_handlers_.end()) return it->second;
  return asset_scheme_handler_;
}

// A window found in the table but without a main web view gives null; web_view_ is the answer just
// for a window the table does not hold.
std::shared_ptr<TeskarWebView> TeskarAppKitHost::mainWebViewForWindow(const stand_in::Window* window) const {
  for (const auto& [id, candidate] : windows_) {
    if (candidate.get() != window) continue;
    auto it = web_views_.find(id);
    return it == web_views_.end() ? nullptr : it->second;
  }
  return web_view_;
}

std::shared_ptr<TeskarWebView> TeskarAppKitHost::childWebView(std::uint64_t id, std::string_view label) const {
  auto it = child_web_views_.find(viewKey(id, label));
  return it == child_web_views_.end() ? nullptr : it->second;
}

// --- Main web view --------------------------------------------------------------------

std::shared_ptr<TeskarWebView> TeskarAppKitHost::ensureMainWebView(std::uint64_t id) {
  if (auto it = web_views_.find(id); it != web_views_.end()) return it->second;
  auto window = windowForId(id);
  if (!window || !window->contentView()) return nullptr;
  const auto content = window->contentView();

  auto asset_handler = std::make_shared<TeskarAssetSchemeHandler>(world_);
  // The handler gets a weak reference: the host keeps the handler, and a strong one back would
  // keep the host alive in a cycle.
  auto bridge_handler = std::make_shared<TeskarBridgeScriptHandler>(weakSelf(), id, "main");
  stand_in::WebViewConfiguration configuration;
  // The configuration moves into the view's constructor, so its handlers have to be in place by
  // then. The asset handler has no root yet; loadSource sets it through the table.
  configuration.scheme_handlers[std::string(kAssetSchemeName)] = asset_handler;
  configuration.user_content_controller->addScriptMessageHandler(bridge_handler, kBridgeMessageHandlerName);
  configuration.user_content_controller->addUserScript({std::string(bridgeScriptSource()), true, true});
  configuration.developer_extras_enabled = true;

  auto view = std::make_shared<TeskarWebView>(world_, std::move(configuration), weakSelf(), id);
  world_.registerWebView(view);
  view->setFrame(content->bounds());
  view->registerForDraggedTypes({"public.file-url"});
  view->setZPosition(0);
  view->setClearLayerBackground(true);
  view->setDrawsBackground(false);
  view->setInspectable(true);
  view->setNavigationDelegate(std::static_pointer_cast<stand_in::NavigationDelegate>(shared_from_this()));
  view->setAutoresizesWithSuperview(true);
  // Goes below the existing subviews, so that native views made earlier at position 0 stay on top;
  // the sort keeps the order of equal positions.
  content->addSubviewBelow(view);

  web_views_[id] = view;
  bridge_script_handlers_[id] = bridge_handler;
  asset_scheme_handlers_[id] = asset_handler;
  if (window == window_) {
    web_view_ = view;
    bridge_script_handler_ = bridge_handler;
    asset_scheme_handler_ = asset_handler;
  }
  reorderWebViewsInWindow(id);
  lapOnce("main_webview_ready");
  return view;
}

void TeskarAppKitHost::loadSource(std::string_view source, int kind, std::string_view asset_root,
                                  std::string_view entry, std::string_view origin, bool spa_fallback,
                                  std::uint64_t id) {
  auto view = ensureMainWebView(id);
  if (!view) return;
  auto handler = assetHandlerForWindowId(id);
  if (kind == 2) {
    // The settings go in before the load, so that asset requests caused by it already find the new
    // root.
    if (handler) handler->configure(asset_root, entry, spa_fallback);
    auto url = assetEntryUrl(origin, entry);
    if (url) view->loadRequest(*url);
  } else if (kind == 1) {
    if (parseUrl(source)) view->loadRequest(std::string(source));
  } else {
    view->loadHTMLString(std::string(source));
  }
}

// --- Child web views ----------------------------------------------------------------------

bool TeskarAppKitHost::createWebView(std::uint64_t id, std::string_view label, std::string_view url, double x,
                                     double y, double width, double height, int layer, bool transparent,
                                     bool bridge_enabled) {
  // The refusals in this method come before the view is built, so a failed call leaves the tables
  // and the view tree as they were.
  if (label.empty() || url.empty() || !validFrame(x, y, width, height)) return false;
  auto window = windowForId(id);
  if (!window || !window->contentView()) return false;
  if (!parseUrl(url) || !allowsNavigationURL(url)) return false;
  // The limit counts the children of all windows together, because they share one table.
  if (child_web_views_.size() >= kMaxChildWebViews) return false;
  std::string key = viewKey(id, label);
  if (child_web_views_.contains(key)) return false;
  const auto content = window->contentView();

  stand_in::WebViewConfiguration configuration;
  // The handler is shared, not copied: when loadSource gives it a new root, the child's requests
  // are answered from that root too.
  if (auto handler = assetHandlerForWindowId(id)) configuration.scheme_handlers[std::string(kAssetSchemeName)] = handler;
  if (bridge_enabled) {
    auto bridge_handler = std::make_shared<TeskarBridgeScriptHandler>(weakSelf(), id, std::string(label));
    configuration.user_content_controller->addScriptMessageHandler(bridge_handler, kBridgeMessageHandlerName);
    configuration.user_content_controller->addUserScript({std::string(bridgeScriptSource()), true, true});
  }
  configuration.developer_extras_enabled = true;

  auto view = std::make_shared<TeskarWebView>(world_, std::move(configuration), weakSelf(), id);
  world_.registerWebView(view);
  view->setFrame(webViewFrameForWindow(*content, x, y, width, height));
  view->registerForDraggedTypes({"public.file-url"});
  view->setZPosition(layer);
  if (transparent) {
    view->setClearLayerBackground(true);
    view->setDrawsBackground(false);
  }
  view->setInspectable(true);
  view->setNavigationDelegate(std::static_pointer_cast<stand_in::NavigationDelegate>(shared_from_this()));
  // A child keeps its frame when the window is resized, unlike a main web view that has not been
  // given a frame.
  view->setAutoresizesWithSuperview(false);
  content->addSubviewAbove(view);

  child_web_views_[key] = view;
  // Remembered by key, so that closing the child knows whether there is a message handler to
  // remove.
  if (bridge_enabled) bridge_enabled_child_web_view_keys_.insert(key);
  reorderWebViewsInWindow(id);
  scheduleBridgeFrames();
  // The platform decides the first navigation after this returns, when the
  // child is in the table and can report it to its window's page.
  view->loadRequest(std::string(url));
  return true;
}

std::shared_ptr<TeskarWebView> TeskarAppKitHost::webViewForLabel(std::uint64_t id, std::string_view label,
                                                                 bool create_main) {
  // The label "main" leads to web_views_, any other to the children. Without create_main there is
  // no fallback to web_view_, so another window's view is not returned.
  if (label != "main") return childWebView(id, label);
  if (create_main) return ensureMainWebView(id);
  auto it = web_views_.find(id);
  return it == web_views_.end() ? nullptr : it->second;
}

bool TeskarAppKitHost::setWebViewFrame(std::uint64_t id, std::string_view label, double x, double y, double width,
                                       double height) {
  if (label.empty() || !validFrame(x, y, width, height)) return false;
  auto window = windowForId(id);
  if (!window || !window->contentView()) return false;
  auto view = webViewForLabel(id, label, true);
  if (!view) return false;
  // From here on the main view keeps the caller's frame; otherwise the next window resize would
  // change it again.
  if (label == "main") view->setAutoresizesWithSuperview(false);
  view->setFrame(webViewFrameForWindow(*window->contentView(), x, y, width, height));
  reorderWebViewsInWindow(id);
  scheduleBridgeFrames();
  return true;
}

bool TeskarAppKitHost::navigateWebView(std::uint64_t id, std::string_view label, std::string_view url) {
  if (label.empty() || url.empty()) return false;
  // Checked before the lookup, so a refused URL does not build a main web view as a side effect.
  if (!parseUrl(url) || !allowsNavigationURL(url)) return false;
  auto view = webViewForLabel(id, label, true);
  if (!view) return false;
  view->loadRequest(std::string(url));
  scheduleBridgeFrames();
  return true;
}

bool TeskarAppKitHost::setWebViewZoom(std::uint64_t id, std::string_view label, double zoom) {
  // Both ends are allowed. The range is tested and then negated so that NaN, which fails both
  // comparisons, is refused.
  if (!(zoom >= kMinZoom && zoom <= kMaxZoom) || label.empty()) return false;
  auto view = webViewForLabel(id, label, true);
  if (!view) return false;
  view->setPageZoom(zoom);
  return true;
}

bool TeskarAppKitHost::setWebViewLayer(std::uint64_t id, std::string_view label, int layer) {
  if (label.empty()) return false;
  auto view = webViewForLabel(id, label, true);
  if (!view) return false;
  view->setZPosition(layer);
  reorderWebViewsInWindow(id);
  return true;
}

bool TeskarAppKitHost::closeWebView(std::uint64_t id, std::string_view label) {
  if (label.empty()) return false;
  std::string key = viewKey(id, label);
  auto it = child_web_views_.find(key);
  if (it == child_web_views_.end()) return false;
  // This copy keeps the view alive after its table entry is erased.
  auto view = it->second;
  removeBridgeHandlerForChildWebView(*view, key);
  view->removeFromSuperview();
  child_web_views_.erase(key);
  reorderWebViewsInWindow(id);
  scheduleBridgeFrames();
  return true;
}

void TeskarAppKitHost::closeWebViewsInWindow(std::uint64_t id) {
  std::string prefix = std::to_string(id) + ":";
  // The keys are collected first, because erasing entries while looping over the table would
  // invalidate the loop's iterator.
  std::vector<std::string> keys;
  for (const auto& [key, view] : child_web_views_) {
    if (key.starts_with(prefix)) keys.push_back(key);
  }
  if (keys.empty()) return;
  for (const std::string& key : keys) {
    auto it = child_web_views_.find(key);
    if (it == child_web_views_.end()) continue;
    auto view = it->second;
    removeBridgeHandlerForChildWebView(*view, key);
    view->removeFromSuperview();
    child_web_views_.erase(key);
    scheduleBridgeFrames();
  }
  reorderWebViewsInWindow(id);
}

void TeskarAppKitHost::removeBridgeHandlerForChildWebView(TeskarWebView& web_view, const std::string& key) {
  // A child made without the bridge has no key here and is left as it is. So is a child on a
  // second call, as the first erased its key.
  auto it = bridge_enabled_child_web_view_keys_.find(key);
  if (it == bridge_enabled_child_web_view_keys_.end()) return;
  web_view.configuration().user_content_controller->removeScriptMessageHandler(kBridgeMessageHandlerName);
  bridge_enabled_child_web_view_keys_.erase(it);
}

void TeskarAppKitHost::removeAllChildBridgeHandlers() {
  // Works on a copy, as each removal erases from the set. Keys whose web view is gone are passed
  // over and cleared at the end.
  std::vector<std::string> keys(bridge_enabled_child_web_view_keys_.begin(), bridge_enabled_child_web_view_keys_.end());
  for (const std::string& key : keys) {
    if (auto it = child_web_views_.find(key); it != child_web_views_.end()) {
      removeBridgeHandlerForChildWebView(*it->second, key);
    }
  }
  bridge_enabled_child_web_view_keys_.clear();
}

// --- Layering and covered areas ---------------------------------------------------------------

namespace {

// The window's layered views among the content view's direct subviews, sorted
// by z position; equal positions keep their current order.
std::vector<std::shared_ptr<stand_in::View>> layeredViews(const stand_in::View& content,
                                                          const std::vector<const stand_in::View*>& members) {
  std::vector<std::shared_ptr<stand_in::View>> out;
  for (const auto& sub : content.subviews()) {
    if (std::find(members.begin(), members.end(), sub.get()) == members.end()) continue;
    // After every view placed so far at its position or below.
    const auto at = std::upper_bound(out.begin(), out.end(), sub->zPosition(),
                                     [](auto z, const auto& view) { return z < view->zPosition(); });
    // With subviews A at 0, B at 2 and C at 0, C is inserted after A and before B, giving A, C, B.
    out.insert(at, sub);
  }
  return out;
}

}  // namespace

std::vector<const stand_in::View*> TeskarAppKitHost::layeredViewsInWindow(std::uint64_t id) const {
  std::vector<const stand_in::View*> members;
  // This may be the fallback view of another window; layeredViews drops it, since it is no direct
  // subview of this content view.
  if (auto main = webViewForWindowId(id)) members.push_back(main.get());
  std::string prefix = std::to_string(id) + ":";
  for (const auto& [key, view] : child_web_views_) {
    if (key.starts_with(prefix)) members.push_back(view.get());
  }
  for (const auto& [key, view] : native_views_) {
    if (key.starts_with(prefix)) members.push_back(view.get());
  }
  return members;
}

void TeskarAppKitHost::reorderWebViewsInWindow(std::uint64_t id) {
  auto window = windowForId(id);
  if (!window || !window->contentView()) return;
  const auto content = window->contentView();
  std::vector<const stand_in::View*> members = layeredViewsInWindow(id);
  // Each view is put on top in turn, from the lowest position up, so the last one ends frontmost.
  // The loop runs over a sorted copy, which changing the subviews does not disturb.
  for (const auto& view : layeredViews(*content, members)) content->addSubviewAbove(view);
  updateCoveredMouseRectsInWindow(id);
}

void TeskarAppKitHost::updateCoveredMouseRectsInWindow(std::uint64_t id) {
  auto window = windowForId(id);
  if (!window || !window->contentView()) return;
  const auto content = window->contentView();
  std::vector<const stand_in::View*> members = layeredViewsInWindow(id);
  auto sorted = layeredViews(*content, members);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    auto web_view = std::dynamic_pointer_cast<TeskarWebView>(sorted[i]);
    if (!web_view) continue;
    std::vector<stand_in::Rect> covered;
    stand_in::Rect mine = web_view->frame();
    // Later entries lie above this view, so only they can cover it.
    for (std::size_t j = i + 1; j < sorted.size(); ++j) {
      if (sorted[j]->isHidden()) continue;
      if (auto overlap = intersection(mine, sorted[j]->frame())) {
        // Moves the overlap into the web view's own coordinates. For a web view {100, 50, 400,
        // 300} under a view {300, 200, 400, 300}, the overlap {300, 200, 200, 150} becomes {200,
        // 150, 200, 150}.
        covered.push_back({overlap->x - mine.x, overlap->y - mine.y, overlap->width, overlap->height});
      }
    }
    // Set even when empty, so that areas from an earlier layout are cleared.
    web_view->setCoveredMouseRects(std::move(covered));
    applyCoveredMouseRects(*web_view);
  }
}

void TeskarAppKitHost::applyCoveredMouseRects(TeskarWebView& web_view) {
  std::string array = "[";
  double height = web_view.bounds().height;
  for (const stand_in::Rect& r : web_view.coveredMouseRects()) {
    // The page gets y from the top. In an unflipped view 300 high, the area {200, 150, 200, 150}
    // reaches the upper edge: 300 - 150 - 150 gives 0.
    double top = web_view.isFlipped() ? r.y : height - r.y - r.height;
    char element[200];
    std::snprintf(element, sizeof element, "{\"x\":%.3f,\"y\":%.3f,\"width\":%.3f,\"height\":%.3f}", r.x, top,
                  r.width, r.height);
    if (array.size() > 1) array += ",";
    array += element;
  }
  array += "]";
  std::string script(coveredAreaScriptSource());
  if (auto at = script.find(kCoveredAreaScriptPlaceholder); at != std::string::npos) {
    script.replace(at, kCoveredAreaScriptPlaceholder.size(), array);
  }
  web_view.evaluateJavaScript(script);
}

// --- Navigation policy ------------------------------------------------------------------------

void TeskarAppKitHost::setAllowedNavigationOrigins(PolicyList origins, PolicyList external_urls, int external_action) {
  policy_ = makeNavigationPolicy(std::move(origins), std::move(external_urls), external_action);
}

bool TeskarAppKitHost::allowsNavigationURL(std::string_view url) const { return allowsNavigationUrl(policy_, url); }

// The result tells whether the policy let the URL go to the workspace, not whether it was opened
// there.
bool TeskarAppKitHost::openExternalURLIfAllowed(std::string_view url) {
  if (!allowsExternalOpen(policy_, url)) return false;
  world_.workspace().openURL(url);
  return true;
}

bool TeskarAppKitHost::decidePolicyForNavigation(stand_in::WebView& web_view, const std::string& url,
                                                 bool main_frame) {
  // The policy and the navigation report concern the main frame; subframes go on without either.
  if (!main_frame) return true;
  if (allowsNavigationURL(url)) {
    emitNavigationForWebView(web_view, url);
    return true;
  }
  // The web view stays on its page whether or not the URL is opened outside it.
  openExternalURLIfAllowed(url);
  return false;
}

void TeskarAppKitHost::didFinishNavigation(stand_in::WebView& web_view) {
  // The new page has not received the areas sent to the one before, so they are worked out and
  // sent again.
  if (auto* teskar_view = dynamic_cast<TeskarWebView*>(&web_view)) updateCoveredMouseRectsInWindow(teskar_view->windowId());
}

// --- TeskarWebView, scheme and message handlers --------------------------------------------

bool TeskarWebView::pointIsCovered(double x, double y) const {
  for (const stand_in::Rect& r : covered_mouse_rects_) {
    // The near edges belong to a rectangle and the far edges do not: {200, 150, 200, 150} covers x
    // 200 but not x 400.
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  }
  return false;
}

// With the frame {100, 50, 400, 300} and a covered area {200, 150, 200, 150}, the point (350, 250)
// becomes (250, 200) and misses, while (150, 100) becomes (50, 50) and hits.
bool TeskarWebView::hitTest(double x, double y) const {
  stand_in::Rect f = frame();
  double lx = x - f.x;
  double ly = y - f.y;
  if (pointIsCovered(lx, ly)) return false;
  return lx >= 0 && ly >= 0 && lx < f.width && ly < f.height;
}

bool TeskarWebView::performDragOperation(const std::vector<std::string>& urls) {
  auto host = host_.lock();
  return host && host->emitDroppedFileURLs(urls, window_id_);
}

void TeskarAssetSchemeHandler::configure(std::string_view root, std::string_view entry, bool spa_fallback) {
  const auto& bundle = world_.mainBundle();
  AssetBundleLocation location{bundle.path, bundle.resource_path, bundle.working_directory};
  // Replaces the settings as a whole; they are read for each request, so a change holds from the
  // next one on.
  settings_ = configureAssetScheme(root, entry, spa_fallback, location, files_);
}

void TeskarAssetSchemeHandler::startUrlSchemeTask(stand_in::WebView&, stand_in::UrlSchemeTask& task) {
  auto response = answerAssetRequest(settings_, task.requestUrl(), files_);
  // Each path ends the task once, by fail or by respond. The return is needed because a failed
  // response holds no data to pass on.
  if (!response) {
    task.fail(assetSchemeErrorCode(response.error()));
    return;
  }
  task.respond(std::string(response->mimeType), std::move(response->data));
}

}  // namespace teskar
