#pragma once

// The runtime's handler of bridge messages: parse, route to a built-in
// namespace or an application command, check the policy, run, and deliver
// one response to the web view that asked.
#include <cstdint>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/platform/platform_event.hpp"

namespace teskar {

struct Runtime;
struct AppHandle;

// Fails only when the delivery of the response fails.
Status handleBridgeMessage(Runtime& runtime, const AppHandle& app, const BridgeMessage& message);

// Delivers `response` to the web view `label` of window `window_id`, then
// mirrors it into the automation directory when automation is enabled.
Status completeBridgeResponse(Runtime& runtime, std::uint64_t window_id, std::string_view label,
                              std::string_view response);

// The responder of an asynchronous command: `slot` is its pending slot.
// Delivers `response` unchanged and frees the slot; a second call fails with
// AsyncBridgeResponseAlreadyCompleted.
Status asyncBridgeRespond(void* slot, std::string_view response);

// Makes the runtime's dispatcher hand bridge_message events to
// handleBridgeMessage.
void installBridgeHooks(Runtime& runtime);

}  // namespace teskar
