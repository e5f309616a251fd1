#pragma once

// The texts of the bridge transport: the origin reported for a message's
// sending frame, the request text taken from a message body, and the
// scripts that deliver responses and page events into a page.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "teskar/bridge/protocol.hpp"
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
// Written into `buffer` when built; "null" when it does not fit there.
std::string_view bridgeOriginForFrame(const stand_in::FrameInfo& frame, std::span<char> buffer);
inline constexpr std::size_t kBridgeOriginTextBytes = 1024;
// Room for the stack copy of a window or web-view label handed to a callback.
inline constexpr std::size_t kHostLabelCopyBytes = 256;

// The request text of a message: a string body as it is, an array or object
// as its compact JSON text, anything else (or a container that cannot be
// serialised) "{}". A view into the message.
std::string_view bridgeMessageText(const stand_in::ScriptMessageBody& body);

// Room for the scripts that deliver responses and page events: the largest
// response the runtime sends plus the call around it, or a page event's name
// and detail of the same total size.
inline constexpr std::size_t kPageScriptBytes = kBridgeResponseBytes + 4096;
// Room for the detail of one navigation page event (label and address).
inline constexpr std::size_t kNavigationDetailBytes = 64 * 1024;

// Each builder below writes its script into the caller's buffer and answers
// the view of it; nothing when it does not fit. They allocate nothing.

// "window.quor&&window.quor._complete(<response>);" with "{}" for an empty
// response. The response is inserted unchanged: it must be a JSON value.
std::optional<std::string_view> bridgeCompletionScript(std::string_view response, std::span<char> buffer);

// "window.quor&&window.quor._emit(<name literal>,<detail>);" with "null"
// for an empty detail; a name that is not UTF-8 becomes "".
std::optional<std::string_view> pageEventScript(std::string_view name, std::string_view detail_json,
                                                std::span<char> buffer);

// Detail of "webview:navigate": {"windowId":N,"label":"...","url":"..."}.
std::optional<std::string_view> navigationEventDetail(std::uint64_t window_id, std::string_view label,
                                                      std::string_view url, std::span<char> buffer);

}  // namespace teskar
