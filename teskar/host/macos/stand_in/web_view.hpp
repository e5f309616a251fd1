#pragma once

// Stand-in web views: configuration (URL scheme handlers, user content
// controller with user scripts and script message handlers, developer
// extras), a navigation delegate that decides every navigation, page zoom,
// and a log of what was loaded and which scripts were evaluated.
//
// Loading does not render anything: a navigation is decided by the delegate,
// then a URL of a registered scheme is answered by its handler (the response
// is kept), and the delegate hears that the navigation finished.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar::stand_in {

class WebView;

// One request of a custom URL scheme. The handler answers it with a response
// and data, or with one failure (an error code of the URL error domain).
class UrlSchemeTask {
 public:
  explicit UrlSchemeTask(std::string url) : url_(std::move(url)) {}
  const std::string& requestUrl() const { return url_; }
  void respond(std::string mime_type, std::string data) {
    mime_type_ = std::move(mime_type);
    data_ = std::move(data);
    finished_ = true;
  }
  void fail(std::int64_t code) {
    error_code_ = code;
    finished_ = true;
  }

  bool finished() const { return finished_; }
  const std::optional<std::int64_t>& errorCode() const { return error_code_; }
  const std::string& mimeType() const { return mime_type_; }
  const std::string& data() const { return data_; }

 private:
  std::string url_;
  std::string mime_type_;
  std::string data_;
  std::optional<std::int64_t> error_code_;
  bool finished_ = false;
};

class UrlSchemeHandler {
 public:
  virtual ~UrlSchemeHandler() = default;
  virtual void startUrlSchemeTask(WebView& web_view, UrlSchemeTask& task) = 0;
  virtual void stopUrlSchemeTask(WebView&, UrlSchemeTask&) {}
};

// The security origin of a frame as the platform reports it: the protocol
// (scheme) in lower case, the host, and the port, 0 when the URL names none
// or names the scheme's default port. A page without a URL of its own (an
// HTML string, the blank page) has the protocol "about" and no host.
struct SecurityOrigin {
  std::string protocol;
  std::string host;
  std::int64_t port = 0;
};

// The security origin of a page at `url`; a text that is not a URL gives an
// empty origin.
SecurityOrigin securityOriginOfUrl(std::string_view url);

// The frame a script message comes from.
struct FrameInfo {
  bool main_frame = true;
  SecurityOrigin security_origin;
};

// What a page posted. Strings arrive as strings; arrays and objects as
// containers, which the receiver may serialise to JSON (`json` holds that
// compact text, or nothing when a member cannot be serialised); any other
// value (number, boolean, null) as `other`.
struct ScriptMessageBody {
  enum class Kind { string, container, other };
  Kind kind = Kind::string;
  std::string text;                 // the string
  std::optional<std::string> json;  // the container's JSON text

  static ScriptMessageBody ofString(std::string text) { return {Kind::string, std::move(text), std::nullopt}; }
  static ScriptMessageBody ofContainer(std::optional<std::string> json) { return {Kind::container, {}, std::move(json)}; }
  static ScriptMessageBody ofOther() { return {Kind::other, {}, std::nullopt}; }
};

struct ScriptMessage {
  std::string name;
  ScriptMessageBody body;
  FrameInfo frame_info;
};

// Receives what a page posts to a named message handler.
class ScriptMessageHandler {
 public:
  virtual ~ScriptMessageHandler() = default;
  virtual void didReceiveScriptMessage(WebView& web_view, const ScriptMessage& message) = 0;
};

struct UserScript {
  std::string source;
  bool at_document_start = true;
  bool main_frame_only = true;
};

class UserContentController {
 public:
  void addUserScript(UserScript script) { scripts_.push_back(std::move(script)); }
  void addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, const std::string& name) {
    handlers_[name] = std::move(handler);
  }
  void removeScriptMessageHandler(const std::string& name) { handlers_.erase(name); }

  const std::vector<UserScript>& userScripts() const { return scripts_; }
  std::shared_ptr<ScriptMessageHandler> handler(const std::string& name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : it->second;
  }
  std::size_t handlerCount() const { return handlers_.size(); }

 private:
  std::vector<UserScript> scripts_;
  std::map<std::string, std::shared_ptr<ScriptMessageHandler>> handlers_;
};

