/*
 * Gives bridge code small inline functions for reading and updating the runtime, so callers need
 * not know how its members are nested. Readers of larger members return references, spans or
 * string views into the runtime, which must therefore outlive what they return. The writers bump a
 * counter, raise a flag or set a hook, and two helpers turn bridge events into log entries.
 */
#pragma once

// The bridge's view of the runtime block: the few members it reads and
// writes, in one place.
#include <span>
#include <string_view>

#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"

namespace teskar {

inline const Platform& runtimePlatform(const Runtime& runtime) { return runtime.platform; }
inline const PlatformServices& runtimeServices(const Runtime& runtime) { return runtime.platform.services; }

inline const Policy& runtimeBuiltinPolicy(const Runtime& runtime) { return runtime.builtin_policy; }
inline const BridgeCommandConfig& runtimeBridgeCommands(const Runtime& runtime) { return runtime.bridge_commands; }
// The one accessor here that returns a mutable reference: callers change the runtime's own pending
// responses in place.
inline PendingBridgeResponses& runtimePendingResponses(Runtime& runtime) { return runtime.pending_bridge_responses; }

inline std::span<const BridgePermissionName> securityPermissions(const Runtime& runtime) {
  return runtime.bridge_security.permissions.span();
}
inline std::size_t allowedOriginCount(const Runtime& runtime) {
  return runtime.bridge_security.allowed_origins.size();
}
// The index must be below allowedOriginCount for the same runtime; with a count of 2, only 0 and 1
// are valid.
inline std::string_view allowedOrigin(const Runtime& runtime, std::size_t index) {
  return runtime.bridge_security.allowed_origins[index].view();
}
inline bool builtinOriginFallback(const Runtime& runtime) { return runtime.bridge_security.builtin_origin_fallback; }
inline std::int32_t externalLinkAction(const Runtime& runtime) {
  return runtime.bridge_security.external_link_action;
}
inline std::size_t externalUrlPatternCount(const Runtime& runtime) {
  return runtime.bridge_security.external_url_patterns.size();
}
// Pairs with externalUrlPatternCount in the same way: the index must stay below that count.
inline std::string_view externalUrlPattern(const Runtime& runtime, std::size_t index) {
  return runtime.bridge_security.external_url_patterns[index].view();
}

// Scans the items in order and stops at the first match, so the cost grows with the tray and an
// empty tray gives false.
inline bool runtimeTrayItemExists(const Runtime& runtime, std::uint32_t item_id) {
  for (const auto& item : runtime.tray.items) {
    if (item.id == item_id) return true;
  }
  return false;
}

inline bool automationEnabled(const Runtime& runtime) { return runtime.automation_enabled; }
inline const Server& automationServer(const Runtime& runtime) { return runtime.automation; }

inline void advanceBridgeRequestCounter(Runtime& runtime) { ++runtime.bridge_request_count; }
// The state changed: a frame is due.
inline void markRuntimeChanged(Runtime& runtime) { runtime.frame_needed = true; }

// Records the sizes of the request and the response, not their contents.
inline void logBridgeDispatch(Runtime& runtime, std::size_t request_bytes, std::size_t response_bytes) {
  logAt(runtime, TraceLevel::info, "bridge.dispatch", "bridge request handled",
        {TraceField::ofU64("request_bytes", request_bytes), TraceField::ofU64("response_bytes", response_bytes)});
}
// Logged at info level like a normal dispatch, so a filter that drops info entries hides these
// failures too.
inline void logBridgeMirrorFailure(Runtime& runtime, Error error) {
  logAt(runtime, TraceLevel::info, "automation.bridge_response_failed", errorName(error));
}

// There is a single slot: setting a hook replaces the one before it.
inline void setBridgeMessageHook(Runtime& runtime, PlatformEventHook hook) { runtime.hooks.bridge_message = hook; }

}  // namespace teskar
