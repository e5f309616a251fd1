#pragma once

// The texts of the bridge transport: the origin reported for a message's
// sending frame, the request text taken from a message body, and the
// scripts that deliver responses and page events into a page.
#include <cstdint>
#include <string>
#include <string_view>

#include "teskar/host/macos/stand_in/web_view.hpp"

namespace teskar {

// The origin of inline content (a main frame without an address of its own).
inline constexpr std::string_view kInlineBridgeOrigin = "quor://inline";
// The origin of a sub-frame without an address of its own: the web's name
// for an opaque origin. No origin list names it, so only rules open to every
// origin let it through.
inline constexpr std::string_view kOpaqueBridgeOrigin = "null";
// The page event the host sends when a child web view navigates.
inline constexpr std::string_view kNavigationPageEvent = "webview:navigate";

// Origin of the sending frame, compared by the runtime's origin policy:
// protocol empty or "about": "quor://inline" for the main frame, "null" for
// a sub-frame; host and port: "<protocol>://<host>:<port>"; host without a
// port (0 is the scheme's default): "<protocol>://<host>"; no host:
// "<protocol>://local". The protocol keeps the case the platform reports.
std::string bridgeOriginForFrame(const stand_in::FrameInfo& frame);

// The request text of a message: a string body as it is, an array or object
// as its compact JSON text, anything else (or a container that cannot be
// serialised) "{}".
std::string bridgeMessageText(const stand_in::ScriptMessageBody& body);

// `text` as a JSON string literal; two double quotes when it is not UTF-8.
std::string jsonStringLiteral(std::string_view text);

// "window.quor&&window.quor._complete(<response>);" with "{}" for an empty
// response. The response is inserted unchanged: it must be a JSON value.
std::string bridgeCompletionScript(std::string_view response);

// "window.quor&&window.quor._emit(<name literal>,<detail>);" with "null"
// for an empty detail.
std::string pageEventScript(std::string_view name, std::string_view detail_json);

// Detail of "webview:navigate": {"windowId":N,"label":"...","url":"..."}.
std::string navigationEventDetail(std::uint64_t window_id, std::string_view label, std::string_view url);

}  // namespace teskar
