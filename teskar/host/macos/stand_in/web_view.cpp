/*
 * Turns load requests, followed links and reloads into questions to the navigation delegate and
 * entries in a log. URL loads pass through navigate, which asks the delegate, sets url_, logs the
 * load, lets a scheme handler answer and then reports the finish; HTML strings take the same order
 * without a handler. Script messages go through deliverMessage, stamped with an origin worked out
 * from url_ or the frame's URL. It all runs synchronously inside the call.
 */
#include "teskar/host/macos/stand_in/web_view.hpp"

#include <algorithm>

#include "teskar/base/ascii_text.hpp"
#include "teskar/host/macos/stand_in/url.hpp"

namespace teskar::stand_in {

// The user content controller is held through a shared_ptr, so message handlers added to it later
// are still found by deliverMessage.
WebView::WebView(World& world, WebViewConfiguration configuration)
    : serial_(world.nextWebViewSerial()), configuration_(std::move(configuration)) {
  setAcceptsFirstResponder(true);
}

void WebView::loadRequest(const std::string& url) { navigate(url, true); }

void WebView::loadHTMLString(const std::string& html) {
  // Without a base URL the page is "about:blank" to the navigation delegate.
  auto delegate = navigation_delegate_.lock();
  if (delegate && !delegate->decidePolicyForNavigation(*this, "about:blank", true)) {
    ++cancelled_;
    return;
  }
  url_ = "about:blank";
  loads_.push_back({"html", html});
  if (delegate) delegate->didFinishNavigation(*this);
}

void WebView::reload() {
  if (loads_.empty()) return;
  // A copy, because loadHTMLString appends to loads_ and may reallocate it while still reading the
  // text.
  WebViewLoad last = loads_.back();
  if (last.kind == "html") {
    loadHTMLString(last.text);
  } else if (!url_.empty()) {
    navigate(url_, true);
  }
}

void WebView::userFollowsLink(const std::string& url, bool main_frame) { navigate(url, main_frame); }

SecurityOrigin securityOriginOfUrl(std::string_view url) {
  SecurityOrigin origin;
  auto parsed = parseUrl(url);
  if (!parsed) return origin;
  origin.protocol = std::string(parsed->scheme);
  std::transform(origin.protocol.begin(), origin.protocol.end(), origin.protocol.begin(), lowerAscii);
  origin.host = std::string(parsed->host);
  // Compared after the scheme is lowered: HTTPS with port 443 leaves the port 0, while http with
  // port 443 keeps 443.
  const bool default_port = (origin.protocol == "http" && parsed->port == 80) ||
                            (origin.protocol == "https" && parsed->port == 443);
  if (parsed->hasPort && !default_port) origin.port = parsed->port;
  return origin;
}

bool WebView::pagePostsMessage(const std::string& name, ScriptMessageBody body) {
  // A page loaded from an HTML string has no URL of its own.
  std::string page_url = url_.empty() ? std::string("about:blank") : url_;
  return deliverMessage(name, {name, std::move(body), {true, securityOriginOfUrl(page_url)}});
}

bool WebView::subframePostsMessage(const std::string& name, ScriptMessageBody body, const std::string& frame_url) {
  return deliverMessage(name, {name, std::move(body), {false, securityOriginOfUrl(frame_url)}});
}

bool WebView::deliverMessage(const std::string& name, ScriptMessage message) {
  // The handler stays alive for the call even when it is unregistered
  // during it.
  auto handler = configuration_.user_content_controller->handler(name);
  if (!handler) return false;
  handler->didReceiveScriptMessage(*this, message);
  return true;
}

void WebView::navigate(const std::string& url, bool main_frame) {
  auto delegate = navigation_delegate_.lock();
  if (delegate && !delegate->decidePolicyForNavigation(*this, url, main_frame)) {
    ++cancelled_;
    return;
  }
  // A sub-frame is only logged: url_ stays the main page's, and neither a scheme handler nor
  // didFinishNavigation is called.
  if (!main_frame) {
    loads_.push_back({"subframe", url});
    return;
  }
  url_ = url;
  loads_.push_back({"url", url});
  answerScheme(url);
  // The delegate may have been released by what the load did.
  if (auto after = navigation_delegate_.lock()) after->didFinishNavigation(*this);
}

void WebView::answerScheme(const std::string& url) {
  auto parsed = parseUrl(url);
  if (!parsed) return;
  std::string scheme(parsed->scheme);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), lowerAscii);
  // The lookup uses the lowered scheme, so handlers must be registered under lower-case keys.
  auto it = configuration_.scheme_handlers.find(scheme);
  if (it == configuration_.scheme_handlers.end()) return;
  auto handler = it->second;
  // The task lives only for this call, so the handler must answer before startUrlSchemeTask
  // returns; without an answer the kept response has no error code and 0 bytes.
  UrlSchemeTask task(url);
  handler->startUrlSchemeTask(*this, task);
  SchemeResponse response;
  response.url = url;
  response.error_code = task.errorCode();
  response.mime_type = task.mimeType();
  response.bytes = task.data().size();
  responses_.push_back(response);
}

}  // namespace teskar::stand_in
