// Bridge traffic between pages and the runtime. Upward, a page posts one
// request text to its web view's "teskarBridge" handler and the host hands
// it, with the sender's window id, web-view label and origin, to the bridge
// callback. Downward, responses and page events are evaluated in the page
// as calls of `window.quor._complete` and `window.quor._emit`. The texts
// pass through unchanged; the runtime owns their format.
#include "teskar/host/macos/bridge_transport.hpp"

#include <charconv>
#include <cstring>
#include <string>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/base/utf8.hpp"
#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/web_view_host.hpp"
#include "teskar/runtime/json.hpp"

namespace teskar {

// --- Pure leaves --------------------------------------------------------------------------

std::string_view bridgeOriginForFrame(const stand_in::FrameInfo& frame, std::span<char> buffer) {
  const stand_in::SecurityOrigin& origin = frame.security_origin;
  if (origin.protocol.empty() || origin.protocol == "about") {
    // A page without an address of its own is the application's inline
    // content only in the main frame: a sub-frame may hold anything.
    return frame.main_frame ? kInlineBridgeOrigin : kOpaqueBridgeOrigin;
  }
  ByteWriter writer(buffer);
  Status written = writer.write(origin.protocol);
  if (written) written = writer.write("://");
  if (written) written = writer.write(origin.host.empty() ? std::string_view("local") : origin.host);
  if (written && !origin.host.empty() && origin.port >= 1) {
    written = writer.writeByte(':');
    if (written) written = writeU64(writer, static_cast<std::uint64_t>(origin.port));
  }
  return written ? writer.view() : kOpaqueBridgeOrigin;
}

std::string_view bridgeMessageText(const stand_in::ScriptMessageBody& body) {
  using Kind = stand_in::ScriptMessageBody::Kind;
  if (body.kind == Kind::string) return body.text;
  if (body.kind == Kind::container && body.json) return *body.json;
  return "{}";
}

namespace {

// A JSON string literal of `text`; two double quotes when it is not UTF-8.
Status writeLiteral(ByteWriter& writer, std::string_view text) {
  return writeString(writer, utf8Validate(text) ? text : std::string_view());
}

std::optional<std::string_view> finished(const Status& status, const ByteWriter& writer) {
  if (!status) return std::nullopt;
  return writer.view();
}

Status writeCompletion(ByteWriter& writer, std::string_view response) {
  TRY(writer.write("window.quor&&window.quor._complete("));
  TRY(writer.write(response.empty() ? std::string_view("{}") : response));
  return writer.write(");");
}

Status writePageEvent(ByteWriter& writer, std::string_view name, std::string_view detail_json) {
  TRY(writer.write("window.quor&&window.quor._emit("));
  TRY(writeLiteral(writer, name));
  TRY(writer.writeByte(','));
  TRY(writer.write(detail_json.empty() ? std::string_view("null") : detail_json));
  return writer.write(");");
}

Status writeNavigationDetail(ByteWriter& writer, std::uint64_t window_id, std::string_view label,
                             std::string_view url) {
  TRY(writer.write("{\"windowId\":"));
  TRY(writeU64(writer, window_id));
  TRY(writer.write(",\"label\":"));
  TRY(writeLiteral(writer, label));
  TRY(writer.write(",\"url\":"));
  TRY(writeLiteral(writer, url));
  return writer.writeByte('}');
}

}  // namespace

std::optional<std::string_view> bridgeCompletionScript(std::string_view response, std::span<char> buffer) {
  ByteWriter writer(buffer);
  return finished(writeCompletion(writer, response), writer);
}

std::optional<std::string_view> pageEventScript(std::string_view name, std::string_view detail_json,
                                                std::span<char> buffer) {
  ByteWriter writer(buffer);
  return finished(writePageEvent(writer, name, detail_json), writer);
}

std::optional<std::string_view> navigationEventDetail(std::uint64_t window_id, std::string_view label,
                                                      std::string_view url, std::span<char> buffer) {
  ByteWriter writer(buffer);
  return finished(writeNavigationDetail(writer, window_id, label, url), writer);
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
  // The message lives for the call; the label is copied, since the callback
  // may close the sending web view and its handler. No label the runtime
  // gives a web view comes near the copy's size.
  const std::string_view sender = label.empty() ? std::string_view("main") : label;
  char label_copy[kHostLabelCopyBytes];
  if (sender.size() > sizeof label_copy) return;
  std::memcpy(label_copy, sender.data(), sender.size());
  char origin_text[kBridgeOriginTextBytes];
  const std::string_view text_bytes = utf8OrEmpty(bridgeMessageText(message.body));
  const std::string_view origin_bytes = utf8OrEmpty(bridgeOriginForFrame(message.frame_info, origin_text));
  const std::string_view label_bytes = utf8OrEmpty({label_copy, sender.size()});
  bridge_callback_(bridge_context_, window_id, label_bytes.data(), label_bytes.size(), text_bytes.data(),
                   text_bytes.size(), origin_bytes.data(), origin_bytes.size());
  scheduleFrame();
}

void TeskarAppKitHost::completeBridgeWithResponse(std::string_view response, std::uint64_t window_id,
                                                  std::string_view label) {
  std::shared_ptr<TeskarWebView> target =
      label.empty() || label == "main" ? webViewForWindowId(window_id) : childWebView(window_id, label);
  if (!target) return;
  if (const auto script = bridgeCompletionScript(response, scriptBuffer())) target->evaluateJavaScript(*script);
  scheduleBridgeFrames();
}

void TeskarAppKitHost::emitEventNamed(std::string_view name, std::string_view detail_json, std::uint64_t window_id) {
  if (std::shared_ptr<TeskarWebView> target = webViewForWindowId(window_id)) {
    if (const auto script = pageEventScript(name, detail_json, scriptBuffer())) target->evaluateJavaScript(*script);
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
    const std::string_view label = std::string_view(key).substr(colon + 1);
    const auto detail = navigationEventDetail(window_id, label, url, detailBuffer());
    if (detail) emitEventNamed(kNavigationPageEvent, *detail, window_id);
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

}  // namespace

extern "C" {

void teskar_appkit_set_bridge_callback(TeskarAppKitHandle handle, TeskarBridgeCallback callback, void* context) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) h->setBridgeCallback(callback, context);
}

void teskar_appkit_bridge_respond(TeskarAppKitHandle handle, Str response, U64 response_len) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) {
    h->completeBridgeWithResponse(textArgument(response, response_len, "{}"), 1, "main");
  }
}

void teskar_appkit_bridge_respond_window(TeskarAppKitHandle handle, U64 id, Str response, U64 response_len) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) {
    h->completeBridgeWithResponse(textArgument(response, response_len, "{}"), id, "main");
  }
}

void teskar_appkit_bridge_respond_webview(TeskarAppKitHandle handle, U64 id, Str label, U64 label_len, Str response,
                                          U64 response_len) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) {
    h->completeBridgeWithResponse(textArgument(response, response_len, "{}"), id,
                                  textArgument(label, label_len, "main"));
  }
}

void teskar_appkit_emit_window_event(TeskarAppKitHandle handle, U64 id, Str name, U64 name_len, Str detail_json,
                                     U64 detail_json_len) {
  if (TeskarAppKitHost* h = hostFromHandle(handle)) {
    h->emitEventNamed(textArgument(name, name_len, ""), textArgument(detail_json, detail_json_len, "null"), id);
  }
}

}  // extern "C"
