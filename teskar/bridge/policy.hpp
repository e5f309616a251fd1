#pragma once

// Permission checks of bridge requests.
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/bridge/model/bridge_model.hpp"

namespace teskar {

// Exact, byte-for-byte membership.
bool hasPermission(std::span<const BridgePermissionName> permissions, std::string_view name);

// Whether `policy` lets `origin` run `command`, with the policy's own
// granted permissions.
bool allows(const Policy& policy, std::string_view command, std::string_view origin);

// The same with `granted` in place of the policy's granted permissions.
bool allows(const Policy& policy, std::span<const BridgePermissionName> granted, std::string_view command,
            std::string_view origin);

// Adds a rule that lets `origins` run `command`, with no permissions
// required. CommandTooLarge or BridgeOriginTooLarge for a text too long for
// its field, NoSpaceLeft when the rule or origin list is full; a failure
// leaves no half-made rule behind.
Status addPolicyRule(Policy& policy, std::string_view command, std::span<const std::string_view> origins);

}  // namespace teskar
