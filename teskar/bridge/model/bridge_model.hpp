#pragma once

// Records of the page-to-native bridge that the runtime block embeds: the
// policies, the application's command tables and the pending slots of
// asynchronous commands. Every record is trivially copyable and holds its
// texts inline.
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"

namespace teskar {

struct Runtime;

inline constexpr std::size_t kBridgeCommandNameBytes = 128;
inline constexpr std::size_t kBridgePermissionNameBytes = 64;
inline constexpr std::size_t kBridgePolicyOriginBytes = 256;
inline constexpr std::size_t kBridgeRulePermissionCapacity = 8;
inline constexpr std::size_t kBridgeRuleOriginCapacity = 8;
inline constexpr std::size_t kBridgeGrantedPermissionCapacity = 16;
inline constexpr std::size_t kBridgePolicyRuleCapacity = 32;
inline constexpr std::size_t kBridgeCommandCapacity = 32;
inline constexpr std::size_t kAsyncBridgeCommandCapacity = 32;

// Pending asynchronous responses kept in the runtime block.
inline constexpr std::size_t kPendingBridgeResponseSlots = 64;
inline constexpr std::size_t kPendingBridgeOriginBytes = 512;
inline constexpr std::size_t kPendingBridgeLabelBytes = 64;

// Size of the output buffer a synchronous handler writes its result into.
inline constexpr std::size_t kBridgeOutputBytes = 1048576;

using BridgePermissionName = FixedString<kBridgePermissionNameBytes>;
using BridgePolicyOrigin = FixedString<kBridgePolicyOriginBytes>;

// One rule of a policy: the exact command it covers, the permissions that
// must all be granted, and the origins it accepts ("*" accepts any; an empty
// list accepts every origin).
struct PolicyRule {
  FixedString<kBridgeCommandNameBytes> command;
  BoundedList<BridgePermissionName, kBridgeRulePermissionCapacity> required_permissions;
  BoundedList<BridgePolicyOrigin, kBridgeRuleOriginCapacity> allowed_origins;
};

struct Policy {
  BoundedList<BridgePermissionName, kBridgeGrantedPermissionCapacity> granted_permissions;
  BoundedList<PolicyRule, kBridgePolicyRuleCapacity> rules;
  bool enabled = false;
};

// What an application handler receives. Every text is a span of the bridge
// message (or of the pending slot for asynchronous commands) and is valid
// only during the call.
struct BridgeCommandRequest {
  std::string_view id;
  std::string_view command;
  std::string_view payload;
  std::string_view origin;
  std::uint64_t window_id = 0;
  std::string_view label;
};

// Synchronous handler: returns the result text (one JSON value; empty means
// null), normally written into `output`, or an error.
using BridgeCommandHandler = Result<std::string_view> (*)(void* context, const BridgeCommandRequest& request,
                                                          std::span<char> output);

struct BridgeCommand {
  FixedString<kBridgeCommandNameBytes> name;
  void* context = nullptr;
  BridgeCommandHandler handler = nullptr;
};

// Answers one asynchronous request later. `context` is the pending slot;
// origin and label point into that slot. `respond` delivers the complete
// response envelope once; a second call fails.
struct BridgeResponder {
  void* context = nullptr;
  std::string_view origin;
  std::uint64_t window_id = 0;
  std::string_view label;
  Status (*respond)(void* context, std::string_view response) = nullptr;

  Status operator()(std::string_view response) const {
    if (respond == nullptr) return fail(Error::AsyncBridgeResponseAlreadyCompleted);
    return respond(context, response);
  }
};

// Asynchronous handler: accepts the request and answers later through the
// responder, or fails at once.
using AsyncBridgeCommandHandler = Status (*)(void* context, const BridgeCommandRequest& request,
                                             const BridgeResponder& responder);

struct AsyncBridgeCommand {
  FixedString<kBridgeCommandNameBytes> name;
  void* context = nullptr;
  AsyncBridgeCommandHandler handler = nullptr;
};

// The application's commands ("bridgeCommands"). While `configured` is clear
// the dispatch uses an empty configuration.
struct BridgeCommandConfig {
  Policy policy;
  BoundedList<BridgeCommand, kBridgeCommandCapacity> commands;
  BoundedList<AsyncBridgeCommand, kAsyncBridgeCommandCapacity> async_commands;
  bool configured = false;
};

inline constexpr std::size_t kBridgeSecurityPermissionCapacity = 16;
inline constexpr std::size_t kBridgeAllowedOriginCapacity = 16;
inline constexpr std::size_t kExternalUrlPatternCapacity = 16;
inline constexpr std::size_t kExternalUrlPatternBytes = 512;

// The application's security settings that the bridge reads.
struct BridgeSecurityConfig {
  // When not empty, replaces the granted permissions of both policies.
  BoundedList<BridgePermissionName, kBridgeSecurityPermissionCapacity> permissions;
  // Origins allowed to use the bridge (also web-view URLs and navigation).
  BoundedList<BridgePolicyOrigin, kBridgeAllowedOriginCapacity> allowed_origins;
  // Links the page may open in the user's browser.
  BoundedList<FixedString<kExternalUrlPatternBytes>, kExternalUrlPatternCapacity> external_url_patterns;
  // 1 lets allowed links be opened.
  std::int32_t external_link_action = 0;
  // Lets built-in requests pass by origin and permission name while the
  // built-in policy is disabled.
  bool builtin_origin_fallback = false;
};

// One pending asynchronous response. A free slot has no runtime, an empty
// origin, window 1 and the label "main".
struct PendingBridgeResponse {
  Runtime* runtime = nullptr;
  FixedString<kPendingBridgeOriginBytes> origin;
  std::uint64_t window_id = 1;
  FixedString<kPendingBridgeLabelBytes> label = mainLabel();
  std::uint8_t in_use = 0;

  void release() {
    runtime = nullptr;
    origin.clear();
    window_id = 1;
    label = mainLabel();
    in_use = 0;
  }

 private:
  static FixedString<kPendingBridgeLabelBytes> mainLabel() {
    FixedString<kPendingBridgeLabelBytes> text;
    text.bytes[0] = 'm';
    text.bytes[1] = 'a';
    text.bytes[2] = 'i';
    text.bytes[3] = 'n';
    text.length = 4;
    return text;
  }
};

struct PendingBridgeResponses {
  PendingBridgeResponse slots[kPendingBridgeResponseSlots];

  void releaseAll() {
    for (auto& slot : slots) slot.release();
  }
};

static_assert(std::is_trivially_copyable_v<PolicyRule>);
static_assert(std::is_trivially_copyable_v<Policy>);
static_assert(std::is_trivially_copyable_v<BridgeCommandRequest>);
static_assert(std::is_trivially_copyable_v<BridgeCommand>);
static_assert(std::is_trivially_copyable_v<AsyncBridgeCommand>);
static_assert(std::is_trivially_copyable_v<BridgeResponder>);
static_assert(std::is_trivially_copyable_v<BridgeCommandConfig>);
static_assert(std::is_trivially_copyable_v<PendingBridgeResponse>);
static_assert(std::is_trivially_copyable_v<BridgeSecurityConfig>);
static_assert(sizeof(PolicyRule) == 4 + kBridgeCommandNameBytes + 4 + 8 * (4 + kBridgePermissionNameBytes) + 4 +
                                       8 * (4 + kBridgePolicyOriginBytes));
static_assert(sizeof(PendingBridgeResponse) <= 8 + 4 + 512 + 8 + 4 + 64 + 8);

}  // namespace teskar