struct WebViewConfiguration {
  std::map<std::string, std::shared_ptr<UrlSchemeHandler>> scheme_handlers;
  std::shared_ptr<UserContentController> user_content_controller = std::make_shared<UserContentController>();
  bool developer_extras_enabled = false;
};

class NavigationDelegate {
 public:
  virtual ~NavigationDelegate() = default;
  // Answers whether the navigation may go ahead. `main_frame` is false for a
  // navigation of a sub-frame; a request without a target frame counts as
  // the main frame.
  virtual bool decidePolicyForNavigation(WebView& web_view, const std::string& url, bool main_frame) = 0;
  virtual void didFinishNavigation(WebView&) {}
};

// What a web view loaded: "url" (an allowed navigation of the main frame),
// "html" (an HTML string) or "subframe" (an iframe navigation).
struct WebViewLoad {
  std::string kind;
  std::string text;
};

// A response of a scheme handler during a load.
struct SchemeResponse {
  std::string url;
  std::optional<std::int64_t> error_code;
  std::string mime_type;
  std::size_t bytes = 0;
};

class WebView : public View {
 public:
  WebView(World& world, WebViewConfiguration configuration);

  const char* kindName() const override { return "web_view"; }
  std::uint64_t serial() const { return serial_; }

  // Host face.
  const WebViewConfiguration& configuration() const { return configuration_; }
  void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) { navigation_delegate_ = std::move(delegate); }
  void loadRequest(const std::string& url);
  void loadHTMLString(const std::string& html);
  // Loads the current page again (nothing before the first load).
  void reload();
  void evaluateJavaScript(std::string_view script) { evaluated_.emplace_back(script); }
  double pageZoom() const { return page_zoom_; }
  void setPageZoom(double zoom) { page_zoom_ = zoom; }
  bool drawsBackground() const { return draws_background_; }
  void setDrawsBackground(bool on) { draws_background_ = on; }
  bool isInspectable() const { return inspectable_; }
  void setInspectable(bool on) { inspectable_ = on; }
  const std::string& url() const { return url_; }
  // Messages looked up by name at run time: "_showInspector" shows the web
  // inspector while private messages are available.
  bool respondsToSelector(std::string_view name) const {
    return private_selectors_ && name == "_showInspector";
  }
  void performSelector(std::string_view name) {
    if (respondsToSelector(name)) ++inspector_shows_;
  }

  // Inject face.
  // Whether this platform version offers the private messages (it does
  // unless told otherwise).
  void setPrivateSelectorsAvailable(bool on) { private_selectors_ = on; }
  // The user follows a link (or a page script navigates) in the main frame
  // or a sub-frame.
  void userFollowsLink(const std::string& url, bool main_frame);
  // The page's main frame posts `body` to the message handler `name`; false
  // when there is no such handler.
  bool pagePostsMessage(const std::string& name, ScriptMessageBody body);
  // A sub-frame showing `frame_url` posts `body` to the handler `name`
  // (message handlers are reachable from every frame).
  bool subframePostsMessage(const std::string& name, ScriptMessageBody body, const std::string& frame_url);

  // Observe face.
  const std::vector<WebViewLoad>& loads() const { return loads_; }
  const std::vector<std::string>& evaluatedScripts() const { return evaluated_; }
  const std::vector<SchemeResponse>& schemeResponses() const { return responses_; }
  int cancelledNavigations() const { return cancelled_; }
  int inspectorShows() const { return inspector_shows_; }

 private:
  bool deliverMessage(const std::string& name, ScriptMessage message);
  void navigate(const std::string& url, bool main_frame);
  void answerScheme(const std::string& url);

  std::uint64_t serial_ = 0;
  WebViewConfiguration configuration_;
  std::weak_ptr<NavigationDelegate> navigation_delegate_;
  double page_zoom_ = 1.0;
  bool draws_background_ = true;
  bool inspectable_ = false;
  std::string url_;
  std::vector<WebViewLoad> loads_;
  std::vector<std::string> evaluated_;
  std::vector<SchemeResponse> responses_;
  int cancelled_ = 0;
  bool private_selectors_ = true;
  int inspector_shows_ = 0;
};

}  // namespace teskar::stand_in
