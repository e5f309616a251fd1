// Bridge traffic between pages and the runtime. Upward, a page posts one
// request text to its web view's "teskarBridge" handler and the host hands
// it, with the sender's window id, web-view label and origin, to the bridge
// callback. Downward, responses and page events are evaluated in the page
// as calls of `window.quor._complete` and `window.quor._emit`. The texts
// pass through unchanged; the runtime owns their format.
#include "teskar/host/macos/bridge_transport.hpp"

#include <charconv>
#include <string>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/utf8.hpp"
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/web_view_host.hpp"
#include "teskar/runtime/json.hpp"

namespace teskar {

// --- Pure leaves --------------------------------------------------------------------------

std::string bridgeOriginForFrame(const stand_in::FrameInfo& frame) {
  const stand_in::SecurityOrigin& origin = frame.security_origin;
  if (origin.protocol.empty() || origin.protocol == "about") {
    // A page without an address of its own is the application's inline
    // content only in the main frame: a sub-frame may hold anything.
    return std::string(frame.main_frame ? kInlineBridgeOrigin : kOpaqueBridgeOrigin);
  }
  if (origin.host.empty()) return origin.protocol + "://local";
  if (origin.port >= 1) return origin.protocol + "://" + origin.host + ":" + std::to_string(origin.port);
  return origin.protocol + "://" + origin.host;
}

std::string bridgeMessageText(const stand_in::ScriptMessageBody& body) {
  using Kind = stand_in::ScriptMessageBody::Kind;
  if (body.kind == Kind::string) return body.text;
  if (body.kind == Kind::container && body.json) return *body.json;
  return "{}";
}

std::string jsonStringLiteral(std::string_view text) {
  if (!utf8Validate(text)) return "\"\"";
  std::string buffer(text.size() * 6 + 2, '\0');
  ByteWriter writer(buffer.data(), buffer.size());
  if (!writeString(writer, text)) return "\"\"";
  buffer.resize(writer.length());
  return buffer;
}

std::string bridgeCompletionScript(std::string_view response) {
  std::string script = "window.quor&&window.quor._complete(";
  script += response.empty() ? std::string_view("{}") : response;
  script += ");";
  return script;
}

std::string pageEventScript(std::string_view name, std::string_view detail_json) {
  std::string script = "window.quor&&window.quor._emit(";
  script += jsonStringLiteral(name);
  script += ",";
  script += detail_json.empty() ? std::string_view("null") : detail_json;
  script += ");";
  return script;
}

std::string navigationEventDetail(std::uint64_t window_id, std::string_view label, std::string_view url) {
  return "{\"windowId\":" + std::to_string(window_id) + ",\"label\":" + jsonStringLiteral(label) +
         ",\"url\":" + jsonStringLiteral(url) + "}";
}

namespace {

// A text handed to the callback: UTF-8, or empty when it is not.
std::string_view utf8OrEmpty(std::string_view text) { return utf8Validate(text) ? text : std::string_view(); }

}  // namespace

// --- Host methods ---------------------------------------------------------------------------

void TeskarAppKitHost::setBridgeCallback(TeskarBridgeCallback callback, void* context) {
  bridge_callback_ = callback;
  bridge_context_ = context;
}

void TeskarAppKitHost::receiveBridgeMessage(const stand_in::ScriptMessage& message, std::uint64_t window_id,
                                            std::string_view label) {
  if (!bridge_callback_) return;
  // Own copies: the callback may close the sending web view and its handler.
  const std::string text = bridgeMessageText(message.body);
  const std::string origin = bridgeOriginForFrame(message.frame_info);
  const std::string sender(label.empty() ? std::string_view("main") : label);
  const std::string_view text_bytes = utf8OrEmpty(text);
  const std::string_view origin_bytes = utf8OrEmpty(origin);
  const std::string_view label_bytes = utf8OrEmpty(sender);
  bridge_callback_(bridge_context_, window_id, label_bytes.data(), label_bytes.size(), text_bytes.data(),
                   text_bytes.size(), origin_bytes.data(), origin_bytes.size());
  scheduleFrame();
}

void TeskarAppKitHost::completeBridgeWithResponse(std::string_view response, std::uint64_t window_id,
                                                  std::string_view label) {
  std::shared_ptr<TeskarWebView> target =
      label.empty() || label == "main" ? webViewForWindowId(window_id) : childWebView(window_id, label);
  if (!target) return;
  target->evaluateJavaScript(bridgeCompletionScript(response));
  scheduleBridgeFrames();
}

void TeskarAppKitHost::emitEventNamed(std::string_view name, std::string_view detail_json, std::uint64_t window_id) {
  if (std::shared_ptr<TeskarWebView> target = webViewForWindowId(window_id)) {
    target->evaluateJavaScript(pageEventScript(name, detail_json));
  }
  scheduleBridgeFrames();
}

void TeskarAppKitHost::emitNavigationForWebView(stand_in::WebView& web_view, std::string_view url) {
  // Only child web views report their navigations; the key says where.
  for (const auto& [key, view] : child_web_views_) {
    if (view.get() != &web_view) continue;
    const std::size_t colon = key.find(':');
    if (colon == std::string::npos) return;
    std::uint64_t window_id = 0;
    const auto parsed = std::from_chars(key.data(), key.data() + colon, window_id);
    if (parsed.ec != std::errc() || parsed.ptr != key.data() + colon) return;
    const std::string label = key.substr(colon + 1);
    emitEventNamed(kNavigationPageEvent, navigationEventDetail(window_id, label, url), window_id);
    return;
  }
}

// --- The "teskarBridge" handler -------------------------------------------------------------------

void TeskarBridgeScriptHandler::didReceiveScriptMessage(stand_in::WebView&, const stand_in::ScriptMessage& message) {
  if (auto host = host_.lock()) host->receiveBridgeMessage(message, window_id_, label_);
}

}  // namespace teskar

// --- Flat functions -------------------------------------------------------------------------------

using namespace teskar;

namespace {

using U64 = std::uint64_t;
using Str = const char*;

std::string_view arg(Str bytes, U64 length, std::string_view fallback) {
  return flatStringArgument(bytes, length).value_or(fallback);
}

}  // namespace

extern "C" {

void teskar_appkit_set_bridge_callback(TeskarAppKitHandle handle, TeskarBridgeCallback callback, void* context) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) h->setBridgeCallback(callback, context);
}

void teskar_appkit_bridge_respond(TeskarAppKitHandle handle, Str response, U64 response_len) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) {
    h->completeBridgeWithResponse(arg(response, response_len, "{}"), 1, "main");
  }
}

void teskar_appkit_bridge_respond_window(TeskarAppKitHandle handle, U64 id, Str response, U64 response_len) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) {
    h->completeBridgeWithResponse(arg(response, response_len, "{}"), id, "main");
  }
}

void teskar_appkit_bridge_respond_webview(TeskarAppKitHandle handle, U64 id, Str label, U64 label_len, Str response,
                                          U64 response_len) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) {
    h->completeBridgeWithResponse(arg(response, response_len, "{}"), id, arg(label, label_len, "main"));
  }
}

void teskar_appkit_emit_window_event(TeskarAppKitHandle handle, U64 id, Str name, U64 name_len, Str detail_json,
                                     U64 detail_json_len) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) {
    h->emitEventNamed(arg(name, name_len, ""), arg(detail_json, detail_json_len, "null"), id);
  }
}

}  // extern "C"
