#pragma once

// The host's web-view objects: TeskarWebView (a web view that ignores the
// mouse where views stacked above it cover it), the "quor" scheme handler
// and the bridge's script message handler.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "teskar/host/macos/asset_scheme.hpp"
#include "teskar/host/macos/stand_in/web_view.hpp"

namespace teskar {

class TeskarAppKitHost;

class TeskarWebView : public stand_in::WebView {
 public:
  TeskarWebView(stand_in::World& world, stand_in::WebViewConfiguration configuration,
                std::weak_ptr<TeskarAppKitHost> host, std::uint64_t window_id)
      : WebView(world, std::move(configuration)), host_(std::move(host)), window_id_(window_id) {}

  std::uint64_t windowId() const { return window_id_; }
  const std::vector<stand_in::Rect>& coveredMouseRects() const { return covered_mouse_rects_; }
  void setCoveredMouseRects(std::vector<stand_in::Rect> rects) { covered_mouse_rects_ = std::move(rects); }

  // True when a covered rectangle contains the point (own coordinates).
  bool pointIsCovered(double x, double y) const;
  // Whether a mouse event at a point (own coordinates) reaches the page.
  bool acceptsMouseAt(double x, double y) const { return !pointIsCovered(x, y); }
  // Hit test with a point in the superview's coordinates: false (no view)
  // where the web view is covered. The view's own hit test stays visible.
  using stand_in::WebView::hitTest;
  bool hitTest(double x, double y) const;
  // A file drop on the web view goes to the window's drop report, not to
  // the page.
  bool performDragOperation(const std::vector<std::string>& urls);

 private:
  std::weak_ptr<TeskarAppKitHost> host_;
  std::uint64_t window_id_ = 0;
  std::vector<stand_in::Rect> covered_mouse_rects_;
};

// Answers every "quor" request from the asset root on disk.
class TeskarAssetSchemeHandler : public stand_in::UrlSchemeHandler {
 public:
  explicit TeskarAssetSchemeHandler(stand_in::World& world) : world_(world) {}

  void configure(std::string_view root, std::string_view entry, bool spa_fallback);
  const AssetSchemeSettings& settings() const { return settings_; }
  void startUrlSchemeTask(stand_in::WebView& web_view, stand_in::UrlSchemeTask& task) override;

 private:
  stand_in::World& world_;
  AssetSchemeSettings settings_;
  DiskAssetFiles files_;
};

// The "teskarBridge" message handler of one web view. It knows its web view
// by window id and label; what it does with a message belongs to the bridge
// transport.
class TeskarBridgeScriptHandler : public stand_in::ScriptMessageHandler {
 public:
  TeskarBridgeScriptHandler(std::weak_ptr<TeskarAppKitHost> host, std::uint64_t window_id, std::string label)
      : host_(std::move(host)), window_id_(window_id), label_(std::move(label)) {}

  std::uint64_t windowId() const { return window_id_; }
  const std::string& label() const { return label_; }
  void didReceiveScriptMessage(stand_in::WebView& web_view, const stand_in::ScriptMessage& message) override;

 private:
  std::weak_ptr<TeskarAppKitHost> host_;
  std::uint64_t window_id_ = 0;
  std::string label_;
};

inline constexpr const char* kBridgeMessageHandlerName = "teskarBridge";

}  // namespace teskar
